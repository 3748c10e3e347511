#include "mainwindow/ui/CoreCommands.h"

#include "contacts/ui/SmsChooseCustomer.h"
#include "core/DM.h"
#include "core/ui/About.h"
#include "core/ui/DataForm.h"
#include "core/ui/ModifyPassword.h"
#include "core/ui/PhoneDownload.h"
#include "core/ui/RegInfo.h"
#include "core/ui/SearchPhoneInfo.h"
#include "core/ui/SignEntSet.h"
#include "core/ui/UpdateUnit.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SysSet.h"
#include "messaging/ui/Sms.h"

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
    // 通讯录 of the forwarding list: the contact picker in its forwarding-list mode.
    Tfrm_SysSet::PickContacts = [] {
        QStringList numbers;
        TForwardListPickTarget target(&numbers);
        ShowSmsChooseCustomer(2, target);
        return numbers;
    };
    main->SetCommandHandler(QStringLiteral("cxButton10Click"), [] { ShowSysSet(); });
    main->SetCommandHandler(QStringLiteral("dxBarButton41Click"), [] { ShowSignEntSet(); });
    main->SetCommandHandler(QStringLiteral("dxBarButton3Click"), [] { ShowSearchPhoneInfo(0, QString()); });
    main->SetCommandHandler(QStringLiteral("dxBarButton23Click"), [] { ShowAbout(); });
    SmsFrameEnv().ShowSearchPhoneInfo = [](int mode, const QString& number) { ShowSearchPhoneInfo(mode, number); };
    // After a compaction every grid reads its own rows again where it stood (its
    // folder, page and chosen rows); a pane click here would start the pane afresh.
    OnDatabaseReopened(main, [main] { main->RefreshInfoCount(); });
    main->SetCommandHandler(QStringLiteral("dxBarButton2Click"), [main] {
        ShowDataForm();
        // A restored database is read by the next start only.
        if (ProgramEndRequested())
            QTimer::singleShot(0, main, [main] { main->close(); });
    });
    main->SetShowUpdate([main] {
        const bool ran = ShowUpdate(0);
        // The program file was replaced: this copy ends.
        if (ProgramEndRequested())
            QTimer::singleShot(0, main, [main] { main->close(); });
        return ran;
    });
}
