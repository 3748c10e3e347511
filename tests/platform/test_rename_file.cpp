// A rename moves a name, never the bytes: one that cannot be done fails rather than
// copying the file, since a copy opens the file and closing that descriptor takes
// away every lock this process holds on it (SQLite's among them).
#include "SqliteLocks.h"

#include "platform/FileModes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

bool put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// Holds the lock SQLite's connections hold on a WAL index: shared, on byte 128.
class TDeadManLock {
public:
    explicit TDeadManLock(const QString& shm) : fd_(::open(QFile::encodeName(shm).constData(), O_RDWR | O_CLOEXEC))
    {
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 128;
        l.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &l) == 0;
    }
    ~TDeadManLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

} // namespace

TEST(RenameFile, MovesTheNameNeverTheBytes)
{
    QTemporaryDir here;
    // Another file system, where the machine has one: a rename there cannot be done.
    QTemporaryDir other(QStringLiteral("/dev/shm/rename-file-XXXXXX"));
    const bool otherFileSystem = other.isValid() && deviceOf(other.path()) != deviceOf(here.path());
    enum TAtTarget { Nothing, AFile, ADanglingLink };
    const struct {
        const char* name;
        bool fromOtherFileSystem;
        TAtTarget at;
        bool renamed;
        int error;
    } cases[] = {
        {"to a free name", false, Nothing, true, 0},
        {"onto a file", false, AFile, false, EEXIST},
        {"onto a link at nothing", false, ADanglingLink, false, EEXIST},
        {"from another file system", true, Nothing, false, EXDEV},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromOtherFileSystem && !otherFileSystem) {
            ADD_FAILURE() << "no second file system at /dev/shm to rename across";
            continue;
        }
        const QString tag = QString::number(++n);
        const QString from = (c.fromOtherFileSystem ? other.path() : here.path()) + "/from" + tag + "-shm";
        const QString to = here.path() + "/to" + tag + "-shm";
        ASSERT_TRUE(put(from, QByteArray(4096, 'w')));
        if (c.at == AFile)
            ASSERT_TRUE(put(to, "already here"));
        if (c.at == ADanglingLink)
            ASSERT_TRUE(QFile::link(here.path() + "/nothing" + tag, to));
        const TDeadManLock lock(from);
        ASSERT_TRUE(lock.held());
        errno = 0;
        const bool renamed = RenameFile(from, to);
        const int error = errno;
        EXPECT_EQ(renamed, c.renamed);
        if (!c.renamed)
            EXPECT_EQ(error, c.error);
        // The lock stays with the file, under whichever name it now has.
        const QString now = renamed ? to : from;
        EXPECT_TRUE(DeadManLockHeld(now.chopped(4)));
        EXPECT_EQ(readAll(now), QByteArray(4096, 'w'));
        if (!renamed) {
            EXPECT_EQ(QFileInfo::exists(to) || QFileInfo(to).isSymLink(), c.at != Nothing);
            if (c.at == AFile)
                EXPECT_EQ(readAll(to), QByteArray("already here"));
            if (c.at == ADanglingLink)
                EXPECT_TRUE(QFileInfo(to).isSymLink());
        } else {
            EXPECT_FALSE(QFileInfo::exists(from));
        }
    }
}
