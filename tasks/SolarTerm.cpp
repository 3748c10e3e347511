#include "tasks/SolarTerm.h"

#include <libnova/dynamical_time.h>
#include <libnova/nutation.h>
#include <libnova/solar.h>

#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace {

const std::array<const char*, SolarTermCount> TermNames = {
    "小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至",
    "小暑", "大暑", "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至"};

constexpr double ChinaOffsetDays = 8.0 / 24.0;

double Normalize180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

// Julian days (China's date) of the 24 terms of each year asked for, kept since the
// calendar asks for the same few years over and over.
std::mutex CacheLock;
std::map<int, std::array<qint64, SolarTermCount>> TermDays;

const std::array<qint64, SolarTermCount>& TermDaysOf(int year)
{
    std::lock_guard lock(CacheLock);
    auto it = TermDays.find(year);
    if (it == TermDays.end()) {
        std::array<qint64, SolarTermCount> days{};
        for (int n = 0; n < SolarTermCount; ++n)
            days[n] = static_cast<qint64>(std::floor(GetSolarTermMoment(year, n) + 0.5 + ChinaOffsetDays));
        it = TermDays.emplace(year, days).first;
    }
    return it->second;
}

} // namespace

QString GetSolarTermName(int n)
{
    if (n < 0 || n >= SolarTermCount) return {};
    return QString::fromUtf8(TermNames[n]);
}

double SunApparentLongitude(double jdUT)
{
    const double jde = jdUT + ln_get_dynamical_time_diff(jdUT) / 86400.0;
    ln_helio_posn sun{};
    ln_get_solar_geom_coords(jde, &sun); // referred to the equinox of J2000
    ln_nutation nut{};
    ln_get_nutation(jde, &nut);
    // General precession in longitude from J2000 to the date, then nutation and the annual
    // aberration (-20.4898" / R) give the apparent longitude of the date.
    const double t = (jde - 2451545.0) / 36525.0;
    const double precession = (5029.0966 * t + 1.11113 * t * t - 0.000006 * t * t * t) / 3600.0;
    double lon = sun.L + precession + nut.longitude - 20.4898 / 3600.0 / sun.R;
    lon = std::fmod(lon, 360.0);
    if (lon < 0) lon += 360.0;
    return lon;
}

double GetSolarTermMoment(int year, int n)
{
    const double target = std::fmod(285.0 + 15.0 * n, 360.0);
    // Rough start: 小寒 falls near 6 January; the Sun gains close to 360/365.2422 degrees a day.
    // Julian day 2451545 is 2000-01-01 12h; the tropical year keeps the guess within days.
    double jd = 2451545.0 + (year - 2000) * 365.2422 + 4.5 + n * 365.2422 / 24.0;
    for (int i = 0; i < 20; ++i) {
        const double diff = Normalize180(target - SunApparentLongitude(jd));
        jd += diff * 365.2422 / 360.0;
        if (std::fabs(diff) < 1e-7) break;
    }
    return jd;
}

QDate GetSolarTermDate(int year, int n)
{
    if (n < 0 || n >= SolarTermCount || !QDate(year, 1, 1).isValid()) return {};
    return QDate::fromJulianDay(TermDaysOf(year)[n]);
}

bool GetSolarTermMonthDay(int year, int n, int& month, int& day)
{
    const QDate d = GetSolarTermDate(year, n);
    if (!d.isValid()) return false;
    month = d.month();
    day = d.day();
    return true;
}

int GetSolarTermOfDay(const QDate& d)
{
    if (!d.isValid()) return -1;
    const auto& days = TermDaysOf(d.year());
    const qint64 jd = d.toJulianDay();
    for (int k : {2 * d.month() - 2, 2 * d.month() - 1})
        if (days[k] == jd) return k;
    return -1;
}
