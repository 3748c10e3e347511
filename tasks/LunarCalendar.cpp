/*
 * Converts between Gregorian and Chinese lunar dates and names the parts of a date. MonthTable
 * holds one bit word per lunar year. YearStarts, computed at compile time, sums those years into
 * day offsets from BaseJulianDay. GetLunarDate finds the year by binary search and then walks its
 * months, placing a leap month right after the regular month of the same number; GetDateFromLunar
 * adds up the same walk in reverse. Sexagenary indexes come from modular arithmetic on Julian days
 * and on solar term dates from SolarTerm.h. Names are looked up in fixed tables.
 */
#include "tasks/LunarCalendar.h"

#include "tasks/SolarTerm.h"

#include <array>

namespace {

// One word per lunar year from 1900: bits 15..4 flag months 1..12 as long (30 days),
// bits 3..0 give the leap month (0 none), bit 16 flags the leap month as long.
constexpr std::array<quint32, LunarLastYear - LunarFirstYear + 1> MonthTable = {
    0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2, // 1900
    0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977, // 1910
    0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970, // 1920
    0x06566, 0x0d4a0, 0x0ea50, 0x16a95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950, // 1930
    0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557, // 1940
    0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0, // 1950
    0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0, // 1960
    0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b6a0, 0x195a6, // 1970
    0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570, // 1980
    0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0, // 1990
    0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5, // 2000
    0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930, // 2010
    0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530, // 2020
    0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45, // 2030
    0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0, // 2040
    0x14b63, 0x09370, 0x049f8, 0x04970, 0x064b0, 0x168a6, 0x0ea50, 0x06b20, 0x1a6c4, 0x0aae0, // 2050
    0x092e0, 0x0d2e3, 0x0c960, 0x0d557, 0x0d4a0, 0x0da50, 0x05d55, 0x056a0, 0x0a6d0, 0x055d4, // 2060
    0x052d0, 0x0a9b8, 0x0a950, 0x0b4a0, 0x0b6a6, 0x0ad50, 0x055a0, 0x0aba4, 0x0a5b0, 0x052b0, // 2070
    0x0b273, 0x06930, 0x07337, 0x06aa0, 0x0ad50, 0x14b55, 0x04b60, 0x0a570, 0x054e4, 0x0d160, // 2080
    0x0e968, 0x0d520, 0x0daa0, 0x16aa6, 0x056d0, 0x04ae0, 0x0a9d4, 0x0a2d0, 0x0d150, 0x0f252, // 2090
    0x0d520,                                                                                    // 2100
};

// Lunar new year of 1900.
constexpr qint64 BaseJulianDay = 2415051; // 1900-01-31

// The low four bits give the leap month; 0 means the year has none.
constexpr int LeapMonthOf(int idx) { return static_cast<int>(MonthTable[idx] & 0xf); }
// Month m tests bit 16 - m: month 1 tests 0x8000 (bit 15) and month 12 tests 0x10 (bit 4).
constexpr int MonthDaysOf(int idx, int month) { return (MonthTable[idx] & (0x10000u >> month)) ? 30 : 29; }
constexpr int LeapDaysOf(int idx)
{
    // The leap month's length comes from bit 16. It is 0 when the year has no leap month.
    return LeapMonthOf(idx) ? ((MonthTable[idx] & 0x10000u) ? 30 : 29) : 0;
}
constexpr int YearDaysOf(int idx)
{
    // For example, twelve regular months with six long ones give 6 * 30 + 6 * 29 = 354 days, plus
    // the leap month's days if there is one.
    int sum = LeapDaysOf(idx);
    for (int m = 1; m <= 12; ++m) sum += MonthDaysOf(idx, m);
    return sum;
}

// Day offset of each lunar new year from the base, one more entry for the end.
constexpr auto YearStarts = [] {
    // starts[0] is 0 and starts[i] is the offset of lunar year 1900 + i. The extra last entry is
    // the total span, which the range checks and LunarLastDate use.
    std::array<int, MonthTable.size() + 1> starts{};
    for (size_t i = 0; i < MonthTable.size(); ++i) starts[i + 1] = starts[i] + YearDaysOf(static_cast<int>(i));
    return starts;
}();

constexpr bool InRange(int year) { return year >= LunarFirstYear && year <= LunarLastYear; }

// The C++ % operator keeps the sign of a, so this adds n and folds again: Mod(-3, 60) gives 57.
int Mod(int a, int n) { return ((a % n) + n) % n; }

// Stems is indexed by a cycle index mod 10 and Branches by the index mod 12. Index 10 gives
// Stems[0] + Branches[10], which is 甲戌.
const char* const Stems[10] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
const char* const Branches[12] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
const char* const Animals[12] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
const char* const StarSigns[12] = {"白羊", "金牛", "双子", "巨蟹", "狮子", "处女",
                                   "天秤", "天蝎", "射手", "摩羯", "宝瓶", "双鱼"};
const char* const MonthNames[12] = {"正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"};
// Digits[0] is empty, so days 10, 20 and 30 are handled apart from the prefix scheme.
const char* const Digits[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

} // namespace

QDate LunarFirstDate() { return QDate::fromJulianDay(BaseJulianDay); }
// The end offset is exclusive, so the last convertible day is one before it.
QDate LunarLastDate() { return QDate::fromJulianDay(BaseJulianDay + YearStarts.back() - 1); }

bool GetLunarDate(const QDate& d, TLunarDate& lunar)
{
    if (!d.isValid()) return false;
    // The offset is checked as a 64-bit value before it is narrowed to int.
    const qint64 offset64 = d.toJulianDay() - BaseJulianDay;
    if (offset64 < 0 || offset64 >= YearStarts.back()) return false;
    int offset = static_cast<int>(offset64);
    // Last year that starts on or before the day.
    int lo = 0, hi = static_cast<int>(MonthTable.size()) - 1;
    while (lo < hi) {
        // Rounding mid up keeps lo advancing when hi = lo + 1. YearStarts[0] is 0, so lo always
        // ends at the largest year whose start is on or before offset.
        const int mid = (lo + hi + 1) / 2;
        if (YearStarts[mid] <= offset) lo = mid; else hi = mid - 1;
    }
    const int idx = lo;
    offset -= YearStarts[idx];
    const int leap = LeapMonthOf(idx);
    // The leap month is tried right after its regular month. With leap month 4, the order is 1, 2,
    // 3, 4, leap 4, 5, and so on.
    for (int m = 1; m <= 12; ++m) {
        int len = MonthDaysOf(idx, m);
        if (offset < len) {
            // Offsets count from 0, so day = offset + 1.
            lunar = {LunarFirstYear + idx, m, offset + 1, false};
            return true;
        }
        offset -= len;
        if (m == leap) {
            len = LeapDaysOf(idx);
            if (offset < len) {
                lunar = {LunarFirstYear + idx, m, offset + 1, true};
                return true;
            }
            offset -= len;
        }
    }
    return false; // not reached: the year's days add up to its span
}

bool GetLunarDate(const QDate& d, int& year, int& month, int& day, bool& isLeap)
{
    TLunarDate l;
    if (!GetLunarDate(d, l)) return false;
    year = l.Year;
    month = l.Month;
    day = l.Day;
    isLeap = l.IsLeap;
    return true;
}

int GetLunarLeapMonth(int year) { return InRange(year) ? LeapMonthOf(year - LunarFirstYear) : 0; }

int GetLunarMonthDays(int year, int month, bool isLeap)
{
    if (!InRange(year) || month < 1 || month > 12) return 0;
    const int idx = year - LunarFirstYear;
    // A leap request is valid only for that year's leap month; any other month gives 0.
    if (isLeap) return LeapMonthOf(idx) == month ? LeapDaysOf(idx) : 0;
    return MonthDaysOf(idx, month);
}

int GetLunarYearDays(int year) { return InRange(year) ? YearDaysOf(year - LunarFirstYear) : 0; }

QDate GetDateFromLunar(int year, int month, int day, bool isLeap)
{
    // A length of 0 covers an out-of-range year, a bad month and a month with no leap. The day
    // check then rejects, for example, the 30th of a 29-day month.
    const int len = GetLunarMonthDays(year, month, isLeap);
    if (len == 0 || day < 1 || day > len) return {};
    const int idx = year - LunarFirstYear;
    const int leap = LeapMonthOf(idx);
    int offset = YearStarts[idx];
    // Each earlier month is added, and so is the leap month whenever it follows one of them.
    for (int m = 1; m < month; ++m) {
        offset += MonthDaysOf(idx, m);
        if (m == leap) offset += LeapDaysOf(idx);
    }
    // A leap month comes after its regular month. For leap 4, day 1, the offset is months 1 to 4
    // plus nothing more.
    if (isLeap) offset += MonthDaysOf(idx, month);
    return QDate::fromJulianDay(BaseJulianDay + offset + day - 1);
}

QString GetGanZhiName(int index)
{
    if (index < 0 || index >= 60) return {};
    // Index 0 gives 甲子 and index 59 gives Stems[9] + Branches[11], which is 癸亥.
    return QString::fromUtf8(Stems[index % 10]) + QString::fromUtf8(Branches[index % 12]);
}

// The result is folded twice so that days before the reference day also land in 0..59.
int GetDayGanZhiIndex(const QDate& d)
{
    // 1949-10-01 (Julian day 2433191) was a 甲子 day.
    return static_cast<int>(((d.toJulianDay() - 2433191) % 60 + 60) % 60);
}

int GetYearGanZhiIndex(const QDate& d)
{
    int y = d.year();
    if (d < GetSolarTermDate(y, 2)) --y; // before 立春
    // For example, 2024-02-01 falls before 立春, so y = 2023 and the index is Mod(2019, 60) = 39,
    // which is 癸卯.
    return Mod(y - 4, 60);                  // 1984 was 甲子
}

int GetMonthGanZhiIndex(const QDate& d)
{
    const int y = d.year();
    // 节 terms of the year on or before the day: 小寒, 立春, 惊蛰 ... 大雪.
    int passed = 0;
    // Even term numbers 0, 2, …, 22 are the twelve 节 terms, so passed runs from 0 to 12.
    for (int n = 0; n < SolarTermCount; n += 2)
        if (GetSolarTermDate(y, n) <= d) ++passed;
    // Months counted from the 寅 month of 1900, which was 戊寅 (14).
    return Mod(12 * (y - 1900) + passed - 2 + 14, 60);
}

// For example, 2024 gives Mod(2020, 12) = 4, which is 龙.
int GetZodiacIndex(int lunarYear) { return Mod(lunarYear - 4, 12); }

QString GetZodiacName(int index)
{
    if (index < 0 || index >= 12) return {};
    return QString::fromUtf8(Animals[index]);
}

int GetStarSignIndex(int month, int day)
{
    // First day of 白羊 ... 双鱼 by month: a day before it belongs to the previous sign.
    static const int starts[12][2] = {{3, 21}, {4, 20}, {5, 21}, {6, 22}, {7, 23}, {8, 23},
                                      {9, 23}, {10, 24}, {11, 23}, {12, 22}, {1, 20}, {2, 19}};
    // Any day from 1 to 31 is accepted in every month; it is not checked against the month's
    // length.
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    // Sign whose start month is this month.
    for (int i = 0; i < 12; ++i) {
        // Every month is the start month of exactly one sign, so a valid month always returns
        // here. For example, March 20 is before 21, so the result is (0 + 11) % 12 = 11, 双鱼.
        if (starts[i][0] == month) return day >= starts[i][1] ? i : (i + 11) % 12;
    }
    return -1;
}

QString GetStarSignName(int index)
{
    if (index < 0 || index >= 12) return {};
    return QString::fromUtf8(StarSigns[index]);
}

QString GetLunarMonthName(int month)
{
    if (month < 1 || month > 12) return {};
    return QString::fromUtf8(MonthNames[month - 1]);
}

QString GetLunarDayName(int day)
{
    if (day < 1 || day > 30) return {};
    if (day == 10) return QStringLiteral("初十");
    if (day == 20) return QStringLiteral("二十");
    if (day == 30) return QStringLiteral("三十");
    static const char* const prefixes[3] = {"初", "十", "廿"};
    // Day 21 gives prefixes[2] + Digits[1], which is 廿一. Days 10, 20 and 30 are answered above
    // because Digits[0] is empty and day 30 would index past prefixes.
    return QString::fromUtf8(prefixes[day / 10]) + QString::fromUtf8(Digits[day % 10]);
}
