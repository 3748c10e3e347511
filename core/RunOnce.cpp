/*
 * Lets one instance run per program name and user. InitRunOnce tries to take a lock file in the
 * runtime folder. The winner listens on a local socket beside that file, and a later start
 * connects and sends "activate" so the winner runs the activator. The shared globals record
 * whether the guard works (g_ready) and whether this process holds the lock (g_first).
 * SetRunOnceActivator and InitRunOnce are called before AlreadyRunning, and DoneRunOnce closes the
 * server and releases the lock.
 */
#include "core/RunOnce.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <memory>

namespace {
std::unique_ptr<QLockFile> g_lock;
std::unique_ptr<QLocalServer> g_server;
std::function<void()> g_activate;
QString g_socketPath;
bool g_ready = false;
bool g_first = false;

// Tries for up to 3 s: each connect waits 300 ms, then 50 ms pass before the next try. If no
// connection is made it gives up silently, and AlreadyRunning still returns true.
void knock()
{
    // The first instance may still be setting up its socket: keep trying briefly.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket s;
        s.connectToServer(g_socketPath);
        if (s.waitForConnected(300)) {
            s.write("activate\n");
            // Waits for the write, so the line leaves before the disconnect.
            s.waitForBytesWritten(500);
            s.disconnectFromServer();
            return;
        }
        QThread::msleep(50);
    }
}
} // namespace

QString RunOnceFolder()
{
    QString dir = qEnvironmentVariable("VEMRA_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

namespace {
// For example, name "X" gives "<folder>/vemra-X.lock" and "<folder>/vemra-X.sock".
QString guardBase(const QString& name) { return RunOnceFolder() + QLatin1Char('/') + QStringLiteral("vemra-") + name; }
} // namespace

QStringList RunOnceFiles()
{
    QStringList out;
    for (const QString& name : {VemraMappingName, ZimbrelMappingName})
        out << guardBase(name) + QStringLiteral(".lock") << guardBase(name) + QStringLiteral(".sock");
    return out;
}

void InitRunOnce(const QString& name)
{
    // Cleared first: every early return then leaves AlreadyRunning false, which lets this instance
    // run.
    g_ready = false;
    g_first = false;
    const QString dir = RunOnceFolder();
    if (!QDir().mkpath(dir))
        return; // no guard: every instance runs
    const QString base = guardBase(name);
    g_socketPath = base + QStringLiteral(".sock");
    g_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    g_lock->setStaleLockTime(0); // only a dead owner's lock is stale
    if (g_lock->tryLock(0)) {
        g_first = true;
        // Clears a socket file left by an instance that died, which would otherwise make listen
        // fail.
        QLocalServer::removeServer(g_socketPath);
        g_server = std::make_unique<QLocalServer>();
        g_server->setSocketOptions(QLocalServer::UserAccessOption);
        // When listening fails the lock is still held and the guard counts as ready. Later starts
        // then knock in vain for 3 s and end anyway.
        if (!g_server->listen(g_socketPath)) {
            g_server.reset();
        } else {
            QObject::connect(g_server.get(), &QLocalServer::newConnection, [] {
                while (QLocalSocket* s = g_server->nextPendingConnection()) {
                    QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                        // Each readyRead chunk is tested by prefix only. With no activator set,
                        // the knock does nothing.
                        if (s->readAll().startsWith("activate") && g_activate)
                            g_activate();
                    });
                    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                }
            });
        }
        g_ready = true;
    } else if (g_lock->error() == QLockFile::LockFailedError) {
        g_ready = true; // held by a live instance
    } else {
        g_lock.reset(); // the folder is unusable: no guard
    }
}

void DoneRunOnce()
{
    g_server.reset();
    if (g_lock)
        g_lock->unlock();
    g_lock.reset();
    g_ready = false;
    g_first = false;
}

bool AlreadyRunning()
{
    if (!g_ready)
        return false;
    if (g_first)
        return false;
    // Blocks the caller while knock retries, up to about 3 s.
    knock();
    return true;
}

void SetRunOnceActivator(std::function<void()> activate)
{
    g_activate = std::move(activate);
}
