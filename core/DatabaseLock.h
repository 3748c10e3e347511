// Who has the main database open. Vemra and Zimbrel each hold a shared lock on
// "<database>.lock" beside the file for as long as their connections are open; a
// swap of the file (compaction, restore) holds it exclusively from its check that
// nobody else has the file open until the new file is in place. So a program that
// opens the database meanwhile waits for the swap to end and opens the new file,
// and a swap never replaces a file someone is writing to.
#pragma once

#include "core/Schema.h"

#include <QString>
#include <functional>

class TDatabaseUseLock {
public:
    explicit TDatabaseUseLock(const QString& databaseFile);
    ~TDatabaseUseLock();
    TDatabaseUseLock(const TDatabaseUseLock&) = delete;
    TDatabaseUseLock& operator=(const TDatabaseUseLock&) = delete;

    // While a lock waits for a holder of the other kind: how long so far and the bound.
    using TWaiting = std::function<void(int waitedMs, int waitMs)>;
    // Each waits up to waitMs for a holder of the other kind; false when it could
    // not get the lock (why: the system's reason, for the error log; Failure() says which).
    bool LockShared(int waitMs, QString* why = nullptr, const TWaiting& waiting = {});
    bool LockExclusive(int waitMs, QString* why = nullptr, const TWaiting& waiting = {});
    void Unlock();
    bool Locked() const { return held_ != 0; }

    enum class TFailure {
        None,
        InUse,       // the other kind held it past the wait
        CannotOpen,  // the lock file: a link, another user's file, a folder...
        CannotLock,  // the file system refused the lock itself
    };
    TFailure Failure() const { return failure_; }
    const QString& LockFile() const { return path_; }

    static QString LockFileOf(const QString& databaseFile);

private:
    bool lock(int kind, int waitMs, QString* why, const TWaiting& waiting);
    QString path_;
    int fd_ = -1;
    int held_ = 0;
    TFailure failure_ = TFailure::None;
};

// What the user reads when a lock failed: a compaction or restore under way, or a lock
// file that cannot be used, named with its path. The system's reason is for the log only.
QString DatabaseLockFailedText(const TDatabaseUseLock& lock);

// A database not opened because its lock failed: the message is the user's text.
class EDbLockError : public EDbError {
public:
    EDbLockError(const TDatabaseUseLock& lock, const QString& why)
        : EDbError(DatabaseLockFailedText(lock)), why_(why)
    {
    }
    const QString& Why() const { return why_; }

private:
    QString why_;
};

// How long a program opening the database waits for a compaction or restore.
inline constexpr int DatabaseSwapWaitMs = 60000;
// How long a compaction or restore waits for the others to let go.
inline constexpr int DatabaseUseWaitMs = 2000;
