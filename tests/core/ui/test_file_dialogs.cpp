// The open and save dialogs of both programs: shown on the data folder while the
// database is open, they leave SQLite's locks with the program (no file there is
// opened to tell its icon or type); a database file in use is never handed out;
// they start where the user's files are.
#include "tests/core/ui/FileDialogWait.h"
#include "SqliteLocks.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/Basic.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/ShowMsg.h"
#include "platform/DatabaseFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<TestDM>();
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return int(mrOk);
        });
        // Committed rows stay in the WAL: the log and its index are there, as in use.
        ExecSql(DM->MainCon, "insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
                {"2026-12-15", "row", "demo", "t"});
        ASSERT_TRUE(QFileInfo::exists(db() + "-shm"));
        ASSERT_TRUE(QFileInfo::exists(db() + "-wal"));
        ASSERT_TRUE(DeadManLockHeld(db())) << "the fixture holds no lock to lose";
    }
    void TearDown() override
    {
        SetDialogHook({});
        SetShowMsgResponder({});
        env.reset();
    }
    static QString db() { return AppPath() + DataFileName; }

    std::unique_ptr<TestDM> env;
    QStringList msgs;
};

const QString kTxt = QStringLiteral("文本文件（*.txt） (*.txt)");

// Each kind of dialog the programs show, asked to start in folder.
const struct {
    const char* name;
    std::function<QString(const QString& folder)> ask;
} kDialogs[] = {
    {"open", [](const QString& f) { return ChooseOpenFile(nullptr, QString(), kTxt, f); }},
    {"open, every file", [](const QString& f) { return ChooseOpenFile(nullptr, QString(), QString(), f); }},
    {"save", [](const QString& f) {
         return ChooseSaveFile(nullptr, QString(), QStringLiteral("Excel文件（*.xls）(*.xls)"), f, "x.xls");
     }},
    {"folder", [](const QString& f) { return ChooseFolder(nullptr, QString(), f); }},
    {"number list", [](const QString&) { return ChooseExistingFile(nullptr, kTxt); }},
};

} // namespace

TEST_F(FileDialogs, ShownOnTheDataFolderTheyLeaveTheDatabaseLocked)
{
    QTemporaryDir elsewhere;
    for (const QString& start : {AppPath(), elsewhere.path()}) {
        for (const auto& k : kDialogs) {
            SCOPED_TRACE(std::string(k.name) + " from " + start.toStdString());
            bool listed = false;
            ListInNextFileDialog(AppPath(), listed);
            EXPECT_EQ(k.ask(start), QString());
            EXPECT_TRUE(listed) << "the dialog never listed the data folder";
            EXPECT_TRUE(DeadManLockHeld(db())) << "another program would rebuild the WAL index under us";
        }
    }
    // The program goes on writing, and a second program's connection finds the index live.
    ExecSql(DM->MainCon, "insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
            {"2026-12-15", "after", "demo", "t"});
    EXPECT_TRUE(DeadManLockHeld(db()));
}

// Whatever name leads to a database file in use, it is refused with the user's
// message and nothing is handed out; any other file is.
TEST_F(FileDialogs, ADatabaseFileInUseIsNeverHandedOut)
{
    QTemporaryDir outside;
    const QString linkToIndex = outside.filePath("index-link");
    ASSERT_TRUE(QFile::link(db() + "-shm", linkToIndex));
    const QString hardLog = outside.filePath("hard-log");
    ASSERT_EQ(::link(QFile::encodeName(db() + "-wal").constData(), QFile::encodeName(hardLog).constData()), 0);
    const QString folderLink = outside.filePath("data");
    ASSERT_TRUE(QFile::link(QDir::cleanPath(AppPath()), folderLink));
    // A database the program has open on a connection of its own (a restore's copy, a download being checked).
    const QString copy = outside.filePath("copy.MDB");
    {
        QSqlDatabase other = OpenDatabase(copy, "dialog-copy", false);
        ExecSql(other, "create table t(a)");
    }
    const QString ordinary = outside.filePath("numbers.txt");
    {
        QFile f(ordinary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("13800138000\r\n");
    }
    const struct {
        const char* what;
        QString path;
        bool refused;
    } picks[] = {
        {"the database", db(), true},
        {"its WAL", db() + "-wal", true},
        {"its WAL index", db() + "-shm", true},
        {"its journal, not there now", db() + "-journal", true},
        {"the location file", AppPath() + PhoneDbFileName, true},
        {"a link to the index", linkToIndex, true},
        {"a second name of the WAL", hardLog, true},
        {"the database through a linked folder", folderLink + "/" + DataFileName, true},
        {"another database open now", copy, true},
        {"its WAL", copy + "-wal", true},
        {"a file of the user's", ordinary, false},
        {"the lock file beside the database", db() + ".lock", false},
    };
    for (const auto& p : picks) {
        for (const auto& k : kDialogs) {
            if (std::string(k.name) == "folder")
                continue;
            SCOPED_TRACE(std::string(p.what) + " in " + k.name);
            msgs.clear();
            SetDialogHook([&](QDialog& d) {
                auto* fd = qobject_cast<QFileDialog*>(&d);
                if (!fd)
                    return int(QDialog::Rejected);
                fd->selectFile(p.path);
                return int(QDialog::Accepted);
            });
            const QString got = k.ask(outside.path());
            if (p.refused) {
                EXPECT_EQ(got, QString());
                EXPECT_EQ(msgs, QStringList{DatabaseFileRefusalText(p.path)});
            } else {
                EXPECT_EQ(QFileInfo(got).absoluteFilePath(), QFileInfo(p.path).absoluteFilePath());
                EXPECT_TRUE(msgs.isEmpty());
            }
        }
    }
    CloseDatabase("dialog-copy");
    EXPECT_TRUE(DeadManLockHeld(db()));
}

// A dialog opens in the folder its caller names, else where the last file was
// chosen, else in the home folder; never by itself in the data folder.
TEST_F(FileDialogs, TheyStartWhereTheUsersFilesAre)
{
    QTemporaryDir a, b;
    QString shown;
    auto answer = [&](const QString& pick) {
        SetDialogHook([&shown, pick](QDialog& d) {
            auto* fd = qobject_cast<QFileDialog*>(&d);
            shown = fd ? QDir::cleanPath(fd->directory().absolutePath()) : QString();
            if (!fd || pick.isEmpty())
                return int(QDialog::Rejected);
            fd->selectFile(pick);
            return int(QDialog::Accepted);
        });
    };
    const QString data = QDir::cleanPath(AppPath());
    // The process works in the data folder, as the programs may.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(data));
    const struct {
        const char* what;
        std::function<QString()> ask;
        QString pick;     // chosen in the dialog; empty: cancelled
        QString start;    // where it showed
    } steps[] = {
        {"a file chosen in a", [&] { return ChooseOpenFile(nullptr, QString(), kTxt, a.path()); }, a.filePath("x.txt"),
         QDir::cleanPath(a.path())},
        {"the next starts there", [&] { return ChooseExistingFile(nullptr, kTxt); }, QString(), QDir::cleanPath(a.path())},
        {"a save into b", [&] { return ChooseSaveFile(nullptr, QString(), kTxt, b.path(), "y.txt"); },
         b.filePath("y.txt"), QDir::cleanPath(b.path())},
        {"the next starts in b", [&] { return ChooseSaveFile(nullptr, QString(), kTxt); }, QString(),
         QDir::cleanPath(b.path())},
        {"a named folder wins", [&] { return ChooseFolder(nullptr, QString(), a.path()); }, QString(),
         QDir::cleanPath(a.path())},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        answer(s.pick);
        EXPECT_EQ(s.ask(), s.pick);
        EXPECT_EQ(shown, s.start);
        EXPECT_NE(shown, data);
    }
    // The folder last used is gone: the home folder.
    const QString gone = b.path();
    b.remove();
    answer(QString());
    ChooseExistingFile(nullptr, kTxt);
    EXPECT_EQ(shown, QDir::cleanPath(QDir::homePath())) << gone.toStdString();
    QDir::setCurrent(cwd);
}

// Every dialog of both programs is one of these: no other code builds a file dialog.
TEST(FileDialogSources, NoOtherCodeBuildsAFileDialog)
{
    QStringList found;
    for (const char* folder : {"app", "core", "messaging", "contacts", "tasks", "mainwindow", "mmstool", "platform"}) {
        QDirIterator it(QStringLiteral(VEMRA_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(QStringLiteral(VEMRA_SOURCE_DIR)).relativeFilePath(path);
            if (rel == "core/ui/FileDialogs.cpp" || rel == "core/ui/FileDialogs.h")
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
            if (f.readAll().contains("QFileDialog"))
                found << rel;
        }
    }
    EXPECT_EQ(found, QStringList()) << found.join(", ").toStdString();
}
