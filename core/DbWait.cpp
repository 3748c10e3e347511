#include "core/DbWait.h"
#include "core/Public.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {
int g_boundMs = DefaultDbBusyBoundMs;
int busyTimeout(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
        return q.value(0).toInt();
    return -1;
}

void setBusyTimeout(QSqlDatabase& db, int ms)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout=") + QString::number(ms));
}

// The connection's busy time-out, short from Shorten() on (so the window paints between
// tries), its own again when the scope ends.
class TShortBusyTimeout {
public:
    explicit TShortBusyTimeout(QSqlDatabase& db) : db_(db) {}
    ~TShortBusyTimeout()
    {
        if (own_ >= 0)
            setBusyTimeout(db_, own_);
    }
    TShortBusyTimeout(const TShortBusyTimeout&) = delete;
    TShortBusyTimeout& operator=(const TShortBusyTimeout&) = delete;
    void Shorten()
    {
        if (shortened_)
            return;
        shortened_ = true;
        own_ = busyTimeout(db_);
        setBusyTimeout(db_, ShortDbTryMs);
    }

private:
    QSqlDatabase& db_;
    bool shortened_ = false;
    int own_ = -1;
};
} // namespace

bool IsDbBusy(const QSqlError& e)
{
    // A failed COMMIT reaches us without SQLite's code, only its words; it is busy all the same.
    const int code = SqliteResultCode(e);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

int DbBusyBoundMs()
{
    return g_boundMs;
}

void SetDbBusyBoundMs(int ms)
{
    g_boundMs = ms > 0 ? ms : DefaultDbBusyBoundMs;
}

QSqlError RunWhenDbFree(QSqlDatabase db, const std::function<QSqlError()>& step, const TDbWaitHooks& hooks)
{
    // A caller that keeps a window painting, or has something to journal, must not sit
    // out the connection's own (long) busy time-out before its first pump or journal.
    TShortBusyTimeout timeout(db);
    if (hooks.Pump || hooks.FirstBusy)
        timeout.Shorten();
    QSqlError err = step();
    if (IsDbBusy(err)) {
        if (hooks.FirstBusy)
            hooks.FirstBusy();
        const int bound = hooks.BoundMs > 0 ? hooks.BoundMs : DbBusyBoundMs();
        timeout.Shorten();
        QElapsedTimer clock;
        clock.start();
        while (IsDbBusy(err) && clock.elapsed() < bound) {
            if (hooks.Waiting)
                hooks.Waiting(int(clock.elapsed()), bound);
            if (hooks.Pump)
                hooks.Pump();
            QElapsedTimer t;
            t.start();
            err = step();
            // A busy answer that came at once (a stale read snapshot) would spin.
            if (IsDbBusy(err) && t.elapsed() < ShortDbTryMs / 2)
                QThread::msleep(ShortDbTryMs / 2);
        }
    }
    return err;
}

QSqlError TryOnceWhenDbFree(QSqlDatabase db, const std::function<QSqlError()>& step)
{
    TShortBusyTimeout timeout(db);
    timeout.Shorten();
    return step();
}

QSqlError ExecWhenDbFree(QSqlDatabase db, QSqlQuery& q, const TDbWaitHooks& hooks)
{
    return RunWhenDbFree(db, [&q] { return q.exec() ? QSqlError() : q.lastError(); }, hooks);
}

QString DbWaitingText(int waitedMs, int boundMs)
{
    return QStringLiteral("数据库正忙，正在等待……（已等待") + QString::number(waitedMs / 1000)
           + QStringLiteral("秒，最多") + QString::number((boundMs + 999) / 1000) + QStringLiteral("秒）");
}

QSqlError BeginWriteWhenDbFree(QSqlDatabase db, const TDbWaitHooks& hooks)
{
    QSqlQuery q(db);
    return RunWhenDbFree(
        db, [&q] { return q.exec(QStringLiteral("BEGIN IMMEDIATE")) ? QSqlError() : q.lastError(); }, hooks);
}
