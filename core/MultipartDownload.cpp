/*
 * Downloads one URL into a file with libcurl's multi interface, driven by Qt socket notifiers and
 * a single-shot timer through Watch, Act and Collect. When more than one part is wanted, Start
 * sends a 0-0 range probe. A 206 with a valid Content-Range gives the total, and StartParts splits
 * the presized file into byte ranges written in place with pwrite. A 200 turns the probe itself
 * into the single plain GET, and other answers or a part with the wrong range restart as
 * StartSingle. After the last part, Complete checks the size and DigestStep hashes the file with
 * SHA-256 in slices. Finish then emits Progress and Finished on the event loop. Size limits and
 * the disk reserve are checked inside the write callback, and Stop records the reason until
 * Collect reports it.
 */
#include "core/MultipartDownload.h"
#include "platform/DiskSpace.h"
#include "platform/FileModes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <curl/curl.h>
#include <unistd.h>
#include <vector>

namespace {
// The phases run Idle, Probe, then Parts or Single, then Digest, then Done; Busy holds for every
// phase but Idle and Done.
enum class Phase { Idle, Probe, Parts, Single, Digest, Done };

// Each Part is one easy handle. It is kept by unique_ptr so its address, handed to libcurl as
// write, header and private data, stays fixed while the vector grows.
struct Part {
    TMultipartDownload::Impl* owner = nullptr;
    CURL* easy = nullptr;
    qint64 from = 0, to = -1;  // inclusive range; to -1: open (probe, single GET)
    qint64 written = 0;
    long status = 0;
    QByteArray contentRange;
    bool checked = false;     // status and range looked at
    bool bad = false;         // the answer was not the range asked for
    bool probe = false;
    bool done = false;
    // libcurl fills this buffer on failure; a non-empty text is preferred over curl_easy_strerror
    // in the detail.
    char error[CURL_ERROR_SIZE] = {0};
};

void GlobalInit()
{
    // The function-local static makes curl_global_init run once per process; its result is not
    // used.
    static bool once = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    Q_UNUSED(once);
}

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 SpaceCheckStep = kDiskSpaceCheckStep;

// Exact multiples of one MiB print in MB and other sizes as a byte count: 5242880 gives "5MB",
// while 1500 and 0 print as bytes.
QString SizeText(qint64 n)
{
    return n > 0 && n % MiB == 0 ? QStringLiteral("%1MB").arg(n / MiB) : QStringLiteral("%1字节").arg(n);
}

// A server that did not answer in time or could not be reached.
bool Unreachable(CURLcode rc)
{
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return true;
    default:
        return false;
    }
}

// What the user reads for an answer that is not the file.
QString StatusText(long status)
{
    // 206 to a request without a range, 204, a redirect: no error, but no file either.
    if (status > 200 && status < 400)
        return QStringLiteral("服务器未返回所请求的文件");
    return QStringLiteral("服务器返回错误（代码%1）").arg(status);
}
} // namespace

// Holds the whole state of one download. q points back to the public object for its settings and
// signals.
struct TMultipartDownload::Impl {
    TMultipartDownload* q = nullptr;
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Part>> parts;
    QHash<int, QSocketNotifier*> readers, writers;
    QTimer curlTimer, statTimer;
    QFile file;
    QString fileName;
    QByteArray url;
    // The part count the caller asked for, at least 1, before StartParts caps it.
    int wanted = 1;
    Phase phase = Phase::Idle;
    bool ok = false;
    bool ranges = false;
    QString error;   // what the user reads
    QString detail;  // the library's words, for the log
    qint64 total = -1;
    qint64 announced = -1;  // Content-Length of a plain GET
    // The sum of bytes written by all parts; it drives the progress signal, the space checks and
    // the final size check.
    qint64 received = 0;
    QElapsedTimer clock;
    double elapsed = 0;
    QByteArray digest;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 hashed = 0;
    int running = 0;
    int partCount = 1;
    // Stops Act from re-entering curl_multi_socket_action from a notifier fired during a libcurl
    // call.
    bool dispatching = false;
    bool unreachable = false;
    // The value of received at which free disk space is checked again. Starting at 0 makes the
    // first write check.
    qint64 nextSpaceCheck = 0;

    ~Impl() { Cleanup(); }

    // Handles are removed from the multi handle before they are freed. Notifiers are disabled and
    // deleted later, because this can run inside their own activated signal. Clearing parts leaves
    // no earlier Part reference valid, so callers return right after.
    void Cleanup()
    {
        for (auto& p : parts)
            if (p->easy) {
                if (multi)
                    curl_multi_remove_handle(multi, p->easy);
                curl_easy_cleanup(p->easy);
                p->easy = nullptr;
            }
        parts.clear();
        for (QSocketNotifier* n : readers)
            n->setEnabled(false), n->deleteLater();
        for (QSocketNotifier* n : writers)
            n->setEnabled(false), n->deleteLater();
        readers.clear();
        writers.clear();
        if (multi) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        curlTimer.stop();
    }

    // libcurl calls this once per header line. A new status line clears the stored range, so only
    // the final response's Content-Range counts. Returning fewer bytes than given would abort the
    // transfer.
    static size_t OnHeader(char* buf, size_t size, size_t n, void* user)
    {
        auto* p = static_cast<Part*>(user);
        const QByteArray line = QByteArray(buf, qsizetype(size * n)).trimmed();
        if (line.startsWith("HTTP/")) {
            p->contentRange.clear();  // a new response (after a proxy's 200 or a 100)
        } else if (line.toLower().startsWith("content-range:")) {
            p->contentRange = line.mid(14).trimmed();
        }
        return size * n;
    }

    // Returning 0 here makes libcurl end the transfer with a write error; Write uses this to stop
    // a part.
    static size_t OnWrite(char* data, size_t size, size_t n, void* user)
    {
        auto* p = static_cast<Part*>(user);
        return p->owner->Write(*p, data, size * n);
    }

    // Parses "bytes a-b/N".
    static bool ParseRange(const QByteArray& v, qint64& a, qint64& b, qint64& n)
    {
        static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+)$"));
        const auto m = re.match(QString::fromLatin1(v));
        if (!m.hasMatch())
            return false;
        a = m.captured(1).toLongLong();
        b = m.captured(2).toLongLong();
        n = m.captured(3).toLongLong();
        return a <= b && b < n;
    }

    size_t Write(Part& p, const char* data, size_t len)
    {
        // The response is judged once, on the first body bytes.
        if (!p.checked) {
            p.checked = true;
            curl_easy_getinfo(p.easy, CURLINFO_RESPONSE_CODE, &p.status);
            if (p.probe) {
                qint64 a, b, n;
                // For a probe, a 206 starting at 0 gives the total, and returning 0 ends it early.
                // PartDone then sees total >= 0 and starts the parts. If Declared refuses, total
                // stays -1 and the stored error ends the download.
                if (p.status == 206 && ParseRange(p.contentRange, a, b, n) && a == 0) {
                    if (Declared(n))
                        total = n;
                    return 0;  // the probe has done its work: stop it
                }
                // A probe answered with neither 206 nor 200 is marked bad. PartDone then tries a
                // plain GET unless the server was unreachable.
                if (p.status != 200) {
                    p.bad = true;
                    return 0;
                }
                // A server without ranges sent the whole file: this is the single GET.
                phase = Phase::Single;
                p.probe = false;
                if (!Announced(p))
                    return 0;
            } else if (p.to >= 0) {
                qint64 a, b, n;
                // A range part is accepted only as a 206 for exactly the range asked and the known
                // total; anything else marks it bad, and PartDone restarts as a single GET.
                if (p.status != 206 || !ParseRange(p.contentRange, a, b, n) || a != p.from || b != p.to ||
                    n != total) {
                    p.bad = true;
                    return 0;
                }
            } else if (p.status != 200) {
                p.bad = true;
                return 0;
            } else if (!Announced(p)) {
                return 0;
            }
        }
        // A part must not receive more than its span. For from 0 and to 99, the span is 100, so 90
        // bytes written plus 20 more is rejected.
        if (p.to >= 0 && p.written + qint64(len) > p.to - p.from + 1) {
            p.bad = true;
            return 0;
        }
        // at is the file offset of these bytes. For the plain GET, from is 0, so at equals
        // written.
        const qint64 at = p.from + p.written;
        // The one bound of every answer: parts end inside a total already held against
        // it, so only a body without a range can reach it.
        const qint64 limit = Limit();
        if (limit >= 0 && at + qint64(len) > limit)
            return Stop(TooBigText(), QStringLiteral("more than %1 bytes sent").arg(limit));
        // Free space is checked at the first write and then every SpaceCheckStep bytes of the
        // overall received count.
        if (received + qint64(len) >= nextSpaceCheck) {
            if (!SpaceFor(qint64(len)))
                return Stop(NoSpaceText(), SpaceDetail());
            nextSpaceCheck = received + qint64(len) + SpaceCheckStep;
        }
        // Writing at an explicit offset lets parts fill the presized file in any order without
        // seeking. A short write records the error and stops the part.
        const ssize_t w = ::pwrite(file.handle(), data, len, off_t(at));
        if (w != ssize_t(len)) {
            error = QStringLiteral("写入文件失败：") + fileName;
            return 0;
        }
        p.written += qint64(len);
        received += qint64(len);
        return len;
    }

    // The length a plain GET announces sizes the gauge and is held against what arrives.
    bool Announced(Part& p)
    {
        curl_off_t n = -1;
        if (curl_easy_getinfo(p.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) == CURLE_OK && n >= 0) {
            if (!Declared(qint64(n)))
                return false;
            announced = qint64(n);
            total = announced;
        }
        return true;
    }

    // The most bytes the file may have; -1: no bound but the disk's.
    qint64 Limit() const
    {
        // ExpectedSize 1000 and MaxSize 5000 give 1000; with only one of them set, that one is
        // used; both -1 give -1.
        const qint64 a = q->ExpectedSize, b = q->MaxSize;
        if (a >= 0 && b >= 0)
            return qMin(a, b);
        return a >= 0 ? a : b;
    }

    QString TooBigText() const
    {
        const qint64 limit = Limit();
        // When the limit equals ExpectedSize, including when both sizes are equal, the text names
        // the size from the update list.
        if (limit == q->ExpectedSize)
            return QStringLiteral("服务器发送的文件大于升级列表给出的大小（%1）").arg(SizeText(limit));
        return QStringLiteral("服务器发送的文件超过允许的最大大小（%1）").arg(SizeText(limit));
    }

    static QString NoSpaceText() { return NoDiskSpaceText + QStringLiteral("，下载已停止"); }

    qint64 FreeBytes() const { return file.isOpen() ? FreeDiskBytes(file.handle()) : -1; }

    // Whether more bytes still leave the disk its reserve.
    bool SpaceFor(qint64 more) const
    {
        return LeavesFree(FreeBytes(), more, q->KeepFree);
    }

    QString SpaceDetail() const
    {
        return QStringLiteral("%1 bytes free, %2 kept free").arg(FreeBytes()).arg(q->KeepFree);
    }

    // A size the server declares (a range's total, a Content-Length), before anything is
    // written: more than the file may have, or than the disk can spare, ends the download.
    bool Declared(qint64 n)
    {
        const qint64 limit = Limit();
        if (limit >= 0 && n > limit)
            return Stop(TooBigText(), QStringLiteral("%1 bytes declared, %2 allowed").arg(n).arg(limit));
        if (q->ExpectedSize >= 0 && n < q->ExpectedSize)
            return Stop(QStringLiteral("文件大小不符"),
                        QStringLiteral("%1 bytes declared, %2 expected").arg(n).arg(q->ExpectedSize));
        if (!SpaceFor(n))
            return Stop(NoSpaceText(), SpaceDetail() + QStringLiteral(", %1 bytes declared").arg(n));
        return true;
    }

    // Ends the transfer from inside a callback; the reason is reported when its part is collected.
    bool Stop(const QString& why, const QString& libraryText)
    {
        if (error.isEmpty()) {
            error = why;
            detail = libraryText;
        }
        return false;
    }

    // The user's words for a part that ended without its bytes.
    static QString ReasonOf(CURLcode rc)
    {
        switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("无法连接服务器");
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("连接超时");
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            return QStringLiteral("连接中断，文件下载不完整");
        default:
            return QStringLiteral("下载失败");
        }
    }

    // ReadTimeout is in ms and becomes whole seconds, at least 1: 2500 gives 2, 500 gives 1, and 0
    // or less sets no timeouts. With a timeout, a transfer below 1 byte/s for that many seconds
    // ends as timed out.
    CURL* NewEasy(Part& p)
    {
        CURL* h = curl_easy_init();
        if (!h)
            return nullptr;
        p.owner = this;
        p.easy = h;
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so a 3xx reaches StatusText.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, p.error);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &p);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &p);
        // The private pointer lets Collect find the Part of a finished handle.
        curl_easy_setopt(h, CURLOPT_PRIVATE, &p);
        // No content decoding: the bytes on disk are the bytes the ranges count.
        curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        const long secs = q->ReadTimeout > 0 ? qMax(1, q->ReadTimeout / 1000) : 0;
        if (secs > 0) {
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, secs);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secs);
        }
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // no proxy from the environment
        SetHttpProxy(h, q->Proxy);
        if (p.probe) {
            curl_easy_setopt(h, CURLOPT_RANGE, "0-0");
        } else if (p.to >= 0) {
            // Range from 0 to 524287 sends "0-524287".
            const QByteArray r = QByteArray::number(p.from) + '-' + QByteArray::number(p.to);
            curl_easy_setopt(h, CURLOPT_RANGE, r.constData());  // copied by libcurl
        }
        curl_multi_add_handle(multi, h);
        return h;
    }

    // The Part is stored in parts before its handle is made, so the pointer given to libcurl
    // refers to the stored object.
    void AddPart(qint64 from, qint64 to, bool probe)
    {
        auto p = std::make_unique<Part>();
        p->from = from;
        p->to = to;
        p->probe = probe;
        Part& ref = *p;
        parts.push_back(std::move(p));
        if (!NewEasy(ref))
            Fail(QStringLiteral("下载失败"), QStringLiteral("curl_easy_init failed"));
    }

    void StartMulti()
    {
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::OnTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    static int OnSocket(CURL*, curl_socket_t s, int what, void* user, void*)
    {
        static_cast<Impl*>(user)->Watch(int(s), what);
        return 0;
    }

    // A timeout of -1 stops the timer; 0 fires it on the next pass of the event loop.
    static int OnTimer(CURLM*, long ms, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (ms < 0)
            self->curlTimer.stop();
        else
            self->curlTimer.start(int(ms));
        return 0;
    }

    void Drop(QHash<int, QSocketNotifier*>& map, int fd)
    {
        if (QSocketNotifier* n = map.take(fd)) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }

    // libcurl reports the directions it wants per socket. A direction no longer wanted loses its
    // notifier, and REMOVE drops both. The notifiers are connected with q as context, so they stop
    // calling once the download object is gone.
    void Watch(int fd, int what)
    {
        const bool rd = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wr = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (what == CURL_POLL_REMOVE || !rd)
            Drop(readers, fd);
        if (what == CURL_POLL_REMOVE || !wr)
            Drop(writers, fd);
        if (rd && !readers.contains(fd)) {
            auto* n = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
            QObject::connect(n, &QSocketNotifier::activated, q, [this, fd] { Act(fd, CURL_CSELECT_IN); });
            readers.insert(fd, n);
        }
        if (wr && !writers.contains(fd)) {
            auto* n = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write);
            QObject::connect(n, &QSocketNotifier::activated, q, [this, fd] { Act(fd, CURL_CSELECT_OUT); });
            writers.insert(fd, n);
        }
    }

    // Finished transfers are collected after each action, outside the dispatching guard.
    void Act(int fd, int ev)
    {
        if (!multi || dispatching)
            return;
        dispatching = true;
        curl_multi_socket_action(multi, curl_socket_t(fd), ev, &running);
        dispatching = false;
        Collect();
    }

    // Reading stops as soon as PartDone returns false, because the part list and multi handle may
    // have been replaced.
    void Collect()
    {
        int left = 0;
        while (multi) {
            CURLMsg* m = curl_multi_info_read(multi, &left);
            if (!m)
                break;
            if (m->msg != CURLMSG_DONE)
                continue;
            Part* p = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&p));
            const CURLcode rc = m->data.result;
            if (!p)
                continue;
            p->done = true;
            curl_easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &p->status);
            curl_multi_remove_handle(multi, p->easy);
            curl_easy_cleanup(p->easy);
            p->easy = nullptr;
            if (!PartDone(*p, rc))
                return;
        }
    }

    // false when the download ended or changed phase (the part list is gone).
    bool PartDone(Part& p, CURLcode rc)
    {
        if (!error.isEmpty()) {
            Fail(error, detail);
            return false;
        }
        if (Unreachable(rc))
            unreachable = true;
        if (p.probe) {
            if (total >= 0) {
                StartParts();
                return false;
            }
            // A server that stalled or cannot be reached would only do it again.
            if (unreachable) {
                Fail(ReasonOf(rc), QString::fromUtf8(p.error[0] ? p.error : curl_easy_strerror(rc)));
                return false;
            }
            // No usable range answer (416, an odd Content-Range, ...): one plain GET.
            StartSingle();
            return false;
        }
        // Bytes from the other parts are dropped when StartSingle truncates the file.
        if (p.bad && p.to >= 0) {
            // A part came back without its range: nothing of it is kept.
            StartSingle();
            return false;
        }
        // A range part needs all its bytes and a 206; the plain GET needs a 200.
        const bool complete = rc == CURLE_OK && !p.bad &&
                              (p.to >= 0 ? p.written == p.to - p.from + 1 && p.status == 206 : p.status == 200);
        if (!complete) {
            // An empty 404 never reaches Write, so it arrives here with CURLE_OK and status 404
            // and gets StatusText. A status of 0 means no answer was read.
            if (rc == CURLE_OK || p.bad) {
                if (p.status)
                    Fail(StatusText(p.status), QStringLiteral("HTTP %1").arg(p.status));
                else
                    Fail(QStringLiteral("文件下载不完整"));
            } else {
                Fail(ReasonOf(rc), QString::fromUtf8(p.error[0] ? p.error : curl_easy_strerror(rc)));
            }
            return false;
        }
        for (auto& other : parts)
            if (!other->done)
                return true;
        // An announced length of 1000 with 900 received fails. Without an announced length, the
        // received count becomes the total.
        if (phase == Phase::Single) {
            if (announced >= 0 && received != announced) {
                Fail(QStringLiteral("文件下载不完整"),
                     QStringLiteral("%1 of %2 bytes").arg(received).arg(announced));
                return false;
            }
            total = received;
        }
        Complete();
        return false;
    }

    // Truncates the file and resets the counters, so a restart writes from scratch.
    void Reopen()
    {
        file.resize(0);
        received = 0;
        nextSpaceCheck = 0;
    }

    // For a total of 10, wanted 4 and MinPartSize 0 (used as 1), up to 10 parts are allowed, so n
    // is 4 and step is 2. The parts are 0-1, 2-3, 4-5 and 6-9: the last part takes the remainder.
    // With MinPartSize 1048576, a 10000000-byte file allows at most 9 parts.
    void StartParts()
    {
        Cleanup();
        phase = Phase::Parts;
        ranges = true;
        Reopen();
        if (total == 0) {
            Complete();
            return;
        }
        // Space for the whole file was found when its total was declared.
        file.resize(total);
        const qint64 maxParts = qMax<qint64>(1, total / qMax<qint64>(1, q->MinPartSize));
        const int n = int(qBound(qint64(1), qint64(wanted), maxParts));
        partCount = n;
        StartMulti();
        const qint64 step = total / n;
        for (int i = 0; i < n; ++i) {
            const qint64 from = i * step;
            const qint64 to = i == n - 1 ? total - 1 : from + step - 1;
            AddPart(from, to, false);
        }
        Kick();
    }

    // total and announced are reset so they come only from this GET's answer.
    void StartSingle()
    {
        Cleanup();
        phase = Phase::Single;
        ranges = false;
        partCount = 1;
        total = -1;
        announced = -1;
        Reopen();
        StartMulti();
        AddPart(0, -1, false);
        Kick();
    }

    // A socket action with CURL_SOCKET_TIMEOUT lets libcurl start the transfers that were added.
    void Kick()
    {
        // The first step runs from the event loop, never inside a callback of ours.
        QTimer::singleShot(0, q, [this] {
            if (multi)
                Act(int(CURL_SOCKET_TIMEOUT), 0);
        });
    }

    // A reason recorded by Stop reaches here through PartDone as why, together with its detail.
    void Fail(const QString& why, const QString& libraryText = QString())
    {
        Cleanup();
        phase = Phase::Done;
        ok = false;
        error = why.isEmpty() ? QStringLiteral("下载失败") : why;
        detail = libraryText;
        Finish();
    }

    // The size check runs before hashing, so a file of the wrong size is never hashed.
    void Complete()
    {
        Cleanup();
        file.flush();
        if (q->ExpectedSize >= 0 && q->ExpectedSize != received) {
            Fail(QStringLiteral("文件大小不符"), QStringLiteral("%1 bytes, %2 expected").arg(received).arg(q->ExpectedSize));
            return;
        }
        // The digest is read back in slices so the window keeps moving.
        phase = Phase::Digest;
        hash.reset();
        hashed = 0;
        file.seek(0);
        QTimer::singleShot(0, q, [this] { DigestStep(); });
    }

    // Each step reads 2 MiB and reschedules itself: 5 MiB takes three steps (2, 2 and 1 MiB). An
    // empty read before reaching received ends the loop and fails as a read error.
    void DigestStep()
    {
        if (phase != Phase::Digest)
            return;
        const QByteArray chunk = file.read(2 * 1024 * 1024);
        hash.addData(chunk);
        hashed += chunk.size();
        if (!chunk.isEmpty() && hashed < received) {
            QTimer::singleShot(0, q, [this] { DigestStep(); });
            return;
        }
        digest = hash.result().toHex();
        if (hashed != received) {
            Fail(QStringLiteral("读取文件失败"));
            return;
        }
        // toHex gives lower case, so the expected value is trimmed and lowered before comparing.
        if (!q->ExpectedSha256.isEmpty() && q->ExpectedSha256.trimmed().toLower() != digest) {
            Fail(QStringLiteral("文件校验失败"));
            return;
        }
        phase = Phase::Done;
        ok = true;
        Finish();
    }

    // The signals go out through a zero-delay timer, so handlers run after the current libcurl or
    // timer callback has returned. The QPointer drops them if the object was deleted in between.
    // The final Progress carries the last counts.
    void Finish()
    {
        elapsed = clock.isValid() ? clock.elapsed() / 1000.0 : 0;
        statTimer.stop();
        file.close();
        QPointer<TMultipartDownload> guard(q);
        const bool result = ok;
        QTimer::singleShot(0, q, [guard, result] {
            if (guard) {
                emit guard->Progress(guard->Received(), guard->Total());
                emit guard->Finished(result);
            }
        });
    }
};

// curlTimer runs libcurl's timeouts, and statTimer reports progress every 200 ms until Finish
// stops it.
TMultipartDownload::TMultipartDownload(QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->curlTimer.setSingleShot(true);
    connect(&d->curlTimer, &QTimer::timeout, this, [this] { d->Act(int(CURL_SOCKET_TIMEOUT), 0); });
    d->statTimer.setInterval(200);
    connect(&d->statTimer, &QTimer::timeout, this, [this] { emit Progress(d->received, d->total); });
}

// Cleanup is called directly, so destroying a running download emits no Finished.
TMultipartDownload::~TMultipartDownload()
{
    d->Cleanup();
    d->file.close();
}

// A download still running is aborted first, and its Finished(false) is queued. With one part
// wanted, there is no probe: the first request is the plain GET.
void TMultipartDownload::Start(const QString& url, int parts, const QString& file)
{
    GlobalInit();
    Abort();
    d->phase = Phase::Probe;
    d->ok = false;
    d->error.clear();
    d->detail.clear();
    d->digest.clear();
    d->total = -1;
    d->announced = -1;
    d->received = 0;
    d->ranges = false;
    d->partCount = 1;
    d->unreachable = false;
    d->nextSpaceCheck = 0;
    d->url = url.toUtf8();
    d->wanted = qMax(1, parts);
    d->fileName = file;
    if (!CreateFileAnew(d->file, file)) {
        d->Fail(QStringLiteral("无法创建文件：") + file);
        return;
    }
    d->clock.start();
    d->statTimer.start();
    d->StartMulti();
    if (d->wanted > 1) {
        d->AddPart(0, -1, true);
    } else {
        d->phase = Phase::Single;
        d->AddPart(0, -1, false);
    }
    d->Kick();
}

// Does nothing when idle or done; otherwise it ends through Fail with the cancel text, so
// Finished(false) follows.
void TMultipartDownload::Abort()
{
    if (!Busy())
        return;
    d->Fail(QStringLiteral("下载已取消"));
}

bool TMultipartDownload::Busy() const { return d->phase != Phase::Idle && d->phase != Phase::Done; }
bool TMultipartDownload::Succeeded() const { return d->phase == Phase::Done && d->ok; }
QString TMultipartDownload::ErrorText() const { return d->error; }
QString TMultipartDownload::ErrorDetail() const { return d->detail; }
// True once ranges are used or a plain GET announced its length.
bool TMultipartDownload::SizeAnnounced() const { return d->ranges || d->announced >= 0; }
qint64 TMultipartDownload::Received() const { return d->received; }
qint64 TMultipartDownload::Total() const { return d->total; }
bool TMultipartDownload::UsedRanges() const { return d->ranges; }
int TMultipartDownload::PartCount() const { return d->partCount; }
// Counts live while busy; after Finish it returns the time frozen there.
double TMultipartDownload::ElapsedSeconds() const
{
    return Busy() && d->clock.isValid() ? d->clock.elapsed() / 1000.0 : d->elapsed;
}
QByteArray TMultipartDownload::Sha256() const { return d->digest; }
bool TMultipartDownload::ServerUnreachable() const { return d->unreachable; }

// For 1048576 of 2097152 bytes in 4 seconds, the fields read 1.00 MB, 50%, 256.00 KB/s and
// 00:00:04, separated by gap blanks. A total of 0 gives 0% and an elapsed time of 0 gives speed 0.
QString DownloadStatsText(qint64 received, qint64 total, double elapsedSeconds, int gap)
{
    const QString blanks(gap, QLatin1Char(' '));
    const double mb = received / 1048576.0;
    const double percent = total > 0 ? 100.0 * received / total : 0.0;
    const double speed = elapsedSeconds > 0 ? received / 1024.0 / elapsedSeconds : 0.0;
    const QTime t = QTime(0, 0).addSecs(int(elapsedSeconds));
    return QStringLiteral("已下载:") + QString::asprintf("%.2f", mb) + QStringLiteral("MB") + blanks +
           QStringLiteral("完成:") + QString::asprintf("%3.0f", percent) + QStringLiteral("%") + blanks +
           QStringLiteral("速度:") + QString::asprintf("%6.2f", speed) + QStringLiteral("KB/秒") + blanks +
           QStringLiteral("耗时:") + t.toString(QStringLiteral("hh:mm:ss"));
}
