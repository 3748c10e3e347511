// Waiting for a database that another connection or program holds locked: a step
// is tried again, with the window painting in between, until it gets through or a
// bound has passed.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <functional>
#include <stdexcept>

// True for SQLite's busy and locked results.
bool IsDbBusy(const QSqlError& e);

// A write given up because the database stayed busy past the bound; the text is the user's.
class EDbBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a step waits for a busy database before it gives up, in ms (30 s unless set).
int DbBusyBoundMs();
// Sets the bound; 0 or less restores the default.
void SetDbBusyBoundMs(int ms);
inline constexpr int DefaultDbBusyBoundMs = 30000;

struct TDbWaitHooks {
    // Before each further try: how long it has waited so far and the bound (the progress says so).
    std::function<void(int waitedMs, int boundMs)> Waiting;
    std::function<void()> Pump;  // every few milliseconds between tries; none when null
    // Once, when the first try found the database busy, before any waiting: the
    // moment to journal what is still to be written, in case the program ends meanwhile.
    std::function<void()> FirstBusy;
    int BoundMs = 0;             // 0: DbBusyBoundMs()
};

// Runs step (which returns the error of its statement, an invalid QSqlError on
// success). While it fails because the database is busy, it is tried again until the
// bound has passed; meanwhile the connection's own busy time-out is shortened (from the
// first try on when a pump or a journal hook is given), and restored afterwards. With a
// pump, the later tries do not wait inside SQLite: a tenth of a second apart, the pump
// runs every few milliseconds between them, so the window's thread answers what comes
// for it (paints, timers, a screen reader's requests) as it comes. Returns the error of
// the last try. A step that fails in another way is not tried again.
QSqlError RunWhenDbFree(QSqlDatabase db, const std::function<QSqlError()>& step, const TDbWaitHooks& hooks = {});

// One try of step with the short busy time-out (ShortDbTryMs) in place of the connection's
// own: a write that must not hold the window learns within a tenth of a second that the
// database is busy.
inline constexpr int ShortDbTryMs = 100;
QSqlError TryOnceWhenDbFree(QSqlDatabase db, const std::function<QSqlError()>& step);

// The same for one prepared statement with its values bound: exec() until it gets through.
QSqlError ExecWhenDbFree(QSqlDatabase db, class QSqlQuery& q, const TDbWaitHooks& hooks = {});

// Text of the progress while waiting: "数据库正忙，正在等待……（已等待N秒，最多M秒）".
QString DbWaitingText(int waitedMs, int boundMs);

// Opens a write transaction on db (BEGIN IMMEDIATE), waiting for the lock as above;
// commit or roll it back through db. A transaction that takes its write lock at its
// start never meets a busy database halfway through its writes.
QSqlError BeginWriteWhenDbFree(QSqlDatabase db, const TDbWaitHooks& hooks = {});
