// Expansion of a task's repeat rule into occurrence dates.
#include "tasks/TaskOccurrence.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {
// Builds a periodic definition with the time fixed at 09:30. N is the step for the every-N-days
// and weekly rules. Days holds weekday digits (1 Monday to 7 Sunday, as "13" and "7" below show),
// a month day, or an MM-dd for the yearly rule.
TTaskDef periodic(int repeat, const char* b, const char* e, int n = 0, const char* days = "")
{
    TTaskDef d;
    d.ExecType = tetPeriodic;
    d.Repeat = repeat;
    d.BeginDate = QString::fromLatin1(b);
    d.EndDate = QString::fromLatin1(e);
    d.N = n;
    d.Days = QString::fromLatin1(days);
    d.Time = QStringLiteral("09:30");
    return d;
}

// Joins the dates in ISO form with single spaces, so a whole expansion compares as one string.
QString dates(const TExpansion& x)
{
    QStringList s;
    for (const QDate& d : x.Dates)
        s << d.toString(QStringLiteral("yyyy-MM-dd"));
    return s.join(QLatin1Char(' '));
}

// A row of the rules table. The test compares want with the dates, or with "!" followed by the
// refusal text.
struct Case {
    const char* name;
    TTaskDef def;
    const char* want;  // the dates, or "!" + the refusal text
};
} // namespace

TEST(TaskExpand, RulesTable)
{
    // A default TTaskDef with only a begin date and a time expands to that one date.
    TTaskDef single;
    single.BeginDate = QStringLiteral("2024-03-05");
    single.Time = QStringLiteral("08:00");
    // Dates stop at the end of the range: every 3 days from 03-01 ends at 03-07 whether the range
    // ends on 03-07 or 03-09. Monthly and yearly rules skip months and years that lack the day, so
    // the 31st skips February and the 29th skips a common-year February. Steps are limited to 1 to
    // 7 days or 1 to 10 weeks, and the range to 365 days (2024-01-01 to 2025-01-01 is 366). A rule
    // that leaves no date is also refused.
    const Case cases[] = {
        {"single", single, "2024-03-05"},
        {"every 3 days, D=8", periodic(trEveryNDays, "2024-03-01", "2024-03-09", 3), "2024-03-01 2024-03-04 2024-03-07"},
        {"every 3 days, D=6", periodic(trEveryNDays, "2024-03-01", "2024-03-07", 3), "2024-03-01 2024-03-04 2024-03-07"},
        {"every day, D=3", periodic(trEveryNDays, "2024-02-27", "2024-03-01", 1),
         "2024-02-27 2024-02-28 2024-02-29 2024-03-01"},
        {"working days from a Saturday", periodic(trWorkingDays, "2024-03-02", "2024-03-05"), "2024-03-04 2024-03-05"},
        // 2024-03-06 is a Wednesday: its week, skip one, then Monday and Wednesday of the third week.
        {"weekly N=2, Mon+Wed", periodic(trWeekly, "2024-03-06", "2024-03-31", 2, "13"),
         "2024-03-06 2024-03-18 2024-03-20"},
        {"weekly N=1, Sunday", periodic(trWeekly, "2024-03-01", "2024-03-17", 1, "7"), "2024-03-03 2024-03-10 2024-03-17"},
        {"monthly 10, Jan 15 to Mar 20", periodic(trMonthly, "2024-01-15", "2024-03-20", 0, "10"), "2024-02-10 2024-03-10"},
        {"monthly 10, within January", periodic(trMonthly, "2024-01-05", "2024-01-25", 0, "10"), "2024-01-10"},
        {"monthly 31, November to March", periodic(trMonthly, "2023-11-01", "2024-03-31", 0, "31"),
         "2023-12-31 2024-01-31 2024-03-31"},
        {"monthly 29 over February of a leap year", periodic(trMonthly, "2024-01-30", "2024-03-28", 0, "29"),
         "2024-02-29"},
        {"monthly 29 over February of a common year", periodic(trMonthly, "2023-01-30", "2023-03-30", 0, "29"),
         "2023-03-29"},
        {"yearly 03-01 in one year", periodic(trYearly, "2024-01-01", "2024-12-31", 0, "03-01"), "2024-03-01"},
        {"yearly 03-01 next year only", periodic(trYearly, "2024-03-02", "2025-03-01", 0, "03-01"), "2025-03-01"},
        {"yearly 02-29 skips a common year", periodic(trYearly, "2023-03-01", "2024-02-29", 0, "02-29"), "2024-02-29"},
        {"yearly 02-29 with no leap day", periodic(trYearly, "2022-03-01", "2023-03-01", 0, "02-29"),
         "!任务在有效期内没有执行日期，请修改周期设置！"},
        {"yearly 02-30", periodic(trYearly, "2024-01-01", "2024-12-31", 0, "02-30"), "!每年执行的日期不正确！"},
        {"every 0 days", periodic(trEveryNDays, "2024-03-01", "2024-03-09", 0), "!间隔天数必须在1到7之间！"},
        {"every -2 days", periodic(trEveryNDays, "2024-03-01", "2024-03-09", -2), "!间隔天数必须在1到7之间！"},
        {"every huge days", periodic(trEveryNDays, "2024-03-01", "2024-03-09", 2147483647), "!间隔天数必须在1到7之间！"},
        {"weekly N=0", periodic(trWeekly, "2024-03-01", "2024-03-09", 0, "1"), "!间隔周数必须在1到10之间！"},
        {"weekly huge N", periodic(trWeekly, "2024-03-01", "2024-03-09", 2147483647, "1"), "!间隔周数必须在1到10之间！"},
        {"weekly, no weekday", periodic(trWeekly, "2024-03-01", "2024-03-31", 1, ""), "!请选择每周执行的日子！"},
        {"weekly, weekday not in range", periodic(trWeekly, "2024-03-04", "2024-03-05", 1, "5"),
         "!任务在有效期内没有执行日期，请修改周期设置！"},
        {"monthly day 32", periodic(trMonthly, "2024-01-01", "2024-03-01", 0, "32"), "!每月执行的日期不正确！"},
        {"monthly day 00", periodic(trMonthly, "2024-01-01", "2024-03-01", 0, "00"), "!每月执行的日期不正确！"},
        {"reversed range", periodic(trEveryNDays, "2024-03-09", "2024-03-01", 1), "!任务的结束日期不能早于开始日期！"},
        {"366 days", periodic(trEveryNDays, "2024-01-01", "2025-01-01", 1), "!任务的有效期不能超过365天！"},
        {"working days, weekend only", periodic(trWorkingDays, "2024-03-02", "2024-03-03"),
         "!任务在有效期内没有执行日期，请修改周期设置！"},
        {"bad end date", periodic(trEveryNDays, "2024-03-01", "2024-02-30", 1), "!任务的结束日期不正确！"},
        {"unknown repeat", periodic(99, "2024-03-01", "2024-03-09", 1), "!任务的周期类型不正确！"},
    };
    for (const Case& c : cases) {
        const TExpansion x = ExpandOccurrences(c.def);
        // A refusal is written as "!" plus its text, so an unexpected refusal and an unexpected
        // date list both show in the same failure message.
        const QString got = x.Ok() ? dates(x) : QStringLiteral("!") + x.Error;
        EXPECT_EQ(got.toStdString(), std::string(c.want)) << c.name;
        // On a refusal Dates is also checked empty, so no partial expansion comes with an error in
        // these cases.
        if (!x.Ok())
            EXPECT_TRUE(x.Dates.isEmpty()) << c.name;
    }
}

TEST(TaskExpand, FullRangeCounts)
{
    // 365 days inclusive of both ends give 366 daily occurrences; every 7 days 53.
    struct {
        TTaskDef def;
        int count;
    } cases[] = {
        {periodic(trEveryNDays, "2024-01-01", "2024-12-31", 1), 366},
        {periodic(trEveryNDays, "2023-01-01", "2024-01-01", 1), 366},
        {periodic(trEveryNDays, "2024-01-01", "2024-12-31", 7), 53},
        {periodic(trWorkingDays, "2024-01-01", "2024-12-31"), 262},
        {periodic(trWeekly, "2024-01-01", "2024-12-31", 10, "1234567"), 42},
        {periodic(trMonthly, "2024-01-01", "2024-12-31", 0, "31"), 7},
    };
    // Weekly every 10 weeks on all seven days, from Monday 2024-01-01, hits weeks 1, 11, 21, 31,
    // 41 and 51, so 6 × 7 = 42 dates. The 31st occurs in 7 months of the year.
    for (const auto& c : cases) {
        const TExpansion x = ExpandOccurrences(c.def);
        ASSERT_TRUE(x.Ok()) << x.Error.toStdString();
        EXPECT_EQ(x.Dates.size(), c.count) << c.def.BeginDate.toStdString() << " rule " << c.def.Repeat;
        // Besides the count, the dates must come out strictly ascending, with no repeats.
        for (int i = 1; i < x.Dates.size(); ++i)
            ASSERT_LT(x.Dates[i - 1], x.Dates[i]);
    }
}

// An impossible begin date such as 2024-02-30 is refused with BadBeginDateText. With a valid date,
// the time must be two-digit HH:mm within 00:00 to 23:59: "24:00", "9:00", an empty time and
// "09:60" each give BadTimeText.
TEST(TaskExpand, BadTimeAndBeginAreRefused)
{
    TTaskDef d;
    d.BeginDate = QStringLiteral("2024-02-30");
    d.Time = QStringLiteral("09:00");
    EXPECT_EQ(ExpandOccurrences(d).Error, BadBeginDateText);
    d.BeginDate = QStringLiteral("2024-02-28");
    for (const char* t : {"24:00", "9:00", "", "09:60"}) {
        d.Time = QString::fromLatin1(t);
        EXPECT_EQ(ExpandOccurrences(d).Error, BadTimeText) << t;
    }
}

// PopupLeadMinutes covers indices 0 to 7 (5 to 1440 minutes), and SmsLeadMinutes covers 0 to 5 (30
// to 1440). An index outside either list gives -1. WakeSmsNumbers splits at commas, trims each
// part and drops empty ones, so blanks and commas alone give no numbers.
TEST(TaskExpand, LeadListsAndReminderNumbers)
{
    EXPECT_EQ(PopupLeadMinutes(0), 5);
    EXPECT_EQ(PopupLeadMinutes(7), 1440);
    EXPECT_EQ(PopupLeadMinutes(8), -1);
    EXPECT_EQ(SmsLeadMinutes(0), 30);
    EXPECT_EQ(SmsLeadMinutes(5), 1440);
    EXPECT_EQ(SmsLeadMinutes(-1), -1);
    EXPECT_EQ(WakeSmsNumbers(QStringLiteral(" 13800000001,,13800000002 , ,")),
              (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
    EXPECT_TRUE(WakeSmsNumbers(QStringLiteral(" , ")).isEmpty());
}
