#include "platform/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool g_umaskSet = false;
mode_t g_userUmask = 022;
QString g_root;

QString Clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// chmod of the entry name in dirfd itself, never of what a link points to.
bool ChangeModeAt(int dirfd, const char* name, mode_t mode)
{
    if (::fchmodat(dirfd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    // Without /proc the C library cannot do it for plain files either: look first.
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return false;
    return ::fchmodat(dirfd, name, mode, 0) == 0;
}

bool ChangeMode(const QString& path, mode_t mode)
{
    return ChangeModeAt(AT_FDCWD, QFile::encodeName(path).constData(), mode);
}

enum class Sweep { FilesOnly, Tree };

// dirfd is an open folder of the owner's (opened without following a link).
void SweepFolder(int dirfd, Sweep how, int depth)
{
    ::fchmod(dirfd, 0700);
    const int own = ::dup(dirfd);
    if (own < 0)
        return;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
            continue;
        struct stat st {};
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::getuid())
            continue;
        if (S_ISREG(st.st_mode)) {
            if ((st.st_mode & 07777) != 0600)
                ChangeModeAt(dirfd, name, 0600);
        } else if (S_ISDIR(st.st_mode) && how == Sweep::Tree && depth < 64) {
            const int sub = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                SweepFolder(sub, how, depth + 1);
                ::close(sub);
            }
        }
    }
    ::closedir(d);
}

void SweepTop(const QString& dir, Sweep how)
{
    if (!IsUnderPrivateRoot(dir))
        return;
    // The data folder is where the user put it; a link in it points at the user's own files elsewhere.
    const QString path = Clean(dir);
    const int follow = path == g_root ? 0 : O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid())
        SweepFolder(fd, how, 0);
    ::close(fd);
}
} // namespace

void UsePrivateUmask()
{
    if (g_umaskSet)
        return;
    g_userUmask = ::umask(077);
    g_umaskSet = true;
}

void SetPrivateRoot(const QString& dir)
{
    g_root = dir.isEmpty() ? QString() : Clean(dir);
}

bool IsUnderPrivateRoot(const QString& path)
{
    if (g_root.isEmpty())
        return false;
    const QString p = Clean(path);
    return p == g_root || p.startsWith(g_root + QLatin1Char('/'));
}

int ExistingFileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool FixFileMode(const QString& path, int modeBefore)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const bool dir = S_ISDIR(st.st_mode);
    mode_t want;
    if (IsUnderPrivateRoot(path))
        want = dir ? 0700 : 0600;
    else if (modeBefore >= 0)
        want = mode_t(modeBefore);
    else
        want = mode_t(dir ? UserFolderMode() : UserFileMode());
    return (st.st_mode & 07777) == want || ChangeMode(path, want);
}

int UserFileMode()
{
    return int(0666 & ~g_userUmask);
}

int UserFolderMode()
{
    return int(0777 & ~g_userUmask);
}

bool MakeFolders(const QString& dir)
{
    const QString target = Clean(dir);
    QStringList missing;
    for (QString d = target; !d.isEmpty() && !QFileInfo::exists(d); d = QFileInfo(d).path()) {
        missing.prepend(d);
        if (d == QFileInfo(d).path())
            break;
    }
    for (const QString& d : missing) {
        if (!QDir().mkdir(d) && !QFileInfo(d).isDir())
            return false;
        FixFileMode(d, -1);
    }
    return QFileInfo(target).isDir();
}

void MakePrivateTree(const QString& dir) { SweepTop(dir, Sweep::Tree); }

void MakePrivateFiles(const QString& dir) { SweepTop(dir, Sweep::FilesOnly); }

bool CreateFileAnew(QFile& file, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    FixFileMode(path, -1);
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
