// A small disk of its own under a folder (a tmpfs mounted there, so the data folder
// meets a real full disk: ENOSPC and statvfs alike). Root only: ok() is false where
// mounting is not allowed, and the test skips. Unmounted when it goes.
#pragma once

#include <QString>

class TinyDisk {
public:
    TinyDisk(const QString& folder, qint64 bytes);
    ~TinyDisk();
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    bool ok() const { return mounted_; }
    // Fills the disk with a file of its own until at most leaveBytes stay free.
    void Fill(qint64 leaveBytes = 0);
    // Removes that file again.
    void Free();
    qint64 FreeBytes() const;

private:
    QString folder_;
    bool mounted_ = false;
};
