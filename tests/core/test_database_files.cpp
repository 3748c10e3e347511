// Nothing but SQLite opens a database file in use or its logs: every path that reads,
// writes, copies, checks or sweeps files by name leaves SQLite's locks with the
// program, and what would read or write such a file by name is refused.
#include "FixtureDb.h"
#include "SqliteLocks.h"
#include "TempHome.h"

#include "core/DataMaintenance.h"
#include "core/IniFile.h"
#include "core/PhoneDbUpdate.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SelfUpdate.h"
#include "platform/CsvReader.h"
#include "platform/DatabaseFiles.h"
#include "platform/FileModes.h"
#include "platform/PickedFile.h"
#include "platform/SheetReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray Digest(const QString& path)
{
    // The test's own look at the bytes, taken only after every lock check.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

class DatabaseFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx = std::make_unique<FixtureDb>(home);
        fx->exec("insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
                 {"2026-12-15", "row", "demo", "t"});
        ASSERT_TRUE(QFileInfo::exists(fx->path() + "-shm"));
        ASSERT_TRUE(DeadManLockHeld(fx->path())) << "the fixture holds no lock to lose";
    }
    void TearDown() override { fx.reset(); }

    TempHome home;
    std::unique_ptr<FixtureDb> fx;
};

} // namespace

// A reader, a copy or a writer handed a database file in use (by any name) refuses
// it before opening anything: the locks stay, the files stay as they were.
TEST_F(DatabaseFiles, ReadersAndWritersRefuseThemByAnyName)
{
    const QString db = fx->path();
    QTemporaryDir outside;
    const QString link = outside.filePath("index");
    ASSERT_TRUE(QFile::link(db + "-shm", link));
    const QString names[] = {db, db + "-wal", db + "-shm", link};
    const struct {
        const char* what;
        std::function<QString(const QString&)> use;  // the user's message, or "written" when it went through
    } uses[] = {
        {"open a picked file", [](const QString& p) {
             QFile f;
             QString e;
             return OpenPickedFile(f, p, &e) ? QStringLiteral("opened") : e;
         }},
        {"text lines", [](const QString& p) {
             QStringList lines;
             QString e;
             return ReadTextLines(p, lines, &e) ? QStringLiteral("read") : e;
         }},
        {"sheet", [](const QString& p) {
             TSheetReader r;
             return r.open(p) ? QStringLiteral("read") : r.errorText();
         }},
        {"copy from", [&](const QString& p) {
             QString e;
             return CopyFileWhole(p, outside.filePath("copy"), &e) ? QStringLiteral("copied") : e;
         }},
    };
    for (const QString& n : names)
        for (const auto& u : uses) {
            SCOPED_TRACE(std::string(u.what) + " " + n.toStdString());
            EXPECT_EQ(u.use(n), DatabaseFileRefusalText(n));
            EXPECT_TRUE(DeadManLockHeld(db));
        }

    // Writers: nothing is put in place of the file or made under a log's name.
    const QByteArray wal = Digest(db + "-wal");
    QFile plain(outside.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    const struct {
        const char* what;
        std::function<bool(const QString&)> write;
    } writers[] = {
        {"whole file", [](const QString& p) { return WriteFileWhole(p, "junk"); }},
        {"copy to", [&](const QString& p) { return CopyFileWhole(plain.fileName(), p); }},
        {"made anew", [](const QString& p) {
             QFile f;
             return CreateFileAnew(f, p);
         }},
        {"written in place", [](const QString& p) {
             QFile f;
             return OpenFileToWrite(f, p, QIODevice::WriteOnly);
         }},
    };
    for (const QString& n : {db + "-wal", db + "-shm", db + "-journal", link})
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.what) + " " + n.toStdString());
            EXPECT_FALSE(w.write(n));
            EXPECT_TRUE(DeadManLockHeld(db));
        }
    EXPECT_FALSE(QFileInfo::exists(db + "-journal"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QByteArray own;
    EXPECT_EQ(ReadOwnFile(db + "-shm", 1 << 20, own), TOwnRead::Unreadable);
    EXPECT_TRUE(DeadManLockHeld(db));
    // The database still answers, and its log is the one SQLite wrote.
    EXPECT_EQ(fx->scalar("select count(*) from TSysLog where FLogContent='row'").toInt(), 1);
    EXPECT_EQ(Digest(db + "-wal"), wal);
}

// Every other path that handles the data folder's files by name while the database
// is open: the mode sweep, the backup and the restore's checks, the update's checks,
// the location file's checks, the settings. Each leaves SQLite's locks as they were.
TEST_F(DatabaseFiles, NoOtherPathTakesTheLocksAway)
{
    const QString db = fx->path();
    // A mode left by an older build: the sweep must change it without opening the file.
    ASSERT_EQ(::chmod(QFile::encodeName(db + "-shm").constData(), 0644), 0);
    const QString backup = home.file("DataBak/b.MDB");
    const struct {
        const char* what;
        std::function<void()> run;
    } paths[] = {
        {"mode sweep", [&] {
             SecureDataFolder();
             struct stat st {};
             ASSERT_EQ(::lstat(QFile::encodeName(db + "-shm").constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
         }},
        {"backup", [&] {
             QString why;
             EXPECT_TRUE(BackupDatabase(db, backup, &why)) << why.toStdString();
         }},
        {"backup refused onto the index", [&] {
             QString why;
             EXPECT_FALSE(BackupDatabase(db, db + "-shm", &why));
         }},
        {"restore's checked copy", [&] {
             QString why;
             const QString copy = PrepareRestore(backup, &why);
             EXPECT_FALSE(copy.isEmpty()) << why.toStdString();
             QFile::remove(copy);
         }},
        {"update's refusals", [&] {
             for (const QString& n : {DataFileName, DataFileName + "-wal", DataFileName + "-shm", DataFileName + ".lock",
                                      IniFileName})
                 EXPECT_FALSE(LiveFileRefusal(home.file(n), home.path()).isEmpty()) << n.toStdString();
         }},
        {"update's start-up clean-up", [&] { RemoveStaleUpdateDownloads(home.path(), home.file("Vemra")); }},
        {"update list read", [&] {
             home.writeFile("UpdateConfig.ini", "[a]\r\nName=Data.mdb-shm\r\nDate=2030-01-01\r\nURL=http://x/a\r\n");
             EXPECT_EQ(ReadUpdateList(home.file("UpdateConfig.ini"), home.path(), home.file("Vemra")).size(), 1);
         }},
        {"location file check", [&] {
             QString why;
             EXPECT_FALSE(CheckPhoneDbFile(db, &why));
         }},
        {"settings", [&] {
             IniFile().WriteString("SysSet", "SignEnt", "维姆拉");
             EXPECT_EQ(IniFile().ReadString("SysSet", "SignEnt", ""), "维姆拉");
         }},
        {"a second connection opened and closed", [&] {
             {
                 QSqlDatabase second = OpenDatabase(db, "second", true);
                 EXPECT_TRUE(second.isOpen());
             }
             CloseDatabase("second");
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.what);
        p.run();
        EXPECT_TRUE(DeadManLockHeld(db));
    }
}
