// Shared routines of pPublic, pDM and LinkUtil: number tests, date separators,
// forbidden-word check, balance query, version comparison, proxy set-up of other
// HTTP clients, program replacement after an update, and shortcuts.
#pragma once

#include <QString>
#include <QStringList>

#include <curl/curl.h>
#include <functional>

class HttpClient;
class TSms_API;

// --- Phone numbers ----------------------------------------------------------

// Trims the characters up to the blank at both ends (control characters included, nothing beyond).
QString TrimLow(const QString& s);

// The 28 mobile prefixes and the 58 area codes, each between two "-".
extern const QString MobilePrefixList;
extern const QString AreaCodeList;

// 11 characters, no blank, a listed mobile prefix, characters 4 to 11 digits.
bool IsMobilePhone(const QString& number);
// 11 or 12 characters, no blank, a listed area code, every character from the 4th on a digit.
bool IsPhsPhone(const QString& number);

namespace Zimbrel {
// The MMS tool's own list of 27 prefixes: 183 is not among them.
extern const QString MobilePrefixList;
bool IsMobilePhone(const QString& number);
}  // namespace Zimbrel

// Trimmed number without line breaks; "0" put in front of a number that starts
// with "10" or with a digit other than 0 and 1. Empty when the number is empty or
// "1" is not followed by a digit (logged).
QString CheckFilterPhone(const QString& number);

// --- Dates ------------------------------------------------------------------

// Separator of the program's short date format ("yyyy-MM-dd": '-').
QChar SysDateSeparator();
void SetSysDateSeparator(QChar sep);
// The last of ".", "/", "-" found in the text is replaced everywhere by the
// program's date separator; a text with none of them gives empty.
QString FormatSysDateSep(const QString& date);
QString FormatSysDateSep(const QString& date, QChar separator);

// --- Folders and shortcuts --------------------------------------------------

// Desktop folder ($VEMRA_DESKTOP_DIR, else the XDG desktop folder) with a
// trailing '/', or empty when it does not exist.
QString GetCommonDesktopDir();
// Autostart folder ($VEMRA_AUTOSTART_DIR, else $XDG_CONFIG_HOME/autostart),
// created when missing, with a trailing '/'; empty when it cannot be made.
QString GetCommonStartupDir();

// The file a shortcut named "<name>.lnk" is written to: "<name>.desktop".
QString LinkFileName(const QString& shortcutFile);
bool LinkExists(const QString& shortcutFile);
bool DeleteLink(const QString& shortcutFile);

// Writes an XDG desktop entry for target (with its arguments, working folder,
// icon when it exists, and description). The shortcut file must end in ".lnk"
// (else throws "快捷方式的扩展名必须是'LNK'!"); the entry goes to LinkFileName().
// Throws std::runtime_error when the file cannot be written.
void CreateLink(const QString& target, const QString& arguments, const QString& shortcutFile,
                const QString& iconFile, const QString& description);

// --- Gateway ----------------------------------------------------------------

// Forbidden words found in the text, trimmed; empty when clean. Any failure
// throws std::runtime_error "黑字典检测失败！".
QString CheckBlackDict(TSms_API& api, const QString& text);
extern const char* const BlackDictFailedText;
// Over the program's gateway client (DM's SmsApi); without one it fails the same way.
QString CheckBlackDict(const QString& text);

// Balance := 0, then the gateway's balance when it answers with code 1.
// Failures go to the debug output only. Shows the busy cursor meanwhile.
void QueryBalance(TSms_API& api);
// Over DM's SmsApi; without one the balance is 0.
void QueryBalance();

// Busy-cursor hook for logic that blocks the user-interface thread
// (the form library installs the hourglass; without a hook nothing is shown).
void SetBusyCursorHook(std::function<void(bool busy)> hook);
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// --- Update -----------------------------------------------------------------

// True when the remote version is newer than the local one, compared number
// by number ("3.0.2.100" is newer than "3.0.2.68"); a leading "V" and other
// non-digits only separate the numbers. Defaults to ProductVersion.
bool IsNewVersion(const QString& remoteVersion);
bool IsNewVersion(const QString& remoteVersion, const QString& localVersion);

// Puts newFile in place of the running program: it must be a complete,
// non-empty regular file of the same kind as the program (same leading magic);
// it replaces the program by one atomic rename (copied beside it first when on
// another file system), keeping the program's permissions. Returns false and
// logs the reason when the file is refused or cannot be moved; the program
// file then stays as it was.
bool ReplaceExeByBatch(const QString& newFile);
bool ReplaceExeByBatch(const QString& newFile, const QString& programFile, qint64 expectedSize = -1);

// --- Proxy of other HTTP clients --------------------------------------------

struct THttpProxy {
    int LinkType = 0;  // 0 direct, 1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5
    QString Host;
    int Port = 0;
    QString UserName;
    QString Password;
};
THttpProxy HttpProxyOf(const TSms_API& api);

// Gives a libcurl handle the gateway client's proxy: type 1 an HTTP proxy
// (basic authentication when a user is set), 2/3/4 SOCKS4/4A/5 (user and
// password when a user is set); any other type leaves the handle as it is.
// The time-outs are not touched.
void SetHttpProxy(CURL* curl, const THttpProxy& proxy);
void SetHttpProxy(CURL* curl, const TSms_API& api);
// The same for the program's HTTP client (platform/HttpClient.h).
void SetHttpProxy(HttpClient& client, const THttpProxy& proxy);
void SetHttpProxy(HttpClient& client, const TSms_API& api);
// With the proxy of DM's SmsApi (nothing when there is none).
void SetHttpProxy(HttpClient& client);
