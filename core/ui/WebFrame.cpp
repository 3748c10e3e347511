/*
 * Fetches web pages over http or https with libcurl and shows them in a QTextBrowser with script,
 * object, embed, applet and iframe tags removed. Navigate clears the per-page state, fetches
 * through Fetch, then decodes and sets the page's HTML. Fetch uses the test fetcher when one is
 * set; otherwise it calls FetchUrl with the proxy from SetWebProxy, or with SmsApi's proxy until
 * that is set. After setHtml, the document asks loadResource for images and stylesheets. Those are
 * resolved against current_, cached per page and capped per page, while clicked links go through
 * OnAnchor to the hook or the desktop browser.
 */
#include "core/ui/WebFrame.h"

#include "core/DM.h"
#include "core/SmsApi.h"

#include <QDesktopServices>
#include <QFont>
#include <QGroupBox>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QVBoxLayout>

#include <curl/curl.h>

namespace {

// When set, this replaces FetchUrl for both the page and every resource fetch.
TWebFetcher g_fetcher;
// When set, clicked links go here instead of to QDesktopServices.
std::function<void(const QUrl&)> g_openUrl;
THttpProxy g_proxy;
// Stays false until SetWebProxy is called; until then, each fetch reads SmsApi's proxy anew.
bool g_proxySet = false;

// Only a valid URL whose scheme is http or https, in any case, and which has a non-empty host
// passes. A file: URL, or "https:" with no host, is refused.
bool IsWebScheme(const QUrl& u)
{
    const QString s = u.scheme().toLower();
    return u.isValid() && (s == QLatin1String("http") || s == QLatin1String("https")) && !u.host().isEmpty();
}

// The libcurl write target: the reply body, the byte cap, and a flag that tells a cap abort apart
// from other transfer errors.
struct TSink {
    QByteArray* body;
    qint64 max;
    bool tooBig = false;
};

// Returning anything other than size*n makes curl_easy_perform fail, and tooBig lets FetchUrl
// report that failure as too large. With max 100 and 90 bytes held, a 10-byte chunk is kept and an
// 11-byte chunk aborts.
size_t WriteBody(char* data, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<TSink*>(user);
    const size_t len = size * n;
    if (sink->body->size() + static_cast<qint64>(len) > sink->max) {
        sink->tooBig = true;
        return 0;  // aborts the transfer
    }
    sink->body->append(data, static_cast<qsizetype>(len));
    return len;
}

// This counts network fetches per Navigate; cache hits, including cached failures, do not count.
constexpr int kMaxResourcesPerPage = 64;

// Drops scripts, handlers and embedded objects: the view shows the page, it never runs it.
QString Defang(QString html)
{
    // The lazy match with the backreference ends at the first closing tag of the same name, so two
    // script blocks are removed one by one and the text between them stays.
    static const QRegularExpression blocks(
        QStringLiteral("<(script|object|embed|applet|iframe)\\b.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // This second pass removes opening tags that had no matching closing tag.
    static const QRegularExpression single(QStringLiteral("<(script|object|embed|applet|iframe)\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    html.remove(blocks);
    html.remove(single);
    return html;
}

QString DecodeHtml(const QByteArray& body, const QString& contentType)
{
    // The body's BOM or meta charset comes first. The Content-Type charset, e.g. "text/html;
    // charset=GBK", is tried only when that decoder is invalid, and an unknown name falls back to
    // UTF-8.
    QStringDecoder dec = QStringDecoder::decoderForHtml(body);
    if (!dec.isValid()) {
        static const QRegularExpression cs(QStringLiteral("charset=([A-Za-z0-9_\\-]+)"));
        const auto m = cs.match(contentType);
        dec = QStringDecoder(m.hasMatch() ? m.captured(1).toLatin1().constData() : "UTF-8");
        if (!dec.isValid())
            dec = QStringDecoder(QStringDecoder::Utf8);
    }
    return dec.decode(body);
}

}  // namespace

// This is one blocking GET. It follows up to 5 redirects, each limited to http or https. ok is set
// only when curl succeeds and the status is 2xx, and the body is cleared in every other case.
TWebReply FetchUrl(const QUrl& url, const THttpProxy& proxy, qint64 maxBytes, int timeoutMs)
{
    TWebReply r;
    if (!IsWebScheme(url)) {
        r.error = QStringLiteral("unsupported address");
        return r;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = QStringLiteral("curl_easy_init failed");
        return r;
    }
    TSink sink{&r.body, maxBytes};
    // curl fills this buffer on failure; its text is used ahead of curl_easy_strerror when it is
    // non-empty.
    char err[CURL_ERROR_SIZE] = {0};
    const QByteArray u = url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // The connect timeout is the total timeout capped at 10 s: 20000 gives 10000, and 5000 gives
    // 5000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(qMin(timeoutMs, 10000)));
    // This keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty string accepts every encoding curl supports and decodes it, so maxBytes limits the
    // decoded body.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vemra");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
    SetHttpProxy(curl, proxy);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* ct = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
    char* eff = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &eff);
    if (ct)
        r.contentType = QString::fromLatin1(ct);
    r.finalUrl = eff ? QUrl::fromEncoded(QByteArray(eff)) : url;
    if (rc != CURLE_OK) {
        r.error = sink.tooBig ? QStringLiteral("page too large")
                              : QString::fromUtf8(err[0] ? err : curl_easy_strerror(rc));
        // The body is cleared so that a partial body or an error page never reaches the caller.
        r.body.clear();
    } else if (status < 200 || status >= 300) {
        r.error = QStringLiteral("HTTP %1").arg(status);
        r.body.clear();
    } else {
        r.ok = true;
    }
    curl_easy_cleanup(curl);
    return r;
}

void SetWebFetcher(TWebFetcher fetcher) { g_fetcher = std::move(fetcher); }
void SetOpenUrlHook(std::function<void(const QUrl&)> hook) { g_openUrl = std::move(hook); }
void SetWebProxy(const THttpProxy& proxy)
{
    g_proxy = proxy;
    g_proxySet = true;
}

static TWebReply Fetch(const QUrl& url)
{
    // The proxy is read at each call, so a change made in the network dialog applies to the next
    // fetch.
    if (g_fetcher)
        return g_fetcher(url);
    // The gateway client's proxy as it is now (the network dialog may change it).
    return FetchUrl(url, !g_proxySet && SmsApi ? HttpProxyOf(*SmsApi) : g_proxy);
}

TWebBrowser::TWebBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, &TWebBrowser::OnAnchor);
}

// All page state and the view are reset first, so a failed navigation leaves an empty view and an
// invalid CurrentUrl. fromUserInput turns "example.com" into an http URL.
bool TWebBrowser::Navigate(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    cache_.clear();
    fetches_ = 0;
    error_.clear();
    current_ = QUrl();
    clear();
    if (!IsWebScheme(url)) {
        error_ = QStringLiteral("unsupported address");
        return false;
    }
    TWebReply r;
    {
        // The busy cursor covers only the page fetch, not the resource loads that setHtml
        // triggers.
        TBusyCursor busy;
        r = Fetch(url);
    }
    if (!r.ok) {
        error_ = r.error;
        return false;
    }
    // Relative resources and links resolve against the address after redirects.
    current_ = IsWebScheme(r.finalUrl) ? r.finalUrl : url;
    document()->setBaseUrl(current_);
    setHtml(Defang(DecodeHtml(r.body, r.contentType)));
    return true;
}

// Only images and stylesheets are loaded; every other type gets an empty QVariant. A failure is
// cached as empty bytes, so it is not retried on this page. A stylesheet comes back as decoded
// text, and an image as raw bytes.
QVariant TWebBrowser::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource)
        return {};
    const QUrl url = current_.resolved(name);
    if (!IsWebScheme(url))
        return {};
    if (auto it = cache_.constFind(url); it != cache_.constEnd())
        return *it;
    if (fetches_ >= kMaxResourcesPerPage)
        return {};
    ++fetches_;
    const TWebReply r = Fetch(url);
    const QByteArray data = r.ok ? r.body : QByteArray();
    cache_.insert(url, data);
    if (data.isEmpty())
        return {};
    if (type == QTextDocument::StyleSheetResource)
        return DecodeHtml(data, r.contentType);
    return data;
}

void TWebBrowser::OnAnchor(const QUrl& link)
{
    // Relative links resolve against the shown page, and non-web schemes such as mailto are
    // dropped.
    const QUrl url = current_.isValid() ? current_.resolved(link) : link;
    if (!IsWebScheme(url))
        return;
    if (g_openUrl)
        g_openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

Tfram_CompInfo::Tfram_CompInfo(QWidget* parent) : QFrame(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    cxGroupBox1 = new QGroupBox(this);
    cxGroupBox1->setAlignment(Qt::AlignRight);
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(14);
    f.setBold(true);
    cxGroupBox1->setFont(f);
    auto* inner = new QVBoxLayout(cxGroupBox1);
    inner->setContentsMargins(2, 2, 2, 2);
    WebBrowser1 = new TWebBrowser(cxGroupBox1);
    // The default font keeps the group box's bold caption font off the page text.
    WebBrowser1->setFont(QFont());
    inner->addWidget(WebBrowser1);
    outer->addWidget(cxGroupBox1);
}

void Tfram_CompInfo::SetCaption(const QString& caption) { cxGroupBox1->setTitle(caption); }
QString Tfram_CompInfo::Caption() const { return cxGroupBox1->title(); }
