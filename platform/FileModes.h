// Who may read the files the programs write. Everything in the data folder is the
// owner's alone (0600, folders 0700) from the moment it exists: the process runs
// under umask 077. Outside it a file the user already has keeps its mode, and a
// new file or folder gets the mode the user's own umask would have given it.
#pragma once

#include <sys/stat.h>

#include <QIODevice>
#include <QString>

class QFile;

// Sets umask 077 once and remembers the user's umask; call first in main().
void UsePrivateUmask();
// The data folder; files below it stay private.
void SetPrivateRoot(const QString& dir);
bool IsUnderPrivateRoot(const QString& path);
// The data folder as set (no trailing '/'), empty before.
QString PrivateRoot();
// The permission bits of the file at path now, or -1 when there is none or a link
// stands there (a write replaces the link, it never takes its target's mode).
// Taken before a write, handed to FixFileMode.
int ExistingFileMode(const QString& path);
// After writing, copying or renaming a file in: 0600 below the data folder (0700
// for a folder); elsewhere modeBefore when the file was there before the write
// (ExistingFileMode), else 0666 (folders 0777) less the user's umask. Links are
// never changed. False when the mode could not be set.
bool FixFileMode(const QString& path, int modeBefore);
// The mode a new file outside the data folder gets (0666 less the user's umask).
int UserFileMode();
// The mode a new folder outside the data folder gets (0777 less the user's umask).
int UserFolderMode();
// QDir::mkpath, but every folder made outside the data folder gets the user's
// usual mode (inside: 0700, and no link on the way below the data folder is
// followed: a link standing for a folder there is replaced by one).
bool MakeFolders(const QString& dir);
// Folders 0700 and files 0600 in dir and below, the owner's own only. A link is
// never followed (dir itself being one leaves everything alone), and nothing
// outside the data folder is touched.
void MakePrivateTree(const QString& dir);
// Files directly in dir 0600 (the owner's own, links left alone); folders are not entered.
void MakePrivateFiles(const QString& dir);
// --- Writing a file ---------------------------------------------------------
// Every file the programs write goes through one of these. None follows a link at
// the name: a link standing there is replaced by the new file (only the link goes,
// what it points at is never opened). Below the data folder no folder on the way
// is followed either: a write through a link standing for a folder fails (as one
// into a missing folder does; MakeFolders makes them real folders), so nothing
// outside the data folder is ever written; there a file is 0600 from its first
// byte. Elsewhere a file that stood at the name keeps its mode, a new one gets the
// user's usual mode, and the folder is taken as the user named it. The folder must
// exist; a name held by a folder is refused, and so is a database file in use or a
// log of one (platform/DatabaseFiles.h), errno EBUSY.

// Replaces the file at path as a whole: written into a new file beside it, flushed
// to the disk and renamed over the name, so a kill leaves the old file or the new
// one, never a part. Not committed (destroyed, Cancel, a failed write), the old
// file stays as it was and the new one is removed.
class TFileWriter {
public:
    explicit TFileWriter(QString path);
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    bool Open();
    QFile& File();  // open after Open(); write into it
    bool Write(const QByteArray& data);
    bool Commit();
    void Cancel();
    // What went wrong, in the system's words: for the error log, not for the user.
    QString ErrorString() const;

private:
    struct Impl;
    Impl* d_;
};

// TFileWriter in one call. error (may be null) gets the system's text on failure.
bool WriteFileWhole(const QString& path, const QByteArray& data, QString* error = nullptr);
// Copies from (read as the user names it) over to, as WriteFileWhole does. Only
// a regular file is read, never waited on: otherwise error gets the user's
// message of platform/PickedFile.h.
bool CopyFileWhole(const QString& from, const QString& to, QString* error = nullptr);
// CopyFileWhole within bounds: a source of more than maxBytes (-1: any size), or
// one that grows past them while it is read, is refused, and so is a copy that
// would leave less than keepFree bytes free on the target's disk (-1: no such
// bound); a refusal leaves the target as it was. error (may be null) gets the
// user's message of platform/PickedFile.h for NotRead, else the system's text.
enum class TCopyResult { Copied, NotRead, TooBig, NoSpace, Failed };
TCopyResult CopyFileBounded(const QString& from, const QString& to, qint64 maxBytes, qint64 keepFree,
                            QString* error = nullptr);
// Opens path for reading and writing as a file made just now, for a file written
// in place (a download into its .tmp, a recording): whatever stands at path (a
// stale file, a link) is removed first without following it and the new file is
// created exclusively.
bool CreateFileAnew(QFile& file, const QString& path);
// Opens a regular file that is already there for more writing (mode: WriteOnly,
// ReadWrite, Append), never through a link at the name or, below the data folder,
// on the way to it. False for a link, a folder or a missing file.
bool OpenFileToWrite(QFile& file, const QString& path, QIODevice::OpenMode mode);
// True when a link stands at path, or below the data folder for a folder on the
// way to it: for files another library opens by name (SQLite's), which would
// follow it. A missing file or folder is no link.
bool LinkOnTheWay(const QString& path);
// Renames in one step and never copies (a copy would open the file, which no one but
// SQLite may do to a database file); false with errno set when it cannot, or when
// something stands at to already (EEXIST), as QFile::rename is.
bool RenameFile(const QString& from, const QString& to);
// Reads a file the programs write in the data folder (settings, journals, logs) for
// writing back, at most maxBytes + 1 bytes (more than maxBytes: the file is larger).
// A link at its name, or below the data folder on the way to it, is no file of
// ours: it reads as Missing, what it points at is never opened, and the next write
// replaces the link, as every writer here does. A special file is never waited on.
// Unreadable: the file is there but cannot be read just now (why: the system's words).
// info, when given, gets the status of the file read (Ok only).
enum class TOwnRead { Missing, Ok, Unreadable };
TOwnRead ReadOwnFile(const QString& path, qint64 maxBytes, QByteArray& data, QString* why = nullptr,
                     struct stat* info = nullptr);
// The lock file the programs keep beside a file they share (the database, a settings
// file): never removed while the programs run, so it is as live as the file itself.
QString LockFileOf(const QString& file);
// The file a lock file stands beside, empty when lockFile names none.
QString LockedFileOf(const QString& lockFile);
// A lock file's descriptor (created 0600 when missing), or -1 with errno set; a
// link at the name is refused (ELOOP), never followed. Closed by the caller.
int OpenLockFile(const QString& path);
