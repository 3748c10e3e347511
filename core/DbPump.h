// Long statements on a connection of the program's own (a copy of the database, its
// check, the upgrade of a copy) keep the windows painting: SQLite calls back every
// few thousand steps of a statement, and every PumpEveryMs the pump runs.
#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <functional>

struct sqlite3;

// The SQLite handle behind a connection of the Qt driver; null for any other.
sqlite3* SqliteHandle(const QSqlDatabase& db);
// Whether a transaction is open on the connection: a statement that failed with a
// rollback (a trigger's raise(rollback), a full disk) has closed it, and what runs
// after it would be written on its own.
bool TransactionOpen(const QSqlDatabase& db);

inline constexpr int PumpEveryMs = 40;

class TStatementPump {
public:
    // Nothing happens with an empty pump. The pump must not use db itself.
    TStatementPump(const QSqlDatabase& db, std::function<void()> pump);
    ~TStatementPump();
    TStatementPump(const TStatementPump&) = delete;
    TStatementPump& operator=(const TStatementPump&) = delete;

private:
    static int tick(void* self);
    sqlite3* h_ = nullptr;
    std::function<void()> pump_;
    QElapsedTimer since_;
};

// Work in which SQLite calls nothing back (a checkpoint, the recovery of a log) runs on
// a thread of its own while the pump runs every PumpEveryMs; without a pump it runs
// here. The work uses no connection of Qt's, the pump none of the work's.
void RunPumped(const std::function<void()>& work, const std::function<void()>& pump);

// The first row of a check of a whole file ("PRAGMA integrity_check", "PRAGMA quick_check":
// "ok" when every page is sound) on a read-only connection of its own, run as RunPumped
// runs its work: SQLite checks each table in one step that calls nothing back. Empty
// when the file does not open or the check fails; a link at file is not followed.
QString FileCheckResult(const QString& file, const char* pragma, const std::function<void()>& pump);
