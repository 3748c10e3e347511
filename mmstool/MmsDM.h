// TMmsDM: the data module of the MMS tool: the working folders, the depot and
// its upgrade, the settings, the connection to Vemra's database and the one
// gateway client.
#pragma once

#include "mmstool/MmsPackage.h"
#include "core/DatabaseLock.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TSms_API;

namespace Zimbrel {

inline const QString MmsConName = QStringLiteral("MmsMainCon");

// What the forms give the data module: the template upgrade's progress dialog
// and the message box (through core's message seam otherwise).
struct TMmsDMHooks {
    TUpgradeProgress UpgradeProgress;
};
TMmsDMHooks& MmsDMHooks();

class TMmsDM {
public:
    // Runs DataModuleCreate; arguments are the program's (the first is the account name).
    explicit TMmsDM(const QStringList& arguments = {}, int stdinFd = 0);
    // DataModuleDestroy: Temp removed, the gateway client freed.
    ~TMmsDM();
    TMmsDM(const TMmsDM&) = delete;
    TMmsDM& operator=(const TMmsDM&) = delete;

    // False when Data.mdb could not be opened: the program ends after the message.
    bool Usable() const { return usable_; }
    QString OpenError() const { return openError_; }

    QSqlDatabase MainCon;
    TSms_API* Api() const { return api_; }

    void UpgradeMmsTemplates();

private:
    void DataModuleCreate(const QStringList& arguments, int stdinFd);
    void closeDatabase();
    bool usable_ = false;
    QString openError_;
    // Held shared while MainCon is open: Vemra's compaction waits for it.
    std::unique_ptr<TDatabaseUseLock> useLock_;
    TSms_API* api_ = nullptr;
};

extern TMmsDM* MmsDM;

inline const QString DbUpgradeOkText = QStringLiteral("数据库升级成功！");
inline const QString DbUpgradeFailedText = QStringLiteral("数据库升级失败！");
QString DatabaseOpenFailedText(const QString& path, const QString& why);
// The start stopped because the file lacks the tool's tables (why: the upgrade's failure, if any).
QString MissingTablesText(const QStringList& tables, const QString& why);

} // namespace Zimbrel
