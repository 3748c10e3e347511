// The finish step of a daily task with reminder SMS while a second connection holds the
// database's write lock from a chosen step on.
#include "tasks/TaskFinish.h"

#include "BusyDbWorld.h"
#include "BusyReminderTest.h"
#include "ReminderTask.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "messaging/SmsSend.h"
#include "tasks/TaskClock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {
enum class Lock { TaskRows, ReminderStore, Claim, Settle };

struct FinishBusyCase {
    const char* name;
    Lock at;              // where the second connection takes the lock
    bool pastBound;       // held past the wait's bound (let go only after the press)
    TFinishOutcome outcome;
    int sendsNow;         // reminders the gateway got from the press
    int sentOk;           // numbers counted 成功 by the press
    int taskRows;         // TTaskInfo rows after the press
    int notStored;        // reminders told as not stored
    int waitingInOutbox;  // stored by the press, never handed over (the outbox job sends them)
    QStringList say;      // parts of the last message
};

const QString Wake1 = QStringLiteral("13800000001"), Wake2 = QStringLiteral("13800000002");
void PrintTo(const FinishBusyCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int BoundMs = 3000;
constexpr int ShortHoldMs = 1200;

class FinishBusy : public ::testing::TestWithParam<FinishBusyCase>, protected BusyDbWorld {
protected:
    void SetUp() override { StartBusyReminderTest(api, sim, fx.db(), BoundMs); }
    void TearDown() override { EndBusyReminderTest(); }
    void take(bool pastBound)
    {
        if (holder.Taken())
            return;
        holder.Take(pastBound ? -1 : ShortHoldMs);
        ASSERT_TRUE(holder.Held());
    }

    TTaskHooks hooks(const FinishBusyCase& c)
    {
        TTaskHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return int(mrOk);
        };
        h.AddLog = [](const QString&, const QString&) {};
        h.Progress = [this, c](const QString& caption, int) {
            captions << caption;
            if (c.at == Lock::Claim && caption == QStringLiteral("正在发送短信......"))
                take(c.pastBound);
        };
        h.Pump = [this, c] {
            // The task rows are in and no reminder is stored yet.
            if (c.at == Lock::ReminderStore && holder.Scalar("select count(*) from TTaskInfo") == 3
                && holder.Scalar("select count(*) from TSendSmsList") == 0)
                take(c.pastBound);
            // The first reminder is claimed and waits at the gateway: its settle is next.
            if (c.at == Lock::Settle && holder.Scalar("select count(*) from TSendSmsList where FSendState=1") == 1)
                take(c.pastBound);
            QCoreApplication::processEvents();
        };
        return h;
    }

    QList<TMsgRecord> msgs;
    QStringList captions;
};
} // namespace

TEST_P(FinishBusy, EveryReminderIsStoredAndSentOnceOrToldAsNotStored)
{
    const FinishBusyCase c = GetParam();
    if (c.at == Lock::Settle)
        sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("hang")},
                                 {QStringLiteral("hangMs"), 800},
                                 {QStringLiteral("paths"), QJsonArray{QStringLiteral("/sms/sendSms")}},
                                 {QStringLiteral("times"), 1}});
    TTaskDef d = DailyReminderTask(Wake1 + QLatin1Char(',') + Wake2);
    TTaskFinish f(hooks(c));
    if (c.at == Lock::TaskRows)
        take(c.pastBound);

    EXPECT_EQ(f.Finish(d), c.outcome);
    EXPECT_TRUE(captions.filter(QStringLiteral("数据库正忙，正在等待")).size() > 0)
        << "the wizard's panel says it waits for the database";
    const QString last = msgs.isEmpty() ? QString() : msgs.last().text;
    for (const QString& part : c.say)
        EXPECT_TRUE(last.contains(part)) << last.toStdString() << " lacks " << part.toStdString();
    EXPECT_EQ(int(sim.Sent().size()), c.sendsNow);
    EXPECT_EQ(f.SentOk, c.sentOk) << "counted as sent only what the sent folder holds";
    EXPECT_EQ(f.NotStored().size(), c.notStored);
    QStringList toldTimes;
    for (const TTaskNotStored& n : f.NotStored()) {
        EXPECT_TRUE(n.Wake);
        EXPECT_EQ(n.Numbers, Wake1 + QLatin1Char(',') + Wake2);
        toldTimes << n.Time;
        EXPECT_TRUE(last.contains(QStringLiteral("事务时间") + n.Time + QStringLiteral("的提醒短信（") + n.Numbers))
            << n.Time.toStdString();
    }
    // What the folders hold right after the press is what it counted.
    EXPECT_EQ(holder.Scalar("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                            "where l.FFolderId=2"),
              c.sentOk);
    holder.Release();
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), c.taskRows);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=1 and FSendState=0"), c.waitingInOutbox);

    // The next occasion writes what was kept; a second press stores and sends what was not stored.
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    if (c.outcome != TFinishOutcome::Done) {
        msgs.clear();
        EXPECT_EQ(f.Finish(d), TFinishOutcome::Done);
        EXPECT_TRUE(f.NotStored().isEmpty());
    }
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), 3);
    // Every reminder reached the gateway once, but the one left in the outbox for its job.
    QStringList sent;
    for (const QJsonValue& v : sim.Sent()) {
        EXPECT_EQ(v.toObject().value(QStringLiteral("mobiles")).toString(), Wake1 + QLatin1Char(',') + Wake2);
        sent << v.toObject().value(QStringLiteral("schTime")).toString();
    }
    EXPECT_EQ(int(sent.size()) + c.waitingInOutbox, 3);
    EXPECT_EQ(int(QSet<QString>(sent.begin(), sent.end()).size()), int(sent.size())) << "a reminder went twice";
    for (const QString& t : toldTimes) {
        const QString wakeAt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   .addSecs(-30 * 60)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(sent.contains(wakeAt)) << "the retry sent the reminder of " << t.toStdString();
    }
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=2"), int(sent.size()));
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FSendState=1"), 0);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=1"), c.waitingInOutbox);
    EXPECT_TRUE(TPendingJournal(SmsPendingJournalName).IsEmpty());
}

const QString AllSent = QStringLiteral("发送成功6条，发送失败0");
const QString Stopped = QStringLiteral("数据库正忙，发送已停止。");
const QString PressAgain = QStringLiteral("任务已保存，请稍后再点“完成”保存并发送这些短信。");
INSTANTIATE_TEST_SUITE_P(
    Lock, FinishBusy,
    ::testing::Values(
        FinishBusyCase{"TaskRowsFreedSoon", Lock::TaskRows, false, TFinishOutcome::Done, 3, 6, 3, 0, 0, {AllSent}},
        FinishBusyCase{"TaskRowsHeld", Lock::TaskRows, true, TFinishOutcome::Failed, 0, 0, 0, 0, 0,
                       {QStringLiteral("数据库正忙，请稍后再试。"),
                        QStringLiteral("任务未能保存，短信均未发送，请稍后再点“完成”。")}},
        FinishBusyCase{"ReminderStoreFreedSoon", Lock::ReminderStore, false, TFinishOutcome::Done, 3, 6, 3, 0, 0,
                       {AllSent}},
        FinishBusyCase{"ReminderStoreHeld", Lock::ReminderStore, true, TFinishOutcome::Incomplete, 0, 0, 3, 3, 0,
                       {Stopped, QStringLiteral("本次6条短信未能保存，均未发送："), PressAgain}},
        FinishBusyCase{"ClaimFreedSoon", Lock::Claim, false, TFinishOutcome::Done, 3, 6, 3, 0, 0, {AllSent}},
        FinishBusyCase{"ClaimHeld", Lock::Claim, true, TFinishOutcome::Incomplete, 0, 0, 3, 2, 1,
                       {Stopped, QStringLiteral("发送成功0条，发送失败0，2条未发送保存在发件箱中"),
                        QStringLiteral("本次4条短信未能保存，均未发送："), PressAgain}},
        FinishBusyCase{"SettleFreedSoon", Lock::Settle, false, TFinishOutcome::Done, 3, 6, 3, 0, 0, {AllSent}},
        FinishBusyCase{"SettleHeld", Lock::Settle, true, TFinishOutcome::Incomplete, 1, 0, 3, 2, 0,
                       {Stopped, PendingSettleSummaryPart(2), QStringLiteral("本次4条短信未能保存，均未发送："),
                        PressAgain}}),
    [](const ::testing::TestParamInfo<FinishBusyCase>& i) { return std::string(i.param.name); });
