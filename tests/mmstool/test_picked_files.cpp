// What the tool reads from a file the user picked: a pipe or a folder under a
// file's name is refused at once, nothing waits on it, and the working folder
// stays as it was; texts that are not Unicode are GB18030.
#include "Fifo.h"
#include "TempHome.h"

#include "mmstool/MmsEditor.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecipients.h"
#include "mmstool/MmsState.h"
#include "platform/Gbk.h"
#include "platform/PickedFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
QStringList namesIn(const QString& folder)
{
    QStringList out;
    for (const QString& f : ListFiles(folder))
        out << QFileInfo(f).fileName();
    return out;
}
} // namespace

TEST(MmsPickedFiles, APipeOrAFolderIsRefusedAtOnceAndTheFolderStays)
{
    TempHome home;
    MmsSize = 48;
    TMmsEditModel model;
    model.New();
    ASSERT_FALSE(model.SetTypedText(0, "原有文字", "5"));
    const QStringList before = namesIn(TempPath());
    // Each reader of a picked file, and the message it gives (empty: it only fails).
    const struct {
        const char* name;
        const char* file;
        bool says;
        std::function<QString(const QString&)> read;
    } readers[] = {
        {"picture", "a.jpg", true, [&](const QString& p) { return model.SetPicture(1, p, "5").Text; }},
        {"gif", "a.gif", true, [&](const QString& p) { return model.SetPicture(1, p, "5").Text; }},
        {"text file", "a.txt", true, [&](const QString& p) {
             QString text;
             return model.ReadTextFile(p, &text).Text;
         }},
        {"text as gbk", "b.txt", true, [&](const QString& p) {
             QString text;
             QByteArray gbk;
             return ReadTextAsGbk(p, &text, &gbk).Text;
         }},
        {"sound", "a.mp3", true, [&](const QString& p) { return model.SetSoundFile(1, p, "5").Text; }},
        {"numbers", "n.txt", true, [&](const QString& p) {
             QStringList numbers;
             QString error;
             return ImportTelsFromText(p, numbers, &error) ? QStringLiteral("read") : error;
         }},
        {"copy into the depot", "a.Tms", true, [&](const QString& p) {
             QString error;
             return CopyFileOver(p, home.file("copy.Tms"), kPackageFileBytes, &error) ? QStringLiteral("copied")
                                                                                       : error;
         }},
        {"package", "b.Tms", false, [&](const QString& p) {
             return model.Load(p) ? QStringLiteral("loaded") : QString();
         }},
        {"package unpacked aside", "c.Tms", false, [&](const QString& p) {
             return UnzipFile(p, home.file("aside/")) ? QStringLiteral("unpacked") : QString();
         }},
    };
    for (const auto& r : readers) {
        TFifo fifo(home.file(r.file));
        ASSERT_TRUE(fifo.made()) << r.name;
        QString said;
        // Far below the pipe's release: a reader that waited on it is slow.
        EXPECT_LT(TimedMs([&] { said = r.read(fifo.path()); }), 2000) << r.name;
        EXPECT_EQ(said, r.says ? PickedFileNotRegularText(fifo.path()) : QString()) << r.name;
        EXPECT_EQ(namesIn(TempPath()), before) << r.name;
        EXPECT_FALSE(QFileInfo::exists(home.file("copy.Tms"))) << r.name;
        // A folder under the same name is no file either.
        QFile::remove(fifo.path());
    }
    for (const auto& r : readers) {
        const QString folder = home.file(QStringLiteral("dir-") + r.file);
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(r.read(folder), r.says ? PickedFileNotRegularText(folder) : QString()) << r.name;
        EXPECT_EQ(namesIn(TempPath()), before) << r.name;
    }
}

TEST(MmsPickedFiles, TextsThatAreNotUnicodeAreGb18030)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"four-byte characters", QStringEncoder("GB18030").encode(QStringLiteral("¥与\U00020000")),
         QStringLiteral("¥与\U00020000")},
        {"gbk text", ToGbk(QStringLiteral("处处闻啼鸟")), QStringLiteral("处处闻啼鸟")},
        // D2 BB passes as UTF-8 too.
        {"gbk that passes as utf-8", ToGbk(QStringLiteral("一")), QStringLiteral("一")},
        {"utf-8", QStringLiteral("春眠不觉晓").toUtf8(), QStringLiteral("春眠不觉晓")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeMmsText(c.bytes), c.text) << c.name;
    // What GBK cannot hold is refused by name, not read as garbage.
    TempHome home;
    home.writeFile("yen.txt", cases[0].bytes);
    QString text;
    QByteArray gbk;
    EXPECT_EQ(ReadTextAsGbk(home.file("yen.txt"), &text, &gbk).Text,
              "文本中含有无法用GBK保存的字符“¥”（U+00A5，第1行第1个字），请修改后再选择！");
    EXPECT_EQ(text, cases[0].text);
}
