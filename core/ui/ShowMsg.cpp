#include "core/ui/ShowMsg.h"

#include "core/ui/Desktop.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QVariant>

namespace {
TMsgResponder g_responder;
TDialogHook g_dialogHook;
}

void SetShowMsgResponder(TMsgResponder responder) { g_responder = std::move(responder); }
void SetDialogHook(TDialogHook hook) { g_dialogHook = std::move(hook); }

int ShowMsg(const QString& text, const QString& caption, int type, int buttons, QWidget* parent)
{
    TMsgRecord rec{text, caption, type, buttons};
    if (g_responder)
        return g_responder(rec);
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (type) {
    case mtWarning: icon = QMessageBox::Warning; break;
    case mtError: icon = QMessageBox::Critical; break;
    case mtConfirmation: icon = QMessageBox::Question; break;
    default: break;
    }
    QMessageBox::StandardButtons b = QMessageBox::Ok;
    switch (buttons) {
    case mbOKCancel: b = QMessageBox::Ok | QMessageBox::Cancel; break;
    case mbYesNo: b = QMessageBox::Yes | QMessageBox::No; break;
    case mbYesNoCancel: b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    default: break;
    }
    QMessageBox box(icon, caption, text, b, parent ? parent : QApplication::activeWindow());
    static const char* const themeIcons[] = {"dialog-warning", "dialog-error", "dialog-information", "dialog-question"};
    const QIcon themed = ThemeIcon(QString::fromLatin1(themeIcons[type >= 0 && type <= 3 ? type : 2]));
    if (!themed.isNull())
        box.setIconPixmap(themed.pixmap(48, 48));
    return box.exec();
}

namespace {
const char* const kInExec = "vemraInExecDialog";

// Marks the dialog for the length of one run.
class TExecMark {
public:
    explicit TExecMark(QDialog& d) : d_(&d), old_(d.property(kInExec).toBool()) { d.setProperty(kInExec, true); }
    ~TExecMark()
    {
        if (d_)
            d_->setProperty(kInExec, old_);
    }

private:
    QPointer<QDialog> d_;
    bool old_;
};
}  // namespace

bool IsInExecDialog(const QDialog& dialog) { return dialog.property(kInExec).toBool(); }

int ExecDialog(QDialog& dialog)
{
    TExecMark mark(dialog);
    if (g_dialogHook) {
        dialog.show();
        const int r = g_dialogHook(dialog);
        dialog.hide();
        return r;
    }
    return dialog.exec();
}
