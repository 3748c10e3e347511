// Who may read the files the programs write. Everything in the data folder is the
// owner's alone (0600, folders 0700) from the moment it exists: the process runs
// under umask 077. Outside it a file the user already has keeps its mode, and a
// new file or folder gets the mode the user's own umask would have given it.
#pragma once

#include <QString>

// Sets umask 077 once and remembers the user's umask; call first in main().
void UsePrivateUmask();
// The data folder; files below it stay private.
void SetPrivateRoot(const QString& dir);
bool IsUnderPrivateRoot(const QString& path);
// The permission bits of the file at path now (following a link, as a write
// would), or -1 when there is none. Taken before a write, handed to FixFileMode.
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
// usual mode (inside: 0700).
bool MakeFolders(const QString& dir);
// Folders 0700 and files 0600 in dir and below, the owner's own only. A link is
// never followed (dir itself being one leaves everything alone), and nothing
// outside the data folder is touched.
void MakePrivateTree(const QString& dir);
// Files directly in dir 0600 (the owner's own, links left alone); folders are not entered.
void MakePrivateFiles(const QString& dir);
// Opens path for reading and writing as a file made just now: whatever stands at
// path (a stale file, a link) is removed first without following it, and the new
// file is created exclusively, so no write ever lands behind a link.
class QFile;
bool CreateFileAnew(QFile& file, const QString& path);
