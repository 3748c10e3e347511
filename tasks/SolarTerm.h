// The 24 solar terms from the Sun's apparent ecliptic longitude (libnova),
// dated in China's time (UTC+8).
#pragma once

#include <QDate>
#include <QString>

// Term numbers run 0..23 from 小寒 (285°), so Gregorian month m holds terms 2m-2 and 2m-1;
// even numbers are the 节 that begin the months of the sexagenary calendar.
inline constexpr int SolarTermCount = 24;

// Name of term n in that count ("小寒" for 0, "立春" for 2, ... "冬至" for 23); empty when out of range.
QString GetSolarTermName(int n);
// Moment of term n of a Gregorian year as a Julian day in UT.
double GetSolarTermMoment(int year, int n);
// Day of term n of a Gregorian year in China's time; invalid for n out of range or a year
// QDate cannot hold.
QDate GetSolarTermDate(int year, int n);
bool GetSolarTermMonthDay(int year, int n, int& month, int& day);
// Number of the term that falls on the date, -1 when none.
int GetSolarTermOfDay(const QDate& d);
// Apparent geocentric ecliptic longitude of the Sun in degrees [0, 360) at a Julian day in UT.
double SunApparentLongitude(double jdUT);
