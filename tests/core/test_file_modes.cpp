// Who may read what the program writes: the data folder is the owner's alone at
// every moment, files the user saves elsewhere keep the usual mode.
#include "FixtureDb.h"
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
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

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
    ASSERT_TRUE(BackupDatabase(fx.db(), fx.path(), DefaultBackupName(), &why)) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(home.file("File")));
    ASSERT_TRUE(WriteTextExport(home.file("File/export.txt"), {QStringLiteral("号码")}, {{QStringLiteral("1")}}));
    ASSERT_TRUE(ExportGridToXls(home.file("File/export.xls"), {QStringLiteral("号码")}, {{QVariant(1)}}, &why));

    ASSERT_TRUE(QFileInfo(home.file("ErrorLog")).isDir());
    ASSERT_FALSE(QDir(home.file("DataBak")).entryList(QDir::Files).isEmpty());
    int files = 0;
    EXPECT_EQ(modeOf(home.path()), 0700);
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const bool dir = it.fileInfo().isDir();
        files += dir ? 0 : 1;
        EXPECT_EQ(modeOf(p), dir ? 0700 : 0600) << p.toStdString();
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
    ASSERT_TRUE(BackupDatabase(fx.db(), fx.path(), bak, &why)) << why.toStdString();
    // The mode the user's own umask gives a new file, not the program's private one.
    const mode_t user = ::umask(0);
    ::umask(user);
    EXPECT_EQ(user, mode_t(077));  // the program's own umask while it runs
    for (const QString& p : {text, xls, bak}) {
        EXPECT_EQ(modeOf(p), UserFileMode()) << p.toStdString();
        EXPECT_FALSE(IsUnderPrivateRoot(p));
    }
    EXPECT_TRUE(IsUnderPrivateRoot(home.file("DataBak/x.MDB")));
    EXPECT_FALSE(IsUnderPrivateRoot(home.path().chopped(1) + QStringLiteral("-other/x")));
}
