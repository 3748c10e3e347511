// A second connection on a database that takes its write lock (BEGIN IMMEDIATE) when told, as
// another program would, and lets it go when told or after a while.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class DbLockHolder {
public:
    // Opens path on a connection of its own whose statements give up after busyMs.
    explicit DbLockHolder(const QString& path, int busyMs = 200);
    ~DbLockHolder();
    DbLockHolder(const DbLockHolder&) = delete;
    DbLockHolder& operator=(const DbLockHolder&) = delete;

    // Takes the lock, once per holder: a lock let go soon is not taken again while the other side
    // still waits. With releaseAfterMs >= 0 it is let go that long after, by a timer (the other
    // side must pump events); otherwise it is held until Release.
    void Take(int releaseAfterMs = -1);
    void Release();
    bool Held() const { return held_; }
    bool Taken() const { return taken_; }
    // One value of a one-row query read through this connection (-1 when there is none).
    int Scalar(const QString& sql) const;
    // Runs a statement through this connection (inside the lock's transaction while it is held).
    bool Exec(const QString& sql) const;

private:
    QString conn_;
    QSqlDatabase db_;
    QObject timers_;  // a pending release goes with the holder
    bool held_ = false, taken_ = false;
};
