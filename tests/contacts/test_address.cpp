/*
 * Checks that the three statement builders produce exact SQL text with every typed value carried
 * only as a bound value, then runs those statements through TContactListModel against a fresh
 * database. Each TEST_F gets its own TempHome, database and model. The fixture's member
 * initializers run in declaration order, so both groups exist before the three contacts that join
 * them, and the contacts get ascending FCIDs in the order the tests expect rows back. Before each
 * test, SetUp gives the model three view columns. Later tests cover hidden columns, paging, grid
 * edits and how typed wildcards are matched.
 */
#include "ContactsFixture.h"
#include "contacts/AddressQuery.h"
#include "contacts/ContactListModel.h"
#include "contacts/CustomerStore.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(AddressStatements, SearchStatementAndBoundValues)
{
    // Field 0 searches all four columns and 1 to 4 search one each; where is the expected clause
    // and names the expected placeholders in bind order.
    struct Case {
        int field;
        QString where;
        QStringList names;
    } cases[] = {
        {0, "FName like :a1 escape '\\' or FSex like :a2 escape '\\' or FMobilePhone1 like :a3 escape '\\' or "
            "FCompany like :a4 escape '\\' ", {":a1", ":a2", ":a3", ":a4"}},
        {1, "FName like :a1 escape '\\' ", {":a1"}},
        {2, "FSex like :a2 escape '\\' ", {":a2"}},
        {3, "FMobilePhone1 like :a3 escape '\\' ", {":a3"}},
        {4, "FCompany like :a4 escape '\\' ", {":a4"}},
    };
    // The typed text has a quote, a statement separator and a comment marker, and it is padded
    // with spaces; it holds more than digits and Chinese, so every field takes the like form.
    for (const Case& c : cases) {
        const TAddressStatement s = SearchStatement(c.field, "  张'; drop table TCustomer --  ");
        // Placeholders are fixed per column (FName :a1 to FCompany :a4), so a one-column search on
        // field 4 still binds :a4.
        EXPECT_EQ(s.SelectAll(), "select * from TCustomer where " + c.where) << c.field;
        // ASSERT rather than EXPECT, so the loop below never indexes past the binds that exist.
        ASSERT_EQ(s.binds.size(), c.names.size()) << c.field;
        for (int i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(s.binds[i].first, c.names[i]) << c.field;
            // The text only ever travels as a bound value.
            EXPECT_EQ(s.binds[i].second.toString(), "%张'; drop table TCustomer --%") << c.field;
        }
    }
    // An empty text binds "%%", which matches any non-null value; GroupLetterAndSearchRows relies
    // on this.
    EXPECT_EQ(SearchStatement(0, "").binds[0].second.toString(), "%%");
    // Digits and Chinese without wildcards: the same rows through instr, the text bound as typed.
    const TAddressStatement plain = SearchStatement(0, " 公司12 ");
    // Text of only digits and Chinese takes the instr form, with no escape clause and no % around
    // the bound value; the padding is trimmed before binding.
    EXPECT_EQ(plain.SelectAll(), "select * from TCustomer where instr(FName,:a1)>0 or instr(FSex,:a2)>0 or "
                                 "instr(FMobilePhone1,:a3)>0 or instr(FCompany,:a4)>0 ");
    // binds[3] is FCompany's :a4, bound as the trimmed text.
    EXPECT_EQ(plain.binds[3].second.toString(), "公司12");
    EXPECT_EQ(SearchStatement(3, "139").SelectAll(), "select * from TCustomer where instr(FMobilePhone1,:a3)>0 ");
    // An underscore alone is enough to switch to the like form.
    EXPECT_TRUE(SearchStatement(1, "a_b").where.contains(" like "));
    // Typed wildcards are escaped in the bound pattern.
    EXPECT_EQ(SearchStatement(1, "a_b%\\").binds[0].second.toString(), "%a\\_b\\%\\\\%");
}

TEST(AddressStatements, GroupAndLetter)
{
    // Group 0 selects every contact, with no join, no where clause and nothing bound.
    EXPECT_EQ(GroupStatement(0).SelectAll(), "select * from TCustomer");
    EXPECT_TRUE(GroupStatement(0).binds.isEmpty());
    // A nonzero group joins the membership table on the customer id and binds the group id as an
    // integer.
    const TAddressStatement g = GroupStatement(7);
    EXPECT_EQ(g.SelectAll(), "select * from TCustomer inner join TCustomerGroupInfo on "
                             "TCustomer.FCID=TCustomerGroupInfo.FCustomerID where TCustomerGroupInfo.FGroupID=:a1");
    EXPECT_EQ(g.binds, (TBinds{{":a1", 7}}));
    // The letter statement compares FFistAlphabet for equality with the bound letter, without
    // wildcards.
    const TAddressStatement a = AlphaStatement("Z");
    EXPECT_EQ(a.SelectAll(), "select * from TCustomer where FFistAlphabet=:a1");
    EXPECT_EQ(a.binds, (TBinds{{":a1", "Z"}}));
}

namespace {

// Member order matters: home, fx, db and model must be built before the groups, and the groups
// before the contacts that name them. The third contact's company contains the first contact's
// surname, which lets an all-field search find it through the company.
struct AddressModel : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    TContactListModel model{db};
    qint64 g1 = AddTestGroup(db, "客户");
    qint64 g2 = AddTestGroup(db, "同事");
    qint64 zhang = AddTestContact(db, "张三", "13900000001", {g1}, "Z", "男", "甲公司");
    qint64 li = AddTestContact(db, "李四", "13900000002", {g2}, "L", "女", "乙公司");
    qint64 wang = AddTestContact(db, "王五", "13900000003", {g1, g2}, "W", "男", "张记");

    // Collects RowId for each row in model order, so the comparisons check both the set of rows
    // and their order.
    QList<qint64> ids()
    {
        QList<qint64> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.RowId(r);
        return out;
    }
    // Three view columns, with FBirthday third so that view column 2 is the birthday in
    // EmptyDateShowsEmpty.
    void SetUp() override { model.SetColumns({{"FName", "姓名"}, {"FMobilePhone1", "手机"}, {"FBirthday", "生日"}}); }
};

} // namespace

TEST_F(AddressModel, ColumnsOfTheViewThenThreeHiddenOnes)
{
    // Three view columns plus three hidden ones appended after them: the id at column 3, then
    // FName1 and FMobilePhone11.
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "姓名");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "FCID");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "FName1");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "FMobilePhone11");
    // A field that is not a contact column never reaches a statement.
    model.SetColumns({{"FName", "姓名"}, {"FName) from TCustomer; --", "x"}, {"fqq", "QQ"}});
    EXPECT_EQ(model.ViewColumnCount(), 2);
    EXPECT_EQ(model.ColumnField(1), "FQQ");
    model.Open(GroupStatement(0));
    // Opening still works with the reduced column set.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "张三");
}

TEST_F(AddressModel, GroupLetterAndSearchRows)
{
    model.Open(GroupStatement(0));
    EXPECT_EQ(ids(), (QList<qint64>{zhang, li, wang}));
    // g1 holds the first and third contacts, in FCID order.
    model.Open(GroupStatement(int(g1)));
    EXPECT_EQ(ids(), (QList<qint64>{zhang, wang}));
    // Key(row) reads the name and mobile of a shown row.
    EXPECT_EQ(model.Key(1).name, "王五");
    EXPECT_EQ(model.Key(1).mobile, "13900000003");
    // Letter and search look at every contact whatever group is shown.
    model.Open(AlphaStatement("L"));
    EXPECT_EQ(ids(), (QList<qint64>{li}));
    model.Open(SearchStatement(0, "张"));
    EXPECT_EQ(ids(), (QList<qint64>{zhang, wang})); // name, and company "张记"
    model.Open(SearchStatement(1, "张"));
    EXPECT_EQ(ids(), (QList<qint64>{zhang}));
    model.Open(SearchStatement(2, "女"));
    EXPECT_EQ(ids(), (QList<qint64>{li}));
    model.Open(SearchStatement(3, "0003"));
    EXPECT_EQ(ids(), (QList<qint64>{wang}));
    // An empty text finds every contact whose column holds a value.
    RunSql(db, "update TCustomer set FCompany=NULL where FCID=:a1", {{":a1", li}});
    model.Open(SearchStatement(4, ""));
    EXPECT_EQ(ids(), (QList<qint64>{zhang, wang}));
}

TEST_F(AddressModel, KeysMatchTheSameStatementThroughQt)
{
    // Extra rows with wildcard characters in the name, and upper- and lower-case Latin company
    // names, give the statements below something to differ on.
    AddTestContact(db, "a_b%c", "13900000004", {g2}, "A", "男", "ABC公司");
    AddTestContact(db, "ab", "13900000005", {}, "A", "女", "abc");
    // A mix of instr-form and like-form statements, including a fullwidth letter and a typed "%".
    const TAddressStatement statements[] = {
        GroupStatement(0),           GroupStatement(int(g2)),   AlphaStatement("A"),
        SearchStatement(0, "abc"),   SearchStatement(0, "_"),   SearchStatement(1, "a_b"),
        SearchStatement(0, "公司"),  SearchStatement(4, "%"),   SearchStatement(3, "0000000"),
        SearchStatement(0, "ABC"),   SearchStatement(4, "Ｃ公司"), SearchStatement(0, "3900"),
    };
    for (const TAddressStatement& s : statements) {
        // The rows of the statement as written in its like form, read through Qt.
        TAddressStatement like = s;
        for (const char* c : {"FName", "FSex", "FMobilePhone1", "FCompany"})
            for (const char* m : {":a1", ":a2", ":a3", ":a4"})
                like.where.replace(QStringLiteral("instr(%1,%2)>0").arg(c, m), QStringLiteral("%1 like %2").arg(c, m));
        if (like.where != s.where)
            for (auto& b : like.binds)
                b.second = "%" + b.second.toString() + "%";
        QList<qint64> viaQt;
        // SelectIds returns the id in column 0, read here straight through Qt with the rewritten
        // binds.
        QSqlQuery q = RunSql(db, like.SelectIds(), like.binds);
        while (q.next())
            viaQt << q.value(0).toLongLong();
        model.Open(s);
        // The model's rows must equal the rewritten query's rows in the same order; the message
        // shows the statement and its first bind.
        EXPECT_EQ(ids(), viaQt) << s.SelectIds().toStdString() << " " << s.binds.value(0).second.toString().toStdString();
    }
    // A statement that names a column the table lacks makes Open throw ESqlError.
    EXPECT_THROW(model.Open({"TCustomer", "FNoSuchColumn=1", {}}), ESqlError);
}

TEST_F(AddressModel, NoViewColumnsMeansNoRows)
{
    // With no view columns, Open leaves no rows and no columns, and Keys of row 0 gives an empty
    // list.
    model.SetColumns({});
    model.Open(GroupStatement(0));
    EXPECT_FALSE(model.HasColumns());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_TRUE(model.Keys({0}).isEmpty());
}

TEST_F(AddressModel, FailedOpenKeepsThePreviousRows)
{
    model.Open(GroupStatement(0));
    // A statement on a table that does not exist throws, and the three rows from the earlier Open
    // stay shown.
    TAddressStatement bad{"TNoSuchTable", {}, {}};
    EXPECT_THROW(model.Open(bad), ESqlError);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(AddressModel, EmptyDateShowsEmpty)
{
    // The stored empty-date form '0000-00-00' shows as empty text; a real leap day shows as
    // stored.
    RunSql(db, "update TCustomer set FBirthday='0000-00-00' where FCID=:a1", {{":a1", zhang}});
    RunSql(db, "update TCustomer set FBirthday='1980-02-29' where FCID=:a1", {{":a1", li}});
    model.Open(GroupStatement(0));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), "1980-02-29");
}

TEST_F(AddressModel, RowsAreReadPageByPage)
{
    // 3000 contacts without groups, each with a mobile padded to four digits, e.g. i=7 gives
    // 13900010007; with the three fixture contacts there are 3003 rows.
    for (int i = 0; i < 3000; ++i)
        AddTestContact(db, QString("c%1").arg(i), QString("1390001%1").arg(i, 4, 10, QChar('0')));
    model.Open(GroupStatement(0));
    ASSERT_EQ(model.rowCount(), 3003);
    // Open reads no page yet; reading the last row loads exactly one.
    EXPECT_EQ(model.CachedPageCount(), 0);
    EXPECT_EQ(model.data(model.index(3002, 0), Qt::DisplayRole).toString(), "c2999");
    EXPECT_EQ(model.CachedPageCount(), 1);
    // Touching every tenth row across all rows must keep no more than MaxCachedPages pages cached.
    for (int r = 0; r < model.rowCount(); r += 10)
        model.data(model.index(r, 0), Qt::DisplayRole);
    EXPECT_LE(model.CachedPageCount(), TContactListModel::MaxCachedPages);
    // Keys of a large selection come in the given order.
    QList<int> rows;
    // The rows are given in reverse, so the first key is the last contact added and the last key
    // is the first fixture contact.
    for (int r = 3002; r >= 0; --r)
        rows << r;
    const auto keys = model.Keys(rows);
    ASSERT_EQ(keys.size(), 3003);
    EXPECT_EQ(keys.front().name, "c2999");
    EXPECT_EQ(keys.back().id, zhang);
}

TEST_F(AddressModel, GridEditGoesThroughTheEditorChecks)
{
    model.Open(GroupStatement(0));
    // Each refusal emits EditRefused with the message as the first argument.
    QSignalSpy refused(&model, &TContactListModel::EditRefused);
    // Browse mode: nothing can be edited.
    EXPECT_FALSE(model.setData(model.index(0, 0), "赵六", Qt::EditRole));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    model.SetEditMode(true);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // Column 3 is the hidden id, which stays read-only in edit mode.
    EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable); // hidden id

    // Each case refuses the typed text of one column with exactly one message: a blank name, an
    // empty mobile, a mobile with a letter, a mobile that is too short, and 30 February.
    struct Case {
        int column;
        QString typed;
        QString message;
    } refusedCases[] = {
        {0, "   ", "联系人姓名不能为空！"},
        {1, "", "联系人手机不能为空！"},
        {1, "13a", "您输入的手机号码为非法字符！"},
        {1, "1234", "请输入正确的手机号码！"},
        {2, "2001-02-30", "“2001-02-30”不是有效的日期！"},
    };
    for (const Case& c : refusedCases) {
        // Cleared per case, so the count of one belongs to that case alone.
        refused.clear();
        EXPECT_FALSE(model.setData(model.index(0, c.column), c.typed, Qt::EditRole)) << c.typed.toStdString();
        ASSERT_EQ(refused.size(), 1) << c.typed.toStdString();
        EXPECT_EQ(refused[0][0].toString(), c.message);
    }
    // After all the refusals, the stored name is still the original one.
    EXPECT_EQ(TCustomerStore(db).Load(zhang).value("FName").toString(), "张三");

    // A new name renews the initial.
    ASSERT_TRUE(model.setData(model.index(0, 0), " 李小龙 ", Qt::EditRole));
    const auto row = TCustomerStore(db).Load(zhang);
    EXPECT_EQ(row.value("FName").toString(), "李小龙");
    EXPECT_EQ(row.value("FFistAlphabet").toString(), "L");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "李小龙");
    // An emptied birthday is stored as the empty-date form '0000-00-00'.
    ASSERT_TRUE(model.setData(model.index(0, 2), "", Qt::EditRole));
    EXPECT_EQ(TCustomerStore(db).Load(zhang).value("FBirthday").toString(), "0000-00-00");
    model.Open(AlphaStatement("L"));
    // L now matches the second fixture contact and the renamed first one.
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(AddressModel, SearchTakesTypedWildcardsAsText)
{
    // Names and a company holding %, _ and a backslash, which a search must treat as plain
    // characters.
    const qint64 pct = AddTestContact(db, "100%满意", "13900000004");
    const qint64 under = AddTestContact(db, "a_b", "13900000005", {}, "A", "男", "x%y");
    const qint64 slash = AddTestContact(db, "c\\d", "13900000006");
    struct Case {
        int field;
        QString typed;
        QList<qint64> found;
    } cases[] = {
        {sfdName, "%", {pct}},          {sfdAll, "%", {pct, under}},  {sfdName, "_", {under}},
        {sfdAll, "_", {under}},         {sfdName, "\\", {slash}},     {sfdName, "a_", {under}},
        {sfdCompany, "x%", {under}},    {sfdName, "%满", {pct}},      {sfdName, "_b%", {}},
    };
    for (const Case& c : cases) {
        model.Open(SearchStatement(c.field, c.typed));
        EXPECT_EQ(ids(), c.found) << c.field << " " << c.typed.toStdString();
    }
}
