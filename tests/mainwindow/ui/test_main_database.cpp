// Database initialisation and the exit of the main window.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh database file under its own home, filled with one row in each table that
// initialisation empties, plus a contact that must survive.
class MainDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 90000;
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return answer;
        });
        fill();
    }
    void TearDown() override
    {
        win.reset();
        TMSNPopUp::CloseAll();
        SetShowMsgResponder({});
    }
    // Binds v[i] to :a(i+1), so two values fill :a1 and :a2. A failed ASSERT here returns from
    // exec only, not from the test.
    void exec(const QString& sql, const QVariantList& v = {})
    {
        QSqlQuery q(db.db());
        ASSERT_TRUE(q.prepare(sql)) << sql.toStdString();
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(QStringLiteral(":a%1").arg(i + 1), v[i]);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    // Two messages with numbers, an inbox row, a recharge row, a rule, a task and a contact.
    void fill()
    {
        // Folder 1 is the one counted as the outbox, so the startup count is 1. Folder 3 holds the
        // second message.
        for (int folder : {1, 3}) {
            exec("insert into TSendSmsList(FFolderId,FSmsText,FMobListCount) values(:a1,:a2,0)", {folder, "text"});
            exec("insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(:a1,:a2)",
                 {db.scalar("select max(FSSLId) from TSendSmsList"), "13900000001"});
        }
        exec("insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values(:a1,:a2,:a3)", {"13900000002", "hi", false});
        exec("insert into TRechargeLog(FCustomerName) values(:a1)", {"x"});
        exec("insert into TDefineWake(FFieldName,FDispName) values(:a1,:a2)", {"FBirthday", "生日"});
        exec("insert into TTaskInfo(FTaskTitle) values(:a1)", {"任务"});
        exec("insert into TCustomer(FName,FMobilePhone1,FState) values(:a1,:a2,:a3)", {"张三", "13900000003", false});
    }
    int count(const char* table) { return db.scalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    // processEvents lets the work queued at startup finish before the test reads counts or
    // captions.
    Tfrm_Main& open()
    {
        win = std::make_unique<Tfrm_Main>();
        win->show();
        QCoreApplication::processEvents();
        return *win;
    }

    // home must be declared before db, because members are built in declaration order and db is
    // built from home.
    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
    std::vector<TMsgRecord> msgs;
    int answer = mrOk;
};

// TCustomer is deliberately left out of this list: contacts survive initialisation.
const char* const kEmptied[] = {"TSendSmsList", "TSendSmsPhoneList", "TRecSmsList",
                                "TRechargeLog", "TDefineWake",       "TTaskInfo"};

TEST_F(MainDatabaseTest, InitialisationCancelledChangesNothing)
{
    Tfrm_Main& w = open();
    answer = mrCancel;
    w.Command("dxBarButton29Click")->trigger();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, QStringLiteral("您确定要初始化数据库吗？(请先备份数据库,再做此操作！)"));
    EXPECT_EQ(msgs[0].type, mtWarning);
    EXPECT_EQ(msgs[0].buttons, mbOKCancel);
    for (const char* t : kEmptied)
        EXPECT_GT(count(t), 0) << t;
}

// After a restart the outbox timer has its count at once, without a folder click.
TEST_F(MainDatabaseTest, OutboxCountIsReadAtStartUp)
{
    // The count is cleared first, so the 1 seen afterwards comes from startup alone.
    MainState().OutboxCount = 0;
    Tfrm_Main& w = open();
    EXPECT_EQ(MainState().OutboxCount, 1);
    EXPECT_EQ(w.cxTreeView1->topLevelItem(0)->child(1)->text(0), QStringLiteral("发件箱[1]"));
    // A row handed over whose outcome is unknown is shown but not counted for the job.
    exec("update TSendSmsList set FSendState=1 where FFolderId=1", {});
    w.RefreshInfoCount();
    EXPECT_EQ(MainState().OutboxCount, 0);
    EXPECT_EQ(w.cxTreeView1->topLevelItem(0)->child(1)->text(0), QStringLiteral("发件箱[1]"));
}

TEST_F(MainDatabaseTest, InitialisationEmptiesTheMessagesAndRestartsTheKeys)
{
    Tfrm_Main& w = open();
    w.RefreshInfoCount();
    QTreeWidgetItem* root = w.cxTreeView1->topLevelItem(0);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("发件箱[1]"));
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("收件箱[1]"));
    EXPECT_EQ(MainState().OutboxCount, 1);
    int frameCloses = 0;
    QObject::connect(&w, &Tfrm_Main::DatabaseInitStarting, [&] { ++frameCloses; });

    // The fixture's answer is OK, so two messages appear: the question and the success message.
    w.Command("dxBarButton29Click")->trigger();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, QStringLiteral("初始化数据库成功！"));
    EXPECT_EQ(msgs[1].type, mtWarning);
    EXPECT_EQ(frameCloses, 1);
    for (const char* t : kEmptied)
        EXPECT_EQ(count(t), 0) << t;
    EXPECT_EQ(count("TCustomer"), 1) << "contacts stay";
    // The counters are refreshed and the keys start at 1 again.
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("发件箱"));
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("收件箱"));
    EXPECT_EQ(MainState().OutboxCount, 0);
    // The first insert after initialisation gets key 1 in both TSendSmsList and TTaskInfo.
    exec("insert into TSendSmsList(FFolderId,FSmsText) values(:a1,:a2)", {2, "new"});
    EXPECT_EQ(db.scalar("select max(FSSLId) from TSendSmsList").toInt(), 1);
    exec("insert into TTaskInfo(FTaskTitle) values(:a1)", {"t"});
    EXPECT_EQ(db.scalar("select max(FTaskID) from TTaskInfo").toInt(), 1);
}

TEST_F(MainDatabaseTest, FailedInitialisationKeepsEveryTable)
{
    Tfrm_Main& w = open();
    exec("drop table TDefineWake"); // a statement late in the sequence fails
    w.Command("dxBarButton29Click")->trigger();
    // The question, then the refusal in the user's words; no success message after a failure.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].type, mtError);
    EXPECT_FALSE(msgs[1].text.contains(QStringLiteral("成功"))) << msgs[1].text.toStdString();
    EXPECT_FALSE(msgs[1].text.contains(QStringLiteral("TDefineWake"))) << "the database's own words stay in the log";
    // Initialisation is all or nothing: one failing statement leaves every other table filled.
    for (const char* t : {"TSendSmsList", "TSendSmsPhoneList", "TRecSmsList", "TRechargeLog", "TTaskInfo"})
        EXPECT_GT(count(t), 0) << t << " was emptied although the initialisation failed";
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    EXPECT_TRUE(ErrorLogLines().last().contains(QStringLiteral("Tfrm_Main.dxBarButton29Click Error")));
}

TEST_F(MainDatabaseTest, ExitAsksThenCompactsTheDatabase)
{
    // Free pages for the compaction to drop.
    for (int i = 0; i < 300; ++i)
        exec("insert into TLibSms(FLibContent,FLibTypeID) values(:a1,1)", {QString(2000, QLatin1Char('x'))});
    exec("delete from TLibSms");
    db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 before = QFileInfo(db.path()).size();

    Tfrm_Main& w = open();
    answer = mrCancel;
    w.Command("dxBarButton5Click")->trigger();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, QStringLiteral("是否确定退出Vemra？"));
    EXPECT_EQ(msgs[0].type, mtConfirmation);
    EXPECT_EQ(msgs[0].buttons, mbOKCancel);
    EXPECT_TRUE(w.isVisible()) << "Cancel keeps the window";

    answer = mrOk;
    w.Command("dxBarButton5Click")->trigger();
    EXPECT_FALSE(w.isVisible());
    win.reset(); // the window is destroyed: connections closed, database compacted
    // Destroying the window also clears the global frm_Main.
    EXPECT_EQ(frm_Main, nullptr);
    EXPECT_FALSE(db.db().isOpen());
    EXPECT_LT(QFileInfo(db.path()).size(), before);
    EXPECT_FALSE(QFile::exists(home.file("Temp.mdb")));
    // The fixture's connection is closed before the file is opened again.
    db.close();
    FixtureDb again(home); // the compacted file still holds the data
    EXPECT_EQ(again.scalar("select count(*) from TCustomer where FName=:a1", {QStringLiteral("张三")}).toInt(), 1);
}

TEST_F(MainDatabaseTest, TitleBarCloseSkipsTheQuestionButCompacts)
{
    for (int i = 0; i < 300; ++i)
        exec("insert into TLibSms(FLibContent,FLibTypeID) values(:a1,1)", {QString(2000, QLatin1Char('x'))});
    exec("delete from TLibSms");
    db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 before = QFileInfo(db.path()).size();
    Tfrm_Main& w = open();
    // A title-bar close asks nothing, yet destroying the window still shrinks the file.
    w.close();
    EXPECT_TRUE(msgs.empty());
    EXPECT_TRUE(MainState().BlackList.isEmpty());
    win.reset();
    EXPECT_LT(QFileInfo(db.path()).size(), before);
}

} // namespace
