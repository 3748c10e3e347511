// Every file Zimbrel writes in the data folder (the working folder's manifest and
// SMIL, a recording, packages, the depot, an unpacked package), with a link at its
// name to the user's files elsewhere: nothing the link points at is written.
#include "LinkTrap.h"
#include "TempHome.h"

#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace Zimbrel;

namespace {
enum class At { File, Dangling };

struct Writer {
    const char* name;
    const char* linked;  // relative to the data folder
    At at;
    bool writes;         // false: the write is refused instead
    std::function<bool(const TempHome&)> write;
    std::function<void(const TempHome&)> prepare = {};  // runs before the link is planted
};

void seedTemp(const TempHome& h)
{
    h.writeFile("Temp/1.txt", "text of a frame");
    h.writeFile("Temp/Config.ini", "[MmsInfo]\r\nMmsName=x\r\n");
}

// A package of the working folder's files, as the depot holds one.
void seedPackage(const TempHome& h)
{
    seedTemp(h);
    QDir().mkpath(h.file("Src"));
    ASSERT_TRUE(ZipFiles(h.file("Src/p.Tms"), ListFiles(TempPath())));
}
} // namespace

TEST(MmsFileLinks, NoWriteOfTheToolGoesThroughALink)
{
    const std::vector<Writer> writers = {
        {"manifest", "Temp/Config.ini", At::File, true,
         [](const TempHome&) { return TMmsManifest({QStringLiteral("[MmsInfo]")}).Save(TempPath() + ManifestFileName); }},
        {"smil", "Temp/a.smil", At::Dangling, true,
         [](const TempHome&) { return SaveUtf8File(QStringLiteral("<smil/>"), TempPath() + QStringLiteral("a.smil")); }},
        {"package", "TmsTemp/p.Tms", At::File, true,
         [](const TempHome&) { return ZipFiles(TmsTempPath() + QStringLiteral("p.Tms"), ListFiles(TempPath())); },
         seedTemp},
        {"depot import", "MmsDepot/g/p.Tms", At::File, true,
         [](const TempHome& h) {
             QString error;
             return CopyFileOver(h.file("Src/p.Tms"), MmsDepotPath() + QStringLiteral("g/p.Tms"), kPackageFileBytes,
                                 &error);
         },
         seedPackage},
        {"new recording", "Temp/Temp.wav", At::Dangling, true, [](const TempHome&) { return CreateWav(RecordWavPath()); }},
        {"finished recording", "Temp/Temp.wav", At::File, false,
         [](const TempHome&) { return FinishWav(RecordWavPath()); }},
        {"unpacked package", "Temp/1.txt", At::File, true,
         [](const TempHome& h) {
             bool ok = false;
             UnpackMms(h.file("Src/p.Tms"), &ok);
             return ok && h.readFile("Temp/1.txt") == "text of a frame";
         },
         seedPackage},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        TempHome home;
        QDir().mkpath(TempPath());
        if (w.prepare)
            w.prepare(home);
        LinkTrap trap;
        const QString at = home.file(QString::fromLatin1(w.linked));
        if (w.at == At::File)
            trap.FileLinkAt(at);
        else
            trap.DanglingLinkAt(at);
        EXPECT_EQ(w.write(home), w.writes);
        EXPECT_EQ(trap.Changes().toStdString(), "");
        if (w.writes) {
            EXPECT_FALSE(QFileInfo(at).isSymLink());
            EXPECT_TRUE(QFileInfo(at).isFile());
        }
    }
}
