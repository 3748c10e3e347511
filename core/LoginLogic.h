// pLogin / GetLinks without widgets: the login sequence against the gateway,
// the server list the gateway hands out, the remembered account name, and the
// page fetch and link extraction behind the login banner.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TSms_API;

// Texts of the login.
inline const QString LoginWaitText = QStringLiteral("正在登录服务器，请稍等......");
inline const QString EmptyUserText = QStringLiteral("账户不能为空！");
inline const QString EmptyPasswordText = QStringLiteral("密码不能为空！");
inline const QString DisabledAccountText = QStringLiteral("账号已停用，请联系客服！");
inline const QString ReadyServiceCode = QStringLiteral("N3136");

// What the sequence needs from its surroundings; every member may be left empty.
struct TLoginHooks {
    std::function<void(const QString&)> Display;              // progress text
    std::function<void(const QString& text, int type)> Message; // message box, caption "提示", OK
    std::function<bool()> RegisterEnterprise;                  // forced registration; true when registered
    std::function<void(int)> SysErrorFlag;                     // 1 good login, 2 end
    std::function<void()> QueryBalance;
    std::function<void()> Pump;                                // let pending events run
};

enum class TLoginOutcome {
    Success,    // the login state is filled; the dialog closes with OK
    Stopped,    // a message was shown; the dialog stays open for another try
    EndProgram, // registration refused: the program ends
};
enum class TLoginFocus { None, UserName, Password };

struct TLoginResult {
    TLoginOutcome Outcome = TLoginOutcome::Stopped;
    TLoginFocus Focus = TLoginFocus::None;
};

class TLoginSequence {
public:
    TLoginSequence(TSms_API& api, TLoginHooks hooks);
    // Runs the whole login with the typed account name and password.
    TLoginResult Run(const QString& userName, const QString& password);

private:
    void display(const QString& text);
    void message(const QString& text, int type);
    bool serverList();
    TSms_API& api_;
    TLoginHooks h_;
};

// True for "host" or "host:port": a DNS name or IPv4 address, port 1..65535.
bool LooksLikeHost(const QString& entry);
// The gateway's host list (separated by commas or blanks), keeping only the
// entries that look like a host, in their order, without repeats.
QStringList ParseServerList(const QString& ipAdd);

// [AccountInfo] sName: the account name of the last good login.
QString SavedAccountName();
void SaveAccountName(const QString& name);

// --- banner page --------------------------------------------------------------

// 1-based position of the sought text in text, case-insensitively, from start on; 0 when absent.
int PosTextEx(const QString& sought, const QString& text, int start);
// The text right after the first open marker up to the first close marker; empty when either is missing.
QString TextBetween(const QString& text, const QString& open, const QString& close);
// Distinct absolute link addresses of a page, in page order.
QStringList ExtractPageLinks(const QString& address, const QString& page);
// The picture's name of a banner page (its first "<img src=\"...jpg\""), empty when there is none.
QString BannerPictureName(const QString& page);
// An address the program may hand to the web browser: http or https with a host.
bool IsWebAddress(const QString& url);

// Proxy and time-out of the page fetches (the gateway client's proxy).
struct TPageFetch {
    int LinkType = 0;
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUserName;
    QString ProxyPassword;
    int ReadTimeout = 10000;
};
TPageFetch PageFetchOf(const TSms_API& api);
// GET of a page as text (UTF-8, or GBK when it is not valid UTF-8); empty on any failure.
QString HttpGetText(const QString& address, const TPageFetch& fetch);
QByteArray HttpGetBytes(const QString& address, const TPageFetch& fetch);

struct TBanner {
    QByteArray Picture; // JPEG bytes
    QString Link;       // click target; empty keeps the default
};
// Fetches the banner page, its picture and its first link. False when no picture came.
bool FetchBanner(const QString& pageAddress, const TPageFetch& fetch, TBanner& banner);
