// Zimbrel as a process: the hand-over on standard input, the single instance,
// the working folder, unrecorded send copies and a missing database.
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "LockFileBlock.h"
#include "TempHome.h"

#include "core/RunOnce.h"
#include "core/Schema.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsLogin.h"
#include "mmstool/MmsTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef ZIMBREL_EXE_PATH

using namespace Zimbrel;

namespace {
class ZimbrelStart : public ::testing::Test {
protected:
    // Builds the fixture database in the test's home and closes its connection before any child
    // process is started, so the child opens Data.mdb on its own.
    void SetUp() override
    {
        FixtureDb db(home);
        db.close();
    }
    // Copies the system environment and points home, gateway hosts and runtime folder at this
    // test's own sim and temporary folders; the offscreen platform lets the windowed program run
    // without a display.
    QProcessEnvironment env()
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VEMRA_HOME", home.path());
        e.insert("VEMRA_HOSTS", sim.HostPort());
        e.insert("VEMRA_RUNTIME_DIR", runtime.path());
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }
    // An empty stdinFile leaves standard input as a pipe the test writes the password into and
    // then closes; "/dev/null" gives an input that ends at once. A failed start is only an EXPECT
    // failure, so the pointer is still returned.
    std::unique_ptr<QProcess> start(const QStringList& args, const QString& stdinFile = QString(),
                                    const QString& program = ZIMBREL_EXE_PATH)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env());
        if (!stdinFile.isEmpty())
            p->setStandardInputFile(stdinFile);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Checks only that the path appears somewhere in the sim's request log, not its order or how
    // often it was sent.
    bool requested(const QString& path, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return sim.RequestPaths().contains(path); }, timeoutMs);
    }
    // The data module has run (it reports the database upgrade on stderr).
    bool pastDataModule(QProcess& p, QByteArray* err, const QByteArray& marker = "数据库升级成功！")
    {
        // Each poll appends to *err, so the caller can print everything read so far on failure and
        // a marker split across two reads still matches.
        return QTest::qWaitFor(
            [&] {
                *err += p.readAllStandardError();
                return err->contains(marker);
            },
            20000);
    }
    // QProcess reports a process that the signal itself ends as CrashExit, so true means the
    // program caught SIGTERM and exited on its own within 20 s.
    bool endsBySignal(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit;
    }
    // Saves user, encoded password and auto-login in Config.ini so a start that is given no
    // password can still log in.
    void saveAutoLogin()
    {
        const QString ini = ConfigIniPath();
        IniWriteString(ini, "SysOption", "DefaultUserName", "demo");
        IniWriteBool(ini, "SysOption", "SavePassWord", true);
        IniWriteBool(ini, "SysOption", "AutoLogin", true);
        IniWriteString(ini, "SysOption", "PassWord", EncodePassword("demo123"));
    }
    GatewaySim sim{{"--demo"}};
    TempHome home;
    QTemporaryDir runtime;
};
} // namespace

// The request list must be exactly these four paths in this order, and the second start must add
// none.
TEST_F(ZimbrelStart, HandOverLogsInOnceAndASecondStartEnds)
{
    // Written before the start, so its removal shows that the start clears what Temp already
    // holds.
    home.writeFile("Temp/left-over.jpg", "x");
    auto z = start({"demo"});
    // The password arrives on standard input with a CRLF ending; closing the channel afterwards
    // ends the hand-over.
    z->write("demo123\r\n");
    z->closeWriteChannel();
    // The manager window shows the balance once it opens.
    ASSERT_TRUE(requested("/sys/qryBalance")) << z->readAllStandardError().constData();
    EXPECT_EQ(sim.RequestPaths(), QStringList({"/sys/qryServers", "/sys/login", "/mms/qryMmsConf", "/sys/qryBalance"}));
    EXPECT_FALSE(QFileInfo::exists(home.file("Temp/left-over.jpg")));
    EXPECT_EQ(IniReadString(ConfigIniPath(), "SysOption", "DefaultUserName", ""), "demo");
    EXPECT_FALSE(home.readFile("Config.ini").contains("demo123"));

    // With /dev/null as input, the second instance must exit with code 0 and send no request of
    // its own.
    auto second = start({"demo"}, "/dev/null");
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(sim.RequestPaths().size(), 4);

#ifdef VEMRA_EXE_PATH
    // Vemra is another program: its guard is its own.
    auto vemra = start({}, "/dev/null", VEMRA_EXE_PATH);
    // Probe only once Vemra holds its guard: a probe that came first would hold it
    // itself for a moment and send Vemra away as a second instance.
    const QString vemraLock = runtime.path() + "/vemra-" + VemraMappingName + ".lock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(vemraLock); }, 20000));
    QProcess probe;
    probe.setProcessEnvironment(env());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            probe.start(RUNONCE_PROBE_PATH, {VemraMappingName, "0"});
            probe.waitForFinished(10000);
            return probe.readAllStandardOutput().contains("SECOND");
        },
        20000));
    // Vemra must still be running after the probe, which shows that the probe's check did not
    // displace it.
    EXPECT_EQ(vemra->state(), QProcess::Running);
    vemra->kill();
    vemra->waitForFinished(10000);
#endif

    // Written after the start, so only the clean-up at the end can explain why Temp is gone.
    home.writeFile("Temp/1.jpg", "x");
    EXPECT_TRUE(endsBySignal(*z));
    EXPECT_FALSE(QFileInfo::exists(home.file("Temp")));
}

TEST_F(ZimbrelStart, NoHandOverWaitsAtTheDialogAndCleansUpOnEnd)
{
    // No user argument and an empty input: the program stays at the login dialog and sends
    // nothing, yet it still removes Temp when SIGTERM ends it.
    auto z = start({}, "/dev/null");
    QByteArray err;
    ASSERT_TRUE(pastDataModule(*z, &err)) << err.constData();
    home.writeFile("Temp/1.jpg", "x");
    EXPECT_EQ(z->state(), QProcess::Running);
    EXPECT_TRUE(sim.RequestPaths().isEmpty());
    EXPECT_TRUE(endsBySignal(*z));
    EXPECT_FALSE(QFileInfo::exists(home.file("Temp")));
}

TEST_F(ZimbrelStart, TerminalOrSilentPipeDoesNotHoldTheStart)
{
    saveAutoLogin();
    // Opens a pseudo-terminal whose slave side becomes the child's standard input, so reading the
    // password would block if the program waited on a terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    auto onTerminal = start({"demo"}, QString::fromLatin1(::ptsname(master)));
    EXPECT_TRUE(requested("/mms/qryMmsConf")) << onTerminal->readAllStandardError().constData();
    EXPECT_TRUE(endsBySignal(*onTerminal));
    ::close(master);

    // Clears the request log so the second check counts only the pipe run.
    sim.Reset();
    // The pipe is never written to or closed; the saved auto-login must go ahead regardless.
    auto onPipe = start({"demo"}); // the pipe stays open and silent
    EXPECT_TRUE(requested("/mms/qryMmsConf")) << onPipe->readAllStandardError().constData();
    EXPECT_TRUE(endsBySignal(*onPipe));
}

// A send killed between its package copy and its rows left a copy no row names:
// the next start removes it and nothing a row names.
TEST_F(ZimbrelStart, AStartRemovesSendCopiesNoRowNames)
{
    // The orphan is old and no row names it, the named copy is old and has a row, and the young
    // copy has no row but a current time; only the orphan may go.
    const QString orphan = "SendLog/20261201/10203045.Tms";
    const QString named = "SendLog/20261201/10203046.Tms";
    const QString young = "SendLog/20261201/10203047.Tms";
    {
        QSqlDatabase db = OpenDatabase(home.file("Data.mdb"), "Seed", false);
        UpgradeDataBase(db);
        // Seeds the row that names the second copy through a connection of its own, after the
        // upgrade has made the table.
        ExecSql(db, "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (1, :a1, '{a}', 0)",
                {named});
        // Drops the handle before closing, so the named connection is no longer held when it is
        // closed.
        db = QSqlDatabase();
        CloseDatabase("Seed");
    }
    for (const QString& rel : {orphan, named, young}) {
        home.writeFile(rel, "PK-package");
        if (rel == young)
            continue;
        QFile f(home.file(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Backdated by an hour; the young copy keeps the current time, which is what spares it
        // although no row names it.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    auto z = start({}, "/dev/null");
    QByteArray err;
    ASSERT_TRUE(pastDataModule(*z, &err)) << err.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(home.file(orphan)); }, 20000));
    EXPECT_TRUE(QFileInfo::exists(home.file(named)));
    EXPECT_TRUE(QFileInfo::exists(home.file(young)));
    EXPECT_TRUE(endsBySignal(*z));
    // Checked again after the end, so the clean-up at exit removes neither of them either.
    EXPECT_TRUE(QFileInfo::exists(home.file(named)));
    EXPECT_TRUE(QFileInfo::exists(home.file(young)));
}

TEST_F(ZimbrelStart, NoDatabaseEndsBeforeAnyRequest)
{
    // Without Data.mdb, the start must report the open failure, send nothing and leave no new file
    // behind.
    QFile::remove(home.file("Data.mdb"));
    auto z = start({"demo"});
    z->write("demo123\r\n");
    z->closeWriteChannel();
    QByteArray err;
    ASSERT_TRUE(pastDataModule(*z, &err, "无法打开数据库文件")) << err.constData();
    EXPECT_TRUE(sim.RequestPaths().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file("Data.mdb")));
    EXPECT_TRUE(endsBySignal(*z));
}

// A lock file Zimbrel cannot open (a link, a folder) is named with its path, and no
// compaction is blamed; the system's reason goes to the debugger output only.
TEST_F(ZimbrelStart, ALockFileThatCannotBeOpenedIsNamed)
{
    const QString lockFile = home.file("Data.mdb.lock");
    // Each case blocks the lock path in a different way; the same message naming the path is
    // expected for every one.
    for (const TLockFileBlockCase& c : LockFileBlocks) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(BlockLockFile(lockFile, c.kind));
        // Clears the request log so each case's empty-request check covers only its own run.
        sim.Reset();
        auto z = start({"demo"});
        z->write("demo123\r\n");
        z->closeWriteChannel();
        QByteArray err;
        const QString named = QStringLiteral("无法打开数据库的锁文件：") + QDir::toNativeSeparators(lockFile);
        ASSERT_TRUE(pastDataModule(*z, &err, named.toUtf8())) << err.constData();
        // The system's own reason appears as a separate "cannot open" line on stderr.
        EXPECT_TRUE(err.contains(("cannot open " + lockFile).toUtf8())) << err.constData();
        EXPECT_FALSE(err.contains(QStringLiteral("压缩或还原").toUtf8())) << err.constData();
        EXPECT_TRUE(sim.RequestPaths().isEmpty());
        EXPECT_TRUE(endsBySignal(*z));
    }
    // Removes whatever the last case left at the lock path once the loop is done.
    ClearLockFile(lockFile);
}

// Zimbrel opens no database that a link stands for: it would write outside the data folder.
TEST_F(ZimbrelStart, ADatabaseThatALinkStandsForIsNamed)
{
    QTemporaryDir outside;
    const QString data = home.file("Data.mdb");
    const QString moved = outside.filePath("Data.mdb");
    ASSERT_TRUE(QFile::rename(data, moved));
    // Data.mdb becomes a symbolic link to the real file in a folder outside home.
    ASSERT_TRUE(QFile::link(moved, data));
    QFile f(moved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    auto z = start({"demo"});
    z->write("demo123\r\n");
    z->closeWriteChannel();
    QByteArray err;
    ASSERT_TRUE(pastDataModule(*z, &err, DatabaseLinkText(data).toUtf8())) << err.constData();
    EXPECT_TRUE(sim.RequestPaths().isEmpty());
    EXPECT_TRUE(endsBySignal(*z));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The target's bytes are unchanged and no SQLite -wal file appears beside it, so the linked
    // file was never opened for writing.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(QFileInfo::exists(moved + "-wal"));
}

#endif
