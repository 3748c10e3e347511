// ChnCalendarUse: the Chinese calendar texts of a day, for the calendar view and the reminders.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class TChnCal {
public:
    // Texts of the date; a date the lunar conversion does not cover leaves all but Date as they were.
    void SetDate(const QDate& d);

    int LunarYear = 0;      // lunar year of the last date whose year parts were computed
    int LunarMonth = 0;     // lunar month (1..12) of the last date whose month parts were computed
    bool LunarLeap = false; // whether that month was a leap month
    QDate Date;             // the date last given to SetDate
    QString SolarTerm;
    QString Festival;
    QString LunarMonthText; // "闰四" for a leap month, else "四月"
    QString DayGanZhi;
    QString YearGanZhi;
    QString MonthGanZhi;
    QString LunarFestival;
    QString LunarYearText;
    QString LunarDayText;
    QString Zodiac;
    QString Constellation;
    QString EraText;
};

// The program's one calendar object.
TChnCal& ChnCal();

// The 24 term names, 立春 first.
const QStringList& SolarTermNames();
// Name of the solar term that falls on the date, else empty.
QString GetSolarTermOfDate(const QDate& d);
// The same through the term number of the day (used by the calendar view).
QString GetJieQiZn(const QDate& d);
QString GetSolarFestival(int day, const QDate& d);
QString GetLunarFestival(int lunarMonth, int lunarDay, const QDate& d);
// "[清]高宗 爱新觉罗弘历 乾隆2年" for a year (astronomical numbering) before 1949, else empty.
QString GetEraText(int year);
// Field n (from 1) of a delimited text, trimmed; empty when there are fewer fields.
// With skipEmpty, empty fields are not counted.
QString GetDelimitedField(const QString& text, QChar delimiter, int n, bool skipEmpty);

// Reign periods: "start,years,offset,dynasty,title,personal name,era", ascending by start
// within each line of dynasties.
const QStringList& EraTable();
