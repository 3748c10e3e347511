// The number files of a send, with a link at the name or at the folder Phone to
// the user's files elsewhere: they land in the data folder, nothing outside changes.
#include "LinkTrap.h"
#include "TempHome.h"

#include "core/Public.h"
#include "messaging/SmsStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(MessagingFileLinks, NumberFilesAreNeverWrittenThroughALink)
{
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 30, 5));
    const QString name = QStringLiteral("Phone/20260301093005.txt");
    struct Row {
        const char* name;
        void (LinkTrap::*plant)(const QString&);
        bool folder;
    };
    const Row rows[] = {
        {"link at the file", &LinkTrap::FileLinkAt, false},
        {"dangling link at the file", &LinkTrap::DanglingLinkAt, false},
        {"link for the folder", &LinkTrap::FolderLinkAt, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempHome home;
        LinkTrap trap;
        (trap.*r.plant)(home.file(r.folder ? QStringLiteral("Phone") : name));
        const QString written = SaveNumberFile({QStringLiteral("13800138000"), QStringLiteral("13900139000")}, at);
        EXPECT_EQ(written, home.file(name));
        EXPECT_EQ(trap.Changes().toStdString(), "");
        EXPECT_FALSE(QFileInfo(home.file("Phone")).isSymLink());
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        EXPECT_EQ(home.readFile(name), QByteArray("13800138000\r\n13900139000\r\n"));
    }
}
