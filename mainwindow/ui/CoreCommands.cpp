#include "mainwindow/ui/CoreCommands.h"

#include "core/DM.h"
#include "core/ui/ModifyPassword.h"
#include "core/ui/PhoneDownload.h"
#include "core/ui/RegInfo.h"
#include "core/ui/UpdateUnit.h"
#include "mainwindow/ui/Main.h"

#include <QTimer>

void InstallCoreCommands(Tfrm_Main* main)
{
    main->SetCommandHandler(QStringLiteral("dxBarButton10Click"), [] {
        bool registered = false;
        ShowRegInfo(registered, 0);
    });
    main->SetCommandHandler(QStringLiteral("dxBarButton26Click"), [] { ShowModifyPassword(); });
    main->SetCommandHandler(QStringLiteral("dxBarButton4Click"), [main] {
        main->SetStatusText(2, ShowPhoneDownload(1) ? QStringLiteral("更新手机归属地成功！")
                                                    : QStringLiteral("更新手机归属地失败！"));
    });
    main->SetShowUpdate([main] {
        const bool ran = ShowUpdate(0);
        // The program file was replaced: this copy ends.
        if (ProgramEndRequested())
            QTimer::singleShot(0, main, [main] { main->close(); });
        return ran;
    });
}
