// Every schema object the two programs make in the main database (tables, indexes,
// triggers; no views), and the check that brings a database from elsewhere down to
// exactly these before it may stand in for the user's: a trigger or view of a
// stranger's would run with every write the program makes.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Zimbrel's own tables and indexes (made by its start; the check here knows them too).
inline const QString ToolVersionTableSql = QStringLiteral(
    "create table Vemra_DataVersion (ID integer primary key autoincrement, DataVersion varchar(50), "
    "LastUpDate varchar(50))");
// SendTime holds local time as "YYYY-MM-DD HH:MM:SS" text.
inline const QString ToolSendLogTableSql = QStringLiteral(
    "create table Vemra_MmsSendLog (ID integer primary key autoincrement, TelCount int default 1, "
    "MobilePhone varchar(15) default '0', ClientName varchar(50), TMmsPath varchar(150), "
    "SendTime datetime default (datetime('now','localtime')), TelPacketSign varchar(50), SendSign int default 0)");
inline const QString ToolTelLstTableSql = QStringLiteral(
    "create table Vemra_MmsTelLst (ID integer primary key autoincrement, MobilePhone varchar(15), "
    "TelPacketSign varchar(50))");
// The send and the record views find a packet's numbers by its key.
inline const QString ToolTelLstIndexSql =
    QStringLiteral("create index if not exists IX_Vemra_MmsTelLst_Sign on Vemra_MmsTelLst(TelPacketSign)");
// Every packet claims and settles its row by its key, and a resend takes a waiting row
// over by it: without an index each of these reads the whole send history.
inline const QString ToolSendLogIndexSql =
    QStringLiteral("create index if not exists IX_Vemra_MmsSendLog_Sign on Vemra_MmsSendLog(TelPacketSign)");

// The keys of owed writes already written (core/OwedWrites).
inline const QString OwedWrittenTableSql = QStringLiteral(
    "create table if not exists TOwedWritten(FKey text primary key, FJournal text not null)");
inline const QString OwedPassesTableSql = QStringLiteral(
    "create table if not exists TOwedPasses(FId text primary key, FJournal text not null, FKeys text not null)");

struct TSchemaObject {
    QString type;   // table, index, trigger, view
    QString name;
    QString table;  // the table it belongs to
    QString sql;    // as SQLite keeps it
};

// The objects of db but SQLite's own (sqlite_sequence, the indexes of its keys, ...).
QList<TSchemaObject> ReadSchemaObjects(QSqlDatabase db);
// The program's own, as both programs make them in a new file of this build.
const QList<TSchemaObject>& ProgramSchemaObjects();

struct TSchemaCleanup {
    QStringList Dropped;  // what went, in the user's words ("触发器 X")
    QString Refusal;      // not empty: the file cannot be used; why, in the user's words
};
// What the user reads when a file lacks one of the program's tables.
QString MissingTableText(const QString& table);
// Brings db, a copy of the program's own that nothing else uses, to the program's
// schema: a file of a newer build is refused before anything is written; triggers and
// views not the program's go before any write could run them; an older file is
// upgraded; tables, indexes, triggers and views the program does not make are dropped
// (said in Dropped), the program's own indexes and triggers made where missing; a file
// lacking one of the program's tables, or holding one of them in another shape, is
// refused. Throws EDbError when a statement fails.
TSchemaCleanup KeepOnlyProgramSchema(QSqlDatabase db);
