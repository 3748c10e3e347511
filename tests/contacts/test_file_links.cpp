// What the address book writes in the data folder (the picker's hand-over files,
// an export saved there), with links at the names to the user's files elsewhere:
// written in the data folder, nothing the links point at is changed.
#include "ContactsFixture.h"
#include "LinkTrap.h"

#include "contacts/ContactExport.h"
#include "contacts/ContactPicker.h"
#include "core/Public.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

TEST(ContactsFileLinks, NoWriteOfTheAddressBookGoesThroughALink)
{
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    AddTestContact(db, QStringLiteral("张三"), QStringLiteral("13800138000"));
    const TStandardPick pick{{QStringLiteral("13800138000    张三")}, {QStringLiteral("13800138000")}};
    struct Row {
        const char* name;
        const char* linked;
        bool dangling;
        std::function<bool(QString*)> write;
    };
    const std::vector<Row> rows = {
        {"picked numbers", "01.txt", false, [&](QString* e) { return WritePickerHandOver(home.path(), pick, e); }},
        {"picked rows", "00.txt", true, [&](QString* e) { return WritePickerHandOver(home.path(), pick, e); }},
        {"csv export", "File/c.csv", false,
         [&](QString* e) { return ExportContacts(db, home.file("File/c.csv"), TExportType::Csv, e); }},
        {"xls export", "File/c.xls", true,
         [&](QString* e) { return ExportContacts(db, home.file("File/c.xls"), TExportType::Xls, e); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LinkTrap trap;
        const QString at = home.file(QString::fromLatin1(r.linked));
        if (r.dangling)
            trap.DanglingLinkAt(at);
        else
            trap.FileLinkAt(at);
        QString error;
        EXPECT_TRUE(r.write(&error)) << error.toStdString();
        EXPECT_EQ(trap.Changes().toStdString(), "");
        EXPECT_FALSE(QFileInfo(at).isSymLink());
        EXPECT_GT(QFileInfo(at).size(), 0);
        QFile::remove(at);
    }
}
