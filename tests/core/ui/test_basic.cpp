/*
 * Tests the Tfrm_Basic dialog base and the UI hooks around it. Shown dialogs free themselves when
 * closed by Esc, close() or accept(), while a dialog run through ExecDialog stays with its caller.
 * Other tests cover parenting and font, the busy cursor, routing core messages to ShowMsg, and the
 * database wait notice. Dialog, message, cursor and notice hooks are process-wide state, so each
 * test sets them back to null or empty before it ends.
 */
#include "core/DM.h"
#include "core/Routines.h"
#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/WaitNotice.h"
#include "core/StartWait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A minimal form with an edit box and a default OK button wired to accept, so that Return accepts
// it.
class TDemoDialog : public Tfrm_Basic {
public:
    TDemoDialog()
    {
        auto* l = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        l->addWidget(edit);
        ok = new QPushButton(QStringLiteral("确定"), this);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        l->addWidget(ok);
    }
    QLineEdit* edit;
    QPushButton* ok;
};

// Delivers pending deleteLater events so that a self-deleting dialog is really gone and its
// QPointer reads null.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(Basic, EscClosesAndFreesAShownDialog)
{
    QPointer<TDemoDialog> dlg = new TDemoDialog;
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    // Esc pressed in a child control reaches the form.
    dlg->edit->setFocus();
    QTest::keyClick(dlg->edit, Qt::Key_Escape);
    // Right after the key press the dialog may already be deleted or only hidden; after the flush
    // it must be deleted.
    EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
}

TEST(Basic, CloseFreesAShownDialog)
{
    QPointer<TDemoDialog> dlg = new TDemoDialog;
    dlg->show();
    dlg->close();
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
    // accept() on a shown dialog frees it just as close() does.
    QPointer<TDemoDialog> ok = new TDemoDialog;
    ok->show();
    ok->accept();
    FlushDeletes();
    EXPECT_TRUE(ok.isNull());
}

TEST(Basic, ModalRunIsLeftToItsLauncher)
{
    // A launcher keeps the dialog on the stack and reads it after the run.
    TDemoDialog dlg;
    bool sawEsc = false;
    // The hook stands in for the modal run. It presses Esc, records whether the dialog hid, and
    // returns the dialog's result as ExecDialog's.
    SetDialogHook([&](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
        sawEsc = !d.isVisible();
        return d.result();
    });
    dlg.edit->setText("kept");
    const int r = ExecDialog(dlg);
    // The hook is cleared at once so that later dialogs run normally.
    SetDialogHook(nullptr);
    EXPECT_TRUE(sawEsc);
    EXPECT_EQ(r, QDialog::Rejected);
    // Even after the flush the stack dialog is still alive and keeps its text, and it no longer
    // counts as being inside ExecDialog.
    FlushDeletes();
    EXPECT_EQ(dlg.edit->text(), "kept");
    EXPECT_FALSE(IsInExecDialog(dlg));
}

TEST(Basic, OtherKeysStillReachTheDialog)
{
    TDemoDialog dlg;
    SetDialogHook([&](QDialog& d) {
        // A typed in the edit must arrive as "a", so handling Esc does not swallow other keys.
        QTest::keyClick(static_cast<TDemoDialog&>(d).edit, Qt::Key_A);
        QTest::keyClick(&d, Qt::Key_Return);
        return d.result();
    });
    const int r = ExecDialog(dlg);
    SetDialogHook(nullptr);
    EXPECT_EQ(dlg.edit->text(), "a");
    EXPECT_EQ(r, QDialog::Accepted);  // Enter still accepts through the dialog
}

TEST(Basic, FontAndCentring)
{
    auto* main = new QWidget;
    SetMainForm(main);
    QPointer<TDemoDialog> dlg = new TDemoDialog;
    // A dialog made with no parent takes the main form as its parent, so deleting the main form
    // deletes it too, which the null QPointer shows.
    EXPECT_EQ(dlg->parentWidget(), main);
    EXPECT_EQ(dlg->font().pixelSize(), 12);
    // The main form is unset before it is deleted, so no pointer to it remains.
    SetMainForm(nullptr);
    delete main;
    EXPECT_TRUE(dlg.isNull());
}

TEST(Basic, BusyCursorShowsTheHourglass)
{
    InstallBusyCursor();
    {
        // TBusyCursor sets the wait cursor for its scope and removes the override when it ends.
        TBusyCursor busy;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetBusyCursorHook(nullptr);
}

TEST(Basic, UiSeamsRouteCoreMessagesToShowMsg)
{
    QList<TMsgRecord> shown;
    // The responder records each message and answers mrNo. That answer must come back as
    // CoreShowMsg's result, with text, caption, type and buttons passed through unchanged.
    SetShowMsgResponder([&](const TMsgRecord& r) {
        shown << r;
        return int(mrNo);
    });
    InstallUiSeams();
    EXPECT_EQ(CoreShowMsg("数据库打开失败", "提示", mtError, mbYesNo), int(mrNo));
    SetShowMsgResponder(nullptr);
    SetCoreMsgHandler(nullptr);
    SetBusyCursorHook(nullptr);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "数据库打开失败");
    EXPECT_EQ(shown[0].caption, "提示");
    EXPECT_EQ(shown[0].type, int(mtError));
    EXPECT_EQ(shown[0].buttons, int(mbYesNo));
}

// A start kept waiting by its database shows one small notice, kept up to date and
// painted while the wait lasts, gone when it ends.
TEST(Basic, WaitNoticeShowsWhileAStartWaitsAndGoesAfter)
{
    InstallUiSeams();
    QPointer<TWaitNoticeWindow> seen;
    {
        TStartWait wait;
        EXPECT_EQ(WaitNoticeWindow(), nullptr);  // nothing before a wait
        const TDbWaitHooks hooks = wait.DbHooks();
        // Waiting takes elapsed and bound in ms and shows whole seconds: 2500 and 30000 give 2 and
        // 30.
        hooks.Waiting(0, 30000);
        seen = WaitNoticeWindow();
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(seen->isVisible());
        EXPECT_EQ(seen->windowTitle(), QStringLiteral("提示"));
        EXPECT_EQ(seen->Text(), QStringLiteral("数据库正忙，正在等待……（已等待0秒，最多30秒）"));
        hooks.Waiting(2500, 30000);
        EXPECT_EQ(WaitNoticeWindow(), seen.data());  // the same window, updated
        EXPECT_EQ(seen->Text(), QStringLiteral("数据库正忙，正在等待……（已等待2秒，最多30秒）"));
        // DbSwapWaitingText builds the compacting or restoring variant, which is passed straight
        // to the same window.
        wait.Waiting(DbSwapWaitingText(1000, 60000));
        EXPECT_EQ(seen->Text(), QStringLiteral("数据库正在压缩或还原，正在等待……（已等待1秒，最多60秒）"));
    }
    // Once TStartWait leaves scope and its deferred delete runs, the window is gone.
    FlushDeletes();
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(WaitNoticeWindow(), nullptr);
    SetCoreMsgHandler(nullptr);
    SetBusyCursorHook(nullptr);
    SetWaitNotice({});
}

// Every text the notice shows is shown whole: the window is as tall as its wrapped text,
// the first text as any later one, short or long, however often it changes.
TEST(Basic, WaitNoticeShowsEachOfItsTextsWhole)
{
    InstallUiSeams();
    const QString longText = QStringLiteral("数据库正在压缩或还原，正在等待……（已等待1秒，最多60秒）");
    const QString longer = longText + longText + longText;
    const struct {
        const char* name;
        QStringList texts;
    } cases[] = {
        {"one short text", {QStringLiteral("请稍候……")}},
        {"one long text", {longText}},
        {"a very long text", {longer}},
        {"short, then long", {QStringLiteral("请稍候……"), longText}},
        {"long, then longer", {longText, longer}},
        {"longer, then short", {longer, QStringLiteral("请稍候……")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each case gets its own TStartWait, so it starts from a new window, while its texts
            // replace one another in that same window.
            TStartWait wait;
            for (const QString& text : c.texts) {
                SCOPED_TRACE(text.toStdString());
                wait.Waiting(text);
                // Lets the layout settle before the label is measured.
                QCoreApplication::processEvents();
                TWaitNoticeWindow* w = WaitNoticeWindow();
                ASSERT_NE(w, nullptr);
                auto* label = w->findChild<QLabel*>();
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text(), text);
                const QRect inside = label->contentsRect();
                // This is the size the word-wrapped text needs inside the label's contents rect.
                // Both dimensions must fit, and the label must sit inside the window.
                const QRect needed = label->fontMetrics().boundingRect(inside, Qt::TextWordWrap, text);
                EXPECT_LE(needed.height(), inside.height()) << "the text is cut off";
                EXPECT_LE(needed.width(), inside.width()) << "the text is cut off";
                EXPECT_TRUE(w->rect().contains(label->geometry())) << "the label runs past the window";
            }
        }
        FlushDeletes();
    }
    SetCoreMsgHandler(nullptr);
    SetBusyCursorHook(nullptr);
    SetWaitNotice({});
}
