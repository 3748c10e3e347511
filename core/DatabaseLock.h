// Who has the main database open. Vemra and Zimbrel each hold a shared lock on
// "<database>.lock" beside the file for as long as their connections are open; a
// swap of the file (compaction, restore) holds it exclusively from its check that
// nobody else has the file open until the new file is in place. So a program that
// opens the database meanwhile waits for the swap to end and opens the new file,
// and a swap never replaces a file someone is writing to.
#pragma once

#include <QString>

class TDatabaseUseLock {
public:
    explicit TDatabaseUseLock(const QString& databaseFile);
    ~TDatabaseUseLock();
    TDatabaseUseLock(const TDatabaseUseLock&) = delete;
    TDatabaseUseLock& operator=(const TDatabaseUseLock&) = delete;

    // Each waits up to waitMs for a holder of the other kind; false when it could
    // not get the lock (why: the system's reason, for the error log).
    bool LockShared(int waitMs, QString* why = nullptr);
    bool LockExclusive(int waitMs, QString* why = nullptr);
    void Unlock();
    bool Locked() const { return held_ != 0; }

    static QString LockFileOf(const QString& databaseFile);

private:
    bool lock(int kind, int waitMs, QString* why);
    QString path_;
    int fd_ = -1;
    int held_ = 0;
};

// How long a program opening the database waits for a compaction or restore.
inline constexpr int DatabaseSwapWaitMs = 60000;
// How long a compaction or restore waits for the others to let go.
inline constexpr int DatabaseUseWaitMs = 2000;
