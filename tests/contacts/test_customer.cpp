#include "ContactsFixture.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "contacts/CustomerStore.h"
#include "contacts/UserFieldLayout.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <gtest/gtest.h>

TEST(IdentityCard, BirthdayAndSex)
{
    struct Case {
        QString number;
        bool valid, derived;
        QString birthday, sex;
    } cases[] = {
        {"410105198307150031", true, true, "1983-07-15", "男"},  // 17th character 3
        {"41010519830715002X", true, true, "1983-07-15", "女"},  // 17th character 2, X last
        {"41010519830715001x", true, true, "1983-07-15", "男"},
        {"410105830715003", true, true, "1983-07-15", "男"},     // 15 digits: the 1900s, 15th decides
        {"410105830715004", true, true, "1983-07-15", "女"},
        {"4101051983071500A1", false, false, "", ""},           // 17th not a digit
        {"4101051983071500", false, false, "", ""},             // 16 characters
        {"41010583071500X", false, false, "", ""},              // 15 with a letter
        {"41010519830715003Y", true, false, "", ""},            // valid length, letter other than X
        {"410105198302300031", true, false, "1983-02-30", "男"}, // impossible date derives nothing
        {"   ", true, false, "", ""},
    };
    for (const Case& c : cases) {
        const TIdentityCard r = CheckIdentityCard(c.number);
        EXPECT_EQ(r.valid, c.valid) << c.number.toStdString();
        EXPECT_EQ(r.derived, c.derived) << c.number.toStdString();
        if (c.derived) {
            EXPECT_EQ(r.birthday, c.birthday) << c.number.toStdString();
            EXPECT_EQ(r.sex, c.sex) << c.number.toStdString();
        }
    }
}

TEST(CustomerRules, SaveChecksInOrder)
{
    struct Case {
        QString name, mobile, groups;
        TSaveField field;
        QString message;
    } cases[] = {
        {" ", "", "", TSaveField::Name, "联系人姓名不能为空！"},
        {"张三", " ", "", TSaveField::Mobile, "联系人手机不能为空！"},
        {"张三", "1390", "", TSaveField::Mobile, "请输入正确的手机号码！"},
        {"张三", "13900000001", " ", TSaveField::Groups, "联系人分组不能为空！"},
        {"张三", "01012345678", "客户", TSaveField::None, ""},  // a fixed line accepted by the PHS check
        {"张三", "13900000001", "客户", TSaveField::None, ""},
    };
    for (const Case& c : cases) {
        const TSaveCheck r = CheckBeforeSave(c.name, c.mobile, c.groups);
        EXPECT_EQ(r.field, c.field) << c.name.toStdString() << c.mobile.toStdString();
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(CustomerRules, StoredFormsAndKeys)
{
    EXPECT_EQ(DateToStore(QDate()), "0000-00-00");
    EXPECT_FALSE(DateFromStore("0000-00-00").isValid());
    EXPECT_FALSE(DateFromStore("").isValid());
    EXPECT_EQ(DateFromStore("1999/12/31"), QDate(1999, 12, 31));
    double v = -1;
    EXPECT_TRUE(NumberFromText(" ", &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(NumberFromText("12.5", &v));
    EXPECT_EQ(v, 12.5);
    EXPECT_FALSE(NumberFromText("1.2.3", &v));
    EXPECT_EQ(NumberToText(0.0), "0");
    EXPECT_EQ(NumberToText(12.5), "12.5");
    EXPECT_TRUE(IsWholeNumber("13900000001"));
    EXPECT_FALSE(IsWholeNumber("139-0000"));
    EXPECT_FALSE(IsWholeNumber("99999999999999999999"));
    for (QChar c : QString("0123456789()-Xx"))
        EXPECT_TRUE(IsPhoneKeyChar(c)) << int(c.unicode());
    for (QChar c : QString("a .+"))
        EXPECT_FALSE(IsPhoneKeyChar(c)) << int(c.unicode());
    EXPECT_TRUE(IsNumberKeyChar('.'));
    EXPECT_FALSE(IsNumberKeyChar('-'));
    EXPECT_EQ(NameInitial(" 张三"), "Z");
    EXPECT_EQ(NameInitial("tom"), "T");
    // The surname reading, not the common reading of the character.
    EXPECT_EQ(NameInitial("曾巩"), "Z");
    EXPECT_EQ(NameInitial("尉迟恭"), "Y");
}

// Only a date column of the contact table may name a reminder rule's column.
TEST(CustomerColumns, CheckedDateColumn)
{
    const struct {
        const char* name;
        const char* column;
    } cases[] = {
        {" fdateuserdef8 ", "FDateUserDef8"}, {"FBirthday", "FBirthday"}, {"fcreatedate", "FCreateDate"},
        {"FLastModifyDate", "FLastModifyDate"}, {"FDateUserDef9", ""}, {"FName", ""},
        {"FTxtUserDef1", ""}, {"FBirthday or 1=1", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckedDateColumn(QString::fromUtf8(c.name)), QString::fromUtf8(c.column)) << c.name;
}

TEST(UserFieldLayout, PositionsFromTheTypedConstants)
{
    QList<TUserField> f{{0, "爱好", 1, true, "FTxtUserDef3", 3}, {0, "入职", 2, true, "FDateUserDef1", 1},
                        {0, "积分", 3, true, "FNumberUserDef8", 8}, {0, "坏槽", 1, true, "FTxtUserDef21", 21},
                        {0, "会员", 4, true, "FYesUserDef2", 2}};
    const auto p = LayoutUserFields(f);
    ASSERT_EQ(p.size(), 4); // slot 21 has no editor
    struct Want {
        QString label, editor;
        int lx, ly, ex, ey, tab;
    } want[] = {
        {"z1", "zs3", 17, 3, 92, 1, 0},
        {"z2", "zd1", 293, 3, 368, 1, 1},
        {"z3", "zn8", 17, 28, 92, 26, 2},
        {"z4", "zb2", 293, 28, 368, 27, 3}, // a check box sits one pixel higher
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].labelName, want[i].label) << i;
        EXPECT_EQ(p[i].editorName, want[i].editor) << i;
        EXPECT_EQ(p[i].labelX, want[i].lx) << i;
        EXPECT_EQ(p[i].labelY, want[i].ly) << i;
        EXPECT_EQ(p[i].editorX, want[i].ex) << i;
        EXPECT_EQ(p[i].editorY, want[i].ey) << i;
        EXPECT_EQ(p[i].tabOrder, want[i].tab) << i;
    }
    EXPECT_EQ(p[2].column, "FNumberUserDef8");
}

namespace {
struct CustomerStoreTest : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    TCustomerStore store{db};
    qint64 g1 = AddTestGroup(db, "客户");
    qint64 g2 = AddTestGroup(db, "朋友");
};
} // namespace

TEST_F(CustomerStoreTest, InsertWritesEveryColumnAndMemberships)
{
    TCustomerValues v{{"FName", "张三"}, {"FMobilePhone1", "13900000001"}, {"FBirthday", DateToStore(QDate())},
                      {"FNumberUserDef2", 0.0}, {"FYesUserDef1", true}, {"FHomePhone", "should not stay"}};
    const qint64 id = store.Insert(v, {g1, g2});
    EXPECT_GT(id, 0);
    EXPECT_EQ(CountRows(db, "select max(FCID) from TCustomer"), id);
    const auto row = store.Load(id);
    EXPECT_EQ(row.value("FFistAlphabet").toString(), "Z");
    EXPECT_EQ(row.value("FBirthday").toString(), "0000-00-00");
    EXPECT_FALSE(DateFromStore(row.value("FBirthday").toString()).isValid());
    EXPECT_EQ(row.value("FDateUserDef3").toString(), "0000-00-00");
    EXPECT_EQ(NumberToText(row.value("FNumberUserDef2")), "0");
    EXPECT_TRUE(row.value("FYesUserDef1").toBool());
    EXPECT_EQ(row.value("FHomePhone").toString(), "");
    EXPECT_FALSE(row.value("FSendBirthdayBless").toBool());
    EXPECT_EQ(row.value("FCreateDate").toString(), TodayText());
    const auto groups = store.Groups(id);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, "客户");
    EXPECT_EQ(groups[1].id, g2);
}

TEST_F(CustomerStoreTest, UpdateKeepsCreationDataAndReplacesMemberships)
{
    const qint64 id = store.Insert({{"FName", "张三"}, {"FMobilePhone1", "13900000001"}}, {g1});
    RunSql(db, "update TCustomer set FCreateDate='2001-01-01',FHomePhone='0371-1',FSendFeastBless=1 where FCID=:a1",
           {{":a1", id}});
    store.Update(id, {{"FName", "李四"}, {"FMobilePhone1", "13900000002"}, {"FMemo", " 备注 \n"}}, {g2});
    const auto row = store.Load(id);
    EXPECT_EQ(row.value("FName").toString(), "李四");
    EXPECT_EQ(row.value("FFistAlphabet").toString(), "L");
    EXPECT_EQ(row.value("FCreateDate").toString(), "2001-01-01");
    EXPECT_EQ(row.value("FHomePhone").toString(), "0371-1");
    EXPECT_TRUE(row.value("FSendFeastBless").toBool());
    EXPECT_EQ(row.value("FMemo").toString(), " 备注 \n");
    const auto groups = store.Groups(id);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].id, g2);
}

TEST_F(CustomerStoreTest, FailedMembershipLeavesNoHalfContact)
{
    RunSql(db, QString("create trigger refuse before insert on TCustomerGroupInfo when new.FGroupID=%1 "
                       "begin select raise(abort,'refused'); end").arg(g2));
    EXPECT_THROW(store.Insert({{"FName", "张三"}, {"FMobilePhone1", "13900000001"}}, {g1, g2}), ESqlError);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 0);
    const qint64 id = store.Insert({{"FName", "张三"}, {"FMobilePhone1", "13900000001"}}, {g1});
    EXPECT_THROW(store.Update(id, {{"FName", "王五"}, {"FMobilePhone1", "13900000001"}}, {g2}), ESqlError);
    EXPECT_EQ(store.Load(id).value("FName").toString(), "张三");
    EXPECT_EQ(store.Groups(id).size(), 1);
}

TEST_F(CustomerStoreTest, DeleteAndRemoveFromGroup)
{
    const qint64 a = AddTestContact(db, "甲", "13900000001", {g1, g2});
    const qint64 b = AddTestContact(db, "乙", "13900000002", {g1});
    store.RemoveFromGroup(g1, a);
    EXPECT_EQ(store.Groups(a).size(), 1);
    // The root (0) is no group: nothing goes.
    store.RemoveFromGroup(0, b);
    EXPECT_EQ(store.Groups(b).size(), 1);
    store.Delete(a);
    EXPECT_TRUE(store.Load(a).isEmpty());
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", a}}), 0);
}

TEST_F(CustomerStoreTest, MobileLocationLookUp)
{
    QSqlDatabase phone = OpenDatabase(home.file(PhoneDbFileName), "conTelAddrTest", false);
    EnsurePhoneDbSchema(phone);
    RunSql(phone, "insert into MobileInfo(segment,province,city) values(:a1,:a2,:a3)",
           {{":a1", "1390371"}, {":a2", " 河南 "}, {":a3", "郑州 "}});
    QString p = "typed", c = "typed";
    EXPECT_TRUE(LookupMobileLocation(phone, "13903710000", &p, &c));
    EXPECT_EQ(p, "河南");
    EXPECT_EQ(c, "郑州");
    p = c = "typed";
    EXPECT_FALSE(LookupMobileLocation(phone, "13800000000", &p, &c));
    EXPECT_EQ(p, "typed");
    phone = QSqlDatabase();
    CloseDatabase("conTelAddrTest");
}
