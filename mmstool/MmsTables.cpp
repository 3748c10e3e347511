#include "mmstool/MmsTables.h"
#include "core/Public.h"

#include "core/Schema.h"
#include "mmstool/MmsFiles.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace Zimbrel {

namespace {
const QString kCreateVersion = QStringLiteral(
    "create table Vemra_DataVersion (ID integer primary key autoincrement, DataVersion varchar(50), "
    "LastUpDate varchar(50))");
// SendTime holds local time as "YYYY-MM-DD HH:MM:SS" text.
const QString kCreateSendLog = QStringLiteral(
    "create table Vemra_MmsSendLog (ID integer primary key autoincrement, TelCount int default 1, "
    "MobilePhone varchar(15) default '0', ClientName varchar(50), TMmsPath varchar(150), "
    "SendTime datetime default (datetime('now','localtime')), TelPacketSign varchar(50), SendSign int default 0)");
const QString kCreateTelLst = QStringLiteral(
    "create table Vemra_MmsTelLst (ID integer primary key autoincrement, MobilePhone varchar(15), "
    "TelPacketSign varchar(50))");
// The send and the record views find a packet's numbers by its key.
const QString kIndexTelLst =
    QStringLiteral("create index if not exists IX_Vemra_MmsTelLst_Sign on Vemra_MmsTelLst(TelPacketSign)");
// Every packet claims and settles its row by its key, and a resend takes a waiting row
// over by it: without an index each of these reads the whole send history.
const QString kIndexSendLogSign =
    QStringLiteral("create index if not exists IX_Vemra_MmsSendLog_Sign on Vemra_MmsSendLog(TelPacketSign)");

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
    return tryExec(db, kCreateTelLst) && tryExec(db, kIndexTelLst);
}

void createIndexes(QSqlDatabase db)
{
    if (TableExists(db, MmsSendLogTable) && !tryExec(db, kIndexSendLogSign))
        DebugOut(QStringLiteral("Create index on Vemra_MmsSendLog error"));
    if (TableExists(db, MmsTelLstTable) && !tryExec(db, kIndexTelLst))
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
        tryExec(db, kCreateVersion);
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
            tryExec(db, kCreateSendLog);
        if (!TableExists(db, MmsTelLstTable))
            createTelLst(db);
        tryExec(db, QStringLiteral("update Vemra_DataVersion set DataVersion=:a1, LastUpDate=:a2"),
                {QStringLiteral("2"), QStringLiteral("20101001")});
    }
    // Files written before the indexes existed get them at the next start, whatever their version.
    createIndexes(db);
}

bool RecreateTelLstTable(QSqlDatabase db)
{
    if (!db.transaction())
        return false;
    if (TableExists(db, MmsTelLstTable))
        tryExec(db, QStringLiteral("drop table Vemra_MmsTelLst"));
    if (!createTelLst(db)) {
        db.rollback();
        return false;
    }
    return db.commit();
}

} // namespace Zimbrel
