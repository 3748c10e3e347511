// pDM: the data module of Vemra: database connections, the one gateway client,
// the program's date formats, the system log and the error flag.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class TSms_API;
class TDatabaseUseLock;
struct TOwedWrite;

// Connection names of the main database and the phone-location database.
inline const QString MainConName = QStringLiteral("MainCon");
inline const QString ReadMainConName = QStringLiteral("ReadMainCon");
inline const QString TelAddrConName = QStringLiteral("conTelAddr");

// The program's own date and time formats (Qt format strings); the user's
// desktop settings are never changed.
inline const QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString LongDateFormat = QStringLiteral("dddd yyyy'年'MM'月 'dd'日'");
inline const QString TimeFormat = QStringLiteral("HH:mm:ss");

class TDM {
public:
    // Runs the whole start-up of the data module (see DataModuleCreate).
    TDM();
    // Frees SmsApi and closes the connections still open.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Read/write and read-only connections to the main database; invalid
    // (every query fails with its own message) when the file could not be opened.
    QSqlDatabase MainCon;
    QSqlDatabase ReadMainCon;
    // False when the main database could not be opened (the user was told once).
    bool MainDbOpen() const;

    // Phone-location database: closed except during a look-up.
    QSqlDatabase OpenTelAddr(); // throws EDbError
    void CloseTelAddr();
    bool PhoneDbPresent() const { return phoneDbPresent_; }

    // Skin chosen in the settings (applied by the main window).
    QString SkinName;
    // Set by the version check when the gateway offers a newer client.
    bool NewVersionOffered = false;
    QString NowVersion;

    // Flag 1: good login (the flag is emptied); any other value: exit, cancelled
    // login or refused registration (the flag gets the current time).
    void SysErrorFlag(int flag);
    // One row of the system log: time, content, CurrentUser and the log type.
    void AddLog(const QString& content, const QString& logType);

    // Closes MainCon, ReadMainCon and conTelAddr (before a compaction). MainCon and
    // ReadMainCon stay registered: every copy of their handles follows a reopen.
    void CloseConnections();
    // Opens both connections again after CloseConnections, then lets every holder
    // registered with OnDatabaseReopened read its rows anew. Throws like OpenDatabases
    // (the connections then stay closed and nobody is told).
    void ReopenDatabases();

    // The start-up steps, in the order the constructor runs them (public for tests).
    void CreateDesktopShortcut();
    void CreateGatewayClient();
    void OpenDatabases();
    void ProbePhoneDb();
    void ReadSkin();
    void CheckVersion();

private:
    void ReportOpenFailure(const QString& shown, const QString& msg);
    // Tells the user of a row of ours that could neither be written nor kept for later.
    void tellFailure(const TOwedWrite& r);
    bool phoneDbPresent_ = false;
    // Held shared while MainCon and ReadMainCon are open.
    std::unique_ptr<TDatabaseUseLock> useLock_;
};

extern TDM* DM;
// The gateway client, owned by DM.
extern TSms_API* SmsApi;
// SmsApi; null before the data module exists.
TSms_API* GatewayApi();
// DM's SysErrorFlag; nothing before the data module exists.
void SetSysErrorFlag(int flag);
// File name of the running program, without folder.
extern QString ExeName;

// "无法打开数据库文件：<file>..." for a database file that could not be opened.
QString DatabaseOpenFailedText(const QString& path);
// "数据库正被其他程序占用，等待已超时：<file>...": another program held its write lock past the bound.
QString DatabaseBusyAtStartText(const QString& path);

// Message seam for core code (no widgets here): the form library installs
// ShowMsg; without a handler the text only reaches the debug output and the
// result is the first button's (OK / Yes).
using TCoreMsgHandler = std::function<int(const QString& text, const QString& caption, int type, int buttons)>;
void SetCoreMsgHandler(TCoreMsgHandler handler);
int CoreShowMsg(const QString& text, const QString& caption, int type, int buttons);

// Download seam for the phone-location database (kind 1); returns whether the
// file was downloaded in full. Without a downloader nothing is downloaded.
using TPhoneDownloader = std::function<bool(int kind)>;
void SetPhoneDownloader(TPhoneDownloader downloader);

// Self-update seam: called when the gateway offers a newer version and an update
// address; returns whether the update ran.
using TUpdateStarter = std::function<bool()>;
void SetUpdateStarter(TUpdateStarter starter);

// Whoever shows rows of the main database (a model, a frame's page) registers how
// to read them again; called after ReopenDatabases, in the order of registration,
// for as long as owner lives. A failure is logged and the others still run.
void OnDatabaseReopened(QObject* owner, std::function<void()> reread);

// While a backup, compaction or restore runs (the connections closed, or a copy being
// written while the windows paint), and after the database could not be opened again:
// the jobs and timers that use the database wait for a later turn instead of running.
bool MainDatabaseAway();
class TMainDatabaseAway {
public:
    TMainDatabaseAway();
    ~TMainDatabaseAway();
    TMainDatabaseAway(const TMainDatabaseAway&) = delete;
    TMainDatabaseAway& operator=(const TMainDatabaseAway&) = delete;
};
// The connections could not be opened again: away until the program ends.
void SetMainDatabaseLost(bool lost = true);

// Set when the program must end (the self-update replaced the program file):
// no login follows at start-up and the main window closes.
void RequestProgramEnd(bool on = true);
bool ProgramEndRequested();

// Runs a program with its arguments (no shell) in folder and waits for it,
// processing events meanwhile; the window (any QObject with an "enabled"
// property, e.g. a QWidget) is disabled while it runs. Returns the exit code,
// or -1 when it could not be started or did not end normally. show is kept for
// the callers (0 normal, 1 minimised, 2 maximised, 3 hidden) and has no effect.
int ShellExecuteAndWait(QObject* window, const QString& file, const QString& parameters, const QString& folder,
                        int show);
