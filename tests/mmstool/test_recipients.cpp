// The manager's recipient rules: the tool's mobile check, the filter, the text
// import, the multi-number entry and the contacts of a group.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/Routines.h"
#include "core/Schema.h"
#include "mmstool/MmsRecipients.h"
#include "platform/Gbk.h"

#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace Zimbrel;

TEST(MmsMobileCheck, TwentySevenPrefixesWithout183)
{
    const QStringList prefixes = {"135", "136", "137", "138", "158", "159", "150", "151", "152",
                                  "157", "188", "187", "139", "147", "182", "134", "130", "131",
                                  "132", "155", "156", "185", "186", "133", "153", "189", "180"};
    for (const QString& p : prefixes)
        EXPECT_TRUE(Zimbrel::IsMobilePhone(p + "12345678")) << p.toStdString();
    struct Case {
        const char* number;
        bool ok;
    } cases[] = {
        {"18312345678", false}, {"1-312345678", false}, {"5-11234567", false}, {"1351234567", false},
        {"135123456789", false}, {"1351234567a", false}, {"135 1234567", false}, {"14012345678", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zimbrel::IsMobilePhone(c.number), c.ok) << c.number;
    EXPECT_TRUE(::IsMobilePhone("18312345678")); // Vemra's own list has it
}

TEST(MmsRecipientList, FilterKeepsValidNumbersOnceInOrder)
{
    EXPECT_EQ(SiftTelList({"13912345678", "18312345678", "abcdefghijk", "13912345678", "13512345678"}),
              QStringList({"13912345678", "13512345678"}));
    const QStringList none = {"18312345678", "hello", ""};
    EXPECT_EQ(SiftTelList(none), none);
    EXPECT_EQ(InputTels("13912345678\r\n\r\n12345\n13912345678\n13512345678"),
              QStringList({"13912345678", "13512345678"}));
    EXPECT_TRUE(InputTels("123\n").isEmpty());
    EXPECT_EQ(TelCountLabel(3), "4、选择彩信接收者：3");
}

TEST(MmsRecipientList, TextImportReadsTheFileDirectly)
{
    TempHome home;
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList numbers;
    } cases[] = {
        {"repeats keep the first place", "13912345678\r\n13512345678\r\n13912345678\r\n13912345678\r\n",
         {"13912345678", "13512345678"}},
        {"first comma field", "13912345678,张三\r\n\"13512345678\",李四\r\n", {"13912345678", "13512345678"}},
        {"utf-8 with bom", QByteArray("\xEF\xBB\xBF") + "13912345678,王五\n", {"13912345678"}},
        {"gbk", ToGbk("13912345678,赵六\r\n"), {"13912345678"}},
        {"only 13x 14x 15x 18x", "12912345678\r\n16912345678\r\n1,3123456789\r\n14712345678\r\n", {"14712345678"}},
        {"first fifteen characters", "1391234567890123\r\n", {}},
    };
    for (const Case& c : cases) {
        home.writeFile("tels.txt", c.bytes);
        QStringList got;
        QString error;
        EXPECT_TRUE(ImportTelsFromText(home.file("tels.txt"), got, &error)) << c.what;
        EXPECT_EQ(got, c.numbers) << c.what;
    }
    EXPECT_FALSE(MatchesImportPattern("1,312345678"));
    QStringList got{"13912345678"};
    QString error;
    EXPECT_FALSE(ImportTelsFromText(home.file("missing.txt"), got, &error));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(error, QStringLiteral("无法打开文件：") + home.file("missing.txt"));
}

TEST(MmsRecipientList, GroupsWithSubGroupsListEachContactOnce)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    // 1 top, 2 under 1, 3 under 2, 4 elsewhere.
    for (auto [id, parent] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 0}})
        ExecSql(db, "insert into TCustomerGroupType (FCGTID, FName, FParentID) values (:a1, :a2, :a3)",
                {id, QString("组%1").arg(id), parent});
    for (int c = 1; c <= 4; ++c)
        ExecSql(db, "insert into TCustomer (FCID, FName, FMobilePhone1, FState) values (:a1, :a2, :a3, 0)",
                {c, QString("人%1").arg(c), QString("1391234567%1").arg(c)});
    ExecSql(db, "update TCustomer set FState=1 where FCID=4");
    // Contact 1 in groups 1 and 3; 2 in group 3; 3 in group 4; 4 (inactive) in 1.
    for (auto [cust, grp] : {std::pair{1, 1}, {1, 3}, {2, 3}, {3, 4}, {4, 1}})
        ExecSql(db, "insert into TCustomerGroupInfo (FCustomerID, FGroupID) values (:a1, :a2)", {cust, grp});
    auto ids = [&](int group, bool subs) {
        const TContactQuery q = ContactsOfGroup(db, group, subs);
        QSqlQuery s(db);
        s.prepare(q.Sql);
        for (int i = 0; i < q.Values.size(); ++i)
            s.bindValue(QString(":a%1").arg(i + 1), q.Values[i]);
        EXPECT_TRUE(s.exec());
        QList<int> out;
        while (s.next())
            out << s.value("FCID").toInt();
        return out;
    };
    EXPECT_EQ(ids(0, false), QList<int>({1, 2, 3}));
    EXPECT_EQ(ids(1, false), QList<int>({1}));
    EXPECT_EQ(ids(1, true), QList<int>({1, 2}));
    EXPECT_EQ(ids(2, false), QList<int>());
    EXPECT_EQ(ids(2, true), QList<int>({1, 2}));
    EXPECT_EQ(PickedNumbers({" 13912345671 ", "18312345678", "13912345672"}), "13912345671,13912345672,");
}
