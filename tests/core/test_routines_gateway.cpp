// The forbidden-word check and the balance query against the gateway simulator.
#include "GatewaySim.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Routines.h"
#include "core/SmsApi.h"

#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh simulator holding account u1 with balance 12345, and a gateway client
// pointed at that simulator alone.
class RoutinesGateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetAccount(QJsonObject{{"name", "u1"}, {"password", "pw"}, {"balance", 12345}, {"accStatus", 2}});
        api.DomainName = sim.HostPort();
        api.DomainNameList = QStringList{sim.HostPort()};
        api.UserName = "u1";
        api.Password = "pw";
        api.ReadTimeout = 3000;
    }
    // Clearing the hook keeps later code from calling lambdas that capture locals of a test that
    // has ended.
    void TearDown() override { SetBusyCursorHook(nullptr); }

    // CheckBlackDict's outcome: the words, or the message it failed with.
    QString Check(const QString& text)
    {
        try {
            return CheckBlackDict(api, text);
        } catch (const std::exception& e) {
            return QStringLiteral("throws ") + QString::fromUtf8(e.what());
        }
    }

    GatewaySim sim;
    TSms_API api;
};

}  // namespace

TEST_F(RoutinesGateway, CheckBlackDictGivesTheWordsFound)
{
    sim.Config(QJsonObject{{"blackWords", QJsonArray{"违禁词", "赌博"}}});
    EXPECT_EQ(Check("今天天气很好"), "");
    EXPECT_EQ(Check("来赌博吧"), "赌博");
    // Several words come back joined by ','. Their order is not checked, hence the split and the
    // contains calls.
    const QStringList both = Check("违禁词和赌博").split(',');
    EXPECT_EQ(both.size(), 2);
    EXPECT_TRUE(both.contains("违禁词") && both.contains("赌博"));
}

TEST_F(RoutinesGateway, CheckBlackDictTrimsAndIgnoresTheReplyCode)
{
    // Mode 'none' plants a raw blackDict value with blanks around it. The result is the trimmed
    // word, whatever text was sent.
    sim.SetFault(QJsonObject{{"mode", "none"}, {"set", QJsonObject{{"blackDict", "  赌博 "}}}});
    EXPECT_EQ(Check("x"), "赌博");
    // An error reply carries no words: clean.
    sim.Fault("error", "系统忙");
    EXPECT_EQ(Check("来赌博吧"), "");
}

TEST_F(RoutinesGateway, CheckBlackDictSendsTheTextInTheLocalCodePage)
{
    Check(QStringLiteral("赌博😀"));
    // RequestBodies returns one body per request made to that path, so exactly one request was
    // sent.
    const QStringList bodies = sim.RequestBodies("/sms/checkBlackDict");
    ASSERT_EQ(bodies.size(), 1);
    // A character outside GBK goes as "?", as in the local code page.
    const QString sent = QUrl::fromPercentEncoding(bodies[0].toLatin1());
    EXPECT_TRUE(sent.contains(QStringLiteral("赌博?"))) << sent.toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("😀")));
}

TEST_F(RoutinesGateway, CheckBlackDictFailureHasOneMessage)
{
    // A refused connection, an unparsable reply and HTTP 500 all end in the same exception
    // message. The simulator is reset after each mode.
    for (const char* mode : {"refuse", "garbage", "http500"}) {
        if (QString(mode) == "refuse")
            sim.Refuse(true);
        else
            sim.Fault(mode);
        EXPECT_EQ(Check("文本"), "throws 黑字典检测失败！") << mode;
        sim.Refuse(false);
        sim.ClearFault();
    }
}

TEST_F(RoutinesGateway, QueryBalanceSetsTheBalance)
{
    int busy = 0, idle = 0;
    // The hook counts on and off calls. One of each proves the cursor is turned back off after the
    // request.
    SetBusyCursorHook([&](bool on) { (on ? busy : idle) += 1; });
    LoginState().Balance = -1;
    QueryBalance(api);
    EXPECT_EQ(LoginState().Balance, 12345);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(idle, 1);
}

TEST_F(RoutinesGateway, QueryBalanceFailureLeavesZero)
{
    int idle = 0;
    SetBusyCursorHook([&](bool on) { idle += on ? 0 : 1; });
    // Unreachable gateway: nothing shown, nothing thrown, balance 0, cursor back.
    LoginState().Balance = 500;
    sim.Refuse(true);
    EXPECT_NO_THROW(QueryBalance(api));
    EXPECT_EQ(LoginState().Balance, 0);
    EXPECT_EQ(idle, 1);
    sim.Refuse(false);
    // An answer other than code 1 does not count either.
    LoginState().Balance = 500;
    sim.Fault("error", "账号已停用");
    QueryBalance(api);
    EXPECT_EQ(LoginState().Balance, 0);
    sim.ClearFault();
    LoginState().Balance = 500;
    sim.Fault("garbage");
    QueryBalance(api);
    EXPECT_EQ(LoginState().Balance, 0);
}

TEST_F(RoutinesGateway, ProgramGatewayClientIsUsedWhenThereIsOne)
{
    // SmsApi is a global pointer, saved here and restored at the end. While it is null, the
    // no-argument forms set the balance to 0 and throw std::runtime_error.
    TSms_API* const old = SmsApi;
    SmsApi = nullptr;
    LoginState().Balance = 7;
    QueryBalance();
    EXPECT_EQ(LoginState().Balance, 0);
    EXPECT_THROW(CheckBlackDict(QStringLiteral("赌博")), std::runtime_error);

    SmsApi = &api;
    QueryBalance();
    EXPECT_EQ(LoginState().Balance, 12345);
    sim.Config(QJsonObject{{"blackWords", QJsonArray{"赌博"}}});
    EXPECT_EQ(CheckBlackDict(QStringLiteral("来赌博吧")), "赌博");
    SmsApi = old;
}
