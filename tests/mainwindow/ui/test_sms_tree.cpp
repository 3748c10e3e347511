// The SMS pane of the main window: folder counts, folder click, folder popup and
// the outbox command's silence on an empty outbox.
#include "FixtureDb.h"
#include "TempHome.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/DataForm.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/CoreCommands.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"
#include "mainwindow/ui/SmsFolderTree.h"
#include "messaging/ui/Sms.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One message of a send-side folder with that many recipient rows.
void AddSentMessage(QSqlDatabase db, int folder, int numbers)
{
    // Inserts the message and then reads max(FSSLId) back as its id, which is the newest row's id
    // as long as ids grow with each insert.
    ExecSql(db, "insert into TSendSmsList(FFolderId,FSmsText,FSendTime) values(:a1,'t','2026-12-15 09:00:00')", {folder});
    QSqlQuery last("select max(FSSLId) from TSendSmsList", db);
    ASSERT_TRUE(last.next());
    const qint64 id = last.value(0).toLongLong();
    // finish() releases the read query's result before the inserts below use the same connection.
    last.finish();
    // Each recipient gets a number padded to four digits: i = 7 gives 13800000007 and i = 500
    // gives 13800000500.
    for (int i = 0; i < numbers; ++i)
        ExecSql(db, "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(:a1,:a2)",
                {id, QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'))});
}

// What a test of the pane sets, put back.
void ResetSmsPaneSeams()
{
    // Pending deferred deletions are flushed, so objects queued with deleteLater are destroyed now
    // rather than during a later test.
    TMSNPopUp::CloseAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetShowMsgResponder({});
    SmsFrameEnv() = TSmsFrameEnv{};
    ResetLoginState();
    ResetMainState();
}

// Each test gets a temp home, a fixture database and a shown main window with the SMS folder frame
// installed. Every message shown is recorded in msgs and answered OK.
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
        // The window is destroyed first, before notices are closed and the shared state is reset.
        win.reset();
        ResetSmsPaneSeams();
    }
    void addMessage(int folder, int numbers) { AddSentMessage(db.db(), folder, numbers); }
    // The folder code is used as the child index under the first top-level item: 0 is the inbox, 1
    // the outbox, 2 the sent folder and 5 the failed folder.
    QTreeWidgetItem* node(int code) { return win->cxTreeView1->topLevelItem(0)->child(code); }

    // db is built from home, so home must stay declared before it: members are constructed in
    // declaration order.
    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
    Tfram_Sms* frame = nullptr;
    std::vector<TMsgRecord> msgs;
};

TEST_F(SmsTreeTest, CountsFolderClickAndPopup)
{
    // Folder 1 gets one message to 3 numbers, folder 2 one message to 501 numbers and folder 5 one
    // message to 2 numbers, plus one unread received message.
    addMessage(1, 3);
    addMessage(2, 501);
    addMessage(5, 2);
    ExecSql(db.db(), "insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13800000001','a',0)");
    win->RefreshInfoCount();
    EXPECT_EQ(node(0)->text(0), QStringLiteral("收件箱[1]"));
    // Counts are of recipient rows, not of messages: the outbox holds one message with 3 numbers
    // and shows [3].
    EXPECT_EQ(node(1)->text(0), QStringLiteral("发件箱[3]"));
    EXPECT_EQ(node(2)->text(0), QStringLiteral("已发短信"));  // the sent folder never shows a count
    EXPECT_EQ(node(5)->text(0), QStringLiteral("发送失败[2]"));
    EXPECT_EQ(MainState().OutboxCount, 3);

    ASSERT_EQ(win->Frame(Tfrm_Main::FrameSms), frame);
    // The frame's N9 is hidden before any folder is clicked.
    EXPECT_FALSE(frame->N9->isVisible());
    SmsFolderClick(win.get(), node(2));
    EXPECT_EQ(SmsFolderState().FolderId, 2);
    // 501 rows at 500 per page give 2 pages, with 500 rows on the first.
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有501条数据，共分2页"));
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    EXPECT_EQ(frame->Model()->rowCount(), 500);
    // A click on the root changes nothing: the folder stays 2.
    SmsFolderClick(win.get(), win->cxTreeView1->topLevelItem(0));  // the root is no folder
    EXPECT_EQ(SmsFolderState().FolderId, 2);

    // Returns the popup action with that object name, or nullptr.
    auto action = [&](const char* name) {
        for (QAction* a : win->PopupMenu3->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    // The popup enables receive only on the inbox, send only on the outbox, and neither on the
    // root.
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
    // With OutboxCount at 0, neither the command nor the job it wires shows any message.
    win->Command("dxBarButton6Click")->trigger();
    EXPECT_TRUE(msgs.empty());
    ASSERT_TRUE(bool(win->OutboxSendJob));
    win->OutboxSendJob();
    EXPECT_TRUE(msgs.empty());
}

} // namespace

// 压缩数据库 (done, or refused while another connection holds the file) under an open
// folder page: the folder, its page, its rows and the chosen rows are all still shown.
TEST(SmsFolderPane, CompactionKeepsTheFolderPageAndSelection)
{
    // held opens a second connection to the data file before the command, and then the compaction
    // is expected to be refused.
    struct Case {
        const char* name;
        int folder;
        int page;
        bool held;
    };
    const Case cases[] = {
        {"已发短信 page 3", 2, 3, false},
        {"已发短信 page 3, refused", 2, 3, true},
        {"收件箱 page 2", 0, 2, false},
        {"已发短信 page 1", 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDM data;
        QSqlDatabase db = data.dm()->MainCon;
        // The bulk inserts are wrapped in one transaction and committed together.
        ASSERT_TRUE(db.transaction());
        // 1234 recipient rows in folder 2 fill 3 pages of 500 (500, 500 and 234). The 777 received
        // rows fill 2 pages (500 and 277).
        AddSentMessage(db, 2, 1234);
        for (int i = 0; i < 777; ++i)
            ExecSql(db, "insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values(:a1,'r',0)",
                    {QStringLiteral("1390000%1").arg(i, 4, 10, QLatin1Char('0'))});
        ASSERT_TRUE(db.commit());
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        QStringList shown;
        SetShowMsgResponder([&](const TMsgRecord& r) {
            shown << r.text;
            return int(mrOk);
        });
        SmsFrameEnv() = TSmsFrameEnv{};
        {
            Tfrm_Main win;
            Tfram_Sms* frame = InstallSmsFolders(&win);
            InstallCoreCommands(&win);
            win.show();
            QTreeWidgetItem* folder = win.cxTreeView1->topLevelItem(0)->child(c.folder);
            win.cxTreeView1->setCurrentItem(folder);
            SmsFolderClick(&win, folder);
            // The next-page button is clicked page - 1 times, so page 3 takes two clicks.
            for (int p = 1; p < c.page; ++p)
                QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);
            // The received list is keyed by FRSLId and the send-side lists by FSSPId.
            const QString key = c.folder == 0 ? "FRSLId" : "FSSPId";
            auto keys = [&] {
                QStringList out;
                for (int r = 0; r < frame->Model()->rowCount(); ++r)
                    out << frame->Model()->Value(r, key).toString();
                return out;
            };
            // The chosen keys are sorted so the comparison does not depend on the order of
            // selection.
            auto chosen = [&] {
                QStringList out;
                for (int r : frame->SelectedRows())
                    out << frame->Model()->Value(r, key).toString();
                out.sort();
                return out;
            };
            QItemSelectionModel* sel = frame->cxGrid1->selectionModel();
            // Rows 7 and 40 are selected, and row 40 is made current without changing the
            // selection. This needs at least 41 rows, which is checked below.
            sel->select(frame->Model()->index(7, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            sel->select(frame->Model()->index(40, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            sel->setCurrentIndex(frame->Model()->index(40, 0), QItemSelectionModel::NoUpdate);
            const QStringList rowsBefore = keys();
            const QStringList chosenBefore = chosen();
            const QString count = frame->cxLabel4->text();
            const QString page = frame->cxLabel7->text();
            ASSERT_EQ(page, QStringLiteral("当前第%1页").arg(c.page));
            ASSERT_GE(rowsBefore.size(), 41);
            ASSERT_EQ(chosenBefore.size(), 2);

            QSqlDatabase other;
            // The holder connection stays open for the whole command.
            if (c.held)
                other = OpenDatabase(AppPath() + DataFileName, "holder", true);
            // Any Tfrm_Data dialog the command opens is confirmed through its cxButton1. The hook
            // then returns Rejected for every dialog.
            SetDialogHook([](QDialog& d) {
                if (auto* dlg = qobject_cast<Tfrm_Data*>(&d))
                    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
                return int(QDialog::Rejected);
            });
            win.Command("dxBarButton2Click")->trigger();
            SetDialogHook({});
            // The handle is dropped first so that no copy of the connection is alive when it is
            // closed by name.
            other = QSqlDatabase();
            CloseDatabase("holder");
            ASSERT_EQ(shown.size(), 1);
            // Exactly one message is shown, and it is the success text exactly when the file was
            // not held.
            EXPECT_EQ(shown[0] == QStringLiteral("数据库压缩成功！"), !c.held) << shown[0].toStdString();

            EXPECT_EQ(SmsFolderState().FolderId, c.folder);
            EXPECT_EQ(win.cxTreeView1->currentItem(), folder);
            EXPECT_EQ(frame->cxLabel4->text(), count);
            EXPECT_EQ(frame->cxLabel7->text(), page);
            EXPECT_EQ(keys(), rowsBefore);
            EXPECT_EQ(chosen(), chosenBefore);
            // The focused row is still 40, and the selection label still counts 2 rows.
            EXPECT_EQ(frame->FocusedRow(), 40);
            EXPECT_EQ(frame->cxLabel6->text(), QStringLiteral("共选择2行"));
            // Paging goes on from where it stood.
            if (c.page > 1) {
                // One previous-page click from page 3 or page 2 lands on a page full with 500
                // rows.
                QTest::mouseClick(frame->btnPreviousPage, Qt::LeftButton);
                EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第%1页").arg(c.page - 1));
                EXPECT_EQ(frame->Model()->rowCount(), 500);
            }
        }
        // Every case resets the shared state and builds its own TestDM, so no case sees another's
        // rows or folder.
        ResetSmsPaneSeams();
        ResetSmsFolderState();
    }
}
