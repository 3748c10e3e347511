/*
 * Applies the permission and link rules to every file the programs write, using process-wide state
 * that UsePrivateUmask and SetPrivateRoot set before any writer runs; while g_root is empty,
 * IsUnderPrivateRoot is false and everything takes the outside-the-data-folder path. Writers open
 * the target's folder as a descriptor through OpenFolderToWrite and then act on the leaf name with
 * *at calls, so the name checked is the name written. TFileWriter writes a hidden temporary file
 * beside the target and renames it over the name on Commit; WriteFileWhole and CopyFileBounded
 * drive it, the latter checking size and free space as it copies.
 */
#include "platform/FileModes.h"
#include "platform/DiskSpace.h"
#include "platform/PickedFile.h"
#include "platform/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Set once by UsePrivateUmask; until then g_userUmask stays 022, so UserFileMode gives 0644.
bool g_umaskSet = false;
mode_t g_userUmask = 022;
// Cleaned absolute path without a trailing '/', or empty when no data folder is set.
QString g_root;

QString Clean(const QString& path)
{
    // Resolves "." and ".." as text only, never links: from /home/u, "a/../b" becomes /home/u/b.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// chmod of the entry name in dirfd itself, never of what a link points to.
bool ChangeModeAt(int dirfd, const char* name, mode_t mode)
{
    if (::fchmodat(dirfd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Only a missing no-follow mode change falls through; any other failure is returned as it is.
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

// FilesOnly touches the entries directly in the folder; Tree also descends into subfolders.
enum class Sweep { FilesOnly, Tree };

// dirfd is an open folder of the owner's (opened without following a link).
void SweepFolder(int dirfd, Sweep how, int depth)
{
    ::fchmod(dirfd, 0700);
    // fdopendir takes ownership of the descriptor and closedir closes it, so it gets a duplicate;
    // the caller keeps dirfd, which fstatat and openat below still use.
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
        // Entries of other users and ones that vanish meanwhile are skipped; links are seen as
        // links and left alone.
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::getuid())
            continue;
        if (S_ISREG(st.st_mode)) {
            // 07777 includes the setuid, setgid and sticky bits, so anything but exactly 0600 is
            // reset.
            if ((st.st_mode & 07777) != 0600)
                ChangeModeAt(dirfd, name, 0600);
        } else if (S_ISDIR(st.st_mode) && how == Sweep::Tree && depth < 64) {
            // O_NOFOLLOW means that a link put in place of the folder after fstatat is not
            // entered.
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
    // Only a folder the user owns is swept.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid())
        SweepFolder(fd, how, 0);
    ::close(fd);
}

// The folder dir, open, for writing into it with the *at calls. Below the data
// folder every folder on the way is entered without following a link; with make,
// a missing one is made 0700 and a link standing for one is replaced by a folder,
// without, either fails. Elsewhere dir is opened as the user named it. -1 with
// errno set when it cannot be.
int OpenFolderToWrite(const QString& dir, bool make = false)
{
    const QString path = Clean(dir);
    // Outside the data folder the folder is opened as named, links followed.
    if (!IsUnderPrivateRoot(path))
        return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray root = QFile::encodeName(g_root);
    // The data folder itself is opened following links, as the comment in SweepTop explains.
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only with make is a missing data folder created (with its parents) and narrowed to 0700.
    if (fd < 0 && errno == ENOENT && make && QDir().mkpath(g_root)) {
        ::chmod(root.constData(), 0700);
        fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // The path relative to the data folder, split into names: root /d and path /d/a/b give ["a",
    // "b"]; the root itself gives none, and its own descriptor is returned.
    const QStringList parts = path.mid(g_root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (fd < 0)
            break;
        const QByteArray name = QFile::encodeName(part);
        int next = -1;
        // Each retry follows a mkdir or an unlink, so another process changing the entry in
        // between leads to at most 8 tries before giving up with next at -1.
        for (int attempt = 0; next < 0 && attempt < 8; ++attempt) {
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0 || !make)
                break;
            if (errno == ENOENT) {
                // EEXIST means someone else made the folder first; the next try opens it.
                if (::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST)
                    break;
            } else if (errno == ELOOP || errno == ENOTDIR) {
                struct stat st {};
                if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                    errno = ENOTDIR;
                    break;
                }
                if (::unlinkat(fd, name.constData(), 0) != 0 && errno != ENOENT)
                    break;
            } else {
                break;
            }
        }
        // close may overwrite errno, and callers read the cause of the failed openat from it.
        const int saved = errno;
        ::close(fd);
        // A failed step leaves fd at -1, which stops the walk on the next name and is returned.
        fd = next;
        errno = saved;
    }
    return fd;
}
bool RefuseDatabaseFile(const QString& path)
{
    if (!IsDatabaseFile(path))
        return false;
    // EBUSY tells callers that report errno why the write was refused.
    errno = EBUSY;
    return true;
}
} // namespace

void UsePrivateUmask()
{
    if (g_umaskSet)
        return;
    // umask returns the previous mask, so only the first call records the user's own; the guard
    // stops a second call from recording 077.
    g_userUmask = ::umask(077);
    g_umaskSet = true;
}

void SetPrivateRoot(const QString& dir)
{
    g_root = dir.isEmpty() ? QString() : Clean(dir);
}

QString PrivateRoot() { return g_root; }

bool IsUnderPrivateRoot(const QString& path)
{
    if (g_root.isEmpty())
        return false;
    const QString p = Clean(path);
    // The '/' keeps /data2 from counting as inside /data. The comparison is textual, so a path
    // reaching the folder through a link does not count.
    return p == g_root || p.startsWith(g_root + QLatin1Char('/'));
}

int ExistingFileMode(const QString& path)
{
    struct stat st {};
    // lstat makes a link at the name read as -1 rather than as its target's mode.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int(st.st_mode & 07777);
}

bool FixFileMode(const QString& path, int modeBefore)
{
    struct stat st {};
    // Links, vanished paths and other users' entries are never changed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const bool dir = S_ISDIR(st.st_mode);
    mode_t want;
    // Inside the data folder the private mode wins even over modeBefore.
    if (IsUnderPrivateRoot(path))
        want = dir ? 0700 : 0600;
    else if (modeBefore >= 0)
        want = mode_t(modeBefore);
    else
        want = mode_t(dir ? UserFolderMode() : UserFileMode());
    // chmod runs only when the bits differ.
    return (st.st_mode & 07777) == want || ChangeMode(path, want);
}

int UserFileMode()
{
    // A umask of 022 gives 0644 here and 0755 for folders.
    return int(0666 & ~g_userUmask);
}

int UserFolderMode()
{
    return int(0777 & ~g_userUmask);
}

bool MakeFolders(const QString& dir)
{
    const QString target = Clean(dir);
    if (IsUnderPrivateRoot(target)) {
        // The no-follow walk with make creates each missing folder 0700.
        const int fd = OpenFolderToWrite(target, true);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    QStringList missing;
    // Walks up to the first ancestor that exists, collecting the missing ones outermost first:
    // with /home/u present, /home/u/a/b gives [/home/u/a, /home/u/a/b]. The check below stops at
    // "/", whose parent is itself.
    for (QString d = target; !d.isEmpty() && !QFileInfo::exists(d); d = QFileInfo(d).path()) {
        missing.prepend(d);
        if (d == QFileInfo(d).path())
            break;
    }
    for (const QString& d : missing) {
        // A mkdir that fails because another process made the folder first still counts.
        if (!QDir().mkdir(d) && !QFileInfo(d).isDir())
            return false;
        // Under umask 077 a new folder starts at 0700; this widens it to the user's usual mode. A
        // failure to do so is ignored.
        FixFileMode(d, -1);
    }
    return QFileInfo(target).isDir();
}

void MakePrivateTree(const QString& dir) { SweepTop(dir, Sweep::Tree); }

void MakePrivateFiles(const QString& dir) { SweepTop(dir, Sweep::FilesOnly); }

bool CreateFileAnew(QFile& file, const QString& path)
{
    const QString clean = Clean(path);
    if (RefuseDatabaseFile(clean))
        return false;
    // The folder is not created here; a missing one fails.
    const int dirfd = OpenFolderToWrite(QFileInfo(clean).path());
    if (dirfd < 0)
        return false;
    const QByteArray leaf = QFile::encodeName(QFileInfo(clean).fileName());
    int fd = -1;
    // unlinkat with no flags removes a file or a link but not a folder, so a folder at the name
    // leaves fd at -1. O_EXCL makes the open fail if anything reappears at the name in between.
    if (::unlinkat(dirfd, leaf.constData(), 0) == 0 || errno == ENOENT)
        fd = ::openat(dirfd, leaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirfd);
    if (fd < 0)
        return false;
    // Made 0600 under the process umask; outside the data folder it is widened to the user's mode.
    if (!IsUnderPrivateRoot(clean))
        ::fchmod(fd, mode_t(UserFileMode()));
    // With AutoCloseHandle the QFile owns fd once open succeeds; on failure the descriptor is
    // closed here.
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool OpenFileToWrite(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    const QString clean = Clean(path);
    if (RefuseDatabaseFile(clean))
        return false;
    const int dirfd = OpenFolderToWrite(QFileInfo(clean).path());
    if (dirfd < 0)
        return false;
    // ReadWrite includes the ReadOnly bit, so it maps to O_RDWR. There is no O_CREAT, so a missing
    // file fails, and O_NOFOLLOW makes a link fail with ELOOP.
    int flags = O_NOFOLLOW | O_CLOEXEC | ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY);
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    const int fd = ::openat(dirfd, QFile::encodeName(QFileInfo(clean).fileName()).constData(), flags);
    ::close(dirfd);
    if (fd < 0)
        return false;
    struct stat st {};
    // The regular-file check also refuses devices and pipes that open without error.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool LinkOnTheWay(const QString& path)
{
    const QString clean = Clean(path);
    const int dirfd = OpenFolderToWrite(QFileInfo(clean).path());
    // Below the data folder, a walk stopped by a link or a non-folder on the way counts as a link;
    // a missing folder (ENOENT) does not.
    if (dirfd < 0)
        return errno == ELOOP || errno == ENOTDIR;
    struct stat st {};
    const bool link = ::fstatat(dirfd, QFile::encodeName(QFileInfo(clean).fileName()).constData(), &st,
                                AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    ::close(dirfd);
    return link;
}

bool RenameFile(const QString& from, const QString& to)
{
    const QByteArray target = QFile::encodeName(to);
    struct stat st {};
    // lstat makes even a dangling link at the target count as occupied, since rename would replace
    // it without a word.
    if (::lstat(target.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(QFile::encodeName(from).constData(), target.constData()) == 0;
}

TOwnRead ReadOwnFile(const QString& path, qint64 maxBytes, QByteArray& data, QString* why, struct stat* info)
{
    // data is empty on every result except Ok.
    data.clear();
    auto said = [why](const QString& text) {
        if (why)
            *why = text;
    };
    const QString clean = Clean(path);
    // Checked before anything is opened, because closing any descriptor of the file drops the
    // process's POSIX locks on it.
    if (IsDatabaseFile(clean)) {
        said(QStringLiteral("a database file in use"));
        return TOwnRead::Unreadable;
    }
    const int dirfd = OpenFolderToWrite(QFileInfo(clean).path());
    if (dirfd < 0) {
        const int e = errno;
        // No folder, or a link standing for one: no file of ours either way.
        if (e == ENOENT || e == ELOOP || e == ENOTDIR)
            return TOwnRead::Missing;
        said(QString::fromLocal8Bit(std::strerror(e)));
        return TOwnRead::Unreadable;
    }
    const int fd = ::openat(dirfd, QFile::encodeName(QFileInfo(clean).fileName()).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Saved before close can change it.
    const int opened = errno;
    ::close(dirfd);
    if (fd < 0) {
        // A link at the name is not the file: the next write puts the file in its place.
        if (opened == ENOENT || opened == ELOOP)
            return TOwnRead::Missing;
        said(QString::fromLocal8Bit(std::strerror(opened)));
        return TOwnRead::Unreadable;
    }
    struct stat st {};
    TOwnRead r = TOwnRead::Ok;
    if (::fstat(fd, &st) != 0) {
        said(QString::fromLocal8Bit(std::strerror(errno)));
        r = TOwnRead::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        said(QStringLiteral("not a regular file"));
        r = TOwnRead::Unreadable;
    } else {
        if (info)
            *info = st;
        // One byte past the bound tells an oversized file without reading it all.
        const qint64 limit = std::max<qint64>(0, maxBytes) + 1;
        qint64 got = 0;
        char chunk[64 * 1024];
        while (got < limit) {
            const ssize_t n = ::read(fd, chunk, size_t(std::min<qint64>(qint64(sizeof chunk), limit - got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                said(QString::fromLocal8Bit(std::strerror(errno)));
                r = TOwnRead::Unreadable;
                // Bytes read before the error are thrown away.
                data.clear();
                break;
            }
            if (n == 0)
                break;
            data.append(chunk, n);
            got += n;
        }
    }
    ::close(fd);
    return r;
}

QString LockFileOf(const QString& file) { return file + QStringLiteral(".lock"); }

QString LockedFileOf(const QString& lockFile)
{
    // The suffix is taken from LockFileOf itself, so both stay in step.
    const QString suffix = LockFileOf(QString());
    // The name must be longer than ".lock", so ".lock" alone names nothing. The match ignores
    // case: "x.LOCK" gives "x".
    return lockFile.size() > suffix.size() && lockFile.endsWith(suffix, Qt::CaseInsensitive)
               ? lockFile.chopped(suffix.size())
               : QString();
}

int OpenLockFile(const QString& path)
{
    const QString clean = Clean(path);
    const int dirfd = OpenFolderToWrite(QFileInfo(clean).path());
    if (dirfd < 0)
        return -1;
    const QByteArray leaf = QFile::encodeName(QFileInfo(clean).fileName());
    int fd = -1;
    // Opens an existing lock file, or creates one exclusively; EEXIST means another process
    // created it in between, and the next try opens that one. Any other error, such as ELOOP for a
    // link, ends the loop.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        fd = ::openat(dirfd, leaf.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            break;
        if (errno == ENOENT) {
            fd = ::openat(dirfd, leaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            // Outside the data folder a new lock file is widened to the user's mode.
            if (fd >= 0 && !IsUnderPrivateRoot(clean))
                ::fchmod(fd, mode_t(UserFileMode()));
            if (fd < 0 && errno != EEXIST)
                break;
        } else {
            break;
        }
    }
    // close may overwrite errno, which the caller reads on -1.
    const int saved = errno;
    ::close(dirfd);
    errno = saved;
    return fd;
}

// --- TFileWriter --------------------------------------------------------------

struct TFileWriter::Impl {
    // Cleaned once in the constructor; every message and check uses this form.
    QString path;
    QByteArray leaf;
    // Name of the hidden temporary file, non-empty only while that file may exist and be removed
    // by drop.
    QByteArray temp;
    // Held open from Open until drop, so the temporary file and the rename stay in the same folder
    // even if the folder's path changes meanwhile.
    int dirfd = -1;
    QFile file;
    QString error;
    // Sticky until the next Open; set by fail and by a short Write, and checked by Commit.
    bool failed = false;

    bool fail(const QString& what)
    {
        // Reads errno, so call it before anything else can change it.
        error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        failed = true;
        return false;
    }
    // Removes the temporary file only while temp is set; Commit clears it after the rename so the
    // new file stays. A second call does nothing, since dirfd is then -1.
    void drop()
    {
        if (file.isOpen())
            file.close();
        if (dirfd >= 0) {
            if (!temp.isEmpty())
                ::unlinkat(dirfd, temp.constData(), 0);
            ::close(dirfd);
        }
        dirfd = -1;
        temp.clear();
    }
};

TFileWriter::TFileWriter(QString path) : d_(new Impl)
{
    // Nothing on disk is touched until Open.
    d_->path = Clean(path);
}

TFileWriter::~TFileWriter()
{
    // An uncommitted temporary file is removed here.
    d_->drop();
    delete d_;
}

bool TFileWriter::Open()
{
    // Calling Open again discards any earlier temporary file.
    d_->drop();
    d_->failed = false;
    d_->error.clear();
    // Renamed over, a database file or its log would leave SQLite pairing it with the wrong file.
    if (RefuseDatabaseFile(d_->path))
        return d_->fail(QStringLiteral("a database file in use: ") + d_->path);
    const QFileInfo fi(d_->path);
    d_->dirfd = OpenFolderToWrite(fi.path());
    if (d_->dirfd < 0)
        return d_->fail(QStringLiteral("cannot open the folder of ") + d_->path);
    d_->leaf = QFile::encodeName(fi.fileName());
    mode_t mode = 0600;
    if (!IsUnderPrivateRoot(d_->path)) {
        struct stat st {};
        const bool had = ::fstatat(d_->dirfd, d_->leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // Outside the data folder an existing regular file's mode carries over; a link, a missing
        // file or anything else gets the user's mode.
        mode = had && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : mode_t(UserFileMode());
    }
    // Hidden beside the target, in the same folder so the rename stays on one disk.
    const QByteArray stem = "." + d_->leaf.left(200) + ".";
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        d_->temp = stem + QByteArray::number(QRandomGenerator::system()->generate(), 16) + ".part";
        // O_EXCL never reuses an existing file; only a name clash (EEXIST) tries another random
        // name, up to 100 times.
        fd = ::openat(d_->dirfd, d_->temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        d_->temp.clear();
        return d_->fail(QStringLiteral("cannot create a file beside ") + d_->path);
    }
    // Created 0600 under the process umask, then set to the chosen mode.
    if (mode != 0600)
        ::fchmod(fd, mode);
    // On failure temp is still set, so a later drop removes the file.
    if (!d_->file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return d_->fail(QStringLiteral("cannot open a file beside ") + d_->path);
    }
    return true;
}

QFile& TFileWriter::File() { return d_->file; }

bool TFileWriter::Write(const QByteArray& data)
{
    // A short write counts as a failure and makes Commit refuse.
    if (!d_->file.isOpen() || d_->file.write(data) != data.size()) {
        d_->failed = true;
        d_->error = QStringLiteral("cannot write ") + d_->path + QStringLiteral(": ") + d_->file.errorString();
        return false;
    }
    return true;
}

bool TFileWriter::Commit()
{
    // An error recorded by QFile during writes made directly through File() also blocks the
    // commit.
    if (!d_->file.isOpen() || d_->failed || d_->file.error() != QFileDevice::NoError) {
        if (d_->error.isEmpty())
            d_->error = QStringLiteral("cannot write ") + d_->path + QStringLiteral(": ") + d_->file.errorString();
        d_->drop();
        return false;
    }
    // Whatever is still buffered fails here on a full disk, not after the rename.
    if (!d_->file.flush()) {
        d_->error = QStringLiteral("cannot write ") + d_->path + QStringLiteral(": ") + d_->file.errorString();
        d_->drop();
        return false;
    }
    // The data reaches the disk before the rename, so the name never points at unwritten data
    // after a crash.
    if (::fsync(d_->file.handle()) != 0) {
        d_->fail(QStringLiteral("cannot write ") + d_->path);
        d_->drop();
        return false;
    }
    d_->file.close();
    // rename replaces the name itself: a link there goes, its target is untouched.
    if (::renameat(d_->dirfd, d_->temp.constData(), d_->dirfd, d_->leaf.constData()) != 0) {
        d_->fail(QStringLiteral("cannot replace ") + d_->path);
        d_->drop();
        return false;
    }
    // Cleared so that drop does not unlink the renamed file.
    d_->temp.clear();
    ::fsync(d_->dirfd);
    d_->drop();
    return true;
}

void TFileWriter::Cancel() { d_->drop(); }

QString TFileWriter::ErrorString() const { return d_->error; }

bool WriteFileWhole(const QString& path, const QByteArray& data, QString* error)
{
    TFileWriter w(path);
    // Stops at the first failing step; w's destructor then removes the temporary file.
    if (w.Open() && w.Write(data) && w.Commit())
        return true;
    if (error)
        *error = w.ErrorString();
    return false;
}

bool CopyFileWhole(const QString& from, const QString& to, QString* error)
{
    // -1 for both bounds means no size limit and no reserve.
    return CopyFileBounded(from, to, -1, -1, error) == TCopyResult::Copied;
}

TCopyResult CopyFileBounded(const QString& from, const QString& to, qint64 maxBytes, qint64 keepFree, QString* error)
{
    auto fail = [error](TCopyResult r, const QString& why) {
        if (error)
            *error = why;
        return r;
    };
    QFile in;
    QString refusal;
    if (!OpenPickedFile(in, from, &refusal))
        return fail(TCopyResult::NotRead, refusal);
    // What was opened decides, before anything is written.
    const qint64 size = in.size();
    if (maxBytes >= 0 && size > maxBytes)
        return fail(TCopyResult::TooBig, QStringLiteral("%1: %2 bytes, at most %3").arg(from).arg(size).arg(maxBytes));
    if (keepFree >= 0) {
        const qint64 free = FreeDiskBytes(QFileInfo(to).absolutePath());
        // For example, 20 MB free, a 15 MB source and 8 MB kept free leave 5 MB, which is less
        // than 8, so the copy gives NoSpace.
        if (!LeavesFree(free, size, keepFree))
            return fail(TCopyResult::NoSpace,
                        QStringLiteral("%1: %2 bytes free, %3 needed, %4 kept free").arg(to).arg(free).arg(size).arg(keepFree));
    }
    TFileWriter w(to);
    if (!w.Open())
        return fail(TCopyResult::Failed, w.ErrorString());
    qint64 copied = 0;
    // Copies in kDiskSpaceCheckStep chunks and checks the free space on the temporary file's disk
    // before each write. An early return destroys w, which removes the temporary file and leaves
    // the target as it was.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kDiskSpaceCheckStep);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return fail(TCopyResult::Failed, QStringLiteral("cannot read ") + from + QStringLiteral(": ") + in.errorString());
        copied += chunk.size();
        // A file that grows while it is read is no smaller than it was.
        if (maxBytes >= 0 && copied > maxBytes)
            return fail(TCopyResult::TooBig, QStringLiteral("%1: grew past %2 bytes").arg(from).arg(maxBytes));
        if (keepFree >= 0 && !LeavesFree(FreeDiskBytes(w.File().handle()), chunk.size(), keepFree))
            return fail(TCopyResult::NoSpace, QStringLiteral("%1: disk full but %2 bytes").arg(to).arg(keepFree));
        if (!w.Write(chunk))
            return fail(TCopyResult::Failed, w.ErrorString());
    }
    if (!w.Commit())
        return fail(TCopyResult::Failed, w.ErrorString());
    return TCopyResult::Copied;
}
