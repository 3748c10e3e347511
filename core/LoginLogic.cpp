/*
 * Drives the login against the gateway and backs the login banner with plain functions.
 * TLoginSequence::Run checks the typed name and password, stores them in LoginState(), then asks
 * the gateway in a fixed order: server list, login, provider info, charging rules and MMS
 * settings. Each step writes what it learns into LoginState() and reports progress and errors only
 * through the optional TLoginHooks callbacks. ParseServerList and LooksLikeHost filter the host
 * list the gateway returns. The banner helpers fetch a page through the gateway client's proxy
 * settings, take its first JPEG name and its first usable link, and turn relative links into
 * absolute addresses.
 */
#include "core/LoginLogic.h"

#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "platform/HttpClient.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {
// ShowMsg dialog types.
constexpr int kWarning = 0;
constexpr int kInformation = 2;

// The remembered account name sits under this section and key of IniFile(); SavedAccountName and
// SaveAccountName use the same pair.
const QString kAccountSection = QStringLiteral("AccountInfo");
const QString kAccountKey = QStringLiteral("sName");
} // namespace

TLoginSequence::TLoginSequence(TSms_API& api, TLoginHooks hooks) : api_(api), h_(std::move(hooks)) {}

// Pump runs after each progress text so the window can repaint between the blocking gateway calls.
void TLoginSequence::display(const QString& text)
{
    if (h_.Display)
        h_.Display(text);
    if (h_.Pump)
        h_.Pump();
}

void TLoginSequence::message(const QString& text, int type)
{
    if (h_.Message)
        h_.Message(text, type);
}

// The built-in hosts and a random pick are set first, so QryServers has a server to ask. The
// credentials come from LoginState(), so Run must fill it before calling this. Returns true only
// on reply code 1; a thrown error becomes a warning and false.
bool TLoginSequence::serverList()
{
    api_.DomainNameList = BuiltInHosts();
    api_.RandomServer();
    api_.UserName = LoginState().CurrentUser;
    api_.Password = LoginState().CurrentPassword;
    display(QStringLiteral("正在获取服务器列表..."));
    try {
        TQryServerList_Re re;
        api_.QryServers(re);
        display(re.replyMsg);
        if (re.replyCode != 1) {
            message(re.replyMsg, kWarning);
            return false;
        }
        // Only entries that look like a host reach the list; a reply without
        // any keeps the built-in hosts rather than leaving none.
        const QStringList hosts = ParseServerList(re.ipAdd);
        if (!hosts.isEmpty()) {
            api_.DomainNameList = hosts;
            api_.RandomServer();
        }
        return true;
    } catch (const ESms_Error& e) {
        message(e.Message(), kWarning);
    } catch (const std::exception& e) {
        message(QString::fromUtf8(e.what()), kWarning);
    }
    return false;
}

// Every early return leaves the default Stopped outcome. Only accounts that pass every fatal step
// reach Success: provider info and MMS failures do not stop the login, but server list, login and
// charging-rule failures do.
TLoginResult TLoginSequence::Run(const QString& userName, const QString& password)
{
    TLoginResult r;
    // The trimmed values are stored before they are checked, so rejected input still leaves them
    // in LoginState(); "  u1 " is stored as "u1".
    LoginState().CurrentUser = userName.trimmed();
    LoginState().CurrentPassword = password.trimmed();
    if (LoginState().CurrentUser.isEmpty()) {
        message(EmptyUserText, kWarning);
        r.Focus = TLoginFocus::UserName;
        return r;
    }
    if (LoginState().CurrentPassword.isEmpty()) {
        message(EmptyPasswordText, kWarning);
        r.Focus = TLoginFocus::Password;
        return r;
    }
    display(LoginWaitText);

    // serverList has already shown its own message.
    if (!serverList())
        return r;

    display(QStringLiteral("正在登录服务器..."));
    TLogin_Re login;
    try {
        api_.Login(1, login);
    } catch (const ESms_Error& e) {
        message(e.Message(), kWarning);
        return r;
    } catch (const std::exception& e) {
        message(QString::fromUtf8(e.what()), kWarning);
        return r;
    }
    display(login.replyMsg);
    // A refused login is shown with the information type, not the warning type.
    if (login.replyCode != 1) {
        message(login.replyMsg, kInformation);
        return r;
    }

    // Only account states 1 and 2 carry on. State 1 needs the RegisterEnterprise hook to return
    // true; a missing hook counts as a refusal and ends the program.
    switch (login.accStatus) {
    case 1: {
        LoginState().ServiceCode.clear();
        const bool registered = h_.RegisterEnterprise && h_.RegisterEnterprise();
        if (!registered) {
            if (h_.SysErrorFlag)
                h_.SysErrorFlag(2);
            r.Outcome = TLoginOutcome::EndProgram;
            return r;
        }
        // WriteString throws std::runtime_error when the file cannot be written; this call is
        // outside any try, so such an error leaves Run.
        SaveAccountName(LoginState().CurrentUser);
        break;
    }
    case 2:
        LoginState().ServiceCode = ReadyServiceCode;
        SaveAccountName(LoginState().CurrentUser);
        if (h_.SysErrorFlag)
            h_.SysErrorFlag(1);
        break;
    case 3:
        message(DisabledAccountText, kWarning);
        return r;
    default:
        message(login.replyMsg, kWarning);
        return r;
    }

    display(QStringLiteral("正在获取服务商信息..."));
    // A failure here is only shown, and ServiceInfo keeps its old value.
    try {
        TQryServiceInfo_Re info;
        api_.QryServiceInfo(info);
        display(info.replyMsg);
        if (info.replyCode == 1)
            LoginState().ServiceInfo = info.serviceInfo;
    } catch (const ESms_Error& e) {
        message(e.Message(), kWarning); // shown only; the login goes on
    } catch (const std::exception& e) {
        message(QString::fromUtf8(e.what()), kWarning);
    }

    display(QStringLiteral("正在获取计费规则..."));
    // Unlike provider info, charging rules are required: a failure here stops the login.
    try {
        TQrySmsSize_Re sms;
        api_.QrySmsConf(sms);
        display(sms.replyMsg);
        if (sms.replyCode != 1) {
            message(sms.replyMsg, kWarning);
            return r;
        }
        LoginState().SmsSize = sms.smsSize;
        LoginState().SmsSizeT = sms.smsSizeT;
        LoginState().SmsPrice = sms.smsPrice;
        LoginState().LongSmsSize = sms.longSmsSize;
        LoginState().FeeRule = sms.feeRule;
    } catch (const ESms_Error& e) {
        message(e.Message(), kWarning);
        return r;
    } catch (const std::exception& e) {
        message(QString::fromUtf8(e.what()), kWarning);
        return r;
    }

    display(QStringLiteral("正在获取彩信信息..."));
    // A reply other than 1 turns MMS off, but a thrown error leaves MmsEnabled unchanged.
    try {
        TQryMmsSize_Re mms;
        api_.QryMmsConf(mms);
        display(mms.replyMsg);
        LoginState().MmsEnabled = (mms.replyCode == 1);
    } catch (...) {
        // MMS stays as it was.
    }

    if (h_.QueryBalance)
        h_.QueryBalance();
    r.Outcome = TLoginOutcome::Success;
    return r;
}

// Each label has 1 to 63 letters, digits or hyphens and cannot start or end with a hyphen. The
// name up to the colon has 1 to 253 characters. Capture 5 is the port, with up to five digits, and
// its range is checked below. "gw.example:8080" passes; "gw.example:70000" and "-a.example" fail.
bool LooksLikeHost(const QString& entry)
{
    static const QRegularExpression re(QStringLiteral(
        "^(?=.{1,253}(:|$))([A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
        "(:([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = re.match(entry);
    if (!m.hasMatch())
        return false;
    if (!m.captured(5).isEmpty()) {
        const int port = m.captured(5).toInt();
        if (port < 1 || port > 65535)
            return false;
    }
    // A name of digits and dots only must be a proper IPv4 address.
    const QString host = entry.section(QLatin1Char(':'), 0, 0);
    static const QRegularExpression digits(QStringLiteral("^[0-9.]+$"));
    if (digits.match(host).hasMatch()) {
        const QStringList parts = host.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return false;
        for (const QString& p : parts) {
            bool ok = false;
            const int v = p.toInt(&ok);
            if (!ok || v > 255 || p.size() > 3)
                return false;
        }
    }
    return true;
}

// Commas and any whitespace both split the entries. For example, "\"h1:80\", h2  h1:80" yields
// h1:80 and h2: the quotes go, and the repeated entry keeps only its first place.
QStringList ParseServerList(const QString& ipAdd)
{
    static const QRegularExpression sep(QStringLiteral("[,\\s]+"));
    QStringList out;
    for (const QString& e : ipAdd.split(sep, Qt::SkipEmptyParts)) {
        // A quoted entry of a delimited list loses its quotes.
        QString v = e;
        // Quotes are removed only when they wrap the whole entry; a lone quote stays and then
        // fails LooksLikeHost.
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        if (LooksLikeHost(v) && !out.contains(v))
            out << v;
    }
    return out;
}

QString SavedAccountName()
{
    return IniFile().ReadString(kAccountSection, kAccountKey, QString());
}

void SaveAccountName(const QString& name)
{
    IniFile().WriteString(kAccountSection, kAccountKey, name);
}

// --- banner page ------------------------------------------------------------

int PosTextEx(const QString& sought, const QString& text, int start)
{
    // The start position and the result are 1-based, so they are shifted for indexOf and back.
    // Finding "b" in "abcb" from 3 searches from index 2, finds index 3 and returns 4.
    if (sought.isEmpty() || start < 1)
        return 0;
    const int i = int(text.indexOf(sought, start - 1, Qt::CaseInsensitive));
    return i < 0 ? 0 : i + 1;
}

// Both markers are found from the start of the text, independently of each other. ("x<a>y</a>",
// "<a>", "</a>") gives "y", but a close marker that first occurs before the end of the open marker
// gives an empty result.
QString TextBetween(const QString& text, const QString& open, const QString& close)
{
    const qsizetype a = text.indexOf(open);
    const qsizetype b = text.indexOf(close);
    if (a < 0 || b < 0)
        return QString();
    const qsizetype from = a + open.size();
    if (b < from)
        return QString();
    return text.mid(from, b - from);
}

QString BannerPictureName(const QString& page)
{
    // "<img src=\"top.jpg\"" yields "top", and ".jpg" is added back. The open marker is matched
    // case-sensitively, and the first ".jpg\"" anywhere in the page ends the name.
    const QString name = TextBetween(page, QStringLiteral("<img src=\""), QStringLiteral(".jpg\""));
    return name.isEmpty() ? QString() : name + QStringLiteral(".jpg");
}

QStringList ExtractPageLinks(const QString& address, const QString& page)
{
    QStringList links;
    // Base: up to and including the last "/" after the 8th character.
    QString base;
    const qsizetype lastSlash = address.lastIndexOf(QLatin1Char('/'));
    if (lastSlash >= 8)
        base = address.left(lastSlash + 1);
    else
        base = address + QLatin1Char('/');
    // Scheme and host: the base up to and including its first "/" from the 9th character on.
    const qsizetype hostEnd = base.indexOf(QLatin1Char('/'), 8);
    const QString root = hostEnd >= 0 ? base.left(hostEnd + 1) : base;

    int pos = 1;
    for (;;) {
        const int a = PosTextEx(QStringLiteral("<a"), page, pos);
        if (a == 0)
            break;
        // "href=" is searched for from just after the "<a".
        const int h = PosTextEx(QStringLiteral("href="), page, a + 2);
        if (h == 0)
            break;
        // h is the 1-based position of "href=", so h - 1 is its index; adding 5 moves past it. One
        // opening quote of either kind is skipped.
        qsizetype i = h - 1 + 5; // right after "href="
        if (i < page.size() && (page[i] == QLatin1Char('"') || page[i] == QLatin1Char('\'')))
            ++i;
        const qsizetype from = i;
        while (i < page.size()) {
            const QChar c = page[i];
            // Blanks end an unquoted value too.
            if (c.unicode() < 0x20 || c == QLatin1Char(' ') || c == QLatin1Char('!') || c == QLatin1Char('#')
                || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('`') || c.unicode() == 0xFF
                || c == QLatin1Char('"') || c == QLatin1Char('\''))
                break;
            ++i;
        }
        const QString value = page.mid(from, i - from);
        // The next "<a" is searched for from the character that ended this value.
        pos = int(i) + 1;
        // Values shorter than 9 characters are dropped; "/a.html" has only 7.
        if (value.size() < 9 || value.contains(QStringLiteral("mailto:"), Qt::CaseInsensitive)
            || value.contains(QStringLiteral("javascript:"), Qt::CaseInsensitive))
            continue;
        QString link;
        if (value.contains(QStringLiteral("://")))
            link = value;
        else if (value.startsWith(QLatin1Char('/')))
            link = root + value.mid(1).left(100);
        else
            link = base + value;
        if (!links.contains(link))
            links << link;
    }
    return links;
}

bool IsWebAddress(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Only the proxy is copied; ReadTimeout keeps its default of 10000 ms.
TPageFetch PageFetchOf(const TSms_API& api)
{
    TPageFetch f;
    f.LinkType = api.LinkType;
    f.ProxyHost = api.ProxyHost;
    f.ProxyPort = api.ProxyPort;
    f.ProxyUserName = api.ProxyUserName;
    f.ProxyPassword = api.ProxyPassword;
    return f;
}

// An address that is not http or https returns empty without any request. An HTTP failure also
// gives an empty array, so the two cases cannot be told apart from the result.
QByteArray HttpGetBytes(const QString& address, const TPageFetch& fetch)
{
    if (!IsWebAddress(address))
        return QByteArray();
    HttpClient http;
    http.ReadTimeout = fetch.ReadTimeout;
    // The one ReadTimeout value serves as both the read timeout and the connect timeout.
    http.ConnectTimeout = fetch.ReadTimeout;
    http.Proxy.type = fetch.LinkType;
    http.Proxy.host = fetch.ProxyHost;
    http.Proxy.port = fetch.ProxyPort;
    http.Proxy.user = fetch.ProxyUserName;
    http.Proxy.password = fetch.ProxyPassword;
    const HttpResponse r = http.Get(address);
    return r.success() ? r.body : QByteArray();
}

// An empty body returns an empty string, just like a failure.
QString HttpGetText(const QString& address, const TPageFetch& fetch)
{
    const QByteArray body = HttpGetBytes(address, fetch);
    if (body.isEmpty())
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // The GBK decoder is looked up by name. If this Qt build lacks it, Latin-1 maps each byte to
    // one character, so some text always comes back.
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? QString(gbk.decode(body)) : QString::fromLatin1(body);
}

bool FetchBanner(const QString& pageAddress, const TPageFetch& fetch, TBanner& banner)
{
    banner = TBanner{};
    const QString page = HttpGetText(pageAddress, fetch);
    const QString name = BannerPictureName(page);
    if (name.isEmpty())
        return false;
    banner.Picture = HttpGetBytes(pageAddress + name, fetch);
    if (banner.Picture.isEmpty())
        return false;
    // The page already fetched gives the links; no second request.
    const QStringList links = ExtractPageLinks(pageAddress, page);
    if (!links.isEmpty())
        banner.Link = links.first();
    return true;
}
