/*
 * Free space is f_bavail blocks of f_frsize bytes, the share an unprivileged user may fill. The
 * path form climbs to the nearest folder that exists: for /d/new/x.bin with only /d present it
 * measures /d, and it gives -1 once even / fails.
 */
#include "platform/DiskSpace.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

qint64 FreeDiskBytes(int fd)
{
    struct statvfs st {};
    if (fd < 0 || ::fstatvfs(fd, &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

qint64 FreeDiskBytes(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    for (;;) {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(p).constData(), &st) == 0)
            return qint64(st.f_bavail) * qint64(st.f_frsize);
        const QString up = QFileInfo(p).absolutePath();
        if (up == p)
            return -1;
        p = up;
    }
}
