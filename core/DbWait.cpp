#include "core/DbWait.h"
#include "core/Public.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {
int g_boundMs = DefaultDbBusyBoundMs;
// The connection's busy time-out while waiting: short, so the window paints between tries.
constexpr int RetryTimeoutMs = ShortDbTryMs;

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
    const bool shortFirst = bool(hooks.Pump) || bool(hooks.FirstBusy);
    int own = -1;
    if (shortFirst) {
        own = busyTimeout(db);
        setBusyTimeout(db, RetryTimeoutMs);
    }
    QSqlError err = step();
    if (IsDbBusy(err)) {
        if (hooks.FirstBusy)
            hooks.FirstBusy();
        const int bound = hooks.BoundMs > 0 ? hooks.BoundMs : DbBusyBoundMs();
        if (!shortFirst) {
            own = busyTimeout(db);
            setBusyTimeout(db, RetryTimeoutMs);
        }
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
            if (IsDbBusy(err) && t.elapsed() < RetryTimeoutMs / 2)
                QThread::msleep(RetryTimeoutMs / 2);
        }
    }
    if (own >= 0)
        setBusyTimeout(db, own);
    return err;
}

QSqlError TryOnceWhenDbFree(QSqlDatabase db, const std::function<QSqlError()>& step)
{
    const int own = busyTimeout(db);
    setBusyTimeout(db, RetryTimeoutMs);
    const QSqlError err = step();
    if (own >= 0)
        setBusyTimeout(db, own);
    return err;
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
