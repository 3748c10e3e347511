// The editor's model in the working folder: pictures, texts, sounds, the SMIL
// document and saving, with pictures and sounds made by the test.
#include "TempHome.h"

#include "mmstool/MmsEditor.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsState.h"
#include "platform/Gbk.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Zimbrel;

namespace {
// A 1x1 GIF padded by a comment block to exactly size bytes.
QByteArray gifOfSize(int size)
{
    // Builds the file as header, one comment extension and the image block, then the closing ';'.
    // rest is what the comment's sub-blocks must fill: size minus the 34 bytes of head and image,
    // the 1-byte ';', and the 3 bytes of the comment's introducer and its closing zero. For size
    // 100, rest is 62, giving one sub-block of length byte 61 plus 61 'c's, so 19 + 2 + 62 + 1 +
    // 15 + 1 = 100. Sizes below 38 leave rest at or under zero and always give 38 bytes.
    const QByteArray head("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const QByteArray image(",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    QByteArray comment("\x21\xfe", 2);
    int rest = size - int(head.size() + image.size()) - 1 - 3;
    while (rest > 0) {
        int chunk = qMin(256, rest);
        // A last sub-block of 1 would be a zero length byte with no data, so this one gives up a
        // byte to leave 2 behind.
        if (rest - chunk == 1)
            --chunk;
        comment += char(chunk - 1);
        comment += QByteArray(chunk - 1, 'c');
        rest -= chunk;
    }
    comment += '\0';
    return head + comment + image + ';';
}

// Left half transparent, right half red.
QByteArray pngHalfRed(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        // The painter is scoped so that it finishes before the image is saved; w - w / 2 covers
        // odd widths (w = 5 paints from x = 2, 3 pixels wide).
        QPainter p(&img);
        p.fillRect(w / 2, 0, w - w / 2, h, Qt::red);
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

QByteArray jpegOf(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return out;
}

// The first value of the first quantisation table (3 at quality 90, 8 at 75).
int firstQuantValue(const QByteArray& jpeg)
{
    // Skips the marker (2 bytes), the segment length (2) and the precision/table byte (1) to reach
    // the first table value; -1 means no table marker was found.
    const int at = int(jpeg.indexOf(QByteArray("\xff\xdb", 2)));
    return at < 0 ? -1 : uchar(jpeg[at + 5]);
}

QStringList namesIn(const QString& folder)
{
    QStringList out;
    // Only the file names, in ListFiles order, so tests compare them against exact lists.
    for (const QString& f : ListFiles(folder))
        out << QFileInfo(f).fileName();
    return out;
}

class MmsEditModel : public ::testing::Test {
protected:
    // These globals are shared with the model under test: a 10 KB limit, and scaling off with a
    // 220x180 target unless a test turns it on.
    void SetUp() override
    {
        MmsSize = 10;
        ImgStretch = false;
        ImgWidth = 220;
        ImgHeight = 180;
        model.New();
    }
    // Tests switch ImgStretch on, so it is put back here.
    void TearDown() override { ImgStretch = false; }
    // Writes under the temporary home and returns the absolute path, ready to be passed to the
    // model.
    QString write(const QString& name, const QByteArray& data)
    {
        home.writeFile(name, data);
        return home.file(name);
    }
    QString temp(const QString& name) const { return TempPath() + name; }
    TempHome home;
    TMmsEditModel model;
};
} // namespace

TEST_F(MmsEditModel, SavingNothingWritesNoPackage)
{
    QString package;
    // An empty model is refused before any folder is made, so TmsTemp must not exist afterwards.
    const TRefusal r = model.Save(TmsTempPath(), "空", &package);
    EXPECT_EQ(r.Text, "没有内容可以保存！");
    EXPECT_TRUE(package.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TmsTempPath()));
}

TEST_F(MmsEditModel, ATitleGbkCannotHoldWritesNoPackage)
{
    // The model's methods return a TRefusal that is false on success, hence ASSERT_FALSE for each
    // step that must work.
    ASSERT_FALSE(model.SetTypedText(0, "新年好", "5"));
    model.SetName(QString::fromUtf8("春节\xF0\x9F\x98\x80"));
    QString package;
    // The title comes from SetName while the file name comes from this argument; the emoji is
    // reported as the 3rd character, so positions count whole characters.
    const TRefusal r = model.Save(TmsTempPath(), "春节", &package);
    EXPECT_EQ(r.Text, "彩信标题中含有无法用GBK保存的字符“😀”（U+1F600，第3个字），请修改标题！");
    EXPECT_TRUE(package.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TmsTempPath() + "春节.Tms"));
    model.SetName("春节");
    EXPECT_FALSE(model.Save(TmsTempPath(), "春节", &package));
    EXPECT_EQ(package, TmsTempPath() + "春节.Tms");
}

TEST_F(MmsEditModel, PackageSizeLimitAtItsBorder)
{
    // The SMIL document of one text frame, as the save writes it.
    TMmsManifest m;
    m.SetValue("Txt0", "1.txt");
    m.SetValue("FrameTime0", "5");
    const int smil = 3 + int(TSmilWriter::Build(m).toUtf8().size());
    const int fits = MmsSize * 1024 - 1 - smil; // the last byte that still measures MmsSize KB
    QString package;
    // At MmsSize 10, fits + smil is 10239; one more byte of text brings it to 10240, a full 10 KB,
    // which is refused.
    ASSERT_FALSE(model.SetTypedText(0, QString(fits + 1, 'a'), "5"));
    TRefusal r = model.Save(TmsTempPath(), "大", &package);
    EXPECT_EQ(r.Text, "彩信文件不得大于10K！");
    EXPECT_TRUE(package.isEmpty());
    // A refused save leaves the typed text in Temp.
    EXPECT_EQ(FileSizeOf(temp("1.txt")), fits + 1); // the work stays
    ASSERT_FALSE(model.SetTypedText(0, QString(fits, 'a'), "5"));
    r = model.Save(TmsTempPath(), "大", &package);
    EXPECT_FALSE(r) << r.Text.toStdString();
    EXPECT_EQ(package, TmsTempPath() + "大.Tms");
    EXPECT_EQ(GetMmsSize(), MmsSize);
}

TEST_F(MmsEditModel, GifLimitInWholeKilobytes)
{
    // 11263 bytes is still 10 whole KB (11263 / 1024 = 10) while 11264 is 11, so the picture limit
    // is on whole kilobytes rather than on 10240 bytes.
    const QString fits = write("fits.gif", gifOfSize(10 * 1024 + 1023));
    const QString over = write("over.gif", gifOfSize(11 * 1024));
    ASSERT_EQ(QFileInfo(fits).size(), 10 * 1024 + 1023);
    EXPECT_EQ(model.SetPicture(2, over, "7").Text, "图片大小请不要大于10K！");
    EXPECT_TRUE(model.Manifest().Value("Img2").isEmpty());
    EXPECT_TRUE(model.Manifest().Value("FrameTime2").isEmpty());
    const TRefusal r = model.SetPicture(2, fits, "7");
    EXPECT_FALSE(r) << r.Text.toStdString();
    // Frame 2 gets the file name 3.gif: files are named after the frame number plus one.
    EXPECT_EQ(model.Manifest().Value("Img2"), "3.gif");
    EXPECT_EQ(model.Manifest().Value("FrameTime2"), "7");
    // Copied as it is, even with scaling on.
    ImgStretch = true;
    // With ImgStretch on, a GIF is still taken byte for byte.
    ASSERT_FALSE(model.SetPicture(2, fits, "7"));
    QFile f(temp("3.gif"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), gifOfSize(10 * 1024 + 1023));
}

TEST_F(MmsEditModel, PngBecomesAStretchedJpegOnWhite)
{
    ImgStretch = true;
    // The 1000x500 PNG is scaled to the 220x180 from SetUp without keeping its shape.
    const QString png = write("wide.png", pngHalfRed(1000, 500));
    ASSERT_FALSE(model.SetPicture(0, write("old.gif", gifOfSize(100)), "5"));
    ASSERT_TRUE(QFile::exists(temp("1.gif")));
    ASSERT_FALSE(model.SetPicture(0, png, "5"));
    EXPECT_EQ(model.Manifest().Value("Img0"), "1.jpg");
    // Replacing a frame's picture removes its earlier file, so only 1.jpg is left.
    EXPECT_EQ(namesIn(TempPath()), QStringList({"1.jpg"})); // the frame's GIF went
    QImageReader r(temp("1.jpg"));
    EXPECT_EQ(r.format(), "jpeg");
    const QImage out = r.read();
    EXPECT_EQ(out.size(), QSize(220, 180));
    const QColor left = out.pixelColor(20, 90);
    const QColor right = out.pixelColor(200, 90);
    EXPECT_GT(left.red() + left.green() + left.blue(), 3 * 240) << "transparency is white";
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.green(), 60);
    QFile f(temp("1.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Per firstQuantValue, 3 marks quality 90.
    EXPECT_EQ(firstQuantValue(f.readAll()), 3) << "quality 90";
}

TEST_F(MmsEditModel, PictureRefusalsKeepTheFrame)
{
    // The kept frame: each refusal below passes time 9 and must leave both the file 2.jpg and the
    // time 5 untouched.
    ASSERT_FALSE(model.SetPicture(1, write("keep.jpg", jpegOf(40, 30)), "5"));
    ASSERT_EQ(model.Manifest().Value("Img1"), "2.jpg");
    struct Case {
        const char* name;
        QByteArray data;
        const char* message;
    };
    // Format is decided by the extension first (JPEG data named .bmp or with no extension is
    // refused), and only then by whether the data opens.
    const Case cases[] = {
        {"a.bmp", jpegOf(10, 10), "不支持的彩信图片格式！"},
        {"noext", jpegOf(10, 10), "不支持的彩信图片格式！"},
        {"broken.jpg", "not a picture", "打开图片出错！"},
        {"broken.png", QByteArray(5000, 'x'), "打开图片出错！"},
        {"broken.gif", "GIF89a", "打开图片出错！"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.SetPicture(1, write(c.name, c.data), "9").Text, c.message) << c.name;
        EXPECT_EQ(model.Manifest().Value("Img1"), "2.jpg") << c.name;
        EXPECT_EQ(model.Manifest().Value("FrameTime1"), "5") << c.name;
        EXPECT_TRUE(QFile::exists(temp("2.jpg"))) << c.name;
    }
    // Without scaling the file is copied unchanged under the frame's number.
    const QByteArray jpeg = jpegOf(300, 200);
    // The upper-case extension is kept, and 2.jpg is replaced rather than left beside it.
    ASSERT_FALSE(model.SetPicture(1, write("photo.JPG", jpeg), "5"));
    EXPECT_EQ(model.Manifest().Value("Img1"), "2.JPG");
    EXPECT_EQ(namesIn(TempPath()), QStringList({"2.JPG"}));
    model.DeletePicture(1);
    EXPECT_TRUE(model.Manifest().Value("Img1").isEmpty());
    // Deleting removes the key from the manifest, not just its value.
    EXPECT_FALSE(model.Manifest().Lines().join("\n").contains("Img1"));
    EXPECT_TRUE(namesIn(TempPath()).isEmpty());
}

TEST_F(MmsEditModel, TextFilesAreKeptInGbk)
{
    QString text;
    // The limit is in bytes.
    EXPECT_EQ(model.ReadTextFile(write("over.txt", QByteArray(10 * 1024 + 1, 'a')), &text).Text,
              "您所选择的文件过大，请选择小于10K的文件！");
    // Text files are limited in bytes: 10240 passes and 10241 is refused, unlike pictures, whose
    // limit is in whole kilobytes.
    EXPECT_FALSE(model.ReadTextFile(write("fits.txt", QByteArray(10 * 1024, 'a')), &text));
    // UTF-8 is converted; GBK files are read as they are.
    const QString utf8 = write("utf8.txt", QString("春眠不觉晓").toUtf8());
    ASSERT_FALSE(model.ReadTextFile(utf8, &text));
    EXPECT_EQ(text, "春眠不觉晓");
    // Frame 3 is stored as 4.txt, converted to GBK.
    ASSERT_FALSE(model.PutTextFile(3, utf8, text, "6"));
    EXPECT_EQ(model.Manifest().Value("Txt3"), "4.txt");
    EXPECT_EQ(home.readFile("Temp/4.txt"), ToGbk("春眠不觉晓"));
    EXPECT_EQ(model.FrameText(3), "春眠不觉晓");
    // GBK files are read as GBK, also those whose bytes pass as UTF-8 ("一" is D2 BB).
    for (const QString& gbk : {QString("处处闻啼鸟"), QString("一"), QString("一二")}) {
        ASSERT_FALSE(model.ReadTextFile(write("gbk.txt", ToGbk(gbk)), &text));
        EXPECT_EQ(text, gbk);
    }
    for (const QString& utf8 : {QString("abc"), QString("café 咖啡"), QString("一")}) {
        ASSERT_FALSE(model.ReadTextFile(write("u.txt", utf8.toUtf8()), &text));
        EXPECT_EQ(text, utf8);
    }
    EXPECT_EQ(model.ReadTextFile(write("emoji.txt", QString::fromUtf8("笑\xF0\x9F\x98\x80").toUtf8()), &text).Text,
              "文本中含有无法用GBK保存的字符“😀”（U+1F600，第1行第2个字），请修改后再选择！");
    EXPECT_EQ(model.SetTypedText(3, QString::fromUtf8("笑\xF0\x9F\x98\x80"), "6").Text,
              "文本中含有无法用GBK保存的字符“😀”（U+1F600，第1行第2个字），请修改后再选择！");
    // The refused emoji text left the frame's earlier file as it was.
    EXPECT_EQ(home.readFile("Temp/4.txt"), ToGbk("春眠不觉晓"));
    // A typed text replaces the frame's file of another extension.
    ASSERT_FALSE(model.PutTextFile(3, write("poem.TXT", "x"), "abc", "6"));
    EXPECT_EQ(model.Manifest().Value("Txt3"), "4.TXT");
    ASSERT_FALSE(model.SetTypedText(3, "夜来风雨声", "6"));
    EXPECT_EQ(model.Manifest().Value("Txt3"), "4.txt");
    EXPECT_EQ(namesIn(TempPath()), QStringList({"4.txt"}));
    model.DeleteText(3);
    EXPECT_TRUE(model.Manifest().IsEmpty() || model.Manifest().Value("Txt3").isEmpty());
    EXPECT_TRUE(namesIn(TempPath()).isEmpty());
}

TEST_F(MmsEditModel, SoundsAndRecordings)
{
    const QString ring = write("ring.mid", QByteArray(10 * 1024, 'm'));
    // Ringtones pass at 10240 bytes and are refused at 10241.
    EXPECT_EQ(model.SetSoundFile(0, write("big.mp3", QByteArray(10 * 1024 + 1, 'm')), "5").Text,
              "铃声文件大小不允许大于10K！");
    ASSERT_FALSE(model.SetSoundFile(0, ring, "5"));
    const QString first = model.Manifest().Value("Radio0");
    EXPECT_TRUE(first.endsWith(".mid"));
    // The ringtone is renamed to a 17-character base name plus ".mid".
    EXPECT_EQ(first.size(), 17 + 4);
    // A recording kept elsewhere comes in under a fresh name with its wave.
    QByteArray amr("#!AMR\n");
    // 150 frames of 27 bytes plus the 6-byte header make 4056 bytes.
    for (int i = 0; i < 150; ++i) // 3 seconds of 10.2 kbit/s frames
        amr += char(6 << 3 | 4) + QByteArray(26, 'a');
    const QString rec = write("rec/my.amr", amr);
    // The wave beside the recording shares its base name and is brought along under the new name.
    write("rec/my.wav", "RIFF");
    EXPECT_EQ(model.SetRecording(0, write("rec/huge.amr", QByteArray(10 * 1024 + 1, 'a')), "5").Text, "录音文件大于10K！");
    ASSERT_FALSE(model.SetRecording(0, rec, "5"));
    const QString name = model.Manifest().Value("Radio0");
    ASSERT_TRUE(name.endsWith(".amr"));
    const QString wav = QFileInfo(name).completeBaseName() + ".wav";
    EXPECT_EQ(namesIn(TempPath()), QStringList({name, wav})); // the ringtone went
    EXPECT_EQ(AmrSeconds(model.SoundPath(0)), 3);
    // 4056 / 1024 + 1 gives 4, counting only the .amr.
    EXPECT_EQ(GetMmsSize(), int(amr.size() / 1024) + 1); // the wave does not count
    model.DeleteSound(0);
    EXPECT_TRUE(model.Manifest().Value("Radio0").isEmpty());
    EXPECT_TRUE(namesIn(TempPath()).isEmpty());
    // An empty result removes the frame's sound.
    ASSERT_FALSE(model.SetSoundFile(4, ring, "5"));
    // An empty recording path removes the ringtone set on frame 4.
    ASSERT_FALSE(model.SetRecording(4, QString(), "5"));
    EXPECT_TRUE(model.Manifest().Value("Radio4").isEmpty());
}

TEST_F(MmsEditModel, SmilDocumentFollowsTheManifest)
{
    ASSERT_FALSE(model.SetTypedText(0, "一", "3"));
    ASSERT_FALSE(model.SetTypedText(2, "三", "12"));
    // Each frame's time in seconds becomes dur in milliseconds ("3" gives 3000ms), lines end in
    // CRLF, and frames without a picture have no img element.
    const QString first = model.WriteSmil();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(model.Manifest().Value("SmilPath"), QFileInfo(first).fileName());
    const QString doc = LoadUtf8File(first);
    EXPECT_EQ(doc.count("<par "), 2);
    EXPECT_TRUE(doc.contains("<par dur=\"3000ms\">\r\n<text region=\"Text\" src=\"1.txt\"/>\r\n</par>"));
    EXPECT_TRUE(doc.contains("<par dur=\"12000ms\">"));
    EXPECT_FALSE(doc.contains("<img"));
    // A stale document of a loaded package goes with the previous one.
    write("Temp/20200101000000000.smil", "old");
    // Writing again removes every other .smil in Temp, the stale one included, leaving only the
    // new document.
    const QString second = model.WriteSmil();
    EXPECT_EQ(namesIn(TempPath()).filter(".smil"), QStringList({QFileInfo(second).fileName()}));
}

TEST_F(MmsEditModel, AnOlderPackageIsSavedInFull)
{
    // A package whose manifest lacks the time of a filled frame.
    write("Temp/1.txt", ToGbk("你好"));
    TMmsManifest m;
    m.SetValue("Txt0", "1.txt");
    // The manifest is written as CONFIG.INI with no FrameTime0.
    ASSERT_TRUE(m.Save(home.file("Temp/CONFIG.INI"))); // names are compared without regard to case
    ASSERT_TRUE(ZipFiles(home.file("old.Tms"), ListFiles(TempPath())));
    ASSERT_TRUE(model.Load(home.file("old.Tms")));
    // The missing time is read as 5 seconds.
    EXPECT_TRUE(LoadUtf8File(model.WriteSmil()).contains("<par dur=\"5000ms\">"));
    EXPECT_EQ(model.FrameTime(0), "5");
    QString package;
    ASSERT_FALSE(model.Save(TmsTempPath(), "旧", &package));
    UnpackMms(package);
    // After unpacking, only Config.ini is present; the upper-case name is not carried beside it.
    EXPECT_EQ(namesIn(TempPath()).filter(".ini", Qt::CaseInsensitive), QStringList({"Config.ini"}));
}

TEST_F(MmsEditModel, RefusedNamesWriteNothing)
{
    ASSERT_FALSE(model.SetTypedText(0, "内容", "5"));
    // Empty or blank names, path separators, "..", control characters and DEL are each refused
    // with a message about the name.
    const char* bad[] = {"", "   ", "/", "a/b", "\\", "a\\b", "..", "a..b", "a\tb", "a\nb", "\x7f"};
    for (const char* name : bad) {
        QString package;
        const TRefusal r = model.Save(TmsTempPath(), QString::fromUtf8(name), &package);
        EXPECT_TRUE(r) << name;
        EXPECT_TRUE(r.Text.startsWith("彩信名称")) << name;
        EXPECT_TRUE(package.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(TmsTempPath()));
    QString package;
    // Spaces and single dots inside a name are accepted, and ".Tms" is added after ".v2".
    EXPECT_FALSE(model.Save(TmsTempPath(), "春节 问候.v2", &package));
    EXPECT_TRUE(QFile::exists(TmsTempPath() + "春节 问候.v2.Tms"));
}

TEST_F(MmsEditModel, APackageIsReplacedOnlyByACompleteOne)
{
    ASSERT_FALSE(model.SetTypedText(0, "新", "5"));
    QString package;
    // The package is larger than every file that goes into it: a file size limit
    // between the two lets them be written and cuts the package short.
    ASSERT_FALSE(model.Save(TmsTempPath(), "q", &package));
    // Measures the whole package and the largest file that goes into it.
    const qint64 whole = QFileInfo(package).size();
    qint64 largest = 0;
    for (const QString& f : ListFiles(TempPath()))
        largest = std::max(largest, QFileInfo(f).size());
    ASSERT_LT(largest + 16, whole);
    write("TmsTemp/p.Tms", "the old package");
    {
        // SIGXFSZ is ignored so that writing past the limit makes the write fail instead of ending
        // the test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit cut = was;
        // Halfway between the two sizes: for a largest file of 100 bytes and a 300-byte package
        // this gives 200.
        cut.rlim_cur = rlim_t(largest + (whole - largest) / 2);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
        // The limit and the signal handler are restored straight after the save, before any
        // expectation can fail.
        const TRefusal r = model.Save(TmsTempPath(), "p", &package);
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(r.Text, "彩信保存失败！");
    }
    EXPECT_EQ(home.readFile("TmsTemp/p.Tms"), "the old package");
    // Hidden entries are listed too, so no partly written package is left next to the old one.
    EXPECT_EQ(QDir(TmsTempPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.Tms", "q.Tms"}));
    ASSERT_FALSE(model.Save(TmsTempPath(), "p", &package));
    TMmsEditModel again;
    ASSERT_TRUE(again.Load(package));
    EXPECT_EQ(again.FrameText(0), "新");
}

TEST_F(MmsEditModel, AFailedLoadKeepsTheWork)
{
    ASSERT_FALSE(model.SetTypedText(0, "我的", "5"));
    // A file that is not a zip and a missing file both fail without touching the current work.
    EXPECT_FALSE(model.Load(write("bad.Tms", "no zip")));
    EXPECT_FALSE(model.Load(home.file("missing.Tms")));
    EXPECT_EQ(model.FrameText(0), "我的");
    EXPECT_EQ(home.readFile("Temp/1.txt"), ToGbk("我的"));
    // A failed load must not leave a stash folder behind.
    EXPECT_FALSE(QFileInfo::exists(StashPath() + "1"));
}

TEST_F(MmsEditModel, StashPutsTheWorkingFolderBack)
{
    write("Temp/page.jpg", "page");
    {
        // While the stash lives, Temp is moved away; when it ends, the old contents come back and
        // anything written in between is dropped.
        TWorkingFolderStash page;
        EXPECT_FALSE(QFileInfo::exists(TempPath()));
        write("Temp/other.txt", "other");
    }
    EXPECT_EQ(namesIn(TempPath()), QStringList({"page.jpg"}));
    {
        TWorkingFolderStash page;
        write("Temp/new.txt", "new");
        // Drop keeps what is in Temp now and removes the stash.
        page.Drop();
    }
    EXPECT_EQ(namesIn(TempPath()), QStringList({"new.txt"}));
    EXPECT_TRUE(ListSubDirs(StashPath()).isEmpty());
    DeleteDirTree(TempPath());
    {
        // Without a Temp to stash, whatever is written meanwhile is removed again at the end.
        TWorkingFolderStash none;
        write("Temp/x.txt", "x");
    }
    EXPECT_FALSE(QFileInfo::exists(TempPath()));
}

// A photo of megabytes that the package keeps as it is can never be sent: it is
// refused by its size before it is decoded. Scaled, the same photo is taken.
TEST_F(MmsEditModel, APictureKeptAsItIsIsMeasuredBeforeItIsDecoded)
{
    // The 20 MB of padding follows the JPEG data, so the photo still decodes when scaled.
    const QString photo = write("photo.jpg", jpegOf(640, 480) + QByteArray(20 << 20, 'p'));
    const QString fits = write("fits.jpg", jpegOf(40, 30));
    // Padded to 11263 bytes, the largest size that still measures 10 KB.
    const QString border = write("border.png", pngHalfRed(20, 20) + QByteArray(10 * 1024 + 1023 - pngHalfRed(20, 20).size(), 'p'));
    const struct {
        const char* what;
        QString file;
        bool stretch;
        QString said;
    } cases[] = {
        {"a 20 MB photo kept as it is", photo, false, "图片大小请不要大于10K！"},
        {"the largest picture kept as it is", border, false, ""},
        {"a small photo kept as it is", fits, false, ""},
        {"a 20 MB photo scaled", photo, true, ""},
    };
    for (const auto& c : cases) {
        ImgStretch = c.stretch;
        // Each case starts from an empty frame.
        model.DeletePicture(0);
        EXPECT_EQ(model.SetPicture(0, c.file, "5").Text, c.said) << c.what;
        EXPECT_EQ(model.Manifest().Value("Img0").isEmpty(), !c.said.isEmpty()) << c.what;
    }
    QImageReader r(temp("1.jpg"));
    // The last case, the scaled photo, leaves a 220x180 JPEG.
    EXPECT_EQ(r.read().size(), QSize(220, 180));
}

// The editor keeps no package that shows nothing: a loaded picture that does not
// decode and a text file with nothing in it are refused as the send refuses them.
TEST_F(MmsEditModel, APackageThatShowsNothingIsNotSaved)
{
    QString text;
    // Whitespace and line breaks alone, the full-width space included, count as no content, the
    // same as an empty file.
    EXPECT_EQ(model.ReadTextFile(write("blank.txt", ToGbk(" \r\n　\r\n")), &text).Text,
              "所选择的文本文件没有内容，请重新选择！");
    EXPECT_EQ(model.ReadTextFile(write("empty.txt", ""), &text).Text, "所选择的文本文件没有内容，请重新选择！");
    // A package from elsewhere whose picture is a text.
    write("Temp/1.jpg", QByteArray(3000, 't'));
    write("Temp/2.txt", ToGbk("你好"));
    // Load takes the package as it is; the picture that is really text is only caught on Save,
    // which names the frame from 1.
    ASSERT_TRUE(TMmsManifest({"Img0=1.jpg", "Txt1=2.txt", "FrameTime0=5", "FrameTime1=5"}).Save(temp("Config.ini")));
    ASSERT_TRUE(ZipFiles(home.file("fake.Tms"), ListFiles(TempPath())));
    ASSERT_TRUE(model.Load(home.file("fake.Tms")));
    QString package;
    EXPECT_EQ(model.Save(TmsTempPath(), "假", &package).Text,
              "打开图片出错！第1帧的图片“1.jpg”不是可以显示的图片，请重新选择或编辑彩信！");
    EXPECT_TRUE(package.isEmpty());
    // No package is written for the refused save.
    EXPECT_FALSE(QFileInfo::exists(TmsTempPath() + QDate::currentDate().toString("yyyyMMdd") + "/假.Tms"));
    model.DeletePicture(0);
    EXPECT_FALSE(model.Save(TmsTempPath(), "假", &package));
    EXPECT_FALSE(package.isEmpty());
}

// A text GBK cannot hold is refused naming its first such character and where it is.
TEST(MmsGbkText, TheRefusalNamesTheCharacter)
{
    const struct {
        QString text;
        QString said;
    } cases[] = {
        {QString::fromUtf8("笑\xF0\x9F\x98\x80"), "文本中含有无法用GBK保存的字符“😀”（U+1F600，第1行第2个字），请修改后再选择！"},
        {QString::fromUtf8("第一行\r\n第二行¥x"), "文本中含有无法用GBK保存的字符“¥”（U+00A5，第2行第4个字），请修改后再选择！"},
        {QString::fromUtf8("一\n二\n\xE2\x80\x8B"), "文本中含有无法用GBK保存的字符（U+200B，第3行第1个字），请修改后再选择！"},
        {QString::fromUtf8("\xF0\xA0\x80\x80\xC2\xA5"), "文本中含有无法用GBK保存的字符“𠀀”（U+20000，第1行第1个字），请修改后再选择！"},
    };
    // Lines count CRLF or LF once and columns count whole characters (¥ after three characters is
    // the 4th). The zero-width space is named only by its code point, and for U+20000 followed by
    // ¥ only the first character is reported.
    for (const auto& c : cases) {
        QByteArray gbk;
        EXPECT_FALSE(TextToGbk(c.text, &gbk));
        EXPECT_EQ(GbkRefusedText(c.text), c.said);
    }
    // Title refusals give a position without a line.
    EXPECT_EQ(TitleRefusal(QString::fromUtf8("春节¥快乐")).Text,
              "彩信标题中含有无法用GBK保存的字符“¥”（U+00A5，第3个字），请修改标题！");
    char32_t ch = 0;
    int line = 0, column = 0;
    // Returns false for text that GBK can hold entirely, CRLF included.
    EXPECT_FALSE(FindNonGbk(QStringLiteral("处处闻啼鸟\r\n夜来风雨声"), &ch, &line, &column));
}
