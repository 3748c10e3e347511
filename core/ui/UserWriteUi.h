// The forms' part of a user's write that a busy database keeps waiting (core/UserWrite.h):
// the windows keep painting while input to them is held off, so the same write is not asked
// twice and no window closes under it; the hourglass shows, and the status line says how long
// it has waited (a small notice says it too while a dialog stands over that line).
#pragma once

#include <functional>

class QLabel;
class QLineEdit;
class QString;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Fills core's hooks; called once at start-up (InstallUiSeams).
void InstallUserWriteUi();
// Where the wait is told: the main window's status panel, Zimbrel's status line. Its text
// comes back when the wait is over.
void SetUserWriteStatusLabel(QLabel* label);
// The line the wait is told on (null when none is set).
QLabel* UserWriteStatusLabel();

// Runs a form's write (one that goes through core/UserWrite.h); true when it went through.
// When it is refused the reason goes to the error log after where + " Error " and into a box
// over parent, and the form keeps what the user entered. Only a database refusal's own text
// (the user's words) is shown; anything else is logged and told as a failed save.
bool UserWriteDone(const char* where, QWidget* parent, const std::function<void()>& write);
// The same inside a handler's own guard: the refusal is shown, then thrown on for the guard to log.
void UserWriteOrThrow(QWidget* parent, const std::function<void()>& write);

// The in-place editor open in the tree, if one is.
QLineEdit* OpenTreeEditor(QTreeWidget* tree);
// After a refused rename in place: the node shows its stored name again and, once the refused
// editor has closed, start opens the in-place editor anew, which is given the text typed.
void ReopenRename(QTreeWidget* tree, QTreeWidgetItem* item, const QString& stored, const QString& typed,
                  const std::function<void(QTreeWidgetItem*)>& start);
