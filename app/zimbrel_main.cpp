// Zimbrel's start-up: working-set timer and the single-instance guard under
// its own name, the data module, the login, then the MMS manager window.
#include "core/MMSave.h"
#include "core/Public.h"
#include "core/RunOnce.h"
#include "core/ui/Basic.h"
#include "core/ui/Desktop.h"
#include "core/ui/GuardedApplication.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/ui/Login.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsRecords.h"
#include "mmstool/ui/MmsUi.h"
#include "platform/FileModes.h"

#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace Zimbrel;

namespace {
int g_termPipe[2] = {-1, -1};

// Ended by the session (or a test): leave the way a closed window does, so the
// working folder goes with it.
void QuitOnTerm(QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPipe) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = [](int) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_termPipe[0], &c, 1);
    };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    auto* n = new QSocketNotifier(g_termPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(n, &QSocketNotifier::activated, owner, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t r = ::read(g_termPipe[1], &c, 1);
        QCoreApplication::exit(0);
    });
}
} // namespace

int main(int argc, char** argv)
{
    // Everything created in the data folder is the user's alone from its first moment.
    UsePrivateUmask();
    UseChineseSystemLocale();
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zimbrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("彩信"));
    // No error log of its own: what its guards catch goes to stderr.
    SetErrorLogSink([](const QString& msg) { DebugOut(msg); });
    UseChineseLanguage();
    UseIconTheme();

    QuitOnTerm(&app);
    StartWorkingSetTimer();
    InitRunOnce(ZimbrelMappingName);
    int rc = 0;
    if (!AlreadyRunning()) {
        SetRunOnceActivator(BringToFront);
        InstallMmsUiSeams();
        InstallMmsRecords();
        app.setStyleSheet(MmsStyleSheet());
        QStringList args = QApplication::arguments();
        args.removeFirst();
        auto dm = std::make_unique<TMmsDM>(args);
        if (!dm->Usable()) {
            DebugOut(dm->OpenError());
            ShowMsg(dm->OpenError(), QStringLiteral("提示"), mtError);
            rc = 1;
        } else {
            // A send killed between its package copy and its rows left a copy no row
            // names. One still being written by a send elsewhere is younger than this.
            RemoveOrphanSendCopies(dm->MainCon, QDateTime::currentDateTime().addSecs(-600));
        }
        if (rc == 0 && ShowLogin()) {
            TfrmMmsManage main;
            SetMainForm(&main);
            main.show();
            rc = app.exec();
        }
        dm.reset();
    }
    DoneRunOnce();
    StopWorkingSetTimer();
    return rc;
}
