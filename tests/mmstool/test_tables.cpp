// The tool's tables in Vemra's database, their data-version upgrade and their first making.
#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/DM.h"
#include "core/DbWait.h"
#include "core/Schema.h"
#include "core/StartWait.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsTables.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// Opens a connection named MmsTablesTest on a fresh Data.mdb but does not upgrade it, so each test
// can first build an older layout.
class MmsTables : public ::testing::Test {
protected:
    void SetUp() override { db = OpenDatabase(home.file("Data.mdb"), "MmsTablesTest", false); }
    void TearDown() override
    {
        db = QSqlDatabase();
        CloseDatabase("MmsTablesTest");
    }
    // Returns a null QVariant when the statement fails or gives no row, so isNull() also stands
    // for "nothing found".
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
    // The lower-cased names must still be found.
    for (const QString& t : {DataVersionTable, MmsSendLogTable, MmsTelLstTable})
        EXPECT_TRUE(TableExists(db, t.toLower())) << t.toStdString();
    EXPECT_EQ(scalar("select DataVersion from Vemra_DataVersion").toString(), "2");
    EXPECT_EQ(scalar("select LastUpDate from Vemra_DataVersion").toString(), "20101001");
    // Only the sign is given, so the rest of the row shows the column defaults: TelCount 1,
    // MobilePhone '0', SendSign 0.
    ExecSql(db, "insert into Vemra_MmsSendLog (TelPacketSign) values (:a1)", {"{x}"});
    EXPECT_EQ(scalar("select TelCount||'/'||MobilePhone||'/'||SendSign from Vemra_MmsSendLog").toString(), "1/0/0");
    // SendTime is filled without being given, in the form YYYY-MM-DD HH:MM:SS.
    EXPECT_TRUE(scalar("select SendTime from Vemra_MmsSendLog")
                    .toString()
                    .contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
    EXPECT_EQ(scalar("select count(*) from sqlite_master where type='index' and tbl_name='Vemra_MmsTelLst'").toInt(), 1);
}

TEST_F(MmsTables, VersionOneWithoutTablesIsCompleted)
{
    // A version-1 file with only the version table must gain both tool tables and be raised to 2.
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
    // At version 2 the upgrade does not look for missing tables, so the dropped log stays missing;
    // the first-start test below shows that the start reports it instead.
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
    // "sql is not null" leaves out SQLite's automatic indexes, and ordering by name makes the
    // joined string stable.
    const QString indexes = "select group_concat(name || ':' || tbl_name, ' ') from (select name, tbl_name from "
                            "sqlite_master where type='index' and sql is not null order by name)";
    EXPECT_TRUE(scalar(indexes).isNull());
    // Run twice: the first run adds both indexes and keeps the existing rows, and the second
    // changes nothing.
    for (int start = 0; start < 2; ++start) {
        UpgradeDataBase(db);
        EXPECT_EQ(scalar(indexes).toString(),
                  "IX_Vemra_MmsSendLog_Sign:Vemra_MmsSendLog IX_Vemra_MmsTelLst_Sign:Vemra_MmsTelLst");
        EXPECT_EQ(scalar("select DataVersion from Vemra_DataVersion").toString(), "2");
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog where TelPacketSign='{a}'").toInt(), 1);
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst where TelPacketSign='{a}'").toInt(), 1);
    }
}

// A version text that is not a number and a version table with no row both raise EDbError.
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
    // Deleting the rows would leave the autoincrement counter at 3, so the next ID would be 4;
    // after RecreateTelLstTable the next one is 1 and the index is back.
    ExecSql(db, "delete from Vemra_MmsTelLst");
    ASSERT_TRUE(RecreateTelLstTable(db));
    ExecSql(db, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)", {"13800138000", "{b}"});
    EXPECT_EQ(scalar("select ID from Vemra_MmsTelLst").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from sqlite_master where type='index' and tbl_name='Vemra_MmsTelLst'").toInt(), 1);
    // Only the tool's own names reach the statement.
    EXPECT_FALSE(TableIsEmpty(db, "sqlite_master"));
    // A name outside the tool's own set makes TableIsEmpty return false without running anything,
    // as the log table's survival shows.
    EXPECT_FALSE(TableIsEmpty(db, "Vemra_MmsTelLst; drop table Vemra_MmsSendLog"));
    EXPECT_TRUE(TableExists(db, MmsSendLogTable));
}

// Zimbrel's first start on a file only Vemra has used, with another program holding
// the write lock: the notice says so at once and the tables are made once the lock
// goes, also past the connection's own five seconds; past the bound, or with a table
// still missing afterwards, the start stops and says why: the window never opens
// without the tables a send writes.
TEST(MmsFirstStart, ABusyDatabaseIsWaitedForAndNoWindowOpensWithoutTheTables)
{
    struct Case {
        const char* name;
        // A 6500 ms hold outlasts the connection's 5 s time-out, so the start's own wait must
        // bridge the gap.
        int holdMs;    // released after this long (0: not held; -1: held to the end)
        int boundMs;   // the busy bound of the start (0: the default)
        const char* prepare;  // run on the file before the start
        bool usable;
        const char* says;     // the start's error begins with it ("" for the busy text)
    };
    const Case cases[] = {
        {"held a moment", 1200, 0, nullptr, true, ""},
        {"held past the connection's time-out", 6500, 0, nullptr, true, ""},
        {"held past the bound", -1, 1500, nullptr, false, ""},
        {"a table dropped by hand at version 2", 0, 0, "drop table Vemra_MmsSendLog", false,
         "数据库中缺少彩信数据表：Vemra_MmsSendLog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.file("Data.mdb");
        {
            FixtureDb fx(home, "prep");
        }
        // A first start with /dev/null as input makes the tool's tables, and only then is the
        // preparing SQL run on the file.
        if (c.prepare) {
            // O_CLOEXEC keeps the descriptor from passing on to any child process.
            const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            { TMmsDM first(QStringList{}, devNull); }
            ::close(devNull);
            QSqlDatabase db = OpenDatabase(path, "prep2", false);
            ExecSql(db, c.prepare);
            db = QSqlDatabase();
            CloseDatabase("prep2");
        }
        QStringList notes;
        // Collects every wait notice, so the check below can see that the busy text came first.
        SetWaitNotice({[&](const QString& t) { notes << t; }, [] {}});
        SetDbBusyBoundMs(c.boundMs);
        std::optional<DbLockHolder> holder;
        if (c.holdMs != 0) {
            holder.emplace(path, 100);
            holder->Take(c.holdMs);
            ASSERT_TRUE(holder->Held());
        }
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The start takes place inside the constructor, so this line blocks for as long as the
        // start waits for the lock.
        auto dm = std::make_unique<TMmsDM>(QStringList{}, devNull);
        ::close(devNull);
        // Releases the lock before the checks, so the "after" fixture can open the file.
        holder.reset();
        // Restores the default bound and notice, so the next case starts without them.
        SetDbBusyBoundMs(0);
        SetWaitNotice({});
        if (c.holdMs != 0) {
            ASSERT_FALSE(notes.isEmpty());
            EXPECT_TRUE(notes[0].startsWith("数据库正忙，正在等待")) << notes[0].toStdString();
        }
        EXPECT_EQ(dm->Usable(), c.usable) << dm->OpenError().toStdString();
        if (c.usable) {
            EXPECT_TRUE(MissingToolTables(dm->MainCon).isEmpty());
        } else if (*c.says) {
            EXPECT_TRUE(dm->OpenError().startsWith(QString::fromUtf8(c.says))) << dm->OpenError().toStdString();
        } else {
            EXPECT_EQ(dm->OpenError(), DatabaseBusyAtStartText(path));
            // No Vemra_ table at all after a failed start: the tables are made all together or not
            // at all.
            FixtureDb after(home, "after");
            EXPECT_EQ(after.scalar("select count(*) from sqlite_master where name like 'Vemra_%'").toInt(), 0)
                << "nothing half made";
        }
        dm.reset();
    }
}
