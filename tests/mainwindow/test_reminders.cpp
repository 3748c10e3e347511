// Start-up reminders: birthdays, date-field rules and their notice recipients.
#include "mainwindow/Reminders.h"

#include "FixtureDb.h"
#include "TempHome.h"
#include "core/Public.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
QDate D(const char* s)
{
    return QDate::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd"));
}

class ReminderTest : public ::testing::Test {
protected:
    int contact(const char* name, const char* mobile, const char* birthday, const char* created = "",
                const char* user1 = "")
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FBirthday,FCreateDate,FDateUserDef1) "
                                 "values(?,?,?,?,?)"));
        for (const char* v : {name, mobile, birthday, created, user1})
            q.addBindValue(QString::fromUtf8(v));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toInt();
    }
    void rule(const char* field, const char* title, bool noYear, bool noMonth, bool sms)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TDefineWake(FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms) "
                                 "values(?,?,?,?,?,?)"));
        q.addBindValue(QString::fromUtf8(field));
        q.addBindValue(QString::fromUtf8(title));
        q.addBindValue(QStringLiteral("  ") + QString::fromUtf8(title) + QStringLiteral("到了  "));
        q.addBindValue(noYear);
        q.addBindValue(noMonth);
        q.addBindValue(sms);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    TempHome home;
    FixtureDb fx{home};
};
} // namespace

TEST(ReminderPatterns, FourPatterns)
{
    const QDate today = D("2024-02-29");
    EXPECT_EQ(DefineWakePattern(today, true, true), QStringLiteral("%29"));
    EXPECT_EQ(DefineWakePattern(today, true, false), QStringLiteral("%02-29"));
    EXPECT_EQ(DefineWakePattern(today, false, true), QStringLiteral("2024-%-29"));
    EXPECT_EQ(DefineWakePattern(today, false, false), QStringLiteral("2024-02-29"));
}

TEST_F(ReminderTest, BirthdaysOncePerNumber)
{
    const int a = contact("张三", "13800000001", "1990-02-29");
    contact("张三妻", "13800000001", "1991-02-29");  // same number
    const int c = contact("李四", "01012345678", "1985-02-29");
    contact("王五", "", "1980-02-29");               // no number
    contact("赵六", "13800000009", "1980-02-28");
    struct {
        const char* today;
        int count;
    } cases[] = {{"2024-02-29", 2}, {"2024-02-28", 1}, {"2023-03-01", 0}, {"2023-02-28", 1}};
    for (const auto& k : cases) {
        TBirthdayRecipients b;
        EXPECT_EQ(ReadBirthdayRecipients(fx.db(), D(k.today), b), k.count) << k.today;
    }
    TBirthdayRecipients b;
    ASSERT_EQ(ReadBirthdayRecipients(fx.db(), D("2024-02-29"), b), 2);
    EXPECT_EQ(b.MobileNumbers, QStringList{QStringLiteral("13800000001")});
    EXPECT_EQ(b.MobileIds.size(), 1);
    EXPECT_TRUE(b.MobileIds[0] == QString::number(a) || b.MobileIds[0] == QString::number(a + 1));
    EXPECT_EQ(b.PhsLines, QStringList{QStringLiteral("01012345678    李四")});
    EXPECT_EQ(b.PhsIds, QStringList{QString::number(c)});
    EXPECT_EQ(BirthdayNoticeText(2), QStringLiteral("今天您的通讯录中有2个人过生日，您要发送生日祝福吗？"));
}

TEST_F(ReminderTest, DateFieldRulesEachWithTheirOwnContacts)
{
    const int a = contact("甲", "13800000001", "", "2020-06-15", "2024-06-15");
    const int b = contact("乙", "01087654321", "", "2019-06-15", "");
    contact("丙", "", "", "2018-06-15", "");          // matches, but has no number
    const int d = contact("丁", "13800000004", "", "2021-01-15", "2024-03-15");
    rule("FCreateDate", "入会纪念", true, false, true);     // %06-15: 甲 乙 丙
    rule("FName) or (1=1", "坏规则", true, true, true);      // not a date column: skipped
    rule("FDateUserDef1", "续费", false, true, true);        // 2024-%-15: 甲 丁
    rule("FCreateDate", "每月", true, true, false);          // %15, no send
    rule("FDateUserDef1", "今天", false, false, true);       // 2024-06-15: 甲
    rule("FDateUserDef1", "无人", false, false, true);       // duplicate rule that matches too
    QSqlQuery(fx.db()).exec(QStringLiteral("update TDefineWake set FFieldName='FDateUserDef2' where FDispName='无人'"));

    const QList<TDefineWakeNotice> n = ReadDefineWakes(fx.db(), D("2024-06-15"));
    ASSERT_EQ(n.size(), 4);
    EXPECT_EQ(n[0].Title, QStringLiteral("入会纪念"));
    EXPECT_EQ(n[0].Text, QStringLiteral("入会纪念到了"));
    EXPECT_EQ(n[0].Lines, (QStringList{QStringLiteral("13800000001    甲"), QStringLiteral("01087654321    乙")}));
    EXPECT_EQ(n[0].Ids, (QStringList{QString::number(a), QString::number(b)}));
    EXPECT_EQ(n[1].Title, QStringLiteral("续费"));
    EXPECT_EQ(n[1].Ids, (QStringList{QString::number(a), QString::number(d)}));
    EXPECT_EQ(n[2].Title, QStringLiteral("每月"));
    EXPECT_EQ(n[2].Link(), QStringLiteral("."));
    EXPECT_EQ(n[3].Title, QStringLiteral("今天"));
    EXPECT_EQ(n[3].Link(), QStringLiteral("13800000001    甲"));
    EXPECT_TRUE(ErrorLogLines().join(QLatin1Char('\n')).contains(QStringLiteral("FName) or (1=1")));

    const TNoticeRecipients r = SplitNoticeRecipients(n[0]);
    EXPECT_EQ(r.MobileRows, QStringList{QStringLiteral("13800000001    甲")});
    EXPECT_EQ(r.MobileIds, QList<int>{a});
    EXPECT_EQ(r.PhsRows, QStringList{QStringLiteral("01087654321    乙")});
    EXPECT_EQ(r.PhsIds, QList<int>{b});
}
