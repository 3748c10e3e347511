// The tool's login without widgets: stored passwords, the server list, the
// login steps against the gateway and the proxy settings with their test.
#pragma once

#include <QString>
#include <QStringList>

class TSms_API;

namespace Zimbrel {

// The secret store's seal of the password, as upper-case hex; empty stays empty.
QString EncodePassword(const QString& plain);
// Empty when the text is not such a seal or does not open for this user.
QString DecodePassword(const QString& hex);

// The client's server list becomes the built-in hosts; one is picked at random.
void InitDomainList(TSms_API& api);

// The saved login choices of Config.ini.
struct TLoginSettings {
    QString DefaultUserName;
    bool SavePassWord = false;
    bool AutoLogin = false;
    QString PassWord; // decoded; empty when it does not open
};
TLoginSettings LoadLoginSettings();

enum class TLoginFocus { None, UserName, Password };
struct TMmsLoginResult {
    bool Ok = false;
    QString Message; // shown when not empty
    int MsgType = 0; // 0 warning, 2 information
    TLoginFocus Focus = TLoginFocus::None;
};

// btnLoginClick without the dialog: fills CurrentUser, CurrentPassword, MmsSize
// and MmsPrice; the settings are written only once the login itself succeeded.
TMmsLoginResult RunMmsLogin(TSms_API& api, const QString& userName, const QString& password, bool savePassword,
                            bool autoLogin);

inline const QString EmptyAccountText = QStringLiteral("请选择登录账号！");
inline const QString EmptyLoginPasswordText = QStringLiteral("请输入登录密码！");

// --- proxy ---------------------------------------------------------------------

inline const QStringList& NetTypeNames()
{
    static const QStringList names = {QStringLiteral("不使用代理"), QStringLiteral("HTTP代理"),
                                      QStringLiteral("SOCKS4代理"), QStringLiteral("SOCKSA代理"),
                                      QStringLiteral("SOCKS5代理")};
    return names;
}

struct TNetSettings {
    int NetType = 0; // 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5
    QString NetAddress;
    QString NetPort;
    QString NetUserName;
    QString NetPassword; // decoded
};
// portDefault: what a missing port reads as ("1080" at start-up, "" in the dialog).
TNetSettings LoadNetSettings(const QString& portDefault);
// Writes the five keys, the password sealed.
void SaveNetSettings(const TNetSettings& s);
// 1..65535.
bool IsValidPort(const QString& port);
// Start-up: LinkType from NetType; for a proxy type the proxy values (a port
// outside 1..65535 reads as 1080).
void ApplyStartupProxy(TSms_API& api);
// Puts proxy values into the running client (trimmed).
void ApplyProxy(TSms_API& api, const TNetSettings& s);
// A login with client version 2: any reply means the server was reached.
bool TestConnection(TSms_API& api);

inline const QString ProxyAddressMissingText = QStringLiteral("请输入代理地址！");
inline const QString ProxyPortMissingText = QStringLiteral("请输入代理服务器端口！");
inline const QString ProxyPortInvalidText = QStringLiteral("代理服务器端口应为1到65535之间的数字！");
inline const QString ConnectFailedText = QStringLiteral("无法连接到服务器！");
inline const QString ConnectOkText = QStringLiteral("成功连接到服务器！");

// The password Vemra writes to the tool's standard input: the text up to the
// first line break, GBK. Nothing is read from a terminal; an open pipe that
// stays silent is given up after timeoutMs.
QString ReadHandOverPassword(int fd = 0, int timeoutMs = 1500);

} // namespace Zimbrel
