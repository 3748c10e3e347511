#include "core/DM.h"
#include "core/Routines.h"
#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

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
    SetDialogHook([&](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
        sawEsc = !d.isVisible();
        return d.result();
    });
    dlg.edit->setText("kept");
    const int r = ExecDialog(dlg);
    SetDialogHook(nullptr);
    EXPECT_TRUE(sawEsc);
    EXPECT_EQ(r, QDialog::Rejected);
    FlushDeletes();
    EXPECT_EQ(dlg.edit->text(), "kept");
    EXPECT_FALSE(IsInExecDialog(dlg));
}

TEST(Basic, OtherKeysStillReachTheDialog)
{
    TDemoDialog dlg;
    SetDialogHook([&](QDialog& d) {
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
    EXPECT_EQ(dlg->parentWidget(), main);
    EXPECT_EQ(dlg->font().pixelSize(), 12);
    SetMainForm(nullptr);
    delete main;
    EXPECT_TRUE(dlg.isNull());
}

TEST(Basic, BusyCursorShowsTheHourglass)
{
    InstallBusyCursor();
    {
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
