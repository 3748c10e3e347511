// The SMS pane of the main window: folder counts, folder click, folder popup and
// the outbox command's silence on an empty outbox.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"
#include "mainwindow/ui/SmsFolderTree.h"
#include "messaging/ui/Sms.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class SmsTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 90000;
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
        SmsFrameEnv() = TSmsFrameEnv{};
        win = std::make_unique<Tfrm_Main>();
        frame = InstallSmsFolders(win.get());
        win->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        win.reset();
        TMSNPopUp::CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetShowMsgResponder({});
        SmsFrameEnv() = TSmsFrameEnv{};
        ResetLoginState();
        ResetMainState();
    }
    void addMessage(int folder, int numbers)
    {
        ExecSql(db.db(), "insert into TSendSmsList(FFolderId,FSmsText,FSendTime) values(:a1,'t','2026-12-15 09:00:00')",
                {folder});
        const qint64 id = db.scalar("select max(FSSLId) from TSendSmsList").toLongLong();
        for (int i = 0; i < numbers; ++i)
            ExecSql(db.db(), "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(:a1,:a2)",
                    {id, QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'))});
    }
    QTreeWidgetItem* node(int code) { return win->cxTreeView1->topLevelItem(0)->child(code); }

    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
    Tfram_Sms* frame = nullptr;
    std::vector<TMsgRecord> msgs;
};

TEST_F(SmsTreeTest, CountsFolderClickAndPopup)
{
    addMessage(1, 3);
    addMessage(2, 501);
    addMessage(5, 2);
    ExecSql(db.db(), "insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13800000001','a',0)");
    win->RefreshInfoCount();
    EXPECT_EQ(node(0)->text(0), QStringLiteral("收件箱[1]"));
    EXPECT_EQ(node(1)->text(0), QStringLiteral("发件箱[3]"));
    EXPECT_EQ(node(2)->text(0), QStringLiteral("已发短信"));  // the sent folder never shows a count
    EXPECT_EQ(node(5)->text(0), QStringLiteral("发送失败[2]"));
    EXPECT_EQ(MainState().OutboxCount, 3);

    ASSERT_EQ(win->Frame(Tfrm_Main::FrameSms), frame);
    EXPECT_FALSE(frame->N9->isVisible());
    SmsFolderClick(win.get(), node(2));
    EXPECT_EQ(SmsFolderState().FolderId, 2);
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有501条数据，共分2页"));
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    EXPECT_EQ(frame->Model()->rowCount(), 500);
    SmsFolderClick(win.get(), win->cxTreeView1->topLevelItem(0));  // the root is no folder
    EXPECT_EQ(SmsFolderState().FolderId, 2);

    auto action = [&](const char* name) {
        for (QAction* a : win->PopupMenu3->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    win->cxTreeView1->setCurrentItem(node(0));
    SmsFolderPopup(win.get());
    EXPECT_TRUE(action("receive")->isEnabled());
    EXPECT_FALSE(action("send")->isEnabled());
    win->cxTreeView1->setCurrentItem(node(1));
    SmsFolderPopup(win.get());
    EXPECT_FALSE(action("receive")->isEnabled());
    EXPECT_TRUE(action("send")->isEnabled());
    win->cxTreeView1->setCurrentItem(win->cxTreeView1->topLevelItem(0));
    SmsFolderPopup(win.get());
    EXPECT_FALSE(action("receive")->isEnabled());
    EXPECT_FALSE(action("send")->isEnabled());
}

TEST_F(SmsTreeTest, EmptyOutboxCommandIsSilentAndTheCommandsArePlugged)
{
    EXPECT_TRUE(win->Command("dxBarButton6Click")->isEnabled());
    EXPECT_TRUE(win->Command("dxBarButton7Click")->isEnabled());
    win->RefreshInfoCount();
    ASSERT_EQ(MainState().OutboxCount, 0);
    win->Command("dxBarButton6Click")->trigger();
    EXPECT_TRUE(msgs.empty());
    ASSERT_TRUE(bool(win->OutboxSendJob));
    win->OutboxSendJob();
    EXPECT_TRUE(msgs.empty());
}

} // namespace
