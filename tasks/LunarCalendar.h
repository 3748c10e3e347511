// Chinese lunar calendar: Gregorian <-> lunar conversion with leap months,
// sexagenary cycle, zodiac, star signs and the names of lunar months and days.
// Covers the lunar years 1900 to 2100 (1900-01-31 to 2101-01-28).
#pragma once

#include <QDate>
#include <QString>

struct TLunarDate {
    int Year = 0;
    int Month = 0;      // 1..12
    int Day = 0;        // 1..30
    bool IsLeap = false;
    bool operator==(const TLunarDate&) const = default;
};

inline constexpr int LunarFirstYear = 1900;
inline constexpr int LunarLastYear = 2100;

// First and last Gregorian day that converts.
QDate LunarFirstDate();
QDate LunarLastDate();

// False (and lunar untouched) outside the range.
bool GetLunarDate(const QDate& d, TLunarDate& lunar);
bool GetLunarDate(const QDate& d, int& year, int& month, int& day, bool& isLeap);
// Gregorian date of a lunar day; an invalid QDate when the year is out of range,
// the month is not a (leap) month of that year or the day is past its end.
QDate GetDateFromLunar(int year, int month, int day, bool isLeap);
inline QDate GetDateFromLunar(const TLunarDate& l) { return GetDateFromLunar(l.Year, l.Month, l.Day, l.IsLeap); }

// Leap month of a lunar year, 0 when it has none or is out of range.
int GetLunarLeapMonth(int year);
// Days of a lunar month (29 or 30), 0 when there is no such month.
int GetLunarMonthDays(int year, int month, bool isLeap);
// Days of a lunar year, 0 when out of range.
int GetLunarYearDays(int year);

// Sexagenary cycle: index 0 is 甲子, 59 癸亥.
QString GetGanZhiName(int index);             // two characters, empty when out of 0..59
int GetDayGanZhiIndex(const QDate& d);
// The year changes at 立春 and the month at each 节 term, both on the day the term falls.
int GetYearGanZhiIndex(const QDate& d);
int GetMonthGanZhiIndex(const QDate& d);

// Zodiac: 0 鼠 ... 11 猪, of a lunar year.
int GetZodiacIndex(int lunarYear);
QString GetZodiacName(int index);

// Star sign: 0 白羊 ... 11 双鱼.
int GetStarSignIndex(int month, int day);
QString GetStarSignName(int index);

// "正", "二" ... "十", "冬", "腊"; empty outside 1..12.
QString GetLunarMonthName(int month);
// "初一" ... "三十"; empty outside 1..30.
QString GetLunarDayName(int day);
