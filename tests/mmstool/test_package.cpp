// The package format: SMIL bytes, manifest, size rule, UTF-8 files, zip safety,
// the depot archive and the one-time template upgrade.
#include "CpuClock.h"
#include "TempHome.h"
#include "ZipParts.h"

#include "core/IniFile.h"
#include "core/Public.h"
#include "core/StartWait.h"
#include "mmstool/MmsDepot.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

using namespace Zimbrel;

namespace {
// Reads the expected bytes from the golden folder of the source tree. A failed open is recorded as
// a test failure and returns empty bytes, so the comparison that follows fails as well.
QByteArray golden(const char* name)
{
    QFile f(QStringLiteral(VEMRA_SOURCE_DIR "/tests/mmstool/golden/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Returns empty bytes when the file cannot be opened, so a file that is missing compares equal to
// an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first. The ASSERT only leaves this helper, not the test that called
// it.
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A zip written entry by entry with raw names (the packages the tool meets).
struct RawEntry {
    QByteArray name;
    QByteArray data;
    // Marks the entry as a Unix symbolic link whose data is the path it points to.
    bool link = false;
};
// Builds a zip with libzip, storing the names raw (ZIP_FL_ENC_RAW) so that GBK bytes, backslashes
// and "../" reach the archive unchanged.
void writeRawZip(const QString& path, const QList<RawEntry>& entries)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        // At least one byte is allocated so that an entry with empty data still has a valid
        // buffer. The last argument of zip_source_buffer, 1, gives libzip ownership of the buffer
        // to free.
        auto* buf = static_cast<char*>(malloc(size_t(qMax<qsizetype>(1, e.data.size()))));
        memcpy(buf, e.data.constData(), size_t(e.data.size()));
        zip_source_t* src = zip_source_buffer(za, buf, zip_uint64_t(e.data.size()), 1);
        const zip_int64_t idx = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << e.name.constData();
        // 0120777 is the Unix mode of a symbolic link with rwx for everyone. The external
        // attributes keep that mode in their upper 16 bits when the host system is Unix.
        if (e.link)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0120777) << 16);
    }
    // libzip writes the entries only at zip_close, so a failure on any entry shows up here.
    ASSERT_EQ(zip_close(za), 0);
}

TMmsManifest manifest(const QStringList& lines) { return TMmsManifest(lines); }
} // namespace

TEST(MmsSmil, DocumentsMatchTheirGoldenBytes)
{
    struct Case {
        const char* golden;
        QStringList lines;
    } cases[] = {
        {"text_only.smil", {"MmsName=a", "Txt0=1.txt", "FrameTime0=5"}},
        {"frames_0_2.smil",
         {"Img0=1.jpg", "Txt0=1.txt", "FrameTime0=5", "FrameTime1=5", "img2=3.gif", "FrameTime2=12"}},
        {"sound.smil", {"Img0=1.png", "Radio0=20101001120000123.amr", "FrameTime0=7"}},
    };
    // The second case has a lower-case "img2" and a frame 1 with only a time. Its golden file pins
    // how the frames are kept by index.
    for (const Case& c : cases)
        EXPECT_EQ(TSmilWriter::Build(manifest(c.lines)).toUtf8(), golden(c.golden)) << c.golden;
}

TEST(MmsSmil, SingleResourceByExtension)
{
    struct Case {
        const char* file;
        const char* golden;
        const char* key;
    } cases[] = {
        {"1.mp3", "single_audio.smil", "Radio0"}, {"1.txt", "single_text.smil", "Txt0"},
        {"1.JPG", "single_image.smil", "Img0"},   {"1.3gp", "single_video.smil", ""},
        {"1.bmp", "single_other.smil", ""},
    };
    // The .3gp and .bmp cases yield no manifest key, yet each still builds a document of its own.
    for (const Case& c : cases) {
        EXPECT_EQ(TSmilWriter::BuildSingleResource(c.file).toUtf8(), golden(c.golden)) << c.file;
        EXPECT_EQ(TSmilWriter::SingleResourceKey(c.file), QString::fromLatin1(c.key)) << c.file;
    }
    for (const char* audio : {"a.mid", "a.midi", "a.amr", "a.mmf", "a.aac", "a.mfm", "a.adp"})
        EXPECT_EQ(TSmilWriter::SingleResourceKey(audio), "Radio0") << audio;
    EXPECT_EQ(TSmilWriter::SingleResourceKey("a.gif"), "Img0");
    // A part of a listed extension is not that extension.
    EXPECT_EQ(TSmilWriter::SingleResourceKey("a.mi"), "");
    // An .mp4 builds the same document as a .3gp, with only the file name changed.
    EXPECT_EQ(TSmilWriter::BuildSingleResource("1.mp4").toUtf8(),
              golden("single_video.smil").replace("1.3gp", "1.mp4"));
}

TEST(MmsManifest, KeysIgnoreCaseAndAClearedKeyLosesItsLine)
{
    TempHome home;
    TMmsManifest m;
    m.SetValue("MmsName", "春节问候");
    m.SetValue("Img0", "1.jpg");
    // Keys ignore case, so "img0" overwrites the value set under "Img0" instead of adding a second
    // line.
    m.SetValue("img0", "1.gif");
    m.SetValue("Txt0", "1.txt");
    EXPECT_EQ(m.Value("IMG0"), "1.gif");
    // Setting a key to empty removes its line entirely, as the Lines check shows.
    m.SetValue("Img0", "");
    EXPECT_EQ(m.Lines(), QStringList({"MmsName=春节问候", "Txt0=1.txt"}));
    // The saved file is expected in GBK with CRLF after every line, the last one included.
    ASSERT_TRUE(m.Save(home.file("Config.ini")));
    EXPECT_EQ(home.readFile("Config.ini"), ToGbk("MmsName=春节问候\r\nTxt0=1.txt\r\n"));
    EXPECT_EQ(TMmsManifest::Load(home.file("Config.ini")).Value("mmsname"), "春节问候");
    // A missing file loads as an empty manifest rather than failing.
    EXPECT_TRUE(TMmsManifest::Load(home.file("missing.ini")).IsEmpty());
}

TEST(MmsManifest, ValuesNameOnlyPlainFilesInsideTheFolder)
{
    TempHome home;
    writeAll(home.file("Temp/1.JPG"), "x");
    writeAll(home.file("secret.txt"), "x");
    // The name is found without regard to case ("1.jpg" finds "1.JPG"). Names that climb out of
    // the folder, absolute or drive-prefixed paths, ".." and "" all give an empty path.
    EXPECT_EQ(ManifestFile(home.file("Temp"), "1.jpg"), home.file("Temp/1.JPG"));
    for (const char* bad : {"../secret.txt", "..\\secret.txt", "/etc/passwd", "C:secret.txt", "..", ""})
        EXPECT_TRUE(ManifestFile(home.file("Temp"), bad).isEmpty()) << bad;
}

TEST(MmsSize, CountsAllButManifestAndRecordingsPlusOne)
{
    TempHome home;
    const QString t = home.file("Temp/");
    writeAll(t + "1.jpg", QByteArray(2000, 'p'));
    writeAll(t + "Config.ini", QByteArray(300, 'c'));
    writeAll(t + "20101001.smil", QByteArray(600, 's'));
    writeAll(t + "1.WAV", QByteArray(50000, 'w'));
    // Config.ini and the .WAV (upper-case) are not counted. Counting 2000 + 600 bytes gives 3, and
    // 500 bytes later gives 1.
    EXPECT_EQ(GetMmsSize(t), 3);
    QDir(t).removeRecursively();
    writeAll(t + "Config.ini", "MmsName=x\r\n");
    writeAll(t + "1.smil", QByteArray(500, 's'));
    EXPECT_EQ(GetMmsSize(t), 1);
}

TEST(MmsUtf8File, BomOnlyWhenPresentIsDropped)
{
    TempHome home;
    ASSERT_TRUE(SaveUtf8File("彩信<smil>", home.file("a.smil")));
    // Saving always writes a UTF-8 BOM ahead of the text. Loading drops it when it is present and
    // reads plain UTF-8 when it is not.
    EXPECT_EQ(home.readFile("a.smil"), QByteArray("\xEF\xBB\xBF") + QString("彩信<smil>").toUtf8());
    EXPECT_EQ(LoadUtf8File(home.file("a.smil")), "彩信<smil>");
    home.writeFile("b.smil", "<smil>");
    EXPECT_EQ(LoadUtf8File(home.file("b.smil")), "<smil>");
    // With x.txt, a.SMIL and b.smil present, the expected find is b.smil.
    writeAll(home.file("Temp/x.txt"), "");
    writeAll(home.file("Temp/a.SMIL"), "");
    writeAll(home.file("Temp/b.smil"), "");
    EXPECT_EQ(FindSmilFile(home.file("Temp")), home.file("Temp/b.smil"));
}

TEST(MmsZip, RoundTripKeepsBareNamesAndBytes)
{
    TempHome home;
    writeAll(home.file("src/1.jpg"), QByteArray(5000, 'j'));
    writeAll(home.file("src/Config.ini"), "MmsName=x\r\n");
    ASSERT_TRUE(ZipFiles(home.file("a.Tms"), ListFiles(home.file("src"))));
    // No "a.Tms.part" is left next to the archive once ZipFiles succeeds.
    EXPECT_FALSE(QFile::exists(home.file("a.Tms.part")));
    ASSERT_TRUE(UnzipFile(home.file("a.Tms"), home.file("out")));
    EXPECT_EQ(home.readFile("out/1.jpg"), QByteArray(5000, 'j'));
    EXPECT_EQ(ListFiles(home.file("out")).size(), 2);
    const QFileInfo fi(home.file("out/1.jpg"));
    // Unpacked files carry no execute bit for owner, group or others.
    EXPECT_FALSE(fi.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    // A source file that is missing fails the whole zip and leaves no archive behind.
    EXPECT_FALSE(ZipFiles(home.file("b.Tms"), {home.file("src/missing.jpg")}));
    EXPECT_FALSE(QFile::exists(home.file("b.Tms")));
}

TEST(MmsZip, HostileEntriesRefuseTheWholeArchive)
{
    TempHome home;
    struct Case {
        const char* what;
        RawEntry bad;
    } cases[] = {
        {"dot-dot slash", {"../x.txt", "evil"}},
        {"dot-dot backslash", {"..\\x.txt", "evil"}},
        {"inner dot-dot", {"g/../../x.txt", "evil"}},
        {"absolute", {"/tmp/x.txt", "evil"}},
        {"drive", {"C:\\x.txt", "evil"}},
        {"link", {"link", "/etc", true}},
        {"dot-dot folder", {"g/../../", ""}},
        {"dot-dot folder alone", {"../", ""}},
        {"dot-dot folder backslash", {"..\\", ""}},
    };
    for (const Case& c : cases) {
        // The hostile entry sits between two harmless ones. Because ok.txt must not appear either,
        // the whole archive has to be checked before anything is written.
        writeRawZip(home.file("bad.zip"), {{"ok.txt", "fine"}, c.bad, {"z.txt", "late"}});
        EXPECT_FALSE(UnzipFile(home.file("bad.zip"), home.file("out/in"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(home.file("out/in/ok.txt"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(home.file("out/x.txt"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(home.file("x.txt"))) << c.what;
        EXPECT_FALSE(QFileInfo(home.file("out/in/link")).isSymLink()) << c.what;
    }
    // A missing archive and a file that is no zip at all both fail.
    EXPECT_FALSE(UnzipFile(home.file("nothing.zip"), home.file("out2")));
    home.writeFile("junk.zip", "not a zip at all");
    EXPECT_FALSE(UnzipFile(home.file("junk.zip"), home.file("out3")));
}

TEST(MmsZip, GbkAndUtf8NamesAndFolders)
{
    TempHome home;
    // The archive mixes a GBK name with a UTF-8 name. Both must unpack under their Unicode names,
    // and the "空组/" entry becomes an empty folder.
    writeRawZip(home.file("depot.zip"), {{ToGbk("节日祝福/春节.Tms"), "gbk"}, {"生日/x.Tms", "utf8"}, {"空组/", ""}});
    ASSERT_TRUE(UnzipFile(home.file("depot.zip"), home.file("d")));
    EXPECT_EQ(home.readFile("d/节日祝福/春节.Tms"), "gbk");
    EXPECT_EQ(home.readFile("d/生日/x.Tms"), "utf8");
    EXPECT_TRUE(QFileInfo(home.file("d/空组")).isDir());
}

TEST(MmsFiles, DeleteDirTreeRemovesLinksNotTheirTargets)
{
    TempHome home;
    writeAll(home.file("keep/precious.txt"), "x");
    writeAll(home.file("gone/a/b.txt"), "x");
    ASSERT_TRUE(QFile::link(home.file("keep"), home.file("gone/a/tokeep")));
    // The tree holds a link to "keep". Deleting the tree removes the link itself and leaves the
    // precious file behind it.
    DeleteDirTree(home.file("gone/"));
    EXPECT_FALSE(QFileInfo::exists(home.file("gone")));
    EXPECT_TRUE(QFileInfo::exists(home.file("keep/precious.txt")));
    writeAll(home.file("names/b"), "");
    writeAll(home.file("names/a"), "");
    QDir().mkpath(home.file("names/c"));
    // ListFiles gives full paths of files only, sorted, while ListSubDirs gives bare folder names.
    // A folder that does not exist yields an empty list.
    EXPECT_EQ(ListFiles(home.file("names")), QStringList({home.file("names/a"), home.file("names/b")}));
    EXPECT_EQ(ListSubDirs(home.file("names")), QStringList({"c"}));
    EXPECT_TRUE(ListFiles(home.file("none")).isEmpty());
    // RunAndWait returns the program's exit code, and 0 when the program cannot be started.
    EXPECT_EQ(RunAndWait("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(RunAndWait(home.file("no-such-program"), {}), 0);
}

TEST(MmsDepot, ArchiveReplacesTheDepotOnlyWhenComplete)
{
    TempHome home;
    writeAll(home.file("MmsDepot/旧组/old.Tms"), "old");
    writeRawZip(home.file("MmsDepot.zip"), {{ToGbk("新组/a.Tms"), "new"}});
    // A good archive replaces the whole depot: the old group goes, and so does the zip.
    ASSERT_TRUE(ReplaceDepotFromArchive());
    EXPECT_EQ(home.readFile("MmsDepot/新组/a.Tms"), "new");
    EXPECT_FALSE(QFileInfo::exists(home.file("MmsDepot/旧组")));
    EXPECT_FALSE(QFileInfo::exists(home.file("MmsDepot.zip")));

    // A damaged archive fails and leaves both the depot and the zip as they were.
    const QByteArray junk = "PK\x03\x04 damaged";
    home.writeFile("MmsDepot.zip", junk);
    EXPECT_FALSE(ReplaceDepotFromArchive());
    EXPECT_EQ(home.readFile("MmsDepot/新组/a.Tms"), "new");
    EXPECT_EQ(home.readFile("MmsDepot.zip"), junk);

    // One escaping entry refuses the whole archive. Nothing lands outside the depot, the zip is
    // kept, and no MmsDepot.new staging folder is left.
    writeRawZip(home.file("MmsDepot.zip"), {{"g/a.Tms", "x"}, {"../escape.Tms", "x"}});
    EXPECT_FALSE(ReplaceDepotFromArchive());
    EXPECT_EQ(home.readFile("MmsDepot/新组/a.Tms"), "new");
    EXPECT_FALSE(QFileInfo::exists(home.file("escape.Tms")));
    EXPECT_TRUE(QFileInfo::exists(home.file("MmsDepot.zip")));
    EXPECT_FALSE(QFileInfo::exists(home.file("MmsDepot.new")));
}

namespace {
// Adds up the sizes of the files ListFiles returns for the folder.
qint64 BytesUnder(const QString& folder)
{
    qint64 n = 0;
    for (const QString& f : ListFiles(folder))
        n += QFileInfo(f).size();
    return n;
}
} // namespace

TEST(MmsZip, PackagesBeyondWhatAnMmsHoldsAreRefused)
{
    TempHome home;
    const qint64 MB = 1 << 20;
    const QByteArray ini = "MmsName=x\r\n";
    QList<TPart> manyFiles;
    // The loop runs from 0 to entries inclusive, which makes one file more than the limit allows.
    for (int i = 0; i <= kPackageLimits.entries; ++i)
        manyFiles << TPart{QStringLiteral("%1.txt").arg(i), "t"};
    QList<TPart> bigTogether{{"Config.ini", ini}};
    // Five pictures declared at 7 MB each, 35 MB in all.
    for (int i = 0; i < 5; ++i)
        bigTogether << TPart{QStringLiteral("%1.jpg").arg(i + 1), {}, "j", 7 * MB};
    const struct {
        const char* what;
        QList<TPart> parts;
    } cases[] = {
        {"a picture of a gigabyte", {{"Config.ini", ini}, {"1.jpg", {}, QByteArray(4096, '\0'), 1024 * MB}}},
        {"a manifest of 256 MB of line breaks", {{"Config.ini", ini, "\r\n", 256 * MB}}},
        {"more files than ten frames have", manyFiles},
        {"files that together pass the bound", bigTogether},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteZipParts(home.file("x.Tms"), c.parts)) << c.what;
        bool ok = true;
        EXPECT_TRUE(UnpackMms(home.file("x.Tms"), &ok).isEmpty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(PackageExtracts(home.file("x.Tms"))) << c.what;
        // However far a refused unpack got, the working folder must not hold more than the package
        // limit.
        EXPECT_LE(BytesUnder(TempPath()), kPackageLimits.totalBytes) << c.what;
    }
    // Up to the bounds a package unpacks.
    QList<TPart> full{{"Config.ini", ini + QByteArray(kPackageLimits.manifestBytes - ini.size() - 2, ';') + "\r\n"}};
    // Together with the manifest, which is padded to exactly manifestBytes (11 bytes of text, the
    // padding, then 2 for the CRLF), these entries - 1 sounds make exactly the entry limit. They
    // share at most the total byte bound, so the package sits right at its limits.
    for (int i = 1; i < kPackageLimits.entries; ++i)
        full << TPart{QStringLiteral("%1.wav").arg(i), {}, "w", kPackageLimits.totalBytes / kPackageLimits.entries};
    ASSERT_TRUE(WriteZipParts(home.file("full.Tms"), full));
    bool ok = false;
    EXPECT_EQ(UnpackMms(home.file("full.Tms"), &ok).value(0), "MmsName=x");
    EXPECT_TRUE(ok);
    // Every entry is extracted, the manifest included.
    EXPECT_EQ(ListFiles(TempPath()).size(), kPackageLimits.entries);
}

TEST(MmsDepot, AnArchiveBeyondWhatADepotHoldsLeavesTheDepot)
{
    TempHome home;
    writeAll(home.file("MmsDepot/旧组/old.Tms"), "old");
    QList<TPart> parts;
    // Each entry is one byte under the per-entry limit, and entries are added until their sum
    // passes totalBytes, so only the total breaks the bound.
    const qint64 each = kDepotLimits.entryBytes - 1;
    for (qint64 total = 0; total <= kDepotLimits.totalBytes; total += each)
        parts << TPart{QStringLiteral("组/%1.Tms").arg(parts.size()), {}, QByteArray(4096, '\0'), each};
    ASSERT_TRUE(WriteZipParts(home.file("MmsDepot.zip"), parts));
    // The refusal leaves the old depot, leaves no staging folder and keeps the archive.
    EXPECT_FALSE(ReplaceDepotFromArchive());
    EXPECT_EQ(home.readFile("MmsDepot/旧组/old.Tms"), "old");
    EXPECT_FALSE(QFileInfo::exists(home.file("MmsDepot.new")));
    EXPECT_TRUE(QFileInfo::exists(home.file("MmsDepot.zip")));
}

TEST(MmsDepot, UpgradeRewritesDurationsOnceAndLeavesTheRestAlone)
{
    TempHome home;
    // The old document has two "5s" durations and one already in milliseconds. Only the two become
    // "5000ms"; "12000ms" stays as it is.
    const QByteArray oldSmil = QByteArray("\xEF\xBB\xBF<smil>\r\n<par dur=\"5s\">\r\n<img region=\"Image\" src=\"1.jpg\"/>\r\n"
                                          "</par>\r\n<par dur=\"5s\">\r\n</par>\r\n<par dur=\"12000ms\">\r\n</smil>\r\n");
    const QByteArray pic(3000, '\x7f');
    const QByteArray ini = ToGbk("MmsName=问候\r\nImg0=1.jpg\r\n");
    // The upper-case ".TMS" extension is still upgraded. The package without a SMIL, the broken
    // one and the readme must come through byte for byte.
    writeRawZip(home.file("MmsDepot/节日/a.TMS"), {{"1.smil", oldSmil}, {"1.jpg", pic}, {"Config.ini", ini}});
    writeRawZip(home.file("MmsDepot/节日/nosmil.Tms"), {{"1.jpg", pic}});
    home.writeFile("MmsDepot/节日/broken.Tms", "not a zip");
    home.writeFile("MmsDepot/节日/readme.txt", "x");
    const QByteArray noSmil = readAll(home.file("MmsDepot/节日/nosmil.Tms"));

    UpgradeMmsTemplates();
    // The upgrade marks the depot version as 1 in the tool's ini.
    EXPECT_EQ(IniFile().ReadInteger("MmsDepot", "MmsDepotVer", 0), 1);
    ASSERT_TRUE(UnzipFile(home.file("MmsDepot/节日/a.TMS"), home.file("check")));
    QByteArray expected = oldSmil;
    expected.replace("<par dur=\"5s\">", "<par dur=\"5000ms\">");
    EXPECT_EQ(home.readFile("check/1.smil"), expected);
    EXPECT_EQ(home.readFile("check/1.jpg"), pic);
    EXPECT_EQ(home.readFile("check/Config.ini"), ini);
    EXPECT_EQ(readAll(home.file("MmsDepot/节日/nosmil.Tms")), noSmil);
    EXPECT_EQ(home.readFile("MmsDepot/节日/broken.Tms"), "not a zip");

    // A second start leaves the depot alone.
    writeRawZip(home.file("MmsDepot/节日/a.TMS"), {{"1.smil", oldSmil}});
    const QByteArray before = readAll(home.file("MmsDepot/节日/a.TMS"));
    UpgradeMmsTemplates();
    EXPECT_EQ(readAll(home.file("MmsDepot/节日/a.TMS")), before);
}

namespace {
// Every file below the folder, with its path relative to it.
QStringList TreeOf(const QString& folder)
{
    QStringList out;
    QDir base(folder);
    // A std::function is used so the lambda can call itself. Hidden entries and folders are listed
    // too, each relative to the starting folder.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            out << base.relativeFilePath(e.filePath());
            if (e.isDir())
                walk(e.filePath());
        }
    };
    walk(folder);
    return out;
}
} // namespace

// A depot archive of a few hundred kilobytes declaring half a gigabyte of
// packages that deflate to nothing is no depot of packages: refused at once,
// before anything is written, and the depot stays.
TEST(MmsDepot, ABombOfADepotIsRefusedAtOnceAndWritesNothing)
{
    TempHome home;
    writeAll(home.file("MmsDepot/旧组/old.Tms"), "old");
    QList<TPart> parts;
    for (int i = 0; i < 16; ++i)
        parts << TPart{QStringLiteral("组/%1.Tms").arg(i), {}, QByteArray(1 << 20, '\0'), 32 << 20};
    ASSERT_TRUE(WriteZipPartsDeflated(home.file("MmsDepot.zip"), parts));
    ASSERT_LT(QFileInfo(home.file("MmsDepot.zip")).size(), 1 << 20);
    // A snapshot of the whole home folder, compared afterwards to show that nothing was written
    // anywhere.
    const QStringList before = TreeOf(home.path());
    QString why;
    // This thread's CPU time must stay under a second, which shows the refusal does not inflate
    // the 512 MB.
    const qint64 cpu = ThreadCpuMs();
    EXPECT_FALSE(ReplaceDepotFromArchive(&why));
    EXPECT_LT(ThreadCpuMs() - cpu, 1000);
    EXPECT_EQ(why, DepotArchiveTooBigText);
    EXPECT_EQ(TreeOf(home.path()), before);
    EXPECT_EQ(home.readFile("MmsDepot/旧组/old.Tms"), "old");
}

// What an unpack comes to: the archive's own size, what it declares against what
// it is, and the disk's reserve are each told before a byte is written.
TEST(MmsZip, UnpacksAreBoundedByTheFileAndTheDisk)
{
    TempHome home;
    // Packages hold pictures and sounds that deflate no further: random bytes.
    QByteArray noise(3 << 20, '\0');
    QRandomGenerator rng(7);
    // Three megabytes of random words from the fixed seed 7, so the data does not deflate and
    // every run sees the same bytes.
    rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(WriteZipParts(home.file("depot.zip"), {{"组/a.Tms", noise}, {"组/b.Tms", noise.left(1000)}}));
    // 4096 bytes of 'x' declared as 8 MB are refused under the depot limits, but accepted under
    // the package limits.
    ASSERT_TRUE(WriteZipParts(home.file("tight.zip"), {{"组/a.Tms", {}, QByteArray(4096, 'x'), 8 << 20}}));
    {
        QFile f(home.file("sparse.Tms"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize extends the file one byte past the largest package size without writing any data
        // into it.
        ASSERT_TRUE(f.resize(kPackageFileBytes + 1));
    }
    // The reserve is set one tebibyte above the disk's free space, so any unpack with these limits
    // must report NoSpace.
    TUnzipLimits noRoom = kDepotLimits;
    noRoom.keepFree = FreeDiskBytes(home.path()) + (qint64(1) << 40);
    const struct {
        const char* what;
        QString archive;
        TUnzipLimits limits;
        TUnzipResult result;
    } cases[] = {
        {"a depot of packages", home.file("depot.zip"), kDepotLimits, TUnzipResult::Ok},
        {"eight megabytes deflated to nothing", home.file("tight.zip"), kDepotLimits, TUnzipResult::TooBig},
        {"the same as a package, where texts deflate well", home.file("tight.zip"), kPackageLimits, TUnzipResult::Ok},
        {"a file bigger than any package", home.file("sparse.Tms"), kPackageLimits, TUnzipResult::TooBig},
        {"a disk that cannot keep its reserve", home.file("depot.zip"), noRoom, TUnzipResult::NoSpace},
    };
    for (const auto& c : cases) {
        // Clearing out before each case means the nothing-written check sees only this case.
        DeleteDirTree(home.file("out"));
        const qint64 cpu = ThreadCpuMs();
        EXPECT_EQ(Unzip(c.archive, home.file("out"), c.limits), c.result) << c.what;
        if (c.result != TUnzipResult::Ok) {
            EXPECT_FALSE(QFileInfo::exists(home.file("out"))) << c.what << ": nothing written";
            EXPECT_LT(ThreadCpuMs() - cpu, 1000) << c.what;
        } else {
            EXPECT_FALSE(TreeOf(home.file("out")).isEmpty()) << c.what;
        }
    }
    // A final unpack checks that the bytes of both entries come through exactly.
    ASSERT_EQ(Unzip(home.file("depot.zip"), home.file("out"), kDepotLimits), TUnzipResult::Ok);
    EXPECT_EQ(home.readFile("out/组/b.Tms"), noise.left(1000));
    EXPECT_EQ(home.readFile("out/组/a.Tms"), noise);
}

// A depot that takes a while to unpack says so on screen while it runs; a small
// one shows nothing.
TEST(MmsDepot, ALongUnpackShowsANoticeThatRuns)
{
    TempHome home;
    QStringList shown;
    int hidden = 0;
    // Installs show and hide callbacks that record every notice text and count the hides.
    SetWaitNotice({[&](const QString& text) { shown << text; }, [&] { ++hidden; }});
    struct TReset {
        // The destructor removes the callbacks even when an ASSERT leaves the test early, so later
        // tests are not affected.
        ~TReset() { SetWaitNotice({}); }
    } reset;
    // Three entries of half kLongUnpackBytes each put the depot over the long-unpack threshold.
    // The expected text gives 6.0MB in total for the three.
    QByteArray noise(kLongUnpackBytes / 2, '\0');
    QRandomGenerator rng(11);
    rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(WriteZipParts(home.file("MmsDepot.zip"), {{"组/a.Tms", noise}, {"组/b.Tms", noise}, {"组/c.Tms", noise}}));
    ASSERT_TRUE(ReplaceDepotFromArchive());
    // At least a first notice at 0 of the total and a last one at the full total, followed by a
    // single hide.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.first(), DepotUnpackingText(0, 3 * noise.size()));
    EXPECT_EQ(shown.last(), DepotUnpackingText(3 * noise.size(), 3 * noise.size()));
    EXPECT_EQ(shown.first(), QStringLiteral("正在更新彩信仓库，请稍候……（已解压0.0MB，共6.0MB）"));
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(home.readFile("MmsDepot/组/c.Tms"), noise);

    shown.clear();
    hidden = 0;
    // A one-byte depot shows no notice and never hides one.
    writeRawZip(home.file("MmsDepot.zip"), {{"组/small.Tms", "x"}});
    ASSERT_TRUE(ReplaceDepotFromArchive());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(hidden, 0);
}

// Why a template could not be deleted, in the user's words, by the system's reason.
TEST(MmsDepot, ADeleteRefusalSaysWhyInChinese)
{
    const struct {
        int error;
        const char* said;
    } cases[] = {
        {EACCES, "无法删除彩信模板“春节.Tms”：没有删除该文件的权限（请检查所在文件夹的权限）。"},
        {EPERM, "无法删除彩信模板“春节.Tms”：没有删除该文件的权限（请检查所在文件夹的权限）。"},
        {EROFS, "无法删除彩信模板“春节.Tms”：文件所在的磁盘是只读的。"},
        {EBUSY, "无法删除彩信模板“春节.Tms”：文件正被其他程序使用。"},
        {EISDIR, "无法删除彩信模板“春节.Tms”：这是一个文件夹，不是彩信模板。"},
        {ENAMETOOLONG, "无法删除彩信模板“春节.Tms”：系统错误（错误码36）。"},
    };
    // Only the file name appears in the text, not its folders. ENAMETOOLONG has no wording of its
    // own and falls back to the generic text, which carries the number (36 on Linux).
    for (const auto& c : cases)
        EXPECT_EQ(DeletePackageFailedText("/x/MmsDepot/节日/春节.Tms", c.error), c.said) << c.error;
    TempHome home;
    home.writeFile("MmsDepot/节日/a.Tms", "x");
    QString why;
    EXPECT_TRUE(DeletePackageFile(home.file("MmsDepot/节日/a.Tms"), &why));
    EXPECT_FALSE(QFileInfo::exists(home.file("MmsDepot/节日/a.Tms")));
    // Already gone is as good as deleted.
    EXPECT_TRUE(DeletePackageFile(home.file("MmsDepot/节日/a.Tms"), &why));
    EXPECT_TRUE(why.isEmpty());
}
