// The gateway client through a proxy of each kind, all on loopback:
// tinyproxy (HTTP), microsocks (SOCKS5), danted (SOCKS4) and a small SOCKS4A
// relay below (neither Debian daemon serves SOCKS4A host names).
#include "core/SmsApi.h"
#include "GatewaySim.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WaitListening(int port)
{
    for (int i = 0; i < 250; ++i) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A proxy daemon run in the foreground for one test.
class Daemon {
public:
    bool Start(const QString& program, const QStringList& args, int port)
    {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(program, args);
        return proc_.waitForStarted(5000) && WaitListening(port);
    }
    QByteArray Output() { return proc_.readAll(); }
    ~Daemon()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

private:
    QProcess proc_;
};

QString FindTool(const QString& name)
{
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin"});
    return p;
}

// Minimal SOCKS4/4A relay: answers one CONNECT per connection and records the
// user id and host name each request carried.
class Socks4Relay {
public:
    Socks4Relay()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(listen_, 16);
        thread_ = std::thread([this] { Loop(); });
    }
    ~Socks4Relay()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
        for (auto& t : workers_)
            t.join();
    }
    int port = 0;
    std::mutex mu;
    std::vector<std::string> users, hosts;

private:
    static bool ReadZ(int fd, std::string& out)
    {
        char c;
        while (::recv(fd, &c, 1, 0) == 1) {
            if (c == 0)
                return true;
            out += c;
        }
        return false;
    }
    void Loop()
    {
        while (!stop_) {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0)
                return;
            workers_.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(int c)
    {
        unsigned char h[8];
        std::string user, host;
        if (::recv(c, h, 8, MSG_WAITALL) != 8 || h[0] != 4 || h[1] != 1 || !ReadZ(c, user)) {
            ::close(c);
            return;
        }
        const int dport = (h[2] << 8) | h[3];
        const bool is4a = h[4] == 0 && h[5] == 0 && h[6] == 0 && h[7] != 0;
        if (is4a && !ReadZ(c, host)) {
            ::close(c);
            return;
        }
        {
            std::lock_guard lk(mu);
            users.push_back(user);
            hosts.push_back(host);
        }
        // Only loopback targets are served.
        const bool loop = is4a ? (host == "127.0.0.1" || host == "localhost") : h[4] == 127;
        const int up = loop ? ConnectLoopback(dport) : -1;
        const unsigned char reply[8] = {0, static_cast<unsigned char>(up >= 0 ? 0x5A : 0x5B), 0, 0, 0, 0, 0, 0};
        ::send(c, reply, 8, MSG_NOSIGNAL);
        if (up < 0) {
            ::close(c);
            return;
        }
        pollfd p[2] = {{c, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[8192];
        while (::poll(p, 2, 10000) > 0) {
            bool done = false;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || ::send(p[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                    done = true;
            }
            if (done)
                break;
        }
        ::close(up);
        ::close(c);
    }
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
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
            api.QryBalance(r);
        } catch (const ESms_Error& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("查询余额信息失败"));
            return false;
        }
        EXPECT_EQ(r.replyCode, 1);
        EXPECT_EQ(r.balance, 5000);
        return r.replyCode == 1;
    }
    void UseProxy(int type, int port, const QString& user = {}, const QString& pass = {})
    {
        api.LinkType = type;
        api.ProxyHost = "127.0.0.1";
        api.ProxyPort = port;
        api.ProxyUserName = user;
        api.ProxyPassword = pass;
    }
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
        sim.Reset();
        UseProxy(1, port, auth ? "vemra" : "", auth ? "s3cret" : "");
        EXPECT_TRUE(Balance());
        EXPECT_EQ(sim.RequestCount(), 1);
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
    QString conf = QStringLiteral("logoutput: %1\ninternal: 127.0.0.1 port = %2\nexternal: 127.0.0.1\n"
                                  "clientmethod: none\nsocksmethod: none\n")
                       .arg(dir.filePath("danted.log"))
                       .arg(port);
    if (::geteuid() == 0)
        conf += "user.privileged: root\nuser.unprivileged: nobody\n";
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
    Socks4Relay relay;
    UseProxy(3, relay.port, "vemra");
    EXPECT_TRUE(Balance());
    UseProxy(2, relay.port, "vemra");
    EXPECT_TRUE(Balance());
    EXPECT_EQ(sim.RequestCount(), 2);
    std::lock_guard lk(relay.mu);
    ASSERT_EQ(relay.hosts.size(), 2u);
    EXPECT_EQ(relay.hosts[0], "127.0.0.1");  // 4A: the proxy resolves the host name
    EXPECT_EQ(relay.hosts[1], "");           // 4: the client sends the address
    EXPECT_EQ(relay.users[0], "vemra");
}

TEST_F(ProxyTest, DeadProxyFailsInsteadOfGoingDirect)
{
    for (int type : {1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        UseProxy(type, FreePort());
        EXPECT_FALSE(Balance());
    }
    EXPECT_EQ(sim.RequestCount(), 0);
    // Type 0 and unknown codes go direct.
    for (int type : {0, 7}) {
        UseProxy(type, FreePort());
        EXPECT_TRUE(Balance());
    }
}

} // namespace
