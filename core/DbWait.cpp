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
// tries) or none from NoWait() on, its own again when the scope ends.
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
    void Shorten() { use(ShortDbTryMs); }
    void NoWait() { use(0); }

private:
    void use(int ms)
    {
        if (now_ == ms)
            return;
        if (now_ < 0)
            own_ = busyTimeout(db_);
        now_ = ms;
        setBusyTimeout(db_, ms);
    }
    QSqlDatabase& db_;
    int now_ = -1;
    int own_ = -1;
};

// Between two tries of a wait with a pump, the pump runs at least this often: what comes for
// the window's thread meanwhile (a paint, a timer, a screen reader's request) is answered
// within it, not only once a try has sat out its busy time-out.
constexpr int PumpSliceMs = 5;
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
        // With a pump a try answers at once and the time between tries is the pump's; without
        // one, SQLite waits within each try.
        if (hooks.Pump)
            timeout.NoWait();
        else
            timeout.Shorten();
        QElapsedTimer clock;
        clock.start();
        while (IsDbBusy(err) && clock.elapsed() < bound) {
            if (hooks.Waiting)
                hooks.Waiting(int(clock.elapsed()), bound);
            QElapsedTimer t;
            t.start();
            if (hooks.Pump) {
                for (;;) {
                    hooks.Pump();
                    if (t.elapsed() >= ShortDbTryMs || clock.elapsed() >= bound)
                        break;
                    QThread::msleep(PumpSliceMs);
                }
                err = step();
                continue;
            }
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
