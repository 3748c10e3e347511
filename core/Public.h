// pPublic: program folder, settings file, error log and shared constants.
#pragma once

class QSqlError;

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class TIniFile;

// Data folder standing for the program folder: $VEMRA_HOME, else ~/.local/share/Vemra.
// Always ends with '/'.
QString AppPath();
// Folder of the running executable (help files, Zimbrel), with trailing '/'.
QString ExePath();

TIniFile& IniFile();

struct TSystemSettings {
    bool MinTrayIcon = false;
    bool RevSmsHint = false;
    bool BirthdayHint = false;
    bool ChkBalance = true;
    bool RecSms = false;
    int RecSmsTime = 3;
    bool SendSms = false;
    int SendSmsTime = 3;
};
extern TSystemSettings SystemSettings;
extern QStringList GoPhoneList;

void SystemInit();

// The data folder 0700 and its files 0600 (those of the current user).
void SecureDataFolder();
// Appends one line to ErrorLog.txt, rolling the older lines over into ErrorLog/.
// Never throws.
void WriteErrorLog(const QString& msg);
// While one lives, WriteErrorLog lets no events run: for a caller halfway through a
// change a nested event could touch (a journal between its read and its rewrite, a
// transaction between its begin and its commit).
class TLogWithoutEvents {
public:
    TLogWithoutEvents();
    ~TLogWithoutEvents();
    TLogWithoutEvents(const TLogWithoutEvents&) = delete;
    TLogWithoutEvents& operator=(const TLogWithoutEvents&) = delete;
};
// The Chinese text of a database error for a message; the driver's own (English)
// words go to the error log only. Every caller goes through it, so a full disk
// reads as one wherever SQLite reports it.
QString DbErrorText(const QSqlError& e);
// SQLite's primary result code of the error, also where the driver passed on only
// SQLite's text (a failed commit); -1 when unknown.
int SqliteResultCode(const QSqlError& e);
// A program that keeps no error log (Zimbrel) sends the lines elsewhere; while
// a sink is set, WriteErrorLog hands it the message and writes no file.
void SetErrorLogSink(std::function<void(const QString&)> sink);
// The in-memory lines of the current error log (for tests and the about box).
QStringList ErrorLogLines();

// Start-up and shut-down code of the module; PublicInit re-reads everything,
// so tests may call it again after pointing VEMRA_HOME elsewhere.
void PublicInit();
void PublicDone();

// Shared constants.
inline const QString ProductName = QStringLiteral("Vemra");
inline const QString ProductVersion = QStringLiteral("V3.0.2.68");
inline const QString BuildDate = QStringLiteral("2012-03-11");
inline const QString DataFileName = QStringLiteral("Data.mdb");
inline const QString PhoneDbFileName = QStringLiteral("Vemramaddr.mdb");
// The most a location file can need (every 7-digit segment with its place); a
// download that declares or sends more is stopped.
inline constexpr qint64 PhoneDbMaxBytes = qint64(64) * 1024 * 1024;
inline const QString IniFileName = QStringLiteral("Default.Dll");
// Zimbrel's settings, in the same data folder.
inline const QString ToolIniFileName = QStringLiteral("Config.ini");
inline const QString ErrorLogFileName = QStringLiteral("ErrorLog.txt");
inline constexpr int SmsPackageSize = 1000;
inline constexpr int BigSendThreshold = 30000;
inline const QString PageSizeText = QStringLiteral("500");
inline constexpr double OneMinute = 1.0 / 1440.0;
inline const QString TaskWakeSmsFormat = QStringLiteral("事务:%s,%s即将到时,特此提醒！");
inline const std::array<int, 5> CustomFieldLayout = {92, 368, 25, 17, 293};
inline const std::array<QString, 5> TaskPeriodFormats = {
    QStringLiteral("有效期从%s到%s，每%s天%s执行。"),
    QStringLiteral("有效期从%s到%s，每个工作日%s执行。"),
    QStringLiteral("有效期从%s到%s，每%s周%s%s执行。"),
    QStringLiteral("有效期从%s到%s，每月%s日%s执行。"),
    QStringLiteral("有效期从%s到%s，每年%s月%s日%s执行。"),
};
inline const std::array<QString, 6> FolderNames = {
    QStringLiteral("收件箱"), QStringLiteral("发件箱"), QStringLiteral("已发短信"),
    QStringLiteral("草稿箱"), QStringLiteral("垃圾箱"), QStringLiteral("发送失败"),
};
inline const QString DefaultGoPhoneCon = QStringLiteral("手机号码为%s,在%s给您回复短信,短信内容如下：");

// Maker's values, fixed at build time.
QString CompanyName();
QString CompanyPhone();
QString CompanyFax();
QString CompanyUrl();
QString MakerWebHost();     // host of the maker's web server
// The web host of the downloads: $VEMRA_WEB_HOST, else SysOption/WebHost, else MakerWebHost().
QString WebHost();
QString PhoneDbUrl();
// The pages of the web host, like every download.
inline const QString InfoPagePath = QStringLiteral("/Vemratip");
inline const QString NoticePagePath = QStringLiteral("/Vemra/notice");
inline const QString BannerPagePath = QStringLiteral("/Vemra/tip/");
// A path ("/...") on WebHost(); any other address as it is.
QString WebPageUrl(const QString& address);
QString InfoPageUrl();
QString NoticePageUrl();
QString BannerPageUrl();

// Fills C-style "%s" slots in order by plain substitution (never a printf format).
QString FillSlots(const QString& format, const QStringList& values);
