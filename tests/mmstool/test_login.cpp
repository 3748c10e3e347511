// The tool's login steps against the gateway simulator, stored passwords and
// the proxy settings.
#include "GatewaySim.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsLogin.h"
#include "mmstool/MmsState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// Each test gets its own gateway simulator, temporary home and API object, and SetUp points the
// tool's hosts at that simulator through VEMRA_HOSTS. The variable is process-wide, so TearDown
// removes it and no test dials another test's simulator.
class MmsLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
        // MmsSize and MmsPrice are globals that a successful login fills in. Zeroing them here
        // makes the 48 and 50 checked later come from this test's own login.
        MmsSize = MmsPrice = 0;
    }
    void TearDown() override { qunsetenv("VEMRA_HOSTS"); }
    QString ini(const QString& section, const QString& key)
    {
        return IniReadString(ConfigIniPath(), section, key, "<none>");
    }
    // Keeps only the last segment of each request the simulator saw, so "/sys/login" becomes
    // "login" and the call order compares as short names.
    QStringList paths()
    {
        QStringList out;
        for (const QString& p : sim.RequestPaths())
            out << p.section('/', -1);
        return out;
    }
    GatewaySim sim{{"--demo"}};
    TempHome home;
    TSms_API api;
};
} // namespace

TEST_F(MmsLoginTest, GoodLoginRunsInOrderAndSavesTheChoices)
{
    // The name and the password carry stray spaces. The checks below expect them trimmed to "demo"
    // and "demo123" before they reach the login state and Config.ini.
    const TMmsLoginResult r = RunMmsLogin(api, " demo ", "demo123 ", true, true);
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_EQ(paths(), QStringList({"qryServers", "login", "qryMmsConf"}));
    EXPECT_EQ(LoginState().CurrentUser, "demo");
    EXPECT_EQ(LoginState().CurrentPassword, "demo123");
    EXPECT_EQ(MmsSize, 48);
    EXPECT_EQ(MmsPrice, 50);
    EXPECT_EQ(ini("SysOption", "DefaultUserName"), "demo");
    EXPECT_EQ(ini("SysOption", "SavePassWord"), "1");
    EXPECT_EQ(ini("SysOption", "AutoLogin"), "1");
    // The stored password must be upper-case hex and must not hold the clear text anywhere in the
    // file, yet it must decode back to it.
    const QString stored = ini("SysOption", "PassWord");
    EXPECT_TRUE(stored.contains(QRegularExpression("^[0-9A-F]+$"))) << stored.toStdString();
    EXPECT_FALSE(home.readFile("Config.ini").contains("demo123"));
    EXPECT_EQ(DecodePassword(stored), "demo123");
    EXPECT_EQ(LoadLoginSettings().PassWord, "demo123");

    // Unticking "save password" takes the stored one away.
    ASSERT_TRUE(RunMmsLogin(api, "demo", "demo123", false, false).Ok);
    // The second login has the save flag false, so the stored key is gone rather than blanked.
    EXPECT_EQ(ini("SysOption", "PassWord"), "<none>");
    EXPECT_TRUE(LoadLoginSettings().PassWord.isEmpty());
}

TEST_F(MmsLoginTest, EachFailureStopsWithItsTextAndWritesNothing)
{
    // One failing login: its input, a fault planted in the simulator, the message and field focus
    // expected, and the requests that must have been made. The request list is empty when the
    // input check stops the login before any request is sent.
    struct Case {
        const char* what;
        QString user, password;
        std::function<void()> arrange;
        QString text;
        TLoginFocus focus;
        QStringList calls;
    } cases[] = {
        {"no account", " ", "x", [] {}, EmptyAccountText, TLoginFocus::UserName, {}},
        {"no password", "demo", " ", [] {}, EmptyLoginPasswordText, TLoginFocus::Password, {}},
        // The simulator checks the account already at the server list.
        {"wrong password", "demo", "nope", [] {}, "密码错误", TLoginFocus::None, {"qryServers"}},
        {"login refused", "demo", "demo123",
         [this] { sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "账号已锁定"}, {"paths", QJsonArray{"/sys/login"}}}); },
         "账号已锁定", TLoginFocus::Password, {"qryServers", "login"}},
        {"server list refused", "demo", "demo123",
         [this] { sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "服务器忙"}, {"paths", QJsonArray{"/sys/qryServers"}}}); },
         "服务器忙", TLoginFocus::None, {"qryServers"}},
        {"mms not enabled", "demo", "demo123",
         [this] { sim.SetAccount(QJsonObject{{"name", "demo"}, {"mmsEnabled", false}}); }, "未开通彩信业务",
         TLoginFocus::None, {"qryServers", "login", "qryMmsConf"}},
    };
    for (const Case& c : cases) {
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"mmsEnabled", true}});
        // Removing Config.ini before each case lets the end of the loop see whether this case
        // wrote one.
        QFile::remove(ConfigIniPath());
        c.arrange();
        const TMmsLoginResult r = RunMmsLogin(api, c.user, c.password, true, false);
        EXPECT_FALSE(r.Ok) << c.what;
        EXPECT_EQ(r.Message, c.text) << c.what;
        EXPECT_EQ(int(r.Focus), int(c.focus)) << c.what;
        EXPECT_EQ(paths(), c.calls) << c.what;
        // "mms not enabled" is the only case that gets past the login call itself, so the no-file
        // check is skipped for it.
        if (QString(c.what) != "mms not enabled")
            EXPECT_FALSE(QFile::exists(ConfigIniPath())) << c.what;
    }
}

TEST_F(MmsLoginTest, WrongPasswordKeepsTheSavedName)
{
    IniWriteString(ConfigIniPath(), "SysOption", "DefaultUserName", "boss");
    EXPECT_FALSE(RunMmsLogin(api, "demo", "nope", false, false).Ok);
    // A fault on /sys/login makes the second attempt fail at the login step rather than at the
    // server list, so both failure points are covered.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "密码错误"}, {"paths", QJsonArray{"/sys/login"}}});
    EXPECT_FALSE(RunMmsLogin(api, "demo", "demo123", false, false).Ok);
    EXPECT_EQ(ini("SysOption", "DefaultUserName"), "boss");
}

TEST_F(MmsLoginTest, ServerListDownThenRetryStartsFromTheBuiltInHosts)
{
    sim.Refuse(true);
    const TMmsLoginResult r = RunMmsLogin(api, "demo", "demo123", false, false);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Message.isEmpty());
    // The stale host list points at port 9. A successful retry that ends on the simulator's host
    // shows it did not keep using what the failed attempt left in the API object.
    api.DomainNameList = {"127.0.0.1:9"};
    api.DomainName = "127.0.0.1:9";
    sim.Refuse(false);
    EXPECT_TRUE(RunMmsLogin(api, "demo", "demo123", false, false).Ok);
    EXPECT_EQ(api.DomainName, sim.HostPort());
}

TEST(MmsPasswords, SealIsUpperHexAndForeignTextIsNoPassword)
{
    TempHome home;
    EXPECT_EQ(EncodePassword(""), "");
    EXPECT_EQ(DecodePassword(""), "");
    const QString a = EncodePassword("密码 p@ss");
    // Sealing the same text twice gives two different strings, and each of them still decodes.
    EXPECT_NE(a, EncodePassword("密码 p@ss")); // a fresh seal each time
    EXPECT_EQ(DecodePassword(a), "密码 p@ss");
    // Clear text, a hex string that EncodePassword did not make, non-hex and a lone digit all
    // decode to empty rather than to some garbage text.
    for (const char* foreign : {"demo123", "6D7970617373", "ZZ", "0"})
        EXPECT_EQ(DecodePassword(foreign), "") << foreign;
    QString tampered = a;
    // Flips the last hex digit between '0' and '1'. The changed seal must be rejected as a whole,
    // not decoded partly.
    tampered[tampered.size() - 1] = tampered.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(DecodePassword(tampered), "");
}

TEST(MmsProxy, StartUpReadsTheSavedProxyAndMendsAPort)
{
    TempHome home;
    TSms_API api;
    ApplyStartupProxy(api);
    EXPECT_EQ(api.LinkType, 0);
    // Port "70000" is above 65535 and the host has spaces around it. At startup the host is
    // expected trimmed and the port replaced by 1080.
    SaveNetSettings({4, " 10.0.0.1 ", "70000", "u", "secret"});
    EXPECT_FALSE(home.readFile("Config.ini").contains("secret"));
    ApplyStartupProxy(api);
    EXPECT_EQ(api.LinkType, 4);
    EXPECT_EQ(api.ProxyHost, "10.0.0.1");
    EXPECT_EQ(api.ProxyPort, 1080);
    EXPECT_EQ(api.ProxyPassword, "secret");
    // With the NetPort key gone, LoadNetSettings returns whatever default the caller passes,
    // including an empty one.
    IniDeleteKey(ConfigIniPath(), "NetSet", "NetPort");
    EXPECT_EQ(LoadNetSettings("1080").NetPort, "1080");
    EXPECT_EQ(LoadNetSettings("").NetPort, "");
    // 65535 is the highest port accepted. Zero, 65536, negative, non-numeric and empty values are
    // all refused.
    for (const char* bad : {"0", "65536", "-1", "abc", ""})
        EXPECT_FALSE(IsValidPort(bad)) << bad;
    EXPECT_TRUE(IsValidPort("65535"));
}

TEST(MmsHandOver, PasswordUpToTheFirstLineBreak)
{
    struct Case {
        QByteArray input;
        QString password;
    } cases[] = {
        {"pw\r\nmore", "pw"}, {"pw\nx", "pw"}, {"pw\rx", "pw"}, {"pw", "pw"}, {"\r\n", ""},
        {QByteArray("\xC3\xDC\xC2\xEB\r\n"), "密码"},
    };
    // Each case writes its bytes into a pipe and closes the write end, so the reader sees end of
    // input after them. The password is everything before the first CR or LF, or all of the bytes
    // when there is no line break. The last case feeds raw non-ASCII bytes and expects the given
    // text after the tool's own decoding.
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.input.constData(), size_t(c.input.size())), c.input.size());
        ::close(fds[1]);
        EXPECT_EQ(ReadHandOverPassword(fds[0], 5000), c.password) << c.input.constData();
        ::close(fds[0]);
    }
    // A pipe nobody writes to is given up.
    int fds[2];
    // Here the write end stays open and nothing is written, so only the short timeout can end the
    // read, and the result is empty.
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(ReadHandOverPassword(fds[0], 50), "");
    ::close(fds[0]);
    ::close(fds[1]);
}
