// Files a user picks that are not files: every reader refuses a named pipe, a
// device or a folder at once with the user's message, and never waits on it.
#include "Fifo.h"
#include "TempHome.h"
#include "platform/CsvReader.h"
#include "platform/FileModes.h"
#include "platform/PickedFile.h"
#include "platform/SheetReader.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each reader a picked file reaches; the message it gives.
const struct {
    const char* name;
    std::function<QString(const QString&)> read;
} kReaders[] = {
    {"sheet reader", [](const QString& p) {
         TSheetReader r;
         return r.open(p) ? QString() : r.errorText();
     }},
    {"text lines", [](const QString& p) {
         QStringList lines;
         QString error;
         return ReadTextLines(p, lines, &error) ? QString() : error;
     }},
    {"text lines one at a time", [](const QString& p) {
         QString error;
         return ForEachTextLine(p, [](const QString&) { return true; }, &error) ? QString() : error;
     }},
    {"copy", [](const QString& p) {
         QString error;
         return CopyFileWhole(p, p + QStringLiteral(".copy"), &error) ? QString() : error;
     }},
    {"open", [](const QString& p) {
         QFile f;
         QString error;
         return OpenPickedFile(f, p, &error) ? QString() : error;
     }},
};

} // namespace

TEST(PickedFiles, APipeUnderAFileNameIsRefusedAtOnce)
{
    TempHome home;
    for (const char* name : {"numbers.txt", "contacts.csv", "contacts.xls", "contacts.xlsx"}) {
        TFifo fifo(home.file(name));
        ASSERT_TRUE(fifo.made()) << name;
        for (const auto& r : kReaders) {
            QString said;
            // Far below the pipe's release: a reader that waited on it is slow.
            EXPECT_LT(TimedMs([&] { said = r.read(fifo.path()); }), 2000) << name << " " << r.name;
            EXPECT_EQ(said, PickedFileNotRegularText(fifo.path())) << name << " " << r.name;
        }
    }
}

TEST(PickedFiles, FoldersAndDevicesAreNoFilesAndFilesStillRead)
{
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.file("folder.csv")));
    home.writeFile("a.csv", "13800138000,张三\r\n");
    const struct {
        const char* what;
        QString path;
        QString said;
    } cases[] = {
        {"folder", home.file("folder.csv"), PickedFileNotRegularText(home.file("folder.csv"))},
        {"device", "/dev/null", PickedFileNotRegularText("/dev/null")},
        {"missing", home.file("none.csv"), QStringLiteral("无法打开文件：") + home.file("none.csv")},
        {"file", home.file("a.csv"), QString()},
    };
    for (const auto& c : cases) {
        for (const auto& r : kReaders)
            EXPECT_EQ(r.read(c.path), c.said) << c.what << " " << r.name;
        EXPECT_EQ(PickedFileRefusal(c.path), c.said) << c.what;
    }
    // A link to a file is the file.
    ASSERT_TRUE(QFile::link(home.file("a.csv"), home.file("link.csv")));
    for (const auto& r : kReaders)
        EXPECT_EQ(r.read(home.file("link.csv")), QString()) << r.name;
}
