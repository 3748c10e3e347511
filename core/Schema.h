// Tables of the main database and of the phone-location database, their seed
// rows, connection opening, key resets and compaction.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <QStringList>
#include <stdexcept>

// A statement or connection failure; the text is the user's (the database's own words go to
// the error log).
class EDbError : public std::runtime_error {
public:
    explicit EDbError(const QString& msg) : std::runtime_error(msg.toStdString()), msg_(msg) {}
    const QString& Message() const { return msg_; }

private:
    QString msg_;
};

// A statement refused because another connection holds the database's lock.
class EDbHeldError : public EDbError {
public:
    EDbHeldError(const QString& msg, const QSqlError& error) : EDbError(msg), error_(error) {}
    const QSqlError& Error() const { return error_; }

private:
    QSqlError error_;
};

// A database file (or its log) that a link stands for: SQLite would read and write
// through it, outside the data folder. The message names it for the user.
class EDbLinkError : public EDbError {
public:
    using EDbError::EDbError;
};

// The user's text for a database file or log that a link stands for.
QString DatabaseLinkText(const QString& path);

struct TTableDef {
    QString name;
    QString key; // autonumber key column; empty when the table has none
    QStringList columns; // every column, key first
    QString createSql;
};

// The program's own permanent tables of the main database, in creation order.
const QList<TTableDef>& MainTables();
// The definition of a table of the main database (case-insensitive), or nullptr.
const TTableDef* FindTable(const QString& table);
bool IsProgramTable(const QString& table);
// True when column is one of table's columns (case-insensitive); use it before
// composing a column name taken from a row or a setting into statement text.
bool IsTableColumn(const QString& table, const QString& column);
// The autonumber key of a table, or empty.
QString TableKeyColumn(const QString& table);

// Opens a SQLite file on a named connection. readOnly sets QSQLITE_OPEN_READONLY
// before opening; a read-write connection switches the file to WAL journaling.
// Both get a busy time-out. Throws EDbError when the file cannot be opened, is not
// a database, or (read-write) cannot be written; a connection made by this call is
// removed then. A connection of that name that exists already is closed and opened
// again in place, so every copy of its handle follows (after a failure it stays closed).
// configure, when given, runs on the open connection before anything is read from the file.
QSqlDatabase OpenDatabase(const QString& path, const QString& connectionName, bool readOnly,
                          int busyTimeoutMs = 5000, const std::function<void(const QSqlDatabase&)>& configure = {});
// Closes and removes a named connection (no-op when there is none).
void CloseDatabase(const QString& connectionName);
// Closes a named connection but keeps it, so the holders of its handle see it
// opened again by OpenDatabase.
void CloseDatabaseKeepingHandle(const QString& connectionName);

// The schema version this build writes (PRAGMA user_version of Data.mdb).
inline constexpr int SchemaVersion = 4;
// Creates every missing table (with its indexes), seeds each table created now, then
// runs the upgrade steps from the file's version to SchemaVersion, all in one
// transaction. Returns the names of the tables created. Throws EDbError, also for a
// file of a newer version.
QStringList EnsureMainSchema(QSqlDatabase db);
// The same, waiting as wait says while another program holds the database's write lock
// (only a file that needs changing waits); past the bound it throws EDbHeldError.
struct TDbWaitHooks;
QStringList EnsureMainSchema(QSqlDatabase db, const TDbWaitHooks& wait);
// The file's schema version (0 for a file of a build before versions).
int MainSchemaVersion(QSqlDatabase db);
// Whether a file of the program at version holds the table already (the tables an
// upgrade step adds are missing from the files of older versions).
bool TableDueAt(const QString& table, int version);
// The phone-location table MobileInfo (segment, province, city).
void EnsurePhoneDbSchema(QSqlDatabase db);

// Restarts the autonumber of one of the program's tables so the next id is one
// more than the highest id left (1 on an empty table). Throws std::invalid_argument
// for a name that is not one of the program's tables with a key, EDbError on failure.
void ResetTableKey(QSqlDatabase db, const QString& table);
// Deletes every row of the table and restarts its key, in one transaction.
void ResetTable(QSqlDatabase db, const QString& table);

// Runs one statement with positional-free named bindings; throws EDbError (EDbHeldError when
// the database is busy) with the reason in the user's words.
// Values are bound as ":a1", ":a2"... in order.
void ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values = {});

// The scratch table Temp (ID autonumber, Tel text of at most 15): created anew,
// dropped first when a leftover is in the way.
void CreateTempTable(QSqlDatabase db);
void DropTempTable(QSqlDatabase db);

// Writes a compacted copy of db into target, a file made just now for it: whatever
// stands at target or at its logs (a copy left by an earlier run, a link) is removed
// without being followed, and target is created exclusively (0600 in the data folder)
// before SQLite writes into it, so the copy lands nowhere but at that name. On failure
// nothing of the copy is left and EDbError (EDbHeldError when busy) says why in the
// user's words.
void VacuumIntoNewFile(QSqlDatabase db, const QString& target);
// Removes a database file's logs (-journal, -wal, -shm), and with them the file itself
// when logsOnly is false; a link standing there is removed, never followed.
void RemoveDatabaseFiles(const QString& file, bool logsOnly = false);
// Whether a database file's WAL logs (-wal, -shm) are beside it: the last read-write
// connection to close removes them, so while they are there a connection has the file
// open, or the last to close was read-only and left its log unfolded.
bool WalLogsBeside(const QString& file);

// The bytes free for the user on the disk of the database's folder (FreeDiskBytes);
// -1 when unknown.
qint64 DatabaseDiskFreeBytes(const QString& folder);
// Test seam: while set, DatabaseDiskFreeBytes answers with it.
void SetDiskSpaceProbe(std::function<qint64(const QString& folder)> probe);
// Empty when the disk of file's folder has room for a compacted copy of it (its
// size and its log's) and still keeps its reserve (kDiskReserveBytes); else the
// user's text saying how much it needs and how much there is.
QString CompactionRoomRefusal(const QString& file);

// Compacts a database file: VACUUM INTO "Temp.mdb" beside it, checks the copy,
// then replaces the file atomically. The file must not be open elsewhere.
// On failure the file stays as it was, the reason goes to *error and to the error
// log ("CompactDatabase Error ..."), and false is returned. A leftover Temp.mdb is
// removed first. When SQLite itself refused (a full disk, ...) or the disk has no
// room for the copy, *shown gets the reason in the user's words. pump, when given,
// runs while the copy is written and checked (it must not use the file).
bool CompactDatabase(const QString& path, QString* error = nullptr, QString* shown = nullptr,
                     const std::function<void()>& pump = {});
// Test seam: runs inside a compaction after the check that nobody else has the
// file open, just before the swap.
void SetCompactionSwapHook(std::function<void()> hook);
