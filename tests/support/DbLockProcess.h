// Another program holding a database's write lock (tests/support/probe/db_lock_probe):
// it takes the lock when started and lets go after holdMs, or when it is stopped.
#pragma once

#include <QProcess>
#include <QString>

class TDbLockProcess {
public:
    TDbLockProcess() = default;
    ~TDbLockProcess();
    TDbLockProcess(const TDbLockProcess&) = delete;
    TDbLockProcess& operator=(const TDbLockProcess&) = delete;
    // Starts the holder and returns once it holds the lock (false when it never did).
    bool Take(const QString& database, int holdMs);
    // Ends it now: the lock goes with the process.
    void Release();
    bool Holding() const { return p_.state() != QProcess::NotRunning; }

private:
    QProcess p_;
};

