#include "platform/HttpClient.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <mutex>

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    QByteArray body;
    QElapsedTimer sinceProgress;
    curl_off_t lastDown = -1, lastUp = -1;
    long readTimeout = 0;
    long connectTimeout = 0;   // checked here only while pumping; curl checks it otherwise
    QElapsedTimer sinceStart;
    // Time spent in the caller's pump, not the peer's: another request may run to its
    // end in there while this one is paused.
    qint64 pumpedMs = 0;
    qint64 pumpedAtProgress = 0;  // pumpedMs when a byte last moved
    long totalTimeout = 0;
    bool stalled = false;
    bool overdue = false;
    bool headerOut = false;
    qint64 maxBody = 0;
    bool tooLarge = false;
};

size_t OnWrite(char* ptr, size_t size, size_t nmemb, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * nmemb);
    if (t->maxBody > 0 && t->body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return 0;  // a reply that keeps streaming ends here
    }
    t->body.append(ptr, qsizetype(n));
    return size * nmemb;
}

bool Overdue(Transfer& t)
{
    if (t.totalTimeout > 0 && t.sinceStart.elapsed() - t.pumpedMs > t.totalTimeout)
        t.overdue = true;
    return t.overdue;
}

bool Stalled(Transfer& t)
{
    if (t.readTimeout > 0 && t.sinceProgress.elapsed() - (t.pumpedMs - t.pumpedAtProgress) > t.readTimeout)
        t.stalled = true;
    return t.stalled;
}

bool ConnectLate(const Transfer& t)
{
    return t.connectTimeout > 0 && !t.headerOut && t.sinceStart.elapsed() - t.pumpedMs > t.connectTimeout;
}

// Runs one transfer through a multi handle, pumping between waits.
CURLcode PerformPumping(CURL* h, Transfer& t, const std::function<void()>& pump)
{
    CURLM* m = curl_multi_init();
    if (!m)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(m, h);
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m, &running);
        if (mc != CURLM_OK) {
            rc = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            rc = CURLE_RECV_ERROR;
            while (CURLMsg* msg = curl_multi_info_read(m, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
                    rc = msg->data.result;
            break;
        }
        if (Overdue(t) || Stalled(t)) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (ConnectLate(t)) {
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(m, nullptr, 0, 50, nullptr);
        QElapsedTimer inPump;
        inPump.start();
        pump();
        t.pumpedMs += inPump.elapsed();
    }
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return rc;
}

// The read time-out is the time without any byte moving, and the total time-out
// bounds a peer that keeps a byte moving now and then; both are measured here so
// that the time spent in a caller's pump is left out.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(user);
    if (Overdue(*t))
        return 1;
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->sinceProgress.restart();
        t->pumpedAtProgress = t->pumpedMs;
        return 0;
    }
    return Stalled(*t) ? 1 : 0;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user)
{
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT)
        static_cast<Transfer*>(user)->headerOut = true;
    return 0;
}

bool IsConnectFailure(CURLcode c)
{
    switch (c) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpResponse HttpClient::PostForm(const QString& url, const QByteArray& body, const QByteArray& contentType)
{
    return Perform(Kind::Post, url, body, contentType, nullptr);
}

HttpResponse HttpClient::Get(const QString& url)
{
    return Perform(Kind::Get, url, {}, {}, nullptr);
}

HttpResponse HttpClient::GetToFile(const QString& url, const QString& path)
{
    HttpResponse r = Perform(Kind::Get, url, {}, {}, nullptr);
    if (!r.success())
        return r;
    QString why;
    if (!MakeFolders(QFileInfo(path).absolutePath()) || !WriteFileWhole(path, r.body, &why)) {
        r.ok = false;
        r.error = why.isEmpty() ? QStringLiteral("cannot write ") + path : why;
    }
    r.body.clear();
    return r;
}

HttpResponse HttpClient::PostMultipart(const QString& url, const QList<HttpFilePart>& parts)
{
    return Perform(Kind::Multipart, url, {}, {}, &parts);
}

HttpResponse HttpClient::Perform(Kind kind, const QString& url, const QByteArray& body,
                                 const QByteArray& contentType, const QList<HttpFilePart>* parts)
{
    GlobalInit();
    HttpResponse res;
    CURL* h = curl_easy_init();
    if (!h) {
        res.error = QStringLiteral("curl_easy_init failed");
        return res;
    }
    Transfer t;
    t.readTimeout = ReadTimeout;
    t.totalTimeout = TotalTimeout;
    t.maxBody = MaxBodyBytes;
    t.sinceProgress.start();
    t.sinceStart.start();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;

    const QByteArray u = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, u.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, FollowRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // A Content-Length above the bound is refused before any of the body is read.
    if (MaxBodyBytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxBodyBytes));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // The debug hook tells whether the request went out; it sees no payload bytes here.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    const long connectMs = ConnectTimeout > 0 ? ConnectTimeout : ReadTimeout;
    if (connectMs > 0 && Pump) {
        // curl's own clock would count the time this transfer sits paused in the pump.
        t.connectTimeout = connectMs;
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(24 * 3600 * 1000));
    } else if (connectMs > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    }

    // Proxy: an explicit empty proxy keeps the environment's proxy variables out.
    const QByteArray phost = Proxy.host.toUtf8();
    const QByteArray puser = Proxy.user.toUtf8();
    const QByteArray ppass = Proxy.password.toUtf8();
    long ptype = -1;
    switch (Proxy.type) {
    case int(ProxyKind::Http): ptype = CURLPROXY_HTTP; break;
    case int(ProxyKind::Socks4): ptype = CURLPROXY_SOCKS4; break;
    case int(ProxyKind::Socks4a): ptype = CURLPROXY_SOCKS4A; break;
    case int(ProxyKind::Socks5): ptype = CURLPROXY_SOCKS5_HOSTNAME; break;
    default: break;
    }
    if (ptype >= 0 && !phost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, phost.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, long(Proxy.port));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, ptype);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        if (!puser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, puser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, ppass.constData());
            if (ptype == CURLPROXY_HTTP)
                curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    for (const QByteArray& hd : Headers)
        headers = curl_slist_append(headers, hd.constData());
    // No "Expect: 100-continue" round trip for larger bodies.
    headers = curl_slist_append(headers, "Expect:");

    QByteArray ctHeader;
    switch (kind) {
    case Kind::Post:
        ctHeader = "Content-Type: " + contentType;
        headers = curl_slist_append(headers, ctHeader.constData());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        break;
    case Kind::Get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case Kind::Multipart:
        mime = curl_mime_init(h);
        for (const HttpFilePart& p : *parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.constData());
            curl_mime_data(part, p.data.constData(), size_t(p.data.size()));
            if (!p.fileName.isEmpty())
                curl_mime_filename(part, p.fileName.constData());
            if (!p.contentType.isEmpty())
                curl_mime_type(part, p.contentType.constData());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
        break;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = Pump ? PerformPumping(h, t, Pump) : curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) {
        res.ok = true;
        res.status = int(status);
        res.body = std::move(t.body);
        res.requestSent = true;
    } else {
        res.timedOut = t.stalled || t.overdue || rc == CURLE_OPERATION_TIMEDOUT;
        res.requestSent = t.headerOut && !IsConnectFailure(rc);
        res.tooLarge = t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
        if (t.stalled)
            res.error = QStringLiteral("Read timed out");
        else if (t.overdue)
            res.error = QStringLiteral("Request timed out");
        else if (res.tooLarge)
            res.error = QStringLiteral("Reply too large");
        else
            res.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        res.status = int(status);
    }

    curl_easy_cleanup(h);
    if (mime)
        curl_mime_free(mime);
    curl_slist_free_all(headers);
    return res;
}
