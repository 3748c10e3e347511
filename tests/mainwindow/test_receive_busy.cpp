// 接收短信 while another connection holds the database's write lock: what the gateway
// handed over always ends in the inbox, once and in its order.
#include "mainwindow/SmsJobs.h"

#include "DbLockHolder.h"
#include "DbLockProcess.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/MainState.h"
#include "messaging/SmsInbox.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
enum class Lock { BeforeFreedSoon, BeforeHeldPastTheBound, AtTheForwardHeld };
struct ReceiveCase {
    const char* name;
    Lock lock;
    int batch;           // messages per gateway answer
    bool forwarding;
    int inboxAfterFirst; // inbox rows once the first receive ended
    int owed;            // messages it kept for later
    int receiveCalls;    // gateway receive requests of the first receive
};

constexpr int BoundMs = 2500;

class ReceiveBusy : public ::testing::TestWithParam<ReceiveCase> {
protected:
    void SetUp() override
    {
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"clearInbox", true}});
        UseDemoAccount(api, sim);
        LoginState().ServiceCode = QStringLiteral("SC1");
        GoPhoneList.clear();
        SystemSettings.RevSmsHint = false;
        ResetMainState();
        SetDbBusyBoundMs(BoundMs);
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200")));
    }
    void TearDown() override
    {
        lock.Release();
        SetDbBusyBoundMs(0);
        ResetLoginState();
        GoPhoneList.clear();
        ResetMainState();
    }
    TSmsJobHooks hooks()
    {
        TSmsJobHooks h;
        h.Db = [this] { return fx.db(); };
        h.Api = [this] { return &api; };
        h.Status = [this](const QString& s) {
            status << s;
            if (lockAtForward && s.contains(QStringLiteral("当前正在转发短信"))) {
                lockAtForward = false;
                lock.Take();
            }
        };
        h.Pump = [] { QCoreApplication::processEvents(); };
        return h;
    }
    QStringList inbox()
    {
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec("select FMobilephone||','||FSmsText from TRecSmsList order by FRSLId"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    int scalar(const QString& sql) { return fx.scalar(sql).toInt(); }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{"--demo"}};
    TSms_API api;
    DbLockHolder lock{fx.path()};
    bool lockAtForward = false;
    QStringList status;
};
} // namespace

TEST_P(ReceiveBusy, WhatTheGatewayHandedOverEndsInTheInboxOnce)
{
    const ReceiveCase c = GetParam();
    sim.Config(QJsonObject{{"receiveBatch", c.batch}});
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
    sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
    if (c.forwarding)
        GoPhoneList = QStringList{"13900000001"};
    if (c.lock == Lock::AtTheForwardHeld)
        lockAtForward = true;
    else
        lock.Take(c.lock == Lock::BeforeFreedSoon ? 1200 : -1);

    TSmsJobHooks h = hooks();
    const TReceiveResult r = RunReceive(h);
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(int(sim.Requests("/sms/receiveSms").size()), c.receiveCalls);
    EXPECT_EQ(r.Count.Received, c.inboxAfterFirst);
    EXPECT_EQ(r.Count.Owed, c.owed);
    if (c.lock != Lock::AtTheForwardHeld)
        EXPECT_FALSE(status.filter(QStringLiteral("数据库正忙，正在等待")).isEmpty()) << "the status says it waits";
    if (c.owed > 0)
        EXPECT_TRUE(r.StatusText.contains(InboxOwedText(c.owed))) << r.StatusText.toStdString();
    else
        EXPECT_TRUE(r.StatusText.startsWith(QStringLiteral("成功接收短信2条!"))) << r.StatusText.toStdString();
    lock.Release();
    EXPECT_EQ(inbox().size(), c.inboxAfterFirst);

    // The next occasion: what was kept goes in first, then what still waits at the gateway.
    status.clear();
    RunReceive(hooks());
    RunReceive(hooks());
    EXPECT_EQ(inbox(), (QStringList{QStringLiteral("13800000001,一"), QStringLiteral("13800000002,二")}));
    EXPECT_TRUE(SmsPendingJournal().IsEmpty());
    if (c.forwarding) {
        // Every message forwarded once, its record in the folders once.
        EXPECT_EQ(int(sim.Sent().size()), 2);
        EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=2"), 2);
    }
    EXPECT_EQ(scalar("select count(*) from TSysLog where FLogType='接收短信'"), 3) << "one row a receive";
}

INSTANTIATE_TEST_SUITE_P(
    Lock, ReceiveBusy,
    ::testing::Values(ReceiveCase{"BeforeFreedSoon", Lock::BeforeFreedSoon, 10, false, 2, 0, 1},
                      ReceiveCase{"BeforeHeldPastTheBound", Lock::BeforeHeldPastTheBound, 10, false, 0, 2, 1},
                      // One message an answer: the first is kept, the second stays at the gateway.
                      ReceiveCase{"BeforeHeldPastTheBoundMoreWaiting", Lock::BeforeHeldPastTheBound, 1, false, 0, 1, 1},
                      ReceiveCase{"AtTheForwardHeld", Lock::AtTheForwardHeld, 10, true, 2, 0, 1}),
    [](const auto& i) { return std::string(i.param.name); });

#ifdef RECEIVE_PROBE_PATH
// Killed while it waits for a database another program holds: the messages the gateway
// handed over are not lost; started again once the database is free, it stores them once.
TEST(ReceiveKilled, WhileWaitingForTheDatabaseLosesNothing)
{
    TempHome home;
    FixtureDb fx(home);
    fx.close();
    GatewaySim sim{{"--demo"}};
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"clearInbox", true}});
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
    sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
    TDbLockProcess other;
    ASSERT_TRUE(other.Take(home.file("Data.mdb"), 60000));
    auto run = [&](const QByteArray& until) {
        auto p = std::make_unique<QProcess>();
        p->start(RECEIVE_PROBE_PATH, {home.file("Data.mdb"), sim.HostPort()});
        EXPECT_TRUE(p->waitForStarted(10000));
        QByteArray out;
        QTest::qWaitFor(
            [&] {
                p->waitForReadyRead(50);
                out += p->readAllStandardOutput();
                return out.contains(until) || p->state() == QProcess::NotRunning;
            },
            30000);
        out += p->readAllStandardOutput();
        EXPECT_TRUE(out.contains(until)) << out.constData() << p->readAllStandardError().constData();
        return p;
    };
    auto first = run("WAITING");
    first->kill();
    first->waitForFinished(10000);
    EXPECT_EQ(sim.Requests("/sms/receiveSms").size(), 1) << "the gateway handed both over";
    other.Release();
    auto again = run("DONE");
    again->waitForFinished(10000);
    QSqlDatabase db = OpenDatabase(home.file("Data.mdb"), QStringLiteral("Check"), false);
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("select FMobilephone||','||FSmsText from TRecSmsList order by FRSLId"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("13800000001,一"), QStringLiteral("13800000002,二")}));
    q.finish();
    db = QSqlDatabase();
    CloseDatabase(QStringLiteral("Check"));
}
#endif

// Kept past the bound, the messages go in by themselves once the database is free: the
// window tries again while it lives, and refreshes its counters when they are in.
TEST_F(ReceiveBusy, KeptMessagesGoInWithoutAnotherJobOnceTheDatabaseIsFree)
{
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
    sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
    lock.Take();
    QObject window;
    int refreshes = 0;
    TSmsJobHooks h = hooks();
    h.Context = &window;
    h.RefreshInfoCount = [&] { ++refreshes; };
    EXPECT_EQ(RunReceive(h).Count.Owed, 2);
    QTest::qWait(OwedRetryMs + 500);
    EXPECT_TRUE(inbox().isEmpty()) << "still held: nothing yet";
    lock.Release();
    const int before = refreshes;
    EXPECT_TRUE(QTest::qWaitFor([&] { return inbox().size() == 2; }, 3 * OwedRetryMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes > before; }, 1000));
    EXPECT_TRUE(SmsPendingJournal().IsEmpty());
    EXPECT_EQ(int(sim.Requests("/sms/receiveSms").size()), 1) << "no further receive did it";
}
