// Task reminder SMS are owed in the database from the transaction that writes the task's rows:
// what a busy database kept out is stored and sent at the next occasion, each once; an edit of a
// reminded task says what was submitted already and sends only what nobody got.
#include "tasks/TaskFinish.h"
#include "tasks/TaskWakeSms.h"

#include "BusyDbWorld.h"
#include "BusyReminderTest.h"
#include "ReminderTask.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "messaging/SmsSend.h"
#include "tasks/TaskClock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {
const QString Wake1 = QStringLiteral("13800000001"), Wake2 = QStringLiteral("13800000002");
const QString Both = BothReminderNumbers();
constexpr int BoundMs = 2000;

class WakeTest : public ::testing::Test, protected BusyDbWorld {
protected:
    void SetUp() override { StartBusyReminderTest(api, sim, fx.db(), BoundMs); }
    void TearDown() override { EndBusyReminderTest(); }
    TTaskHooks hooks()
    {
        TTaskHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return answer;
        };
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [this] {
            if (onPump)
                onPump();
            QCoreApplication::processEvents();
        };
        return h;
    }
    TOwedWakeHooks occasion()
    {
        TOwedWakeHooks w;
        w.Db = fx.db();
        w.Api = &api;
        w.Pump = [] { QCoreApplication::processEvents(); };
        w.WaitMs = ShortDbTryMs;
        return w;
    }
    QStringList sent() { return SentTimesAndNumbers(sim); }

    QList<TMsgRecord> msgs;
    int answer = mrOk;
    std::function<void()> onPump;
};

const QStringList AllThree = ThreeMorningReminders();

QString line(const char* time, const QString& numbers)
{
    return QStringLiteral("事务“晨会”时间") + QString::fromLatin1(time) + QStringLiteral("的提醒短信（") + numbers
           + QStringLiteral("）");
}
} // namespace

// Another program takes the lock between the task's rows and its reminders and keeps it past the
// wait; the wizard is left (or the program killed). The reminders are owed in the database from
// the rows' own transaction on, and the next occasion stores and sends each of them once.
TEST_F(WakeTest, RemindersABusyDatabaseKeptOutGoOutOnceAtTheNextOccasion)
{
    enum class Lock { AfterRows, AfterFirstReminder };
    enum class Next { Start, NewWizard };
    struct Case {
        const char* name;
        Lock at;
        Next next;
        int owedWhenTaken;   // rows owed the moment the lock was taken
        int sentByPress;
    } cases[] = {
        {"after the rows, then the start", Lock::AfterRows, Next::Start, 6, 0},
        {"after the rows, then the task's 完成 in a new wizard", Lock::AfterRows, Next::NewWizard, 6, 0},
        {"after the first reminder, then the start", Lock::AfterFirstReminder, Next::Start, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsPhoneList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsList"));
        sim.Reset();
        msgs.clear();
        DbLockHolder lock(fx.path());
        int owedWhenTaken = -1;
        onPump = [&] {
            if (lock.Taken() || lock.Scalar("select count(*) from TTaskInfo") != 3)
                return;
            const int settled = lock.Scalar("select count(*) from TSendSmsList where FFolderId=2");
            if ((c.at == Lock::AfterRows && settled == 0) || (c.at == Lock::AfterFirstReminder && settled == 1)) {
                owedWhenTaken = lock.Scalar("select count(*) from TTaskWakeSms where FSmsId is null");
                lock.Take();
            }
        };
        TTaskDef d = DailyReminderTask(Both);
        {
            TTaskFinish press(hooks());
            EXPECT_EQ(press.Finish(d), TFinishOutcome::Incomplete);
        }  // the wizard is gone: nothing of it is left in memory
        onPump = {};
        EXPECT_EQ(owedWhenTaken, c.owedWhenTaken);
        EXPECT_EQ(int(sim.Sent().size()), c.sentByPress);
        ASSERT_FALSE(msgs.isEmpty());
        EXPECT_TRUE(msgs.last().text.contains(OwedWakeKeptText)) << msgs.last().text.toStdString();

        // Still held: the start names every owed reminder and sends nothing.
        const TOwedWakeReport held = SendOwedWakes(occasion());
        EXPECT_TRUE(held.Went.isEmpty());
        EXPECT_EQ(WakeSmsCount(held.Waiting), c.owedWhenTaken);
        const QString heldText = OwedWakeReportText(held);
        EXPECT_TRUE(heldText.startsWith(QStringLiteral("数据库正忙，") + QString::number(c.owedWhenTaken)
                                        + QStringLiteral("条提醒短信尚未保存，均未发送：")))
            << heldText.toStdString();
        EXPECT_TRUE(heldText.contains(line("2024-03-06 09:30:00", Both))) << heldText.toStdString();
        EXPECT_EQ(int(sim.Sent().size()), c.sentByPress);

        lock.Release();
        if (c.next == Next::Start) {
            const TOwedWakeReport r = SendOwedWakes(occasion());
            EXPECT_TRUE(r.Waiting.isEmpty());
            EXPECT_EQ(WakeSmsCount(r.Went), c.owedWhenTaken);
            const QString text = OwedWakeReportText(r);
            EXPECT_TRUE(text.contains(line("2024-03-06 09:30:00", Both))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("发送成功") + QString::number(c.owedWhenTaken) + QStringLiteral("条，发送失败0")))
                << text.toStdString();
        } else {
            TTaskDef edit = DailyReminderTask(Both);
            edit.EditSeriesId = fx.scalar(QStringLiteral("select max(FSendOnecCount) from TTaskInfo")).toInt();
            TTaskFinish again(hooks());
            EXPECT_EQ(again.Finish(edit), TFinishOutcome::Done);
        }
        EXPECT_EQ(sent(), AllThree) << "every reminder at the gateway once";
        EXPECT_EQ(scalar("select count(*) from TTaskWakeSms where FSmsId is null"), 0);
        // Nothing owed is left for a later occasion to send again.
        const TOwedWakeReport after = SendOwedWakes(occasion());
        EXPECT_TRUE(after.Went.isEmpty() && after.Waiting.isEmpty());
        EXPECT_TRUE(OwedWakeReportText(after).isEmpty());
        EXPECT_EQ(sent(), AllThree);
        EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=2"), 3);
    }
}

// Each reminder's rows are marked stored in the store's own transaction: a reminder stored
// is never stored again, one whose task was deleted meanwhile is not stored at all.
TEST_F(WakeTest, AnOwedReminderIsStoredOnceAndNotForADeletedTask)
{
    TTaskDef d = DailyReminderTask(Both);
    onPump = [&] {
        if (!holder.Taken() && holder.Scalar("select count(*) from TTaskInfo") == 3)
            holder.Take();
    };
    {
        TTaskFinish press(hooks());
        EXPECT_EQ(press.Finish(d), TFinishOutcome::Incomplete);
    }
    holder.Release();
    const QList<TOwedWake> owed = ReadOwedWakes(fx.db());
    ASSERT_EQ(owed.size(), 3);
    EXPECT_EQ(owed[0].Numbers, (QStringList{Wake1, Wake2}));
    EXPECT_EQ(owed[0].Text, QStringLiteral("事务:晨会,2024-03-04 09:30:00即将到时,特此提醒！"));
    EXPECT_EQ(owed[0].SchTime, QStringLiteral("2024-03-04 09:00:00"));

    TPipelineHooks ph;
    ph.Db = fx.db();
    ph.Api = &api;
    EXPECT_TRUE(SendWake(ph, owed[0], TBlackList(), QString()).Stored);
    const TWakeSend again = SendWake(ph, owed[0], TBlackList(), QString());
    EXPECT_TRUE(again.Gone);
    EXPECT_FALSE(again.Stored);
    // The 5 March occurrence is deleted: its owed rows go with it.
    QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo where FtaskCompDate='2024-03-05'"));
    EXPECT_TRUE(SendWake(ph, owed[1], TBlackList(), QString()).Gone);
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("2024-03-04 09:00:00 ") + Both}));
    EXPECT_EQ(scalar("select count(*) from TSendSmsList"), 1);
    const TOwedWakeReport r = SendOwedWakes(occasion());
    EXPECT_EQ(WakeSmsCount(r.Went), 2);
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("2024-03-04 09:00:00 ") + Both, QStringLiteral("2024-03-06 09:00:00 ") + Both}));
}

// An edit of a task whose reminders were submitted: what the gateway holds cannot be recalled,
// the user is told before the edit is saved, and only numbers and occurrences that have no
// reminder get one, unless the user asks for a second.
TEST_F(WakeTest, EditOfARemindedTaskSaysWhatStillArrivesAndSendsOnlyWhatNobodyGot)
{
    struct Case {
        const char* name;
        std::function<void(TTaskDef&)> change;
        int answer;
        TFinishOutcome outcome;
        int buttons;           // of the box; -1: no box
        QStringList told;      // parts of the box
        QStringList sentAfter; // what the edit sends
    } cases[] = {
        {"unchanged", [](TTaskDef&) {}, mrOk, TFinishOutcome::Done, -1, {}, {}},
        {"a number added", [](TTaskDef& d) { d.WakeSmsPhones = Both; }, mrOk, TFinishOutcome::Done, -1, {},
         {QStringLiteral("2024-03-04 09:00:00 ") + Wake2, QStringLiteral("2024-03-05 09:00:00 ") + Wake2,
          QStringLiteral("2024-03-06 09:00:00 ") + Wake2}},
        {"the lead changed, no second reminder", [](TTaskDef& d) { d.WakeSmsLead = 60; }, mrNo, TFinishOutcome::Done,
         mbYesNoCancel,
         {QStringLiteral("以下提醒短信在修改前已提交到短信服务中心，无法撤回："),
          QStringLiteral("事务时间2024-03-04 09:30:00的提醒短信（13800000001），定时2024-03-04 09:00:00，仍将发出"),
          QStringLiteral("是否给上面的号码按修改后的设置再发一次提醒短信？")},
         {}},
        {"the lead changed, a second reminder asked for", [](TTaskDef& d) { d.WakeSmsLead = 60; }, mrYes,
         TFinishOutcome::Done, mbYesNoCancel, {QStringLiteral("仍将发出")},
         {QStringLiteral("2024-03-04 08:30:00 ") + Wake1, QStringLiteral("2024-03-05 08:30:00 ") + Wake1,
          QStringLiteral("2024-03-06 08:30:00 ") + Wake1}},
        {"the lead changed, not saved", [](TTaskDef& d) { d.WakeSmsLead = 60; }, mrCancel, TFinishOutcome::Refused,
         mbYesNoCancel, {QStringLiteral("仍将发出")}, {}},
        {"the title changed, a number added", [](TTaskDef& d) { d.Title = QStringLiteral("周会"); d.WakeSmsPhones = Both; },
         mrNo, TFinishOutcome::Done, mbYesNoCancel, {QStringLiteral("13800000001），定时2024-03-05 09:00:00，仍将发出")},
         {QStringLiteral("2024-03-04 09:00:00 ") + Wake2, QStringLiteral("2024-03-05 09:00:00 ") + Wake2,
          QStringLiteral("2024-03-06 09:00:00 ") + Wake2}},
        {"the number replaced", [](TTaskDef& d) { d.WakeSmsPhones = Wake2; }, mrOk, TFinishOutcome::Done, mbOKCancel,
         {QStringLiteral("（13800000001），定时2024-03-06 09:00:00，仍将发出"), QStringLiteral("是否保存修改？")},
         {QStringLiteral("2024-03-04 09:00:00 ") + Wake2, QStringLiteral("2024-03-05 09:00:00 ") + Wake2,
          QStringLiteral("2024-03-06 09:00:00 ") + Wake2}},
        {"the reminder SMS switched off", [](TTaskDef& d) { d.WakeSms = false; }, mrOk, TFinishOutcome::Done,
         mbOKCancel, {QStringLiteral("是否保存修改？")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        sim.Reset();
        TTaskDef d = DailyReminderTask(Wake1);
        {
            TTaskFinish made(hooks());
            ASSERT_EQ(made.Finish(d), TFinishOutcome::Done);
        }
        ASSERT_EQ(int(sim.Sent().size()), 3);
        const int series = d.EditSeriesId;
        sim.Reset();
        msgs.clear();
        answer = c.answer;
        c.change(d);
        TTaskFinish edit(hooks());
        EXPECT_EQ(edit.Finish(d), c.outcome);
        answer = mrOk;
        if (c.buttons < 0) {
            for (const TMsgRecord& m : msgs)
                EXPECT_FALSE(m.text.contains(QStringLiteral("无法撤回"))) << m.text.toStdString();
        } else {
            ASSERT_FALSE(msgs.isEmpty());
            EXPECT_EQ(msgs.first().buttons, c.buttons);
            for (const QString& part : c.told)
                EXPECT_TRUE(msgs.first().text.contains(part)) << msgs.first().text.toStdString() << " lacks "
                                                             << part.toStdString();
        }
        EXPECT_EQ(sent(), c.sentAfter);
        if (c.outcome == TFinishOutcome::Refused) {
            EXPECT_EQ(fx.scalar(QStringLiteral("select max(FSendOnecCount) from TTaskInfo")).toInt(), series)
                << "nothing of a refused edit is saved";
        }
        // A later edit alike sends nothing more: what went is known with the series.
        sim.Reset();
        answer = mrNo;
        TTaskFinish later(hooks());
        later.Finish(d);
        answer = mrOk;
        EXPECT_TRUE(sim.Sent().isEmpty());
    }
}

// A task an earlier build stored keeps no rows of its reminders: its rows that say the reminder
// SMS were on count as reminded for their numbers, so an edit sends only what is new.
TEST_F(WakeTest, AnEarlierBuildsTaskIsTakenAsRemindedForItsNumbers)
{
    TTaskDef d = DailyReminderTask(Wake1);
    {
        TTaskFinish made(hooks());
        ASSERT_EQ(made.Finish(d), TFinishOutcome::Done);
    }
    QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskWakeSms"));
    sim.Reset();
    d.WakeSmsPhones = Both;
    TTaskFinish edit(hooks());
    ASSERT_EQ(edit.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("2024-03-04 09:00:00 ") + Wake2, QStringLiteral("2024-03-05 09:00:00 ") + Wake2,
                                   QStringLiteral("2024-03-06 09:00:00 ") + Wake2}));
    EXPECT_EQ(scalar("select count(*) from TTaskWakeSms where FSmsId=0 and FNumber='13800000001'"), 3);
}

// The black list is read once per step, however many reminders the step stores.
TEST_F(WakeTest, TheBlackListIsReadOncePerStep)
{
    TTaskDef d = DailyReminderTask(Both + QStringLiteral(",13800000009"));
    d.EndDate = QStringLiteral("2024-03-13");
    int reads = 0;
    TTaskHooks h = hooks();
    h.BlackList = [&reads] {
        ++reads;
        return QStringList{QStringLiteral("13800000009")};
    };
    TTaskFinish f(h);
    EXPECT_EQ(f.GetSmsNum(d).WakeSms, 20);
    EXPECT_EQ(reads, 1);
    reads = 0;
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(int(sim.Sent().size()), 10);
    for (const QString& s : sent())
        EXPECT_TRUE(s.endsWith(QLatin1Char(' ') + Both)) << s.toStdString();
    EXPECT_EQ(f.SentOk, 20);
}
