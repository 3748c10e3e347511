// Proxy daemons for the proxy tests, all on loopback: a foreground daemon
// runner (tinyproxy, microsocks, danted) and a small SOCKS4/4A relay (neither
// Debian daemon serves SOCKS4A host names).
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline int FreePort()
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

inline int ConnectLoopback(int port)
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

// Until the daemon accepts a connection; a loaded machine may take a while to start it.
inline bool WaitListening(int port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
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

inline QString FindTool(const QString& name)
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
