#include "mmstool/MmsDM.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/StartWait.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsLogin.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsState.h"
#include "mmstool/MmsTables.h"

#include <QDir>
#include <QFileInfo>

namespace Zimbrel {

TMmsDM* MmsDM = nullptr;

TMmsDMHooks& MmsDMHooks()
{
    static TMmsDMHooks h;
    return h;
}

QString DatabaseOpenFailedText(const QString& path, const QString& why)
{
    return QStringLiteral("无法打开数据库文件：") + QDir::toNativeSeparators(path) + QStringLiteral("\n") + why +
           QStringLiteral("\n请先运行Vemra。");
}

QString MissingTablesText(const QStringList& tables, const QString& why)
{
    return QStringLiteral("数据库中缺少彩信数据表：") + tables.join(QStringLiteral("、")) +
           (why.isEmpty() ? QString() : QStringLiteral("\n") + why) + QStringLiteral("\n彩信无法发送，程序将退出。");
}

void TMmsDM::closeDatabase()
{
    MainCon = QSqlDatabase();
    CloseDatabase(MmsConName);
    useLock_.reset();
}

TMmsDM::TMmsDM(const QStringList& arguments, int stdinFd)
{
    MmsDM = this;
    DataModuleCreate(arguments, stdinFd);
}

TMmsDM::~TMmsDM()
{
    DeleteDirTree(TempPath());
    DeleteDirTree(StashPath());
    closeDatabase();
    if (::SmsApi == api_)
        ::SmsApi = nullptr;
    delete api_;
    api_ = nullptr;
    if (MmsDM == this)
        MmsDM = nullptr;
}

void TMmsDM::UpgradeMmsTemplates() { Zimbrel::UpgradeMmsTemplates(MmsDMHooks().UpgradeProgress); }

void TMmsDM::DataModuleCreate(const QStringList& arguments, int stdinFd)
{
    AppPath();
    SecureDataFolder();  // files an older build left readable
    if (QString why; !ReplaceDepotFromArchive(&why))
        CoreShowMsg(why, QStringLiteral("提示"), 0, 0);
    DeleteDirTree(TempPath());
    DeleteDirTree(StashPath());
    UpgradeMmsTemplates();

    const QString ini = ConfigIniPath();
    OpenPath = IniReadString(ini, QStringLiteral("SysPathSet"), QStringLiteral("OpenPath"), QString());
    SavePath = IniReadString(ini, QStringLiteral("SysPathSet"), QStringLiteral("SavePath"), QString());
    ImgWidth = IniReadInteger(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgWidth"), 220);
    ImgHeight = IniReadInteger(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgHeight"), 180);
    ImgStretch = IniReadBool(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgStretch"), false);

    // Vemra creates the database; without it there is nothing to log into.
    const QString path = AppPath() + DataFileName;
    // A wait says so in a notice that paints: no window is up yet.
    TStartWait wait;
    try {
        if (!QFileInfo(path).isFile())
            throw EDbError(QStringLiteral("文件不存在"));
        // A compaction of Vemra's under way ends first: this opens the new file.
        useLock_ = std::make_unique<TDatabaseUseLock>(path);
        QString why;
        if (!useLock_->LockShared(DatabaseSwapWaitMs, &why, wait.SwapWaiting()))
            throw EDbLockError(*useLock_, why);
        MainCon = OpenDatabase(path, MmsConName, false);
    } catch (const EDbLockError& e) {
        // The system's words for the debugger output; the user reads what stands in the way.
        DebugOut(e.Why());
        useLock_.reset();
        openError_ = e.Message();
        return;
    } catch (const EDbLinkError& e) {
        useLock_.reset();
        openError_ = e.Message();
        return;
    } catch (const EDbError& e) {
        useLock_.reset();
        openError_ = DatabaseOpenFailedText(path, e.Message());
        return;
    }
    // The tables are made while another program may hold the write lock: waited for as
    // Vemra's schema step waits, and the window never opens without them.
    QString upgradeWhy;
    try {
        UpgradeDataBase(MainCon, wait.DbHooks());
        DebugOut(DbUpgradeOkText);
    } catch (const EDbHeldError& e) {
        DebugOut(DbUpgradeFailedText);
        DebugOut(e.Message());
        closeDatabase();
        openError_ = DatabaseBusyAtStartText(path);
        return;
    } catch (const EDbError& e) {
        DebugOut(DbUpgradeFailedText);
        upgradeWhy = e.Message();
    } catch (...) {
        DebugOut(DbUpgradeFailedText);
    }
    const QStringList missing = MissingToolTables(MainCon);
    if (!missing.isEmpty()) {
        closeDatabase();
        openError_ = MissingTablesText(missing, upgradeWhy);
        return;
    }
    // Gateway answers an earlier send could not write while the database was busy.
    ReplayPendingSettles(MainCon);

    api_ = new TSms_API();
    ::SmsApi = api_;
    InitDomainList(*api_);
    ApplyStartupProxy(*api_);

    LoginState().CurrentUser = arguments.isEmpty() ? QString() : arguments.first();
    LoginState().CurrentPassword = ReadHandOverPassword(stdinFd);
    LoginState().Balance = 0;
    usable_ = true;
}

} // namespace Zimbrel
