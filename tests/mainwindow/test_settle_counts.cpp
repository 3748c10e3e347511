// Every sender counts what the folders hold: a row the user moves out of the outbox while it
// is being sent is counted neither succeeded nor failed, whether its result was written at
// once or later from the journal.
#include "mainwindow/SmsJobs.h"

#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "tests/tasks/ReminderTask.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/MainState.h"
#include "messaging/SmsSend.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {
enum class Sender { SendForm, OutboxJob, TaskFinish };
enum class Move {
    DuringCall,    // while the second row waits at the gateway: its settle touches no row
    BeforeReplay,  // its settle waits in the journal (the database busy), then the row is moved
};

struct MovedCase {
    const char* name;
    Sender sender;
    Move move;
    int sends;      // rows the gateway got
    int succeeded;  // numbers counted 成功
    int moved;      // numbers of the moved row
    QStringList say;
};

void PrintTo(const MovedCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString Sending = QStringLiteral("正在发送短信......");

class SettleMoved : public ::testing::TestWithParam<MovedCase> {
protected:
    void SetUp() override
    {
        UseDemoAccount(api, sim);
        UseDemoLogin();
        LoginState().LongSmsSize = 60;  // no long-SMS offer
        SetTaskClock([] { return QDateTime(QDate(2024, 3, 3), QTime(10, 0)); });
        SetDbBusyBoundMs(1500);
        ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200")));
        ResetMainState();
        // The second send waits at the gateway.
        sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("hang")},
                                 {QStringLiteral("hangMs"), 800},
                                 {QStringLiteral("paths"), QJsonArray{QStringLiteral("/sms/sendSms")}},
                                 {QStringLiteral("failAfterSends"), 1},
                                 {QStringLiteral("times"), 1}});
    }
    void TearDown() override
    {
        SetDbBusyBoundMs(0);
        SetTaskClock({});
        ResetLoginState();
        ResetMainState();
    }
    void moveToTrash()
    {
        ASSERT_TRUE(holder.Exec(QStringLiteral("update TSendSmsList set FFolderId=4 where FSSLId=%1").arg(second)));
        moved = true;
    }
    // Between the gateway's answers: the first row is in the sent folder, the second claimed.
    void pump(Move m)
    {
        if (second <= 0 && holder.Scalar("select count(*) from TSendSmsList where FFolderId=2") == 1)
            second = holder.Scalar("select FSSLId from TSendSmsList where FFolderId=1 and FSendState=1");
        if (second > 0 && !moved && !holder.Taken()) {
            if (m == Move::DuringCall)
                moveToTrash();
            else
                holder.Take();
        }
        QCoreApplication::processEvents();
    }
    // The settle of the second row waits in the journal: the user moves the row, the lock goes.
    void afterRow(Move m)
    {
        if (m == Move::BeforeReplay && holder.Held() && !moved && !TPendingJournal(SmsPendingJournalName).IsEmpty()) {
            moveToTrash();
            holder.Release();
        }
    }
    qint64 addOutbox(const QString& text, const QStringList& numbers)
    {
        ExecSql(fx.db(),
                "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FSequenceId,"
                "FMobListCount) values(1,'',:a1,'2024-03-03 09:00:00','短信','','1',0)",
                {text});
        const qint64 id = fx.scalar("select max(FSSLId) from TSendSmsList").toLongLong();
        for (const QString& n : numbers)
            ExecSql(fx.db(), "insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) "
                             "values(:a1,0,'',:a2)", {id, n});
        return id;
    }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    DbLockHolder holder{fx.path()};
    qint64 second = 0;
    bool moved = false;
    QList<TMsgRecord> msgs;
};

QString mobile(int i)
{
    return QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}
} // namespace

TEST_P(SettleMoved, CountedByWhatTheFoldersHold)
{
    const MovedCase c = GetParam();
    auto ask = [this](const TMsgRecord& r) {
        msgs << r;
        return int(mrOk);
    };
    int succeeded = -1;
    switch (c.sender) {
    case Sender::SendForm: {
        TPipelineHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = ask;
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [&] { pump(c.move); };
        h.Progress = [&](const QString& caption, int, int) {
            if (caption == Sending)
                afterRow(c.move);
        };
        TSmsPipeline p(h);
        TComposeInput in;
        in.Text = QStringLiteral("周末店庆，全场八折。");
        for (int i = 0; i < 2500; ++i)
            in.MobileRows << TRecipientRow{mobile(i), true, 0};
        in.SaveNumberFile = false;
        in.Pages.SmsSize = 70;
        in.Pages.SmsSizeT = 58;
        EXPECT_EQ(p.SendNow(in), TSendOutcome::Done);
        succeeded = p.SentOk();
        break;
    }
    case Sender::OutboxJob: {
        for (int i = 0; i < 3; ++i)
            addOutbox(QStringLiteral("第%1条").arg(i + 1), {mobile(2 * i), mobile(2 * i + 1)});
        MainState().OutboxCount = 6;
        TSmsJobHooks h;
        h.Db = [this] { return fx.db(); };
        h.Api = [this] { return &api; };
        h.Ask = ask;
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [&] { pump(c.move); };
        const TOutboxResult r = RunOutboxSend(h);
        EXPECT_TRUE(r.Ran);
        succeeded = r.Succeeded;
        break;
    }
    case Sender::TaskFinish: {
        TTaskHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = ask;
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [&] { pump(c.move); };
        h.Progress = [&](const QString& caption, int) {
            if (caption == Sending)
                afterRow(c.move);
        };
        TTaskDef d = DailyReminderTask(mobile(1) + QLatin1Char(',') + mobile(2));
        TTaskFinish f(h);
        f.Finish(d);
        succeeded = f.SentOk;
        break;
    }
    }
    ASSERT_TRUE(moved) << "the second row was moved while it was sent";
    EXPECT_EQ(int(sim.Sent().size()), c.sends);
    EXPECT_EQ(succeeded, c.succeeded);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                        "where l.FFolderId=2").toInt(),
              c.succeeded)
        << "counted 成功 is what the sent folder holds";
    EXPECT_EQ(fx.scalar("select FFolderId from TSendSmsList where FSSLId=:a1", {second}).toInt(), 4)
        << "the moved row stays where the user put it";
    ASSERT_FALSE(msgs.isEmpty());
    const QString last = msgs.last().text;
    EXPECT_TRUE(last.contains(MovedSummaryPart(c.moved))) << last.toStdString();
    EXPECT_FALSE(last.contains(PendingSettleSummaryPart(c.moved))) << last.toStdString();
    for (const QString& part : c.say)
        EXPECT_TRUE(last.contains(part)) << last.toStdString() << " lacks " << part.toStdString();
    EXPECT_TRUE(TPendingJournal(SmsPendingJournalName).IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Senders, SettleMoved,
    ::testing::Values(
        MovedCase{"SendFormDuringCall", Sender::SendForm, Move::DuringCall, 3, 1500, 1000,
                  {QStringLiteral("成功1500条")}},
        // The send stops at the busy settle: the third package waits in the outbox.
        MovedCase{"SendFormBeforeReplay", Sender::SendForm, Move::BeforeReplay, 2, 1000, 1000,
                  {QStringLiteral("成功1000条"), QStringLiteral("500未发送保存在发件箱中！")}},
        MovedCase{"OutboxJobDuringCall", Sender::OutboxJob, Move::DuringCall, 3, 4, 2,
                  {QStringLiteral("本次共发送短信4条，成功4条，失败0条。")}},
        MovedCase{"TaskFinishDuringCall", Sender::TaskFinish, Move::DuringCall, 3, 4, 2,
                  {QStringLiteral("发送成功4条，发送失败0，")}},
        // The step stops at the busy settle: the third reminder is told as not stored.
        MovedCase{"TaskFinishBeforeReplay", Sender::TaskFinish, Move::BeforeReplay, 2, 2, 2,
                  {QStringLiteral("发送成功2条，发送失败0，"), QStringLiteral("本次2条短信未能保存，均未发送：")}}),
    [](const ::testing::TestParamInfo<MovedCase>& i) { return std::string(i.param.name); });
