// The permission bits of what stands at a path itself (a link is not followed).
#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// -1 when nothing is there.
inline int ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
