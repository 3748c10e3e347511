// Owed writes: written at most once whatever the journal could not forget, and a
// replay that never waits for a lock another program holds.
#include "core/OwedWrites.h"

#include "DbLockHolder.h"
#include "DbLockProcess.h"
#include "FixtureDb.h"
#include "TempHome.h"
#include "Unwritable.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
const TOwedKinds LogOnly{{SysLogKind, SysLogApply()}};

QVariantMap logFields(const QString& text)
{
    return {{"date", "2026-12-16 10:00:00"}, {"text", text}, {"op", "demo"}, {"type", QStringLiteral("接收短信")}};
}

int logRows(const FixtureDb& fx, const QString& text)
{
    return fx.scalar("select count(*) from TSysLog where FLogContent=:a1", {text}).toInt();
}

// The first column of every row sql reads; false when it did not run.
bool readColumn(QSqlDatabase db, const QString& sql, QStringList& out)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return false;
    while (q.next())
        out << q.value(0).toString();
    return true;
}

// A fresh database and a user logged in, for as long as a case runs.
template <class Case>
class OwedDb : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { LoginState().CurrentUser = QStringLiteral("demo"); }
    void TearDown() override { ResetLoginState(); }
    TempHome home;
    FixtureDb fx{home};
};

enum class Way { Replayed, WrittenAfterAWait };
struct OnceCase {
    const char* name;
    Way way;
};
class OwedOnce : public OwedDb<OnceCase> {
protected:
    void SetUp() override
    {
        OwedDb::SetUp();
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=100")));
        lock.Take();
        ASSERT_TRUE(lock.Held());
    }
    DbLockHolder lock{fx.path(), 100};
};
} // namespace

// The journal cannot be rewritten once the row is in (a full disk, a read-only folder):
// the record stays, and every later replay finds the row written already.
TEST_P(OwedOnce, ALogRowIsWrittenOnceThoughItsRecordCouldNotBeForgotten)
{
    const QString text = QStringLiteral("成功接收短信2条!");
    TPendingJournal& j = SmsPendingJournal();
    std::unique_ptr<TUnwritable> stuck;
    if (GetParam().way == Way::Replayed) {
        const TOwedWrite w = AddSysLogRow(fx.db(), text, QStringLiteral("接收短信"));
        EXPECT_EQ(w.Outcome, TOwedWrite::Owed);
        EXPECT_TRUE(w.Busy);
        lock.Release();
        stuck = std::make_unique<TUnwritable>(j.FilePath());
        if (!stuck->ok())
            GTEST_SKIP() << "no way to make a file unwritable here";
        const TOwedReplay r = ReplayOwedWrites(fx.db(), j, LogOnly);
        EXPECT_FALSE(r.Busy);
        EXPECT_EQ(r.Rows.size(), 1);
        EXPECT_EQ(r.Left, 1) << "the journal could not forget it";
    } else {
        // Journalled at the first busy answer; while it waits, the lock goes and the journal sticks.
        TDbWaitHooks wait;
        wait.Pump = [&] {
            if (stuck)
                return;
            stuck = std::make_unique<TUnwritable>(j.FilePath());
            lock.Release();
        };
        wait.BoundMs = 10000;
        const TOwedWrite w = WriteOrOwe(fx.db(), j, SysLogKind, logFields(text), SysLogApply(), &wait);
        ASSERT_TRUE(stuck);
        if (!stuck->ok())
            GTEST_SKIP() << "no way to make a file unwritable here";
        EXPECT_EQ(w.Outcome, TOwedWrite::Written);
        EXPECT_EQ(j.Count(), 1) << "the journal could not forget it";
    }
    EXPECT_EQ(logRows(fx, text), 1);
    // Replayed again and again while the journal sticks: still one row.
    for (int i = 0; i < 2; ++i) {
        const TOwedReplay again = ReplayOwedWrites(fx.db(), j, LogOnly);
        EXPECT_EQ(again.Rows.values(), QList<int>{-1}) << "found written before";
        EXPECT_EQ(logRows(fx, text), 1);
    }
    stuck->release();
    const TOwedReplay last = ReplayOwedWrites(fx.db(), j, LogOnly);
    EXPECT_EQ(last.Written, 1);
    EXPECT_EQ(last.Left, 0);
    EXPECT_FALSE(QFile::exists(j.FilePath()));
    EXPECT_EQ(logRows(fx, text), 1);
    EXPECT_EQ(fx.scalar("select FOp||'|'||FLogType from TSysLog where FLogContent=:a1", {text}).toString(),
              QStringLiteral("demo|接收短信"));
}

INSTANTIATE_TEST_SUITE_P(Ways, OwedOnce,
                         ::testing::Values(OnceCase{"Replayed", Way::Replayed},
                                           OnceCase{"WrittenAfterAWait", Way::WrittenAfterAWait}),
                         [](const auto& i) { return std::string(i.param.name); });

namespace {
enum class Lock { HeldElsewhere, ReadElsewhere, None };
struct ReplayCase {
    const char* name;
    Lock lock;
    bool written;  // by the replay while the lock is as it is
};
class OwedReplay : public OwedDb<ReplayCase> {};
} // namespace

// Three owed rows, the connection's busy time-out the program's own (5 s): the replay
// never sits it out, and what it leaves is written once the database is free.
TEST_P(OwedReplay, ReturnsAtOnceWhateverHoldsTheDatabase)
{
    TPendingJournal& j = SmsPendingJournal();
    for (const char* t : {"一", "二", "三"})
        ASSERT_GT(j.Add(SysLogKind, logFields(QString::fromUtf8(t))), 0);
    TDbLockProcess other;
    QSqlDatabase reader;
    if (GetParam().lock == Lock::HeldElsewhere)
        ASSERT_TRUE(other.Take(fx.path(), 8000));
    if (GetParam().lock == Lock::ReadElsewhere) {
        reader = OpenDatabase(fx.path(), QStringLiteral("Reader"), true);
        QSqlQuery r(reader);
        ASSERT_TRUE(r.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(r.exec(QStringLiteral("select count(*) from TSysLog")) && r.next());
    }
    QElapsedTimer clock;
    clock.start();
    const TOwedReplay r = ReplayOwedWrites(fx.db(), j, LogOnly);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(r.Busy, !GetParam().written);
    EXPECT_EQ(r.Left, GetParam().written ? 0 : 3);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog where FLogType='接收短信'").toInt(), GetParam().written ? 3 : 0);
    if (reader.isValid()) {
        QSqlQuery(reader).exec(QStringLiteral("COMMIT"));
        reader = QSqlDatabase();
        CloseDatabase(QStringLiteral("Reader"));
    }
    other.Release();
    ReplayOwedWrites(fx.db(), j, LogOnly);
    EXPECT_TRUE(j.IsEmpty());
    QStringList order;
    ASSERT_TRUE(readColumn(fx.db(), "select FLogContent from TSysLog where FLogType='接收短信' order by rowid", order));
    EXPECT_EQ(order, (QStringList{"一", "二", "三"})) << "in the order they were owed, each once";
}

INSTANTIATE_TEST_SUITE_P(Lock, OwedReplay,
                         ::testing::Values(ReplayCase{"HeldElsewhere", Lock::HeldElsewhere, false},
                                           ReplayCase{"ReadElsewhere", Lock::ReadElsewhere, true},
                                           ReplayCase{"None", Lock::None, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// A transaction the caller left open is not joined: its rollback would take the row along.
TEST(OwedWrites, AnOpenTransactionIsNotJoined)
{
    TempHome home;
    FixtureDb fx(home);
    ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("BEGIN")));
    const TOwedWrite w = AddSysLogRow(fx.db(), QStringLiteral("x"), QStringLiteral("接收短信"));
    EXPECT_EQ(w.Outcome, TOwedWrite::Owed);
    ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(ReplayOwedWrites(fx.db(), SmsPendingJournal(), LogOnly).Written, 1);
    EXPECT_EQ(logRows(fx, QStringLiteral("x")), 1);
}

namespace {
// A row a write moves once, as a settle moves its outbox row: rows tells whether this write did it.
const QString FlipKind = QStringLiteral("flip");
TOwedApply flipApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        return OwedExec(db, QStringLiteral("update TFlip set FState=0 where FId=? and FState=1"),
                        {f.value(QStringLiteral("id")).toInt()}, &rows);
    };
}

// What runs inside the waiting write's pump once the other program let go of the lock.
enum class Inside { TwoReplaysWithARecordKeptBetween, ThreeReplaysEachAfterARecordKept, AWriteOfItsKindThenAReplay };
struct PumpCase {
    const char* name;
    Inside inside;
    bool flip;  // the waiting record moves a row (else: a log row)
};
class OwedInsideAWait : public OwedDb<PumpCase> {
protected:
    void SetUp() override
    {
        OwedDb::SetUp();
        fx.exec("create table TFlip(FId integer primary key, FState integer)");
        fx.exec("insert into TFlip(FId,FState) values(1,1)");
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=100")));
        lock.Take();
        ASSERT_TRUE(lock.Held());
    }
    DbLockHolder lock{fx.path(), 100};
    const TOwedKinds kinds{{SysLogKind, SysLogApply()}, {FlipKind, flipApply()}};
};
} // namespace

// A write kept in the journal while it waits keeps its key known, whatever replays and other
// writes inside its wait do with the journal: its record is applied once.
TEST_P(OwedInsideAWait, TheWaitingRecordIsAppliedOnce)
{
    const PumpCase c = GetParam();
    TPendingJournal& j = SmsPendingJournal();
    const QString kind = c.flip ? FlipKind : SysLogKind;
    const QVariantMap fields = c.flip ? QVariantMap{{"id", 1}} : logFields(QStringLiteral("等待中"));
    const TOwedApply apply = c.flip ? flipApply() : SysLogApply();
    int pumps = 0;
    TDbWaitHooks wait;
    wait.BoundMs = 10000;
    wait.Pump = [&] {
        if (pumps++ > 0)
            return;
        lock.Release();
        auto keepOne = [&](const QString& text) { ASSERT_GT(j.Add(SysLogKind, logFields(text)), 0); };
        switch (c.inside) {
        case Inside::TwoReplaysWithARecordKeptBetween:
            ReplayOwedWrites(fx.db(), j, kinds);
            keepOne(QStringLiteral("另一条"));
            ReplayOwedWrites(fx.db(), j, kinds);
            break;
        case Inside::ThreeReplaysEachAfterARecordKept:
            for (const char* t : {"一", "二", "三"}) {
                ReplayOwedWrites(fx.db(), j, kinds);
                keepOne(QString::fromUtf8(t));
            }
            ReplayOwedWrites(fx.db(), j, kinds);
            break;
        case Inside::AWriteOfItsKindThenAReplay:
            EXPECT_EQ(WriteOrOwe(fx.db(), j, kind, c.flip ? QVariantMap{{"id", 2}} : logFields(QStringLiteral("又一条")),
                                 apply)
                          .Outcome,
                      TOwedWrite::Written);
            keepOne(QStringLiteral("另一条"));
            ReplayOwedWrites(fx.db(), j, kinds);
            break;
        }
    };
    const TOwedWrite w = WriteOrOwe(fx.db(), j, kind, fields, apply, &wait);
    ASSERT_GT(pumps, 0) << "it waited";
    EXPECT_EQ(w.Outcome, TOwedWrite::Written);
    EXPECT_EQ(w.Rows, -1) << "written by what ran inside its wait, not again";
    if (c.flip)
        EXPECT_EQ(fx.scalar("select FState from TFlip where FId=1").toInt(), 0);
    else
        EXPECT_EQ(logRows(fx, QStringLiteral("等待中")), 1);
    ReplayOwedWrites(fx.db(), j, kinds);
    EXPECT_TRUE(j.IsEmpty());
    EXPECT_EQ(logRows(fx, QStringLiteral("等待中")), c.flip ? 0 : 1);
    EXPECT_EQ(logRows(fx, QStringLiteral("另一条")), c.inside == Inside::ThreeReplaysEachAfterARecordKept ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pumps, OwedInsideAWait,
    ::testing::Values(PumpCase{"TwoReplaysLogRow", Inside::TwoReplaysWithARecordKeptBetween, false},
                      PumpCase{"TwoReplaysSettle", Inside::TwoReplaysWithARecordKeptBetween, true},
                      PumpCase{"ThreeReplaysLogRow", Inside::ThreeReplaysEachAfterARecordKept, false},
                      PumpCase{"AWriteOfItsKindLogRow", Inside::AWriteOfItsKindThenAReplay, false},
                      PumpCase{"AWriteOfItsKindSettle", Inside::AWriteOfItsKindThenAReplay, true}),
    [](const auto& i) { return std::string(i.param.name); });

namespace {
struct OrderCase {
    const char* name;
    QString kind;
};
class OwedOrder : public OwedDb<OrderCase> {};
} // namespace

// A record written at once goes in behind the older ones of its kind the journal still owes:
// the error flag ends with the newer value, log rows stand in the order they were made.
TEST_P(OwedOrder, AWriteMadeAtOnceGoesBehindTheOlderOwedOnesOfItsKind)
{
    ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=100")));
    const bool flag = GetParam().kind == ErrorFlagKind;
    auto write = [&](const QString& v) {
        return flag ? SetErrorFlagRow(fx.db(), v) : AddSysLogRow(fx.db(), v, QStringLiteral("发送短信"));
    };
    {
        DbLockHolder lock(fx.path(), 100);
        lock.Take();
        EXPECT_EQ(write(QStringLiteral("2026-12-16 09:00:00")).Outcome, TOwedWrite::Owed);
        EXPECT_EQ(write(QStringLiteral("2026-12-16 09:30:00")).Outcome, TOwedWrite::Owed);
    }
    // The database is free again: the newest is written at once.
    EXPECT_EQ(write(flag ? QString() : QStringLiteral("2026-12-16 10:00:00")).Outcome, TOwedWrite::Written);
    EXPECT_TRUE(SmsPendingJournal().IsEmpty()) << "the older ones went in with it";
    ReplayOwedWrites(fx.db(), SmsPendingJournal(), {{SysLogKind, SysLogApply()}, {ErrorFlagKind, ErrorFlagApply()}});
    if (flag) {
        EXPECT_EQ(fx.scalar("select FErrorFlag from TSysVer").toString(), QString());
    } else {
        QStringList order;
        ASSERT_TRUE(readColumn(fx.db(), "select FLogContent from TSysLog where FLogType='发送短信' order by rowid", order));
        EXPECT_EQ(order, (QStringList{"2026-12-16 09:00:00", "2026-12-16 09:30:00", "2026-12-16 10:00:00"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OwedOrder,
                         ::testing::Values(OrderCase{"ErrorFlag", ErrorFlagKind}, OrderCase{"LogRow", SysLogKind}),
                         [](const auto& i) { return std::string(i.param.name); });

namespace {
enum class Closed { Connection, Removed };
struct ClosedCase {
    const char* name;
    Closed how;
};
class OwedClosedDatabase : public OwedDb<ClosedCase> {};
} // namespace

// A connection that is closed (a reopen that failed) runs no statement, and the driver says
// nothing about why: nothing is read as written, every record stays for the reopen.
TEST_P(OwedClosedDatabase, TakesNothingAndLosesNothing)
{
    TPendingJournal& j = SmsPendingJournal();
    for (const char* t : {"一", "二"})
        ASSERT_GT(j.Add(SysLogKind, logFields(QString::fromUtf8(t))), 0);
    QSqlDatabase db = fx.db();
    if (GetParam().how == Closed::Connection)
        db.close();
    else
        db = QSqlDatabase();
    const TOwedReplay r = ReplayOwedWrites(db, j, LogOnly);
    EXPECT_EQ(r.Written, 0);
    EXPECT_EQ(r.Left, 2);
    const TOwedWrite w = AddSysLogRow(db, QStringLiteral("三"), QStringLiteral("接收短信"));
    EXPECT_NE(w.Outcome, TOwedWrite::Written) << "a statement that did not run wrote nothing";
    EXPECT_EQ(w.Outcome, TOwedWrite::Owed);
    EXPECT_EQ(j.Count(), 3);

    fx.close();
    QSqlDatabase again = OpenDatabase(fx.path(), QStringLiteral("Again"), false);
    EXPECT_EQ(ReplayOwedWrites(again, j, LogOnly).Written, 3);
    QStringList rows;
    ASSERT_TRUE(readColumn(again, "select FLogContent from TSysLog where FOp='demo' order by rowid", rows));
    EXPECT_EQ(rows, (QStringList{"一", "二", "三"}));
    again = QSqlDatabase();
    CloseDatabase(QStringLiteral("Again"));
}

INSTANTIATE_TEST_SUITE_P(Ways, OwedClosedDatabase,
                         ::testing::Values(ClosedCase{"Closed", Closed::Connection},
                                           ClosedCase{"Removed", Closed::Removed}),
                         [](const auto& i) { return std::string(i.param.name); });
