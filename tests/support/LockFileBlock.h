// A lock file beside the database that no program of the user can open, the ways a
// data folder comes to hold one: a link put there, a folder of that name.
#pragma once

#include <QString>

enum class TLockFileBlock { Link, Folder };
struct TLockFileBlockCase {
    const char* name;
    TLockFileBlock kind;
};
inline constexpr TLockFileBlockCase LockFileBlocks[] = {{"a link", TLockFileBlock::Link},
                                                        {"a folder", TLockFileBlock::Folder}};

// Puts the block at lockFile, whatever was there going first; false when it could not.
bool BlockLockFile(const QString& lockFile, TLockFileBlock kind);
// Removes what stands at lockFile.
void ClearLockFile(const QString& lockFile);
