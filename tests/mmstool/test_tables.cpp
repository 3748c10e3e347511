// The tool's tables in Vemra's database and their data-version upgrade.
#include "TempHome.h"

#include "core/Schema.h"
#include "mmstool/MmsTables.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
class MmsTables : public ::testing::Test {
protected:
    void SetUp() override { db = OpenDatabase(home.file("Data.mdb"), "MmsTablesTest", false); }
    void TearDown() override
    {
        db = QSqlDatabase();
        CloseDatabase("MmsTablesTest");
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    TempHome home;
    QSqlDatabase db;
};
} // namespace

TEST_F(MmsTables, FreshFileGetsAllThreeAtVersionTwo)
{
    UpgradeDataBase(db);
    for (const QString& t : {DataVersionTable, MmsSendLogTable, MmsTelLstTable})
        EXPECT_TRUE(TableExists(db, t.toLower())) << t.toStdString();
    EXPECT_EQ(scalar("select DataVersion from Vemra_DataVersion").toString(), "2");
    EXPECT_EQ(scalar("select LastUpDate from Vemra_DataVersion").toString(), "20101001");
    ExecSql(db, "insert into Vemra_MmsSendLog (TelPacketSign) values (:a1)", {"{x}"});
    EXPECT_EQ(scalar("select TelCount||'/'||MobilePhone||'/'||SendSign from Vemra_MmsSendLog").toString(), "1/0/0");
    EXPECT_TRUE(scalar("select SendTime from Vemra_MmsSendLog")
                    .toString()
                    .contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
    EXPECT_EQ(scalar("select count(*) from sqlite_master where type='index' and tbl_name='Vemra_MmsTelLst'").toInt(), 1);
}

TEST_F(MmsTables, VersionOneWithoutTablesIsCompleted)
{
    ExecSql(db, "create table Vemra_DataVersion (ID integer primary key autoincrement, DataVersion varchar(50), "
                "LastUpDate varchar(50))");
    ExecSql(db, "insert into Vemra_DataVersion (DataVersion, LastUpDate) values ('1', '20101001')");
    UpgradeDataBase(db);
    EXPECT_TRUE(TableExists(db, MmsSendLogTable));
    EXPECT_TRUE(TableExists(db, MmsTelLstTable));
    EXPECT_EQ(scalar("select DataVersion from Vemra_DataVersion").toString(), "2");
}

TEST_F(MmsTables, VersionTwoIsLeftAloneEvenWithoutTheLog)
{
    UpgradeDataBase(db);
    ExecSql(db, "drop table Vemra_MmsSendLog");
    UpgradeDataBase(db);
    EXPECT_FALSE(TableExists(db, MmsSendLogTable));
}

// A file whose tables were made before they had indexes (version 2 already) gets
// them at the next start, with its rows; a start after that changes nothing.
TEST_F(MmsTables, AnOlderFileGetsItsLookUpIndexes)
{
    ExecSql(db, "create table Vemra_DataVersion (ID integer primary key autoincrement, DataVersion varchar(50), "
                "LastUpDate varchar(50))");
    ExecSql(db, "insert into Vemra_DataVersion (DataVersion, LastUpDate) values ('2', '20101001')");
    ExecSql(db, "create table Vemra_MmsSendLog (ID integer primary key autoincrement, TelCount int default 1, "
                "MobilePhone varchar(15) default '0', ClientName varchar(50), TMmsPath varchar(150), "
                "SendTime datetime, TelPacketSign varchar(50), SendSign int default 0)");
    ExecSql(db, "create table Vemra_MmsTelLst (ID integer primary key autoincrement, MobilePhone varchar(15), "
                "TelPacketSign varchar(50))");
    ExecSql(db, "insert into Vemra_MmsSendLog (TelPacketSign, SendSign) values ('{a}', 2)");
    ExecSql(db, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values ('13912345678', '{a}')");
    const QString indexes = "select group_concat(name || ':' || tbl_name, ' ') from (select name, tbl_name from "
                            "sqlite_master where type='index' and sql is not null order by name)";
    EXPECT_TRUE(scalar(indexes).isNull());
    for (int start = 0; start < 2; ++start) {
        UpgradeDataBase(db);
        EXPECT_EQ(scalar(indexes).toString(),
                  "IX_Vemra_MmsSendLog_Sign:Vemra_MmsSendLog IX_Vemra_MmsTelLst_Sign:Vemra_MmsTelLst");
        EXPECT_EQ(scalar("select DataVersion from Vemra_DataVersion").toString(), "2");
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog where TelPacketSign='{a}'").toInt(), 1);
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst where TelPacketSign='{a}'").toInt(), 1);
    }
}

TEST_F(MmsTables, UnreadableVersionRaises)
{
    UpgradeDataBase(db);
    ExecSql(db, "update Vemra_DataVersion set DataVersion='x'");
    EXPECT_THROW(UpgradeDataBase(db), EDbError);
    ExecSql(db, "delete from Vemra_DataVersion");
    EXPECT_THROW(UpgradeDataBase(db), EDbError);
}

TEST_F(MmsTables, RecreatedNumberTableStartsAtOne)
{
    UpgradeDataBase(db);
    EXPECT_TRUE(TableIsEmpty(db, MmsTelLstTable));
    for (int i = 0; i < 3; ++i)
        ExecSql(db, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)", {"13800138000", "{a}"});
    EXPECT_FALSE(TableIsEmpty(db, MmsTelLstTable));
    ExecSql(db, "delete from Vemra_MmsTelLst");
    ASSERT_TRUE(RecreateTelLstTable(db));
    ExecSql(db, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)", {"13800138000", "{b}"});
    EXPECT_EQ(scalar("select ID from Vemra_MmsTelLst").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from sqlite_master where type='index' and tbl_name='Vemra_MmsTelLst'").toInt(), 1);
    // Only the tool's own names reach the statement.
    EXPECT_FALSE(TableIsEmpty(db, "sqlite_master"));
    EXPECT_FALSE(TableIsEmpty(db, "Vemra_MmsTelLst; drop table Vemra_MmsSendLog"));
    EXPECT_TRUE(TableExists(db, MmsSendLogTable));
}
