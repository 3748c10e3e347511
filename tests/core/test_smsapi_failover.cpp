// Fail-over of the gateway client over three simulator instances, also when one
// call runs inside another call's pump.
#include "core/SmsApi.h"
#include "GatewaySim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <array>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& s : sims) {
            s = std::make_unique<GatewaySim>();
            s->AddAccount("acc", "pw", 100000);
            api.DomainNameList << s->HostPort();
        }
        api.UserName = "acc";
        api.Password = "pw";
        api.ReadTimeout = 3000;
        api.DefaultSvrIndex = 0;
        api.DomainName = api.DomainNameList.at(0);
    }
    std::array<int, 3> Counts()
    {
        return {sims[0]->RequestCount(), sims[1]->RequestCount(), sims[2]->RequestCount()};
    }
    void ResetAll()
    {
        for (auto& s : sims)
            s->Reset();
    }
    std::array<std::unique_ptr<GatewaySim>, 3> sims;
    TSms_API api;
};

using Counts3 = std::array<int, 3>;

TEST_F(FailoverTest, AllHostsDownTriesEachOnceThenRaises)
{
    for (auto& s : sims)
        s->Fault("http500");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        TQryBalance_Re r;
        r.replyCode = 9;
        try {
            api.QryBalance(r);
            FAIL() << "no failure";
        } catch (const ESms_Error& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("查询余额信息失败"));
        }
        EXPECT_EQ(r.replyCode, 0);
        // The counter is back to 0: the second call again tries all three.
        EXPECT_EQ(Counts(), (Counts3{round, round, round}));
    }
}

TEST_F(FailoverTest, RefusingHostsAllFailQuickly)
{
    for (auto& s : sims)
        s->Refuse(true);
    api.ReadTimeout = 20000;  // a refusal must not wait for any time-out
    QElapsedTimer t;
    t.start();
    TLogin_Re r;
    try {
        api.Login(1, r);
        FAIL() << "no failure";
    } catch (const ESms_Error& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("登录失败"));
    }
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(Counts(), (Counts3{0, 0, 0}));
    for (auto& s : sims)
        s->Refuse(false);
    api.Login(1, r);
    EXPECT_EQ(r.replyCode, 1);
}

TEST_F(FailoverTest, NextHostAnswersAndStaysCurrent)
{
    sims[0]->Refuse(true);
    TQryBalance_Re r;
    api.QryBalance(r);
    EXPECT_EQ(r.replyCode, 1);
    EXPECT_EQ(r.balance, 100000);
    EXPECT_EQ(api.DefaultSvrIndex, 1);
    EXPECT_EQ(api.DomainName, sims[1]->HostPort());
    sims[0]->Refuse(false);
    api.QryBalance(r);
    EXPECT_EQ(Counts(), (Counts3{0, 2, 0}));
}

TEST_F(FailoverTest, MovesCyclicallyFromTheLastHost)
{
    api.DefaultSvrIndex = 2;
    api.DomainName = sims[2]->HostPort();
    sims[2]->Fault("garbage");
    TQrySmsSize_Re r;
    api.QrySmsConf(r);
    EXPECT_EQ(r.replyCode, 1);
    EXPECT_EQ(api.DefaultSvrIndex, 0);
    EXPECT_EQ(api.DomainName, sims[0]->HostPort());
    EXPECT_EQ(Counts(), (Counts3{1, 0, 1}));
}

TEST_F(FailoverTest, EmptyListMeansOneRequestToTheCurrentHost)
{
    api.DomainNameList.clear();
    api.DomainName = sims[1]->HostPort();
    sims[1]->Fault("http500");
    TQryServerList_Re r;
    try {
        api.QryServers(r);
        FAIL() << "no failure";
    } catch (const ESms_Error& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("获取服务器列表失败"));
    }
    EXPECT_EQ(Counts(), (Counts3{0, 1, 0}));
    EXPECT_EQ(api.DomainName, sims[1]->HostPort());
}

TEST_F(FailoverTest, ErrorReplyIsHandedBackWithoutFailOver)
{
    sims[0]->Fault("error", QStringLiteral("账户余额不足"));
    TSend_Re r;
    api.SendSms("hi", "13800138000", r, 1, 0, "b", 1, 1, "", "");
    EXPECT_EQ(r.replyCode, 0);
    EXPECT_EQ(r.replyMsg, QStringLiteral("账户余额不足"));
    EXPECT_EQ(Counts(), (Counts3{1, 0, 0}));
    EXPECT_EQ(api.DomainName, sims[0]->HostPort());
}

TEST_F(FailoverTest, MmsSendFailsOverAsMms)
{
    sims[0]->Refuse(true);
    TSend_Re r;
    api.SendSms("acc/20261215/a.smil~t", "13800138000,", r, 1, 1, "20261215101010", 1, 1, "", "");
    EXPECT_EQ(r.replyCode, 1);
    sims[0]->Refuse(false);
    const QJsonArray a = sims[0]->Requests();
    const QJsonArray b = sims[1]->Requests();
    ASSERT_EQ(a.size(), 0);  // refused: nothing reached it
    ASSERT_EQ(b.size(), 1);
    const QJsonObject q = b.at(0).toObject();
    EXPECT_EQ(q.value("path").toString(), QStringLiteral("/mms/sendMms"));
    EXPECT_TRUE(q.value("body").toString().startsWith("sendMms.acName=acc&"));
    EXPECT_TRUE(q.value("body").toString().endsWith("&sendMms.sendType=1"));
    EXPECT_EQ(sims[1]->Sent().at(0).toObject().value("op").toString(), QStringLiteral("sendMms"));
}

// Operations keep their own counters: a fail-over of one does not shorten another's.
TEST_F(FailoverTest, EachCallStartsFromTheCurrentHostWithAFullRound)
{
    sims[0]->Fault("http500");
    sims[1]->Fault("http500");
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(api.DefaultSvrIndex, 2);
    sims[2]->Fault("http500");
    sims[0]->ClearFault();
    TLogin_Re l;
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);
    EXPECT_EQ(api.DefaultSvrIndex, 0);
}

// A send or a password change that reached a host and then lost its answer
// is not repeated elsewhere: the gateway may already have carried it out.
TEST_F(FailoverTest, NoResendAfterTheRequestReachedAHost)
{
    api.ReadTimeout = 600;
    struct Case {
        const char* fault;
        bool resent;  // whether the next host sees the send
    };
    // Once a host answered anything (an error status, a body that is no reply), the
    // request reached a gateway: the outcome is unknown, never a failure to resend.
    for (const Case c : {Case{"hang", false}, Case{"drop", false}, Case{"refuse", true}, Case{"http500", false},
                         Case{"garbage", false}}) {
        SCOPED_TRACE(c.fault);
        ResetAll();
        sims[0]->Refuse(false);
        api.DefaultSvrIndex = 0;
        api.DomainName = sims[0]->HostPort();
        if (QByteArray(c.fault) == "refuse")
            sims[0]->Refuse(true);
        else
            sims[0]->SetFault(QJsonObject{{"mode", c.fault}, {"hangMs", 5000}});
        TSend_Re r;
        bool raised = false;
        try {
            api.SendSms("hi", "13800138000", r, 1, 0, "b", 1, 1, "", "");
        } catch (const ESms_Unknown& e) {
            raised = true;
            EXPECT_EQ(e.Message(), QStringLiteral("发送失败"));
            EXPECT_EQ(e.TimedOut, QByteArray(c.fault) == "hang");
        }
        EXPECT_EQ(raised, !c.resent);
        EXPECT_EQ(sims[1]->RequestCount(), c.resent ? 1 : 0);
        EXPECT_EQ(sims[2]->RequestCount(), 0);
        // After a time-out the client has moved on: the next call starts at the next host.
        if (QByteArray(c.fault) == "hang")
            EXPECT_EQ(api.DomainName, sims[1]->HostPort());
        sims[0]->Reset();
    }
    sims[0]->Refuse(false);

    // The same for the password change; the counter is 0 again afterwards.
    ResetAll();
    api.DefaultSvrIndex = 0;
    api.DomainName = sims[0]->HostPort();
    sims[0]->SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 5000}});
    TModifyPassword_Re m;
    EXPECT_THROW(api.ModifyPwd("new", m), ESms_Unknown);
    EXPECT_EQ(api.Password, QStringLiteral("pw"));
    EXPECT_EQ(sims[1]->RequestCount(), 0);
    EXPECT_EQ(api.DomainName, sims[1]->HostPort());

    // Other operations still move on after a time-out.
    api.DefaultSvrIndex = 0;
    api.DomainName = sims[0]->HostPort();
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 1);
    EXPECT_EQ(api.DomainName, sims[1]->HostPort());
}

// Each fault of the first host against a send and a query: how the call ends, where
// the next call goes, and that it ends within the time-out plus a little, however
// slowly the host answers.
TEST_F(FailoverTest, EveryFaultEndsInTimeWithItsOutcome)
{
    api.ReadTimeout = 1500;
    enum class Send { Accepted, Refused, Unknown, Resent };
    struct Case {
        const char* fault;
        Send send;
        bool timedOut;     // an unknown outcome after a time-out
        bool movesOn;      // the next call starts at the second host
        int queryHost;     // the host whose answer the query gets; -1: the first host's refusal
    };
    const Case cases[] = {
        {"none", Send::Accepted, false, false, 0},
        {"error", Send::Refused, false, false, -1},
        {"http500", Send::Unknown, false, true, 1},
        {"garbage", Send::Unknown, false, false, 1},
        {"hang", Send::Unknown, true, true, 1},
        {"trickle", Send::Unknown, true, true, 1},
        {"drop", Send::Unknown, false, false, 1},
        {"refuse", Send::Resent, false, true, 1},
    };
    const qint64 bound = api.ReadTimeout + 4000;  // the time-out plus a few seconds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        auto strike = [&] {
            ResetAll();
            api.DefaultSvrIndex = 0;
            api.DomainName = sims[0]->HostPort();
            if (QByteArray(c.fault) == "refuse")
                sims[0]->Refuse(true);
            else
                sims[0]->SetFault(QJsonObject{{"mode", c.fault}, {"hangMs", 30000}, {"trickleMs", 500},
                                              {"message", QStringLiteral("账号已停用")}});
        };
        strike();
        QElapsedTimer t;
        t.start();
        TSend_Re r;
        Send got = Send::Accepted;
        bool timedOut = false;
        try {
            api.SendSms("hi", "13800138000", r, 1, 0, "b", 1, 1, "", "");
            got = sims[1]->RequestCount() > 0 ? Send::Resent : r.replyCode == 1 ? Send::Accepted : Send::Refused;
        } catch (const ESms_Unknown& e) {
            got = Send::Unknown;
            timedOut = e.TimedOut;
        }
        EXPECT_LT(t.elapsed(), bound);
        EXPECT_EQ(int(got), int(c.send));
        EXPECT_EQ(timedOut, c.timedOut);
        if (c.send == Send::Refused)
            EXPECT_EQ(r.replyMsg, QStringLiteral("账号已停用"));
        // Never sent twice: the second host sees the send only when the first refused the connection.
        EXPECT_EQ(sims[1]->RequestCount(), c.send == Send::Resent ? 1 : 0);
        EXPECT_EQ(api.DomainName, sims[c.movesOn ? 1 : 0]->HostPort());

        strike();
        t.restart();
        TQryBalance_Re b;
        api.QryBalance(b);
        EXPECT_LT(t.elapsed(), bound);
        if (c.queryHost < 0) {
            EXPECT_EQ(b.replyCode, 0);
            EXPECT_EQ(api.DomainName, sims[0]->HostPort());
        } else {
            EXPECT_EQ(b.replyCode, 1);
            EXPECT_EQ(api.DomainName, sims[c.queryHost]->HostPort());
        }
        sims[0]->Refuse(false);
        sims[0]->Reset();
    }
}

TEST_F(FailoverTest, ReceiveDoesNotDoubleABatchAcrossHosts)
{
    sims[0]->QueueIncoming("acc", "13800138000", "a");
    sims[0]->SetFault(QJsonObject{{"omit", QJsonArray{"replyInfos"}}});
    sims[1]->QueueIncoming("acc", "13900139000", "b");
    QStringList n, t, d;
    EXPECT_TRUE(api.ReceiveSms(n, t, d));
    EXPECT_EQ(n, QStringList{"13900139000"});
    EXPECT_EQ(t, QStringList{"b"});
}

// Calls made inside another call's pump (a send started while a receive waits),
// over the first two hosts.
class NestingTest : public FailoverTest {
protected:
    void SetUp() override
    {
        FailoverTest::SetUp();
        api.DomainNameList = QStringList{sims[0]->HostPort(), sims[1]->HostPort()};
    }
    static QJsonObject Hang(int ms, const QStringList& paths, int times = -1)
    {
        QJsonObject f{{"mode", "hang"}, {"hangMs", ms}, {"paths", QJsonArray::fromStringList(paths)}};
        if (times > 0)
            f.insert("times", times);
        return f;
    }
    int Count(int host, const QString& path) { return int(sims[host]->Requests(path).size()); }
    bool Receive()
    {
        QStringList n, t, tm;
        return api.ReceiveSms(n, t, tm);
    }
};

// The user's sends run inside the pump of a receive that waits on a slow host: the
// event loop keeps ticking through them, and the receive, which alone would get its
// answer in time, does not count their time as its own.
TEST_F(NestingTest, ASendInsideAReceivesPumpKeepsTheLoopTickingAndTheReceiveAlive)
{
    api.ReadTimeout = 1000;
    sims[0]->SetFault(Hang(500, {"/sms/receiveSms", "/sms/sendSms"}));
    int ticksInSend = 0, sent = 0;
    bool inSend = false, started = false;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksInSend += inSend ? 1 : 0; });
    tick.start();
    api.Pump = [&] {
        QCoreApplication::processEvents();
        if (started)
            return;
        started = true;
        inSend = true;
        for (int i = 0; i < 3; ++i) {  // 1.5 s in all, longer than the receive's read time-out
            TSend_Re re;
            api.SendSms(QStringLiteral("你好"), "13800000001", re, 1, 0, "b1", 1, 1, {}, {});
            sent += re.replyCode == 1;
        }
        inSend = false;
    };
    EXPECT_NO_THROW(Receive());
    EXPECT_EQ(sent, 3);
    EXPECT_GT(ticksInSend, 10);  // about one a pump, every 50 ms of the 1.5 s
    EXPECT_EQ(Count(0, "/sms/receiveSms"), 1);
    EXPECT_EQ(Count(1, "/sms/receiveSms"), 0);  // the receive never gave up its host
}

// Fail-over state stays the call's own when another call fails over inside its pump.
TEST_F(NestingTest, FailOverInsideAPumpLeavesTheOuterCallsHostsAndTriesAlone)
{
    api.ReadTimeout = 600;
    struct Case {
        const char* name;
        QJsonObject fault0, fault1;
        bool outerIsReceive;  // else a balance query, the inner call's own operation
        int innerStartsOn;    // the host the outer call waits on when the inner call starts
        bool outerOk;
        std::array<int, 2> innerQueries;  // the inner balance query's requests per host
    };
    const Case cases[] = {
        // The inner query moves the current host from 0 to 1; the receive, hung on 0,
        // must move on to 1, not back to 0.
        {"outer moves on from its own host", Hang(5000, {}), {{"mode", "none"}}, true, 0, true, {1, 1}},
        // The outer query is on its last host when the inner one starts: the inner query
        // still has both hosts to try.
        {"inner call has all its tries", Hang(5000, {}, 1), Hang(5000, {}, 2), false, 1, false, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& s : sims)
            s->Reset();
        sims[0]->SetFault(c.fault0);
        sims[1]->SetFault(c.fault1);
        api.DefaultSvrIndex = 0;
        api.DomainName = api.DomainNameList.at(0);
        bool started = false;
        int innerCode = -1;
        api.Pump = [&] {
            if (started || api.DefaultSvrIndex != c.innerStartsOn)
                return;
            started = true;
            TQryBalance_Re re;
            try {
                api.QryBalance(re);
                innerCode = re.replyCode;
            } catch (const ESms_Error&) {
                innerCode = 0;
            }
        };
        bool outerOk = true;
        try {
            if (c.outerIsReceive) {
                Receive();
            } else {
                TQryBalance_Re re;
                api.QryBalance(re);
            }
        } catch (const ESms_Error&) {
            outerOk = false;
        }
        api.Pump = nullptr;
        EXPECT_TRUE(started);
        EXPECT_EQ(innerCode, 1);
        EXPECT_EQ(outerOk, c.outerOk);
        if (c.outerIsReceive) {
            EXPECT_EQ(Count(0, "/sms/receiveSms"), 1);
            EXPECT_EQ(Count(1, "/sms/receiveSms"), 1);
            EXPECT_EQ(api.DomainName, sims[1]->HostPort());
        }
        const std::array<int, 2> inner{Count(0, "/sys/qryBalance") - (c.outerIsReceive ? 0 : 1),
                                       Count(1, "/sys/qryBalance") - (c.outerIsReceive ? 0 : 1)};
        EXPECT_EQ(inner, c.innerQueries);
    }
}

} // namespace
