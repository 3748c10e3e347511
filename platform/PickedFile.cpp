#include "platform/PickedFile.h"
#include "platform/DatabaseFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static QString CannotOpenText(const QString& path)
{
    return QStringLiteral("无法打开文件：") + QDir::toNativeSeparators(path);
}

QString PickedFileNotRegularText(const QString& path)
{
    return QStringLiteral("“%1”不是普通文件（可能是管道、设备或文件夹），无法读取，请选择普通文件！")
        .arg(QDir::toNativeSeparators(path));
}

QString PickedFileRefusal(const QString& path)
{
    // Never opened, not even to be looked at: only SQLite may.
    if (IsDatabaseFile(path))
        return DatabaseFileRefusalText(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return CannotOpenText(path);
    return S_ISREG(st.st_mode) ? QString() : PickedFileNotRegularText(path);
}

bool OpenPickedFile(QFile& file, const QString& path, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Looked at first, so no device is even opened.
    if (const QString r = PickedFileRefusal(path); !r.isEmpty())
        return fail(r);
    // The file may have been swapped meanwhile: what was opened decides.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(CannotOpenText(path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(PickedFileNotRegularText(path));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (file.isOpen())
        file.close();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(CannotOpenText(path));
    }
    return true;
}
