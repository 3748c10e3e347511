// While the main window lives, whatever a busy database made the program keep is written
// soon after the database is free, whichever path kept it, with no job and no user action.
#include "mainwindow/SmsJobs.h"

#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/OwedWrites.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "mainwindow/MainState.h"
#include "messaging/SmsInbox.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {
enum class Path { KeptSettle, LogRow, ErrorFlag, ReceivedBatch, SettleThenAnEmptyOutboxJob, ClosedThenReopened };
struct RetryCase {
    const char* name;
    Path path;
};
constexpr int RetryMs = 300;

class OwedRetry : public ::testing::TestWithParam<RetryCase> {
protected:
    void SetUp() override
    {
        LoginState().CurrentUser = QStringLiteral("demo");
        ResetMainState();
        SetOwedRetryMs(RetryMs);
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=100")));
    }
    void TearDown() override
    {
        SetOwedRetryMs(0);
        ResetLoginState();
        ResetMainState();
    }
    TempHome home;
    FixtureDb fx{home};
    DbLockHolder lock{fx.path(), 100};
};
} // namespace

TEST_P(OwedRetry, AKeptWriteGoesInOnceTheDatabaseIsFree)
{
    const Path path = GetParam().path;
    fx.exec("insert into TSendSmsList(FSSLId,FFolderId,FSmsText,FSendState) values(7,1,'a',1)");
    // The window came up with nothing owed.
    QObject window;
    int refreshed = 0;
    QSqlDatabase db = fx.db();
    TSmsJobHooks h;
    h.Db = [&db] { return db; };
    h.Context = &window;
    h.RefreshInfoCount = [&] { ++refreshed; };
    ASSERT_TRUE(SmsPendingJournal().IsEmpty());
    RetryOwedWrites(h);

    lock.Take();
    std::function<bool()> written;
    switch (path) {
    case Path::KeptSettle:
    case Path::SettleThenAnEmptyOutboxJob:
        // As a send keeps the result of a row the gateway answered (the row stays claimed).
        ASSERT_GT(SmsPendingJournal().Add("settle", {{"id", 7}, {"folder", 2}}), 0);
        written = [&] { return fx.scalar("select FFolderId from TSendSmsList where FSSLId=7").toInt() == 2; };
        break;
    case Path::LogRow:
    case Path::ClosedThenReopened:
        EXPECT_EQ(AddSysLogRow(fx.db(), QStringLiteral("发送成功1条，发送失败0"), QStringLiteral("发送短信")).Outcome,
                  TOwedWrite::Owed);
        written = [&] { return fx.scalar("select count(*) from TSysLog where FLogType='发送短信'").toInt() == 1; };
        break;
    case Path::ErrorFlag:
        EXPECT_EQ(SetErrorFlagRow(fx.db(), QStringLiteral("2026-12-16 10:00:00")).Outcome, TOwedWrite::Owed);
        written = [&] { return fx.scalar("select FErrorFlag from TSysVer").toString() == "2026-12-16 10:00:00"; };
        break;
    case Path::ReceivedBatch:
        EXPECT_EQ(StoreReceivedBatch(fx.db(), {{"13800000001"}, {QStringLiteral("您好")}, {"2026-12-15 08:00:00"}, "SC1"})
                      .Owed,
                  1);
        written = [&] { return fx.scalar("select count(*) from TRecSmsList").toInt() == 1; };
        break;
    }
    ASSERT_FALSE(SmsPendingJournal().IsEmpty());
    QTest::qWait(3 * RetryMs);
    EXPECT_FALSE(written()) << "nothing goes in while the lock is held";
    if (path == Path::ClosedThenReopened)
        db = QSqlDatabase();  // a reopen that failed: the window has no database for a while
    lock.Release();
    if (path == Path::SettleThenAnEmptyOutboxJob) {
        MainState().OutboxCount = 0;
        EXPECT_FALSE(RunOutboxSend(h).Ran) << "nothing to send: the job does nothing";
    }
    if (path == Path::ClosedThenReopened) {
        QTest::qWait(3 * RetryMs);
        EXPECT_FALSE(SmsPendingJournal().IsEmpty()) << "nothing written through no database";
        db = fx.db();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return written() && SmsPendingJournal().IsEmpty(); }, 20 * RetryMs));
    EXPECT_GT(refreshed, 0) << "the counters show it";
    EXPECT_FALSE(OwedRetryDue(SmsPendingJournal())) << "nothing owed: no more tries";
}

INSTANTIATE_TEST_SUITE_P(Paths, OwedRetry,
                         ::testing::Values(RetryCase{"KeptSettle", Path::KeptSettle},
                                           RetryCase{"LogRow", Path::LogRow},
                                           RetryCase{"ErrorFlag", Path::ErrorFlag},
                                           RetryCase{"ReceivedBatch", Path::ReceivedBatch},
                                           RetryCase{"SettleThenAnEmptyOutboxJob", Path::SettleThenAnEmptyOutboxJob},
                                           RetryCase{"ClosedThenReopened", Path::ClosedThenReopened}),
                         [](const auto& i) { return std::string(i.param.name); });
