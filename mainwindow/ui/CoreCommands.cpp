#include "mainwindow/ui/CoreCommands.h"

#include "core/ui/ModifyPassword.h"
#include "core/ui/RegInfo.h"
#include "mainwindow/ui/Main.h"

void InstallCoreCommands(Tfrm_Main* main)
{
    main->SetCommandHandler(QStringLiteral("dxBarButton10Click"), [] {
        bool registered = false;
        ShowRegInfo(registered, 0);
    });
    main->SetCommandHandler(QStringLiteral("dxBarButton26Click"), [] { ShowModifyPassword(); });
}
