#include "mainwindow/ui/TaskCommands.h"

#include "core/Guard.h"
#include "mainwindow/ui/Main.h"
#include "tasks/ui/AddTask.h"

void InstallTaskCommands(Tfrm_Main* m)
{
    m->SetCommandHandler(QStringLiteral("cxButton16Click"), [] {
        Guarded("Tfrm_Main.cxButton16Click", [] { ShowAddTask(1, 0); });
    });
}
