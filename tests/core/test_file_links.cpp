// Every file the core writes in the data folder, with a link at its name (or at a
// folder on the way) to the user's files elsewhere: the write lands in the data
// folder and nothing the link points at is written, made or changed.
#include "FixtureDb.h"
#include "LinkTrap.h"
#include "TempHome.h"

#include "core/DataMaintenance.h"
#include "core/IniFile.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/SecretStore.h"
#include "core/SelfUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {
enum class At { Name, DanglingName, Folder };

struct Writer {
    const char* name;
    const char* written;  // the file written, relative to the data folder
    At at;
    const char* linked;   // where the link stands, relative to the data folder; null: the file itself
    std::function<void(const TempHome&)> write;
};

void logLines(int n)
{
    for (int i = 0; i < n; ++i)
        WriteErrorLog(QStringLiteral("line ") + QString::number(i));
}

void backupTo(const TempHome& home, const QString& name)
{
    FixtureDb fx(home);
    QString why;
    ASSERT_TRUE(BackupDatabase(fx.path(), home.file(name), &why)) << why.toStdString();
}
} // namespace

TEST(FileLinks, NoWriteOfTheCoreGoesThroughALink)
{
    const std::vector<Writer> writers = {
        {"settings", "Default.Dll", At::Name, nullptr,
         [](const TempHome&) { IniFile().WriteString("SysSet", "SignEnt", "维姆拉"); }},
        {"settings, dangling link", "Default.Dll", At::DanglingName, nullptr,
         [](const TempHome&) { IniFile().WriteBool("SysSet", "RecSms", true); }},
        {"settings' lock", "Default.Dll", At::DanglingName, "Default.Dll.lock",
         [](const TempHome&) { IniFile().WriteString("SysSet", "SignEnt", "维姆拉"); }},
        {"Zimbrel's settings", "Config.ini", At::Name, nullptr,
         [](const TempHome& h) { TIniFile(h.file("Config.ini")).WriteString("SysPathSet", "OpenPath", "/home"); }},
        {"update record", "update.ini", At::Name, nullptr,
         [](const TempHome&) { RecordInstalled("a.txt", "2026-01-02"); }},
        {"update record, dangling link", "update.ini", At::DanglingName, nullptr,
         [](const TempHome&) { RecordInstalled("a.txt", "2026-01-02"); }},
        {"error log", "ErrorLog.txt", At::Name, nullptr, [](const TempHome&) { logLines(1); }},
        {"error log, dangling link", "ErrorLog.txt", At::DanglingName, nullptr, [](const TempHome&) { logLines(1); }},
        {"error log roll-over", "ErrorLog", At::Folder, "ErrorLog", [](const TempHome&) { logLines(53); }},
        {"journal of owed writes", "SmsPending.jnl", At::DanglingName, nullptr,
         [](const TempHome&) { TPendingJournal("SmsPending.jnl").Add("settle", {{"id", 1}}); }},
        {"backup", "DataBak/b.MDB", At::Name, nullptr, [](const TempHome& h) { backupTo(h, "DataBak/b.MDB"); }},
        {"backup folder", "DataBak/b.MDB", At::Folder, "DataBak", [](const TempHome& h) { backupTo(h, "DataBak/b.MDB"); }},
        {"stale update list", "u.txt", At::Name, nullptr,
         [](const TempHome& h) { ASSERT_TRUE(SwapInFile(h.file("u.txt.tmp"), h.file("u.txt"))); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        TempHome home;
        LinkTrap trap;
        if (std::string(w.name) == "stale update list")
            home.writeFile("u.txt.tmp", "downloaded");
        const QString linked = home.file(QString::fromUtf8(w.linked ? w.linked : w.written));
        switch (w.at) {
        case At::Name: trap.FileLinkAt(linked); break;
        case At::DanglingName: trap.DanglingLinkAt(linked); break;
        case At::Folder: trap.FolderLinkAt(linked); break;
        }
        w.write(home);
        EXPECT_EQ(trap.Changes().toStdString(), "") << w.name;
        const QString written = home.file(QString::fromUtf8(w.written));
        EXPECT_FALSE(QFileInfo(written).isSymLink()) << w.name;
        EXPECT_TRUE(QFileInfo(written).exists()) << w.name;
        if (w.at == At::Folder) {
            EXPECT_TRUE(QFileInfo(linked).isDir()) << w.name;
            EXPECT_FALSE(QDir(linked).isEmpty()) << w.name;
        }
    }
}

// The key that protects stored passwords sits outside the data folder: a link at
// its name or at the name it is first written under is never written through.
TEST(FileLinks, TheSecretKeyIsNeverWrittenThroughALink)
{
    for (const char* at : {"secret.key", "secret.key.new"}) {
        SCOPED_TRACE(at);
        TempHome home;
        LinkTrap trap;
        const QString dir = QFileInfo(SecretKeyPath()).absolutePath();
        trap.FileLinkAt(dir + QLatin1Char('/') + QLatin1String(at));
        if (std::string(at) == "secret.key")
            QFile::remove(SecretKeyPath());
        const QString sealed = ProtectSecret(QStringLiteral("proxy password"));
        EXPECT_FALSE(sealed.isEmpty());
        EXPECT_EQ(trap.Changes().toStdString(), "");
        EXPECT_FALSE(QFileInfo(SecretKeyPath()).isSymLink());
    }
}

// The same rule for reading: a link at the name of a file the programs keep in the
// data folder is no file of theirs. Each reads as if the file were missing (what the
// link points at is never read), says nothing about it, and the next write puts the
// file in the link's place, the same for every file.
TEST(FileLinks, NoFileOfTheCoreIsReadThroughALink)
{
    const struct {
        const char* name;
        const char* file;
        QByteArray outside;  // what the link points at: what a reader through it would take
        std::function<QString()> read;    // what the program reads
        QString unread;                   // what it reads with no file there
        std::function<void()> write;
    } files[] = {
        {"settings", "Default.Dll", "[SysSet]\r\nSignEnt=外面的签名\r\n",
         [] { return IniFile().ReadString("SysSet", "SignEnt", "none"); }, "none",
         [] { IniFile().WriteString("SysSet", "SignEnt", "维姆拉"); }},
        {"Zimbrel's settings", "Config.ini", "[SysPathSet]\r\nOpenPath=/outside\r\n",
         [] { return TIniFile(AppPath() + "Config.ini").ReadString("SysPathSet", "OpenPath", "none"); }, "none",
         [] { TIniFile(AppPath() + "Config.ini").WriteString("SysPathSet", "OpenPath", "/home"); }},
        {"update record", "update.ini", "[a_txt]\r\nDate=2030-01-01\r\n",
         [] { return LocalReleaseDate("a.txt").toString(Qt::ISODate); }, BuildDate,
         [] { RecordInstalled("a.txt", "2026-01-02"); }},
        {"journal of owed writes", "SmsPending.jnl",
         R"({"next":2,"records":[{"seq":1,"key":"k1","kind":"settle","fields":{"id":7}}]})",
         [] { return QString::number(TPendingJournal("SmsPending.jnl").Count()); }, "0",
         [] { TPendingJournal("SmsPending.jnl").Add("settle", {{"id", 1}}); }},
        {"error log", "ErrorLog.txt", "2026-01-01 00:00:00 a line from outside\r\n",
         [] {
             PublicDone();
             PublicInit();
             return ErrorLogLines().join('|');
         },
         "", [] { WriteErrorLog("a line of ours"); }},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TempHome home;
        QTemporaryDir outside;
        const QString target = outside.filePath("target");
        {
            QFile t(target);
            ASSERT_TRUE(t.open(QIODevice::WriteOnly));
            t.write(f.outside);
        }
        const QString at = home.file(QString::fromUtf8(f.file));
        ASSERT_TRUE(QFile::link(target, at));
        const QStringList logBefore = ErrorLogLines();
        EXPECT_EQ(f.read(), f.unread);
        EXPECT_EQ(f.read(), f.unread) << "read twice";
        if (std::string(f.file) != "ErrorLog.txt")
            EXPECT_EQ(ErrorLogLines(), logBefore) << "a link is no fault to log";
        f.write();
        EXPECT_FALSE(QFileInfo(at).isSymLink());
        EXPECT_TRUE(QFileInfo(at).isFile());
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_EQ(t.readAll(), f.outside);
    }
}
