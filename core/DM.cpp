#include "core/DM.h"
#include "core/PhoneDbUpdate.h"
#include "core/DatabaseLock.h"

#include "core/Guard.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/OwedWrites.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/SecretStore.h"
#include "core/SelfUpdate.h"
#include "core/SmsApi.h"
#include "core/StartWait.h"
#include "core/SysSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QMetaMethod>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <exception>
#include <vector>

TDM* DM = nullptr;
TSms_API* SmsApi = nullptr;

TSms_API* GatewayApi()
{
    return SmsApi;
}

void SetSysErrorFlag(int flag)
{
    if (DM)
        DM->SysErrorFlag(flag);
}

QString ExeName;

namespace {

TCoreMsgHandler g_msgHandler;
TPhoneDownloader g_phoneDownloader;
TUpdateStarter g_updateStarter;
bool g_endRequested = false;

constexpr int kMsgWarning = 0;
constexpr int kMsgError = 1;
constexpr int kButtonsOk = 0;
const QString kCaption = QStringLiteral("提示");

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

void SetCoreMsgHandler(TCoreMsgHandler handler) { g_msgHandler = std::move(handler); }

int CoreShowMsg(const QString& text, const QString& caption, int type, int buttons)
{
    if (g_msgHandler)
        return g_msgHandler(text, caption, type, buttons);
    qWarning().noquote() << caption << text;
    // The first button: OK, or Yes for the yes/no sets.
    return (buttons == 2 || buttons == 3) ? 0x4000 : 0x400;
}

void SetPhoneDownloader(TPhoneDownloader downloader) { g_phoneDownloader = std::move(downloader); }
void SetUpdateStarter(TUpdateStarter starter) { g_updateStarter = std::move(starter); }
namespace {
int g_away = 0;
bool g_lost = false;
} // namespace

bool MainDatabaseAway() { return g_away > 0 || g_lost; }
TMainDatabaseAway::TMainDatabaseAway() { ++g_away; }
TMainDatabaseAway::~TMainDatabaseAway() { --g_away; }
void SetMainDatabaseLost(bool lost) { g_lost = lost; }

void RequestProgramEnd(bool on) { g_endRequested = on; }
bool ProgramEndRequested() { return g_endRequested; }

TDM::TDM()
{
    DM = this;
    ExeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A download killed with the program is no use to anyone.
    RemoveStaleUpdateDownloads(AppPath(), QCoreApplication::applicationFilePath());
    // The window title of every window; a dynamic property when there is no GUI.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("applicationDisplayName", CompanyName());
    CreateDesktopShortcut();
    CreateGatewayClient();
    SetSysDateSeparator(QLatin1Char('-'));
    try {
        OpenDatabases();
    } catch (const EDbLockError& e) {
        // Not the database file's fault: the user is told what stands in the way.
        ReportOpenFailure(e.Message(), e.Why());
    } catch (const EDbHeldError& e) {
        ReportOpenFailure(DatabaseBusyAtStartText(AppPath() + DataFileName), what(e));
    } catch (const EDbLinkError& e) {
        ReportOpenFailure(e.Message(), e.Message());
    } catch (const std::exception& e) {
        ReportOpenFailure(DatabaseOpenFailedText(AppPath() + DataFileName), what(e));
    }
    try {
        ProbePhoneDb();
    } catch (const std::exception& e) {
        ReportOpenFailure(DatabaseOpenFailedText(AppPath() + PhoneDbFileName), what(e));
    }
    ReadSkin();
    CheckVersion();
}

TDM::~TDM()
{
    CloseConnections();
    MainCon = QSqlDatabase();
    ReadMainCon = QSqlDatabase();
    CloseDatabase(MainConName);
    CloseDatabase(ReadMainConName);
    delete SmsApi;
    SmsApi = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::CreateDesktopShortcut()
{
    Guarded("TDM.DataModuleCreate", [] {
        if (!IniFile().ReadBool(QStringLiteral("SysSet"), QStringLiteral("DesktopLnk"), true))
            return;
        const QString desktop = GetCommonDesktopDir();
        if (desktop.isEmpty())
            return;
        const QString link = desktop + ProductName + QStringLiteral(".lnk");
        if (LinkExists(link))
            return; // never overwrite the user's shortcut
        CreateProgramLink(link);
    });
}

void TDM::CreateGatewayClient()
{
    delete SmsApi;
    SmsApi = new TSms_API;
    TIniFile& ini = IniFile();
    const QString net = QStringLiteral("NetWorkSet");
    SmsApi->LinkType = ini.ReadInteger(net, QStringLiteral("NetType"), 0);
    for (const QString& h : BuiltInHosts())
        if (!SmsApi->DomainNameList.contains(h))
            SmsApi->DomainNameList << h;
    SmsApi->RandomServer();
    if (SmsApi->LinkType > 0) {
        SmsApi->ProxyHost = ini.ReadString(net, QStringLiteral("NetAddr"), QString());
        bool ok = false;
        const int port = ini.ReadString(net, QStringLiteral("NetPort"), QStringLiteral("80")).trimmed().toInt(&ok);
        SmsApi->ProxyPort = ok ? port : 80;
        SmsApi->ProxyUserName = ini.ReadString(net, QStringLiteral("NetUser"), QString());
        const QString stored = ini.ReadString(net, QStringLiteral("NetPW"), QString());
        SmsApi->ProxyPassword = UnprotectSecret(stored);
        // A password still stored in the clear is accepted once and stored protected.
        if (!stored.isEmpty() && !IsProtectedSecret(stored))
            Guarded("TDM.DataModuleCreate", [&] {
                ini.WriteString(net, QStringLiteral("NetPW"), ProtectSecret(SmsApi->ProxyPassword));
            });
    }
}

void TDM::OpenDatabases()
{
    // Opened in place: the handles that models and stores keep stay the live ones.
    CloseDatabaseKeepingHandle(MainConName);
    CloseDatabaseKeepingHandle(ReadMainConName);
    const QString path = AppPath() + DataFileName;
    // A compaction or restore under way (Zimbrel's or ours) ends before the file is opened.
    if (!useLock_)
        useLock_ = std::make_unique<TDatabaseUseLock>(path);
    // A wait here says so in a notice that paints: before the login there is no window yet.
    TStartWait wait;
    QString why;
    if (!useLock_->LockShared(DatabaseSwapWaitMs, &why, wait.SwapWaiting()))
        throw EDbLockError(*useLock_, why);
    try {
        QSqlDatabase rw = OpenDatabase(path, MainConName, false);
        try {
            EnsureMainSchema(rw, wait.DbHooks());
        } catch (...) {
            rw.close();
            throw;
        }
        MainCon = rw;
        ReadMainCon = OpenDatabase(path, ReadMainConName, true);
    } catch (...) {
        CloseDatabaseKeepingHandle(MainConName);
        useLock_->Unlock();
        throw;
    }
    SecureDataFolder();  // a database file made just now
}

namespace {
struct TReopenHolder {
    QPointer<QObject> owner;
    std::function<void()> reread;
};
std::vector<TReopenHolder>& reopenHolders()
{
    static std::vector<TReopenHolder> list;
    return list;
}
} // namespace

void OnDatabaseReopened(QObject* owner, std::function<void()> reread)
{
    if (owner && reread)
        reopenHolders().push_back({owner, std::move(reread)});
}

void TDM::ReopenDatabases()
{
    OpenDatabases();
    auto& list = reopenHolders();
    std::erase_if(list, [](const TReopenHolder& h) { return h.owner.isNull(); });
    // A holder may close a frame or make a new one meanwhile: run over a copy.
    const std::vector<TReopenHolder> now = list;
    for (const TReopenHolder& h : now) {
        if (h.owner.isNull())
            continue;
        try {
            h.reread();
        } catch (const std::exception& e) {
            WriteErrorLog(QStringLiteral("TDM.ReopenDatabases Error ") + what(e));
        }
    }
}

void TDM::ProbePhoneDb()
{
    const QString file = AppPath() + PhoneDbFileName;
    phoneDbPresent_ = false;
    auto download = [] { return g_phoneDownloader && g_phoneDownloader(1); };
    if (QFileInfo::exists(file)) {
        try {
            OpenTelAddr();
            phoneDbPresent_ = true;
        } catch (const EDbError&) {
            CloseTelAddr();
            if (download()) {
                OpenTelAddr(); // a failure here reaches the start-up guard
                phoneDbPresent_ = true;
            }
        }
    } else if (download()) {
        try {
            OpenTelAddr();
            phoneDbPresent_ = true;
        } catch (const EDbError&) {
        }
    }
    CloseTelAddr();
}

QSqlDatabase TDM::OpenTelAddr()
{
    return OpenPhoneDb(AppPath() + PhoneDbFileName, TelAddrConName);
}

void TDM::CloseTelAddr() { CloseDatabase(TelAddrConName); }

void TDM::ReadSkin()
{
    SkinName = IniFile().ReadString(QStringLiteral("SysSkin"), QStringLiteral("skin"), QStringLiteral("iMaginary"));
}

void TDM::CheckVersion()
{
    NewVersionOffered = false;
    NowVersion.clear();
    try {
        TUpdateVerInfo_Re re;
        SmsApi->SendUpdateVersion(1, re);
        if (re.replyCode != 1)
            return;
        LoginState().UpdateUrl = re.updateUrl;
        NowVersion = re.nowVersion;
        if (IsNewVersion(re.nowVersion) && !LoginState().UpdateUrl.isEmpty()) {
            NewVersionOffered = true;
            QCoreApplication::processEvents();
            if (g_updateStarter && g_updateStarter())
                qDebug() << "升级成功...";
        }
    } catch (...) {
        // An unreachable gateway or a bad reply: nothing is shown.
    }
}

QString DatabaseBusyAtStartText(const QString& path)
{
    return QStringLiteral("数据库正被其他程序占用，等待已超时：%1\n请等该程序结束后再启动本程序。")
        .arg(QDir::toNativeSeparators(path));
}

QString DatabaseOpenFailedText(const QString& path)
{
    return QStringLiteral("无法打开数据库文件：%1\n该文件不存在、已损坏或没有读写权限。").arg(QDir::toNativeSeparators(path));
}

void TDM::ReportOpenFailure(const QString& shown, const QString& msg)
{
    // The driver's own words go to the log; the user reads which file and why in Chinese.
    CoreShowMsg(shown, kCaption, kMsgError, kButtonsOk);
    WriteErrorLog(QStringLiteral("TDM.DataModuleCreate Error ") + msg);
}

bool TDM::MainDbOpen() const { return MainCon.isValid() && MainCon.isOpen(); }

void TDM::CloseConnections()
{
    CloseDatabaseKeepingHandle(MainConName);
    CloseDatabaseKeepingHandle(ReadMainConName);
    CloseTelAddr();
    if (useLock_)
        useLock_->Unlock();
}

void TDM::SysErrorFlag(int flag)
{
    // As a log row: a busy database keeps the flag for later instead of holding the
    // login for the connection's time-out; another failure is told.
    tellFailure(SetErrorFlagRow(MainCon, flag == 1 ? QStringLiteral("") : nowText()));
}

void TDM::AddLog(const QString& content, const QString& logType)
{
    // A busy database keeps the row for later, as the send paths' rows are kept; only
    // another failure is the user's to hear about.
    tellFailure(AddSysLogRow(MainCon, content, logType));
}

void TDM::tellFailure(const TOwedWrite& r)
{
    // A row kept for later is no failure to tell.
    if (r.Outcome != TOwedWrite::Written && !r.Busy && MainDbOpen())
        CoreShowMsg(r.Error.trimmed(), kCaption, kMsgError, kButtonsOk);
}

int ShellExecuteAndWait(QObject* window, const QString& file, const QString& parameters, const QString& folder,
                        int show)
{
    Q_UNUSED(show);
    const QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile() || !fi.isExecutable())
        return -1;
    QProcess proc;
    proc.setProgram(fi.absoluteFilePath());
    // The parameters are split like a command line, but no shell ever sees them.
    proc.setArguments(QProcess::splitCommand(parameters));
    if (!folder.isEmpty())
        proc.setWorkingDirectory(folder);
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.start();
    if (!proc.waitForStarted(10000))
        return -1;
    if (window)
        window->setProperty("enabled", false);
    while (proc.state() != QProcess::NotRunning) {
        if (QCoreApplication::closingDown())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        proc.waitForFinished(10);
    }
    if (window) {
        window->setProperty("enabled", true);
        for (const char* slot : {"show", "raise"})
            if (window->metaObject()->indexOfMethod((QByteArray(slot) + "()").constData()) >= 0)
                QMetaObject::invokeMethod(window, slot);
    }
    if (proc.state() != QProcess::NotRunning)
        return -1; // the program is terminating; the child is left to end on its own
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}
