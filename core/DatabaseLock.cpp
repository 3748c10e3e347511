#include "core/DatabaseLock.h"
#include "platform/FileModes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TDatabaseUseLock::TDatabaseUseLock(const QString& databaseFile) : path_(LockFileOf(databaseFile)) {}

TDatabaseUseLock::~TDatabaseUseLock()
{
    Unlock();
    if (fd_ >= 0)
        ::close(fd_);
}

QString TDatabaseUseLock::LockFileOf(const QString& databaseFile) { return databaseFile + QStringLiteral(".lock"); }

bool TDatabaseUseLock::LockShared(int waitMs, QString* why) { return lock(LOCK_SH, waitMs, why); }

bool TDatabaseUseLock::LockExclusive(int waitMs, QString* why) { return lock(LOCK_EX, waitMs, why); }

void TDatabaseUseLock::Unlock()
{
    if (fd_ >= 0 && held_)
        ::flock(fd_, LOCK_UN);
    held_ = 0;
}

bool TDatabaseUseLock::lock(int kind, int waitMs, QString* why)
{
    if (held_ == kind)
        return true;
    if (fd_ < 0) {
        // Never removed: a lock file taken away would let two holders lock different files.
        fd_ = OpenLockFile(path_);
        if (fd_ < 0) {
            if (why)
                *why = QStringLiteral("cannot open ") + path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // Polled, so a wait has an end.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(fd_, kind | LOCK_NB) == 0) {
            held_ = kind;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (why)
                *why = QStringLiteral("cannot lock ") + path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (clock.elapsed() >= waitMs) {
            if (why)
                *why = QStringLiteral("database is in use");
            return false;
        }
        QThread::msleep(20);
    }
}
