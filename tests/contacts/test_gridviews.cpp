#include "ContactsFixture.h"
#include "contacts/GridViews.h"

#include <gtest/gtest.h>

namespace {

struct GridViews : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    TGridViewStore store{db};

    QList<QVariantList> viewRows(int viewId)
    {
        QSqlQuery q = RunSql(db,
            "select FFieldName,FDisplayName,FColNum,FVisible from TCustomerGridViewLines where FFieldType=7 and "
            "FFieldTypeNum=:a1 order by FColNum",
            {{":a1", viewId}});
        QList<QVariantList> out;
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toBool()});
        return out;
    }
    int defaultCount() { return int(CountRows(db, "select count(*) from TCustomerGridViewType where FIsDefault=1")); }
};

} // namespace

TEST_F(GridViews, SaveStoresPositionsAndReplacesEarlierColumns)
{
    store.AddView("v2", false);
    store.AddView("v3", false);
    const int v4 = store.AddView("v4", false);
    ASSERT_EQ(v4, 4);
    store.SaveView(v4, {{"FName", "姓名"}, {"FSex", "性别"}, {"FQQ", "QQ"}, {"FMemo", "备注"}}, false);
    store.SaveView(v4, {{" FMobilePhone1 ", " 手机 "}, {"FName", "姓名"}, {"FCompany", "公司名称"}}, false);
    const auto rows = viewRows(v4);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QVariantList{"FMobilePhone1", "手机", 1, false}));
    EXPECT_EQ(rows[1], (QVariantList{"FName", "姓名", 2, false}));
    EXPECT_EQ(rows[2], (QVariantList{"FCompany", "公司名称", 3, false}));
    // The first view's columns stay.
    EXPECT_EQ(viewRows(1).size(), 6);
}

TEST_F(GridViews, SavingViewThreeLeavesSlotDescriptionsAlone)
{
    store.AddView("v2", false);
    const int v3 = store.AddView("v3", false);
    ASSERT_EQ(v3, 3);
    const qint64 before = CountRows(db, "select count(*) from TCustomerGridViewLines where FFieldType<7 and FFieldTypeNum=3");
    ASSERT_EQ(before, 4); // FTxtUserDef3, FDateUserDef3, FNumberUserDef3, FYesUserDef3
    store.SaveView(v3, {{"FName", "姓名"}}, false);
    store.DeleteView(v3);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewLines where FFieldType<7 and FFieldTypeNum=3"), before);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewLines where FFieldType=7 and FFieldTypeNum=3"), 0);
}

TEST_F(GridViews, DefaultFlagFollowsTheCheckBox)
{
    const int v2 = store.AddView("v2", false);
    const int v3 = store.AddView("v3", true);
    EXPECT_EQ(defaultCount(), 1);
    EXPECT_TRUE(store.Views().at(2).isDefault);
    // Unchecked: flags as they were.
    store.SaveView(v2, {{"FName", "姓名"}}, false);
    EXPECT_TRUE(store.Views().at(2).isDefault);
    EXPECT_FALSE(store.Views().at(1).isDefault);
    // Checked: exactly this one.
    store.SaveView(v2, {{"FName", "姓名"}}, true);
    EXPECT_EQ(defaultCount(), 1);
    EXPECT_TRUE(store.Views().at(1).isDefault);
    // Deleting the default view leaves none marked.
    store.DeleteView(v2);
    EXPECT_EQ(defaultCount(), 0);
    EXPECT_EQ(store.Views().size(), 2);
    EXPECT_EQ(store.Views().at(1).id, v3);
}

TEST_F(GridViews, AddViewToEmptyTableGetsIdOne)
{
    RunSql(db, "delete from TCustomerGridViewType");
    EXPECT_EQ(store.AddView("  新视图  ", true), 1);
    ASSERT_EQ(store.Views().size(), 1);
    EXPECT_EQ(store.Views()[0].name, "新视图");
    EXPECT_EQ(store.AddView("b", false), 2);
}

TEST_F(GridViews, FailedSaveChangesNothing)
{
    const int v2 = store.AddView("v2", false);
    store.SaveView(v2, {{"FName", "姓名"}, {"FSex", "性别"}}, false);
    // A trigger that refuses the third column makes the save fail half-way.
    RunSql(db, "create trigger refuse before insert on TCustomerGridViewLines when new.FColNum=3 "
               "begin select raise(abort,'refused'); end");
    EXPECT_THROW(store.SaveView(v2, {{"FQQ", "QQ"}, {"FMsn", "MSN"}, {"FMemo", "备注"}}, true), ESqlError);
    const auto rows = viewRows(v2);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0], "FName");
    EXPECT_TRUE(store.Views().at(0).isDefault);
    EXPECT_FALSE(store.Views().at(1).isDefault);
}

TEST_F(GridViews, OfferedFieldsAreBuiltinsThenUserFieldsInUse)
{
    const auto users = store.UserFields();
    ASSERT_EQ(users.size(), 44);
    EXPECT_EQ(users.front().fieldName, "FTxtUserDef1");
    EXPECT_EQ(users.back().fieldName, "FYesUserDef8");
    qint64 date2 = 0, text5 = 0;
    for (const TUserField& f : users) {
        if (f.fieldName == "FDateUserDef2") date2 = f.cgvid;
        if (f.fieldName == "FTxtUserDef5") text5 = f.cgvid;
    }
    store.SetUserField(date2, "入职日期", true);
    store.SetUserField(text5, "爱好", true);
    const auto offered = store.OfferedFields();
    const int builtins = int(CountRows(db, "select count(*) from TCustomerGridViewLines where FFieldType=6"));
    ASSERT_EQ(offered.size(), builtins + 2);
    EXPECT_EQ(offered[builtins], (TViewField{"FDateUserDef2", "入职日期"}));
    EXPECT_EQ(offered[builtins + 1], (TViewField{"FTxtUserDef5", "爱好"}));
    // Switched off again: no longer offered, name kept.
    store.SetUserField(text5, "爱好", false);
    EXPECT_EQ(store.OfferedFields().size(), builtins + 1);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewLines where FDisplayName='爱好'"), 1);
}

TEST_F(GridViews, SetUserFieldNeverTouchesOtherTypes)
{
    const qint64 viewLine = CountRows(db, "select min(FCGVID) from TCustomerGridViewLines where FFieldType=7");
    store.SetUserField(viewLine, "x", true);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewLines where FDisplayName='x'"), 0);
}

TEST(ViewFieldList, EditingTheChosenColumns)
{
    TViewFieldList l;
    EXPECT_TRUE(l.Append({"FName", "姓名"}));
    EXPECT_TRUE(l.Append({"FSex", "性别"}));
    // Same display name: refused, nothing changes.
    EXPECT_FALSE(l.Append({"FTxtUserDef1", "姓名"}));
    EXPECT_EQ(l.Fields().size(), 2);
    EXPECT_TRUE(l.Append({"FQQ", "QQ"}));
    EXPECT_EQ(l.MoveUp(0), 0);
    EXPECT_EQ(l.MoveDown(2), 2);
    EXPECT_EQ(l.MoveUp(2), 1);
    EXPECT_EQ(l.Fields()[1].fieldName, "FQQ");
    EXPECT_EQ(l.MoveDown(0), 1);
    EXPECT_EQ(l.Fields()[0].fieldName, "FQQ");
    EXPECT_EQ(l.Fields()[1].fieldName, "FName");
    l.Swap(0, 2);
    EXPECT_EQ(l.Fields()[0].fieldName, "FSex");
    EXPECT_EQ(l.Fields()[2].fieldName, "FQQ");
    l.SetAll({{"FMemo", "备注"}});
    EXPECT_EQ(l.Fields().size(), 1);
    l.RemoveAt(0);
    EXPECT_TRUE(l.Fields().isEmpty());
}
