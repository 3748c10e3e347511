// Date-field reminder rules and custom holidays as the two dialogs write them.
#include "tasks/HolidayManage.h"
#include "tasks/Holidays.h"
#include "tasks/LunarCalendar.h"
#include "tasks/WakeDefine.h"

#include "FixtureDb.h"
#include "TempHome.h"
#include "contacts/ContactsSql.h"
#include "core/Public.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
// The rule store works on the fixture's database, so it must be declared after `fx`.
class RulesTest : public ::testing::Test {
protected:
    // FFieldType 2 rows are date fields and 1 text fields. The inserted row's FFieldName is no
    // column name, so Columns must leave it out.
    void SetUp() override
    {
        // A visible date field, a hidden one, a visible text field and a row naming no real column.
        exec("update TCustomerGridViewLines set FDisplayName='入职日期',FVisible=1 "
             "where FFieldType=2 and FFieldName='FDateUserDef3'");
        exec("update TCustomerGridViewLines set FDisplayName='离职日期',FVisible=0 "
             "where FFieldType=2 and FFieldName='FDateUserDef1'");
        exec("update TCustomerGridViewLines set FDisplayName='爱好',FVisible=1 "
             "where FFieldType=1 and FFieldName='FTxtUserDef1'");
        exec("insert into TCustomerGridViewLines(FFieldName,FDisplayName,FColNum,FVisible,FFieldType,FFieldTypeNum) "
             "values('FName=FName or 1','坏字段',99,1,2,9)");
    }
    void exec(const char* sql)
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
    // Reads the rules in insert order (FDWID) as pipe-joined rows. The flags pass through toInt so
    // they print as 0 or 1.
    QStringList ruleRows()
    {
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec(QStringLiteral("select FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms "
                                          "from TDefineWake order by FDWID")));
        QStringList out;
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               QString::number(q.value(3).toInt()), QString::number(q.value(4).toInt()),
                               QString::number(q.value(5).toInt())}
                       .join(QLatin1Char('|'));
        return out;
    }
    TempHome home;
    FixtureDb fx{home};
    TWakeDefineStore store{fx.db()};
};
} // namespace

TEST_F(RulesTest, OffersTheFixedDateColumnsThenVisibleUserDateSlots)
{
    const QList<TWakeColumn> want = {
        {QStringLiteral("FBirthday"), QStringLiteral("生日")},
        {QStringLiteral("FCreateDate"), QStringLiteral("生成日期")},
        {QStringLiteral("FLastModifyDate"), QStringLiteral("最后修改日期")},
        {QStringLiteral("FDateUserDef3"), QStringLiteral("入职日期")},
    };
    // The three fixed date columns come first, then visible user date slots under their display
    // names. The hidden date slot, the text field and the bad row are left out.
    EXPECT_EQ(store.Columns(), want);
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    // The bad field is logged, not thrown: the last error-log line names it.
    EXPECT_TRUE(ErrorLogLines().last().endsWith(
        QStringLiteral("Tfrm_WakeDefine.FormShow Error unknown date field FName=FName or 1")));
}

TEST_F(RulesTest, WritesEachFlagCombinationAndRefusesWhatThePartRefuses)
{
    const QList<TWakeColumn> cols = store.Columns();
    const struct {
        int column;
        const char* text;
        bool noYear, noMonth, sms;
        const char* refusal;
    } cases[] = {
        {0, "  生日快乐  ", false, false, false, ""},
        {1, "入会纪念", true, false, true, ""},
        {2, "资料更新", false, true, false, ""},
        {3, "入职周年", true, true, true, ""},
        {0, " \n ", false, false, false, "提醒内容不能为空！"},
        // A second rule on one column is refused whatever its flags.
        {0, "又一条", true, true, true, "您所选的提醒字段已经存在！"},
        {3, "入职周年", false, false, false, "您所选的提醒字段已经存在！"},
    };
    // Add returns an empty string on success, or else the refusal text. The text is trimmed before
    // it is stored, so a blank-only text is refused. A column takes one rule whatever the flags.
    for (const auto& c : cases)
        EXPECT_EQ(store.Add(cols[c.column], QString::fromUtf8(c.text), c.noYear, c.noMonth, c.sms),
                  QString::fromUtf8(c.refusal))
            << c.text;
    // Only the four accepted rules are written, with their trimmed texts and flags as 0 or 1.
    EXPECT_EQ(ruleRows(), (QStringList{
                              QStringLiteral("FBirthday|生日|生日快乐|0|0|0"),
                              QStringLiteral("FCreateDate|生成日期|入会纪念|1|0|1"),
                              QStringLiteral("FLastModifyDate|最后修改日期|资料更新|0|1|0"),
                              QStringLiteral("FDateUserDef3|入职日期|入职周年|1|1|1"),
                          }));
    const QList<TWakeRule> rules = store.Rules();
    ASSERT_EQ(rules.size(), 4);
    EXPECT_TRUE(rules[1].NoYear && !rules[1].NoMonth && rules[1].DispSms);

    // Delete removes only the row with that id.
    store.Delete(rules[1].Id);
    EXPECT_EQ(ruleRows().size(), 3);
    EXPECT_FALSE(ruleRows().join(QLatin1Char(' ')).contains(QStringLiteral("FCreateDate")));
}

TEST_F(RulesTest, NoColumnButADateColumnIsWritten)
{
    // A column that isn't a date column makes Add throw ESqlError, and no rule row is left behind.
    EXPECT_THROW(store.Add({QStringLiteral("FName"), QStringLiteral("姓名")}, QStringLiteral("x"), false, false, false),
                 ESqlError);
    EXPECT_TRUE(ruleRows().isEmpty());
}

namespace {
// Renders each row as "type:name=date", blank-joined, so a whole tab compares as one string.
QString tabText(const QList<THolidayRow>& rows)
{
    QStringList s;
    for (const THolidayRow& r : rows)
        s << QString::number(r.Type) + QLatin1Char(':') + r.Name + QLatin1Char('=') + r.Date;
    return s.join(QLatin1Char(' '));
}
} // namespace

TEST_F(RulesTest, HolidayTabsShowTheSeedByKind)
{
    THolidayStore h(fx.db());
    const struct {
        int kind;
        int count;
        const char* some;
    } tabs[] = {
        {1, 10, "1:元旦=01-01 1:妇女节=03-08"},
        {2, 10, "2:春节=01-01 2:元宵节=01-15"},
        {3, 5, "3:情人节=02-14 3:愚人节=04-01"},
        {4, 0, ""},
    };
    for (const auto& t : tabs) {
        const QList<THolidayRow> rows = h.Rows(t.kind);
        // The seed holds 10 rows of kind 1, 10 of kind 2, 5 of kind 3 and none custom. Rows of
        // kinds 1 to 3 carry their kind as their type.
        EXPECT_EQ(rows.size(), t.count) << t.kind;
        const QString some = QString::fromUtf8(t.some);
        EXPECT_EQ(tabText(rows).left(some.size()), some) << t.kind;
        for (const THolidayRow& r : rows)
            EXPECT_EQ(r.Type, t.kind == 4 ? 41 : t.kind) << r.Name.toStdString();
    }
}

TEST_F(RulesTest, CustomHolidaysStoreTheirChoices)
{
    THolidayStore h(fx.db());
    // A blank-only name is refused with a message before anything is written.
    EXPECT_EQ(h.AddCustom(QStringLiteral("   "), 0, 0, 0), QStringLiteral("节日名称不能为空！"));
    const struct {
        const char* name;
        int kind, month, day;
        const char* row;
    } cases[] = {
        {" 公司周年 ", 0, 5, 17, "41|公司周年|06-18|6|18"},
        {"除夕", 1, 11, 29, "42|除夕|12-30|12|30"},
        // No date check: the list leaves out a solar date that does not exist.
        {"二月三十一", 0, 1, 30, "41|二月三十一|02-31|2|31"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(h.AddCustom(QString::fromUtf8(c.name), c.kind, c.month, c.day), QString()) << c.name;
        QSqlQuery q(fx.db());
        // Reads back the newest row by its largest FHID.
        ASSERT_TRUE(q.exec(QStringLiteral("select FHdType,FHdName,FHdDate,FHdMonth,FHdDay from THolidayInfo "
                                          "where FHID=(select max(FHID) from THolidayInfo)")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(QStringList({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString()})
                      .join(QLatin1Char('|')),
                  QString::fromUtf8(c.row));
    }
    // A month index of 12 makes AddCustom throw ESqlError.
    EXPECT_THROW(h.AddCustom(QStringLiteral("x"), 0, 12, 0), ESqlError);
    const QList<THolidayRow> custom = h.Rows(4);
    // Tab 4 lists the custom rows of both types in insert order.
    EXPECT_EQ(tabText(custom), QStringLiteral("41:公司周年=06-18 42:除夕=12-30 41:二月三十一=02-31"));

    QList<THolidayItem> items;
    // The 02-31 row is stored but never appears in a list, since that solar date doesn't exist.
    ReadHolidayList(fx.db(), QDate(2025, 2, 20), QDate(2025, 3, 10), items);
    for (const THolidayItem& i : items)
        EXPECT_FALSE(i.Caption.contains(QStringLiteral("二月三十一"))) << i.Date.toStdString();

    // The lunar 30th of the twelfth month: there in a year whose month has 30 days, not in one of 29.
    ASSERT_EQ(GetLunarMonthDays(2023, 12, false), 30);
    ASSERT_EQ(GetLunarMonthDays(2024, 12, false), 29);
    ReadHolidayList(fx.db(), QDate(2024, 2, 1), QDate(2024, 2, 15), items);
    // The index is checked before it is used, so a missing date yields an empty caption rather
    // than a bad access.
    EXPECT_EQ(SearchHolidayList(QStringLiteral("2024-02-09"), items) >= 0
                  ? items[SearchHolidayList(QStringLiteral("2024-02-09"), items)].Caption
                  : QString(),
              QStringLiteral("除夕"));
    ReadHolidayList(fx.db(), QDate(2025, 1, 15), QDate(2025, 2, 10), items);
    for (const THolidayItem& i : items)
        EXPECT_FALSE(i.Caption.contains(QStringLiteral("除夕"))) << i.Date.toStdString();

    // Only a custom holiday goes.
    const qint64 newYear = h.Rows(1).first().Id;
    h.DeleteCustom(newYear);
    EXPECT_EQ(h.Rows(1).size(), 10);
    h.DeleteCustom(custom[0].Id);
    EXPECT_EQ(tabText(h.Rows(4)), QStringLiteral("42:除夕=12-30 41:二月三十一=02-31"));
}

TEST(HolidayChoices, Captions)
{
    const QStringList m = HolidayMonthCaptions(), d = HolidayDayCaptions();
    ASSERT_EQ(m.size(), 12);
    ASSERT_EQ(d.size(), 31);
    // Single-digit month and day captions carry a blank so all captions have the same width. The
    // kind captions follow AddCustom's kind index: solar 0, lunar 1.
    EXPECT_EQ(QStringList({m[0], m[8], m[9], m[11]}), QStringList({"1 月", "9 月", "10月", "12月"}));
    EXPECT_EQ(QStringList({d[0], d[8], d[9], d[30]}), QStringList({"1 日", "9 日", "10日", "31日"}));
    EXPECT_EQ(HolidayKindCaptions(), QStringList({"阳历", "阴历"}));
}
