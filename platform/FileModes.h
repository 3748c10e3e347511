// Who may read the files the programs write. Everything in the data folder is the
// owner's alone (0600, folders 0700) from the moment it exists: the process runs
// under umask 077. A file the user saves elsewhere gets the mode the user's own
// umask would have given it, set once it is written.
#pragma once

#include <QString>

// Sets umask 077 once and remembers the user's umask; call first in main().
void UsePrivateUmask();
// The data folder; files below it stay private.
void SetPrivateRoot(const QString& dir);
bool IsUnderPrivateRoot(const QString& path);
// After writing, copying or renaming a file in: 0600 below the data folder, else
// 0666 less the user's umask. False when the mode could not be set.
bool FixFileMode(const QString& path);
// The mode a new file outside the data folder gets (0666 less the user's umask).
int UserFileMode();
// Folders 0700 and files 0600 below dir (the owner's own; links are left alone).
void MakePrivateTree(const QString& dir);
