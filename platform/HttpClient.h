// A small HTTP client over libcurl: one easy handle per request, http and
// https only, with the proxy kinds the network settings offer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Proxy kinds, the codes of the network settings.
enum class ProxyKind { Direct = 0, Http = 1, Socks4 = 2, Socks4a = 3, Socks5 = 4 };

struct HttpProxy {
    int type = 0;            // ProxyKind code; any other value means direct
    QString host;
    int port = 0;
    QString user;            // empty: no proxy authentication
    QString password;
};

struct HttpResponse {
    bool ok = false;         // a complete HTTP response arrived (any status)
    int status = 0;          // HTTP status, 0 when none arrived
    QByteArray body;
    QString error;           // transport error text when !ok
    bool timedOut = false;   // the read, connect or total time-out struck
    // The request went out to the peer (or proxy) before the failure, so the
    // peer may have acted on it. False when nothing could be sent.
    bool requestSent = false;
    bool tooLarge = false;   // the body passed MaxBodyBytes; the transfer was cut
    bool success() const { return ok && status >= 200 && status < 300; }
};

struct HttpFilePart {
    QByteArray name;          // form field name
    QByteArray fileName;      // file name given in the part; empty for a plain field
    QByteArray contentType;   // empty: libcurl's default
    QByteArray data;
};

class HttpClient {
public:
    // Time spent inside Pump counts against none of the three time-outs: the peer's
    // bytes wait in the socket meanwhile (a request run inside the pump included).
    int ReadTimeout = 60000;  // ms without any byte moving before the request fails; 0: none
    int ConnectTimeout = 0;   // ms; 0: the read time-out
    int TotalTimeout = 0;     // ms for the whole request, however slowly the bytes keep moving; 0: none
    bool FollowRedirects = false;
    HttpProxy Proxy;
    QList<QByteArray> Headers;  // extra request headers, "Name: value"
    // A reply is held in memory: a longer body (or a longer Content-Length) fails the
    // request as soon as it shows; 0: no limit.
    static constexpr qint64 DefaultMaxBodyBytes = 16 * 1024 * 1024;
    qint64 MaxBodyBytes = DefaultMaxBodyBytes;
    // Called about every 50 ms while the request waits, so a caller on the
    // user-interface thread can keep its window painting; empty: block. It may run
    // another request of its own, which pauses this one.
    std::function<void()> Pump;

    HttpResponse PostForm(const QString& url, const QByteArray& body,
                          const QByteArray& contentType = "application/x-www-form-urlencoded");
    HttpResponse Get(const QString& url);
    // Writes the body to path (replacing it) only when the transfer completed with 2xx.
    HttpResponse GetToFile(const QString& url, const QString& path);
    HttpResponse PostMultipart(const QString& url, const QList<HttpFilePart>& parts);

private:
    enum class Kind { Post, Get, Multipart };
    HttpResponse Perform(Kind kind, const QString& url, const QByteArray& body,
                         const QByteArray& contentType, const QList<HttpFilePart>* parts);
};
