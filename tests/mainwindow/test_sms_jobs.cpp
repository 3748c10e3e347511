// The outbox-send and receive jobs against a fixture database and the gateway simulator.
#include "mainwindow/SmsJobs.h"

#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/DbWait.h"
#include "core/PendingJournal.h"
#include "mainwindow/MainState.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"clearInbox", true}});
        UseDemoAccount(api, sim);
        LoginState().ServiceCode = QStringLiteral("SC1");
        LoginState().SmsSize = 70;
        LoginState().LongSmsSize = 60;  // long SMS not offered
        GoPhoneList.clear();
        SystemSettings.RevSmsHint = false;
        ResetMainState();
    }
    void TearDown() override
    {
        ResetLoginState();
        GoPhoneList.clear();
        ResetMainState();
        SystemSettings.RevSmsHint = false;
    }

    TSmsJobHooks hooks()
    {
        TSmsJobHooks h;
        h.Db = [this] { return fx.db(); };
        h.Api = [this] { return &api; };
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return answer;
        };
        h.Status = [this](const QString& s) { status << s; };
        h.RefreshInfoCount = [this] { ++refreshes; };
        h.AddLog = [this](const QString& t, const QString& type) { logs << type + "|" + t; };
        h.Notice = [this](const QString& title, const QString& text) { notices << title + "|" + text; };
        h.Pump = [] {};
        return h;
    }

    qint64 addOutbox(const QString& text, const QStringList& numbers, int mobListCount = 0, const QString& sch = {})
    {
        ExecSql(fx.db(),
                "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FSequenceId,"
                "FMobListCount) values(1,'SC1',:a1,'2026-12-15 09:00:00','短信',:a2,'1',:a3)",
                {text, sch, mobListCount});
        const qint64 id = fx.scalar("select max(FSSLId) from TSendSmsList").toLongLong();
        for (const QString& n : numbers)
            ExecSql(fx.db(), "insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) "
                             "values(:a1,0,'',:a2)", {id, n});
        return id;
    }
    int folderOf(qint64 id) { return fx.scalar("select FFolderId from TSendSmsList where FSSLId=:a1", {id}).toInt(); }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{"--demo"}};
    TSms_API api;
    QList<TMsgRecord> msgs;
    QStringList status, logs, notices;
    int refreshes = 0;
    int answer = mrOk;
};

TEST_F(JobsTest, OutboxSendsSentFailsForbiddenAndPlaceholderRowsAndSummarises)
{
    const qint64 sent = addOutbox(QStringLiteral(" 你好 "), {" 13800000001 ", "13800000002"});
    const qint64 banned = addOutbox(QStringLiteral("含有赌博内容"), {"13800000003"});
    const qint64 placeholder = addOutbox(QStringLiteral("大批量"), {"0"});
    const qint64 longRow = addOutbox(QStringLiteral("长短信"), {"13800000004"}, 2);
    const qint64 timed = addOutbox(QStringLiteral("定时"), {"13800000005"}, 0, "2026-12-20 8:05");
    MainState().OutboxCount = 6;

    const TOutboxResult r = RunOutboxSend(hooks());
    ASSERT_TRUE(r.Ran);
    ASSERT_GE(msgs.size(), 2);
    EXPECT_EQ(msgs[0].text, QStringLiteral("发件箱里有6条短信，您确定要发送吗？"));
    EXPECT_EQ(msgs[0].type, mtConfirmation);
    EXPECT_EQ(msgs[0].buttons, mbOKCancel);
    EXPECT_EQ(msgs.last().text, QStringLiteral("本次共发送短信4条，成功3条，失败1条。"));
    EXPECT_EQ(msgs.last().type, mtInformation);
    EXPECT_EQ(status.first(), QStringLiteral("正在发送短信......"));
    EXPECT_EQ(status.last(), QStringLiteral("短信发送成功3条，发送失败1"));
    EXPECT_EQ(logs, QStringList{QStringLiteral("发送短信|发送成功3条，发送失败1")});
    EXPECT_EQ(refreshes, 1);

    EXPECT_EQ(folderOf(sent), 2);
    EXPECT_EQ(folderOf(banned), 5);
    EXPECT_EQ(folderOf(placeholder), 5);
    EXPECT_EQ(folderOf(longRow), 1);  // long SMS is not offered: it waits
    EXPECT_EQ(folderOf(timed), 2);

    const QJsonArray s = sim.Sent();
    ASSERT_EQ(s.size(), 2);  // neither the forbidden text nor the placeholder reached the gateway
    EXPECT_EQ(s[0]["mobiles"].toString(), "13800000001,13800000002");
    EXPECT_EQ(s[0]["smsContent"].toString(), QStringLiteral("你好"));
    EXPECT_EQ(s[0]["schTime"].toString(), "");
    EXPECT_EQ(s[0]["pkgNum"].toInt(), 1);
    EXPECT_EQ(s[0]["pkgCount"].toInt(), 1);
    EXPECT_EQ(s[1]["schTime"].toString(), "2026-12-20 08:05:00");
}

// A contact blacklisted after its message was stored: the outbox job sends the row to the
// others only and records the blocked number in a failed row of its own, counted nowhere.
TEST_F(JobsTest, OutboxNeverSendsToANumberBlacklistedSinceItWasStored)
{
    const QString blocked = QStringLiteral("13800000009");
    ExecSql(fx.db(), "insert into TCustomer(FName,FMobilePhone1,FState) values('黑名单客户',:a1,:a2)",
            {QStringLiteral(" ") + blocked + QStringLiteral(" "), true});
    struct Case {
        const char* name;
        QStringList numbers;   // the row's phone rows
        QString bigNumbers;    // a big send's numbers beside its placeholder ('' none)
        QString reached;       // what the gateway gets ('' nothing)
        int folder;            // where the row ends
        QStringList left;      // the row's phone rows afterwards
        bool blockedRow;       // a failed row of its own holds the blocked number
        QString summary;
    };
    const Case cases[] = {
        {"one of three numbers blacklisted", {"13800000001", blocked, "13800000002"}, {},
         "13800000001,13800000002", 2, {"13800000001", "13800000002"}, true,
         QStringLiteral("本次共发送短信2条，成功2条，失败0条。")},
        {"its only number blacklisted", {blocked}, {}, {}, 5, {blocked}, false,
         QStringLiteral("本次共发送短信0条，成功0条，失败0条。")},
        {"a big send's row", {"0"}, "13800000001," + blocked, "13800000001", 2, {"0"}, true,
         QStringLiteral("本次共发送短信1条，成功1条，失败0条。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExecSql(fx.db(), "delete from TSendSmsPhoneList");
        ExecSql(fx.db(), "delete from TSendSmsList");
        sim.Reset();
        msgs.clear();
        const qint64 row = addOutbox(QStringLiteral("周末愉快"), c.numbers);
        if (!c.bigNumbers.isEmpty())
            ExecSql(fx.db(), "insert into TSendSmsNumbers(FSmsId,FNumbers) values(:a1,:a2)", {row, c.bigNumbers});
        MainState().OutboxCount = int(c.numbers.size());
        ASSERT_TRUE(RunOutboxSend(hooks()).Ran);

        const QJsonArray sent = sim.Sent();
        ASSERT_EQ(sent.size(), c.reached.isEmpty() ? 0 : 1);
        if (!c.reached.isEmpty())
            EXPECT_EQ(sent[0]["mobiles"].toString(), c.reached);
        EXPECT_EQ(folderOf(row), c.folder);
        QStringList left;
        QSqlQuery q(fx.db());
        q.prepare("select FMobilephone from TSendSmsPhoneList where FSmsId=:a1 order by FSSPId");
        q.bindValue(":a1", row);
        ASSERT_TRUE(q.exec());
        while (q.next())
            left << q.value(0).toString();
        EXPECT_EQ(left, c.left);
        if (!c.bigNumbers.isEmpty())
            EXPECT_EQ(fx.scalar("select FNumbers from TSendSmsNumbers where FSmsId=:a1", {row}).toString(), c.reached);
        const QVariant other = fx.scalar("select max(FSSLId) from TSendSmsList where FSSLId<>:a1", {row});
        EXPECT_EQ(!other.isNull(), c.blockedRow);
        if (c.blockedRow) {
            const qint64 b = other.toLongLong();
            EXPECT_EQ(folderOf(b), 5);
            EXPECT_EQ(fx.scalar("select FSmsText from TSendSmsList where FSSLId=:a1", {b}).toString(),
                      QStringLiteral("周末愉快"));
            EXPECT_EQ(fx.scalar("select group_concat(FMobilephone) from TSendSmsPhoneList where FSmsId=:a1", {b})
                          .toString(),
                      blocked);
        }
        ASSERT_FALSE(msgs.isEmpty());
        EXPECT_EQ(msgs.last().text, c.summary);
    }
}

TEST_F(JobsTest, OutboxFailedSendAfterASuccessCountsAsFailed)
{
    const qint64 a = addOutbox(QStringLiteral("第一条"), {"13800000001"});
    const qint64 b = addOutbox(QStringLiteral("第二条"), {"13800000002", "13800000003"});
    MainState().OutboxCount = 3;
    sim.SetFault(QJsonObject{{"mode", "error"}, {"paths", QJsonArray{"/sms/sendSms"}}, {"failAfterSends", 1}});
    const TOutboxResult r = RunOutboxSend(hooks());
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(folderOf(a), 2);
    EXPECT_EQ(folderOf(b), 5);  // a failed call never reads as the previous success
    // The gateway's reason is told once.
    EXPECT_EQ(msgs.last().text, QStringLiteral("本次共发送短信3条，成功1条，失败2条。\r网关拒绝发送：系统繁忙，请稍后再试"));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("网关拒绝发送：系统繁忙，请稍后再试")));

    // A host answering with an error status got the request: the row stays claimed in
    // the outbox, counted apart, and the next run leaves it alone.
    const qint64 c = addOutbox(QStringLiteral("第三条"), {"13800000004", "13800000005"});
    sim.Reset();
    sim.SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/sms/sendSms"}}});
    MainState().OutboxCount = 2;
    const TOutboxResult u = RunOutboxSend(hooks());
    EXPECT_EQ(u.Unknown, 2);
    EXPECT_EQ(u.Failed, 0);
    EXPECT_EQ(folderOf(c), 1);
    EXPECT_EQ(fx.scalar("select FSendState from TSendSmsList where FSSLId=:a1", {c}).toInt(), 1);
    EXPECT_EQ(msgs.last().text, QStringLiteral("本次共发送短信0条，成功0条，失败0条。\r") + OutboxUnknownText(2));
    sim.ClearFault();
    RunOutboxSend(hooks());
    EXPECT_EQ(sim.RequestBodies("/sms/sendSms").size(), 1);
    EXPECT_EQ(folderOf(c), 1);
}

TEST_F(JobsTest, OutboxIsSilentWhenEmptyOrCancelled)
{
    const qint64 a = addOutbox(QStringLiteral("x"), {"13800000001"});
    MainState().OutboxCount = 0;
    EXPECT_FALSE(RunOutboxSend(hooks()).Ran);
    EXPECT_TRUE(msgs.isEmpty());
    MainState().OutboxCount = 1;
    answer = mrCancel;
    EXPECT_FALSE(RunOutboxSend(hooks()).Ran);
    EXPECT_EQ(msgs.size(), 1);
    EXPECT_EQ(folderOf(a), 1);
    EXPECT_EQ(sim.Sent().size(), 0);
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(JobsTest, OutboxSendsASkippedOrRepeatedLocalTimeAsWritten)
{
    // A task stored at 02:30 on 10 March or 01:30 on 3 November (New York skips the first and
    // passes the second twice; tests/CMakeLists.txt runs this there too) keeps its schedule.
    const struct {
        const char *stored, *sent;
    } rows[] = {
        {"2024-03-10 02:30:00", "2024-03-10 02:30:00"},
        {"2024-3-10 2:05", "2024-03-10 02:05:00"},
        {"2024/11/3 1:30:00", "2024-11-03 01:30:00"},
    };
    for (const auto& r : rows)
        addOutbox(QStringLiteral("定时"), {"13800000005"}, 0, QString::fromLatin1(r.stored));
    MainState().OutboxCount = int(std::size(rows));
    ASSERT_TRUE(RunOutboxSend(hooks()).Ran);
    const QJsonArray s = sim.Sent();
    ASSERT_EQ(s.size(), int(std::size(rows)));
    for (int i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i]["schTime"].toString(), QString::fromLatin1(rows[i].sent)) << rows[i].stored;
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), int(std::size(rows)));
}

TEST_F(JobsTest, OutboxStopsOnABadScheduleLeavingTheRestInTheOutbox)
{
    const qint64 a = addOutbox(QStringLiteral("x"), {"13800000001"});
    const qint64 b = addOutbox(QStringLiteral("y"), {"13800000002"}, 0, "not a time");
    const qint64 c = addOutbox(QStringLiteral("z"), {"13800000003"});
    MainState().OutboxCount = 3;
    EXPECT_FALSE(RunOutboxSend(hooks()).Ran);
    EXPECT_EQ(folderOf(a), 2);
    EXPECT_EQ(folderOf(b), 1);
    EXPECT_EQ(folderOf(c), 1);
    EXPECT_TRUE(logs.isEmpty());  // no summary
    EXPECT_TRUE(ErrorLogLines().last().contains("Tfrm_Main.dxBarButton6Click all Error"));
}

TEST_F(JobsTest, ReceiveWithoutForwardingStoresEveryBatch)
{
    sim.Config(QJsonObject{{"receiveBatch", 2}});
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
    sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
    sim.QueueIncoming("demo", "13800000003", QStringLiteral("三"), "2026-12-15 08:02:00");
    SystemSettings.RevSmsHint = true;
    const TReceiveResult r = RunReceive(hooks());
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(r.Count.Received, 3);
    EXPECT_EQ(status.first(), QStringLiteral("正在接收短信......"));
    EXPECT_EQ(status.last(), QStringLiteral("成功接收短信3条!"));
    EXPECT_EQ(logs, QStringList{QStringLiteral("接收短信|成功接收短信3条!")});
    EXPECT_EQ(notices, QStringList{QStringLiteral("接收短信 提示|成功接收短信3条!")});
    QSqlQuery q(fx.db());
    ASSERT_TRUE(q.exec("select FServiceCode,FMobilephone,FSmsText,FRecTime,FIsRead,FContactName from TRecSmsList "
                       "order by FRSLId"));
    QStringList rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString()}
                    .join(",");
    EXPECT_EQ(rows, (QStringList{QStringLiteral("SC1,13800000001,一,2026-12-15 08:00:00,0,"),
                                 QStringLiteral("SC1,13800000002,二,2026-12-15 08:01:00,0,"),
                                 QStringLiteral("SC1,13800000003,三,2026-12-15 08:02:00,0,")}));
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 0);
    EXPECT_EQ(sim.Sent().size(), 0);
}

TEST_F(JobsTest, ReceiveForwardsEachMessageAndCountsEveryForward)
{
    IniFile().WriteString("SysSet", "GoPhoneCon", QStringLiteral("来自%s于%s%d%n："));
    GoPhoneList = QStringList{"13900000001", "13900000002"};
    sim.Config(QJsonObject{{"receiveBatch", 10}});
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
    sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
    sim.QueueIncoming("demo", "13800000003", QStringLiteral("三"), "2026-12-15 08:02:00");
    // The first forward fails; the other two go through.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "余额不足"}, {"paths", QJsonArray{"/sms/sendSms"}},
                             {"times", 1}});
    const TReceiveResult r = RunReceive(hooks());
    EXPECT_EQ(r.Count.Received, 3);
    EXPECT_EQ(r.Count.Forwarded, 2);
    EXPECT_EQ(r.Count.Failed, 1);
    EXPECT_EQ(status.last(), QStringLiteral("成功接收短信3条!同时转发短信成功2条,失败1条!"));
    EXPECT_TRUE(status.contains(QStringLiteral("成功接收短信3条!当前正在转发短信......")));
    EXPECT_EQ(logs, (QStringList{QStringLiteral("接收短信|成功接收短信3条!"),
                                 QStringLiteral("转发短信|转发短信成功2条,失败1条!")}));
    EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 3);

    QSqlQuery q(fx.db());
    ASSERT_TRUE(q.exec("select FSSLId,FFolderId,FSmsText,FSmsType,FSequenceId,FServiceCode from TSendSmsList "
                       "order by FSSLId"));
    QList<int> folders;
    QStringList texts;
    QList<qint64> ids;
    while (q.next()) {
        ids << q.value(0).toLongLong();
        folders << q.value(1).toInt();
        texts << q.value(2).toString();
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("短信"));
        EXPECT_EQ(q.value(4).toString(), "1");
        EXPECT_EQ(q.value(5).toString(), "SC1");
    }
    EXPECT_EQ(folders, (QList<int>{5, 2, 2}));
    // Plain substitution: printf tokens of the header stay as they are.
    EXPECT_EQ(texts[1], QStringLiteral("来自13800000002于2026-12-15 08:01:00%d%n：二"));
    for (qint64 id : ids)
        EXPECT_EQ(fx.scalar("select group_concat(FMobilephone) from TSendSmsPhoneList where FSmsId=:a1", {id})
                      .toString(),
                  "13900000001,13900000002");
    const QJsonArray s = sim.Sent();
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0]["mobiles"].toString(), "13900000001,13900000002");
}

TEST_F(JobsTest, ReceiveGatewayErrorReplySavesNothing)
{
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"));
    GoPhoneList = QStringList{"13900000001"};
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "系统忙"}, {"paths", QJsonArray{"/sms/receiveSms"}}});
    const TReceiveResult r = RunReceive(hooks());
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(r.Count.Received, 0);
    EXPECT_EQ(status.last(), QStringLiteral("成功接收短信0条!同时转发短信成功0条,失败0条!"));
    EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 0);
}

TEST_F(JobsTest, ReceiveGatewayFailureEscapesAndTheJobCanRunAgain)
{
    sim.SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/sms/receiveSms"}}, {"times", 1}});
    EXPECT_THROW(RunReceive(hooks()), ESms_Error);
    EXPECT_FALSE(ReceiveRunning());
    EXPECT_TRUE(logs.isEmpty());
    sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"));
    EXPECT_EQ(RunReceive(hooks()).Count.Received, 1);
}

// A hung host keeps the window painting in both jobs, about every 50 ms of the wait.
TEST_F(JobsTest, JobsPumpWhileTheHostHangs)
{
    api.ReadTimeout = 1500;
    int pumps = 0;
    TSmsJobHooks h = hooks();
    h.Pump = [&] { ++pumps; };
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 30000}, {"paths", QJsonArray{"/sms/receiveSms"}}});
    EXPECT_THROW(RunReceive(h), ESms_Error);
    EXPECT_GT(pumps, 10);
    EXPECT_FALSE(api.Pump);  // the client's own pump is back

    pumps = 0;
    sim.Reset();
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 30000}, {"paths", QJsonArray{"/sms/sendSms"}}});
    const qint64 a = addOutbox(QStringLiteral("第一条"), {"13800000001"});
    MainState().OutboxCount = 1;
    EXPECT_EQ(RunOutboxSend(h).Unknown, 1);
    EXPECT_EQ(folderOf(a), 1);
    EXPECT_GT(pumps, 10);
    sim.Reset();
}

// 发送短信 asked for while a receive waits on a slow host: the job is kept and runs
// once the receive has ended, however it ended.
TEST_F(JobsTest, OutboxAskedForDuringAReceiveRunsWhenTheReceiveEnds)
{
    api.ReadTimeout = 1000;
    struct Case {
        const char* name;
        int hangMs;
        bool receiveFails;
    };
    for (const Case& c : {Case{"the receive ends well", 300, false}, Case{"the receive fails", 3000, true}}) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        msgs.clear();
        status.clear();
        const qint64 row = addOutbox(QStringLiteral("稍后发送"), {"13800000001"});
        MainState().OutboxCount = 1;
        sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", c.hangMs}, {"paths", QJsonArray{"/sms/receiveSms"}}});
        TOutboxResult asked;
        bool clicked = false;
        TSmsJobHooks h = hooks();
        h.Pump = [&] {
            if (!clicked) {
                clicked = true;
                asked = RunOutboxSend(hooks());
            }
        };
        if (c.receiveFails)
            EXPECT_THROW(RunReceive(h), ESms_Error);
        else
            EXPECT_TRUE(RunReceive(h).Ran);
        ASSERT_TRUE(clicked);
        EXPECT_TRUE(asked.Waiting);
        EXPECT_FALSE(asked.Ran);
        EXPECT_TRUE(status.contains(OutboxWaitingText));  // the click is answered at once
        EXPECT_TRUE(msgs.isEmpty());
        EXPECT_EQ(sim.RequestBodies("/sms/sendSms").size(), 0);
        EXPECT_EQ(folderOf(row), 1);

        EXPECT_TRUE(QTest::qWaitFor([&] { return folderOf(row) == 2; }, 5000));
        EXPECT_FALSE(OutboxSendWaiting());
        ASSERT_EQ(msgs.size(), 2);
        EXPECT_EQ(msgs[0].text, OutboxQuestion(1));
        EXPECT_EQ(msgs[1].text, QStringLiteral("本次共发送短信1条，成功1条，失败0条。"));
        EXPECT_EQ(sim.RequestBodies("/sms/sendSms").size(), 1);
    }
}

// 接收短信 asked for while a send or the outbox job holds the gateway and the database:
// the click is answered at once, nothing is fetched meanwhile, and the receive runs once
// they end; one that then fails says so through its own hook.
TEST_F(JobsTest, ReceiveAskedForDuringASendRunsWhenItEnds)
{
    enum Blocker { SendForm, OutboxJob };
    struct Case {
        const char* name;
        Blocker blocker;
        bool gatewayFails;
    } cases[] = {
        {"a send form sends", SendForm, false},
        {"the outbox job sends", OutboxJob, false},
        {"a send form sends, then the gateway fails", SendForm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"clearInbox", true}});
        ExecSql(fx.db(), "delete from TRecSmsList");
        status.clear();
        msgs.clear();
        sim.QueueIncoming("demo", "13800000001", QStringLiteral("一"), "2026-12-15 08:00:00");
        sim.QueueIncoming("demo", "13800000002", QStringLiteral("二"), "2026-12-15 08:01:00");
        if (c.gatewayFails)
            sim.SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/sms/receiveSms"}}});
        QStringList failures;
        TSmsJobHooks rh = hooks();
        rh.ReceiveFailed = [&failures](const QString& m) { failures << m; };
        TReceiveResult asked;
        if (c.blocker == SendForm) {
            TSmsSendClaim sending;
            asked = RunReceive(rh);
            QTest::qWait(700);  // a retry comes round meanwhile and must wait too
            EXPECT_EQ(sim.RequestBodies("/sms/receiveSms").size(), 0);
        } else {
            addOutbox(QStringLiteral("稍后接收"), {"13800000001"});
            MainState().OutboxCount = 1;
            bool clicked = false;
            TSmsJobHooks oh = hooks();
            oh.Pump = [&] {
                if (!clicked) {
                    clicked = true;
                    asked = RunReceive(rh);
                }
            };
            ASSERT_TRUE(RunOutboxSend(oh).Ran);
            ASSERT_TRUE(clicked);
            EXPECT_EQ(sim.RequestBodies("/sms/receiveSms").size(), 0);
        }
        EXPECT_TRUE(asked.Waiting);
        EXPECT_FALSE(asked.Ran);
        EXPECT_TRUE(status.contains(ReceiveWaitingText));
        EXPECT_TRUE(ReceiveWaiting());
        EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 0);

        EXPECT_TRUE(QTest::qWaitFor([&] { return !ReceiveWaiting() && !ReceiveRunning(); }, 10000));
        if (c.gatewayFails) {
            EXPECT_EQ(failures.size(), 1);
            EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 0);
        } else {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 2);
            EXPECT_TRUE(status.contains(QStringLiteral("成功接收短信2条!")));
        }
        sim.ClearFault();
    }
}

TEST(ForwardText, FillsTwoSlotsByPlainSubstitution)
{
    EXPECT_EQ(ForwardText(DefaultGoPhoneCon, "13800000001", "2026-12-15 08:00:00", QStringLiteral("你好")),
              QStringLiteral("手机号码为13800000001,在2026-12-15 08:00:00给您回复短信,短信内容如下：你好"));
    EXPECT_EQ(ForwardText(QStringLiteral("%s|%s|%s"), "a%s", "b", "c"), QStringLiteral("a%s|b|c"));  // a third slot has no value
}

} // namespace

// Results the database refused are kept; the job writes them first, and counts a result it could
// not write apart from the sent ones, stopping there so the rest waits in the outbox.
TEST_F(JobsTest, OutboxWritesKeptResultsFirstAndCountsWhatTheFoldersHold)
{
    const qint64 earlier = addOutbox(QStringLiteral("早先的"), {"13800000009"});
    fx.exec("update TSendSmsList set FSendState=1 where FSSLId=?", {earlier});
    TPendingJournal(SmsPendingJournalName).Add("settle", {{"id", earlier}, {"folder", 2}});
    const qint64 a = addOutbox(QStringLiteral("第一条"), {"13800000001"});
    const qint64 b = addOutbox(QStringLiteral("第二条"), {"13800000002", "13800000003"});
    const qint64 c = addOutbox(QStringLiteral("第三条"), {"13800000004"});
    MainState().OutboxCount = 4;
    SetDbBusyBoundMs(800);
    ASSERT_TRUE(QSqlQuery(fx.db()).exec("PRAGMA busy_timeout=100"));
    QSqlDatabase holder = OpenDatabase(fx.path(), "JobHolder", false, 100);
    // The lock is taken while row b waits at the gateway, and held past the bound.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 600}, {"paths", QJsonArray{"/sms/sendSms"}},
                             {"failAfterSends", 1}, {"times", 1}});
    bool taken = false;
    TSmsJobHooks h = hooks();
    h.Pump = [&] {
        QSqlQuery q(holder);
        if (!taken && q.exec(QStringLiteral("select FSendState from TSendSmsList where FSSLId=") + QString::number(b))
            && q.next() && q.value(0).toInt() == 1)
            taken = QSqlQuery(holder).exec("BEGIN IMMEDIATE");
        QCoreApplication::processEvents();
    };
    const TOutboxResult r = RunOutboxSend(h);
    QSqlQuery(holder).exec("COMMIT");
    holder = QSqlDatabase();
    CloseDatabase("JobHolder");
    SetDbBusyBoundMs(0);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(folderOf(earlier), 2);  // written before anything was sent
    EXPECT_EQ(folderOf(a), 2);
    EXPECT_EQ(r.Succeeded, 1);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(msgs.last().text, QStringLiteral("数据库正忙，发送已停止。\r本次共发送短信1条，成功1条，失败0条。\r")
                                    + PendingSettleSummaryPart(2) + QStringLiteral("。"));
    EXPECT_EQ(sim.Sent().size(), 2);
    EXPECT_EQ(folderOf(c), 1);
    EXPECT_EQ(fx.scalar("select FSendState from TSendSmsList where FSSLId=:a1", {c}).toInt(), 0);
    // b is still claimed until the kept result is written; then the folders hold what the gateway took.
    EXPECT_EQ(folderOf(b), 1);
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(folderOf(b), 2);
}

// The outbox job's summary row follows the rule of every log row: one short try, then kept.
// With the lock held past the bound from a row's gateway call on, its settle is kept once
// the bound has passed, and the summary comes straight after the counters are refreshed.
TEST_F(JobsTest, OutboxSummaryFollowsItsKeptSettleAtOnce)
{
    const qint64 a = addOutbox(QStringLiteral("第一条"), {"13800000001"});
    MainState().OutboxCount = 1;
    constexpr int Bound = 2000;
    SetDbBusyBoundMs(Bound);
    ASSERT_TRUE(QSqlQuery(fx.db()).exec("PRAGMA busy_timeout=100"));
    QSqlDatabase holder = OpenDatabase(fx.path(), "JobHolder", false, 100);
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 400}, {"paths", QJsonArray{"/sms/sendSms"}}, {"times", 1}});
    bool taken = false;
    QElapsedTimer clock;
    clock.start();
    qint64 refreshedAt = -1, summaryAt = -1;
    TSmsJobHooks h = hooks();
    h.AddLog = nullptr;  // the program's own log row
    h.RefreshInfoCount = [&] { refreshedAt = clock.elapsed(); };
    h.Ask = [&](const TMsgRecord& r) {
        msgs << r;
        summaryAt = clock.elapsed();
        return int(mrOk);
    };
    h.Pump = [&] {
        QSqlQuery q(holder);
        if (!taken && q.exec(QStringLiteral("select FSendState from TSendSmsList where FSSLId=") + QString::number(a))
            && q.next() && q.value(0).toInt() == 1)
            taken = QSqlQuery(holder).exec("BEGIN IMMEDIATE");
        QCoreApplication::processEvents();
    };
    const TOutboxResult r = RunOutboxSend(h);
    EXPECT_EQ(SmsPendingJournal().Count(), 2) << "the settle and the summary row are kept";
    QSqlQuery(holder).exec("COMMIT");
    holder = QSqlDatabase();
    CloseDatabase("JobHolder");
    SetDbBusyBoundMs(0);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(r.Ran);
    ASSERT_GE(refreshedAt, Bound) << "the settle waited the bound";
    EXPECT_LT(summaryAt - refreshedAt, 1000) << "the summary did not wait for its log row";
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(folderOf(a), 2);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog where FLogType='发送短信'").toInt(), 1);
}
