#include "mmstool/MmsTables.h"
#include "core/Public.h"

#include "core/DbWait.h"
#include "core/Schema.h"
#include "core/SchemaObjects.h"
#include "core/UserWrite.h"
#include "mmstool/MmsFiles.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <exception>

namespace Zimbrel {

namespace {
bool tryExec(QSqlDatabase db, const QString& sql, const QVariantList& values = {})
{
    try {
        ExecSql(db, sql, values);
        return true;
    } catch (const EDbError&) {
        return false;
    }
}

bool createTelLst(QSqlDatabase db)
{
    return tryExec(db, ToolTelLstTableSql) && tryExec(db, ToolTelLstIndexSql);
}

void createIndexes(QSqlDatabase db)
{
    if (TableExists(db, MmsSendLogTable) && !tryExec(db, ToolSendLogIndexSql))
        DebugOut(QStringLiteral("Create index on Vemra_MmsSendLog error"));
    if (TableExists(db, MmsTelLstTable) && !tryExec(db, ToolTelLstIndexSql))
        DebugOut(QStringLiteral("Create index on Vemra_MmsTelLst error"));
}
} // namespace

bool TableExists(QSqlDatabase db, const QString& table)
{
    for (const QString& t : db.tables(QSql::Tables))
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TableIsEmpty(QSqlDatabase db, const QString& table)
{
    QString name;
    for (const QString& own : {DataVersionTable, MmsSendLogTable, MmsTelLstTable})
        if (own.compare(table, Qt::CaseInsensitive) == 0)
            name = own;
    if (name.isEmpty())
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select Count(*) as ARecordCount from ") + name) || !q.next())
        return false;
    return q.value(0).toLongLong() == 0;
}

void UpgradeDataBase(QSqlDatabase db)
{
    if (!TableExists(db, DataVersionTable)) {
        tryExec(db, ToolVersionTableSql);
        tryExec(db, QStringLiteral("insert into Vemra_DataVersion (DataVersion, LastUpDate) values (:a1, :a2)"),
                {QStringLiteral("1"), QStringLiteral("20101001")});
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select DataVersion, LastUpDate from Vemra_DataVersion order by ID")))
        throw EDbError(DbErrorText(q.lastError()));
    if (!q.next())
        throw EDbError(QStringLiteral("Vemra_DataVersion holds no row"));
    bool ok = false;
    const int version = q.value(0).toString().trimmed().toInt(&ok);
    q.finish();
    if (!ok)
        throw EDbError(QStringLiteral("DataVersion is not a number"));
    if (version == 1) {
        if (!TableExists(db, MmsSendLogTable))
            tryExec(db, ToolSendLogTableSql);
        if (!TableExists(db, MmsTelLstTable))
            createTelLst(db);
        tryExec(db, QStringLiteral("update Vemra_DataVersion set DataVersion=:a1, LastUpDate=:a2"),
                {QStringLiteral("2"), QStringLiteral("20101001")});
    }
    // Files written before the indexes existed get them at the next start, whatever their version.
    createIndexes(db);
}

namespace {
bool hasIndex(QSqlDatabase db, const QString& name)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("select count(*) from sqlite_master where type='index' and name=:a1")))
        return false;
    q.bindValue(QStringLiteral(":a1"), name);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// Whether the upgrade would write nothing: then it neither waits for a busy database
// nor takes its write lock.
bool upToDate(QSqlDatabase db)
{
    if (!TableExists(db, DataVersionTable))
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select DataVersion from Vemra_DataVersion order by ID")) || !q.next())
        return false;
    if (q.value(0).toString().trimmed() == QLatin1String("1"))
        return false;
    q.finish();
    return (!TableExists(db, MmsSendLogTable) || hasIndex(db, QStringLiteral("IX_Vemra_MmsSendLog_Sign"))) &&
           (!TableExists(db, MmsTelLstTable) || hasIndex(db, QStringLiteral("IX_Vemra_MmsTelLst_Sign")));
}
} // namespace

void UpgradeDataBase(QSqlDatabase db, const TDbWaitHooks& wait)
{
    if (upToDate(db))
        return;
    // One write transaction that takes the lock first: another program's lock is waited
    // for (bounded, the notice saying so) instead of failing each statement in turn.
    std::exception_ptr other;
    const QSqlError err = RunWhenDbFree(
        db,
        [&]() -> QSqlError {
            QSqlQuery begin(db);
            if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
                return begin.lastError();
            begin.finish();
            try {
                UpgradeDataBase(db);
            } catch (...) {
                other = std::current_exception();
                db.rollback();
                return {};
            }
            if (!db.commit()) {
                const QSqlError e = db.lastError();
                db.rollback();
                return e;
            }
            return {};
        },
        wait);
    if (other)
        std::rethrow_exception(other);
    if (err.isValid()) {
        if (IsDbBusy(err))
            throw EDbHeldError(err.text().trimmed(), err);
        throw EDbError(DbErrorText(err));
    }
}

QStringList MissingToolTables(QSqlDatabase db)
{
    QStringList missing;
    for (const QString& t : {DataVersionTable, MmsSendLogTable, MmsTelLstTable})
        if (!TableExists(db, t))
            missing << t;
    return missing;
}

bool RecreateTelLstTable(QSqlDatabase db)
{
    try {
        TUserWrite tr(db);
        if (TableExists(db, MmsTelLstTable))
            tryExec(db, QStringLiteral("drop table Vemra_MmsTelLst"));
        if (!createTelLst(db))
            return false;
        tr.Commit();
        return true;
    } catch (const EUserWriteRefused& e) {
        WriteErrorLog(QStringLiteral("RecreateTelLstTable Error ") + e.Message());
        return false;
    }
}

} // namespace Zimbrel
