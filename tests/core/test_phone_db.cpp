// The location file comes from outside: it is used only when MobileInfo is a
// plain table with its columns, and no look-up on it can take long or read a
// value larger than a location.
#include "PhoneDbFiles.h"
#include "TempHome.h"

#include "core/PhoneDbUpdate.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <vector>

namespace {
const QString kTable = QStringLiteral("create table MobileInfo (segment text, province text, city text)");
const QString kRow = QStringLiteral("insert into MobileInfo values('1380013','北京','北京')");

bool HasChinese(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}
} // namespace

TEST(PhoneDbFile, OnlyAPlainTableWithItsColumnsIsUsed)
{
    struct Row {
        const char* name;
        QStringList schema;
        bool usable;
    };
    const std::vector<Row> rows = {
        {"sound table", SoundPhoneDbSchema(), true},
        {"table without rowid and an extra column",
         {"create table MobileInfo (segment text primary key, province text, city text, note text) without rowid",
          "insert into MobileInfo(segment,province,city) values('1380013','北京','北京')"},
         true},
        {"endless view", EndlessViewSchema(), false},
        {"plain view", {"create table Other (segment text, province text, city text)",
                        "create view MobileInfo as select * from Other"}, false},
        {"a view beside the table", {kTable, kRow, "create view Slow as select * from MobileInfo"}, false},
        {"trigger", {kTable, kRow, "create table Log (x)",
                     "create trigger t after insert on MobileInfo begin insert into Log values(1); end"}, false},
        {"virtual table", {"create virtual table MobileInfo using fts4(segment, province, city)"}, false},
        {"no city", {"create table MobileInfo (segment text, province text)"}, false},
        {"other names", {"create table MobileInfo (seg text, prov text, town text)"}, false},
        {"generated city", {"create table MobileInfo (segment text, province text, city text generated always as "
                            "(printf('%.*c', 1000000, 'x')))"}, false},
        {"no MobileInfo", {"create table Other (segment text, province text, city text)"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempHome home;
        const QString file = home.file(PhoneDbFileName);
        MakePhoneDb(file, r.schema);
        QElapsedTimer clock;
        clock.start();
        QString why;
        EXPECT_EQ(CheckPhoneDbFile(file, &why), r.usable) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), r.usable) << why.toStdString();
        if (!r.usable)
            EXPECT_TRUE(HasChinese(why)) << why.toStdString();
        bool opened = false;
        try {
            QSqlDatabase db = OpenPhoneDb(file, QStringLiteral("phone-test"));
            opened = true;
            QString province, city;
            EXPECT_TRUE(LookupPhoneSegment(db, QStringLiteral("13800138000"), province, city));
            EXPECT_EQ(province, QStringLiteral("北京"));
        } catch (const EDbError& e) {
            EXPECT_FALSE(r.usable) << e.Message().toStdString();
            EXPECT_TRUE(HasChinese(e.Message())) << e.Message().toStdString();
        }
        CloseDatabase(QStringLiteral("phone-test"));
        EXPECT_EQ(opened, r.usable);
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

// A file that passed no check (placed by hand and opened as any database): the
// look-up itself ends within its time, however the table is made.
TEST(PhoneDbFile, ALookUpOnAnEndlessViewEndsWithinItsTime)
{
    TempHome home;
    const QString file = home.file(PhoneDbFileName);
    MakePhoneDb(file, EndlessViewSchema());
    QSqlDatabase db = OpenDatabase(file, QStringLiteral("phone-raw"), true);
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QString province, city;
        QString why;
        try {
            LookupPhoneSegment(db, QStringLiteral("13800138000"), province, city);
        } catch (const EDbError& e) {
            why = e.Message();
        }
        EXPECT_EQ(why, QStringLiteral("归属地数据文件查询超时")) << i;
        EXPECT_LT(clock.elapsed(), 1000) << i;
        EXPECT_GE(clock.elapsed(), PhoneLookupMs - 50) << i;
    }
    db = QSqlDatabase();
    CloseDatabase(QStringLiteral("phone-raw"));
}

// A row holding 300 MB: the download's check refuses the file, and a look-up that
// meets the row stops at once instead of reading it, while other rows still answer.
TEST(PhoneDbFile, AHugeRowIsRefusedWithoutBeingRead)
{
    TempHome home;
    const QString file = home.file(PhoneDbFileName);
    MakePhoneDb(file, {kTable, QStringLiteral("create index ix on MobileInfo(segment)"),
                       QStringLiteral("insert into MobileInfo values('1390013', zeroblob(300000000), '北京')"), kRow});
    ASSERT_GT(QFileInfo(file).size(), 300000000);
    QElapsedTimer clock;
    clock.start();
    QString why;
    EXPECT_FALSE(CheckPhoneDbFile(file, &why));
    EXPECT_EQ(why, QStringLiteral("归属地数据文件中的数据过长"));
    // Refused as soon as the row is met, not after reading it.
    EXPECT_LT(clock.elapsed(), 1000);

    QSqlDatabase db = OpenPhoneDb(file, QStringLiteral("phone-huge"));
    struct Look {
        const char* number;
        const char* error;
        const char* province;
    };
    const Look looks[] = {{"13900138000", "归属地数据文件中的数据过长", ""}, {"13800138000", "", "北京"}};
    for (const Look& l : looks) {
        clock.restart();
        QString province, city, error;
        try {
            LookupPhoneSegment(db, QString::fromLatin1(l.number), province, city);
        } catch (const EDbError& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, QString::fromUtf8(l.error)) << l.number;
        EXPECT_EQ(province, QString::fromUtf8(l.province)) << l.number;
        EXPECT_LT(clock.elapsed(), 500) << l.number;
    }
    db = QSqlDatabase();
    CloseDatabase(QStringLiteral("phone-huge"));
    QFile::remove(file);
}
