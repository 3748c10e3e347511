#include "core/DbPump.h"

#include <QFile>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <future>

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // Only the Qt SQLite driver hands out a handle whose type name is sqlite3*; any other driver
    // yields null.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

bool TransactionOpen(const QSqlDatabase& db)
{
    sqlite3* h = SqliteHandle(db);
    return h && sqlite3_get_autocommit(h) == 0;
}

TStatementPump::TStatementPump(const QSqlDatabase& db, std::function<void()> pump) : pump_(std::move(pump))
{
    if (!pump_)
        return;
    h_ = SqliteHandle(db);
    since_.start();
    if (h_)
        sqlite3_progress_handler(h_, 1000, &TStatementPump::tick, this);
}

TStatementPump::~TStatementPump()
{
    if (h_)
        sqlite3_progress_handler(h_, 0, nullptr, nullptr);
}

int TStatementPump::tick(void* self)
{
    auto* p = static_cast<TStatementPump*>(self);
    // SQLite calls this every 1000 virtual-machine steps, but the pump runs only once PumpEveryMs
    // (40 ms) has passed since it last ran.
    if (p->since_.elapsed() >= PumpEveryMs) {
        p->pump_();
        p->since_.restart();
    }
    return 0;  // never interrupts the statement
}

void RunPumped(const std::function<void()>& work, const std::function<void()>& pump)
{
    if (!pump) {
        work();
        return;
    }
    std::future<void> done = std::async(std::launch::async, work);
    while (done.wait_for(std::chrono::milliseconds(PumpEveryMs)) != std::future_status::ready)
        pump();
    // get() rethrows, on this thread, whatever the work threw.
    done.get();  // what the work threw
}

QString FileCheckResult(const QString& file, const char* pragma, const std::function<void()>& pump)
{
    const QByteArray name = QFile::encodeName(file);
    QString result;
    RunPumped(
        [&] {
            sqlite3* h = nullptr;
            if (sqlite3_open_v2(name.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) ==
                SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(h, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                    result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                sqlite3_finalize(st);
            }
            // Closed even when opening failed, since SQLite may hand back a handle then; closing a
            // null handle does nothing.
            sqlite3_close(h);
        },
        pump);
    return result;
}
