// The task wizard's finish step against the gateway simulator.
#include "tasks/TaskFinish.h"
#include "core/Public.h"

#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "messaging/SmsSend.h"
#include "tasks/TaskClock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// Mobile1 is the recipient daily() gives each task. Mobile2 serves as a reminder number, so its
// requests can be told apart from task messages.
const QString Mobile1 = QStringLiteral("13800000001");
const QString Mobile2 = QStringLiteral("13800000002");

class FinishTest : public ::testing::Test {
protected:
    // Points the API at the gateway simulator, fills the login state the send path reads (sizes
    // and a balance of 100000), and fixes the task clock at 2024-03-03 10:00, so which occurrences
    // are past is the same in every run.
    void SetUp() override
    {
        api.DomainName = sim.HostPort();
        api.DomainNameList = QStringList{sim.HostPort()};
        api.UserName = QStringLiteral("demo");
        api.Password = QStringLiteral("demo123");
        api.ReadTimeout = 10000;
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
        LoginState().LongSmsSize = 191;
        LoginState().Balance = 100000;
        setNow("2024-03-03 10:00");
    }
    // The login state, task clock and condition builder live outside the fixture. Resetting them
    // here keeps one test's settings from reaching the next.
    void TearDown() override
    {
        SetTaskClock({});
        SetBuildQueryCondition({});
        ResetLoginState();
    }

    // The parsed time has no zone, so it is local time. The clock hook reads the member now, so
    // calling setNow again changes what an already installed hook returns.
    void setNow(const char* t)
    {
        now = QDateTime::fromString(QString::fromLatin1(t), QStringLiteral("yyyy-MM-dd HH:mm"));
        SetTaskClock([this] { return now; });
    }

    // These hooks record instead of showing anything. Each message box goes to msgs and is
    // answered mrOk, each log line goes to logs as "type:text", and each status text goes to
    // status. Pump runs onPump when a test sets it, which lets a test act while Finish is still
    // working.
    TTaskHooks hooks()
    {
        TTaskHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return int(mrOk);
        };
        h.AddLog = [this](const QString& text, const QString& type) { logs << type + QLatin1Char(':') + text; };
        h.StatusText = [this](const QString& s) { status << s; };
        h.Pump = [this] {
            if (onPump)
                onPump();
        };
        return h;
    }

    // An every-day series from b to e at the given time, with one recipient and its "number
    // name" display row. The title carries blanks, which the stored row shows trimmed.
    static TTaskDef daily(int type, const char* b, const char* e, const char* time = "09:30")
    {
        TTaskDef d;
        d.Title = QStringLiteral("  回访  ");
        d.TaskType = type;
        d.ExecType = tetPeriodic;
        d.Repeat = trEveryNDays;
        d.N = 1;
        d.BeginDate = QString::fromLatin1(b);
        d.EndDate = QString::fromLatin1(e);
        d.Time = QString::fromLatin1(time);
        d.MessageText = QStringLiteral("明天上午开会");
        d.Phones = {Mobile1};
        d.PhoneDisplay = {Mobile1 + QStringLiteral("    张三")};
        return d;
    }

    // Counts TSendSmsList rows per folder. In these tests folder 2 holds what was submitted,
    // folder 1 what was kept back in the outbox, and folder 5 what failed.
    QMap<int, int> folders()
    {
        QMap<int, int> m;
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec(QStringLiteral("select FFolderId,count(*) from TSendSmsList group by FFolderId")));
        while (q.next())
            m[q.value(0).toInt()] = q.value(1).toInt();
        return m;
    }
    QStringList column(const QString& sql)
    {
        QStringList out;
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // The schTime of each request the simulator took, in order.
    QStringList sentSchTimes()
    {
        QStringList out;
        for (const QJsonValue& v : sim.Sent())
            out << v.toObject().value(QStringLiteral("schTime")).toString();
        return out;
    }
    int scalar(const QString& sql) { return fx.scalar(sql).toInt(); }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    QDateTime now;
    QList<TMsgRecord> msgs;
    QStringList logs, status;
    std::function<void()> onPump;
};
} // namespace

// One occurrence on 2024-03-05, while the clock stands at 2024-03-03 10:00. The row is stored with
// the title trimmed, FTaskComp 1, FWakeDateTime 5 minutes ahead (09:25), FStart at the set time,
// FFinish 50 minutes later, series 1, and the recipient followed by CRLF. The gateway gets the
// occurrence time as schTime.
TEST_F(FinishTest, SingleTaskInTheFutureIsSubmittedWithItsTime)
{
    TTaskDef d = daily(ttSmsAuto, "", "");
    d.ExecType = tetOnce;
    d.Repeat = trSingle;
    d.BeginDate = QStringLiteral("2024-03-05");
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);

    EXPECT_EQ(column("select FTaskTitle||'|'||FTaskComp||'|'||FtaskCompDate||'|'||FTaskBeTime||'|'||FWakeDateTime||'|'"
                     "||FStart||'|'||FFinish||'|'||FSendOnecCount||'|'||FRevPhone from TTaskInfo"),
              QStringList{QStringLiteral("回访|1|2024-03-05|09:30|2024-03-05 09:25|2024-03-05 09:30:00|"
                                         "2024-03-05 10:20:00|1|13800000001\r\n")});
    EXPECT_EQ(sentSchTimes(), QStringList{QStringLiteral("2024-03-05 09:30:00")});
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 1}}));
    EXPECT_EQ(column("select FSchTime from TSendSmsList"), QStringList{QStringLiteral("2024-03-05 09:30:00")});
    ASSERT_EQ(msgs.size(), 1);
    // The one summary goes alike to the message box, the log (type 发送短信) and the status line.
    EXPECT_EQ(msgs[0].text, QStringLiteral("发送成功1条，发送失败0"));
    EXPECT_EQ(logs, QStringList{QStringLiteral("发送短信:发送成功1条，发送失败0")});
    EXPECT_EQ(status, QStringList{QStringLiteral("发送成功1条，发送失败0")});
}

// Occurrences already past at 2024-03-03 10:00 are not submitted; each gets a folder-1 row with
// its own schedule time. A single task in the past shows no summary box. The periodic one reports
// 2 sent and 3 kept back.
TEST_F(FinishTest, PastOccurrencesStayInTheOutbox)
{
    struct {
        const char* name;
        TTaskDef def;
        int submitted, outbox;
        const char* summary;  // "" for no box
    } cases[] = {
        {"single in the past", [] {
             TTaskDef d = daily(ttSmsAuto, "2024-03-01", "");
             d.ExecType = tetOnce;
             return d;
         }(), 0, 1, ""},
        // 1..3 March are past at 3 March 10:00; 4 and 5 March go out.
        {"periodic", daily(ttSmsAuto, "2024-03-01", "2024-03-05"), 2, 3,
         "发送成功2条，发送失败0条，有3条由于定时时间已经存入发件箱。"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator, boxes and send rows are cleared for each case but TTaskInfo is not, so
        // the count at the end covers both cases.
        sim.Reset();
        msgs.clear();
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsList"));
        TTaskFinish f(hooks());
        ASSERT_EQ(f.Finish(c.def), TFinishOutcome::Done);
        EXPECT_EQ(sim.Sent().size(), c.submitted);
        EXPECT_EQ(folders().value(1), c.outbox);
        EXPECT_EQ(folders().value(2), c.submitted);
        EXPECT_EQ(msgs.isEmpty() ? QString() : msgs.last().text, QString::fromUtf8(c.summary));
    }
    // 1 row from the single task plus 5 from the periodic one, all stored with FTaskComp 1, past
    // or not.
    EXPECT_EQ(scalar("select count(*) from TTaskInfo where FTaskComp=1"), 6);
    EXPECT_EQ(column("select FSchTime from TSendSmsList where FFolderId=1 order by FSchTime"),
              (QStringList{QStringLiteral("2024-03-01 09:30:00"), QStringLiteral("2024-03-02 09:30:00"),
                           QStringLiteral("2024-03-03 09:30:00")}));
}

TEST_F(FinishTest, ReminderSmsForOccurrencesStillToCome)
{
    // 2, 3 and 4 March at 10:20; at 3 March 10:00 the first is past, the second is 20 minutes
    // away (its 30-minute lead already passed: submitted at once with its own time).
    TTaskDef d = daily(ttScreen, "2024-03-02", "2024-03-04", "10:20");
    d.WakeSms = true;
    d.WakeSmsLead = 30;
    d.WakeSmsPhones = QStringLiteral(" 13800000001,, 13800000002 ,");
    // A %s in the title reaches the reminder text unchanged, not treated as a format.
    d.Title = QStringLiteral("报价%s单");
    TTaskFinish f(hooks());
    // GetSmsNum counts before anything is sent. A screen task has no task SMS. The 2 occurrences
    // still to come, times 2 reminder numbers, give 4 reminders; the 2 March one is past.
    const TSmsTotals t = f.GetSmsNum(d);
    EXPECT_EQ(t.TaskSms, 0);
    EXPECT_EQ(t.WakeSms, 4);
    EXPECT_EQ(f.SmsNumLabel(t), QStringLiteral("当前有0条任务短信，有4条提醒短信，发送到短信服务中心。"));
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);

    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 2);
    // Reminder time is occurrence time less the 30-minute lead. 10:20 − 30 minutes is 09:50,
    // before the clock's 10:00 on 3 March, and it is still sent with that time.
    EXPECT_EQ(sent[0].toObject().value("schTime").toString(), QStringLiteral("2024-03-03 09:50:00"));
    EXPECT_EQ(sent[1].toObject().value("schTime").toString(), QStringLiteral("2024-03-04 09:50:00"));
    // Both numbers go comma-joined in one request, and each has its own phone row in
    // TSendSmsPhoneList, 4 in all.
    EXPECT_EQ(sent[0].toObject().value("mobiles").toString(), QStringLiteral("13800000001,13800000002"));
    EXPECT_EQ(sent[0].toObject().value("smsContent").toString(),
              QStringLiteral("事务:报价%s单,2024-03-03 10:20:00即将到时,特此提醒！"));
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 2}}));
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList"), 4);
    EXPECT_EQ(column("select FSchTime from TSendSmsList order by FSSLId"),
              (QStringList{QStringLiteral("2024-03-03 09:50:00"), QStringLiteral("2024-03-04 09:50:00")}));
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_EQ(msgs.last().text, QStringLiteral("发送成功4条，发送失败0"));
    // One row per occurrence is stored, the past 2 March one included.
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), 3);
}

TEST_F(FinishTest, TimesTheLocalClockSkipsOrRepeatsAreKeptAsWritten)
{
    // A daily 02:30 series with a reminder SMS 30 minutes ahead: on 10 March New York's clocks
    // go from 02:00 to 03:00, on 3 November they pass 01:00 to 02:00 twice. Every reminder
    // reaches the gateway with the time its row holds, in every zone.
    struct Case {
        const char *begin, *end, *time;
        int type;
        const char* day;      // the day to look at
        const char* wakeSch;  // its reminder's schedule time
    } cases[] = {
        {"2024-03-05", "2024-03-15", "02:30", ttScreen, "2024-03-10", "2024-03-10 02:00:00"},
        {"2024-03-05", "2024-03-15", "03:10", ttScreen, "2024-03-10", "2024-03-10 02:40:00"},
        {"2024-10-30", "2024-11-05", "01:30", ttScreen, "2024-11-03", "2024-11-03 01:00:00"},
        {"2024-03-05", "2024-03-15", "02:30", ttSmsAuto, "2024-03-10", "2024-03-10 02:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.day) + " " + c.time);
        sim.Reset();
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsPhoneList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        // begin[5] is the first digit of the month. The November case sets the clock in October
        // and the others on 1 March, so every occurrence and reminder lies ahead.
        setNow(c.begin[5] == '1' ? "2024-10-01 10:00" : "2024-03-01 10:00");
        TTaskDef d = daily(c.type, c.begin, c.end, c.time);
        d.WakeSms = true;
        d.WakeSmsLead = 30;
        d.WakeSmsPhones = Mobile2;
        TTaskFinish f(hooks());
        ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
        const int days = int(QDate::fromString(c.begin, Qt::ISODate).daysTo(QDate::fromString(c.end, Qt::ISODate))) + 1;
        // An auto-send task sends its own message and its reminder each day; a screen task sends
        // only the reminder.
        const int perDay = c.type == ttSmsAuto ? 2 : 1;
        ASSERT_EQ(sim.Sent().size(), days * perDay);
        // What each request carried is what its stored row says, never empty.
        QStringList sentPairs;
        for (const QJsonValue& v : sim.Sent()) {
            const QJsonObject o = v.toObject();
            EXPECT_FALSE(o.value(QStringLiteral("schTime")).toString().isEmpty());
            sentPairs << o.value(QStringLiteral("mobiles")).toString() + QLatin1Char('|') +
                             o.value(QStringLiteral("schTime")).toString();
        }
        // What the gateway received must match, pair for pair, the folder-2 rows joined to their
        // phone rows. Both lists are sorted, since order is not what is compared.
        QStringList storedPairs = column(
            "select p.FMobilephone||'|'||l.FSchTime from TSendSmsList l join TSendSmsPhoneList p on p.FSmsId=l.FSSLId "
            "where l.FFolderId=2 order by l.FSSLId");
        sentPairs.sort();
        storedPairs.sort();
        EXPECT_EQ(sentPairs, storedPairs);
        // The reminder time is worked on the written time. 02:30 − 30 minutes is 02:00, and 03:10
        // − 30 is 02:40, both inside the hour New York skips on 10 March; 01:30 − 30 is 01:00 on 3
        // November.
        const QString wake = Mobile2 + QLatin1Char('|') + QString::fromLatin1(c.wakeSch);
        EXPECT_TRUE(sentPairs.contains(wake)) << wake.toStdString();
        if (c.type == ttSmsAuto) {
            const QString task = Mobile1 + QLatin1Char('|') + QString::fromLatin1(c.day) + QLatin1Char(' ') +
                                 QString::fromLatin1(c.time) + QStringLiteral(":00");
            EXPECT_TRUE(sentPairs.contains(task)) << task.toStdString();
        }
        // FStart for the day keeps the set time with :00 appended, whatever the zone makes of it.
        EXPECT_EQ(column(QStringLiteral("select FStart from TTaskInfo where FtaskCompDate='%1'").arg(c.day)),
                  QStringList{QString::fromLatin1(c.day) + QLatin1Char(' ') + QString::fromLatin1(c.time) +
                              QStringLiteral(":00")});
    }
}

// 02:30 on 2024-03-10 does not exist on a New York clock, yet no BadTimeText box appears. The row
// keeps the date and time, a wake time at 02:25 and FFinish 50 minutes on at 03:20. quote() shows
// empty strings, not NULL, in the end-date, week and month columns.
TEST_F(FinishTest, ASingleTaskInTheSkippedHourIsTakenAsSet)
{
    TTaskDef d = daily(ttSmsAuto, "", "", "02:30");
    d.ExecType = tetOnce;
    d.Repeat = trSingle;
    d.BeginDate = QStringLiteral("2024-03-10");
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_TRUE(std::none_of(msgs.begin(), msgs.end(), [](const TMsgRecord& m) { return m.text == BadTimeText; }));
    EXPECT_EQ(column("select FtaskCompDate||'|'||FTaskBeTime||'|'||FWakeDateTime||'|'||FStart||'|'||FFinish"
                     "||'|'||quote(FtaskEndDate)||'|'||quote(FsendWeek)||'|'||quote(FSendMonth) from TTaskInfo"),
              QStringList{QStringLiteral("2024-03-10|02:30|2024-03-10 02:25|2024-03-10 02:30:00|"
                                         "2024-03-10 03:20:00|''|''|''")});
    EXPECT_EQ(sentSchTimes(), QStringList{QStringLiteral("2024-03-10 02:30:00")});
}

TEST_F(FinishTest, GatewayFailingPartWayAndARetrySendNothingTwice)
{
    // The simulator errors after two sends. Of the 4 days, 2 land in folder 2 and 2 in folder 5,
    // and the summary reports 2 and 2.
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-07");
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "系统忙"}, {"failAfterSends", 2}});
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 2}, {5, 2}}));
    EXPECT_EQ(msgs.last().text, QStringLiteral("发送成功2条，发送失败2"));
    const int first = int(sim.Requests(QStringLiteral("/sms/sendSms")).size());
    // Finish writes the stored series id back into the definition, so pressing finish again
    // replaces series 1 instead of adding a new series.
    EXPECT_EQ(d.EditSeriesId, 1);

    // The wizard is pressed again: the series is replaced, nothing goes out again.
    sim.ClearFault();
    msgs.clear();
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    // The retry makes no new send request, shows no box and leaves the folders as they were. The 4
    // rows now share series 2.
    EXPECT_EQ(sim.Requests(QStringLiteral("/sms/sendSms")).size(), first);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 2}, {5, 2}}));
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(column("select distinct FSendOnecCount from TTaskInfo"), QStringList{QStringLiteral("2")});
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), 4);
}

TEST_F(FinishTest, EditKeepsFlagsAndSendsOnlyNewWork)
{
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-06");
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    ASSERT_EQ(sim.Sent().size(), 3);
    // The 5 March row is set open and cleared by hand; the edit below must keep these flags.
    QSqlQuery(fx.db()).exec(QStringLiteral("update TTaskInfo set FTaskClear=1, FTaskComp=0 where FtaskCompDate='2024-03-05'"));

    // Edit: one day more, and the reminder SMS switched on.
    sim.Reset();
    d.EndDate = QStringLiteral("2024-03-07");
    d.WakeSms = true;
    d.WakeSmsPhones = Mobile2;
    TTaskFinish edit(hooks());
    const TSmsTotals t = edit.GetSmsNum(d);
    // The edit adds 7 March and reminders. That gives one new task SMS and 4 reminders, one for
    // each day ahead of the 3 March clock. The 5 March occurrence, though marked open, is not
    // counted for sending again.
    EXPECT_EQ(t.TaskSms, 1);
    EXPECT_EQ(t.WakeSms, 4);
    ASSERT_EQ(edit.Finish(d), TFinishOutcome::Done);
    int task = 0, wake = 0;
    for (const QJsonValue& v : sim.Sent())
        (v.toObject().value("mobiles").toString() == Mobile2 ? wake : task)++;
    EXPECT_EQ(task, 1);
    EXPECT_EQ(wake, 4);
    // Each row reads date:FTaskComp FTaskClear:series. The hand-set flags on 5 March survive the
    // edit, the new 7 March row gets FTaskComp 1, and all four rows move to series 2.
    EXPECT_EQ(column("select FtaskCompDate||':'||FTaskComp||FTaskClear||':'||FSendOnecCount from TTaskInfo "
                     "order by FtaskCompDate"),
              (QStringList{QStringLiteral("2024-03-04:10:2"), QStringLiteral("2024-03-05:01:2"),
                           QStringLiteral("2024-03-06:10:2"), QStringLiteral("2024-03-07:10:2")}));

    // The same again: everything is held now.
    sim.Reset();
    TTaskFinish again(hooks());
    ASSERT_EQ(again.Finish(d), TFinishOutcome::Done);
    // Finishing the same definition once more finds nothing new, so nothing goes out.
    EXPECT_EQ(sim.Sent().size(), 0);
}

TEST_F(FinishTest, FailedRowWriteKeepsTheOldSeriesAndSendsNothing)
{
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05");
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    sim.Reset();
    // The trigger rejects only the new 6 March row. Finish then returns Failed, sends nothing and
    // leaves the two series-1 rows as they were, so the row writes hold together or not at all.
    // One error box is shown, and the trigger's text reaches the error log.
    ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral(
        "create trigger boom before insert on TTaskInfo when new.FtaskCompDate='2024-03-06' "
        "begin select raise(abort,'磁盘已满'); end")));
    d.EndDate = QStringLiteral("2024-03-06");
    msgs.clear();
    EXPECT_EQ(f.Finish(d), TFinishOutcome::Failed);
    EXPECT_EQ(sim.Sent().size(), 0);
    EXPECT_EQ(column("select FtaskCompDate||':'||FSendOnecCount from TTaskInfo order by FtaskCompDate"),
              (QStringList{QStringLiteral("2024-03-04:1"), QStringLiteral("2024-03-05:1")}));
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].type, int(mtError));
    EXPECT_FALSE(msgs[0].text.isEmpty());
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("磁盘已满")));
}

// Each refusal shows exactly one box with its own text, stores no row and sends nothing. The
// condition case is refused because TearDown leaves no query builder installed.
TEST_F(FinishTest, RefusalsStoreNothing)
{
    struct {
        const char* name;
        TTaskDef def;
        QString message;
    } cases[] = {
        {"empty title", [] { TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05"); d.Title = QStringLiteral("  "); return d; }(),
         TitleEmptyText},
        {"N=0", [] { TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05"); d.N = 0; return d; }(), BadDayStepText},
        {"reversed", daily(ttSmsAuto, "2024-03-05", "2024-03-04"), ReversedRangeText},
        {"over 365 days", daily(ttSmsAuto, "2024-03-04", "2025-03-05"), RangeTooLongText},
        {"condition without the advanced query", [] {
             TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05");
             d.RecipientMode = trmCondition;
             return d;
         }(), ConditionUnavailableText},
    };
    for (auto& c : cases) {
        msgs.clear();
        TTaskFinish f(hooks());
        EXPECT_EQ(f.Finish(c.def), TFinishOutcome::Refused) << c.name;
        ASSERT_EQ(msgs.size(), 1) << c.name;
        EXPECT_EQ(msgs[0].text, c.message) << c.name;
    }
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), 0);
    EXPECT_EQ(sim.Sent().size(), 0);
}

// 501 picked contacts with a personalised text. Finish still ends Done and stores the 2 task rows,
// but it shows TaskPersonalLimitText, writes no send rows and submits nothing.
TEST_F(FinishTest, PersonalisedOverFiveHundredStoresNoMessages)
{
    QSqlDatabase db = fx.db();
    // The 501 inserts run in one transaction, committed before Finish reads the contacts.
    db.transaction();
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)"));
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05");
    d.Phones.clear();
    for (int i = 0; i < 501; ++i) {
        ins.bindValue(0, QStringLiteral("客户") + QString::number(i));
        // "139" plus the index padded to 8 digits gives 501 different 11-digit numbers.
        ins.bindValue(1, QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0')));
        ASSERT_TRUE(ins.exec());
        d.PhoneCIDs << ins.lastInsertId().toString();
    }
    db.commit();
    d.Personalised = true;
    d.MessageText = QStringLiteral("<%姓名%>您好");
    TTaskHooks h = hooks();
    // Fields.All and Fields.AllDisp pair by position, so the column FName fills the <%姓名%> field
    // of the text.
    h.Fields.All = {QStringLiteral("FName")};
    h.Fields.AllDisp = {QStringLiteral("姓名")};
    TTaskFinish f(h);
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, TaskPersonalLimitText);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList"), 0);
    EXPECT_EQ(scalar("select count(*) from TTaskInfo"), 2);
    EXPECT_EQ(sim.Sent().size(), 0);
}

// A task's recipients with one blacklisted contact, on each way a task names them: the
// gateway gets the others, the blocked number has its failed row, the summary counts what went.
TEST_F(FinishTest, TaskSendsLeaveBlacklistedNumbersOut)
{
    const QString blocked = QStringLiteral("13800000009");
    QSqlQuery q(fx.db());
    q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCompany) values(:a1,:a2,'甲')"));
    QStringList cids;
    for (const QString& n : {Mobile1, blocked, Mobile2}) {
        q.bindValue(QStringLiteral(":a1"), QStringLiteral("客户") + n.right(1));
        q.bindValue(QStringLiteral(":a2"), n);
        ASSERT_TRUE(q.exec());
        cids << q.lastInsertId().toString();
    }
    // The builder selects all three contacts by company 甲, so the condition case reaches the same
    // numbers as the picked lists.
    SetBuildQueryCondition([](const QStringList&, const QDate&, QVariantList& values) {
        values << QStringLiteral("甲");
        return QStringLiteral(" where FCompany=:a1");
    });
    struct Case {
        const char* name;
        bool personalised;
        int recipientMode;
    } cases[] = {
        {"the same text to numbers", false, trmNumberLists},
        {"personalised, picked contacts", true, trmNumberLists},
        {"personalised, contacts by condition", true, trmCondition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsPhoneList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        sim.Reset();
        msgs.clear();
        TTaskDef d = daily(ttSmsAuto, "", "");
        d.ExecType = tetOnce;
        d.Repeat = trSingle;
        d.BeginDate = QStringLiteral("2024-03-05");
        d.Phones = {Mobile1, blocked, Mobile2};
        d.PhoneCIDs = cids;
        d.RecipientMode = c.recipientMode;
        if (c.recipientMode == trmCondition)
            d.ConditionData = {QStringLiteral("0,公司,FCompany,1,甲,")};
        d.Personalised = c.personalised;
        if (c.personalised)
            d.MessageText = QStringLiteral("<%姓名%>您好");
        TTaskHooks h = hooks();
        // BlackList returns the numbers to hold back; the blocked contact is in each case's
        // recipient list.
        h.BlackList = [blocked] { return QStringList{blocked}; };
        h.Fields.All = {QStringLiteral("FName")};
        h.Fields.AllDisp = {QStringLiteral("姓名")};
        TTaskFinish f(h);
        ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
        QStringList reached;
        for (const QJsonValue& v : sim.Sent())
            reached << v.toObject().value(QStringLiteral("mobiles")).toString().split(QLatin1Char(','));
        reached.sort();
        // Only the two other numbers reach the gateway, and the blocked one gets a folder-5 row.
        // The summary counts it neither as sent nor as failed.
        EXPECT_EQ(reached, (QStringList{Mobile1, Mobile2}));
        EXPECT_EQ(column("select p.FMobilephone from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                         "where l.FFolderId=5"),
                  QStringList{blocked});
        ASSERT_FALSE(msgs.isEmpty());
        EXPECT_EQ(msgs.last().text, QStringLiteral("发送成功2条，发送失败0"));
    }
}

// Three contacts: one of company 甲 whose name starts with a character outside the basic plane, one
// of 甲 with no mobile, and one of 乙. Only the first is sent to.
TEST_F(FinishTest, PersonalisedByConditionThroughTheSeam)
{
    QSqlQuery q(fx.db());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCompany) values"
                                      "('𠀀明','13800000001','甲'),('李四','','甲'),('王五','13800000003','乙')")));
    QStringList gotRows;
    SetBuildQueryCondition([&](const QStringList& rows, const QDate& day, QVariantList& values) {
        gotRows = rows;
        // The builder is called with the clock's day, 2024-03-03, not with the day of the 4 March
        // occurrence.
        EXPECT_EQ(day, QDate(2024, 3, 3));
        values << QStringLiteral("甲");
        return QStringLiteral(" where FCompany=:a1");
    });
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-04");
    d.RecipientMode = trmCondition;
    d.ConditionData = {QStringLiteral("0,公司,FCompany,1,甲,")};
    d.Personalised = true;
    d.MessageText = QStringLiteral("<%姓%>先生<%备注%>：100%到货");
    TTaskHooks h = hooks();
    // A field list whose column is not a contact column never reaches the statement.
    h.Fields.All = {QStringLiteral("FName"), QStringLiteral("FMemo;drop table TCustomer")};
    h.Fields.AllDisp = {QStringLiteral("姓名"), QStringLiteral("备注")};
    TTaskFinish f(h);
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(gotRows, d.ConditionData);
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 1);
    // The surname is the whole first character; an empty slot keeps its literal text.
    EXPECT_EQ(sent[0].toObject().value("smsContent").toString(), QStringLiteral("𠀀先生：100%到货"));
    EXPECT_EQ(sent[0].toObject().value("mobiles").toString(), Mobile1);
    // The contact table still holds its three rows after the run.
    EXPECT_EQ(scalar("select count(*) from TCustomer"), 3);
}

// onPump fires while Finish is working. A nested Finish on the same object returns Busy at once.
// SmsSendRunning reports true at each pump and false again after Finish returns.
TEST_F(FinishTest, OneFinishAtATimeAndTheOutboxJobKeepsAway)
{
    TTaskDef d = daily(ttSmsAuto, "2024-03-04", "2024-03-05");
    TTaskFinish f(hooks());
    QList<TFinishOutcome> nested;
    QList<bool> running;
    onPump = [&] {
        running << SmsSendRunning();
        if (nested.isEmpty())
            nested << f.Finish(d);
    };
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(nested, QList<TFinishOutcome>{TFinishOutcome::Busy});
    ASSERT_FALSE(running.isEmpty());
    EXPECT_EQ(running, QList<bool>(running.size(), true));
    EXPECT_FALSE(SmsSendRunning());
    EXPECT_EQ(sim.Sent().size(), 2);
}

// The clock reads 2024-02-29 12:00 and the task is at 2024-03-01 00:10. The 15-minute pop-up falls
// at 23:55 and the 30-minute SMS at 23:40, both on the leap day before.
TEST_F(FinishTest, LeadsAcrossMidnightAndTheLeapDay)
{
    setNow("2024-02-29 12:00");
    TTaskDef d = daily(ttScreen, "2024-03-01", "", "00:10");
    d.ExecType = tetOnce;
    d.WakeSkin = true;
    d.WakeSkinLead = 15;
    d.WakeSms = true;
    d.WakeSmsLead = 30;
    d.WakeSmsPhones = Mobile1;
    TTaskFinish f(hooks());
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    EXPECT_EQ(column("select FWakeDateTime from TTaskInfo"), QStringList{QStringLiteral("2024-02-29 23:55")});
    EXPECT_EQ(sentSchTimes(), QStringList{QStringLiteral("2024-02-29 23:40:00")});
}

TEST_F(FinishTest, EveryRowsTimesAcrossMidnightMonthsAndYears)
{
    // The first and last row of a daily series: the pop-up time (lead back), the start
    // and the end 50 minutes on, each reaching into the day, month or year beside it.
    struct Case {
        const char *begin, *end, *time;
        // The pop-up lead in minutes. 2*1440+30 takes 2024-03-01 08:00 back two days and 30
        // minutes, across the leap day, to 2024-02-28 07:30.
        int skinLead;
        const char *first, *last;  // FWakeDateTime|FStart|FFinish
    } cases[] = {
        {"2024-03-01", "2024-03-02", "09:30", 5, "2024-03-01 09:25|2024-03-01 09:30:00|2024-03-01 10:20:00",
         "2024-03-02 09:25|2024-03-02 09:30:00|2024-03-02 10:20:00"},
        {"2024-12-30", "2024-12-31", "23:30", 0, "2024-12-30 23:30|2024-12-30 23:30:00|2024-12-31 00:20:00",
         "2024-12-31 23:30|2024-12-31 23:30:00|2025-01-01 00:20:00"},
        {"2025-01-01", "2025-03-01", "00:05", 10, "2024-12-31 23:55|2025-01-01 00:05:00|2025-01-01 00:55:00",
         "2025-02-28 23:55|2025-03-01 00:05:00|2025-03-01 00:55:00"},
        {"2024-03-01", "2024-03-01", "08:00", 2 * 1440 + 30, "2024-02-28 07:30|2024-03-01 08:00:00|2024-03-01 08:50:00",
         "2024-02-28 07:30|2024-03-01 08:00:00|2024-03-01 08:50:00"},
        {"2024-01-31", "2024-02-01", "00:00", 1, "2024-01-30 23:59|2024-01-31 00:00:00|2024-01-31 00:50:00",
         "2024-01-31 23:59|2024-02-01 00:00:00|2024-02-01 00:50:00"},
        // Where New York's clocks skip an hour and where they pass one twice.
        {"2024-03-09", "2024-03-10", "02:30", 30, "2024-03-09 02:00|2024-03-09 02:30:00|2024-03-09 03:20:00",
         "2024-03-10 02:00|2024-03-10 02:30:00|2024-03-10 03:20:00"},
        {"2024-03-09", "2024-03-10", "01:40", 0, "2024-03-09 01:40|2024-03-09 01:40:00|2024-03-09 02:30:00",
         "2024-03-10 01:40|2024-03-10 01:40:00|2024-03-10 02:30:00"},
        {"2024-11-02", "2024-11-03", "01:30", 45, "2024-11-02 00:45|2024-11-02 01:30:00|2024-11-02 02:20:00",
         "2024-11-03 00:45|2024-11-03 01:30:00|2024-11-03 02:20:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        TTaskDef d = daily(ttScreen, c.begin, c.end, c.time);
        d.WakeSkin = true;
        d.WakeSkinLead = c.skinLead;
        TTaskFinish f(hooks());
        ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
        const QStringList rows =
            column("select FWakeDateTime||'|'||FStart||'|'||FFinish from TTaskInfo order by FTaskID");
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), QString::fromLatin1(c.first));
        EXPECT_EQ(rows.last(), QString::fromLatin1(c.last));
        // One row per day of the range, both ends counted.
        EXPECT_EQ(rows.size(), QDate::fromString(c.begin, Qt::ISODate).daysTo(QDate::fromString(c.end, Qt::ISODate)) + 1);
    }
}

TEST_F(FinishTest, EveryColumnOfEveryRowForEachRule)
{
    // Each series' rows, every column but the key, as stored (quote() keeps the type), are
    // compared whole through their digest with what the step wrote before it formatted its
    // texts by hand; the three times of every row are also worked out here from a UTC clock.
    struct Case {
        const char* name;
        int repeat, n;
        const char *days, *begin, *end, *time;
        int skinLead;
        const char* digest;  // SHA-1 of the rows
    } cases[] = {
        {"daily over the year end", trEveryNDays, 1, "", "2024-12-20", "2025-01-10", "23:40", 45, 
         "9aba38c71b8d3bf6e726f55d72574b9e99f6c961"},
        {"every 3 days over the leap day", trEveryNDays, 3, "", "2024-02-20", "2024-03-10", "00:10", 20, 
         "9480acadbad88aa2ea005f82460f52a3fe3b130b"},
        {"weekly Mon+Sun", trWeekly, 2, "17", "2024-02-01", "2024-04-30", "12:00", 0, 
         "f96be8bb80f5963719fa42e9dbc9f0427e01e656"},
        {"monthly 31st", trMonthly, 0, "31", "2023-11-15", "2024-10-31", "23:10", 1440, 
         "12005ee4538b6fc6206eb4794897b87abb90fb4b"},
        {"monthly 29th", trMonthly, 0, "29", "2024-01-01", "2024-12-30", "08:00", 5, 
         "285cd9897de1582c133eee8a303d1db21347af81"},
        {"yearly leap day", trYearly, 0, "02-29", "2023-03-05", "2024-02-29", "00:00", 30, 
         "c92f0c57821f38334d991f8926ba6f1fd8a2ddd0"},
        {"working days", trWorkingDays, 0, "", "2024-02-26", "2024-03-08", "09:30", 10, 
         "e342c1d0e3c872e08715190ac223c4beb6535ae9"},
    };
    // Each TTaskInfo column but the key, wrapped in quote() so a NULL, a number and a text read
    // differently.
    QStringList cols;
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec(QStringLiteral("pragma table_info(TTaskInfo)")));
        while (q.next())
            if (q.value(1).toString() != QLatin1String("FTaskID"))
                cols << QStringLiteral("quote(") + q.value(1).toString() + QLatin1Char(')');
    }
    const QString rowsSql = QStringLiteral("select ") + cols.join(QStringLiteral("||'|'||")) +
                            QStringLiteral(" from TTaskInfo order by FTaskID");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TTaskInfo"));
        TTaskDef d = daily(ttScreen, c.begin, c.end, c.time);
        d.Repeat = c.repeat;
        d.N = c.n;
        d.Days = QString::fromLatin1(c.days);
        d.WakeSkin = true;
        d.WakeSkinLead = c.skinLead;
        d.PeriodText = QStringLiteral("周期");
        TTaskFinish f(hooks());
        ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
        // An edit one day longer keeps the flags of the rows it held.
        QSqlQuery(fx.db()).exec(QStringLiteral("update TTaskInfo set FTaskComp=1, FTaskClear=1 where FTaskID % 3 = 1"));
        d.EndDate = QDate::fromString(d.EndDate, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        TTaskFinish edit(hooks());
        ASSERT_EQ(edit.Finish(d), TFinishOutcome::Done);

        const QStringList rows = column(rowsSql);
        ASSERT_FALSE(rows.isEmpty());
        const QStringList times = column(QStringLiteral("select FtaskCompDate||'|'||FWakeDateTime||'|'||FStart||'|'||"
                                                        "FFinish from TTaskInfo order by FTaskID"));
        for (const QString& t : times) {
            const QStringList p = t.split(QLatin1Char('|'));
            ASSERT_EQ(p.size(), 4);
            // Expected times are worked on a UTC clock, so no zone shift enters. The pop-up is the
            // start less the lead in minutes, and the end is 50 minutes after the start.
            const QDateTime at(QDate::fromString(p[0], Qt::ISODate),
                               QTime::fromString(QString::fromLatin1(c.time), QStringLiteral("HH:mm")), Qt::UTC);
            EXPECT_EQ(p[1], at.addSecs(-60 * c.skinLead).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            EXPECT_EQ(p[2], at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            EXPECT_EQ(p[3], at.addSecs(50 * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        // All rows, joined with newlines and encoded as UTF-8, are hashed with SHA-1 and compared
        // with the case's digest.
        const QByteArray all = rows.join(QLatin1Char('\n')).toUtf8();
        EXPECT_EQ(QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex().toStdString(), c.digest)
            << rows.size() << " rows, first " << rows.first().toStdString();
    }
}

TEST_F(FinishTest, ARemindersOccurrenceMustLieAfterTheStartOfTheStep)
{
    // The occurrence at the very minute of the step is not still to come; one a minute later is.
    struct Case {
        const char* now;
        const char* time;
        int wake;
    } cases[] = {
        {"2024-03-03 10:00", "10:00", 1}, // 3 March is now: only 4 March comes
        {"2024-03-03 09:59", "10:00", 2},
        {"2024-03-03 10:01", "10:00", 1},
        {"2024-03-02 23:59", "00:00", 2},
        {"2024-03-04 10:00", "09:00", 0},
    };
    // Series of 3 and 4 March. At 10:00 sharp the 3 March 10:00 occurrence counts as past, giving
    // 1; at 09:59 both count. At 23:59 on 2 March both midnight occurrences count. At 4 March
    // 10:00 a 09:00 time leaves none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        setNow(c.now);
        TTaskDef d = daily(ttScreen, "2024-03-03", "2024-03-04", c.time);
        d.WakeSms = true;
        d.WakeSmsLead = 30;
        d.WakeSmsPhones = Mobile1;
        TTaskFinish f(hooks());
        EXPECT_EQ(f.GetSmsNum(d).WakeSms, c.wake);
    }
}

// Runs only when the zone variable is set. It checks that the system zone is that zone, that 02:30
// on 10 March is not a valid local time, and that 00:30 to 02:30 on 3 November spans three hours
// because 01:00 to 02:00 comes twice.
TEST(DaylightSavingZone, TheZoneAskedForIsInEffect)
{
    // The task tests run once more with TZ set (tests/CMakeLists.txt); this makes sure that
    // run really has a local clock with a skipped and a repeated hour.
    const QByteArray zone = qgetenv("VEMRA_TEST_DST_ZONE");
    if (zone.isEmpty())
        GTEST_SKIP() << "only in the run under a zone with daylight saving";
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), zone);
    EXPECT_FALSE(QDateTime(QDate(2024, 3, 10), QTime(2, 30)).isValid());
    EXPECT_EQ(QDateTime(QDate(2024, 11, 3), QTime(0, 30)).secsTo(QDateTime(QDate(2024, 11, 3), QTime(2, 30))),
              3 * 3600);
}

// When ok plus failed falls short of expected, the rest is named in a tail that gives the reason
// for the type: the schedule time for ttSmsAuto, the manual reminder for ttSmsManual. Otherwise,
// as with 4 sent of 2 expected, the short form is used.
TEST(TaskTexts, SummaryAndReminder)
{
    struct {
        int ok, failed, expected, type;
        const char* want;
    } cases[] = {
        {3, 0, 3, ttSmsAuto, "发送成功3条，发送失败0"},
        {1, 1, 5, ttSmsAuto, "发送成功1条，发送失败1条，有3条由于定时时间已经存入发件箱。"},
        {2, 0, 4, ttSmsManual, "发送成功2条，发送失败0条，有2条由于短信手动提醒已经存入发件箱。"},
        {4, 0, 2, ttSmsAuto, "发送成功4条，发送失败0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskSummaryText(c.ok, c.failed, c.expected, c.type).toStdString(), c.want);
    // TaskWakeSmsText puts the title and time into fixed text; %s and %d in the title stay
    // literal.
    EXPECT_EQ(TaskWakeSmsText(QStringLiteral("%s%d"), QStringLiteral("2024-02-29 00:00:00")),
              QStringLiteral("事务:%s%d,2024-02-29 00:00:00即将到时,特此提醒！"));
}
