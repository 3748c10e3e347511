// A full disk as SQLite meets it: while full, every write SQLite makes to a file
// below the folder fails the way the unix VFS fails one on ENOSPC (SQLITE_FULL), so
// the error comes where a real full disk would raise it (a statement, a commit, a
// VACUUM INTO). Connections opened while the object lives go through it; it is
// SQLite's default VFS until it is destroyed.
#pragma once

#include <QString>

class DiskFullVfs {
public:
    explicit DiskFullVfs(const QString& folder);
    ~DiskFullVfs();
    DiskFullVfs(const DiskFullVfs&) = delete;
    DiskFullVfs& operator=(const DiskFullVfs&) = delete;

    void SetFull(bool full);
    // Writes refused since the disk became full.
    int Refused() const;
};
