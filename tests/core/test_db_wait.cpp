#include "core/DbWait.h"
#include "core/Schema.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A file with one table, a connection that writes and a second one that can hold the write lock.
struct Locked {
    TempHome home;
    QSqlDatabase db, holder;
    QObject timers;
    Locked()
    {
        db = OpenDatabase(home.file("w.db"), "waitW", false, 200);
        holder = OpenDatabase(home.file("w.db"), "waitH", false, 200);
        QSqlQuery(db).exec("create table t(a integer)");
    }
    ~Locked()
    {
        db = holder = QSqlDatabase();
        CloseDatabase("waitW");
        CloseDatabase("waitH");
    }
    void hold() { ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN IMMEDIATE")); }
    void releaseAfter(int ms)
    {
        // Dies with the case: a release due after its end never runs into a later case.
        QTimer::singleShot(ms, &timers, [this] { QSqlQuery(holder).exec("COMMIT"); });
    }
    int rows()
    {
        QSqlQuery q(db);
        q.exec("select count(*) from t");
        q.next();
        return q.value(0).toInt();
    }
    int busyTimeout()
    {
        QSqlQuery q(db);
        q.exec("PRAGMA busy_timeout");
        q.next();
        return q.value(0).toInt();
    }
};

struct WaitCase {
    const char* name;
    int releaseMs;  // -1: never within the test
    int boundMs;
    bool written;
};
class DbWaitCases : public ::testing::TestWithParam<WaitCase> {};
} // namespace

TEST_P(DbWaitCases, WritesOnceTheLockIsFreeWithinTheBound)
{
    const WaitCase c = GetParam();
    Locked l;
    l.hold();
    if (c.releaseMs >= 0)
        l.releaseAfter(c.releaseMs);
    QSqlQuery ins(l.db);
    ASSERT_TRUE(ins.prepare("insert into t(a) values(:a1)"));
    ins.bindValue(":a1", 7);
    int waits = 0, lastWaited = -1, firstBusy = 0;
    bool waitedGrows = true;
    TDbWaitHooks h;
    h.BoundMs = c.boundMs;
    h.Pump = [] { QCoreApplication::processEvents(); };
    h.FirstBusy = [&] { EXPECT_EQ(waits, 0) << "before any waiting"; ++firstBusy; };
    h.Waiting = [&](int waited, int bound) {
        ++waits;
        waitedGrows = waitedGrows && waited >= lastWaited && bound == c.boundMs;
        lastWaited = waited;
    };
    QElapsedTimer t;
    t.start();
    const QSqlError err = ExecWhenDbFree(l.db, ins, h);
    const qint64 took = t.elapsed();
    EXPECT_EQ(!err.isValid(), c.written) << err.text().toStdString();
    EXPECT_EQ(IsDbBusy(err), !c.written);
    EXPECT_GT(waits, 0);
    EXPECT_EQ(firstBusy, 1);
    EXPECT_TRUE(waitedGrows);
    if (!c.written) {
        EXPECT_GE(took, c.boundMs);
    }
    // Gives up about when the bound ends, not a whole busy time-out of the connection later.
    EXPECT_LT(took, c.boundMs + 1500);
    EXPECT_EQ(l.busyTimeout(), 200) << "the connection's own time-out is back";
    QSqlQuery(l.holder).exec("ROLLBACK");
    EXPECT_EQ(l.rows(), c.written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Lock, DbWaitCases,
                         ::testing::Values(WaitCase{"FreedSoon", 400, 3000, true},
                                           WaitCase{"FreedJustInTime", 1200, 2000, true},
                                           WaitCase{"HeldPastTheBound", -1, 800, false},
                                           WaitCase{"FreedAfterTheBound", 2500, 800, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// The programs open their connections with a busy time-out of seconds: a caller with a
// window or a journal hears of the busy database at once, not after that time-out.
TEST(DbWait, AWaitWithAPumpOrJournalDoesNotSitOutTheConnectionsTimeOut)
{
    TempHome home;
    QSqlDatabase db = OpenDatabase(home.file("s.db"), "slowW", false, 5000);
    QSqlDatabase holder = OpenDatabase(home.file("s.db"), "slowH", false, 200);
    QSqlQuery(db).exec("create table t(a integer)");
    for (const bool withPump : {true, false}) {
        SCOPED_TRACE(withPump ? "pump" : "journal only");
        ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        QElapsedTimer t;
        t.start();
        qint64 firstBusyAt = -1, firstPumpAt = -1;
        TDbWaitHooks h;
        h.BoundMs = 1500;
        h.FirstBusy = [&] { firstBusyAt = t.elapsed(); };
        if (withPump)
            h.Pump = [&] {
                if (firstPumpAt < 0)
                    firstPumpAt = t.elapsed();
            };
        QSqlQuery ins(db);
        ASSERT_TRUE(ins.prepare("insert into t(a) values(1)"));
        EXPECT_TRUE(IsDbBusy(ExecWhenDbFree(db, ins, h)));
        EXPECT_GE(firstBusyAt, 0);
        EXPECT_LT(firstBusyAt, 1000);
        if (withPump) {
            EXPECT_GE(firstPumpAt, 0);
            EXPECT_LT(firstPumpAt, 1000);
        }
        EXPECT_LT(t.elapsed(), 1500 + 1500) << "the bound, not the connection's time-out on top";
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("PRAGMA busy_timeout") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 5000);
        QSqlQuery(holder).exec("ROLLBACK");
    }
    db = holder = QSqlDatabase();
    CloseDatabase("slowW");
    CloseDatabase("slowH");
}

TEST(DbWait, AFreeDatabaseRunsTheStepOnceWithoutWaiting)
{
    Locked l;
    int tries = 0, waits = 0;
    TDbWaitHooks h;
    h.Waiting = [&](int, int) { ++waits; };
    h.FirstBusy = [&] { ++waits; };
    const QSqlError err = RunWhenDbFree(l.db, [&] {
        ++tries;
        QSqlQuery q(l.db);
        return q.exec("insert into t(a) values(1)") ? QSqlError() : q.lastError();
    }, h);
    EXPECT_FALSE(err.isValid());
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(l.rows(), 1);
}

TEST(DbWait, AnotherFailureIsNotTriedAgain)
{
    Locked l;
    int tries = 0;
    const QSqlError err = RunWhenDbFree(l.db, [&] {
        ++tries;
        QSqlQuery q(l.db);
        return q.exec("insert into missing(a) values(1)") ? QSqlError() : q.lastError();
    });
    EXPECT_TRUE(err.isValid());
    EXPECT_FALSE(IsDbBusy(err));
    EXPECT_EQ(tries, 1);
}

TEST(DbWait, AWriteTransactionWaitsForTheLockAndThenHoldsIt)
{
    Locked l;
    l.hold();
    l.releaseAfter(300);
    TDbWaitHooks h;
    h.BoundMs = 3000;
    h.Pump = [] { QCoreApplication::processEvents(); };
    ASSERT_FALSE(BeginWriteWhenDbFree(l.db, h).isValid());
    // Now the other connection is the one kept out.
    QSqlQuery other(l.holder);
    EXPECT_FALSE(other.exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(IsDbBusy(other.lastError()));
    EXPECT_TRUE(QSqlQuery(l.db).exec("insert into t(a) values(2)"));
    EXPECT_TRUE(l.db.commit());
    EXPECT_EQ(l.rows(), 1);
}

// Without the write-ahead log a commit needs the file to itself, and a reader
// keeps it busy; the driver then hands over SQLite's words without its code.
TEST(DbWait, ACommitKeptOutByAReaderIsBusyAndWaitedFor)
{
    TempHome home;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "commitW");
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "commitR");
        for (QSqlDatabase* c : {&db, &holder}) {
            c->setDatabaseName(home.file("rollback.db"));
            c->setConnectOptions("QSQLITE_BUSY_TIMEOUT=200");
            ASSERT_TRUE(c->open());
        }
        ASSERT_TRUE(QSqlQuery(db).exec("create table t(a integer)"));
        QSqlQuery reader(holder);
        ASSERT_TRUE(reader.exec("BEGIN"));
        ASSERT_TRUE(reader.exec("select count(*) from t"));
        ASSERT_TRUE(reader.next());

        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(QSqlQuery(db).exec("insert into t(a) values(1)"));
        ASSERT_FALSE(db.commit());
        EXPECT_TRUE(IsDbBusy(db.lastError())) << db.lastError().text().toStdString();
        db.rollback();

        QTimer::singleShot(300, [&] {
            reader.finish();
            QSqlQuery(holder).exec("COMMIT");
        });
        TDbWaitHooks h;
        h.BoundMs = 5000;
        h.Pump = [] { QCoreApplication::processEvents(); };
        int tries = 0;
        const QSqlError err = RunWhenDbFree(db, [&] {
            ++tries;
            if (!db.transaction())
                return db.lastError();
            QSqlQuery q(db);
            if (!q.exec("insert into t(a) values(2)") || !db.commit()) {
                const QSqlError e = q.lastError().isValid() ? q.lastError() : db.lastError();
                db.rollback();
                return e;
            }
            return QSqlError();
        }, h);
        EXPECT_FALSE(err.isValid()) << err.text().toStdString();
        EXPECT_GT(tries, 1);
        QSqlQuery count(db);
        ASSERT_TRUE(count.exec("select count(*), max(a) from t") && count.next());
        EXPECT_EQ(count.value(0).toInt(), 1);
        EXPECT_EQ(count.value(1).toInt(), 2);
    }
    QSqlDatabase::removeDatabase("commitW");
    QSqlDatabase::removeDatabase("commitR");
}

TEST(DbWait, BoundDefaultsToTensOfSecondsAndCanBeSet)
{
    EXPECT_EQ(DbBusyBoundMs(), DefaultDbBusyBoundMs);
    EXPECT_GE(DefaultDbBusyBoundMs, 20000);
    SetDbBusyBoundMs(1500);
    EXPECT_EQ(DbBusyBoundMs(), 1500);
    SetDbBusyBoundMs(0);
    EXPECT_EQ(DbBusyBoundMs(), DefaultDbBusyBoundMs);
    EXPECT_EQ(DbWaitingText(4200, 30000), QStringLiteral("数据库正忙，正在等待……（已等待4秒，最多30秒）"));
}

// A screen reader's request reaches the window's thread as a call from another thread that
// waits for its answer. While a write waits for the lock, each such call is answered within a
// few milliseconds, not once a try of the database has given up.
TEST(DbWait, AWaitAnswersCallsFromOtherThreadsAsTheyCome)
{
    constexpr int Calls = 20;
    struct Case {
        const char* name;
        std::function<QSqlError(QSqlDatabase, const TDbWaitHooks&)> wait;
    } cases[] = {
        {"a write transaction", [](QSqlDatabase db, const TDbWaitHooks& h) { return BeginWriteWhenDbFree(db, h); }},
        {"one statement",
         [](QSqlDatabase db, const TDbWaitHooks& h) {
             QSqlQuery q(db);
             q.prepare("insert into t(a) values(1)");
             return ExecWhenDbFree(db, q, h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locked l;
        l.hold();
        QObject window;  // lives on this thread, as the window does
        std::atomic<int> answered{0};
        std::atomic<qint64> callsMs{-1};
        std::unique_ptr<QThread> caller(QThread::create([&] {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < Calls; ++i)
                QMetaObject::invokeMethod(&window, [&] { ++answered; }, Qt::BlockingQueuedConnection);
            callsMs = t.elapsed();
        }));
        TDbWaitHooks h;
        h.BoundMs = 8000;
        // The calls start once the wait has begun; the lock goes once they are all answered.
        bool released = false;
        h.Pump = [&] {
            if (!caller->isRunning() && callsMs < 0)
                caller->start();
            if (callsMs >= 0 && !released)
                released = QSqlQuery(l.holder).exec("COMMIT");
            QCoreApplication::processEvents();
        };
        const QSqlError err = c.wait(l.db, h);
        while (!caller->wait(10))
            QCoreApplication::processEvents();
        EXPECT_FALSE(err.isValid()) << err.text().toStdString();
        EXPECT_EQ(answered, Calls);
        // Answered only between tries a tenth of a second apart, the calls take two seconds.
        EXPECT_LT(callsMs, 1000) << Calls << " calls took " << callsMs << " ms";
        EXPECT_TRUE(released);
        l.db.rollback();
    }
}
