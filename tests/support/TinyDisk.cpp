#include "TinyDisk.h"

#include <QByteArray>
#include <QFile>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
const char* const FillerName = "/.tinydisk-filler";
}

TinyDisk::TinyDisk(const QString& folder, qint64 bytes) : folder_(folder)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.constData())
               == 0;
}

TinyDisk::~TinyDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

qint64 TinyDisk::FreeBytes() const
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder_).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void TinyDisk::Fill(qint64 leaveBytes)
{
    const int fd = ::open(QFile::encodeName(folder_ + QLatin1String(FillerName)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(64 * 1024, 'f');
    while (FreeBytes() > leaveBytes) {
        const qint64 want = std::min<qint64>(block.size(), std::max<qint64>(FreeBytes() - leaveBytes, 1));
        if (::write(fd, block.constData(), size_t(want)) <= 0)
            break;
    }
    ::close(fd);
}

void TinyDisk::Free()
{
    ::unlink(QFile::encodeName(folder_ + QLatin1String(FillerName)).constData());
}
