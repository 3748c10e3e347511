// Sends while a second connection holds the database's write lock at a chosen step.
#include "messaging/SmsSend.h"

#include "BusyDbWorld.h"
#include "messaging/ExcelSms.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {
enum class Step { Store, Claim, Settle, LogRow };
struct BusyCase {
    const char* name;
    Step step;           // where the second connection takes the lock
    bool pastBound;      // held past the wait's bound (released only after the send)
    TSendOutcome outcome;
    int gatewaySends;    // packages the gateway accepted
    int succeeded;       // the summary's 成功 (numbers)
    int sentRows;        // the sent folder right after the send
    int waitingRows;     // in the outbox, never handed over
    int pendingRecords;  // journal records left by the send
    bool logRow;         // the send's TSysLog row written by the send itself
    QStringList say;     // parts the last message holds
};

constexpr int BoundMs = 3000;
constexpr int ShortHoldMs = 1200;

QString mobile(int i)
{
    return QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}

class SendBusy : public ::testing::TestWithParam<BusyCase>, protected BusyDbWorld {
protected:
    void SetUp() override
    {
        UseDemoAccount(api, sim);
        UseDemoLogin();
        LoginState().LongSmsSize = 70;  // no long-SMS offer
        SetDbBusyBoundMs(BoundMs);
        // The first try of a write waits a short while too, so the cases stay quick.
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200")));
    }
    void TearDown() override
    {
        SetDbBusyBoundMs(0);
        ResetLoginState();
    }
    // Once per case: a lock freed soon is not taken again while the send still waits.
    void take(bool pastBound)
    {
        if (holder.Taken())
            return;
        holder.Take(pastBound ? -1 : ShortHoldMs);
        ASSERT_TRUE(holder.Held());
    }
    void release() { holder.Release(); }
};
} // namespace

TEST_P(SendBusy, FoldersSummaryAndGatewayAgree)
{
    const BusyCase c = GetParam();
    // Package 2 waits at the gateway, as a slow answer does.
    sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("hang")},
                             {QStringLiteral("hangMs"), 800},
                             {QStringLiteral("paths"), QJsonArray{QStringLiteral("/sms/sendSms")}},
                             {QStringLiteral("failAfterSends"), 1},
                             {QStringLiteral("times"), 1}});
    QList<TMsgRecord> msgs;
    QStringList captions;
    TSmsPipeline* pipe = nullptr;
    TPipelineHooks h;
    h.Db = fx.db();
    h.Api = &api;
    h.Ask = [&](const TMsgRecord& r) {
        msgs << r;
        return int(mrOk);
    };
    h.Progress = [&](const QString& caption, int pos, int) {
        captions << caption;
        if (c.step == Step::Claim && caption == QStringLiteral("正在发送短信......") && pos == 1)
            take(c.pastBound);
    };
    h.Pump = [&] {
        // Package 2 is claimed and waits at the gateway: its settle is next.
        if (c.step == Step::Settle && pipe && pipe->Stored().Mobile.size() == 3) {
            if (holder.Scalar(QStringLiteral("select FSendState from TSendSmsList where FSSLId=%1")
                                  .arg(pipe->Stored().Mobile[1].Id))
                == 1)
                take(c.pastBound);
        }
        QCoreApplication::processEvents();
    };
    h.RefreshInfoCount = [&] {
        if (c.step == Step::LogRow)
            take(c.pastBound);
    };
    TSmsPipeline p(h);
    pipe = &p;
    TComposeInput in;
    in.Text = QStringLiteral("周末店庆，全场八折。");
    for (int i = 0; i < 3000; ++i)
        in.MobileRows << TRecipientRow{mobile(i), true, 0};
    in.SaveNumberFile = false;
    in.Pages.SmsSize = 70;
    in.Pages.SmsSizeT = 58;
    if (c.step == Step::Store)
        take(c.pastBound);

    EXPECT_EQ(p.SendNow(in), c.outcome);
    const bool waitedSaid = captions.filter(QStringLiteral("数据库正忙，正在等待")).size() > 0;
    // A send waits for its store, claims and settles; its log row is one short try, else kept,
    // so the summary is not held up by it.
    EXPECT_EQ(waitedSaid, c.step != Step::LogRow) << "the progress says it waits for the database";
    const QString last = msgs.isEmpty() ? QString() : msgs.last().text;
    for (const QString& part : c.say)
        EXPECT_TRUE(last.contains(part)) << last.toStdString() << " lacks " << part.toStdString();
    EXPECT_EQ(p.SentOk(), c.succeeded);

    // Right after the send: what the folders hold is what the summary counted.
    const QJsonArray sent = sim.Sent();
    EXPECT_EQ(int(sent.size()), c.gatewaySends);
    release();
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=2"), c.sentRows);
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                     "where l.FFolderId=2"),
              c.succeeded);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=1 and FSendState=0"), c.waitingRows);
    TPendingJournal journal(SmsPendingJournalName);
    EXPECT_EQ(journal.Count(), c.pendingRecords);
    EXPECT_EQ(scalar("select count(*) from TSysLog where FLogType='发送短信'"), c.logRow ? 1 : 0);

    // Once the database is free, what was kept is written (the next job or start does this).
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_TRUE(journal.IsEmpty());
    EXPECT_FALSE(QFile::exists(journal.FilePath()));
    // Every package the gateway accepted is in the sent folder, none is of unknown outcome.
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=2"), c.gatewaySends);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FSendState=1"), 0);
    if (c.outcome == TSendOutcome::StoreFailed) {
        // Nothing stored, nothing sent: the numbers are still the form's, to be sent again.
        EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList"), 0);
        EXPECT_EQ(scalar("select count(*) from TSysLog where FLogType='发送短信'"), 0);
    } else {
        // Every number is in some folder, and the send's log row is there.
        EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList"), 3000);
        EXPECT_EQ(scalar("select count(*) from TSysLog where FLogType='发送短信' and FOp='demo'"), 1);
        EXPECT_EQ(fx.scalar("select FLogContent from TSysLog where FLogType='发送短信'").toString(),
                  p.LastSummary().LogText);
    }
}

const QString Busy = QStringLiteral("数据库正忙，发送已停止。");
INSTANTIATE_TEST_SUITE_P(
    Lock, SendBusy,
    ::testing::Values(
        BusyCase{"StoreFreedSoon", Step::Store, false, TSendOutcome::Done, 3, 3000, 3, 0, 0, true,
                 {QStringLiteral("本次共发送短信3000条，成功3000条")}},
        BusyCase{"StoreHeld", Step::Store, true, TSendOutcome::StoreFailed, 0, 0, 0, 0, 0, false,
                 {QStringLiteral("数据库正忙，请稍后再试。"),
                  QStringLiteral("本次3000个号码未能保存，均未发送，号码仍在列表中，请稍后重新发送。")}},
        BusyCase{"ClaimFreedSoon", Step::Claim, false, TSendOutcome::Done, 3, 3000, 3, 0, 0, true,
                 {QStringLiteral("成功3000条")}},
        BusyCase{"ClaimHeld", Step::Claim, true, TSendOutcome::Done, 1, 1000, 1, 2, 1, false,
                 {Busy, QStringLiteral("成功1000条"), QStringLiteral("2000未发送保存在发件箱中！")}},
        BusyCase{"SettleFreedSoon", Step::Settle, false, TSendOutcome::Done, 3, 3000, 3, 0, 0, true,
                 {QStringLiteral("本次共发送短信3000条，成功3000条")}},
        // The charge line counts the package the folders hold; the pending part names the other's points.
        BusyCase{"SettleHeld", Step::Settle, true, TSendOutcome::Done, 2, 1000, 1, 1, 2, false,
                 {Busy, QStringLiteral("本次共发送短信1000条，成功1000条，失败0条，扣费10000点。"),
                  PendingSettleSummaryPart(1000, 10000) + QStringLiteral("。"),
                  QStringLiteral("1000未发送保存在发件箱中！")}},
        BusyCase{"LogRowFreedSoon", Step::LogRow, false, TSendOutcome::Done, 3, 3000, 3, 0, 1, false,
                 {QStringLiteral("成功3000条")}},
        BusyCase{"LogRowHeld", Step::LogRow, true, TSendOutcome::Done, 3, 3000, 3, 0, 1, false,
                 {QStringLiteral("本次共发送短信3000条，成功3000条，失败0条")}}),
    [](const auto& i) { return std::string(i.param.name); });

// A settle kept while the program ended is written at the next start: the journal is a file.
TEST(SendBusyJournal, AKeptSettleSurvivesTheProgramAndMovesOnlyAClaimedRow)
{
    TempHome home;
    FixtureDb fx(home);
    fx.exec("insert into TSendSmsList(FFolderId,FSmsText,FSendState) values(1,'a',1)");
    fx.exec("insert into TSendSmsList(FFolderId,FSmsText,FSendState) values(1,'b',0)");
    fx.exec("insert into TSendSmsList(FFolderId,FSmsText,FSendState) values(1,'c',1)");
    {
        TPendingJournal j(SmsPendingJournalName);
        j.Add("settle", {{"id", 1}, {"folder", 2}});
        j.Add("settle", {{"id", 2}, {"folder", 2}});  // never claimed: left where it is
        j.Add("settle", {{"id", 3}, {"folder", 5}});
        j.Add("log", {{"date", "2026-12-16 10:00:00"}, {"text", "发送成功1000条，发送失败0"}, {"op", "demo"},
                      {"type", "发送短信"}});
        j.Add(ErrorFlagKind, {{"value", "2026-12-16 10:00:01"}});
    }
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select FErrorFlag from TSysVer").toString(), QStringLiteral("2026-12-16 10:00:01"));
    EXPECT_EQ(fx.scalar("select FFolderId*10+FSendState from TSendSmsList where FSSLId=1").toInt(), 20);
    EXPECT_EQ(fx.scalar("select FFolderId*10+FSendState from TSendSmsList where FSSLId=2").toInt(), 10);
    EXPECT_EQ(fx.scalar("select FFolderId*10+FSendState from TSendSmsList where FSSLId=3").toInt(), 50);
    EXPECT_EQ(fx.scalar("select FAddDate||'|'||FLogContent||'|'||FOp from TSysLog where FLogType='发送短信'").toString(),
              QStringLiteral("2026-12-16 10:00:00|发送成功1000条，发送失败0|demo"));
    // Written twice (a kill before the removal) changes nothing.
    TPendingJournal(SmsPendingJournalName).Add("settle", {{"id", 1}, {"folder", 5}});
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select FFolderId from TSendSmsList where FSSLId=1").toInt(), 2);
}

TEST(SendBusyJournal, WhatTheDatabaseStillRefusesStaysKept)
{
    TempHome home;
    FixtureDb fx(home);
    fx.exec("insert into TSendSmsList(FFolderId,FSmsText,FSendState) values(1,'a',1)");
    TPendingJournal(SmsPendingJournalName).Add("settle", {{"id", 1}, {"folder", 2}});
    ASSERT_TRUE(QSqlQuery(fx.db()).exec("PRAGMA busy_timeout=100"));
    QSqlDatabase other = OpenDatabase(fx.path(), "Other", false, 100);
    ASSERT_TRUE(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 1);
    QSqlQuery(other).exec("COMMIT");
    other = QSqlDatabase();
    CloseDatabase("Other");
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select FFolderId from TSendSmsList where FSSLId=1").toInt(), 2);
}

namespace {
enum class Caller { SendNow, LongSms, Excel };
struct SummaryCase {
    const char* name;
    Caller caller;
};
class SummaryAfterKeptSettle : public ::testing::TestWithParam<SummaryCase>, protected BusyDbWorld {
protected:
    void SetUp() override
    {
        UseDemoAccount(api, sim);
        UseDemoLogin();
        LoginState().LongSmsSize = 191;
        SetDbBusyBoundMs(BoundMs);
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200")));
    }
    void TearDown() override
    {
        SetDbBusyBoundMs(0);
        ResetLoginState();
    }
};
} // namespace

// Another program takes the lock while the row is at the gateway and keeps it past the bound:
// the settle waits the bound and is kept; the summary's log row gets one short try and is kept
// too, so the summary follows the last settle at once, whichever send wrote it.
TEST_P(SummaryAfterKeptSettle, ShowsWithinASecondOfTheLastSettle)
{
    const Caller caller = GetParam().caller;
    QElapsedTimer clock;
    clock.start();
    qint64 settledAt = -1, summaryAt = -1;
    TPipelineHooks h;
    h.Db = fx.db();
    h.Api = &api;
    h.LongSms = caller == Caller::LongSms;
    h.Ask = [&](const TMsgRecord&) {
        summaryAt = clock.elapsed();
        return int(mrOk);
    };
    h.Progress = [&](const QString& caption, int pos, int max) {
        if (caption == QStringLiteral("正在发送短信......") && pos == max && max > 0)
            settledAt = clock.elapsed();
    };
    h.Pump = [&] {
        if (!holder.Taken() && holder.Scalar(QStringLiteral("select count(*) from TSendSmsList where FSendState=1")) == 1)
            holder.Take();
        QCoreApplication::processEvents();
    };
    TSmsPipeline p(h);
    TComposeInput in;
    in.Text = QStringLiteral("周末店庆，全场八折。");
    in.MobileRows << TRecipientRow{mobile(1), true, 0};
    in.SaveNumberFile = false;
    in.Pages.SmsSize = h.LongSms ? 191 : 70;
    in.Pages.SmsSizeT = 58;
    in.Pages.WithPhs = !h.LongSms;
    in.MobListCount = h.LongSms ? 2 : 0;
    TExcelSmsRows grid;
    if (caller == Caller::Excel) {
        grid.Append({TExcelSmsRow{mobile(1), in.Text, {}}});
        EXPECT_EQ(p.ExcelSend(grid, in), TSendOutcome::Done);
    } else {
        EXPECT_EQ(p.SendNow(in), TSendOutcome::Done);
    }
    ASSERT_TRUE(holder.Held()) << "the lock came while the row was at the gateway";
    ASSERT_GE(settledAt, BoundMs) << "the settle waited the bound";
    ASSERT_GT(summaryAt, settledAt);
    EXPECT_LT(summaryAt - settledAt, 1000) << "the summary followed its last settle";
    EXPECT_EQ(SmsPendingJournal().Count(), 2) << "the settle and the log row are kept";
    holder.Release();
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 1);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog where FLogType='发送短信'").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Callers, SummaryAfterKeptSettle,
                         ::testing::Values(SummaryCase{"SendNow", Caller::SendNow},
                                           SummaryCase{"LongSms", Caller::LongSms},
                                           SummaryCase{"ExcelSend", Caller::Excel}),
                         [](const auto& i) { return std::string(i.param.name); });
