// Writing a file never goes through a link: not at the name, and below the data
// folder not on the way to it either. What a link points at is never written.
#include "ModeOf.h"
#include "platform/FileModes.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void put(const QString& path, const QByteArray& data, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// A data folder and a place outside it, the private root set for the test.
struct Folders {
    QTemporaryDir base;
    QString home() const { return base.filePath("home"); }
    QString outside() const { return base.filePath("outside"); }
    Folders()
    {
        UsePrivateUmask();
        QDir().mkpath(home());
        QDir().mkpath(outside());
        ::chmod(QFile::encodeName(home()).constData(), 0700);
        SetPrivateRoot(home());
    }
    ~Folders() { SetPrivateRoot(QString()); }
};

// Every way of writing a file, each given the name and the bytes it is to hold.
struct Way {
    const char* name;
    std::function<bool(const QString& path, const QByteArray& data)> write;
};

std::vector<Way> Ways(const QString& scratch)
{
    return {
        {"whole", [](const QString& p, const QByteArray& d) { return WriteFileWhole(p, d); }},
        {"copy",
         [scratch](const QString& p, const QByteArray& d) {
             const QString src = scratch + QStringLiteral("/copy-source");
             QFile s(src);
             if (!s.open(QIODevice::WriteOnly | QIODevice::Truncate) || s.write(d) != d.size())
                 return false;
             s.close();
             return CopyFileWhole(src, p);
         }},
        {"stream",
         [](const QString& p, const QByteArray& d) {
             TFileWriter w(p);
             if (!w.Open())
                 return false;
             // Several pieces through the device itself, as the exports write.
             for (qsizetype at = 0; at < d.size(); at += 3)
                 if (w.File().write(d.mid(at, 3)) != d.mid(at, 3).size())
                     return false;
             return w.Commit();
         }},
        {"anew",
         [](const QString& p, const QByteArray& d) {
             QFile f;
             return CreateFileAnew(f, p) && f.write(d) == d.size() && f.flush();
         }},
    };
}
} // namespace

// A link at the name, inside the data folder and out of it, and a link standing
// for a folder on the way below the data folder: after the write the file the
// link pointed at holds what it held, and the name holds the new bytes. A write
// through a folder's link fails until MakeFolders has made it a folder.
TEST(FileWriter, ALinkIsReplacedNeverWrittenThrough)
{
    struct Place {
        const char* name;
        const char* file;  // relative to the base folder
        const char* link;  // where the link stands, relative to the base folder
        bool privateFile;
    };
    const std::vector<Place> places = {
        {"link at the name in the data folder", "home/Default.Dll", "home/Default.Dll", true},
        {"link at the name in a sub-folder", "home/ErrorLog/1.txt", "home/ErrorLog/1.txt", true},
        {"link for a folder on the way", "home/Phone/1.txt", "home/Phone", true},
        {"link for a deeper folder", "home/MmsDepot/a/b.txt", "home/MmsDepot", true},
        {"link at the name elsewhere", "outside/export.txt", "outside/export.txt", false},
    };
    for (const Place& place : places) {
        Folders f;
        for (const Way& way : Ways(f.base.path())) {
            const std::string row = std::string(place.name) + " / " + way.name;
            const QString file = f.base.filePath(QString::fromLatin1(place.file));
            const QString link = f.base.filePath(QString::fromLatin1(place.link));
            const QString victimDir = f.base.filePath("victim");
            QDir(victimDir).removeRecursively();
            QDir(f.home()).removeRecursively();
            QDir().mkpath(f.home());
            QDir().mkpath(QFileInfo(link).absolutePath());
            QFile::remove(link);
            const bool folderLink = link != file;
            // The link's target: a file of the user's, or a folder holding one of that name.
            const QString victim = folderLink ? victimDir + QLatin1Char('/') + file.mid(link.size() + 1)
                                              : victimDir + QStringLiteral("/victim.txt");
            put(victim, "the user's own", 0644);
            ASSERT_TRUE(QFile::link(folderLink ? victimDir : victim, link)) << row;

            if (folderLink) {
                EXPECT_FALSE(way.write(file, "new bytes")) << row;
                EXPECT_EQ(readAll(victim), QByteArray("the user's own")) << row;
                EXPECT_TRUE(MakeFolders(QFileInfo(file).path())) << row;
            }
            EXPECT_TRUE(way.write(file, "new bytes")) << row;
            EXPECT_EQ(readAll(victim), QByteArray("the user's own")) << row;
            EXPECT_EQ(ModeOf(victim), 0644) << row;
            EXPECT_FALSE(QFileInfo(file).isSymLink()) << row;
            EXPECT_EQ(readAll(file), QByteArray("new bytes")) << row;
            EXPECT_EQ(ModeOf(file), place.privateFile ? 0600 : UserFileMode()) << row;
            if (folderLink) {
                EXPECT_FALSE(QFileInfo(link).isSymLink()) << row;
                EXPECT_EQ(ModeOf(link), 0700) << row;
            }
            QFile::remove(file);
            QFile::remove(link);
        }
    }
}

// A folder standing at the name is not a file to replace: refused, left as it was.
TEST(FileWriter, AFolderAtTheNameIsRefused)
{
    Folders f;
    for (const Way& way : Ways(f.base.path())) {
        for (const QString& dir : {f.home() + QStringLiteral("/Config.ini"), f.outside() + QStringLiteral("/x.txt")}) {
            const std::string row = dir.toStdString() + " / " + way.name;
            put(dir + QStringLiteral("/inside.txt"), "kept");
            EXPECT_FALSE(way.write(dir, "new")) << row;
            EXPECT_TRUE(QFileInfo(dir).isDir()) << row;
            EXPECT_EQ(readAll(dir + QStringLiteral("/inside.txt")), QByteArray("kept")) << row;
        }
    }
}

// A write that is not committed leaves the old file whole and nothing beside it;
// while it is written the new file is already the owner's alone.
TEST(FileWriter, AnUncommittedWriteLeavesTheOldFile)
{
    Folders f;
    const QString path = f.home() + QStringLiteral("/update.ini");
    put(path, "old", 0600);
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        {
            TFileWriter w(path);
            ASSERT_TRUE(w.Open());
            ASSERT_TRUE(w.Write("half of the new"));
            w.File().flush();
            const QStringList beside = QDir(f.home()).entryList(QDir::Files | QDir::Hidden);
            ASSERT_EQ(beside.size(), 2) << beside.join(QLatin1Char(' ')).toStdString();
            for (const QString& n : beside)
                EXPECT_EQ(ModeOf(f.home() + QLatin1Char('/') + n), 0600) << n.toStdString();
            if (how == 1)
                w.Cancel();
            if (how == 2) {
                // A write that failed on the way is not committed either.
                w.File().close();
                EXPECT_FALSE(w.Write("more"));
                EXPECT_FALSE(w.Commit());
                EXPECT_FALSE(w.ErrorString().isEmpty());
            }
        }
        EXPECT_EQ(readAll(path), QByteArray("old"));
        EXPECT_EQ(QDir(f.home()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("update.ini")});
    }
}

// Outside the data folder a file that was there keeps its mode through a
// replacement; a new one gets the user's usual mode; the folder is not made.
TEST(FileWriter, ElsewhereTheUsersModesHold)
{
    Folders f;
    struct Case {
        const char* name;
        int before;  // -1: no file yet
        int after;
    };
    const std::vector<Case> cases = {
        {"shared.txt", 0664, 0664}, {"private.txt", 0600, 0600}, {"script.sh", 0755, 0755}, {"new.txt", -1, UserFileMode()}};
    for (const Way& way : Ways(f.base.path())) {
        if (std::string(way.name) == "anew")
            continue;  // made anew on purpose: it never keeps what stood there
        for (const Case& c : cases) {
            const std::string row = std::string(c.name) + " / " + way.name;
            const QString p = f.outside() + QLatin1Char('/') + QString::fromLatin1(c.name);
            QFile::remove(p);
            if (c.before >= 0)
                put(p, "old", c.before);
            EXPECT_TRUE(way.write(p, "new")) << row;
            EXPECT_EQ(ModeOf(p), c.after) << row;
            EXPECT_EQ(readAll(p), QByteArray("new")) << row;
        }
    }
    EXPECT_FALSE(WriteFileWhole(f.outside() + QStringLiteral("/no/such/folder.txt"), "x"));
    EXPECT_FALSE(QFileInfo::exists(f.outside() + QStringLiteral("/no")));
}

// Writing into a file that is there (a recording's header, more samples) and the
// lock files beside shared files: never through a link at the name.
TEST(FileWriter, OpeningForMoreWritingAndLockFilesRefuseALink)
{
    Folders f;
    const QString victim = f.outside() + QStringLiteral("/victim.txt");
    put(victim, "the user's own", 0644);
    const QString wav = f.home() + QStringLiteral("/Temp/record.wav");
    const QString lock = f.home() + QStringLiteral("/Default.Dll.lock");
    QDir().mkpath(f.home() + QStringLiteral("/Temp"));
    ASSERT_TRUE(QFile::link(victim, wav));
    ASSERT_TRUE(QFile::link(victim, lock));
    for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::WriteOnly | QIODevice::Append),
                                           QIODevice::OpenMode(QIODevice::ReadWrite)}) {
        QFile file;
        EXPECT_FALSE(OpenFileToWrite(file, wav, mode)) << int(mode);
    }
    EXPECT_LT(OpenLockFile(lock), 0);
    EXPECT_EQ(readAll(victim), QByteArray("the user's own"));
    // A regular file is opened, and a missing lock file made, as before.
    QFile::remove(wav);
    put(wav, "RIFF", 0600);
    QFile file;
    ASSERT_TRUE(OpenFileToWrite(file, wav, QIODevice::WriteOnly | QIODevice::Append));
    file.write("more");
    file.close();
    EXPECT_EQ(readAll(wav), QByteArray("RIFFmore"));
    QFile::remove(lock);
    const int fd = OpenLockFile(lock);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(ModeOf(lock), 0600);
}

// The user's own exports, saved over a name that is a link (to a file of the
// user's, or to none yet): the export takes the name, the link's target is left.
TEST(FileWriter, ExportsSavedOverALinkReplaceIt)
{
    Folders f;
    const QString victim = f.outside() + QStringLiteral("/victim.txt");
    struct Row {
        const char* name;
        std::function<bool(const QString&)> save;
    };
    const std::vector<Row> rows = {
        {"text.txt", [](const QString& p) { return WriteTextExport(p, {QStringLiteral("号码")}, {{QStringLiteral("1")}}); }},
        {"sheet.xls",
         [](const QString& p) {
             QString why;
             return ExportGridToXls(p, {QStringLiteral("号码")}, {{QVariant(1)}}, &why);
         }},
    };
    for (const Row& r : rows) {
        for (const bool dangling : {false, true}) {
            const std::string row = std::string(r.name) + (dangling ? " / dangling" : " / to a file");
            const QString p = f.outside() + QLatin1Char('/') + QString::fromLatin1(r.name);
            put(victim, "the user's own", 0644);
            const QString target = dangling ? f.outside() + QStringLiteral("/nothing-yet") : victim;
            QFile::remove(p);
            ASSERT_TRUE(QFile::link(target, p)) << row;
            EXPECT_TRUE(r.save(p)) << row;
            EXPECT_EQ(readAll(victim), QByteArray("the user's own")) << row;
            EXPECT_FALSE(QFileInfo::exists(f.outside() + QStringLiteral("/nothing-yet"))) << row;
            EXPECT_FALSE(QFileInfo(p).isSymLink()) << row;
            EXPECT_GT(QFileInfo(p).size(), 0) << row;
            EXPECT_EQ(ModeOf(p), UserFileMode()) << row;
        }
    }
}
