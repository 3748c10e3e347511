/*
 * Starts the external MMS tool as a child process and waits for it while the GUI keeps handling
 * events. btnMmsClick checks that the tool exists and is not already running, then opens an
 * invisible application-modal dialog. RunMmsProgram runs from inside that dialog's event loop;
 * afterwards any failure is shown and the balance is queried. The g_running flag is true only
 * while the child is being served, and CloseRefused reports it to keep the main window open.
 */
#include "mainwindow/ui/MmsStart.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "platform/Gbk.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <fcntl.h>
#include <linux/close_range.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// Set after a successful start and cleared when RunMmsProgram leaves, whether it returns or
// throws.
bool g_running = false;

// In the child before exec: nothing of Vemra's but the three standard channels
// goes over (the database, sockets, the settings lock...).
void closeInheritedDescriptors()
{
    // close_range marks every descriptor from 3 upward close-on-exec in one call. If that fails,
    // each descriptor up to the open-file limit (1024 when sysconf gives none) is marked one by
    // one, skipping those fcntl reports as not open.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
} // namespace

std::function<QString()>& MmsToolPath()
{
    // The default looks for the tool in the program's folder. A reference is returned, so the path
    // function can be replaced.
    static std::function<QString()> path = [] { return ExePath() + QStringLiteral("Zimbrel"); };
    return path;
}

bool MmsToolRunning() { return g_running; }

void RunMmsProgram()
{
    const QString path = MmsToolPath()();
    if (!QFileInfo(path).isFile())
        throw std::runtime_error((QStringLiteral("找不到执行文件") + path).toStdString());
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setChildProcessModifier(closeInheritedDescriptors);
    // One argument: a name with a blank arrives whole.
    p.start(path, {LoginState().CurrentUser});
    // Waits up to 30 s for the start. A failure throws before g_running is set.
    if (!p.waitForStarted(30000))
        throw std::runtime_error((QStringLiteral("创建进程") + path + QStringLiteral("失败")).toStdString());
    g_running = true;
    // The destructor clears g_running on return or on an exception.
    struct TDone {
        ~TDone() { g_running = false; }
    } done;
    // The password goes to the child's standard input in GBK followed by CRLF; closing the write
    // channel then ends its input.
    p.write(ToGbk(LoginState().CurrentPassword) + "\r\n");
    p.waitForBytesWritten(5000);
    p.closeWriteChannel();
    // Polls in 10 ms steps with event handling between them, so the GUI stays responsive. There is
    // no overall time limit.
    while (p.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        p.waitForFinished(10);
    }
}

void btnMmsClick(Tfrm_Main* main)
{
    // Returns silently when the tool is already running or missing, so a second click never starts
    // a second child.
    if (MmsToolRunning() || !QFileInfo(MmsToolPath()()).isFile())
        return;
    {
        // Holds the input of every window while the tool runs; its events still run.
        QDialog blocker(main);
        blocker.setObjectName(QStringLiteral("MmsBlocker"));
        blocker.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        blocker.setWindowModality(Qt::ApplicationModal);
        // The dialog is never drawn and is placed at the screen's far corner, so only its modality
        // has an effect.
        blocker.setAttribute(Qt::WA_DontShowOnScreen, true);
        blocker.resize(0, 0);
        if (QScreen* s = QGuiApplication::primaryScreen())
            blocker.move(s->geometry().width(), s->geometry().height());
        QString failure;
        // The zero-delay timer starts the tool inside blocker.exec(). reject() then ends that
        // loop, and the error text is kept for after the dialog closes.
        QTimer::singleShot(0, &blocker, [&] {
            try {
                RunMmsProgram();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            blocker.reject();
        });
        blocker.exec();
        if (!failure.isEmpty())
            ShowMsg(failure, QStringLiteral("提示"), mtError, mbOK, main);
    }
    // The balance is queried whether the tool finished or failed.
    QueryBalance();
}

void InstallMmsStart(Tfrm_Main* main)
{
    main->SetCommandHandler(QStringLiteral("btnMmsClick"), [main] { Guarded("Tfrm_Main.btnMmsClick", [main] { btnMmsClick(main); }); });
    // While the tool runs, the main window refuses to close.
    main->CloseRefused = [] { return MmsToolRunning(); };
}
