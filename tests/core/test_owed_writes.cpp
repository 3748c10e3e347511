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

int logRows(const FixtureDb& fx, const QString& text)
{
    return fx.scalar("select count(*) from TSysLog where FLogContent=:a1", {text}).toInt();
}

enum class Way { Replayed, WrittenAfterAWait };
struct OnceCase {
    const char* name;
    Way way;
};
class OwedOnce : public ::testing::TestWithParam<OnceCase> {
protected:
    void SetUp() override
    {
        LoginState().CurrentUser = QStringLiteral("demo");
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=100")));
        lock.Take();
        ASSERT_TRUE(lock.Held());
    }
    void TearDown() override { ResetLoginState(); }
    TempHome home;
    FixtureDb fx{home};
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
        const TOwedWrite w = AddSysLogRow(fx.db(), text, QStringLiteral("接收短信"), &wait);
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
class OwedReplay : public ::testing::TestWithParam<ReplayCase> {};
} // namespace

// Three owed rows, the connection's busy time-out the program's own (5 s): the replay
// never sits it out, and what it leaves is written once the database is free.
TEST_P(OwedReplay, ReturnsAtOnceWhateverHoldsTheDatabase)
{
    TempHome home;
    FixtureDb fx(home);
    LoginState().CurrentUser = QStringLiteral("demo");
    TPendingJournal& j = SmsPendingJournal();
    for (const char* t : {"一", "二", "三"})
        ASSERT_GT(j.Add(SysLogKind, {{"date", "2026-12-16 10:00:00"}, {"text", QString::fromUtf8(t)}, {"op", "demo"},
                                     {"type", QStringLiteral("接收短信")}}),
                  0);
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
    QSqlQuery q(fx.db());
    ASSERT_TRUE(q.exec("select FLogContent from TSysLog where FLogType='接收短信' order by rowid"));
    QStringList order;
    while (q.next())
        order << q.value(0).toString();
    EXPECT_EQ(order, (QStringList{"一", "二", "三"})) << "in the order they were owed, each once";
    ResetLoginState();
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
