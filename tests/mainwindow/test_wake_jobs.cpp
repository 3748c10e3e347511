// Task reminders a busy database kept from being stored: the start and the outbox job store and
// send each of them once, and the user reads which wait until they have gone.
#include "mainwindow/WakeJobs.h"

#include "BusyDbWorld.h"
#include "tests/tasks/BusyReminderTest.h"
#include "DbLockProcess.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/MainState.h"
#include "mainwindow/SmsJobs.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"

#include "tests/tasks/ReminderTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace {
const QString Both = BothReminderNumbers();
const QStringList AllThree = ThreeMorningReminders();

class WakeJobsTest : public ::testing::Test, protected BusyDbWorld {
protected:
    void SetUp() override
    {
        ResetMainState();
        StartBusyReminderTest(api, sim, fx.db(), 1500);
        if (HasFatalFailure())
            return;
        // The task's rows go in; another program takes the lock before any reminder is stored.
        TTaskHooks th;
        th.Db = fx.db();
        th.Api = &api;
        th.Ask = [](const TMsgRecord&) { return int(mrOk); };
        th.AddLog = [](const QString&, const QString&) {};
        // As the main window's count refresh after the step.
        th.RefreshInfoCount = [this] { RefreshOwedWakes(fx.db()); };
        th.Pump = [this] {
            if (!holder.Taken() && holder.Scalar("select count(*) from TTaskInfo") == 3)
                holder.Take();
        };
        TTaskDef d = DailyReminderTask(Both);
        TTaskFinish f(th);
        ASSERT_EQ(f.Finish(d), TFinishOutcome::Incomplete);
        ASSERT_EQ(fx.scalar(QStringLiteral("select count(*) from TTaskWakeSms where FSmsId is null")).toInt(), 6);
        ASSERT_TRUE(sim.Sent().isEmpty());
        ASSERT_TRUE(MainState().OwedWakes);
    }
    void TearDown() override
    {
        EndBusyReminderTest();
        ResetMainState();
    }
    TSmsJobHooks hooks()
    {
        TSmsJobHooks h;
        h.Db = [this] { return fx.db(); };
        h.Api = [this] { return &api; };
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return int(mrOk);
        };
        h.Status = [this](const QString& s) { status << s; };
        h.RefreshInfoCount = [] {};
        h.AddLog = [this](const QString& t, const QString& type) { logs << type + "|" + t; };
        h.Pump = [] { QCoreApplication::processEvents(); };
        return h;
    }

    QList<TMsgRecord> msgs;
    QStringList status, logs;
};

const QString Line6 = QStringLiteral("事务“晨会”时间2024-03-06 09:30:00的提醒短信（13800000001,13800000002）");
} // namespace

// At the start the user reads which reminders wait, as long as they wait; once the database is
// free they go, once, and the user reads that they went.
TEST_F(WakeJobsTest, TheStartNamesTheOwedRemindersUntilTheyGo)
{
    for (int start = 0; start < 2; ++start) {
        msgs.clear();
        const TOwedWakeReport r = RunOwedWakes(hooks(), true);
        EXPECT_TRUE(r.Went.isEmpty());
        ASSERT_EQ(msgs.size(), 1);
        EXPECT_EQ(msgs[0].type, mtWarning);
        EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("数据库正忙，6条提醒短信尚未保存，均未发送：")))
            << msgs[0].text.toStdString();
        EXPECT_TRUE(msgs[0].text.contains(Line6));
    }
    EXPECT_TRUE(sim.Sent().isEmpty());
    holder.Release();
    msgs.clear();
    RunOwedWakes(hooks(), true);
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].type, mtInformation);
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("上次未能保存的6条提醒短信现已保存并发送：")))
        << msgs[0].text.toStdString();
    EXPECT_TRUE(msgs[0].text.contains(Line6));
    EXPECT_TRUE(msgs[0].text.endsWith(QStringLiteral("发送成功6条，发送失败0"))) << msgs[0].text.toStdString();
    EXPECT_EQ(logs, QStringList{QStringLiteral("发送短信|发送成功6条，发送失败0")});
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);
    // Gone: the next start says nothing and sends nothing.
    msgs.clear();
    RunOwedWakes(hooks(), true);
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);
}

// The outbox job, from its timer with an empty outbox, stores and sends them without its
// question; while the database stays busy it only says so in the status bar.
TEST_F(WakeJobsTest, TheOutboxJobSendsTheOwedRemindersOnce)
{
    MainState().OutboxCount = 0;
    TOutboxResult r = RunOutboxSend(hooks());
    EXPECT_FALSE(r.Ran);
    EXPECT_TRUE(msgs.isEmpty());
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.contains(QStringLiteral("数据库正忙，6条提醒短信尚未保存，均未发送：")));
    EXPECT_TRUE(sim.Sent().isEmpty());

    holder.Release();
    r = RunOutboxSend(hooks());
    ASSERT_EQ(msgs.size(), 1) << "no outbox question for reminders asked for at 完成";
    EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("上次未能保存的6条提醒短信现已保存并发送：")));
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);
    EXPECT_FALSE(MainState().OwedWakes);
    msgs.clear();
    RunOutboxSend(hooks());
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);
}

#ifdef TASK_WAKE_PROBE_PATH
// Killed while its reminders wait for a database another program holds just after the task's
// rows: started again once the database is free, every reminder is stored and sent once.
TEST(TaskWakeKilled, WhileWaitingForTheDatabaseEveryReminderGoesOnceAfterTheRestart)
{
    TempHome home;
    FixtureDb fx(home);
    fx.close();
    GatewaySim sim{{"--demo"}};
    TDbLockProcess other;
    auto run = [&](const char* mode, const QByteArray& until, const std::function<void(QProcess&)>& onRows = {}) {
        auto p = std::make_unique<QProcess>();
        p->start(TASK_WAKE_PROBE_PATH, {home.file("Data.mdb"), sim.HostPort(), QString::fromLatin1(mode)});
        EXPECT_TRUE(p->waitForStarted(10000));
        QByteArray out;
        bool rows = false;
        QTest::qWaitFor(
            [&] {
                p->waitForReadyRead(50);
                out += p->readAllStandardOutput();
                if (!rows && onRows && out.contains("ROWS")) {
                    rows = true;
                    onRows(*p);
                }
                return out.contains(until) || p->state() == QProcess::NotRunning;
            },
            60000);
        out += p->readAllStandardOutput();
        EXPECT_TRUE(out.contains(until)) << out.constData() << p->readAllStandardError().constData();
        return std::make_pair(std::move(p), QString::fromUtf8(out));
    };
    auto first = run("finish", "WAITING", [&](QProcess& p) {
        EXPECT_TRUE(other.Take(home.file("Data.mdb"), 120000));
        p.write("go\n");
    });
    first.first->kill();
    first.first->waitForFinished(10000);
    EXPECT_TRUE(sim.Sent().isEmpty());

    // Started while the other program still holds the lock: the reminders are named, none sent.
    auto held = run("start", "DONE");
    held.first->waitForFinished(10000);
    EXPECT_TRUE(held.second.contains(QStringLiteral("ASK 数据库正忙，6条提醒短信尚未保存，均未发送：|")))
        << held.second.toStdString();
    EXPECT_TRUE(held.second.contains(Line6)) << held.second.toStdString();
    EXPECT_TRUE(sim.Sent().isEmpty());

    other.Release();
    auto again = run("start", "DONE");
    again.first->waitForFinished(10000);
    EXPECT_TRUE(again.second.contains(QStringLiteral("ASK 上次未能保存的6条提醒短信现已保存并发送：")))
        << again.second.toStdString();
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);
    auto last = run("start", "DONE");
    last.first->waitForFinished(10000);
    EXPECT_FALSE(last.second.contains(QStringLiteral("ASK"))) << last.second.toStdString();
    EXPECT_EQ(SentTimesAndNumbers(sim), AllThree);

    QSqlDatabase db = OpenDatabase(home.file("Data.mdb"), QStringLiteral("Check"), false);
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select count(*) from TTaskInfo") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
        ASSERT_TRUE(q.exec("select count(*) from TSendSmsList where FFolderId=2") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
    }
    db = QSqlDatabase();
    CloseDatabase(QStringLiteral("Check"));
}
#endif
