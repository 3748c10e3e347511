#include "mainwindow/ui/TaskCommands.h"

#include "core/Guard.h"
#include "mainwindow/ui/Main.h"
#include "tasks/TaskCondition.h"
#include "tasks/TaskFinish.h"
#include "tasks/ui/AddTask.h"

void InstallTaskCommands(Tfrm_Main* m)
{
    // Condition tasks pick their recipients through the advanced query's statement.
    SetBuildQueryCondition(TaskConditionClause);
    m->SetCommandHandler(QStringLiteral("cxButton16Click"), [] {
        Guarded("Tfrm_Main.cxButton16Click", [] { ShowAddTask(1, 0); });
    });
}
