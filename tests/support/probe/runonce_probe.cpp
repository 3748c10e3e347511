// A process that takes the single-instance guard, for the two-process tests.
// Prints "FIRST" or "SECOND"; a first instance prints "ACTIVATED" when knocked
// and ends after the given number of milliseconds (below 0: when killed).
#include "core/RunOnce.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString name = args.value(1);
    const int lifeMs = args.value(2, QStringLiteral("3000")).toInt();
    InitRunOnce(name);
    if (AlreadyRunning()) {
        std::printf("SECOND\n");
        std::fflush(stdout);
        DoneRunOnce();
        return 0;
    }
    SetRunOnceActivator([] {
        std::printf("ACTIVATED\n");
        std::fflush(stdout);
    });
    std::printf("FIRST\n");
    std::fflush(stdout);
    if (lifeMs >= 0) // below 0: until killed
        QTimer::singleShot(lifeMs, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    DoneRunOnce();
    return rc;
}
