#include "core/DataMaintenance.h"
#include "platform/FileModes.h"
#include "platform/DatabaseFiles.h"

#include "core/DatabaseLock.h"
#include "core/DbPump.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SchemaObjects.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

namespace {
QString Canonical(const QString& path)
{
    const QFileInfo fi(path);
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
}

bool Fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// VACUUM INTO from a read-only connection opened for this copy alone.
bool CopyThroughOwnConnection(const QString& source, const QString& target, QString* why,
                              const std::function<void()>& pump)
{
    const QString conn = QStringLiteral("copysrc-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    try {
        QSqlDatabase src = OpenDatabase(source, conn, true);
        try {
            const TStatementPump painting(src, pump);
            VacuumIntoNewFile(src, target);
            ok = true;
        } catch (const EDbError& e) {
            Fail(why, e.Message());
        }
        src = QSqlDatabase();
    } catch (const EDbError& e) {
        Fail(why, QStringLiteral("无法读取数据库文件：") + e.Message());
    }
    CloseDatabase(conn);
    return ok;
}

QString TempName(const QString& dir, const QString& stem)
{
    return dir + QLatin1Char('.') + stem + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QStringLiteral(".tmp");
}

// The checked copy under its new name: it opens and holds the program's tables.
bool OpensWithTables(const QString& file, QString* why)
{
    const QString conn = QStringLiteral("restorecheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    try {
        QSqlDatabase db = OpenDatabase(file, conn, true);
        const QStringList tables = db.tables();
        for (const TTableDef& t : MainTables())
            if (reason.isEmpty() && !tables.contains(t.name, Qt::CaseInsensitive))
                reason = MissingTableText(t.name);
        db = QSqlDatabase();
    } catch (const EDbError& e) {
        reason = QStringLiteral("无法读取数据库文件：") + e.Message();
    }
    CloseDatabase(conn);
    return reason.isEmpty() || Fail(why, reason);
}

// Everything a restored file must pass, on the copy and before it replaces anything:
// the version of the build that wrote it, the program's schema and nothing else (what
// went is said in dropped), then every page sound.
bool ReadyCopy(const QString& copy, QString* why, QStringList* dropped, const std::function<void()>& pump)
{
    const QString conn = QStringLiteral("restoreready-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    try {
        QSqlDatabase db = OpenDatabase(copy, conn, false);
        {
            const TStatementPump painting(db, pump);
            const TSchemaCleanup c = KeepOnlyProgramSchema(db);
            reason = c.Refusal;
            if (dropped)
                *dropped = c.Dropped;
        }
        db = QSqlDatabase();
    } catch (const EDbError& e) {
        reason = QStringLiteral("无法读取数据库文件：") + e.Message();
    }
    CloseDatabase(conn);
    if (reason.isEmpty() && FileCheckResult(copy, "PRAGMA integrity_check", pump) != QLatin1String("ok"))
        reason = QStringLiteral("数据库文件已损坏");
    RemoveDatabaseFiles(copy, true);
    return reason.isEmpty() || Fail(why, reason);
}

// DataBak/replaced-<time>.MDB, with a number added while that name is taken, so
// restores within one second each keep their own file.
QString KeptName()
{
    const QString stem = BackupFolder() + QStringLiteral("replaced-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString name = stem + QStringLiteral(".MDB");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".MDB");
    return name;
}
} // namespace

QString BackupFolder() { return AppPath() + QStringLiteral("DataBak/"); }

QString DefaultBackupName()
{
    return BackupFolder() + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral(".MDB");
}

bool BackupDatabase(const QString& liveFile, const QString& target, QString* why, const std::function<void()>& pump)
{
    if (target.trimmed().isEmpty())
        return Fail(why, QStringLiteral("请指定备份文件！"));
    // Written under the name given: a link on the way inside the data folder is
    // replaced, never followed; the live file is recognised behind any link.
    const QString t = QDir::cleanPath(QFileInfo(target.trimmed()).absoluteFilePath());
    const QString live = Canonical(liveFile);
    for (const QString& own : WithSqliteLogs(live))
        if (Canonical(t).compare(own, Qt::CaseSensitive) == 0)
            return Fail(why, QStringLiteral("不能备份到正在使用的数据库文件！"));
    const QString dir = QFileInfo(t).absolutePath() + QLatin1Char('/');
    if (!MakeFolders(dir))
        return Fail(why, QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(dir));
    const QString temp = TempName(dir, QFileInfo(t).fileName());
    // A connection of its own: a statement a view still has open on the program's
    // connections never stands in the way (VACUUM refuses to run beside one).
    if (!CopyThroughOwnConnection(liveFile, temp, why, pump)) {
        // The target's folder is what the copy could not open.
        if (why && *why == QStringLiteral("无法打开数据库文件。"))
            *why = QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(t);
        return false;
    }
    const int before = ExistingFileMode(t);
    // A backup of the same minute replaces the earlier one.
    if (QFileInfo::exists(t) && !QFile::remove(t)) {
        QFile::remove(temp);
        return Fail(why, QStringLiteral("无法替换文件：") + QDir::toNativeSeparators(t));
    }
    if (!RenameFile(temp, t)) {
        QFile::remove(temp);
        return Fail(why, QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(t));
    }
    // Private in the data folder; one the user puts elsewhere keeps the mode of the file it replaced.
    FixFileMode(t, before);
    return true;
}

bool IsRestoreName(const QString& name)
{
    return name.contains(QLatin1String(".mdb")) || name.contains(QLatin1String(".MDB"));
}

QString PrepareRestore(const QString& source, QString* why, QStringList* dropped, const std::function<void()>& pump)
{
    if (!QFileInfo(source).isFile()) {
        Fail(why, QStringLiteral("无法读取数据库文件：") + QDir::toNativeSeparators(source));
        return {};
    }
    const QString copy = TempName(AppPath(), QStringLiteral("restore"));
    // The copy is checked and made the program's own; the bytes checked are the ones swapped in.
    if (!CopyThroughOwnConnection(source, copy, why, pump) || !ReadyCopy(copy, why, dropped, pump)) {
        RemoveDatabaseFiles(copy);
        return {};
    }
    return copy;
}

namespace {
std::function<void()>& restoreSwapHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetRestoreSwapHook(std::function<void()> hook) { restoreSwapHook() = std::move(hook); }

bool SwapInRestore(const QString& copy, const QString& liveFile, QString* why, QString* keptAs)
{
    // Nobody opens the file from the check below until the restored one is in place.
    TDatabaseUseLock swap(QFileInfo(liveFile).absoluteFilePath());
    QString held;
    if (!swap.LockExclusive(DatabaseUseWaitMs, &held)) {
        WriteErrorLog(QStringLiteral("SwapInRestore Error ") + held);
        QFile::remove(copy);
        return Fail(why, swap.Failure() == TDatabaseUseLock::TFailure::InUse ? QStringLiteral("数据库仍在使用中，无法还原。")
                                                                           : DatabaseLockFailedText(swap));
    }
    // A read-only connection closing last leaves the log files behind; the last
    // read-write one folds them in. A log left over would be paired with the new file.
    if (WalLogsBeside(liveFile)) {
        const QString conn = QStringLiteral("restorefold-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        try {
            QSqlDatabase db = OpenDatabase(liveFile, conn, false, 1000);
            QSqlQuery q(db);
            // A checkpoint that fails leaves the log, and the check below refuses.
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                WriteErrorLog(QStringLiteral("SwapInRestore Error ") + q.lastError().text());
            q.finish();
            db = QSqlDatabase();
        } catch (const EDbError&) {
        }
        CloseDatabase(conn);
    }
    if (WalLogsBeside(liveFile)) {
        QFile::remove(copy);
        return Fail(why, QStringLiteral("数据库仍在使用中，无法还原。"));
    }
    MakeFolders(BackupFolder());
    const QString kept = KeptName();
    const bool hadOld = QFileInfo::exists(liveFile);
    // Renamed, never copied: QFile::rename falls back to a copy, which opens the file.
    if (hadOld && !RenameFile(liveFile, kept)) {
        QFile::remove(copy);
        return Fail(why, QStringLiteral("无法移走原数据库文件。"));
    }
    FixFileMode(copy, -1);
    if (!RenameFile(copy, liveFile)) {
        if (hadOld)
            RenameFile(kept, liveFile);
        QFile::remove(copy);
        return Fail(why, QStringLiteral("无法放入还原的数据库文件。"));
    }
    if (restoreSwapHook())
        restoreSwapHook()();
    // The checked copy only changed its name: opening it under the new one is enough.
    QString reason;
    if (!OpensWithTables(liveFile, &reason)) {
        RemoveDatabaseFiles(liveFile);
        if (hadOld)
            RenameFile(kept, liveFile);
        return Fail(why, reason + (hadOld ? QStringLiteral("\n原数据库文件已放回原处。") : QString()));
    }
    if (keptAs)
        *keptAs = hadOld ? kept : QString();
    return true;
}

bool UndoRestore(const QString& liveFile, const QString& kept, QString* why)
{
    TDatabaseUseLock swap(QFileInfo(liveFile).absoluteFilePath());
    QString held;
    if (!swap.LockExclusive(DatabaseUseWaitMs, &held)) {
        WriteErrorLog(QStringLiteral("UndoRestore Error ") + held);
        return Fail(why, QStringLiteral("无法放回原数据库文件，它保存在：") + QDir::toNativeSeparators(kept));
    }
    // The restored file is only a copy of the backup, which stays where it was.
    RemoveDatabaseFiles(liveFile);
    if (!RenameFile(kept, liveFile))
        return Fail(why, QStringLiteral("无法放回原数据库文件，它保存在：") + QDir::toNativeSeparators(kept));
    return true;
}

QString CheckLookupNumber(const QString& number)
{
    const QString n = number.trimmed();
    if (!n.startsWith(QLatin1Char('1')) || n.size() <= 6)
        return QStringLiteral("手机号码输入错误！");
    return {};
}
