// The task page and the due-task dialog as the main window installs them.
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/RadioGroup.h"
#include "mainwindow/ui/TaskCommands.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFrames.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/Task.h"
#include "tasks/ui/TaskGrid.h"
#include "tasks/ui/TaskWake.h"

#include <QAction>
#include <QMenu>
#include <QSqlQuery>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The fixture pins the clock to 2024-02-14 09:00 and inserts two tasks before the main window is
// built. One is dated that day with a wake time of 08:55. The other is dated a week earlier with
// FTaskComp 1.
class TaskPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoginState();
        SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
        SetTaskClock([] { return QDateTime(QDate(2024, 2, 14), QTime(9, 0)); });
        exec("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,FTaskClear,FWakeSkin,"
             "FWakeDateTime,FSendOnecCount) values('拜访','2024-02-14','09:00',2,0,0,1,'2024-02-14 08:55',1)");
        exec("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,FTaskClear,FWakeSkin,"
             "FWakeDateTime,FSendOnecCount) values('上周','2024-02-07','09:00',1,1,0,0,'',2)");
        // The window is built after the inserts, so its first load already sees both tasks.
        win = std::make_unique<Tfrm_Main>();
        InstallTaskCommands(win.get());
    }
    void TearDown() override
    {
        // The window goes first. Then the message responder, dialog hook, clock and task launchers
        // are returned to empty, so no later suite inherits them.
        win.reset();
        SetShowMsgResponder({});
        SetDialogHook({});
        SetTaskClock({});
        TaskLaunchers() = TTaskLaunchers{};
    }
    void exec(const char* sql)
    {
        QSqlQuery q(db.db());
        // A failed ASSERT here returns only from exec. The failure is still recorded, and the test
        // carries on.
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
    // Null when the installed task frame is not a Tfram_task.
    Tfram_task* frame() const { return qobject_cast<Tfram_task*>(win->Frame(Tfrm_Main::FrameTask)); }
    QStringList titles() const
    {
        QStringList out;
        // Reads the tgTitle column of each grid row, in the grid's row order.
        for (int r = 0; r < frame()->cxGridDBTableView1->RowCount(); ++r)
            out << frame()->cxGridDBTableView1->Model()->index(r, tgTitle).data().toString();
        return out;
    }

    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
};

TEST_F(TaskPagesTest, TaskPaneFillsTheTaskPageAndItsActionsRefreshIt)
{
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->objectName(), QStringLiteral("fram_task1"));
    // Navigation index 2 brings the task frame to the front.
    win->dxnvbrMain->setCurrentIndex(2);
    EXPECT_EQ(win->FrontFrame(), Tfrm_Main::FrameTask);
    // By default only the task dated the pinned day is listed. The holiday list shows the one
    // holiday on that date.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("拜访")});
    ASSERT_EQ(frame()->cxListView1->topLevelItemCount(), 1);
    EXPECT_EQ(frame()->cxListView1->topLevelItem(0)->text(0), QStringLiteral("情人节"));
    // Radio item 6 widens the filter so that both tasks show.
    win->cxRadioGroup2->SetItemIndex(6);
    EXPECT_EQ(titles().size(), 2);
    // 清空历史任务 reruns the pane's filter.
    frame()->Entry(frame()->PopupMenu2, Tfram_task::eClearHistory)->trigger();
    // After the clear, only the task dated the pinned day remains.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("拜访")});
}

TEST_F(TaskPagesTest, DueTaskTimerOpensTheReminderDialogAndStaysOffWhileItIsOpen)
{
    int dialogs = 0;
    // Any dialog other than the reminder counts as a failure and is rejected.
    SetDialogHook([&](QDialog& d) {
        auto* w = qobject_cast<Tfrm_TaskWake*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        ++dialogs;
        EXPECT_EQ(w->cxListView1->topLevelItemCount(), 1);
        EXPECT_EQ(w->cxListView1->topLevelItem(0)->text(0), QStringLiteral("拜访"));
        // A tick while the dialog is open opens no second one.
        EXPECT_FALSE(win->TaskTimer->isActive());
        // Calling the timer handler directly while the dialog is open must not open a second one;
        // dialogs stays at 1.
        win->TaskTimerTimer();
        return int(QDialog::Rejected);
    });
    win->TaskTimer->start();
    // Invoking the signal this way delivers it synchronously, so the hook has run before the call
    // returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(win->TaskTimer, "timeout"));
    EXPECT_EQ(dialogs, 1);
    // The timer runs again once the dialog has closed.
    EXPECT_TRUE(win->TaskTimer->isActive());
    // Closed with the reminder left: it is due again at the next check.
    ASSERT_TRUE(QMetaObject::invokeMethod(win->TaskTimer, "timeout"));
    // A rejected reminder is not cleared, so the next tick opens the dialog a second time.
    EXPECT_EQ(dialogs, 2);
}

} // namespace
