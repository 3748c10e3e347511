// The free space every large write leaves on its disk (a download, a copy or an
// unpack into the data folder), so the database and the logs can still be written.
#pragma once

#include <QString>

inline constexpr qint64 kDiskReserveBytes = 8LL * 1024 * 1024;
// Free space is looked at again after this many bytes are written.
inline constexpr qint64 kDiskSpaceCheckStep = 1024 * 1024;
inline const QString NoDiskSpaceText = QStringLiteral("磁盘可用空间不足");

// Bytes an ordinary user may still write on the disk of an open file, or of the
// nearest existing folder of path; -1 when that cannot be told.
qint64 FreeDiskBytes(int fd);
qint64 FreeDiskBytes(const QString& path);
// Whether more bytes still leave keepFree free. Free space not known lets them go.
inline bool LeavesFree(qint64 freeBytes, qint64 more, qint64 keepFree = kDiskReserveBytes)
{
    return freeBytes < 0 || freeBytes - more >= keepFree;
}
