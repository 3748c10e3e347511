// Vemra's start-up: working-set timer, settings and error log, the
// single-instance guard, the data module, the login, then the main window.
#include "core/DM.h"
#include "platform/FileModes.h"
#include "core/MMSave.h"
#include "core/Public.h"
#include "core/RunOnce.h"
#include "core/ui/GuardedApplication.h"
#include "core/ui/Basic.h"
#include "core/ui/CoreDialogs.h"
#include "core/ui/Desktop.h"
#include "core/ui/Login.h"
#include "core/ui/ShowMsg.h"
#include "contacts/ui/AddCustomer.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/SendSms.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/MainInstall.h"
#include "mainwindow/ui/Skins.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QWidget>

namespace {

bool DataFolderUsable(QString* why)
{
    const QString dir = AppPath();
    QFileInfo fi(dir);
    if (!fi.isDir()) {
        *why = QStringLiteral("无法创建数据文件夹：%1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    QTemporaryFile probe(dir + QStringLiteral(".probe-XXXXXX"));
    if (!fi.isReadable() || !probe.open()) {
        *why = QStringLiteral("数据文件夹不可读写：%1\n请检查文件夹的权限，或用环境变量 VEMRA_HOME 指定其他文件夹。")
                   .arg(QDir::toNativeSeparators(dir));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything created in the data folder is the user's alone from its first moment.
    UsePrivateUmask();
    UseChineseSystemLocale();
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setApplicationVersion(ProductVersion);

    StartWorkingSetTimer();
    PublicInit();
    UseChineseLanguage();
    UseIconTheme();
    QString why;
    if (!DataFolderUsable(&why)) {
        ShowMsg(why, QStringLiteral("提示"), mtError);
        StopWorkingSetTimer();
        return 1;
    }
    InitRunOnce(VemraMappingName);

    int rc = 0;
    if (!AlreadyRunning()) {
        SetRunOnceActivator(BringToFront);
        InstallUiSeams();
        InstallCoreDialogs();
        DM = new TDM();
        SendSmsEnv().Api = [] { return SmsApi; };
        SendSmsEnv().ShowAddCustomer = [](const QString& number) { ShowAddCustomer(1, {}, {}, 0, number); };
        ApplySkin(DM->SkinName);
        // Send results and log rows a busy database refused before the last exit go in first.
        if (DM->MainDbOpen())
            WritePendingSmsRecords(DM->MainCon);
        // Without its database the program can do nothing: the user was told which file, once.
        if (!DM->MainDbOpen())
            rc = 1;
        // A self-update that replaced the program ends this start before the login.
        else if (!ProgramEndRequested() && ShowLogin()) {
            auto* main = new Tfrm_Main;
            InstallMainWindowParts(main);
            main->show();
            rc = app.exec();
            delete main; // closes the connections and compacts the database
        }
        delete DM;
        DM = nullptr;
    }

    DoneRunOnce();
    PublicDone();
    StopWorkingSetTimer();
    return rc;
}
