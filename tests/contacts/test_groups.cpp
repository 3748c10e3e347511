#include "ContactsFixture.h"
#include "contacts/Groups.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
struct GroupsTest : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    TGroupStore store{db};

    qint64 member(qint64 c, qint64 g)
    {
        return CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                         {{":a1", c}, {":a2", g}});
    }
};
} // namespace

TEST_F(GroupsTest, AddRenameDelete)
{
    const qint64 top = store.Add(NewGroupName, 0);
    const qint64 sub = store.Add(NewGroupName, top);
    EXPECT_EQ(CountRows(db, "select max(FCGTID) from TCustomerGroupType"), sub);
    store.Rename(top, "客户");
    const auto groups = store.Groups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, "客户");
    EXPECT_EQ(groups[1].name, "新建分组");
    EXPECT_EQ(groups[1].parentId, top);
    const qint64 c = AddTestContact(db, "甲", "13900000001", {top, sub});
    store.Delete(top);
    // Sub-groups and contacts stay; only the memberships of the group go.
    ASSERT_EQ(store.Groups().size(), 1);
    EXPECT_EQ(store.Groups()[0].id, sub);
    EXPECT_EQ(member(c, top), 0);
    EXPECT_EQ(member(c, sub), 1);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 1);
}

TEST_F(GroupsTest, MoveAndCopy)
{
    const qint64 src = store.Add("源", 0), a = store.Add("甲组", 0), b = store.Add("乙组", 0);
    const qint64 c1 = AddTestContact(db, "甲", "13900000001", {src});
    const qint64 c2 = AddTestContact(db, "乙", "13900000002", {src, a});

    // Only the source ticked: nothing changes.
    store.MoveOrCopy(gmMove, {c1, c2}, {src}, src);
    EXPECT_EQ(member(c1, src), 1);
    EXPECT_EQ(member(c2, src), 1);

    // Copy into a group a contact is already in adds no second row; the root is no group.
    store.MoveOrCopy(gmCopy, {c1, c2}, {0, a}, 0);
    EXPECT_EQ(member(c1, a), 1);
    EXPECT_EQ(member(c2, a), 1);
    EXPECT_EQ(member(c1, 0), 0);
    EXPECT_EQ(member(c1, src), 1);

    // Move to two groups: both added, the source removed.
    store.MoveOrCopy(gmMove, {c1, c2}, {a, b}, src);
    for (qint64 c : {c1, c2}) {
        EXPECT_EQ(member(c, src), 0);
        EXPECT_EQ(member(c, a), 1);
        EXPECT_EQ(member(c, b), 1);
    }
}

TEST_F(GroupsTest, FailedMoveLeavesEveryContactInItsGroup)
{
    const qint64 src = store.Add("源", 0), a = store.Add("甲组", 0);
    const qint64 c1 = AddTestContact(db, "甲", "13900000001", {src});
    const qint64 c2 = AddTestContact(db, "乙", "13900000002", {src});
    RunSql(db, QString("create trigger refuse before insert on TCustomerGroupInfo when new.FCustomerID=%1 "
                       "begin select raise(abort,'refused'); end").arg(c2));
    EXPECT_THROW(store.MoveOrCopy(gmMove, {c1, c2}, {a}, src), ESqlError);
    EXPECT_EQ(member(c1, src), 1);
    EXPECT_EQ(member(c1, a), 0);
    EXPECT_EQ(member(c2, src), 1);
}

TEST(GroupIds, ParseLines)
{
    EXPECT_EQ(ParseIdLines("3\n 5\r\n\nx\n7"), (QList<qint64>{3, 5, 7}));
}

// Moving, copying and removing 20,000 contacts looks each membership up by both
// columns. Alone it takes well under 2 s; the bound here leaves room for a loaded
// machine and still catches the whole-group scan (tens of seconds).
TEST_F(GroupsTest, TwentyThousandContactsMoveAlongTheCompositeIndexes)
{
    const qint64 src = store.Add("源", 0), dst = store.Add("目标", 0), other = store.Add("其他", 0);
    const int n = 20000;
    QList<qint64> ids;
    {
        TUserWrite tr(db);
        QSqlQuery q(db);
        q.prepare("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(?,?)");
        for (int i = 1; i <= 2 * n; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, i <= n ? src : other);
            ASSERT_TRUE(q.exec());
            if (i <= n)
                ids << i;
        }
        tr.Commit();
    }
    // Each statement of move, copy and remove seeks on both columns.
    for (const char* sql : {"select count(*) from TCustomerGroupInfo where FCustomerID=1 and FGroupID=2",
                            "delete from TCustomerGroupInfo where FCustomerID=1 and FGroupID=2",
                            "delete from TCustomerGroupInfo where FGroupID=1 and FCustomerID=2"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        QString plan;
        while (q.next())
            plan += q.value(3).toString();
        EXPECT_TRUE(plan.contains("IX_TCustomerGroupInfo_") && plan.contains(" AND ")) << plan.toStdString();
    }
    QElapsedTimer t;
    t.start();
    store.MoveOrCopy(gmMove, ids, {dst}, src);
    RecordProperty("move_ms", int(t.elapsed()));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", dst}}), n);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", src}}), 0);
    t.restart();
    store.MoveOrCopy(gmCopy, ids, {src}, dst);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", src}}), n);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 3 * n);
}

TEST(GroupDelete, YesTakesTheContactsAndTheirOtherMembershipsNoKeepsThem)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 a = AddTestGroup(db, "甲组"), b = AddTestGroup(db, "乙组");
    const qint64 inA = AddTestContact(db, "张三", "13800000001", {a, b});
    const qint64 inB = AddTestContact(db, "李四", "13800000002", {b});
    TGroupStore store(db);
    EXPECT_FALSE(store.HasChildren(a));
    store.Delete(b);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 2);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 1);
    RunSql(db, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", inB}, {":a2", a}});
    const qint64 c = AddTestGroup(db, "丙组", a);
    EXPECT_TRUE(store.HasChildren(a));
    RunSql(db, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", inA}, {":a2", c}});
    store.DeleteWithContacts(a);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 0); // also the 丙组 membership
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupType where FCGTID=:a1", {{":a1", c}}), 1);
}

TEST(GroupDelete, AFailureLeavesEverything)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 a = AddTestGroup(db, "甲组");
    AddTestContact(db, "张三", "13800000001", {a});
    RunSql(db, "create trigger KeepGroups before delete on TCustomerGroupType begin select raise(abort,'锁定'); end");
    EXPECT_THROW(TGroupStore(db).DeleteWithContacts(a), ESqlError);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 1);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 1);
}

TEST(GroupDelete, RefillFillsOnlyMissingInitials)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 a = AddTestContact(db, "曾小明", "1", {}, "");
    const qint64 b = AddTestContact(db, "李四", "2", {}, "X");
    AddTestContact(db, "", "3", {}, "");
    EXPECT_EQ(RefillNameInitials(db), 1);
    EXPECT_EQ(fx.scalar("select FFistAlphabet from TCustomer where FCID=:a1", {a}).toString(), "Z");
    EXPECT_EQ(fx.scalar("select FFistAlphabet from TCustomer where FCID=:a1", {b}).toString(), "X");
}
