// Connections and compaction of the main database file.
#include "FixtureDb.h"
#include "LinkTrap.h"
#include "TempHome.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

// True when any line of the error log contains the text. It is used to check that a failed
// compaction was logged.
bool logHas(const QString& text)
{
    for (const QString& l : ErrorLogLines())
        if (l.contains(text))
            return true;
    return false;
}

} // namespace

TEST(Connections, ReadOnlyConnectionRefusesWritesAndBothSeeCommits)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase ro = OpenDatabase(fx.path(), "ReadMainCon", true);
    {
        QSqlQuery w(ro);
        // Run on the read-only connection, the insert must fail with an error mentioning readonly.
        EXPECT_FALSE(w.exec("insert into TSmsAdp(FAdpPhone) values('13800000000')"));
        EXPECT_TRUE(w.lastError().text().contains("readonly", Qt::CaseInsensitive))
            << w.lastError().text().toStdString();
    }
    // A commit on the writer is seen by the reader.
    QSqlDatabase rw = fx.db();
    ASSERT_TRUE(rw.transaction());
    QSqlQuery ins(rw);
    ins.prepare("insert into TSmsAdp(FAdpPhone) values(:a1)");
    ins.bindValue(":a1", "13900000000");
    ASSERT_TRUE(ins.exec());
    {
        QSqlQuery r(ro);
        ASSERT_TRUE(r.exec("select count(*) from TSmsAdp"));
        ASSERT_TRUE(r.next());
        EXPECT_EQ(r.value(0).toInt(), 0) << "uncommitted rows stay unseen";
    }
    ASSERT_TRUE(rw.commit());
    {
        QSqlQuery r(ro);
        ASSERT_TRUE(r.exec("select FAdpPhone from TSmsAdp"));
        ASSERT_TRUE(r.next());
        EXPECT_EQ(r.value(0).toString(), "13900000000");
    }
    // Two writers on the same file see each other's commits too.
    QSqlDatabase rw2 = OpenDatabase(fx.path(), "Second", false);
    {
        QSqlQuery q(rw2);
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('13700000000')"));
    }
    // Count 2: the row rw committed, plus the one rw2 wrote in autocommit mode.
    EXPECT_EQ(fx.scalar("select count(*) from TSmsAdp").toInt(), 2);
    QSqlQuery jm(rw);
    ASSERT_TRUE(jm.exec("PRAGMA journal_mode"));
    ASSERT_TRUE(jm.next());
    // The main file must run in WAL journal mode.
    EXPECT_EQ(jm.value(0).toString(), "wal");
    jm.finish();
    // Queries are finished and the handles cleared before CloseDatabase, so the named connections
    // are not in use when they are removed.
    ro = rw2 = QSqlDatabase();
    CloseDatabase("ReadMainCon");
    CloseDatabase("Second");
}

TEST(Connections, BadFilesAreRefused)
{
    TempHome home;
    home.writeFile("Data.mdb", QByteArray("This is not a database file at all, just some text.\n").repeated(200));
    const QByteArray before = home.readFile("Data.mdb");
    // A text file named Data.mdb is refused with EDbError by both a writable and a read-only open.
    // No MainCon connection is left registered, and the file keeps its bytes.
    EXPECT_THROW(OpenDatabase(home.file("Data.mdb"), "MainCon", false), EDbError);
    EXPECT_THROW(OpenDatabase(home.file("Data.mdb"), "ReadMainCon", true), EDbError);
    EXPECT_FALSE(QSqlDatabase::contains("MainCon"));
    EXPECT_EQ(home.readFile("Data.mdb"), before);
    // A read-only connection never creates a missing file.
    EXPECT_THROW(OpenDatabase(home.file("Missing.mdb"), "ReadMainCon", true), EDbError);
    EXPECT_FALSE(QFile::exists(home.file("Missing.mdb")));
    // A file marked read-only is refused for writing but can be read.
    QFile::remove(home.file("Data.mdb"));
    {
        // The scope ends the fixture before the file's permissions are changed.
        FixtureDb fx(home, "Make");
    }
    QFile::setPermissions(home.file("Data.mdb"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        OpenDatabase(home.file("Data.mdb"), "MainCon", false);
        ADD_FAILURE() << "a read-only file opened for writing";
    } catch (const EDbError& e) {
        // The error for a read-only file must say so (只读), not give some generic open failure.
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8("只读"))) << e.Message().toStdString();
    }
    EXPECT_NO_THROW(OpenDatabase(home.file("Data.mdb"), "ReadMainCon", true));
    CloseDatabase("ReadMainCon");
    // Owner write permission is given back at the end.
    QFile::setPermissions(home.file("Data.mdb"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST(Compaction, KeepsTheDataAndShrinksTheFile)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    {
        QSqlQuery q(db);
        ASSERT_TRUE(db.transaction());
        q.prepare("insert into TSysLog(FLogContent) values(:a1)");
        // 2000 rows of 200 characters, cycling through x, y and z, are added. All but the first 10
        // are then deleted, leaving free pages for compaction to drop.
        for (int i = 0; i < 2000; ++i) {
            q.bindValue(":a1", QString(200, QChar('x' + i % 3)));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
        ASSERT_TRUE(q.exec("delete from TSysLog where rowid > 10"));
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('13800000000')"));
    }
    // Every handle on the file is closed first, because compaction is refused while the fixture's
    // connection is open.
    db = QSqlDatabase();
    fx.close();
    const qint64 before = QFile(fx.path()).size();
    QString err;
    ASSERT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
    EXPECT_LT(QFile(fx.path()).size(), before);
    // Neither the copy nor any WAL or shared-memory side file of the copy or the original is left
    // afterwards.
    for (const char* f : {"Temp.mdb", "Temp.mdb-wal", "Temp.mdb-shm", "Data.mdb-wal", "Data.mdb-shm"})
        EXPECT_FALSE(QFile::exists(home.file(f))) << f;
    QSqlDatabase again = OpenDatabase(fx.path(), "Again", false);
    QSqlQuery q(again);
    ASSERT_TRUE(q.exec("select count(*), (select FAdpPhone from TSmsAdp) from TSysLog"));
    ASSERT_TRUE(q.next());
    // The 10 remaining log rows and the one TSmsAdp row survive compaction.
    EXPECT_EQ(q.value(0).toInt(), 10);
    EXPECT_EQ(q.value(1).toString(), "13800000000");
    q.finish();
    again = QSqlDatabase();
    CloseDatabase("Again");
}

// The first opening after a compaction, while another program holds the write lock
// (its own write, or a start of Zimbrel's meeting one): the compacted file is in WAL
// mode already, so the opening reads without waiting for the lock.
TEST(Compaction, TheFirstOpeningAfterwardsNeedsNoWriteLock)
{
    TempHome home;
    FixtureDb fx(home);
    fx.exec("insert into TSmsAdp(FAdpPhone) values('13800000000')");
    fx.close();
    QString err;
    ASSERT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
    // Bytes 18 and 19 of an SQLite file header are the write and read format versions, and a value
    // of 2 in both means WAL.
    EXPECT_EQ(home.readFile("Data.mdb").mid(18, 2), QByteArray("\x02\x02", 2)) << "the file header's WAL mode";
    QSqlDatabase other = OpenDatabase(fx.path(), "Other", false, 100);
    // BEGIN IMMEDIATE takes the write lock on Other and holds it while Late opens.
    ASSERT_TRUE(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
    QString opened;
    try {
        QSqlDatabase late = OpenDatabase(fx.path(), "Late", false, 100);
        QSqlQuery q(late);
        if (q.exec("select FAdpPhone from TSmsAdp") && q.next())
            opened = q.value(0).toString();
    } catch (const EDbError& e) {
        // An open failure is kept as its message, so the final comparison reports it instead of
        // throwing past the cleanup.
        opened = e.Message();
    }
    // Late is closed and Other's transaction committed before the check, so the lock is released
    // whatever the outcome.
    CloseDatabase("Late");
    QSqlQuery(other).exec("COMMIT");
    other = QSqlDatabase();
    CloseDatabase("Other");
    EXPECT_EQ(opened, "13800000000");
}

TEST(Compaction, LeftoverTempFileDoesNotBlock)
{
    TempHome home;
    FixtureDb fx(home);
    fx.close();
    home.writeFile("Temp.mdb", "half a copy from an earlier run");
    QString err;
    // A junk Temp.mdb left from an earlier run is removed rather than used as the copy, and a
    // second compaction also succeeds.
    EXPECT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
    EXPECT_FALSE(QFile::exists(home.file("Temp.mdb")));
    EXPECT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
}

TEST(Compaction, FailureLeavesTheFileAndIsReported)
{
    TempHome home;
    // Not a database.
    home.writeFile("Data.mdb", QByteArray("garbage ").repeated(1000));
    const QByteArray before = home.readFile("Data.mdb");
    QString err;
    // A file that is not a database is not compacted. The error text is set, the original bytes
    // stay, no Temp.mdb is left and the failure is logged under "CompactDatabase Error".
    EXPECT_FALSE(CompactDatabase(home.file("Data.mdb"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(home.readFile("Data.mdb"), before);
    EXPECT_FALSE(QFile::exists(home.file("Temp.mdb")));
    EXPECT_TRUE(logHas("CompactDatabase Error "));
    // Missing file.
    err.clear();
    // A missing path fails with an error and is not created.
    EXPECT_FALSE(CompactDatabase(home.file("Nothing.mdb"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(QFile::exists(home.file("Nothing.mdb")));
}

TEST(Compaction, RefusedWhileAnotherConnectionReads)
{
    TempHome home;
    FixtureDb fx(home);
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('1')"));
    }
    // A reader in the middle of a transaction holds the log open.
    QSqlDatabase ro = OpenDatabase(fx.path(), "Reader", true, 100);
    // The read-only Reader opens a transaction and reads, then the writer adds a second row while
    // that transaction is still open.
    ASSERT_TRUE(ro.transaction());
    QSqlQuery r(ro);
    ASSERT_TRUE(r.exec("select count(*) from TSmsAdp"));
    ASSERT_TRUE(r.next());
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('2')"));
    }
    QString err;
    // Compaction must fail while that reader's transaction is active.
    EXPECT_FALSE(CompactDatabase(fx.path(), &err));
    EXPECT_FALSE(err.isEmpty());
    r.finish();
    ro.rollback();
    ro = QSqlDatabase();
    CloseDatabase("Reader");
    // Both rows are still there after the refused compaction.
    EXPECT_EQ(fx.scalar("select count(*) from TSmsAdp").toInt(), 2);
}

TEST(Compaction, RefusedWhileAnotherConnectionIsOpen)
{
    TempHome home;
    FixtureDb fx(home);
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('1')"));
    }
    // Idle, but open: replacing the file would leave it writing to the old one.
    QString err;
    // The fixture's idle connection alone makes compaction fail with an "in use" message and
    // leaves no Temp.mdb behind.
    EXPECT_FALSE(CompactDatabase(fx.path(), &err));
    EXPECT_TRUE(err.contains("in use")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(home.file("Temp.mdb")));
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec("insert into TSmsAdp(FAdpPhone) values('2')"));
    }
    fx.close();
    // Once the fixture is closed, the same call succeeds, and a fresh fixture still counts both
    // rows.
    EXPECT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
    FixtureDb again(home, "again");
    EXPECT_EQ(again.scalar("select count(*) from TSmsAdp").toInt(), 2);
}

// A link planted where the compaction writes its copy or the copy's journal (a dangling
// one, or one to a file of the user's): it is replaced, never followed; nothing outside
// the data folder is made or written, and the compacted file keeps every row.
TEST(Compaction, ALinkWhereTheCopyGoesIsReplacedNeverFollowed)
{
    enum Kind { Dangling, ToAFile };
    struct Row {
        const char* name;
        const char* at;
        Kind kind;
    };
    // Four cases: a dangling link or a link to an outside file, placed either at the copy's path
    // or at the copy's journal path.
    const Row rows[] = {
        {"dangling link at the copy", "Temp.mdb", Dangling},
        {"link at the copy to a file of the user's", "Temp.mdb", ToAFile},
        {"dangling link at the copy's journal", "Temp.mdb-journal", Dangling},
        {"link at the copy's journal to a file of the user's", "Temp.mdb-journal", ToAFile},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempHome home;
        FixtureDb fx(home);
        // 200 rows are added and the even rowids deleted, leaving 100 rows and free space for
        // compaction to reclaim.
        for (int i = 0; i < 200; ++i)
            fx.exec("insert into TSysLog(FLogContent) values(:a1)", {QString(300, QChar('a' + i % 20))});
        fx.exec("delete from TSysLog where rowid % 2 = 0");
        fx.close();
        LinkTrap trap;
        if (r.kind == Dangling)
            trap.DanglingLinkAt(home.file(r.at));
        else
            trap.FileLinkAt(home.file(r.at));
        QString err;
        EXPECT_TRUE(CompactDatabase(fx.path(), &err)) << err.toStdString();
        // An empty Changes() is what the test takes as nothing written through the planted link.
        EXPECT_EQ(trap.Changes().toStdString(), "");
        // Afterwards neither path exists, whether as a link or as a file.
        for (const char* f : {"Temp.mdb", "Temp.mdb-journal"})
            EXPECT_FALSE(QFileInfo(home.file(f)).isSymLink() || QFileInfo::exists(home.file(f))) << f;
        FixtureDb again(home, "again");
        EXPECT_EQ(again.scalar("select count(*) from TSysLog").toInt(), 100);
    }
}
