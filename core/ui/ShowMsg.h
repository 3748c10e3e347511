// Message box and modal-dialog seams: tests install a responder so no test
// ever waits on a modal window.
#pragma once

#include "core/MsgCodes.h"

#include <QString>
#include <functional>

class QDialog;
class QWidget;


// Shows a message box and returns the button pressed (a TMsgResult).
int ShowMsg(const QString& text, const QString& caption = QStringLiteral("提示"), int type = mtInformation,
            int buttons = mbOK, QWidget* parent = nullptr);

// Test seam: while set, ShowMsg calls it instead of showing a box.
using TMsgResponder = std::function<int(const TMsgRecord&)>;
void SetShowMsgResponder(TMsgResponder responder);

// Runs a dialog modally through the seam; returns QDialog::exec()'s result.
// While a hook is set, the hook gets the (shown, non-modal) dialog and returns the result instead.
int ExecDialog(QDialog& dialog);
using TDialogHook = std::function<int(QDialog&)>;
void SetDialogHook(TDialogHook hook);
// True while the dialog runs through ExecDialog (its launcher owns it then).
bool IsInExecDialog(const QDialog& dialog);
