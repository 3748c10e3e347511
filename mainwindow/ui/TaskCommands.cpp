#include "mainwindow/ui/TaskCommands.h"

#include "core/Guard.h"
#include "mainwindow/ui/Main.h"
#include "tasks/TaskCondition.h"
#include "tasks/TaskFinish.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/Holiday.h"
#include "tasks/ui/Scheduler.h"
#include "tasks/ui/Task.h"
#include "tasks/ui/TaskWake.h"
#include "tasks/ui/WakeDefine.h"

void InstallTaskCommands(Tfrm_Main* m)
{
    // Condition tasks pick their recipients through the advanced query's statement.
    SetBuildQueryCondition(TaskConditionClause);
    m->SetCommandHandler(QStringLiteral("cxButton16Click"), [] {
        Guarded("Tfrm_Main.cxButton16Click", [] { ShowAddTask(1, 0); });
    });
    // The rules and holidays take effect at the next start and the next fill of the lists.
    m->SetCommandHandler(QStringLiteral("dxBarButton27Click"), [] { ShowWakeDefine(); });
    m->SetCommandHandler(QStringLiteral("dxBarButton38Click"), [] { ShowHoliday(); });
    // The calendar page; the calendar pane fills it when clicked.
    m->SetFrame(Tfrm_Main::FrameScheduler, new Tfram_Scheduler);
    // The task page; the task pane fills it when clicked.
    auto* tasks = new Tfram_task;
    m->SetFrame(Tfrm_Main::FrameTask, tasks);
    QObject::connect(m, &Tfrm_Main::DatabaseInitStarting, tasks, [tasks] { tasks->CloseTaskQuery(); });
    TaskLaunchers().ShowTaskWake = ShowTaskWake;
}
