// Who may read what the program writes: the data folder is the owner's alone at
// every moment, files the user saves elsewhere keep the usual mode.
#include "FixtureDb.h"
#include "ModeOf.h"
#include "TempHome.h"
#include "core/DataMaintenance.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "platform/FileModes.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <sys/stat.h>

namespace {

void plant(const QString& path, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}
} // namespace

TEST(FileModes, EverythingInTheDataFolderIsPrivateAfterARun)
{
    TempHome home;
    // Left readable by an older build.
    plant(home.file("ErrorLog.txt"), 0644);
    plant(home.file("DataBak/200001010000.MDB"), 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(home.file("DataBak")).constData(), 0755), 0);
    PublicInit();  // the start of a run

    FixtureDb fx(home);
    IniFile().WriteString(QStringLiteral("SysSet"), QStringLiteral("SignEnt"), QStringLiteral("维姆拉"));
    for (int i = 0; i < 60; ++i)  // past 50 lines the log rolls into ErrorLog/
        WriteErrorLog(QStringLiteral("line ") + QString::number(i));
    QString why;
    ASSERT_TRUE(BackupDatabase(fx.path(), DefaultBackupName(), &why)) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(home.file("File")));
    ASSERT_TRUE(WriteTextExport(home.file("File/export.txt"), {QStringLiteral("号码")}, {{QStringLiteral("1")}}));
    ASSERT_TRUE(ExportGridToXls(home.file("File/export.xls"), {QStringLiteral("号码")}, {{QVariant(1)}}, &why));

    ASSERT_TRUE(QFileInfo(home.file("ErrorLog")).isDir());
    ASSERT_FALSE(QDir(home.file("DataBak")).entryList(QDir::Files).isEmpty());
    int files = 0;
    EXPECT_EQ(ModeOf(home.path()), 0700);
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const bool dir = it.fileInfo().isDir();
        files += dir ? 0 : 1;
        EXPECT_EQ(ModeOf(p), dir ? 0700 : 0600) << p.toStdString();
    }
    EXPECT_GE(files, 8);
}

TEST(FileModes, FilesSavedElsewhereKeepTheUsualMode)
{
    TempHome home;
    FixtureDb fx(home);
    QTemporaryDir elsewhere;
    const QString text = elsewhere.filePath("export.txt");
    const QString xls = elsewhere.filePath("export.xls");
    const QString bak = elsewhere.filePath("copy.MDB");
    QString why;
    ASSERT_TRUE(WriteTextExport(text, {QStringLiteral("号码")}, {{QStringLiteral("1")}}));
    ASSERT_TRUE(ExportGridToXls(xls, {QStringLiteral("号码")}, {{QVariant(1)}}, &why));
    ASSERT_TRUE(BackupDatabase(fx.path(), bak, &why)) << why.toStdString();
    // The mode the user's own umask gives a new file, not the program's private one.
    const mode_t user = ::umask(0);
    ::umask(user);
    EXPECT_EQ(user, mode_t(077));  // the program's own umask while it runs
    for (const QString& p : {text, xls, bak}) {
        EXPECT_EQ(ModeOf(p), UserFileMode()) << p.toStdString();
        EXPECT_FALSE(IsUnderPrivateRoot(p));
    }
    EXPECT_TRUE(IsUnderPrivateRoot(home.file("DataBak/x.MDB")));
    EXPECT_FALSE(IsUnderPrivateRoot(home.path().chopped(1) + QStringLiteral("-other/x")));
}

// The user's files keep their modes: an export or a backup written over one, and
// the folders a backup makes, are the user's business, not the program's.
TEST(FileModes, WritingOverAFileElsewhereKeepsItsMode)
{
    TempHome home;
    FixtureDb fx(home);
    QTemporaryDir elsewhere;
    struct Case {
        const char* name;
        int mode;
        std::function<bool(const QString&, QString*)> write;
    };
    const std::vector<Case> cases = {
        {"export.txt", 0600,
         [](const QString& p, QString*) { return WriteTextExport(p, {QStringLiteral("号码")}, {{QStringLiteral("1")}}); }},
        {"export.xls", 0600,
         [](const QString& p, QString* why) { return ExportGridToXls(p, {QStringLiteral("号码")}, {{QVariant(1)}}, why); }},
        {"copy.MDB", 0600, [&](const QString& p, QString* why) { return BackupDatabase(fx.path(), p, why); }},
        {"shared.txt", 0664,
         [](const QString& p, QString*) { return WriteTextExport(p, {QStringLiteral("号码")}, {{QStringLiteral("2")}}); }},
        {"shared.MDB", 0640, [&](const QString& p, QString* why) { return BackupDatabase(fx.path(), p, why); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = elsewhere.filePath(QString::fromLatin1(c.name));
        plant(p, c.mode);
        QString why;
        ASSERT_TRUE(c.write(p, &why)) << why.toStdString();
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_NE(f.readAll(), QByteArray("old"));
        EXPECT_EQ(ModeOf(p), c.mode);
    }
    // A backup into folders that do not exist yet: they get the user's usual mode.
    const QString deep = elsewhere.filePath("disk/backups/v.MDB");
    QString why;
    ASSERT_TRUE(BackupDatabase(fx.path(), deep, &why)) << why.toStdString();
    for (const QString& d : {elsewhere.filePath("disk"), elsewhere.filePath("disk/backups")})
        EXPECT_EQ(ModeOf(d), UserFolderMode()) << d.toStdString();
    EXPECT_EQ(ModeOf(deep), UserFileMode());
    // Inside the data folder a replaced file still becomes private.
    plant(home.file("DataBak/over.MDB"), 0644);
    ASSERT_TRUE(BackupDatabase(fx.path(), home.file("DataBak/over.MDB"), &why)) << why.toStdString();
    EXPECT_EQ(ModeOf(home.file("DataBak/over.MDB")), 0600);
}

// A folder of the data folder that is a link to the user's own disk: the start-up
// sweep of either program leaves everything behind it as it was.
TEST(FileModes, StartUpSweepNeverFollowsALink)
{
    TempHome home;
    QTemporaryDir disk;
    const QString outside = disk.filePath("backups");
    plant(outside + "/run.sh", 0755);
    plant(outside + "/note.txt", 0644);
    plant(outside + "/deeper/old.MDB", 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(outside + "/deeper").constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(outside, home.file("DataBak")));
    // Links inside a swept folder, to a file and to a folder elsewhere.
    plant(home.file("ErrorLog/own.txt"), 0644);
    plant(disk.filePath("user.txt"), 0644);
    ASSERT_TRUE(QFile::link(disk.filePath("user.txt"), home.file("ErrorLog/link.txt")));
    ASSERT_TRUE(QFile::link(outside, home.file("ErrorLog/linkdir")));
    ASSERT_TRUE(QFile::link(disk.filePath("user.txt"), home.file("top-link.txt")));
    plant(home.file("Data.mdb"), 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);

    PublicInit();  // runs the sweep, as both programs do at start-up

    EXPECT_EQ(ModeOf(outside), 0755);
    EXPECT_EQ(ModeOf(outside + "/run.sh"), 0755);
    EXPECT_EQ(ModeOf(outside + "/note.txt"), 0644);
    EXPECT_EQ(ModeOf(outside + "/deeper"), 0755);
    EXPECT_EQ(ModeOf(outside + "/deeper/old.MDB"), 0644);
    EXPECT_EQ(ModeOf(disk.filePath("user.txt")), 0644);
    // What is the program's own is still made private.
    EXPECT_EQ(ModeOf(home.path()), 0700);
    EXPECT_EQ(ModeOf(home.file("Data.mdb")), 0600);
    EXPECT_EQ(ModeOf(home.file("ErrorLog")), 0700);
    EXPECT_EQ(ModeOf(home.file("ErrorLog/own.txt")), 0600);
    EXPECT_TRUE(QFileInfo(home.file("DataBak")).isSymLink());
}
