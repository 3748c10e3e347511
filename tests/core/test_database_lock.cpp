// Compaction and restore against another program that opens the database: one
// waits for the other, and nothing either writes is lost.
#include "FixtureDb.h"
#include "LockFileBlock.h"
#include "TempHome.h"
#include "core/DataMaintenance.h"
#include "core/DatabaseLock.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int childRows(const QString& path)
{
    const QString conn = QStringLiteral("count-child");
    int n = -1;
    {
        QSqlDatabase db = OpenDatabase(path, conn, true);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(*) from TSysLog where FLogContent='child'")) && q.next())
            n = q.value(0).toInt();
    }
    CloseDatabase(conn);
    return n;
}
} // namespace

TEST(DatabaseLock, SharedHoldersAndASwapExcludeEachOther)
{
    TempHome home;
    const QString path = home.file("Data.mdb");
    FixtureDb fx(home);
    fx.close();
    TDatabaseUseLock vemra(path), zimbrel(path), swap(path);
    ASSERT_TRUE(vemra.LockShared(0));
    ASSERT_TRUE(zimbrel.LockShared(0));  // both programs at once
    QString why;
    EXPECT_FALSE(swap.LockExclusive(100, &why));
    EXPECT_EQ(why, QStringLiteral("database is in use"));
    // A compaction while Zimbrel holds the file refuses and changes nothing.
    vemra.Unlock();
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(CompactDatabase(path, &why));
    EXPECT_TRUE(why.contains(QLatin1String("in use"))) << why.toStdString();
    EXPECT_GE(waited.elapsed(), DatabaseUseWaitMs - 50);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // A restore likewise.
    const QString copy = PrepareRestore(path, &why);
    ASSERT_FALSE(copy.isEmpty()) << why.toStdString();
    EXPECT_FALSE(SwapInRestore(copy, path, &why));
    EXPECT_EQ(why, QStringLiteral("数据库仍在使用中，无法还原。"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // Once Zimbrel lets go the swap goes through; while it runs an opener waits.
    zimbrel.Unlock();
    ASSERT_TRUE(swap.LockExclusive(0));
    EXPECT_FALSE(vemra.LockShared(100));
    swap.Unlock();
    EXPECT_TRUE(vemra.LockShared(0));
    vemra.Unlock();
    EXPECT_TRUE(CompactDatabase(path, &why)) << why.toStdString();
}

TEST(DatabaseLock, ALinkAtTheLockFileIsNotFollowed)
{
    TempHome home;
    const QString path = home.file("Data.mdb");
    const QString victim = home.file("victim.txt");
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("mine");
    }
    ASSERT_TRUE(QFile::link(victim, TDatabaseUseLock::LockFileOf(path)));
    TDatabaseUseLock l(path);
    QString why;
    EXPECT_FALSE(l.LockShared(0, &why));
    EXPECT_FALSE(why.isEmpty());
}

// Zimbrel starts just as a compaction has made sure nobody has the file open: it
// waits for the swap and writes into the new file, so its row is not lost with the old one.
TEST(DatabaseLock, AProgramOpeningDuringTheSwapWritesIntoTheNewFile)
{
    TempHome home;
    const QString path = home.file("Data.mdb");
    {
        FixtureDb fx(home);
        fx.close();
    }
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = -1;
    bool waitedForSwap = false;
    SetCompactionSwapHook([&] {
        child = ::fork();
        if (child == 0) {
            ::close(done[0]);
            TDatabaseUseLock lock(path);
            char ok = 0;
            if (lock.LockShared(10000)) {
                try {
                    QSqlDatabase db = OpenDatabase(path, QStringLiteral("zimbrel"), false);
                    QSqlQuery q(db);
                    ok = q.exec(QStringLiteral("insert into TSysLog(FLogContent) values('child')")) ? 1 : 0;
                    q.finish();
                } catch (...) {
                }
                CloseDatabase(QStringLiteral("zimbrel"));
            }
            ::write(done[1], &ok, 1);
            ::_exit(0);
        }
        // Give the other program every chance to write before the swap.
        pollfd p{done[0], POLLIN, 0};
        waitedForSwap = ::poll(&p, 1, 1000) == 0;
    });
    QString why;
    const bool compacted = CompactDatabase(path, &why);
    SetCompactionSwapHook({});
    ::close(done[1]);
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(::read(done[0], &ok, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(done[0]);
    EXPECT_TRUE(compacted) << why.toStdString();
    EXPECT_TRUE(waitedForSwap);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(childRows(path), 1);
}

// What stands in the way of the lock is told apart: a swap under way is waited for and
// then refused as such; a lock file that cannot be opened is named with its path, and
// the system's reason stays for the log.
TEST(DatabaseLock, EachFailureSaysWhatStandsInTheWay)
{
    enum Setup { SwapUnderWay, LinkAtTheLockFile, FolderAtTheLockFile, AnotherUsersFile };
    struct Case {
        const char* name;
        Setup setup;
        TDatabaseUseLock::TFailure failure;
    };
    std::vector<Case> cases = {
        {"a swap under way", SwapUnderWay, TDatabaseUseLock::TFailure::InUse},
        {"a link at the lock file", LinkAtTheLockFile, TDatabaseUseLock::TFailure::CannotOpen},
        {"a folder at the lock file", FolderAtTheLockFile, TDatabaseUseLock::TFailure::CannotOpen},
    };
    // Only a user other than root is refused a file it may not read.
    if (::geteuid() != 0)
        cases.push_back({"a file only its owner may open", AnotherUsersFile, TDatabaseUseLock::TFailure::CannotOpen});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.file("Data.mdb");
        const QString lockFile = TDatabaseUseLock::LockFileOf(path);
        {
            FixtureDb fx(home);
            fx.close();
        }
        QString prepared;
        const QString copy = PrepareRestore(path, &prepared);
        ASSERT_FALSE(copy.isEmpty()) << prepared.toStdString();
        TDatabaseUseLock swap(path);
        switch (c.setup) {
        case SwapUnderWay:
            ASSERT_TRUE(swap.LockExclusive(0));
            break;
        case LinkAtTheLockFile:
            ASSERT_TRUE(BlockLockFile(lockFile, TLockFileBlock::Link));
            break;
        case FolderAtTheLockFile:
            ASSERT_TRUE(BlockLockFile(lockFile, TLockFileBlock::Folder));
            break;
        case AnotherUsersFile:
            home.writeFile("Data.mdb.lock", "");
            ASSERT_TRUE(QFile::setPermissions(lockFile, QFileDevice::Permissions()));
            break;
        }
        TDatabaseUseLock l(path);
        QString why;
        QList<int> waited;
        EXPECT_FALSE(l.LockShared(300, &why, [&waited](int ms, int bound) {
            EXPECT_EQ(bound, 300);
            waited << ms;
        }));
        EXPECT_EQ(l.Failure(), c.failure);
        const QString text = DatabaseLockFailedText(l);
        if (c.failure == TDatabaseUseLock::TFailure::InUse) {
            EXPECT_EQ(text, QStringLiteral("数据库正在压缩或还原，请稍后再试。"));
            EXPECT_GE(waited.size(), 2);  // told while it waited
            EXPECT_LT(waited.last(), 300);
        } else {
            EXPECT_TRUE(text.startsWith(QStringLiteral("无法打开数据库的锁文件：") + QDir::toNativeSeparators(lockFile)))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("压缩或还原")));
            EXPECT_TRUE(waited.isEmpty());  // nothing to wait for
            EXPECT_TRUE(why.contains(lockFile)) << why.toStdString();
        }
        // A restore says the same, where it cannot be the file in use.
        QString restoreWhy;
        EXPECT_FALSE(SwapInRestore(copy, path, &restoreWhy));
        EXPECT_EQ(restoreWhy, c.failure == TDatabaseUseLock::TFailure::InUse
                                  ? QStringLiteral("数据库仍在使用中，无法还原。")
                                  : text);
        // No words of the system reach the user: only the path is not Chinese.
        QString words = text;
        words.remove(QDir::toNativeSeparators(lockFile));
        EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << text.toStdString();
        if (c.setup == AnotherUsersFile)
            QFile::setPermissions(lockFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}
