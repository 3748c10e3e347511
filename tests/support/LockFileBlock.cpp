#include "LockFileBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ClearLockFile(const QString& lockFile)
{
    if (QFileInfo(lockFile).isDir() && !QFileInfo(lockFile).isSymLink())
        QDir().rmdir(lockFile);
    else
        QFile::remove(lockFile);
}

bool BlockLockFile(const QString& lockFile, TLockFileBlock kind)
{
    ClearLockFile(lockFile);
    if (kind == TLockFileBlock::Folder)
        return QDir().mkpath(lockFile);
    // Pointing at a file of the user's: a program that followed it would write there.
    return QFile::link(QFileInfo(lockFile).absolutePath() + QStringLiteral("/Data.mdb"), lockFile);
}
