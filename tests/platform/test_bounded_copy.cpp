// A copy bounded by what its file can be and by the disk's reserve: a refused
// copy writes nothing and leaves the old target as it was.
#include "platform/DiskSpace.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(BoundedCopy, RefusedCopiesWriteNothing)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.bin");
    const QString dst = dir.filePath("dst.bin");
    put(src, QByteArray(5000, 's'));
    const qint64 free = FreeDiskBytes(dir.path());
    ASSERT_GT(free, 0);
    const struct {
        const char* what;
        qint64 maxBytes;
        qint64 keepFree;
        TCopyResult result;
    } cases[] = {
        {"no bounds", -1, -1, TCopyResult::Copied},
        {"exactly the bound", 5000, kDiskReserveBytes, TCopyResult::Copied},
        {"one byte over the bound", 4999, kDiskReserveBytes, TCopyResult::TooBig},
        {"a reserve the disk cannot keep", -1, free + (qint64(1) << 40), TCopyResult::NoSpace},
        {"no reserve asked", -1, -1, TCopyResult::Copied},
    };
    for (const auto& c : cases) {
        put(dst, "old");
        QString error;
        EXPECT_EQ(CopyFileBounded(src, dst, c.maxBytes, c.keepFree, &error), c.result) << c.what;
        EXPECT_EQ(readAll(dst), c.result == TCopyResult::Copied ? QByteArray(5000, 's') : QByteArray("old")) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << c.what << ": nothing left beside";
        EXPECT_EQ(error.isEmpty(), c.result == TCopyResult::Copied) << c.what;
    }
    // A file of gigabytes is refused by its size, before a byte of it is read.
    const QString huge = dir.filePath("huge.bin");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(4) << 30)); // sparse
    }
    QFile::remove(dst);
    EXPECT_EQ(CopyFileBounded(huge, dst, 1 << 20, kDiskReserveBytes), TCopyResult::TooBig);
    EXPECT_FALSE(QFile::exists(dst));
    EXPECT_EQ(CopyFileBounded(dir.filePath("missing"), dst, -1, -1), TCopyResult::NotRead);
}

TEST(BoundedCopy, FreeSpaceOfAPathNotYetMade)
{
    QTemporaryDir dir;
    const qint64 here = FreeDiskBytes(dir.path());
    EXPECT_GT(here, 0);
    // The nearest folder that exists answers for one still to be made.
    EXPECT_GT(FreeDiskBytes(dir.filePath("a/b/c/file.bin")), 0);
    EXPECT_TRUE(LeavesFree(-1, qint64(1) << 50));
    EXPECT_TRUE(LeavesFree(100, 50, 50));
    EXPECT_FALSE(LeavesFree(100, 51, 50));
}
