#include "Unwritable.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool setImmutable(const QString& file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Whether a new file can be made beside file right now.
bool folderTakesFiles(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.unwritable-probe");
    const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(QFile::encodeName(probe).constData());
    return true;
}
} // namespace

TUnwritable::TUnwritable(const QString& file) : file_(file), folder_(QFileInfo(file).absolutePath())
{
    if (::geteuid() == 0) {
        immutable_ = setImmutable(file_, true);
        ok_ = immutable_;
        return;
    }
    ok_ = ::chmod(QFile::encodeName(folder_).constData(), 0500) == 0 && !folderTakesFiles(folder_);
}

TUnwritable::~TUnwritable()
{
    release();
}

void TUnwritable::release()
{
    if (immutable_)
        setImmutable(file_, false);
    else if (ok_)
        ::chmod(QFile::encodeName(folder_).constData(), 0700);
    immutable_ = ok_ = false;
}
