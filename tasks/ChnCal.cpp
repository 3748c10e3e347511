/*
 * Fills the shared TChnCal record with the Chinese-calendar view of one Gregorian date: lunar
 * year, month and day texts, zodiac, era, gan-zhi pillars, star sign, festivals and solar term.
 * SetDate caches the year and month texts and rebuilds them only when the lunar year or the month
 * key changes, while the per-day fields are recomputed on every call. The free functions map a
 * date to a solar-term name, pick Gregorian and lunar festivals, split delimited fields and look
 * up an era text from a table that is parsed once.
 */
#include "tasks/ChnCal.h"

#include "tasks/LunarCalendar.h"
#include "tasks/SolarTerm.h"

#include <vector>

void TChnCal::SetDate(const QDate& d)
{
    Date = d;
    TLunarDate l;
    // When the lunar conversion fails, only Date changes and every other field keeps the previous
    // day's values.
    if (!GetLunarDate(d, l)) return;
    const int y = d.year();
    // Saved before the year block overwrites LunarYear, so the month test below still sees a
    // change of year.
    const int previousYear = LunarYear;

    if (l.Year != LunarYear) {
        LunarYear = l.Year;
        LunarYearText = QString::number(l.Year);
        Zodiac = GetZodiacName(GetZodiacIndex(l.Year));
        EraText = GetEraText(y);
    }
    // The leap flag belongs to the key, or a leap month drawn after its regular month
    // would keep the regular month's text.
    if (l.Year != previousYear || l.Month != LunarMonth || l.IsLeap != LunarLeap) {
        LunarMonth = l.Month;
        LunarLeap = l.IsLeap;
        LunarMonthText = l.IsLeap ? QStringLiteral("闰") + GetLunarMonthName(l.Month)
                                  : GetLunarMonthName(l.Month) + QStringLiteral("月");
    }
    // The year and month pillars turn at solar terms, not at lunar boundaries, so they are
    // worked out for every day (the terms of a year are computed once).
    YearGanZhi = GetGanZhiName(GetYearGanZhiIndex(d));
    MonthGanZhi = GetGanZhiName(GetMonthGanZhiIndex(d));

    LunarDayText = GetLunarDayName(l.Day);
    DayGanZhi = GetGanZhiName(GetDayGanZhiIndex(d));
    Constellation = GetStarSignName(GetStarSignIndex(d.month(), d.day()));
    Festival = GetSolarFestival(d.day(), d);
    LunarFestival = GetLunarFestival(l.Month, l.Day, d);
    SolarTerm = GetSolarTermOfDate(d);
}

TChnCal& ChnCal()
{
    // One function-local instance is shared by all callers and created on first use.
    static TChnCal instance;
    return instance;
}

const QStringList& SolarTermNames()
{
    static const QStringList names = {
        "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至", "小暑", "大暑",
        "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至", "小寒", "大寒"};
    return names;
}

QString GetSolarTermOfDate(const QDate& d)
{
    if (!d.isValid()) return {};
    const int m = d.month();
    int tm = 0, td = 0;
    // Month m holds terms 2m-2 and 2m-1, and their name indexes shift by 20 or 21 mod 24. For
    // February, term 2 maps to (4+20)%24 = 0, the first name. A date matches only when the
    // computed month and day equal it exactly.
    if (GetSolarTermMonthDay(d.year(), 2 * m - 2, tm, td) && tm == m && td == d.day())
        return SolarTermNames()[(2 * m + 20) % 24];
    if (GetSolarTermMonthDay(d.year(), 2 * m - 1, tm, td) && tm == m && td == d.day())
        return SolarTermNames()[(2 * m + 21) % 24];
    return {};
}

QString GetJieQiZn(const QDate& d)
{
    const int n = GetSolarTermOfDay(d);
    // A negative result means there is no term. Other indexes are rotated by 22 mod 24, so 2 maps
    // to the first name.
    return n < 0 ? QString() : SolarTermNames()[(n + 22) % 24];
}

QString GetSolarFestival(int day, const QDate& d)
{
    const int dow = d.dayOfWeek(); // 7 is Sunday
    // True on the n-th occurrence of the given weekday. (day-1)/7 is 0 for days 1-7 and 1 for days
    // 8-14, so nth(7, 2) holds on a Sunday from the 8th to the 14th.
    auto nth = [&](int weekday, int n) { return dow == weekday && (day - 1) / 7 == n - 1; };
    QString text;
    switch (d.month()) {
    case 1:
        if (day == 1) text = "元旦节";
        break;
    case 2:
        if (day == 14) text = "情人节";
        break;
    case 3:
        if (day == 8) text = "妇女节";
        break;
    case 4:
        if (day == 1) text = "愚人节";
        break;
    case 5:
        if (day == 1) text = "劳动节";
        // Later tests overwrite earlier ones, so a date that matches two rules gets the one
        // checked last.
        if (day == 4) text = "青年节";
        if (nth(7, 2)) text = "母亲节";
        break;
    case 6:
        if (day == 1) text = "儿童节";
        if (nth(7, 3)) text = "父亲节";
        break;
    case 7:
        if (day == 1) text = "建党节";
        break;
    case 8:
        if (day == 1) text = "建军节";
        break;
    case 9:
        if (day == 10) text = "教师节";
        break;
    case 10:
        if (day == 1) text = "国庆节";
        if (day == 6) text = "老人节";
        if (day == 31) text = "万圣节";
        break;
    case 11:
        if (day == 8) text = "记者日";
        // Weekday 4 is Thursday, so this matches a Thursday between the 22nd and the 28th.
        if (nth(4, 4)) text = "感恩节";
        break;
    case 12:
        if (day == 25) text = "圣诞节";
        break;
    default:
        break;
    }
    return text;
}

QString GetLunarFestival(int lunarMonth, int lunarDay, const QDate& d)
{
    struct Rule {
        int month, day;
        const char* text;
    };
    static const Rule rules[] = {{1, 1, "春节"},   {1, 15, "元宵节"}, {5, 5, "端午节"}, {7, 7, "七夕节"},
                                 {8, 15, "中秋节"}, {9, 9, "重阳节"},  {12, 8, "腊八节"}};
    // Fixed lunar dates are checked first, so a date matching both a rule and the eve test gets
    // the rule's text.
    for (const auto& r : rules)
        if (r.month == lunarMonth && r.day == lunarDay) return QString::fromUtf8(r.text);
    // The eve is the last day of the twelfth month. It is found by checking that the next day
    // converts to month 1, day 1, which covers both 29-day and 30-day months.
    if (lunarMonth == 12) {
        TLunarDate next;
        if (GetLunarDate(d.addDays(1), next) && next.Month == 1 && next.Day == 1) return QStringLiteral("除夕");
    }
    return {};
}

QString GetDelimitedField(const QString& text, QChar delimiter, int n, bool skipEmpty)
{
    // Fields are counted from 1 and returned trimmed. With skipEmpty, empty fields are not
    // counted, so for "a,,b" field 2 is "b" with it and "" without it.
    if (n < 1) return {};
    int count = 0;
    for (const QString& field : text.split(delimiter)) {
        if (skipEmpty && field.isEmpty()) continue;
        if (++count == n) return field.trimmed();
    }
    return {};
}

QString GetEraText(int year)
{
    // Years outside this range, and any year for which the loop finds no bracket, give empty text.
    if (year < -2069 || year >= 1949) return {};
    struct Row {
        int start;
        QString dynasty, title, name, era;
    };
    // Parsed once on first call from columns 1, 4, 5, 6 and 7 of each EraTable row. The search
    // below relies on the rows being in ascending order of start.
    static const std::vector<Row> rows = [] {
        std::vector<Row> parsed;
        for (const QString& r : EraTable())
            parsed.push_back({GetDelimitedField(r, ',', 1, false).toInt(), GetDelimitedField(r, ',', 4, false),
                              GetDelimitedField(r, ',', 5, false), GetDelimitedField(r, ',', 6, false),
                              GetDelimitedField(r, ',', 7, false)});
        return parsed;
    }();
    // First row whose start is reached and whose successor's is not; the last row has none.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.start <= year && year < rows[i + 1].start) {
            // The first year of an era is written as 元, and later years count from 1, so a start
            // of 1900 and a year of 1902 give 3.
            const QString ordinal = year == r.start ? QStringLiteral("元") : QString::number(year - r.start + 1);
            return "[" + r.dynasty + "]" + r.title + " " + r.name + " " + r.era + ordinal + "年";
        }
    }
    return {};
}
