// SetHttpProxy against small proxies on the loopback that record what the client said.
#include "core/Routines.h"
#include "core/SmsApi.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// Accepts one connection on a free loopback port and runs the handler on it in a thread.
class TOneShotServer {
public:
    // The zeroed address has port 0, so bind takes a free port, which getsockname reads back.
    // Listening starts before the constructor returns, so a client may connect as soon as port()
    // is known.
    template <class F>
    explicit TOneShotServer(F handler)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 1);
        // The thread holds its own copy of handler. A 5-second receive timeout on the listening
        // socket and on the accepted one keeps a test from hanging when the client never connects
        // or stops sending.
        thread_ = std::thread([this, handler] {
            timeval tv{5, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const int c = ::accept(fd_, nullptr, nullptr);
            // accept fails after the timeout or after the destructor's shutdown; the handler is
            // then skipped.
            if (c < 0)
                return;
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            handler(c);
            ::close(c);
        });
    }
    // shutdown wakes an accept that is still waiting so join can return. The socket is closed only
    // once the thread is done with it.
    ~TOneShotServer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Returns fewer than n bytes when the peer closes, fails or times out, so callers check the size.
// Each recv asks only for the bytes still missing, so nothing of the next message is consumed.
std::string ReadN(int fd, size_t n)
{
    std::string s;
    char buf[256];
    while (s.size() < n) {
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - s.size()), 0);
        if (r <= 0)
            break;
        s.append(buf, static_cast<size_t>(r));
    }
    return s;
}

// Reads byte by byte so nothing past the blank line ending the head is taken off the socket. It
// returns early on close or timeout.
std::string ReadHead(int fd)
{
    std::string s;
    char ch;
    while (s.find("\r\n\r\n") == std::string::npos && ::recv(fd, &ch, 1, 0) == 1)
        s.push_back(ch);
    return s;
}

// MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the test
// process.
void Send(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Performs one GET and returns the body. On failure it returns 'error: ' plus curl's message, so
// the cause shows in the EXPECT output.
std::string Get(const char* url, const THttpProxy& proxy)
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // The unary + turns the captureless lambda into a plain function pointer, the form curl's
    // variadic setopt expects.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        // Returning s * n tells curl every byte was taken; any other count aborts the transfer.
        return s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Called after the empty CURLOPT_PROXY so its settings take precedence.
    SetHttpProxy(curl, proxy);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? body : std::string("error: ") + curl_easy_strerror(rc);
}

}  // namespace

// The request line carries the full URL, the form sent to an HTTP proxy, so gateway.example is
// never resolved locally. The header is built from the UTF-8 user name and password joined by ':',
// and the ':' inside the password stays part of it.
TEST(HttpProxy, HttpProxyWithBasicAuthentication)
{
    std::string head;
    TOneShotServer proxy([&](int c) {
        head = ReadHead(c);
        Send(c, kOk);
    });
    THttpProxy p{1, "127.0.0.1", proxy.port(), "用户", "pw:1"};
    EXPECT_EQ(Get("http://gateway.example/info", p), "ok");
    EXPECT_EQ(head.rfind("GET http://gateway.example/info HTTP/1.1\r\n", 0), 0u) << head;
    // base64("用户:pw:1") in UTF-8
    EXPECT_NE(head.find("Proxy-Authorization: Basic 55So5oi3OnB3OjE=\r\n"), std::string::npos) << head;
}

// An empty user name sends no header, even though a password is given.
TEST(HttpProxy, HttpProxyWithoutUserSendsNoCredentials)
{
    std::string head;
    TOneShotServer proxy([&](int c) {
        head = ReadHead(c);
        Send(c, kOk);
    });
    THttpProxy p{1, "127.0.0.1", proxy.port(), "", "ignored"};
    EXPECT_EQ(Get("http://gateway.example/", p), "ok");
    EXPECT_EQ(head.rfind("GET http://gateway.example/ HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos) << head;
}

// Nothing listens on port 1 of the loopback, so 'ok' proves the proxy settings were left off. The
// request line carries only the path, the direct form.
TEST(HttpProxy, DirectAndUnknownTypesLeaveTheClientAlone)
{
    for (int type : {0, 5, -1}) {
        std::string head;
        TOneShotServer server([&](int c) {
            head = ReadHead(c);
            Send(c, kOk);
        });
        // The proxy named here is never used: the request goes straight to the server.
        THttpProxy p{type, "127.0.0.1", 1, "u", "p"};
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/direct";
        EXPECT_EQ(Get(url.c_str(), p), "ok") << type;
        EXPECT_EQ(head.rfind("GET /direct HTTP/1.1\r\n", 0), 0u) << type << head;
    }
}

// The handler follows the exchange in order. The greeting's second byte gives the count of bytes
// that follow. The auth message has a length byte before the user and another before the password.
// The connect request has five bytes, plus the name and two port bytes when its fourth byte is 3.
// Each read is bounded by the length the client sent, and canned replies accept each step.
TEST(HttpProxy, Socks5WithUserAndPassword)
{
    std::string greeting, auth, connect, head;
    TOneShotServer proxy([&](int c) {
        greeting = ReadN(c, 2);
        if (greeting.size() == 2)
            greeting += ReadN(c, static_cast<unsigned char>(greeting[1]));
        Send(c, std::string("\x05\x02", 2));  // username/password
        auth = ReadN(c, 2);
        if (auth.size() == 2) {
            auth += ReadN(c, static_cast<unsigned char>(auth[1]));
            std::string plen = ReadN(c, 1);
            auth += plen + ReadN(c, plen.empty() ? 0 : static_cast<unsigned char>(plen[0]));
        }
        Send(c, std::string("\x01\x00", 2));
        connect = ReadN(c, 5);
        if (connect.size() == 5 && connect[3] == 0x03)
            connect += ReadN(c, static_cast<unsigned char>(connect[4]) + 2);
        Send(c, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10));
        head = ReadHead(c);
        Send(c, kOk);
    });
    THttpProxy p{4, "127.0.0.1", proxy.port(), "user", "secret"};
    EXPECT_EQ(Get("http://gw.example/x", p), "ok");
    ASSERT_GE(greeting.size(), 3u);
    EXPECT_EQ(greeting[0], 0x05);
    EXPECT_NE(greeting.find('\x02', 2), std::string::npos) << "offers username/password";
    // 'user' is 4 bytes and 'secret' 6, matching the length bytes in front of them: 1 + 1 + 4 + 1
    // + 6 = 13.
    EXPECT_EQ(auth, std::string("\x01\x04user\x06secret", 13));
    // The host name goes to the proxy, which resolves it.
    EXPECT_EQ(connect, std::string("\x05\x01\x00\x03\x0agw.example\x00\x50", 17));
    EXPECT_EQ(head.rfind("GET /x HTTP/1.1\r\n", 0), 0u) << head;
}

TEST(HttpProxy, Socks4AndSocks4a)
{
    for (int type : {2, 3}) {
        std::string req, head;
        TOneShotServer proxy([&](int c) {
            req = ReadN(c, 8);
            // user id, then (4A) the host name, each ended by NUL
            const int fields = req.size() == 8 && req.substr(4, 3) == std::string(3, '\0') ? 2 : 1;
            for (int f = 0; f < fields; ++f) {
                char ch;
                while (::recv(c, &ch, 1, 0) == 1) {
                    req.push_back(ch);
                    if (ch == 0)
                        break;
                }
            }
            Send(c, std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8));
            head = ReadHead(c);
            Send(c, kOk);
        });
        THttpProxy p{type, "127.0.0.1", proxy.port(), "me", ""};
        // SOCKS4 resolves locally: use a literal address.
        EXPECT_EQ(Get(type == 2 ? "http://127.0.0.1:80/s4" : "http://gw.example/s4", p), "ok") << type;
        ASSERT_GE(req.size(), 8u) << type;
        EXPECT_EQ(req[0], 0x04) << type;
        EXPECT_EQ(req[1], 0x01) << type;
        if (type == 2)
            EXPECT_EQ(req.substr(4), std::string("\x7f\x00\x00\x01me\x00", 7));
        else
            EXPECT_EQ(req.substr(8), std::string("me\0gw.example\0", 14));
        EXPECT_EQ(head.rfind("GET /s4 HTTP/1.1\r\n", 0), 0u) << type << head;
    }
}

// Passing a gateway client copies its link type and proxy fields into the HttpClient and leaves
// ReadTimeout as it was.
TEST(HttpProxy, HttpClientTakesTheGatewayClientsProxy)
{
    std::string head;
    TOneShotServer proxy([&](int c) {
        head = ReadHead(c);
        Send(c, kOk);
    });
    TSms_API api;
    api.LinkType = 1;
    api.ProxyHost = "127.0.0.1";
    api.ProxyPort = proxy.port();
    api.ProxyUserName = "u";
    api.ProxyPassword = "p";
    HttpClient client;
    client.ReadTimeout = 7000;
    SetHttpProxy(client, api);
    EXPECT_EQ(client.ReadTimeout, 7000);
    const HttpResponse r = client.Get("http://update.example/UpdateConfig.ini");
    EXPECT_TRUE(r.success()) << r.error.toStdString();
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(head.rfind("GET http://update.example/UpdateConfig.ini HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Proxy-Authorization: Basic dTpw\r\n"), std::string::npos) << head;

    // Direct (or an unknown type) leaves the client as it was.
    HttpClient other;
    // other starts with a type and a host set, so any reset by SetHttpProxy would show.
    other.Proxy.type = 4;
    other.Proxy.host = "socks.example";
    for (int type : {0, 7}) {
        api.LinkType = type;
        SetHttpProxy(other, api);
        EXPECT_EQ(other.Proxy.type, 4) << type;
        EXPECT_EQ(other.Proxy.host, "socks.example") << type;
    }
}
