// The gateway simulator's own behaviour: billing, refusals, account states,
// fault scoping and start-up options.
#include "core/SmsApi.h"
#include "GatewaySim.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.AddAccount("acc", "pw", 1000);
        Use(sim);
    }
    void Use(GatewaySim& s, const QString& user = "acc", const QString& pwd = "pw")
    {
        api.DomainName = s.HostPort();
        api.UserName = user;
        api.Password = pwd;
    }
    TSend_Re Send(const QString& text, const QString& numbers, int mms = 0)
    {
        TSend_Re r;
        api.SendSms(text, numbers, r, 1, mms, "b", 1, 1, "", "");
        return r;
    }
    GatewaySim sim;
    TSms_API api;
};

TEST_F(SimTest, DeductsPerPagePerValidNumber)
{
    struct Case {
        const char* what;
        QString text;
        QString numbers;
        int succeed, failed, deduction;
    };
    const QString t70(70, QChar(0x4E2D)), t71(71, QChar(0x4E2D)), t58(58, 'a'), t59(59, 'a');
    const std::vector<Case> cases = {
        {"one page, two mobiles", t70, "13800138000,13900139000", 2, 0, 20},
        {"two pages", t71, "13800138000", 1, 0, 20},
        {"PHS pages by smsSizeT", t59, "01012345678", 1, 0, 20},
        {"PHS one page", t58, "010123456789", 1, 0, 10},
        {"bad numbers fail, free", t70, "13800138000,123,abc,,", 1, 2, 10},
    };
    int balance = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TSend_Re r = Send(c.text, c.numbers);
        ASSERT_EQ(r.replyCode, 1) << r.replyMsg.toStdString();
        EXPECT_EQ(r.succeedNum, c.succeed);
        EXPECT_EQ(r.failedNum, c.failed);
        EXPECT_EQ(r.deduction, c.deduction);
        balance -= c.deduction;
        EXPECT_EQ(r.balance, balance);
    }
    EXPECT_EQ(sim.Account("acc").value("balance").toInt(), balance);
    // pkgId counts up per accepted send.
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.at(4).toObject().value("pkgId").toInt(), 5);

    TSend_Re m = Send("acc/1/a.smil~t", "13800138000,13900139000,", 1);
    EXPECT_EQ(m.replyCode, 1);
    EXPECT_EQ(m.deduction, 100);

    TReadySend_Re q;
    api.ReadySend(7, t71, q);
    EXPECT_EQ(q.willFeeNum, 14);
    EXPECT_EQ(q.willFeePoint, 140);
}

TEST_F(SimTest, RefusedSendsCostNothing)
{
    sim.SetAccount(QJsonObject{{"name", "poor"}, {"password", "pw"}, {"balance", 15}, {"mmsEnabled", false}});
    api.UserName = "poor";
    struct Case {
        QString text, numbers;
        int mms;
        QString msg;
    };
    const std::vector<Case> cases = {
        {"", "13800138000", 0, QStringLiteral("短信内容不能为空")},
        {"hi", ",,", 0, QStringLiteral("手机号码不能为空")},
        {QStringLiteral("来赌博吧"), "13800138000", 0, QStringLiteral("短信内容含有非法字词：赌博")},
        {"hi", "123", 0, QStringLiteral("没有有效的手机号码")},
        {"hi", "13800138000,13900139000", 0, QStringLiteral("余额不足")},
        {"a.smil~t", "13800138000", 1, QStringLiteral("未开通彩信业务")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg.toStdString());
        const TSend_Re r = Send(c.text, c.numbers, c.mms);
        EXPECT_EQ(r.replyCode, 0);
        EXPECT_EQ(r.replyMsg, c.msg);
        EXPECT_EQ(r.deduction, 0);
    }
    EXPECT_EQ(sim.Account("poor").value("balance").toInt(), 15);
    TQryMmsSize_Re m;
    api.QryMmsConf(m);
    EXPECT_EQ(m.replyCode, 0);
}

TEST_F(SimTest, AccountStates)
{
    sim.SetAccount(QJsonObject{{"name", "new"}, {"password", "pw"}, {"accStatus", 1}});
    api.UserName = "new";
    TLogin_Re l;
    api.Login(1, l);
    EXPECT_EQ(l.accStatus, 1);
    TEnterpriseRegistry_Re rr;
    api.Register(TEnterpriseInfo{}, rr);
    EXPECT_EQ(rr.replyCode, 0);  // no enterprise name
    TEnterpriseInfo info;
    info.accInst = QStringLiteral("甲公司");
    api.Register(info, rr);
    EXPECT_EQ(rr.replyCode, 1);
    api.Login(1, l);
    EXPECT_EQ(l.accStatus, 2);

    sim.SetAccount(QJsonObject{{"name", "new"}, {"disabled", true}});
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);
    EXPECT_EQ(l.accStatus, 3);
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 0);
    EXPECT_EQ(b.replyMsg, QStringLiteral("账号已停用"));

    api.UserName = "nobody";
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 0);
    EXPECT_EQ(l.replyMsg, QStringLiteral("账号不存在"));
}

// The account name is read as GBK: the same name in UTF-8 is someone else.
TEST_F(SimTest, AccountNameIsReadAsGbk)
{
    sim.AddAccount(QStringLiteral("张三"), "pw");
    HttpClient c;
    const QByteArray pwd = TSms_API::Digest("pw").toLatin1();
    HttpResponse r = c.PostForm("http://" + sim.HostPort() + "/sys/qryBalance",
                                "qryBalance.acName=%E5%BC%A0%E4%B8%89&qryBalance.pwd=" + pwd);
    EXPECT_TRUE(r.body.contains(QStringLiteral("账号不存在").toUtf8()));
    r = c.PostForm("http://" + sim.HostPort() + "/sys/qryBalance",
                   "qryBalance.acName=%D5%C5%C8%FD&qryBalance.pwd=" + pwd);
    EXPECT_TRUE(r.body.contains("<replyCode>1</replyCode>"));
}

TEST_F(SimTest, FaultScoping)
{
    // Fails after two good sends; other operations are untouched.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", QStringLiteral("通道故障")}, {"failAfterSends", 2}});
    EXPECT_EQ(Send("a", "13800138000").replyCode, 1);
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 1);
    EXPECT_EQ(Send("a", "13800138000").replyCode, 1);
    const TSend_Re third = Send("a", "13800138000");
    EXPECT_EQ(third.replyCode, 0);
    EXPECT_EQ(third.replyMsg, QStringLiteral("通道故障"));
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 1);
    EXPECT_EQ(b.balance, 980);

    // Only the next request on one path, then the fault is gone.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"paths", QJsonArray{"/sys/login"}}, {"times", 1}});
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 1);
    TLogin_Re l;
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 0);
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);

    // Reset forgets requests and the fault.
    sim.Fault("http500");
    sim.Reset();
    EXPECT_EQ(sim.RequestCount(), 0);
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);
    EXPECT_EQ(sim.RequestPaths(), QStringList{"/sys/login"});
}

TEST_F(SimTest, RefuseStopsAndRestartsTheListenerOnTheSamePort)
{
    const int port = sim.Port();
    sim.Refuse(true);
    HttpClient c;
    c.ReadTimeout = 2000;
    HttpResponse r = c.PostForm("http://" + sim.HostPort() + "/sys/login", "x=1");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.requestSent);
    sim.Refuse(false);
    EXPECT_EQ(sim.Port(), port);
    TLogin_Re l;
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);
}

// A refusal asked for just after the listener was told to come back (a reset, then a
// refuse) must still take: the fault call answers only when the port is in its state,
// so a connection made right after it sees that state, every time.
TEST_F(SimTest, EveryQuickSwitchOfTheListenerHoldsWhenTheCallReturns)
{
    HttpClient c;
    c.ReadTimeout = 2000;
    const QString ping = "http://" + sim.HostPort() + "/__sim/ping";
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        sim.SetFault(QJsonObject{{"mode", "refuse"}});
        EXPECT_FALSE(c.Get(ping).success());
        sim.Reset();
        EXPECT_TRUE(c.Get(ping).success());
        sim.SetFault(QJsonObject{{"mode", "refuse"}});
        sim.SetFault(QJsonObject{{"mode", "refuse"}});
        EXPECT_FALSE(c.Get(ping).success());
        sim.Fault("none");
        EXPECT_TRUE(c.Get(ping).success());
    }
}

TEST(SimStartup, DemoConfigFileAccountsAndFault)
{
    QTemporaryDir dir;
    QFile cfg(dir.filePath("sim.json"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(QJsonDocument(QJsonObject{
                                {"accounts", QJsonArray{QJsonObject{{"name", QStringLiteral("李四")},
                                                                    {"password", "x"},
                                                                    {"balance", 77}}}},
                                {"servers", "10.0.0.1:80,10.0.0.2:80"},
                                {"blackWords", QJsonArray{QStringLiteral("坏词")}},
                            })
                  .toJson());
    cfg.close();
    GatewaySim sim({"--demo", "--config", cfg.fileName(), "--account", "name=u2,password=p2,balance=5,accStatus=1",
                    "--fault", "error", "--fault-message", QStringLiteral("维护中")});
    TSms_API api;
    api.DomainName = sim.HostPort();
    api.UserName = "demo";
    api.Password = "demo123";
    TLogin_Re l;
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 0);
    EXPECT_EQ(l.replyMsg, QStringLiteral("维护中"));
    sim.ClearFault();
    api.Login(1, l);
    EXPECT_EQ(l.replyCode, 1);
    EXPECT_EQ(l.accStatus, 2);
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.balance, 100000);
    QStringList n, t, d;
    EXPECT_TRUE(api.ReceiveSms(n, t, d));
    EXPECT_EQ(n.size(), 2);
    TQryServerList_Re s;
    api.QryServers(s);
    EXPECT_EQ(s.ipAdd, QStringLiteral("10.0.0.1:80,10.0.0.2:80"));
    TBlackCkeck_Re bd;
    api.CheckBlackDict(QStringLiteral("一个坏词和赌博"), bd);
    EXPECT_EQ(bd.blackDict, QStringLiteral("坏词"));

    EXPECT_EQ(sim.Account(QStringLiteral("李四")).value("balance").toInt(), 77);
    const QJsonObject u2 = sim.Account("u2");
    EXPECT_EQ(u2.value("balance").toInt(), 5);
    EXPECT_EQ(u2.value("accStatus").toInt(), 1);
}

TEST(SimStartup, ServerListDefaultsToItsOwnAddress)
{
    GatewaySim sim({"--demo"});
    TSms_API api;
    api.DomainName = sim.HostPort();
    api.UserName = "demo";
    api.Password = "demo123";
    TQryServerList_Re s;
    api.QryServers(s);
    EXPECT_EQ(s.ipAdd, sim.HostPort());
}

TEST(SimStartup, BadOptionsAreRefused)
{
    EXPECT_THROW(GatewaySim({"--fault", "explode"}), std::runtime_error);
    EXPECT_THROW(GatewaySim({"--no-such-option"}), std::runtime_error);
}

} // namespace
