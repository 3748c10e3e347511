/*
 * Logs in without dialogs and keeps the login and proxy choices in Config.ini. Passwords are
 * sealed by the secret store and stored as hex. RunMmsLogin checks the typed values, picks a
 * built-in host, asks it for the server list, logs in, writes the settings, and then fetches the
 * MMS size and price. Each network stage has its own try block, so every failure comes back as a
 * TMmsLoginResult with a message rather than as an exception. The proxy functions read, write and
 * apply the NetSet keys and test a connection, and ReadHandOverPassword takes a password from a
 * pipe within a deadline.
 */
#include "mmstool/MmsLogin.h"

#include "core/LoginLogic.h"
#include "core/LoginState.h"
#include "core/Routines.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsState.h"
#include "platform/Gbk.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace Zimbrel {

namespace {
// The INI sections: SysOption holds login choices, NetSet the proxy.
const QString kSys = QStringLiteral("SysOption");
const QString kNet = QStringLiteral("NetSet");
} // namespace

// The seal's Latin-1 bytes become upper-case hex, so the INI value holds only 0-9 and A-F. An
// empty password stays empty instead of being sealed.
QString EncodePassword(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    return QString::fromLatin1(ProtectSecret(plain).toLatin1().toHex().toUpper());
}

QString DecodePassword(const QString& hex)
{
    // One or more whole hex pairs: "ABC" or "zz" are turned away here, before fromHex, which would
    // skip invalid characters without a word.
    static const QRegularExpression re(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
    if (hex.isEmpty() || !re.match(hex).hasMatch())
        return QString();
    const QString sealed = QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()));
    // Every failure gives an empty string, the same as no saved password.
    if (!IsProtectedSecret(sealed))
        return QString();
    return UnprotectSecret(sealed);
}

void InitDomainList(TSms_API& api)
{
    api.DomainNameList = BuiltInHosts();
    api.RandomServer();
}

// The stored password is read only while SavePassWord is set, so a leftover key is ignored
// otherwise.
TLoginSettings LoadLoginSettings()
{
    const QString ini = ConfigIniPath();
    TLoginSettings s;
    s.DefaultUserName = IniReadString(ini, kSys, QStringLiteral("DefaultUserName"), QString());
    s.SavePassWord = IniReadBool(ini, kSys, QStringLiteral("SavePassWord"), false);
    s.AutoLogin = IniReadBool(ini, kSys, QStringLiteral("AutoLogin"), false);
    if (s.SavePassWord)
        s.PassWord = DecodePassword(IniReadString(ini, kSys, QStringLiteral("PassWord"), QString()));
    return s;
}

namespace {
// An ESms_Error carries its own message; any other exception's what() is read as UTF-8.
QString what(const std::exception& e)
{
    if (auto* s = dynamic_cast<const ESms_Error*>(&e))
        return s->Message();
    return QString::fromUtf8(e.what());
}

TMmsLoginResult stop(const QString& text, int type = 0, TLoginFocus focus = TLoginFocus::None)
{
    TMmsLoginResult r;
    r.Message = text;
    r.MsgType = type;
    r.Focus = focus;
    return r;
}
} // namespace

// CurrentUser and CurrentPassword in the shared LoginState are set before they are checked, so
// even a refused attempt leaves the trimmed values there. An empty user name returns an
// information message (type 2) with focus on the user field.
TMmsLoginResult RunMmsLogin(TSms_API& api, const QString& userName, const QString& password, bool savePassword,
                            bool autoLogin)
{
    LoginState().CurrentUser = userName.trimmed();
    if (LoginState().CurrentUser.isEmpty())
        return stop(EmptyAccountText, 2, TLoginFocus::UserName);
    LoginState().CurrentPassword = password.trimmed();
    if (LoginState().CurrentPassword.isEmpty())
        return stop(EmptyLoginPasswordText, 2, TLoginFocus::Password);
    // The busy cursor lasts until the function returns, on every path.
    TBusyCursor busy;
    api.UserName = LoginState().CurrentUser;
    api.Password = LoginState().CurrentPassword;
    try {
        InitDomainList(api);
        TQryServerList_Re servers;
        api.QryServers(servers);
        // Any reply code other than 1 stops with the server's own text; an empty parsed list keeps
        // the built-in host chosen above.
        if (servers.replyCode != 1)
            return stop(servers.replyMsg);
        const QStringList hosts = ParseServerList(servers.ipAdd);
        if (!hosts.isEmpty()) {
            api.DomainNameList = hosts;
            api.RandomServer();
        }
    } catch (const std::exception& e) {
        return stop(what(e));
    }
    try {
        TLogin_Re re;
        // Settings are written only after reply code 1, so a failed login never overwrites the
        // saved user name or password.
        api.Login(2, re);
        if (re.replyCode != 1)
            return stop(re.replyMsg, 0, TLoginFocus::Password);
        const QString ini = ConfigIniPath();
        IniWriteString(ini, kSys, QStringLiteral("DefaultUserName"), LoginState().CurrentUser);
        IniWriteBool(ini, kSys, QStringLiteral("SavePassWord"), savePassword);
        IniWriteBool(ini, kSys, QStringLiteral("AutoLogin"), autoLogin);
        // Unticking "save password" must not leave the old one behind.
        if (savePassword)
            IniWriteString(ini, kSys, QStringLiteral("PassWord"), EncodePassword(LoginState().CurrentPassword));
        else
            IniDeleteKey(ini, kSys, QStringLiteral("PassWord"));
    } catch (const std::exception& e) {
        return stop(what(e));
    }
    try {
        TQryMmsSize_Re re;
        // MmsSize and MmsPrice are globals; if this stage fails the result is not Ok even though
        // the login and its settings already went through.
        api.QryMmsConf(re);
        if (re.replyCode != 1)
            return stop(re.replyMsg);
        MmsSize = re.mmsSize;
        MmsPrice = re.mmsPrice;
    } catch (const std::exception& e) {
        return stop(what(e));
    }
    TMmsLoginResult ok;
    ok.Ok = true;
    return ok;
}

// --- proxy ---------------------------------------------------------------------

bool IsValidPort(const QString& port)
{
    // The text is trimmed first: " 8080 " passes, while "0", "65536", "abc" and "" fail.
    bool ok = false;
    const int p = port.trimmed().toInt(&ok);
    return ok && p >= 1 && p <= 65535;
}

TNetSettings LoadNetSettings(const QString& portDefault)
{
    const QString ini = ConfigIniPath();
    TNetSettings s;
    // NetType is stored as text; text that is not a number reads as 0, and a value outside 0..4
    // falls back to 0 (no proxy).
    s.NetType = IniReadString(ini, kNet, QStringLiteral("NetType"), QStringLiteral("0")).toInt();
    if (s.NetType < 0 || s.NetType > 4)
        s.NetType = 0;
    s.NetAddress = IniReadString(ini, kNet, QStringLiteral("NetAddress"), QString());
    s.NetPort = IniReadString(ini, kNet, QStringLiteral("NetPort"), portDefault);
    s.NetUserName = IniReadString(ini, kNet, QStringLiteral("NetUserName"), QString());
    // A seal that does not open leaves the proxy password empty.
    s.NetPassword = DecodePassword(IniReadString(ini, kNet, QStringLiteral("NetPassword"), QString()));
    return s;
}

// NetType is written as text, the form LoadNetSettings reads back; the other values are trimmed,
// and the password is sealed.
void SaveNetSettings(const TNetSettings& s)
{
    const QString ini = ConfigIniPath();
    IniWriteString(ini, kNet, QStringLiteral("NetType"), QString::number(s.NetType));
    IniWriteString(ini, kNet, QStringLiteral("NetAddress"), s.NetAddress.trimmed());
    IniWriteString(ini, kNet, QStringLiteral("NetPort"), s.NetPort.trimmed());
    IniWriteString(ini, kNet, QStringLiteral("NetUserName"), s.NetUserName.trimmed());
    IniWriteString(ini, kNet, QStringLiteral("NetPassword"), EncodePassword(s.NetPassword.trimmed()));
}

// The port is not checked here: text that is not a number becomes 0, so callers check it with
// IsValidPort first.
void ApplyProxy(TSms_API& api, const TNetSettings& s)
{
    api.ProxyHost = s.NetAddress.trimmed();
    api.ProxyPort = s.NetPort.trimmed().toInt();
    api.LinkType = s.NetType;
    api.ProxyUserName = s.NetUserName.trimmed();
    api.ProxyPassword = s.NetPassword.trimmed();
}

// LinkType is set even for 0, and then none of the other proxy fields are touched. A stored port
// of "70000" or "" is replaced with 1080 before it is applied.
void ApplyStartupProxy(TSms_API& api)
{
    TNetSettings s = LoadNetSettings(QStringLiteral("1080"));
    api.LinkType = s.NetType;
    if (s.NetType <= 0)
        return;
    if (!IsValidPort(s.NetPort))
        s.NetPort = QStringLiteral("1080");
    ApplyProxy(api, s);
}

// The reply's code is ignored: only an exception, of any kind, counts as no connection.
bool TestConnection(TSms_API& api)
{
    try {
        TLogin_Re re;
        api.Login(2, re);
        return true;
    } catch (...) {
        return false;
    }
}

// A terminal is refused so the tool never waits for typing. Bytes are read one at a time so
// nothing past the line break is taken from the stream. The deadline covers the whole read, not
// each byte; poll waits only for the time left, and EINTR retries. Reading stops at 4096 bytes, at
// end of input or on timeout, and whatever was gathered by then is decoded from GBK.
QString ReadHandOverPassword(int fd, int timeoutMs)
{
    if (::isatty(fd))
        return QString();
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break; // silent pipe or no input at all
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\r' || c == '\n')
            break;
        got += c;
    }
    return FromGbk(got);
}

} // namespace Zimbrel
