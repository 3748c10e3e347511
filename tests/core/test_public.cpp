#include "DiskFullVfs.h"
#include "TempHome.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Settings, DefaultsWhenFileMissing)
{
    TempHome home;
    EXPECT_FALSE(SystemSettings.MinTrayIcon);
    EXPECT_TRUE(SystemSettings.ChkBalance);
    EXPECT_EQ(SystemSettings.RecSmsTime, 3);
    EXPECT_EQ(SystemSettings.SendSmsTime, 3);
    // A missing key reads as 3 and writes nothing.
    EXPECT_FALSE(IniFile().ValueExists("SysSet", "RecSmsTime"));
    EXPECT_EQ(IniFile().ReadString("SysSet", "GoPhoneCon", DefaultGoPhoneCon), DefaultGoPhoneCon);
}

TEST(Settings, IntervalsBelowThreeAreRewritten)
{
    TempHome home;
    home.writeFile("Default.Dll", "[SysSet]\r\nRecSmsTime=1\r\nSendSmsTime=abc\r\nRecSms=1\r\n");
    PublicInit();
    EXPECT_EQ(SystemSettings.RecSmsTime, 3);
    EXPECT_EQ(IniFile().ReadString("SysSet", "RecSmsTime", ""), "3");
    // Not a number: default, and the file keeps what it had.
    EXPECT_EQ(SystemSettings.SendSmsTime, 3);
    EXPECT_EQ(IniFile().ReadString("SysSet", "SendSmsTime", ""), "abc");
    EXPECT_TRUE(SystemSettings.RecSms);
}

TEST(Settings, BrokenLinesReadDefaultsAndWritesReachTheFile)
{
    TempHome home;
    home.writeFile("Default.Dll", "garbage line\n[SysSet\nMinTrayIcon=yes?\n[NetWorkSet]\nNetPort=x\n");
    PublicInit();
    EXPECT_FALSE(SystemSettings.MinTrayIcon);
    EXPECT_EQ(IniFile().ReadInteger("NetWorkSet", "NetPort", 80), 80);
    IniFile().WriteString("AccountInfo", "sName", "测试账号");
    TIniFile other(home.file("Default.Dll"));
    EXPECT_EQ(other.ReadString("AccountInfo", "sName", ""), "测试账号");
    EXPECT_TRUE(home.readFile("Default.Dll").contains("测试账号"));
}

TEST(ErrorLog, RollsOverAfterFiftyOneLines)
{
    TempHome home;
    for (int i = 1; i <= 51; ++i)
        WriteErrorLog(QString("line %1").arg(i));
    EXPECT_FALSE(QDir(home.file("ErrorLog")).exists());
    EXPECT_EQ(ErrorLogLines().size(), 51);
    WriteErrorLog("line 52");
    const QStringList rolled = QDir(home.file("ErrorLog")).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(rolled.size(), 1);
    EXPECT_EQ(rolled[0].size(), QString("YYYYMMDDHHMMSS.txt").size());
    EXPECT_EQ(home.readFile("ErrorLog/" + rolled[0]).count("\r\n"), 51);
    const QByteArray current = home.readFile("ErrorLog.txt");
    EXPECT_EQ(current.count("\r\n"), 1);
    EXPECT_TRUE(current.endsWith(" line 52\r\n"));
    EXPECT_EQ(current.mid(4, 1), "-");
}

TEST(ErrorLog, LineBreaksInAMessageStayInItsLine)
{
    TempHome home;
    WriteErrorLog("TDM.AddLog Error no such table\r\n2026-01-01 00:00:00 forged\nmore\rend");
    WriteErrorLog("next");
    const QByteArray current = home.readFile("ErrorLog.txt");
    EXPECT_EQ(current.count("\r\n"), 2);
    EXPECT_TRUE(current.contains(" TDM.AddLog Error no such table\\n2026-01-01 00:00:00 forged\\nmore\\rend\r\n"))
        << current.toStdString();
    PublicInit();
    EXPECT_EQ(ErrorLogLines().size(), 2);
}

TEST(ErrorLog, TwoRollOversInOneSecondLoseNothing)
{
    TempHome home;
    for (int i = 0; i < 51 * 2 + 1; ++i)
        WriteErrorLog(QString("l%1").arg(i));
    EXPECT_EQ(QDir(home.file("ErrorLog")).entryList({"*.txt"}, QDir::Files).size(), 2);
    EXPECT_EQ(ErrorLogLines().size(), 1);
}

TEST(ErrorLog, LoadedAgainAtStartAndNeverThrows)
{
    TempHome home;
    WriteErrorLog("first");
    PublicInit();
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines()[0].endsWith(" first"));
    // An unwritable log file: the line stays in memory, no exception reaches us.
    QDir().mkpath(home.file("ErrorLog.txt.tmpdir"));
    QFile::remove(home.file("ErrorLog.txt"));
    QDir().mkpath(home.file("ErrorLog.txt"));
    EXPECT_NO_THROW(WriteErrorLog("second"));
    EXPECT_EQ(ErrorLogLines().size(), 2);
}

TEST(FillSlots, PlainSubstitution)
{
    EXPECT_EQ(FillSlots(DefaultGoPhoneCon, {"13800138000", "2026-01-01 10:00:00"}),
              "手机号码为13800138000,在2026-01-01 10:00:00给您回复短信,短信内容如下：");
    EXPECT_EQ(FillSlots("%d %s %n", {"%s"}), "%d %s %n");
}

TEST(DataFolder, OnlyItsOwnerReadsIt)
{
    TempHome home;
    const QString sub = home.file("fresh/Vemra");
    const QByteArray old = qgetenv("VEMRA_HOME");
    qputenv("VEMRA_HOME", sub.toUtf8());
    PublicInit();  // creates the folder and Default.Dll
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(sub).permissions() & others, QFile::Permissions());
    QFile f(sub + "/Data.mdb");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    SecureDataFolder();
    EXPECT_EQ(QFileInfo(sub + "/Data.mdb").permissions() & others, QFile::Permissions());
    for (const QFileInfo& fi : QDir(sub).entryInfoList(QDir::Files))
        EXPECT_EQ(fi.permissions() & others, QFile::Permissions()) << fi.fileName().toStdString();
    qputenv("VEMRA_HOME", old);
    PublicInit();
}

// Vemra and Zimbrel write Default.Dll at the same time: no key may be lost.
TEST(IniFileProcesses, TwoWritersKeepEveryKey)
{
    TempHome home;
    const QString path = home.file("Shared.ini");
    constexpr int kKeys = 150;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TIniFile ini(path);
        for (int i = 0; i < kKeys; ++i)
            ini.WriteInteger("Child", "K" + QString::number(i), i);
        ::_exit(0);
    }
    TIniFile ini(path);
    for (int i = 0; i < kKeys; ++i)
        ini.WriteInteger("Parent", "K" + QString::number(i), i);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ini.ReadSection("Child").size(), kKeys);
    EXPECT_EQ(ini.ReadSection("Parent").size(), kKeys);
}

// A full disk reads as one whichever step of SQLite meets it: a statement, a commit
// (which the driver reports without SQLite's code), a copy.
TEST(DbErrors, AFullDiskIsSaidWhereverSQLiteMeetsIt)
{
    TempHome home;
    DiskFullVfs disk(home.path());
    const QString conn = QStringLiteral("diskfull");
    {
        QSqlDatabase db = OpenDatabase(home.file("t.mdb"), conn, false);
        ExecSql(db, "create table T(x)");
        ExecSql(db, "insert into T(x) values(randomblob(20000))");
        const QByteArray blob(60000, 'b');
        struct Row {
            const char* step;
            std::function<QSqlError()> run;
        };
        const Row rows[] = {
            {"statement",
             [&] {
                 QSqlQuery q(db);
                 q.prepare("insert into T(x) values(:a1)");
                 q.bindValue(":a1", blob);
                 return q.exec() ? QSqlError() : q.lastError();
             }},
            {"commit",
             [&] {
                 EXPECT_TRUE(db.transaction());
                 QSqlQuery q(db);
                 q.prepare("insert into T(x) values(:a1)");
                 q.bindValue(":a1", blob);
                 EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
                 if (db.commit())
                     return QSqlError();
                 const QSqlError e = db.lastError();
                 db.rollback();
                 return e;
             }},
            {"copy",
             [&] {
                 QSqlQuery q(db);
                 q.prepare("VACUUM INTO :a1");
                 q.bindValue(":a1", home.file("copy.mdb"));
                 return q.exec() ? QSqlError() : q.lastError();
             }},
        };
        for (const Row& r : rows) {
            disk.SetFull(true);
            const QSqlError e = r.run();
            disk.SetFull(false);
            ASSERT_TRUE(e.isValid()) << r.step;
            EXPECT_GT(disk.Refused(), 0) << r.step;
            EXPECT_EQ(SqliteResultCode(e), SQLITE_FULL) << r.step << ": " << e.text().toStdString();
            EXPECT_EQ(DbErrorText(e), QStringLiteral("磁盘已满，无法保存。")) << r.step;
        }
        // The page limit of the file is SQLite's other full.
        ExecSql(db, "PRAGMA max_page_count=1");
        QSqlQuery q(db);
        q.prepare("insert into T(x) values(:a1)");
        q.bindValue(":a1", blob);
        ASSERT_FALSE(q.exec());
        EXPECT_EQ(DbErrorText(q.lastError()), QStringLiteral("磁盘已满，无法保存。"));
        q.finish();
        ExecSql(db, "PRAGMA max_page_count=1073741823");
        // Room again: the same writes go through.
        ExecSql(db, "insert into T(x) values(:a1)", {blob});
    }
    CloseDatabase(conn);
}

// An error that reaches us with SQLite's words alone (a failed commit or rollback)
// reads as the same error with its code.
TEST(DbErrors, WordsWithoutTheCodeReadAsTheCode)
{
    for (int code : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_READONLY, SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_FULL,
                     SQLITE_CANTOPEN, SQLITE_CONSTRAINT, SQLITE_NOTADB}) {
        const QString words = QString::fromUtf8(sqlite3_errstr(code));
        const QSqlError withCode(QStringLiteral("Unable to execute statement"), words, QSqlError::StatementError,
                                 QString::number(code));
        const QSqlError wordsOnly(QStringLiteral("Unable to commit transaction"), words, QSqlError::TransactionError);
        EXPECT_EQ(SqliteResultCode(wordsOnly), code) << words.toStdString();
        EXPECT_EQ(DbErrorText(wordsOnly), DbErrorText(withCode)) << words.toStdString();
    }
    // Words SQLite does not use leave the kind of error to speak.
    const QSqlError other(QStringLiteral("Unable to commit transaction"), QStringLiteral("cannot commit"),
                          QSqlError::TransactionError);
    EXPECT_EQ(SqliteResultCode(other), -1);
    EXPECT_EQ(DbErrorText(other), QStringLiteral("数据库事务失败，数据未保存。"));
}
