// Texts of a day: festivals, solar terms, sexagenary names, zodiac, star signs, eras, caching.
#include "tasks/ChnCal.h"
#include "tasks/LunarCalendar.h"
#include "tasks/SolarTerm.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

std::string Iso(const QDate& d) { return d.toString(Qt::ISODate).toStdString(); }
std::string U8(const QString& s) { return s.toStdString(); }

struct DayText {
    QDate date;
    const char* want;
};

} // namespace

TEST(ChnCalTexts, PartExamples)
{
    TChnCal cal;
    cal.SetDate(QDate(2024, 2, 10));
    EXPECT_EQ(U8(cal.LunarMonthText), "正月");
    EXPECT_EQ(U8(cal.LunarDayText), "初一");
    EXPECT_EQ(U8(cal.LunarFestival), "春节");
    EXPECT_EQ(U8(cal.LunarYearText), "2024");
    EXPECT_EQ(U8(cal.Zodiac), "龙");
    EXPECT_EQ(cal.LunarYear, 2024);
    EXPECT_EQ(cal.LunarMonth, 1);
    cal.SetDate(QDate(2024, 2, 9));
    EXPECT_EQ(U8(cal.LunarFestival), "除夕");
    EXPECT_EQ(U8(cal.LunarMonthText), "腊月");
    EXPECT_EQ(U8(cal.LunarDayText), "三十");
    EXPECT_EQ(U8(cal.Zodiac), "兔");
    cal.SetDate(QDate(2024, 5, 12));
    EXPECT_EQ(U8(cal.Festival), "母亲节");
    cal.SetDate(QDate(2024, 11, 28));
    EXPECT_EQ(U8(cal.Festival), "感恩节");
    // The calendar header of 2024-03-20 reads 二月十一 春分.
    cal.SetDate(QDate(2024, 3, 20));
    EXPECT_EQ(U8(cal.LunarMonthText + cal.LunarDayText), "二月十一");
    EXPECT_EQ(U8(cal.SolarTerm), "春分");
    cal.SetDate(QDate(2024, 3, 21));
    EXPECT_EQ(U8(cal.SolarTerm), "");
    EXPECT_EQ(cal.Date, QDate(2024, 3, 21));
}

TEST(ChnCalTexts, NewObjectIsEmpty)
{
    TChnCal cal;
    EXPECT_EQ(cal.LunarYear, 0);
    EXPECT_EQ(cal.LunarMonth, 0);
    EXPECT_TRUE(cal.LunarMonthText.isEmpty());
    EXPECT_TRUE(cal.LunarDayText.isEmpty());
    EXPECT_TRUE(cal.YearGanZhi.isEmpty());
    EXPECT_TRUE(cal.EraText.isEmpty());
    EXPECT_FALSE(cal.Date.isValid());
}

TEST(ChnCalTexts, LunarDayNames)
{
    const std::pair<int, const char*> cases[] = {
        {1, "初一"}, {9, "初九"}, {10, "初十"}, {11, "十一"}, {15, "十五"}, {19, "十九"},
        {20, "二十"}, {21, "廿一"}, {29, "廿九"}, {30, "三十"}, {0, ""}, {31, ""}};
    for (const auto& [day, want] : cases) EXPECT_EQ(U8(GetLunarDayName(day)), want) << day;
}

TEST(ChnCalTexts, LunarMonthTextsOverAYear)
{
    // Lunar year 2023 (癸卯) has a leap second month; each month's first day.
    const DayText cases[] = {
        {QDate(2023, 1, 22), "正月"}, {QDate(2023, 2, 20), "二月"}, {QDate(2023, 3, 22), "闰二"},
        {QDate(2023, 4, 20), "三月"}, {QDate(2023, 11, 13), "十月"}, {QDate(2023, 12, 13), "冬月"},
        {QDate(2024, 1, 11), "腊月"}, {QDate(2020, 5, 23), "闰四"}, {QDate(2025, 7, 25), "闰六"},
    };
    TChnCal cal;
    for (const auto& c : cases) {
        cal.SetDate(c.date);
        EXPECT_EQ(U8(cal.LunarMonthText), c.want) << Iso(c.date);
        EXPECT_EQ(U8(cal.LunarDayText), "初一") << Iso(c.date);
    }
}

TEST(ChnCalTexts, SolarFestivals)
{
    const DayText cases[] = {
        {QDate(2024, 1, 1), "元旦节"},  {QDate(2024, 2, 14), "情人节"}, {QDate(2024, 3, 8), "妇女节"},
        {QDate(2024, 4, 1), "愚人节"},  {QDate(2024, 5, 1), "劳动节"},  {QDate(2024, 5, 4), "青年节"},
        {QDate(2024, 5, 5), ""},        {QDate(2024, 5, 19), ""},       {QDate(2025, 5, 11), "母亲节"},
        {QDate(2020, 5, 10), "母亲节"}, {QDate(2024, 6, 1), "儿童节"},  {QDate(2024, 6, 16), "父亲节"},
        {QDate(2024, 6, 9), ""},        {QDate(2024, 6, 23), ""},       {QDate(2025, 6, 15), "父亲节"},
        {QDate(2024, 7, 1), "建党节"},  {QDate(2024, 8, 1), "建军节"},  {QDate(2024, 9, 10), "教师节"},
        {QDate(2024, 10, 1), "国庆节"}, {QDate(2024, 10, 6), "老人节"}, {QDate(2024, 10, 31), "万圣节"},
        {QDate(2024, 11, 8), "记者日"}, {QDate(2024, 11, 21), ""},      {QDate(2024, 11, 28), "感恩节"},
        {QDate(2025, 11, 27), "感恩节"}, {QDate(2024, 12, 25), "圣诞节"}, {QDate(2024, 12, 24), ""},
        {QDate(2024, 8, 15), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(GetSolarFestival(c.date.day(), c.date)), c.want) << Iso(c.date);
}

TEST(ChnCalTexts, LunarFestivalsAndNewYearsEve)
{
    const DayText cases[] = {
        {QDate(2024, 2, 10), "春节"},   {QDate(2024, 2, 24), "元宵节"}, {QDate(2024, 6, 10), "端午节"},
        {QDate(2024, 8, 10), "七夕节"}, {QDate(2024, 9, 17), "中秋节"}, {QDate(2024, 10, 11), "重阳节"},
        {QDate(2025, 1, 7), "腊八节"},  {QDate(2024, 2, 9), "除夕"},    // month of 30 days
        {QDate(2025, 1, 28), "除夕"},   // month of 29 days: 除夕 is the 29th
        {QDate(2025, 1, 27), ""},       {QDate(2024, 2, 8), ""},        {QDate(2024, 2, 11), ""},
        {QDate(2024, 9, 18), ""},
    };
    TChnCal cal;
    for (const auto& c : cases) {
        cal.SetDate(c.date);
        EXPECT_EQ(U8(cal.LunarFestival), c.want) << Iso(c.date);
    }
}

TEST(ChnCalTexts, SolarTermsOnKnownDates)
{
    const DayText cases[] = {
        {QDate(2024, 1, 6), "小寒"},  {QDate(2024, 1, 20), "大寒"},  {QDate(2024, 2, 4), "立春"},
        {QDate(2024, 2, 19), "雨水"}, {QDate(2024, 3, 5), "惊蛰"},   {QDate(2024, 3, 20), "春分"},
        {QDate(2024, 4, 4), "清明"},  {QDate(2024, 6, 21), "夏至"},  {QDate(2024, 8, 7), "立秋"},
        {QDate(2024, 9, 22), "秋分"}, {QDate(2024, 12, 21), "冬至"}, {QDate(2023, 12, 22), "冬至"},
        {QDate(2025, 2, 3), "立春"},  {QDate(2021, 2, 3), "立春"},   {QDate(2019, 2, 4), "立春"},
        {QDate(2000, 6, 21), "夏至"}, {QDate(2008, 8, 7), "立秋"},
        // Days beside a term carry none.
        {QDate(2024, 2, 3), ""},      {QDate(2024, 2, 5), ""},       {QDate(2025, 2, 4), ""},
        {QDate(2024, 12, 22), ""},    {QDate(2024, 3, 19), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(GetSolarTermOfDate(c.date)), c.want) << Iso(c.date);
        EXPECT_EQ(U8(GetJieQiZn(c.date)), c.want) << Iso(c.date);
    }
}

TEST(ChnCalTexts, TermMomentsWithinMinutesOfPublishedTimes)
{
    // UTC moments of a few terms, as published.
    struct Case {
        int year, n;
        QDate day;
        int hour, minute;
    };
    const Case cases[] = {
        {2024, 5, QDate(2024, 3, 20), 3, 6},    // 春分
        {2024, 11, QDate(2024, 6, 20), 20, 51}, // 夏至
        {2024, 23, QDate(2024, 12, 21), 9, 21}, // 冬至
        {2025, 2, QDate(2025, 2, 3), 14, 10},   // 立春
    };
    for (const auto& c : cases) {
        const double want = c.day.toJulianDay() - 0.5 + (c.hour + c.minute / 60.0) / 24.0;
        EXPECT_NEAR(GetSolarTermMoment(c.year, c.n), want, 3.0 / 1440.0) << c.year << " term " << c.n;
    }
}

TEST(ChnCalTexts, EveryYearHasTwoTermsAMonthInOrder)
{
    for (int y = 1900; y <= 2101; ++y) {
        for (int n = 0; n < SolarTermCount; ++n) {
            const QDate d = GetSolarTermDate(y, n);
            ASSERT_EQ(d.month(), n / 2 + 1) << y << " term " << n;
            if (n > 0) {
                ASSERT_GE(GetSolarTermDate(y, n - 1).daysTo(d), 13) << y << " term " << n;
            }
            ASSERT_EQ(GetSolarTermOfDay(d), n) << y << " term " << n;
            ASSERT_EQ(GetSolarTermOfDate(d), SolarTermNames()[(n + 22) % 24]) << y << " term " << n;
        }
    }
    EXPECT_EQ(U8(GetSolarTermName(0)), "小寒");
    EXPECT_EQ(U8(GetSolarTermName(23)), "冬至");
    EXPECT_EQ(SolarTermNames().size(), 24);
}

TEST(ChnCalTexts, SexagenaryNamesTurnAtTheTerms)
{
    struct Case {
        QDate date;
        const char *year, *month, *day;
    };
    const Case cases[] = {
        // 小寒 2024 falls on 01-06: the 子 month of 癸卯 ends the day before.
        {QDate(2024, 1, 5), "癸卯", "甲子", "戊辰"},
        {QDate(2024, 1, 6), "癸卯", "乙丑", "己巳"},
        // 立春 2024-02-04 turns the year and the month, ahead of the lunar new year.
        {QDate(2024, 2, 3), "癸卯", "乙丑", "丁酉"},
        {QDate(2024, 2, 4), "甲辰", "丙寅", "戊戌"},
        {QDate(2024, 2, 10), "甲辰", "丙寅", "甲辰"},
        {QDate(2024, 3, 5), "甲辰", "丁卯", "戊辰"},
        {QDate(2025, 2, 2), "甲辰", "丁丑", "壬寅"},
        {QDate(2025, 2, 3), "乙巳", "戊寅", "癸卯"},
        {QDate(1949, 10, 1), "己丑", "癸酉", "甲子"},
        {QDate(1900, 2, 4), "庚子", "戊寅", "戊申"},
        {QDate(2000, 1, 1), "己卯", "丙子", "戊午"},
    };
    TChnCal cal;
    for (const auto& c : cases) {
        cal.SetDate(c.date);
        EXPECT_EQ(U8(cal.YearGanZhi), c.year) << Iso(c.date);
        EXPECT_EQ(U8(cal.MonthGanZhi), c.month) << Iso(c.date);
        EXPECT_EQ(U8(cal.DayGanZhi), c.day) << Iso(c.date);
    }
    EXPECT_EQ(U8(GetGanZhiName(0)), "甲子");
    EXPECT_EQ(U8(GetGanZhiName(59)), "癸亥");
    EXPECT_EQ(U8(GetGanZhiName(60)), "");
}

TEST(ChnCalTexts, PillarsTurnOnlyOnTheirTermsAndKeepTheMonthStemRule)
{
    int prevYear = GetYearGanZhiIndex(QDate(1900, 12, 31));
    int prevMonth = GetMonthGanZhiIndex(QDate(1900, 12, 31));
    for (QDate d(1901, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
        const int year = GetYearGanZhiIndex(d), month = GetMonthGanZhiIndex(d);
        const int term = GetSolarTermOfDay(d);
        const bool jie = term >= 0 && term % 2 == 0;
        ASSERT_EQ(month, jie ? (prevMonth + 1) % 60 : prevMonth) << Iso(d);
        ASSERT_EQ(year, term == 2 ? (prevYear + 1) % 60 : prevYear) << Iso(d);
        // The 寅 month of a year with stem s has stem 2s + 2; later months count on.
        const int sinceYin = (month % 12 - 2 + 12) % 12;
        ASSERT_EQ(month % 10, (2 * (year % 10) + 2 + sinceYin) % 10) << Iso(d);
        prevYear = year;
        prevMonth = month;
    }
}

TEST(ChnCalTexts, ZodiacFollowsTheLunarYear)
{
    const DayText cases[] = {
        {QDate(1900, 1, 31), "鼠"}, {QDate(2024, 2, 9), "兔"}, {QDate(2024, 2, 10), "龙"},
        {QDate(2025, 1, 28), "龙"}, {QDate(2025, 1, 29), "蛇"}, {QDate(2026, 2, 17), "马"},
        {QDate(2031, 1, 23), "猪"}, {QDate(2008, 2, 7), "鼠"},
    };
    TChnCal cal;
    for (const auto& c : cases) {
        cal.SetDate(c.date);
        EXPECT_EQ(U8(cal.Zodiac), c.want) << Iso(c.date);
    }
}

TEST(ChnCalTexts, StarSignsAtTheirBoundaries)
{
    const DayText cases[] = {
        {QDate(2024, 3, 20), "双鱼"}, {QDate(2024, 3, 21), "白羊"}, {QDate(2024, 4, 19), "白羊"},
        {QDate(2024, 4, 20), "金牛"}, {QDate(2024, 5, 21), "双子"}, {QDate(2024, 6, 22), "巨蟹"},
        {QDate(2024, 7, 23), "狮子"}, {QDate(2024, 8, 23), "处女"}, {QDate(2024, 9, 23), "天秤"},
        {QDate(2024, 10, 23), "天秤"}, {QDate(2024, 10, 24), "天蝎"}, {QDate(2024, 11, 23), "射手"},
        {QDate(2024, 12, 21), "射手"}, {QDate(2024, 12, 22), "摩羯"}, {QDate(2024, 1, 1), "摩羯"},
        {QDate(2024, 1, 19), "摩羯"}, {QDate(2024, 1, 20), "宝瓶"}, {QDate(2024, 2, 18), "宝瓶"},
        {QDate(2024, 2, 19), "双鱼"}, {QDate(2024, 2, 29), "双鱼"},
    };
    TChnCal cal;
    for (const auto& c : cases) {
        cal.SetDate(c.date);
        EXPECT_EQ(U8(cal.Constellation), c.want) << Iso(c.date);
    }
}

TEST(ChnCalTexts, EraTexts)
{
    const std::pair<int, const char*> cases[] = {
        {1737, "[清]高宗 爱新觉罗弘历 乾隆2年"},
        {1736, "[清]高宗 爱新觉罗弘历 乾隆元年"},
        {-2069, "[夏]禹  禹元年"},
        {-2025, "[夏]禹  禹45年"},
        {-2024, "[夏]启  启元年"},
        {-139, "[西汉]武帝 刘彻 建元元年"},
        {-134, "[西汉]武帝 刘彻 建元6年"},
        {1900, "[清]德宗 爱新觉罗载湉 光绪26年"},
        {1911, "[清]逊帝 爱新觉罗溥仪 宣统3年"},
        {1912, "[近、现代]中华民国  民国元年"},
        {1948, "[近、现代]中华民国  民国37年"},
        {1949, ""},
        {2024, ""},
        {-2070, ""},
        // Beside the northern dynasties, the year falls on the southern line...
        {535, "[南朝/梁]武帝 萧衍 大同元年"},
        // ...and once 陈 is gone from the line, on 隋.
        {587, "[隋]文帝 杨坚 开皇7年"},
        {1200, "[南宋]宁宗 赵扩 庆元6年"},
        {1279, "[元]世祖 孛儿只斤忽必烈 至元16年"},
        {1, "[西汉]平帝 刘衎 元始元年"},
        {0, "[西汉]哀帝 刘欣 元寿2年"},
    };
    for (const auto& [year, want] : cases) EXPECT_EQ(U8(GetEraText(year)), want) << year;
}

TEST(ChnCalTexts, EraTableRows)
{
    const QStringList& table = EraTable();
    ASSERT_GT(table.size(), 500);
    EXPECT_EQ(U8(table.first()), "-2069,45,0,夏,禹,,禹");
    EXPECT_EQ(U8(table.last()), "1949,9999,1948,当代,中国,,公历");
    for (const char* row : {"-2024,10,0,夏,启,,启", "-139,6,0,西汉,武帝,刘彻,建元", "534,4,0,北朝/东魏,孝静帝,元善见,天平",
                            "1736,60,0,清,高宗,爱新觉罗弘历,乾隆"})
        EXPECT_TRUE(table.contains(QString::fromUtf8(row))) << row;
    // Every year up to 1948 has a text, with an ordinal inside the row's own span.
    for (int y = -2069; y < 1949; ++y) {
        const QString text = GetEraText(y);
        ASSERT_FALSE(text.isEmpty()) << y;
        ASSERT_TRUE(text.endsWith(QStringLiteral("年"))) << y;
    }
    for (const QString& row : table) ASSERT_EQ(row.split(',').size(), 7) << U8(row);
}

TEST(ChnCalTexts, EraTextOfTheDateYear)
{
    TChnCal cal;
    cal.SetDate(QDate(1937, 7, 7));
    EXPECT_EQ(U8(cal.EraText), "[近、现代]中华民国  民国26年");
    cal.SetDate(QDate(2024, 7, 7));
    EXPECT_EQ(U8(cal.EraText), "");
}

TEST(ChnCalTexts, DelimitedFields)
{
    EXPECT_EQ(U8(GetDelimitedField("a, b ,c", ',', 2, false)), "b");
    EXPECT_EQ(U8(GetDelimitedField("a,,c", ',', 2, false)), "");
    EXPECT_EQ(U8(GetDelimitedField("a,,c", ',', 2, true)), "c");
    EXPECT_EQ(U8(GetDelimitedField("a,,c", ',', 3, false)), "c");
    EXPECT_EQ(U8(GetDelimitedField("a,,c", ',', 3, true)), "");
    EXPECT_EQ(U8(GetDelimitedField("a", ',', 2, false)), "");
    EXPECT_EQ(U8(GetDelimitedField("a", ',', 0, false)), "");
    EXPECT_EQ(U8(GetDelimitedField("-2069,45,0,夏,禹,,禹", ',', 7, false)), "禹");
}

TEST(ChnCalCache, LeapMonthShowsEvenRightAfterItsRegularMonth)
{
    TChnCal cal;
    cal.SetDate(QDate(2023, 3, 21)); // 二月三十
    EXPECT_EQ(U8(cal.LunarMonthText), "二月");
    EXPECT_EQ(U8(cal.LunarDayText), "三十");
    cal.SetDate(QDate(2023, 3, 22)); // 闰二月初一
    EXPECT_EQ(U8(cal.LunarMonthText), "闰二");
    EXPECT_TRUE(cal.LunarLeap);
    cal.SetDate(QDate(2023, 4, 20)); // 三月初一
    EXPECT_EQ(U8(cal.LunarMonthText), "三月");
    EXPECT_FALSE(cal.LunarLeap);
    // Reached straight from another month as well.
    cal.SetDate(QDate(2023, 1, 1));
    cal.SetDate(QDate(2023, 4, 1));
    EXPECT_EQ(U8(cal.LunarMonthText), "闰二");
    // Drawn backwards, the regular month takes its text back.
    cal.SetDate(QDate(2023, 3, 21));
    EXPECT_EQ(U8(cal.LunarMonthText), "二月");
}

TEST(ChnCalCache, CallsWithinOneLunarMonthKeepTheYearAndMonthParts)
{
    TChnCal cal;
    cal.SetDate(QDate(2024, 3, 10)); // 二月初一
    // Stand-ins show whether the cached parts are left alone.
    cal.LunarMonthText = "x";
    cal.LunarYearText = "y";
    cal.Zodiac = "z";
    cal.SetDate(QDate(2024, 3, 20)); // 二月十一
    EXPECT_EQ(U8(cal.LunarMonthText), "x");
    EXPECT_EQ(U8(cal.LunarYearText), "y");
    EXPECT_EQ(U8(cal.Zodiac), "z");
    EXPECT_EQ(U8(cal.LunarDayText), "十一");
    EXPECT_EQ(U8(cal.SolarTerm), "春分");
    EXPECT_EQ(U8(cal.Constellation), "双鱼");
    cal.SetDate(QDate(2024, 3, 21));
    EXPECT_EQ(U8(cal.Constellation), "白羊");
    EXPECT_EQ(U8(cal.SolarTerm), "");
    // A new lunar month recomputes the month text only.
    cal.SetDate(QDate(2024, 4, 9)); // 三月初一
    EXPECT_EQ(U8(cal.LunarMonthText), "三月");
    EXPECT_EQ(U8(cal.LunarYearText), "y");
    // Month 3 of the next lunar year: both recomputed.
    cal.SetDate(QDate(2025, 4, 1)); // 乙巳三月初四
    EXPECT_EQ(U8(cal.LunarMonthText), "三月");
    EXPECT_EQ(U8(cal.LunarYearText), "2025");
    EXPECT_EQ(U8(cal.Zodiac), "蛇");
    EXPECT_EQ(cal.LunarYear, 2025);
    EXPECT_EQ(cal.LunarMonth, 3);
}

TEST(ChnCalCache, SameMonthNumberInTheNextYearIsRecomputed)
{
    TChnCal cal;
    cal.SetDate(QDate(2024, 4, 9)); // 甲辰三月初一
    cal.LunarMonthText = "stale";
    cal.SetDate(QDate(2025, 3, 29)); // 乙巳三月初一
    EXPECT_EQ(U8(cal.LunarMonthText), "三月");
    EXPECT_EQ(cal.LunarYear, 2025);
}

TEST(ChnCalCache, DateOutsideTheConversionLeavesTheTexts)
{
    TChnCal cal;
    cal.SetDate(QDate(2024, 2, 10));
    const QString month = cal.LunarMonthText, day = cal.LunarDayText, festival = cal.LunarFestival;
    cal.SetDate(QDate(1850, 6, 1));
    EXPECT_EQ(cal.Date, QDate(1850, 6, 1));
    EXPECT_EQ(cal.LunarMonthText, month);
    EXPECT_EQ(cal.LunarDayText, day);
    EXPECT_EQ(cal.LunarFestival, festival);
    EXPECT_EQ(cal.LunarYear, 2024);
    cal.SetDate(QDate(2200, 1, 1));
    EXPECT_EQ(cal.LunarDayText, day);
    cal.SetDate(QDate());
    EXPECT_EQ(cal.LunarDayText, day);
}

TEST(ChnCalCache, OneSharedInstance)
{
    EXPECT_EQ(&ChnCal(), &ChnCal());
    ChnCal().SetDate(QDate(2024, 9, 17));
    EXPECT_EQ(U8(ChnCal().LunarFestival), "中秋节");
}
