/*
 * Supplies Tfrm_Basic, the dialog base, and the start-up hooks that connect the logic libraries to
 * the forms. Tfrm_Basic defaults its parent to the main form and lets subclasses see keys before
 * QDialog does. It frees itself after closing when it is not run modally, and it can centre itself
 * on an owner once its size is known. The free functions track the main form, bring the program
 * forward, install the seams and build the OK/Cancel row.
 */
#include "core/ui/Basic.h"

#include "core/DM.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "core/ui/WaitNotice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {
// A QPointer, so MainForm returns null once the main form is destroyed.
QPointer<QWidget> g_mainForm;
}

void SetMainForm(QWidget* mainForm) { g_mainForm = mainForm; }
QWidget* MainForm() { return g_mainForm.data(); }

void BringToFront()
{
    // An open modal dialog comes first; otherwise the first visible or minimized top-level window
    // that is not a menu.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && (w->isVisible() || w->isMinimized()) && !w->inherits("QMenu")) {
                target = w;
                break;
            }
    }
    if (!target)
        return;
    if (target->isMinimized())
        target->showNormal();
    target->show();
    target->raise();
    target->activateWindow();
}

void InstallBusyCursor()
{
    SetBusyCursorHook([](bool busy) {
        // Only a QGuiApplication has an override cursor; elsewhere the hook does nothing.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

void InstallUiSeams()
{
    InstallBusyCursor();
    InstallWaitNotice();
    InstallUserWriteUi();
    SetCoreMsgHandler([](const QString& text, const QString& caption, int type, int buttons) {
        return ShowMsg(text, caption, type, buttons);
    });
}

// A null parent falls back to the main form, which may itself be null.
Tfrm_Basic::Tfrm_Basic(QWidget* parent) : QDialog(parent ? parent : MainForm())
{
    // Fixed single border, no size grip.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    setSizeGripEnabled(false);
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    setFont(f);
}

Tfrm_Basic::~Tfrm_Basic() { FormDestroy(); }

void Tfrm_Basic::FormClose()
{
    // Only a dialog outside a modal run belongs to nobody else.
    if (freeing_ || isModal() || IsInExecDialog(*this))
        return;
    // Set before deleteLater, so a later close (done followed by closeEvent) schedules nothing
    // more.
    freeing_ = true;
    deleteLater();
}

void Tfrm_Basic::FormKeyDown(QKeyEvent* e)
{
    // Only a bare Esc closes the dialog; with modifiers the key passes on to QDialog.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        close();
    }
}

void Tfrm_Basic::FormDestroy() {}

void Tfrm_Basic::done(int r)
{
    QDialog::done(r);
    // QDialog::done hides without a closeEvent, so freeing is offered here as well.
    FormClose();
}

void Tfrm_Basic::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
    // A close that was vetoed keeps the dialog alive.
    if (e->isAccepted())
        FormClose();
}

void Tfrm_Basic::CentreOnOwner(QWidget* owner)
{
    centre_ = true;
    // With no owner given, the open modal dialog is used; if there is none, or it is this dialog,
    // the main form is used.
    owner_ = owner ? owner : QApplication::activeModalWidget();
    if (!owner_ || owner_ == this)
        owner_ = MainForm();
}

// After the layout has given the dialog its size: Qt places a dialog before that.
void Tfrm_Basic::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Centres only on the first show, so a dialog the user has moved stays where it is when shown
    // again.
    if (!centre_ || centred_)
        return;
    centred_ = true;
    QWidget* owner = owner_ ? owner_->window() : nullptr;
    // A hidden owner gives no position, so the dialog's own screen is used and the dialog centres
    // on that screen.
    QScreen* screen = owner && owner->isVisible() ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : area.center());
    // Kept on the owner's screen.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void Tfrm_Basic::keyPressEvent(QKeyEvent* e)
{
    // Key preview: the form sees the key first; what it leaves goes the usual way.
    e->ignore();
    FormKeyDown(e);
    if (!e->isAccepted())
        QDialog::keyPressEvent(e);
}

QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel, const char* okName,
                            const char* cancelName)
{
    ok = new QPushButton(QStringLiteral("确定[&O]"), parent);
    cancel = new QPushButton(QStringLiteral("取消[&C]"), parent);
    if (okName)
        ok->setObjectName(QLatin1String(okName));
    if (cancelName)
        cancel->setObjectName(QLatin1String(cancelName));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QString ChooseExistingFile(QWidget* parent, const QString& filter)
{
    // An empty directory leaves the starting place to ChooseOpenFile.
    return ChooseOpenFile(parent, QString(), filter);
}
