/*
 * Checks the main database schema that FixtureDb creates inside a TempHome. Every table must match
 * its declared column list from FindTable, and the seed rows must be present and agree with each
 * other. EnsureMainSchema must add only what is missing and bring older files up to SchemaVersion.
 * The key-reset, column-check and Temp table helpers are tested at their edges. Each test builds
 * its own home and database, so tests share no state, and the two local helpers report failures
 * through gtest without aborting the test.
 */
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

QStringList tableColumns(QSqlDatabase db, const QString& table)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("PRAGMA table_info(" + table + ")")) << table.toStdString();
    QStringList cols;
    while (q.next())
        cols << q.value(1).toString();
    return cols;
}

// Binds values by position to the placeholders :a1, :a2 and so on (element 0 goes to :a1), so the
// SQL must use exactly that naming. It returns the new row's id, which the tests compare as the
// table key.
qint64 insertRow(QSqlDatabase db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(":a" + QString::number(i + 1), values[i]);
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.lastInsertId().toLongLong();
}

} // namespace

TEST(Schema, FreshDatabaseHasEveryTableWithItsColumns)
{
    TempHome home;
    FixtureDb fx(home);
    const QStringList expected = {"TCustomer", "TCustomerGroupType", "TCustomerGroupInfo",
                                  "TCustomerGridViewLines", "TCustomerGridViewType", "TSendSmsList",
                                  "TSendSmsPhoneList", "TRecSmsList", "TTaskInfo", "THolidayInfo", "TDefineWake",
                                  "TLibSmsType", "TLibSms", "TAccountInfo", "TSmsAdp", "TSysLog", "TSysVer",
                                  "TRechargeLog", "TPhoneProvince", "TSendSmsNumbers"};
    // Compares the actual columns, in order, with the declared list, so an extra, missing or
    // reordered column fails.
    for (const QString& t : expected) {
        ASSERT_NE(FindTable(t), nullptr) << t.toStdString();
        EXPECT_EQ(tableColumns(fx.db(), t), FindTable(t)->columns) << t.toStdString();
    }
    // The count makes sure MainTables declares no table beyond the twenty listed here.
    EXPECT_EQ(MainTables().size(), expected.size());
    // Spot checks of columns other Parts rely on.
    const QStringList customer = tableColumns(fx.db(), "TCustomer");
    for (const char* c : {"FCID", "FFistAlphabet", "FTxtUserDef20", "FNumberUserDef8", "FDateUserDef8",
                          "FYesUserDef8", "FMemo", "FHomePotalCode", "FCarrer"})
        EXPECT_TRUE(customer.contains(c)) << c;
    // These TTaskInfo columns are checked under exactly the spellings shown.
    EXPECT_TRUE(tableColumns(fx.db(), "TTaskInfo").contains("FSendOnecCount"));
    EXPECT_TRUE(tableColumns(fx.db(), "TTaskInfo").contains("FSnedFreqDisp"));
}

TEST(Schema, SeedRows)
{
    TempHome home;
    FixtureDb fx(home);
    // Each Slot gives a user-defined field type, how many numbered slots it has and their column
    // prefix. For example, the text type expects FTxtUserDef1 to FTxtUserDef20 in FCGVID order,
    // with FFieldTypeNum running 1 to 20.
    struct Slot {
        int type;
        int count;
        const char* prefix;
    };
    for (const Slot& s : {Slot{cftText, 20, "FTxtUserDef"}, Slot{cftDate, 8, "FDateUserDef"},
                          Slot{cftNumber, 8, "FNumberUserDef"}, Slot{cftYesNo, 8, "FYesUserDef"}}) {
        QSqlQuery q(fx.db());
        q.prepare("select FFieldName,FFieldTypeNum,FVisible,FColNum from TCustomerGridViewLines where FFieldType=:a1 "
                  "order by FCGVID");
        q.bindValue(":a1", s.type);
        ASSERT_TRUE(q.exec());
        int n = 0;
        while (q.next()) {
            ++n;
            EXPECT_EQ(q.value(0).toString(), QString(s.prefix) + QString::number(n));
            EXPECT_EQ(q.value(1).toInt(), n);
            EXPECT_FALSE(q.value(2).toBool()) << "slots start switched off";
            // FColNum holds DateFieldMarker for the date slots and for none of the other three
            // types.
            EXPECT_EQ(q.value(3).toInt() == DateFieldMarker, s.type == cftDate) << s.prefix << n;
            // Every slot names a real column of TCustomer.
            EXPECT_TRUE(IsTableColumn("TCustomer", q.value(0).toString()));
        }
        // Checked after the loop, so too few rows fail as well as wrong names.
        EXPECT_EQ(n, s.count) << s.prefix;
    }
    // Both the filter and the built-in field lists must carry at least the captions for name, sex,
    // mobile and birthday. Every field they name must be a real TCustomer column, and FBirthday
    // must carry DateFieldMarker in FColNum.
    for (int type : {cftFilterField, cftBuiltinField}) {
        QSqlQuery q(fx.db());
        q.prepare("select FFieldName,FDisplayName,FColNum from TCustomerGridViewLines where FFieldType=:a1");
        q.bindValue(":a1", type);
        ASSERT_TRUE(q.exec());
        QStringList captions;
        while (q.next()) {
            captions << q.value(1).toString();
            EXPECT_TRUE(IsTableColumn("TCustomer", q.value(0).toString())) << q.value(0).toString().toStdString();
            if (q.value(0).toString() == "FBirthday") {
                EXPECT_EQ(q.value(2).toInt(), DateFieldMarker);
            }
        }
        for (const char* c : {"姓名", "性别", "手机", "生日"})
            EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << type << " " << c;
    }
    // Exactly one default view, with its columns.
    EXPECT_EQ(fx.scalar("select count(*) from TCustomerGridViewType where FIsDefault=:a1", {true}).toInt(), 1);
    // Rows of field type 7 whose FFieldTypeNum equals the default view's FCGVTID are that view's
    // columns, and at least one must exist.
    const int view = fx.scalar("select FCGVTID from TCustomerGridViewType where FIsDefault=:a1", {true}).toInt();
    EXPECT_GT(fx.scalar("select count(*) from TCustomerGridViewLines where FFieldType=7 and FFieldTypeNum=:a1",
                        {view})
                  .toInt(),
              0);
    // Holidays of the three standard kinds, each date "MM-DD" agreeing with its month and day.
    for (int type : {htSolar, htLunar, htWestern})
        EXPECT_GT(fx.scalar("select count(*) from THolidayInfo where FHdType=:a1", {type}).toInt(), 0) << type;
    QSqlQuery h(fx.db());
    ASSERT_TRUE(h.exec("select FHdDate,FHdMonth,FHdDay from THolidayInfo"));
    while (h.next())
        EXPECT_EQ(h.value(0).toString(), QString::asprintf("%02d-%02d", h.value(1).toInt(), h.value(2).toInt()));
    // The Spring Festival entry must be stored as a lunar holiday.
    EXPECT_EQ(fx.scalar("select FHdType from THolidayInfo where FHdName=:a1", {QString::fromUtf8("春节")}).toInt(),
              htLunar);
    // At least 31 distinct provinces, and more than one row for Guangdong, so the phone-region
    // table must be filled out.
    EXPECT_GE(fx.scalar("select count(*) from (select distinct Province from TPhoneProvince)").toInt(), 31);
    EXPECT_GT(fx.scalar("select count(*) from TPhoneProvince where Province=:a1", {QString::fromUtf8("广东省")}).toInt(),
              1);
    EXPECT_EQ(fx.scalar("select count(*) from TSysVer").toInt(), 1);
}

TEST(Schema, MissingTablesAreAddedWithoutTouchingTheRest)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 id = insertRow(db, "insert into TCustomer(FName) values(:a1)", {QString::fromUtf8("张三")});
    ASSERT_TRUE(QSqlQuery(db).exec("drop table THolidayInfo"));
    // After a customer is added and one seeded table is dropped, EnsureMainSchema must report
    // exactly that table as created and refill its seed. The customer row and the other tables
    // must be left as they were.
    EXPECT_EQ(EnsureMainSchema(db), QStringList{"THolidayInfo"});
    EXPECT_GT(fx.scalar("select count(*) from THolidayInfo").toInt(), 0);
    EXPECT_EQ(fx.scalar("select FName from TCustomer where FCID=:a1", {id}).toString(), QString::fromUtf8("张三"));
    // Seeds of the tables that were there are not added twice.
    EXPECT_EQ(fx.scalar("select count(*) from TSysVer").toInt(), 1);
    // A second run finds nothing to create and still does not duplicate the default view, whose
    // count stays 1.
    EXPECT_TRUE(EnsureMainSchema(db).isEmpty());
    EXPECT_EQ(fx.scalar("select count(*) from TCustomerGridViewType").toInt(), 1);
}

TEST(Schema, InsertIdAndTextDates)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 a = insertRow(db, "insert into TCustomer(FName,FBirthday) values(:a1,:a2)", {"A", "1980-05-07"});
    const qint64 b = insertRow(db, "insert into TCustomer(FName,FBirthday) values(:a1,:a2)", {"B", "1991-07-05"});
    // Keys are handed out one after another, so the second insert gets the first id plus one,
    // which is also the maximum.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(fx.scalar("select max(FCID) from TCustomer").toLongLong(), b);
    // A birthday of the 7th of May is found by its month-day pattern, whatever the year.
    EXPECT_EQ(fx.scalar("select FName from TCustomer where FBirthday like :a1", {"%05-07"}).toString(), "A");
    // A day is the text range D 00:00:00 .. D 23:59:59.
    insertRow(db, "insert into TSendSmsList(FFolderId,FSendTime) values(2,:a1)", {"2012-03-11 23:59:59"});
    insertRow(db, "insert into TSendSmsList(FFolderId,FSendTime) values(2,:a1)", {"2012-03-12 00:00:00"});
    // Both bounds are inclusive text comparisons. 23:59:59 on the 11th falls inside, while
    // 00:00:00 on the 12th sorts after the upper bound, so the count is 1.
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FSendTime between :a1 and :a2",
                        {"2012-03-11 00:00:00", "2012-03-11 23:59:59"})
                  .toInt(),
              1);
}

TEST(Schema, KeyResetRestartsAtOne)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    for (int i = 0; i < 3; ++i)
        insertRow(db, "insert into TSendSmsList(FFolderId,FSmsText) values(1,:a1)", {"x"});
    ASSERT_TRUE(QSqlQuery(db).exec("delete from TSendSmsList"));
    // Deleting alone keeps the counter: ids are never reused.
    EXPECT_EQ(insertRow(db, "insert into TSendSmsList(FFolderId) values(1)"), 4);
    // ResetTable empties the table and restarts its key. Row 4 was inserted above, so without the
    // reset the next id would be 5, not 1.
    ResetTable(db, "TSendSmsList");
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 0);
    EXPECT_EQ(insertRow(db, "insert into TSendSmsList(FFolderId) values(1)"), 1);

    // The key reset on its own, as the database initialisation runs it per table.
    for (const char* t : {"TSendSmsPhoneList", "TRecSmsList", "TRechargeLog", "TDefineWake", "TTaskInfo"}) {
        // Each of these tables must have a declared key column. Two rows are added and deleted, so
        // without ResetTableKey the next id would be 3.
        const QString key = TableKeyColumn(t);
        ASSERT_FALSE(key.isEmpty()) << t;
        insertRow(db, QString("insert into %1 default values").arg(t));
        insertRow(db, QString("insert into %1 default values").arg(t));
        ASSERT_TRUE(QSqlQuery(db).exec(QString("delete from %1").arg(t)));
        ResetTableKey(db, t);
        EXPECT_EQ(insertRow(db, QString("insert into %1 default values").arg(t)), 1) << t;
    }
}

TEST(Schema, KeyResetTakesOnlyTheProgramsOwnKeyedTables)
{
    TempHome home;
    FixtureDb fx(home);
    // Each of these names is refused with std::invalid_argument: SQLite's own sequence table, a
    // name with a statement appended, TSysLog, the Temp table and an empty name.
    for (const char* bad : {"sqlite_sequence", "TSendSmsList; drop table TCustomer", "TSysLog", "Temp", ""})
        EXPECT_THROW(ResetTableKey(fx.db(), bad), std::invalid_argument) << bad;
    // ResetTable refuses TSysVer too. Its single row still being there shows the refusal comes
    // before any delete.
    EXPECT_THROW(ResetTable(fx.db(), "TSysVer"), std::invalid_argument);
    EXPECT_EQ(fx.scalar("select count(*) from TSysVer").toInt(), 1);
    EXPECT_NO_THROW(ResetTableKey(fx.db(), "tsendsmslist")); // names match case-insensitively like Jet
}

// IsTableColumn accepts only one declared column of a declared table, matching names
// case-insensitively. A statement tacked on, a comma-separated pair or an unknown table is
// rejected, and FTxtUserDef21 fails because the text slots stop at 20.
TEST(Schema, ColumnCheck)
{
    struct Row {
        const char* table;
        const char* column;
        bool ok;
    } rows[] = {
        {"TCustomer", "FTxtUserDef20", true},  {"TCustomer", "FTxtUserDef21", false},
        {"TCustomer", "fname", true},          {"TCustomer", "FName;drop table TCustomer", false},
        {"TCustomer", "FName,FSex", false},    {"TNoSuch", "FName", false},
        {"TRecSmsList", "FIsRead", true},      {"TCustomerGridViewType", "FCGVTID", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsTableColumn(r.table, r.column), r.ok) << r.table << "." << r.column;
}

TEST(Schema, TempTableIsRecreatedOverALeftover)
{
    TempHome home;
    FixtureDb fx(home);
    CreateTempTable(fx.db());
    insertRow(fx.db(), "insert into Temp(Tel) values(:a1)", {"13800000000"});
    // CreateTempTable drops any existing Temp table first, so the row inserted before this second
    // call is gone.
    CreateTempTable(fx.db()); // the leftover is dropped and created anew
    EXPECT_EQ(fx.scalar("select count(*) from Temp").toInt(), 0);
    DropTempTable(fx.db());
    // DropTempTable removes the table from sqlite_master altogether, not just its rows.
    EXPECT_EQ(fx.scalar("select count(*) from sqlite_master where name='Temp'").toInt(), 0);
}

TEST(Schema, PhoneDbTable)
{
    TempHome home;
    QSqlDatabase db = OpenDatabase(home.file(PhoneDbFileName), "phone", false);
    // Opens the separate phone database writable under the connection name phone, creates
    // MobileInfo in it, and checks that a segment lookup returns its city.
    EnsurePhoneDbSchema(db);
    insertRow(db, "insert into MobileInfo(segment,province,city) values(:a1,:a2,:a3)",
              {"1380000", QString::fromUtf8("北京"), QString::fromUtf8("北京")});
    QSqlQuery q(db);
    q.prepare("select province,city from MobileInfo where segment=:a1");
    q.bindValue(":a1", "1380000");
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QString::fromUtf8("北京"));
    // The query is finished and the handle released before CloseDatabase, so nothing still uses
    // the named connection when it is removed.
    q.finish();
    db = QSqlDatabase();
    CloseDatabase("phone");
}

TEST(Schema, OlderTableGetsItsMissingColumns)
{
    TempHome home;
    {
        QSqlDatabase db = OpenDatabase(home.file(DataFileName), "old", false);
        QSqlQuery q(db);
        // A TRecSmsList holding only its key and a text column stands in for an older file.
        // EnsureMainSchema must add the other declared columns in place, not report the table as
        // created, and keep the old row.
        ASSERT_TRUE(q.exec("CREATE TABLE TRecSmsList (FRSLId INTEGER PRIMARY KEY AUTOINCREMENT, FSmsText TEXT)"));
        ASSERT_TRUE(q.exec("insert into TRecSmsList(FSmsText) values('hello')"));
        q.finish();
        EXPECT_FALSE(EnsureMainSchema(db).contains("TRecSmsList"));
        EXPECT_EQ(tableColumns(db, "TRecSmsList").size(), FindTable("TRecSmsList")->columns.size());
        ASSERT_TRUE(q.exec("select FSmsText, FIsRead, FMobListCount from TRecSmsList"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "hello");
        // The added FIsRead and FMobListCount columns read back as 0 for the row that existed
        // before they were added.
        EXPECT_EQ(q.value(1).toInt(), 0);
        EXPECT_EQ(q.value(2).toInt(), 0);
    }
    // Called after the inner scope, so the connection and query objects are destroyed first.
    CloseDatabase("old");
}

// A Data.mdb of a build before schema versions is brought up to date at start:
// columns, the kept numbers table, the composite indexes and the folder triggers,
// with its rows kept and the recipient rows given their message's folder.
TEST(Schema, OldDataFileIsUpgradedStepByStep)
{
    TempHome home;
    const QString path = home.file("Data.mdb");
    {
        QSqlDatabase db = OpenDatabase(path, "OldCon", false);
        for (const char* sql :
             {"CREATE TABLE TSendSmsList (FSSLId INTEGER PRIMARY KEY AUTOINCREMENT, FFolderId INTEGER, FServiceCode "
              "TEXT, FSmsText TEXT, FSendTime TEXT, FSmsType TEXT, FSchTime TEXT, FRuleSign INTEGER DEFAULT 0, "
              "FSequenceId TEXT, FIsDynamic INTEGER DEFAULT 0, FDynSchTime TEXT, FSMSIDFrom INTEGER DEFAULT 0, "
              "FMobListCount INTEGER DEFAULT 0)",
              "CREATE TABLE TSendSmsPhoneList (FSSPId INTEGER PRIMARY KEY AUTOINCREMENT, FSmsId INTEGER, "
              "FCustomerId INTEGER DEFAULT 0, FCustomerName TEXT, FMobilephone TEXT)",
              "CREATE TABLE TCustomerGroupInfo (FCustomerID INTEGER, FGroupID INTEGER)",
              "CREATE INDEX IX_TCustomerGroupInfo_C ON TCustomerGroupInfo(FCustomerID)",
              "CREATE INDEX IX_TCustomerGroupInfo_G ON TCustomerGroupInfo(FGroupID)",
              "insert into TSendSmsList(FFolderId,FSmsText) values(1,'outbox')",
              "insert into TSendSmsList(FFolderId,FSmsText) values(5,'failed')",
              "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(1,'13800000001')",
              "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(2,'13800000002')",
              "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(2,'13800000003')",
              "insert into TCustomerGroupInfo values(7,3)"})
            ASSERT_TRUE(QSqlQuery(db).exec(sql)) << sql;
        // The hand-built file starts at schema version 0.
        EXPECT_EQ(MainSchemaVersion(db), 0);
        db = QSqlDatabase();
        CloseDatabase("OldCon");
    }
    QSqlDatabase db = OpenDatabase(path, "UpCon", false);
    EnsureMainSchema(db);
    // Returns the first column of the first row, or an invalid QVariant when the query returns no
    // row.
    auto scalar = [&](const QString& sql) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    };
    EXPECT_EQ(MainSchemaVersion(db), SchemaVersion);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList").toInt(), 2);
    // Both kept messages get FSendState 0 from the added column.
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FSendState=0").toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from TSendSmsNumbers").toInt(), 0);
    // Recipient folders are taken from their message. Row 1 belongs to message 1 in folder 1, and
    // rows 2 and 3 belong to message 2 in folder 5, giving "1,5,5".
    EXPECT_EQ(scalar("select group_concat(FFolderId) from (select FFolderId from TSendSmsPhoneList order by FSSPId)")
                  .toString(),
              "1,5,5");
    const QString indexes =
        scalar("select group_concat(name) from (select name from sqlite_master where type='index' order by name)")
            .toString();
    for (const char* ix : {"IX_TCustomerGroupInfo_CG", "IX_TCustomerGroupInfo_GC", "IX_TSendSmsPhoneList_Folder"})
        EXPECT_TRUE(indexes.contains(ix)) << ix;
    // In the sorted, comma-joined list, the trailing comma tells the old single-column index names
    // apart from the new composite names that begin with them, such as _C against _CG.
    EXPECT_FALSE(indexes.contains("IX_TCustomerGroupInfo_C,")) << indexes.toStdString();
    EXPECT_FALSE(indexes.contains("IX_TCustomerGroupInfo_G,")) << indexes.toStdString();
    // The group membership row survives the index rebuild.
    EXPECT_EQ(scalar("select count(*) from TCustomerGroupInfo where FCustomerID=7 and FGroupID=3").toInt(), 1);

    // The triggers keep the recipient rows in their message's folder for every writer.
    ExecSql(db, "update TSendSmsList set FFolderId=2 where FSSLId=2");
    ExecSql(db, "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(1,'13800000004')");
    // Moving message 2 to folder 2 moves its two recipients with it. The new recipient of message
    // 1 takes folder 1, so the list becomes "1,2,2,1".
    EXPECT_EQ(scalar("select group_concat(FFolderId) from (select FFolderId from TSendSmsPhoneList order by FSSPId)")
                  .toString(),
              "1,2,2,1");
    ExecSql(db, "insert into TSendSmsNumbers(FSmsId,FNumbers) values(2,'x')");
    ExecSql(db, "delete from TSendSmsList where FSSLId=2");
    // Deleting message 2 also removes its TSendSmsNumbers row.
    EXPECT_EQ(scalar("select count(*) from TSendSmsNumbers").toInt(), 0);

    // Running again changes nothing; a file of a newer version is refused.
    EXPECT_TRUE(EnsureMainSchema(db).isEmpty());
    EXPECT_EQ(MainSchemaVersion(db), SchemaVersion);
    // The stored user_version is set to 99, which EnsureMainSchema must refuse with EDbError.
    ExecSql(db, "PRAGMA user_version=99");
    EXPECT_THROW(EnsureMainSchema(db), EDbError);
    db = QSqlDatabase();
    CloseDatabase("UpCon");
}
