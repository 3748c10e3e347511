/*
 * Exercises the contact tools against a temporary database: whole-value field replacement, the
 * duplicate filter, and export to CSV and XLS. The filter tests cover finding sets by chosen
 * columns within a group scope, thinning them by a keep order, progress and stop, failure mid-run,
 * and detail and manual delete. The export tests cover target naming, the column list, round
 * trips, encoding, the sheet split, cut text and unwritable targets. Each test gets a fresh
 * ContactTools fixture. Its helpers add contacts with a fixed modify date and read back keys,
 * memberships and single values.
 */
#include "ContactsFixture.h"
#include "core/Public.h"
#include "contacts/ContactExport.h"
#include "contacts/FieldReplace.h"
#include "contacts/FilterCustomer.h"
#include "core/XlsCutNote.h"
#include "platform/CsvReader.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Members initialise in declaration order, and fx reads home while db reads fx, so reordering
// these fields would use an unbuilt member.
struct ContactTools : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();

    // Overwrites FLastModifyDate after the insert so that the keep-order tests control which
    // duplicate counts as last or earliest.
    qint64 add(const QString& name, const QString& mobile, const QString& modified, const QList<qint64>& groups)
    {
        const qint64 id = AddTestContact(db, name, mobile, groups);
        RunSql(db, "update TCustomer set FLastModifyDate=:a1 where FCID=:a2", {{":a1", modified}, {":a2", id}});
        return id;
    }
    // Sorted by key so that results compare directly with lists written in insertion order.
    QList<qint64> ids()
    {
        QList<qint64> out;
        QSqlQuery q = RunSql(db, "select FCID from TCustomer order by FCID");
        while (q.next())
            out << q.value(0).toLongLong();
        return out;
    }
    // Used after deletes to check that a removed contact leaves no group rows behind.
    qint64 memberships(qint64 cid)
    {
        return CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", cid}});
    }
    // The column name is spliced into the SQL text and only the key is bound, so callers pass
    // known column names only.
    QVariant value(qint64 cid, const QString& column)
    {
        return fx.scalar("select " + column + " from TCustomer where FCID=:a1", {cid});
    }
};

} // namespace

// ---- Field replace ---------------------------------------------------------

TEST_F(ContactTools, ReplaceChangesOnlyWholeEqualValuesOfTheChosenColumn)
{
    // One replacement scenario: find and replace text, the stored value before, and the value
    // expected after.
    struct Case {
        const char* find;
        const char* replacement;
        QVariant before; // null stands for a missing value
        QVariant after;
    };
    // Each case runs against every replaceable column. A match must be the whole value. An empty
    // find matches empty text but not a missing value.
    const Case cases[] = {
        {"旧值", "新值", "旧值", "新值"},
        {"旧值", "新值", "旧值二", "旧值二"},  // no part of a value
        {"", "补上", "", "补上"},             // empty find: empty text
        {"", "补上", QVariant(), QVariant()},  // ... but not a missing value
        {"旧值", "", "旧值", ""},              // empty replacement empties
        {"没有", "新值", "旧值", "旧值"},      // no match, no change
    };
    for (const TReplaceField& f : ReplaceFields()) {
        for (const Case& c : cases) {
            // Clearing the table gives each case exactly one contact, so no earlier case's value
            // can interfere.
            RunSql(db, "delete from TCustomer");
            const qint64 id = AddTestContact(db, "某人", "13800000000");
            // A null QVariant binds SQL NULL here, which is how the missing-value case is stored.
            RunSql(db, "update TCustomer set " + f.column + "=:a1 where FCID=:a2", {{":a1", c.before}, {":a2", id}});
            ReplaceStr(db, f.column, c.find, c.replacement);
            const QVariant got = value(id, f.column);
            // Null-ness is checked apart from text because a null and an empty value both give ""
            // from toString.
            EXPECT_EQ(got.isNull(), c.after.isNull()) << f.column.toStdString() << " find '" << c.find << "'";
            if (!c.after.isNull())
                EXPECT_EQ(got.toString(), c.after.toString()) << f.column.toStdString() << " find '" << c.find << "'";
        }
    }
}

TEST_F(ContactTools, ReplacingANameRenewsItsInitialAndLeavesLocationsAlone)
{
    // The trailing letters are the stored initials; only the renamed contact's initial should
    // change.
    const qint64 a = AddTestContact(db, "张三", "13800000000", {}, "Z");
    const qint64 b = AddTestContact(db, "王五", "13900000000", {}, "W");
    RunSql(db, "update TCustomer set FMobile1Province='广东',FMobile1City='深圳'");
    // Renaming 张三 to 李四 must recompute the initial to L, while 王五 keeps W.
    ReplaceStr(db, "FName", "张三", "李四");
    EXPECT_EQ(value(a, "FName").toString(), "李四");
    EXPECT_EQ(value(a, "FFistAlphabet").toString(), "L");
    EXPECT_EQ(value(b, "FFistAlphabet").toString(), "W");
    // Replacing the mobile must not touch the stored province and city, so 深圳 survives.
    ReplaceStr(db, "FMobilePhone1", "13800000000", "13700000000");
    EXPECT_EQ(value(a, "FMobilePhone1").toString(), "13700000000");
    EXPECT_EQ(value(a, "FMobile1City").toString(), "深圳");
    // An emptied name keeps an empty initial, as the editor stores it, not a missing one.
    ReplaceStr(db, "FName", "李四", "");
    EXPECT_EQ(value(a, "FName").toString(), "");
    EXPECT_FALSE(value(a, "FFistAlphabet").isNull());
    EXPECT_EQ(value(a, "FFistAlphabet").toString(), "");
    // FMemo is not a replaceable column, and a column name carrying extra SQL is refused in the
    // same way with ESqlError.
    EXPECT_THROW(ReplaceStr(db, "FMemo", "", "x"), ESqlError);
    EXPECT_THROW(ReplaceStr(db, "FName=FName;--", "", "x"), ESqlError);
}

// ---- Duplicate filter ------------------------------------------------------

TEST_F(ContactTools, KeepOrdersKeepTheLastOrTheEarliestModified)
{
    const qint64 g = AddTestGroup(db, "客户");
    // Both keep orders run on the same data, and the tables are cleared first so each pass starts
    // alike.
    for (const TKeepOrder keep : {TKeepOrder::KeepLastModified, TKeepOrder::KeepEarliestModified}) {
        RunSql(db, "delete from TCustomer");
        RunSql(db, "delete from TCustomerGroupInfo");
        // Three 张三 rows dated Feb, Mar, Jan form one set; keeping one deletes two.
        const qint64 mid = add("张三", "13800000000", "2024-02-01", {g});
        const qint64 last = add("张三", "13800000000", "2024-03-01", {g});
        const qint64 first = add("张三", "13800000000", "2024-01-01", {g});
        // Equal dates: the higher key counts as later.
        const qint64 sameLow = add("李四", "13900000000", "2024-05-05", {g});
        const qint64 sameHigh = add("李四", "13900000000", "2024-05-05", {g});
        TDuplicateFilter f(db);
        f.Find({"FName", "FMobilePhone1"}, {g});
        ASSERT_EQ(f.Sets().size(), 2);
        const TFilterRunResult r = f.Run(keep);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.deleted, 3);
        if (keep == TKeepOrder::KeepLastModified)
            EXPECT_EQ(ids(), (QList<qint64>{last, sameHigh}));
        else
            EXPECT_EQ(ids(), (QList<qint64>{first, sameLow}));
        // Every contact the run removed must also have lost its group membership.
        for (qint64 gone : {mid, last, first, sameLow, sameHigh})
            if (!ids().contains(gone))
                EXPECT_EQ(memberships(gone), 0) << "memberships of deleted contact " << gone;
    }
}

TEST_F(ContactTools, ScopeIsTheTickedGroupsOrAnyGroupNeverNoGroup)
{
    const qint64 g1 = AddTestGroup(db, "一组");
    const qint64 g2 = AddTestGroup(db, "二组");
    // in1 and in1b share g1; in2 is in g2; none has no group; both is a single contact in two
    // groups.
    const qint64 in1 = add("张三", "1", "2024-01-01", {g1});
    const qint64 in1b = add("张三", "2", "2024-01-02", {g1});
    const qint64 in2 = add("张三", "3", "2024-01-03", {g2});
    const qint64 none = add("张三", "4", "2024-01-04", {});
    const qint64 both = add("李四", "5", "2024-01-01", {g1, g2}); // one contact, two memberships: no set
    TDuplicateFilter f(db);
    // Ticking only g1 leaves in2 out, so the set is in1 and in1b.
    f.Find({"FName"}, {g1});
    ASSERT_EQ(f.Sets().size(), 1);
    EXPECT_EQ(f.Sets()[0].members, (QList<qint64>{in1, in1b}));
    // An empty group list means any group, adding in2. none stays out because it has no group, and
    // both's two memberships still count as one contact.
    f.Find({"FName"}, {});
    ASSERT_EQ(f.Sets().size(), 1);
    EXPECT_EQ(f.Sets()[0].members, (QList<qint64>{in1, in1b, in2}));
    // Keeping the last modified keeps in2 (Jan 3) and deletes in1 and in1b.
    f.Run(TKeepOrder::KeepLastModified);
    EXPECT_EQ(ids(), (QList<qint64>{in2, none, both}));
}

TEST_F(ContactTools, SetsWithoutAValueAreListedButNeverThinned)
{
    const qint64 g = AddTestGroup(db, "客户");
    for (int i = 0; i < 2; ++i) {
        // Two empty names, two null names and two '0000-00-00' birthdays, all in one group.
        add("", "1380000000" + QString::number(i), "2024-01-01", {g});
        const qint64 n = add("空", "1390000000" + QString::number(i), "2024-01-01", {g});
        RunSql(db, "update TCustomer set FName=null where FCID=:a1", {{":a1", n}});
        const qint64 d = add("日期" + QString::number(i), "1370000000" + QString::number(i), "2024-01-01", {g});
        RunSql(db, "update TCustomer set FBirthday='0000-00-00' where FCID=:a1", {{":a1", d}});
    }
    const qint64 before = ids().size();
    TDuplicateFilter f(db);
    f.Find({"FName"}, {});
    // Empty and null names form separate sets, and both are marked spared.
    ASSERT_EQ(f.Sets().size(), 2); // '' and null apart
    for (const TDuplicateSet& s : f.Sets())
        EXPECT_TRUE(s.spared);
    f.Run(TKeepOrder::KeepLastModified);
    // For FBirthday the '0000-00-00' rows and the rows with no birthday are the two sets.
    f.Find({"FBirthday"}, {});
    ASSERT_EQ(f.Sets().size(), 2); // the empty date and the missing one
    for (const TDuplicateSet& s : f.Sets())
        EXPECT_TRUE(s.spared);
    f.Run(TKeepOrder::KeepEarliestModified);
    // Spared sets are listed but Run deletes nothing from them, so the row count is unchanged.
    EXPECT_EQ(ids().size(), before);
}

TEST_F(ContactTools, AFailingSetStopsTheRunWithEarlierSetsThinned)
{
    const qint64 g = AddTestGroup(db, "客户");
    add("甲", "1", "2024-01-01", {g});
    const qint64 a2 = add("甲", "2", "2024-01-02", {g});
    const qint64 b1 = add("乙", "3", "2024-01-01", {g});
    const qint64 b2 = add("乙", "4", "2024-01-02", {g});
    const qint64 c1 = add("丙", "5", "2024-01-01", {g});
    const qint64 c2 = add("丙", "6", "2024-01-02", {g});
    // The trigger aborts any delete of b1, so the 乙 set fails during the run.
    RunSql(db, QStringLiteral("create trigger NoDelete before delete on TCustomer when old.FCID=%1 "
                              "begin select raise(abort,'记录被锁定'); end").arg(b1));
    TDuplicateFilter f(db);
    f.Find({"FName"}, {g});
    ASSERT_EQ(f.Sets().size(), 3);
    const TFilterRunResult r = f.Run(TKeepOrder::KeepLastModified);
    EXPECT_FALSE(r.error.isEmpty());
    // The caller's error text leaves out the database message, which goes to the error log
    // instead.
    EXPECT_FALSE(r.error.contains("记录被锁定")) << r.error.toStdString();
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("记录被锁定"));
    // The run stops at the failing set; sets already thinned stay thinned.
    EXPECT_EQ(r.setsDone, 1);
    // Which of 甲/乙/丙 sorts first decides nothing here: the failing set stays whole.
    EXPECT_TRUE(ids().contains(b1) && ids().contains(b2));
    // The failed set keeps both contacts and b1's membership, so a set's deletes take effect
    // together or not at all.
    EXPECT_EQ(memberships(b1), 1);
    // Ties the reported deletion count to the rows actually gone.
    EXPECT_EQ(ids().size(), 6 - r.deleted);
    Q_UNUSED(a2);
    Q_UNUSED(c1);
    Q_UNUSED(c2);
}

TEST_F(ContactTools, ARunStopsAfterTheSetDuringWhichItWasAskedTo)
{
    const qint64 g = AddTestGroup(db, "客户");
    // Five names, each with two contacts, give five sets of two.
    for (int i = 0; i < 5; ++i) {
        add("名" + QString::number(i), "1", "2024-01-01", {g});
        add("名" + QString::number(i), "2", "2024-01-02", {g});
    }
    TDuplicateFilter f(db);
    f.Find({"FName"}, {g});
    int calls = 0;
    // The callback returns true after set 1 and false after set 2, so the run stops after two
    // sets.
    const TFilterRunResult r = f.Run(
        TKeepOrder::KeepLastModified,
        [&](int done, int total) {
            EXPECT_EQ(total, 5);
            ++calls;
            return done < 2;
        },
        1);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.setsDone, 2);
    EXPECT_EQ(calls, 2);
    // Two sets thinned by one each leaves 10 - 2 = 8 contacts.
    EXPECT_EQ(ids().size(), 8);
}

TEST_F(ContactTools, DetailListsTheSetAndManualDeleteTakesMemberships)
{
    const qint64 g = AddTestGroup(db, "客户");
    const qint64 a = add("张三", "1", "2024-01-01", {g});
    const qint64 b = add("张三", "2", "2024-01-02", {g});
    // This contact has no group, so a scope of g only leaves it out of the set.
    add("张三", "3", "2024-01-03", {}); // outside the scope
    TDuplicateFilter f(db);
    f.Find({"FName"}, {g});
    ASSERT_EQ(f.Sets().size(), 1);
    // In each detail row, column 0 holds the key and column 2 the name.
    auto detail = f.Detail(0);
    ASSERT_EQ(detail.size(), 2);
    EXPECT_EQ(detail[0][0].toLongLong(), a);
    EXPECT_EQ(detail[0][2].toString(), "张三");
    // Manual delete removes the contact's memberships too, and the next Detail lists only b.
    f.DeleteMember(0, a);
    EXPECT_EQ(memberships(a), 0);
    detail = f.Detail(0);
    ASSERT_EQ(detail.size(), 1);
    EXPECT_EQ(detail[0][0].toLongLong(), b);
}

TEST_F(ContactTools, FilterOffersItsFieldsThenUserFieldsInUseAndDropsUnknownColumns)
{
    // Making a user field visible with a display name puts it on the offered list.
    RunSql(db, "update TCustomerGridViewLines set FVisible=1,FDisplayName='等级' where FFieldName='FTxtUserDef1' and FFieldType=1");
    TDuplicateFilter f(db);
    const auto offered = f.OfferedFields();
    ASSERT_FALSE(offered.isEmpty());
    // Built-in fields come first, starting with FName, and user fields in use follow.
    EXPECT_EQ(offered.first().fieldName, "FName");
    EXPECT_EQ(offered.last().fieldName, "FTxtUserDef1");
    EXPECT_EQ(offered.last().displayName, "等级");
    // Unknown column text is dropped, so only FName is used.
    f.Find({"FName;drop table TCustomer", "FName"}, {});
    EXPECT_EQ(f.Columns(), QStringList{"FName"});
}

// ---- Export ----------------------------------------------------------------

TEST_F(ContactTools, ExportTargetPathRules)
{
    // With a fixed time the generated name is the time as yyyyMMddhhmmss.
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 5, 7));
    struct Case {
        QString typed;
        TExportType type;
        QString expected;
    } cases[] = {
        {"", TExportType::Xls, "/data/File/20261215090507.xls"},
        {"  ", TExportType::Csv, "/data/File/20261215090507.csv"},
        {"/tmp/客户", TExportType::Xls, "/tmp/客户.xls"},
        {"/tmp/客户", TExportType::Csv, "/tmp/客户.csv"},
        {"/tmp/a.xls.bak", TExportType::Xls, "/tmp/a.xls.bak"},
        {"/tmp/A.XLS", TExportType::Xls, "/tmp/A.XLS"},
        {"/tmp/a.xls", TExportType::Csv, "/tmp/a.xls.csv"},
    };
    // Blank or whitespace-only input gives a timestamped name under the base folder's File/. A
    // name without the type's extension gets one. Upper-case .XLS is kept. a.xls.bak stays as
    // typed for XLS. A .xls path exported as CSV gains .csv.
    for (const Case& c : cases)
        EXPECT_EQ(ExportTargetPath(c.typed, c.type, now, "/data/"), c.expected) << c.typed.toStdString();
}

TEST_F(ContactTools, ExportColumnsFollowUserFieldsInUse)
{
    // Counts the built-in columns first, so the user-field change below can be measured against
    // it.
    const int builtins = int(ExportColumns(db).size());
    ASSERT_GT(builtins, 10);
    EXPECT_EQ(ExportColumns(db).first().fieldName, "FName");
    // The padded display name must come back trimmed.
    RunSql(db, "update TCustomerGridViewLines set FVisible=1,FDisplayName=' 会员号 ' where FFieldName='FTxtUserDef2' and FFieldType=1");
    auto cols = ExportColumns(db);
    ASSERT_EQ(cols.size(), builtins + 1);
    EXPECT_EQ(cols.last().fieldName, "FTxtUserDef2");
    EXPECT_EQ(cols.last().displayName, "会员号");
    // Hiding the field again drops it from the export columns.
    RunSql(db, "update TCustomerGridViewLines set FVisible=0 where FFieldName='FTxtUserDef2' and FFieldType=1");
    EXPECT_EQ(ExportColumns(db).size(), builtins);
}

namespace {
// Reads a whole exported file back the way the contact import reads it: first row titles.
QList<QStringList> ReadBack(const QString& path, QStringList* titles)
{
    // Rows and columns are one-based. Data starts at row 2 on every sheet, and titles come from
    // row 1 of the first sheet only.
    TSheetReader r;
    EXPECT_TRUE(r.open(path)) << r.errorText().toStdString();
    QList<QStringList> rows;
    for (int s = 0; s < r.sheetCount(); ++s) {
        r.selectSheet(s);
        const TUsedRange u = r.usedRange();
        for (int row = 2; row <= u.lastRow; ++row) {
            QStringList v;
            for (int c = 1; c <= u.lastCol; ++c)
                v << r.text(row, c);
            rows << v;
        }
        if (s == 0)
            for (int c = 1; c <= u.lastCol; ++c)
                *titles << r.text(1, c);
    }
    return rows;
}
} // namespace

TEST_F(ContactTools, ExportRoundTripsAwkwardValuesThroughCsvAndXls)
{
    const qint64 g = AddTestGroup(db, "客户");
    // Names with a comma, quotes and a line break, a leading-zero mobile, an empty mobile, an
    // invalid date and an empty date must all come back exactly.
    const QStringList names = {"逗,号", "引\"号\"", "换\n行", "普通"};
    const QStringList mobiles = {"013800138000", "13800138000", "", "8"};
    const QStringList births = {"1990-02-28", "0000-00-00", "2000-01-01", ""};
    for (int i = 0; i < names.size(); ++i) {
        const qint64 id = AddTestContact(db, names[i], mobiles[i], i == 0 ? QList<qint64>{g} : QList<qint64>{});
        // FState is bound from a bool, so only the second contact is flagged.
        RunSql(db, "update TCustomer set FBirthday=:a1,FState=:a2 where FCID=:a3",
               {{":a1", births[i]}, {":a2", i == 1}, {":a3", id}});
    }
    const auto cols = ExportColumns(db);
    // The name is taken as the first export column, which ExportColumnsFollowUserFieldsInUse
    // checks.
    const int nameCol = 0;
    int mobileCol = -1, birthCol = -1;
    for (int i = 0; i < cols.size(); ++i) {
        if (cols[i].fieldName == "FMobilePhone1")
            mobileCol = i;
        if (cols[i].fieldName == "FBirthday")
            birthCol = i;
    }
    ASSERT_GE(mobileCol, 0);
    ASSERT_GE(birthCol, 0);
    for (const TExportType type : {TExportType::Csv, TExportType::Xls}) {
        // The typed name holds a quote and brackets, and it is not blank, so the empty time is
        // never used.
        const QString path = ExportTargetPath(home.file("out'[1]"), type, {}, home.path());
        QString error;
        ASSERT_TRUE(ExportContacts(db, path, type, &error)) << error.toStdString();
        QStringList titles;
        const auto rows = ReadBack(path, &titles);
        // Multi-line values must not split a record into extra rows.
        ASSERT_EQ(rows.size(), names.size()) << path.toStdString();
        EXPECT_EQ(titles.value(nameCol), "姓名");
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(rows[i].value(nameCol), names[i]) << path.toStdString() << " row " << i;
            EXPECT_EQ(rows[i].value(mobileCol), mobiles[i]) << path.toStdString() << " row " << i;
            EXPECT_EQ(rows[i].value(birthCol), births[i]) << path.toStdString() << " row " << i;
        }
    }
}

TEST_F(ContactTools, CsvIsGbkWhenEveryValueFitsElseUtf8WithMark)
{
    // Every value fits GBK here, so the file should be GBK without a byte-order mark.
    AddTestContact(db, "张三", "13800138000");
    const QString path = home.file("a.csv");
    ASSERT_TRUE(ExportContacts(db, path, TExportType::Csv, nullptr));
    QByteArray bytes = home.readFile("a.csv");
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(QByteArray("\xD5\xC5\xC8\xFD"))); // 张三 in GBK
    // Numbers are written as plain text with no leading apostrophe.
    EXPECT_FALSE(bytes.contains("'1380")); // no mark before numbers
    // Korean text and an emoji do not fit GBK, so the whole file switches to UTF-8 with a mark.
    AddTestContact(db, "김철수😀", "13900139000");
    ASSERT_TRUE(ExportContacts(db, path, TExportType::Csv, nullptr));
    bytes = home.readFile("a.csv");
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const auto records = ParseCsv(DecodeLocalText(bytes));
    // One title row plus two contacts gives three records.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[2].value(0), "김철수😀");
}

TEST_F(ContactTools, XlsExportContinuesOnASecondSheetPastTheRowLimit)
{
    {
        // All 70000 inserts share one write, committed once at the end.
        TUserWrite tr(db);
        QSqlQuery q(db);
        q.prepare("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)");
        for (int i = 0; i < 70000; ++i) {
            q.bindValue(":a1", QString::number(i));
            q.bindValue(":a2", QStringLiteral("0%1").arg(i));
            ASSERT_TRUE(q.exec());
        }
        tr.Commit();
    }
    const QString path = home.file("big.xls");
    QString error;
    ASSERT_TRUE(ExportContacts(db, path, TExportType::Xls, &error)) << error.toStdString();
    TSheetReader r;
    ASSERT_TRUE(r.open(path));
    ASSERT_EQ(r.sheetCount(), 2);
    // The first sheet holds the title plus 65535 contacts, 65536 rows in all.
    EXPECT_EQ(r.usedRange().lastRow, 65536);
    EXPECT_EQ(r.text(1, 1), "姓名");
    ASSERT_TRUE(r.selectSheet(1));
    EXPECT_EQ(r.text(1, 1), "姓名");
    // The second sheet repeats the title and holds the remaining 70000 - 65535 = 4465 contacts,
    // ending at row 4466 with 69999.
    EXPECT_EQ(r.usedRange().lastRow, 70000 - 65535 + 1);
    EXPECT_EQ(r.text(r.usedRange().lastRow, 1), "69999");
}

TEST_F(ContactTools, XlsExportCountsTheCellsItCutsAtTheFormatsLimit)
{
    // A memo exactly at the writer's text limit.
    const QString limit(TXlsWriter::MaxText, u'备');
    struct Case {
        QStringList memos;
        int cut;
    } cases[] = {
        {{"短", limit}, 0},                            // the limit itself fits
        {{limit + "x", "短", limit + limit}, 2},
    };
    for (const Case& c : cases) {
        RunSql(db, "delete from TCustomer");
        for (const QString& m : c.memos) {
            const qint64 id = AddTestContact(db, "某人", "13800000000");
            RunSql(db, "update TCustomer set FMemo=:a1 where FCID=:a2", {{":a1", m}, {":a2", id}});
        }
        const QString path = home.file("long.xls");
        QString error;
        // Starting at -1 shows that the export always writes the count, even when it is zero.
        int cut = -1;
        ASSERT_TRUE(ExportContacts(db, path, TExportType::Xls, &error, &cut)) << error.toStdString();
        EXPECT_EQ(cut, c.cut);
        cut = -1;
        ASSERT_TRUE(ExportContacts(db, home.file("long.csv"), TExportType::Csv, &error, &cut));
        EXPECT_EQ(cut, 0); // a CSV file holds any length
    }
    // The notice text shown for a given count of cut cells.
    EXPECT_EQ(CutCellsText(2), "有 2 个单元格超过 32767 个字符（Excel文件的上限），导出时已截断。");
}

TEST_F(ContactTools, ExportIntoAnUnwritablePlaceFailsWithItsReasonAndKeepsTheOldFile)
{
    AddTestContact(db, "张三", "13800138000");
    // A plain file stands where a folder is needed, so neither export can create its target.
    home.writeFile("blocker", "not a folder");
    QString error;
    EXPECT_FALSE(ExportContacts(db, home.file("blocker/sub/a.csv"), TExportType::Csv, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(ExportContacts(db, home.file("blocker/a.xls"), TExportType::Xls, &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed exports must leave the existing file's content untouched.
    EXPECT_EQ(home.readFile("blocker"), "not a folder");
}
