/*
 * Takes and releases an advisory flock on the database's lock file. The constructor only records
 * the path. The first LockShared or LockExclusive opens the file and keeps its descriptor for the
 * object's life. Each lock is tried without blocking every 20 ms until it is granted, fails for a
 * reason other than contention, or the wait runs out. Failure() keeps which of these ended the
 * last attempt, and DatabaseLockFailedText turns it into the user's message.
 */
#include "core/DatabaseLock.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TDatabaseUseLock::TDatabaseUseLock(const QString& databaseFile) : path_(LockFileOf(databaseFile)) {}

// Unlock comes before close, although closing the descriptor would also drop a flock held through
// it.
TDatabaseUseLock::~TDatabaseUseLock()
{
    Unlock();
    if (fd_ >= 0)
        ::close(fd_);
}

QString TDatabaseUseLock::LockFileOf(const QString& databaseFile) { return ::LockFileOf(databaseFile); }

bool TDatabaseUseLock::LockShared(int waitMs, QString* why, const TWaiting& waiting)
{
    return lock(LOCK_SH, waitMs, why, waiting);
}

bool TDatabaseUseLock::LockExclusive(int waitMs, QString* why, const TWaiting& waiting)
{
    return lock(LOCK_EX, waitMs, why, waiting);
}

void TDatabaseUseLock::Unlock()
{
    if (fd_ >= 0 && held_)
        ::flock(fd_, LOCK_UN);
    held_ = 0;
}

bool TDatabaseUseLock::lock(int kind, int waitMs, QString* why, const TWaiting& waiting)
{
    failure_ = TFailure::None;
    // A held lock of the same kind returns at once; the other kind is asked for on the same
    // descriptor, so flock converts the lock.
    if (held_ == kind)
        return true;
    if (fd_ < 0) {
        // Never removed: a lock file taken away would let two holders lock different files.
        fd_ = OpenLockFile(path_);
        if (fd_ < 0) {
            failure_ = TFailure::CannotOpen;
            if (why)
                *why = QStringLiteral("cannot open ") + path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // Polled, so a wait has an end; whoever waits is told every tenth of a second.
    QElapsedTimer clock;
    clock.start();
    qint64 told = -1;
    for (;;) {
        if (::flock(fd_, kind | LOCK_NB) == 0) {
            held_ = kind;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            failure_ = TFailure::CannotLock;
            if (why)
                *why = QStringLiteral("cannot lock ") + path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const qint64 waited = clock.elapsed();
        // With waitMs 0 exactly one try is made; with 2000, roughly a hundred tries 20 ms apart,
        // then InUse.
        if (waited >= waitMs) {
            failure_ = TFailure::InUse;
            if (why)
                *why = QStringLiteral("database is in use");
            return false;
        }
        // The first busy try reports at once because told starts at -1; later reports wait until
        // at least 100 ms have passed since the last one.
        if (waiting && (told < 0 || waited - told >= 100)) {
            told = waited;
            waiting(int(waited), waitMs);
        }
        QThread::msleep(20);
    }
}

QString DatabaseLockFailedText(const TDatabaseUseLock& lock)
{
    const QString file = QDir::toNativeSeparators(lock.LockFile());
    switch (lock.Failure()) {
    case TDatabaseUseLock::TFailure::CannotOpen:
        return QStringLiteral("无法打开数据库的锁文件：%1\n它可能属于其他用户（例如曾以管理员身份运行过本程序），"
                              "或不是普通文件（例如一个链接）。请删除该文件后再试。")
            .arg(file);
    case TDatabaseUseLock::TFailure::CannotLock:
        return QStringLiteral("无法锁定数据库的锁文件：%1\n该文件所在的文件系统不支持文件锁。").arg(file);
    case TDatabaseUseLock::TFailure::InUse:
    case TDatabaseUseLock::TFailure::None:
        break;
    }
    return QStringLiteral("数据库正在压缩或还原，请稍后再试。");
}
