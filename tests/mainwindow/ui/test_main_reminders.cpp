// The main window's reminder notices, their clicks, and the task and calendar panes.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/BirthHintChType.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/RadioGroup.h"
#include "mainwindow/ui/SlideNotice.h"
#include "mainwindow/ui/TaskCommands.h"
#include "messaging/ui/SendSms.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFrames.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/Scheduler.h"
#include "tasks/ui/TaskGrid.h"

#include <QGroupBox>
#include <QListView>
#include <QSqlQuery>
#include <QTimer>
#include <QToolBox>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Stand-ins for the frames of the task and calendar slots: they record what the panes ask.
class FakeTaskFrame : public QGroupBox, public ITaskListFrame {
public:
    // Each entry is one call written as text, so the tests can compare the whole call history with
    // exact strings.
    QStringList log;
    // Writes each item as Date=Caption, separated by spaces. For example, a single item dated
    // 2024-02-14 with caption 情人节 logs "holidays 2024-02-14=情人节".
    void SetHolidayItems(const QList<THolidayItem>& items) override
    {
        QStringList s;
        for (const THolidayItem& i : items)
            s << i.Date + QLatin1Char('=') + i.Caption;
        log << QStringLiteral("holidays ") + s.join(QLatin1Char(' '));
    }
    // Keeps only the SQL after "TTaskInfo ", so a query ending "TTaskInfo where FtaskCompDate =
    // :a1" logs "where FtaskCompDate = :a1". After a "|" it adds the bound values joined by
    // commas. If the SQL lacks that text, section() yields an empty string.
    void OpenTaskQuery(const TTaskQuery& q) override
    {
        QStringList v;
        for (const QVariant& x : q.Values)
            v << x.toString();
        log << QStringLiteral("tasks ") + q.Sql.section(QStringLiteral("TTaskInfo "), 1) + QLatin1Char('|') + v.join(QLatin1Char(','));
    }
};

// Records less than the task-frame fake: for holidays only the count, and for a task query only
// the first bound value. value(0) on an empty list gives an empty string.
class FakeScheduler : public QGroupBox, public ISchedulerFrame {
public:
    QStringList log;
    void SetHolidayItems(const QList<THolidayItem>& items) override
    {
        log << QStringLiteral("holidays ") + QString::number(items.size());
    }
    void AddEvent() override { log << QStringLiteral("events"); }
    void OpenTaskQuery(const TTaskQuery& q) override
    {
        log << QStringLiteral("tasks ") + q.Values.value(0).toString();
    }
    void ShowDayView(const QDate& d) override { log << QStringLiteral("day ") + d.toString(Qt::ISODate); }
    void ShowWeekView(const QDate& d) override { log << QStringLiteral("week ") + d.toString(Qt::ISODate); }
    // Logs both ends of the range, so a test can check the span the pane chose.
    void ShowMonthView(const QDate& a, const QDate& b) override
    {
        log << QStringLiteral("month ") + a.toString(Qt::ISODate) + QLatin1Char(' ') + b.toString(Qt::ISODate);
    }
};

// Members are built in declaration order, and FixtureDb takes the TempHome, so home must stay
// declared before db. Each test gets a fresh home and database.
class MainRemindersTest : public ::testing::Test {
protected:
    // The task clock is pinned to 2024-02-14 09:00. Two customers have birthdays on 14 February
    // and one on 1 May, and all three were created on 14 February in different years.
    void SetUp() override
    {
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 90000;
        // Answers OK to every message box, so no box waits for input.
        SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
        SetTaskClock([] { return QDateTime(QDate(2024, 2, 14), QTime(9, 0)); });
        // Catches each modal dialog. The birthday chooser records its Count and checks the
        // recipients held at that moment. The SMS form records its mode, rows and ids. Rejected is
        // always returned, so nothing is sent.
        SetDialogHook([this](QDialog& d) {
            if (auto* c = qobject_cast<Tfrm_BirthHintChType*>(&d)) {
                chooser << c->Count();
                // When the chooser opens, the 138… number has been filed under mobile numbers and
                // the 010… number under PHS numbers.
                EXPECT_EQ(MainState().BirthdayRecipients.MobileNumbers, QStringList{QStringLiteral("13800000001")});
                EXPECT_EQ(MainState().BirthdayRecipients.PhsNumbers, QStringList{QStringLiteral("01012345678")});
                return int(QDialog::Rejected);
            }
            if (auto* f = qobject_cast<Tfrm_SendSms*>(&d)) {
                QStringList rows;
                // Both lists are walked in order, and each row text gets "+" when checked or "-"
                // otherwise.
                for (QListView* l : {f->CheckListBox1, f->CheckListBox2}) {
                    const QAbstractItemModel* m = l->model();
                    for (int i = 0; i < m->rowCount(); ++i) {
                        const QModelIndex x = m->index(i, 0);
                        rows << x.data().toString()
                                    + (x.data(Qt::CheckStateRole).toInt() == Qt::Checked ? "+" : "-");
                    }
                }
                QStringList ids;
                // Phone ids come first, then tel ids, which fixes the id order checked in the
                // tests.
                for (int id : f->LS_PhoneCID() + f->LS_TelCID())
                    ids << QString::number(id);
                // Stored as "mode:rows:ids". SendSmsMode is read while the form is showing.
                forms << QString::number(SendSmsMode) + QLatin1Char(':') + rows.join(QLatin1Char(',')) + QLatin1Char(':')
                             + ids.join(QLatin1Char(','));
            }
            return int(QDialog::Rejected);
        });
        exec("insert into TCustomer(FName,FMobilePhone1,FBirthday,FCreateDate) values('甲','13800000001','1990-02-14','2020-02-14')");
        exec("insert into TCustomer(FName,FMobilePhone1,FBirthday,FCreateDate) values('乙','01012345678','1991-02-14','2021-02-14')");
        exec("insert into TCustomer(FName,FMobilePhone1,FBirthday,FCreateDate) values('丙','13800000003','1991-05-01','2022-02-14')");
        // In the tests only this anniversary rule yields a notice listing customers: its click
        // lists all three customers.
        exec("insert into TDefineWake(FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms) "
             "values('FCreateDate','纪念日','入会纪念',1,0,1)");
        exec("insert into TDefineWake(FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms) "
             "values('FBirthday','生日','客户生日',0,0,1)");
    }
    // The window goes first, then any notices still open. The global hooks, launchers and the
    // birthday-hint setting are reset so nothing carries into the next test.
    void TearDown() override
    {
        win.reset();
        TMSNPopUp::CloseAll();
        SetShowMsgResponder({});
        SetDialogHook({});
        SetTaskClock({});
        TaskLaunchers() = TTaskLaunchers{};
        SystemSettings.BirthdayHint = false;
    }
    // ASSERT_TRUE here only leaves this helper; the failure message carries the SQL.
    void exec(const char* sql)
    {
        QSqlQuery q(db.db());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
    // Replaces any earlier window. Unlike the other fixture, the window is not shown, so its show
    // sequence does not run.
    Tfrm_Main& open()
    {
        win = std::make_unique<Tfrm_Main>();
        return *win;
    }
    QStringList titles()
    {
        QStringList t;
        for (TSlideNotice* n : TMSNPopUp::OpenNotices())
            t << n->Title();
        return t;
    }
    // Returns nullptr when no open notice has that title.
    TSlideNotice* notice(const QString& title)
    {
        for (TSlideNotice* n : TMSNPopUp::OpenNotices())
            if (n->Title() == title)
                return n;
        return nullptr;
    }

    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
    // forms gets one entry per SMS form opened; chooser gets the Count of each birthday chooser
    // opened.
    QStringList forms;
    QList<int> chooser;
};
} // namespace

TEST_F(MainRemindersTest, WakeJobNoticesAndTheirClicks)
{
    // With the birthday hint on, the 生日提醒 notice is expected alongside the rule and holiday
    // notices.
    SystemSettings.BirthdayHint = true;
    Tfrm_Main& w = open();
    ASSERT_TRUE(w.WakeJob);
    // Runs the reminder job directly instead of waiting for WakeTimer.
    w.WakeJob();
    // The date-field rule with nobody today ("生日" of this year) shows nothing.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("生日提醒"), QStringLiteral("纪念日"), QStringLiteral("节日提醒")}));
    EXPECT_EQ(notice(QStringLiteral("节日提醒"))->Text(), QStringLiteral("今天是情人节,您要发送节日祝福吗？"));

    // Clicking closes every notice and opens the SMS form in mode 3. Rows are the number, four
    // spaces and the name, all checked. Ids 1,3,2 follow the two 138… numbers (甲, 丙) and then the
    // 010… number (乙).
    notice(QStringLiteral("纪念日"))->ClickText();
    EXPECT_TRUE(titles().isEmpty());
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(forms[0], QStringLiteral("3:13800000001    甲+,13800000003    丙+,01012345678    乙+:1,3,2"));

    // The previous click closed all notices, so the job is run again to bring them back.
    w.WakeJob();
    // The chooser sees the two 14 February birthdays (Count 2). After it is rejected, the
    // recipient lists are cleared.
    notice(QStringLiteral("生日提醒"))->ClickText();
    EXPECT_EQ(chooser, QList<int>{2});
    EXPECT_TRUE(MainState().BirthdayRecipients.MobileNumbers.isEmpty());

    w.WakeJob();
    notice(QStringLiteral("节日提醒"))->ClickText();
    ASSERT_EQ(forms.size(), 2);
    // The holiday form opens in mode 3 with no rows and no ids.
    EXPECT_EQ(forms[1], QStringLiteral("3::"));
}

TEST_F(MainRemindersTest, PanesActOnTheFramesInTheirSlots)
{
    Tfrm_Main& w = open();
    auto* tasks = new FakeTaskFrame;
    auto* cal = new FakeScheduler;
    w.SetFrame(Tfrm_Main::FrameTask, tasks);
    w.SetFrame(Tfrm_Main::FrameScheduler, cal);
    // Set before any pane is selected, so the frames take it as their caption when brought
    // forward.
    LoginState().ServiceInfo = QStringLiteral("客服热线");

    w.dxnvbrMain->setCurrentIndex(2);
    EXPECT_EQ(w.FrontFrame(), Tfrm_Main::FrameTask);
    EXPECT_EQ(tasks->title(), QStringLiteral("客服热线"));
    // Selecting the pane makes exactly two calls, in this order: the holiday list for today's
    // filter, then the task query for today.
    ASSERT_EQ(tasks->log.size(), 2);
    EXPECT_EQ(tasks->log[0], QStringLiteral("holidays 2024-02-14=情人节"));
    EXPECT_EQ(tasks->log[1], QStringLiteral("tasks where FtaskCompDate = :a1|2024-02-14"));
    // Choice 2 turns the task filter into a range from today to seven days later: 2024-02-14 to
    // 2024-02-21.
    w.cxRadioGroup2->SetItemIndex(2);
    EXPECT_EQ(tasks->log.last(), QStringLiteral("tasks where FtaskCompDate between :a1 and :a2|2024-02-14,2024-02-21"));
    w.cxRadioGroup1->SetItemIndex(1);
    // Choice 1 widens the holiday range so 8 March is included. Only the start of the line is
    // checked.
    EXPECT_TRUE(tasks->log.last().startsWith(QStringLiteral("holidays 2024-02-14=情人节 2024-03-08=妇女节")));
    // The task-list frame reruns the filter after its own edits.
    const int before = int(tasks->log.size());
    // The launcher registered by the window reruns the current filter, adding exactly one log
    // entry.
    TaskLaunchers().RefreshTaskFilter();
    EXPECT_EQ(tasks->log.size(), before + 1);

    w.dxnvbrMain->setCurrentIndex(3);
    EXPECT_EQ(w.FrontFrame(), Tfrm_Main::FrameScheduler);
    // The calendar pane calls the frame in a fixed order: one holiday, events, today's tasks, then
    // the day view for today.
    EXPECT_EQ(cal->log, (QStringList{QStringLiteral("holidays 1"), QStringLiteral("events"),
                                     QStringLiteral("tasks 2024-02-14"), QStringLiteral("day 2024-02-14")}));
    w.cxRadioGroup4->SetItemIndex(2);
    // Choice 2 shows a month running 30 days from 2024-02-14. With 2024 being a leap year, that
    // ends on 2024-03-15.
    EXPECT_EQ(cal->log.last(), QStringLiteral("month 2024-02-14 2024-03-15"));
    w.cxRadioGroup4->SetItemIndex(1);
    EXPECT_EQ(cal->log.last(), QStringLiteral("week 2024-02-14"));
}

TEST_F(MainRemindersTest, CalendarPaneFillsTheCalendarFrame)
{
    // Two open tasks on consecutive days. The calendar loads both as events, while the day view
    // and the grid cover only today's.
    exec("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskType,FTaskComp,FStart,FFinish) "
         "values('送花','2024-02-14',2,0,'2024-02-14 09:00:00','2024-02-14 09:50:00')");
    exec("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskType,FTaskComp,FStart,FFinish) "
         "values('回访','2024-02-15',2,0,'2024-02-15 09:00:00','2024-02-15 09:50:00')");
    Tfrm_Main& w = open();
    InstallTaskCommands(&w);
    auto* cal = dynamic_cast<Tfram_Scheduler*>(w.Frame(Tfrm_Main::FrameScheduler));
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->objectName(), QStringLiteral("fram_Scheduler1"));
    w.dxnvbrMain->setCurrentIndex(3);
    EXPECT_EQ(w.FrontFrame(), Tfrm_Main::FrameScheduler);
    EXPECT_EQ(cal->Events().Count(), 2);
    EXPECT_EQ(cal->cxScheduler1->Kind(), TSchedulerView::DayView);
    EXPECT_EQ(cal->cxScheduler1->Days(), QList<QDate>{QDate(2024, 2, 14)});
    EXPECT_EQ(cal->cxGrid2->RowCount(), 1);
    // The pane's holiday filter (a week) fills the frame's list.
    ASSERT_FALSE(cal->cxListView1->Items().isEmpty());
    EXPECT_EQ(cal->cxListView1->Items().first().Caption, QStringLiteral("情人节"));
    // Week view spans seven days.
    w.cxRadioGroup4->SetItemIndex(1);
    EXPECT_EQ(cal->cxScheduler1->Kind(), TSchedulerView::WeekView);
    EXPECT_EQ(cal->cxScheduler1->Days().size(), 7);
}

TEST_F(MainRemindersTest, DueTaskTimerOpensTheDialogAtEachTickWhileDue)
{
    // The title carries spaces and the wake time is 08:55, before the pinned 09:00 clock. The task
    // is expected shown trimmed, with its date and begin time joined into one "When" value.
    exec("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,FTaskClear,FWakeSkin,"
         "FWakeDateTime) values(' 拜访 ','2024-02-14','09:00',3,0,0,1,'2024-02-14 08:55')");
    QStringList shown;
    // Replaces the wake dialog, so each tick appends one line per due task instead of opening a
    // window.
    TaskLaunchers().ShowTaskWake = [&](const QList<TDueTask>& due) {
        for (const TDueTask& t : due)
            shown << t.Title + QLatin1Char('|') + t.When + QLatin1Char('|') + t.Type;
    };
    Tfrm_Main& w = open();
    w.TaskTimer->start();
    // Two ticks: the reminder nobody acted on is shown at both.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(QMetaObject::invokeMethod(w.TaskTimer, "timeout"));
    // Since nothing marks the task done, both ticks show it again.
    EXPECT_EQ(shown, QStringList(2, QStringLiteral("拜访|2024-02-14 09:00|3")));
    // The timer keeps running after the ticks, with a positive interval.
    EXPECT_TRUE(w.TaskTimer->isActive());
    EXPECT_GT(w.TaskTimer->interval(), 0);
}
