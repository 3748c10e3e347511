// The gateway client through a proxy of each kind, all on loopback:
// tinyproxy (HTTP), microsocks (SOCKS5), danted (SOCKS4) and a small SOCKS4A
// relay (neither Debian daemon serves SOCKS4A host names).
#include "core/SmsApi.h"
#include "GatewaySim.h"
#include "ProxyDaemons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Each test gets a fresh temp folder for daemon configs, and a gateway simulator holding account
// acc/pw with balance 5000. The API is aimed at the simulator, so any proxy in between must relay
// to it.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config files written by WriteFile go in this folder, so without it the test stops at
        // once.
        ASSERT_TRUE(dir.isValid());
        // 5000 is the balance that Balance expects to read back.
        sim.AddAccount("acc", "pw", 5000);
        api.DomainName = sim.HostPort();
        api.UserName = "acc";
        api.Password = "pw";
        api.ReadTimeout = 5000;
    }
    // One call through the configured proxy; true when the gateway answered.
    bool Balance()
    {
        TQryBalance_Re r;
        try {
            // QryBalance either fills r or throws ESms_Error. Every failure, whether the proxy
            // refused the credentials or was not running, must carry the same fixed message, which
            // the catch checks.
            api.QryBalance(r);
        } catch (const ESms_Error& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("查询余额信息失败"));
            return false;
        }
        EXPECT_EQ(r.replyCode, 1);
        EXPECT_EQ(r.balance, 5000);
        return r.replyCode == 1;
    }
    // Link type codes as these tests use them: 1 is HTTP (tinyproxy), 2 is SOCKS4, 3 is SOCKS4A
    // and 4 is SOCKS5. The user and password default to empty, so each call also clears
    // credentials left by an earlier one.
    void UseProxy(int type, int port, const QString& user = {}, const QString& pass = {})
    {
        api.LinkType = type;
        api.ProxyHost = "127.0.0.1";
        api.ProxyPort = port;
        api.ProxyUserName = user;
        api.ProxyPassword = pass;
    }
    // Writes the text as UTF-8 into the temp folder and returns the full path for a daemon's
    // config option. WriteOnly truncates, so reusing a name replaces the old contents, and the
    // QFile closes when it goes out of scope.
    QString WriteFile(const QString& name, const QString& text)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return f.fileName();
    }
    QTemporaryDir dir;
    GatewaySim sim;
    TSms_API api;
};

TEST_F(ProxyTest, HttpProxyWithAndWithoutBasicAuth)
{
    const QString tinyproxy = FindTool("tinyproxy");
    if (tinyproxy.isEmpty())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
    // Each pass takes a fresh port and starts its own tinyproxy, so the open run and the BasicAuth
    // run never share a daemon.
    for (bool auth : {false, true}) {
        SCOPED_TRACE(auth ? "basic auth" : "open");
        const int port = FreePort();
        QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                      "LogLevel Critical\nDisableViaHeader Yes\n")
                           .arg(port);
        if (auth)
            conf += "BasicAuth vemra s3cret\n";
        Daemon d;
        ASSERT_TRUE(d.Start(tinyproxy, {"-d", "-c", WriteFile("tinyproxy.conf", conf)}, port)) << d.Output().data();
        // This resets the simulator's count, so RequestCount reflects only this pass.
        sim.Reset();
        UseProxy(1, port, auth ? "vemra" : "", auth ? "s3cret" : "");
        EXPECT_TRUE(Balance());
        EXPECT_EQ(sim.RequestCount(), 1);
        // A wrong password, then no user name at all with the wrong password kept, must both be
        // refused by the proxy itself, so the gateway count stays at 1.
        if (auth) {
            api.ProxyPassword = "wrong";
            EXPECT_FALSE(Balance());
            api.ProxyUserName.clear();
            EXPECT_FALSE(Balance());
            EXPECT_EQ(sim.RequestCount(), 1);
        }
    }
}

TEST_F(ProxyTest, Socks5WithUserAndPassword)
{
    const QString microsocks = FindTool("microsocks");
    if (microsocks.isEmpty())
        GTEST_SKIP() << "microsocks is not installed (scripts/install-deps.sh installs it)";
    const int port = FreePort();
    Daemon d;
    // With -u and -P, microsocks requires the credentials, so only the first call reaches the
    // gateway.
    ASSERT_TRUE(d.Start(microsocks, {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "vemra", "-P", "s3cret"},
                        port));
    UseProxy(4, port, "vemra", "s3cret");
    EXPECT_TRUE(Balance());
    api.ProxyPassword = "wrong";
    EXPECT_FALSE(Balance());
    EXPECT_EQ(sim.RequestCount(), 1);
}

TEST_F(ProxyTest, Socks4ThroughDante)
{
    const QString danted = FindTool("danted");
    if (danted.isEmpty())
        GTEST_SKIP() << "danted is not installed (scripts/install-deps.sh installs dante-server)";
    const int port = FreePort();
    // With clientmethod and socksmethod none, no authentication takes place. The vemra user given
    // later travels only in the SOCKS4 user id field.
    QString conf = QStringLiteral("logoutput: %1\ninternal: 127.0.0.1 port = %2\nexternal: 127.0.0.1\n"
                                  "clientmethod: none\nsocksmethod: none\n")
                       .arg(dir.filePath("danted.log"))
                       .arg(port);
    if (::geteuid() == 0)
        conf += "user.privileged: root\nuser.unprivileged: nobody\n";
    // These rules let loopback clients connect only to loopback addresses over TCP, which is
    // enough because the simulator listens on loopback.
    conf += "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n  protocol: tcp\n}\n";
    Daemon d;
    ASSERT_TRUE(d.Start(danted, {"-f", WriteFile("danted.conf", conf), "-N", "1", "-p", dir.filePath("danted.pid")},
                        port))
        << d.Output().data();
    UseProxy(2, port, "vemra");
    EXPECT_TRUE(Balance());
    EXPECT_EQ(sim.RequestCount(), 1);
}

TEST_F(ProxyTest, Socks4AndSocks4aSendWhatTheirVersionCarries)
{
    // The relay records the host name and the user of each request, guarded by mu.
    Socks4Relay relay;
    // The 4A call runs first, so hosts[0] belongs to type 3 and hosts[1] to type 2.
    UseProxy(3, relay.port, "vemra");
    EXPECT_TRUE(Balance());
    UseProxy(2, relay.port, "vemra");
    EXPECT_TRUE(Balance());
    EXPECT_EQ(sim.RequestCount(), 2);
    std::lock_guard lk(relay.mu);
    // This is an ASSERT so that the index reads below stay within range.
    ASSERT_EQ(relay.hosts.size(), 2u);
    EXPECT_EQ(relay.hosts[0], "127.0.0.1");  // 4A: the proxy resolves the host name
    EXPECT_EQ(relay.hosts[1], "");           // 4: the client sends the address
    EXPECT_EQ(relay.users[0], "vemra");
}

TEST_F(ProxyTest, DeadProxyFailsInsteadOfGoingDirect)
{
    for (int type : {1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        // FreePort gives a port with nothing listening, so every proxy type must fail. A zero
        // request count afterwards shows that none of them fell back to a direct connection.
        UseProxy(type, FreePort());
        EXPECT_FALSE(Balance());
    }
    EXPECT_EQ(sim.RequestCount(), 0);
    // Type 0 and unknown codes go direct.
    for (int type : {0, 7}) {
        // The same dead port succeeds for these types because their proxy settings are ignored.
        UseProxy(type, FreePort());
        EXPECT_TRUE(Balance());
    }
}

} // namespace
