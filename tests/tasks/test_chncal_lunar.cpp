// The lunar conversion against liblunar-date, which keeps its own month table.
#include "tasks/LunarCalendar.h"

#include <libnova/dynamical_time.h>
#include <libnova/lunar.h>
#include <libnova/solar.h>
#include <lunar-date/lunar-date.h>

#include <QDate>
#include <QMap>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

struct OracleDay {
    TLunarDate lunar;
    int dayGanZhi = -1;
};

// Pinyin stems and branches as the oracle prints them without a Chinese locale.
int PinyinIndex(const QString& s, const QStringList& names, int& pos)
{
    for (int i = 0; i < names.size(); ++i)
        if (s.mid(pos).startsWith(names[i])) {
            pos += names[i].size();
            return i;
        }
    return -1;
}

int PinyinGanZhi(const QString& s)
{
    static const QStringList stems = {"Jiǎ", "Yǐ", "Bǐng", "Dīng", "Wù", "Jǐ", "Gēng", "Xīn", "Rén", "Guǐ"};
    static const QStringList branches = {"Zǐ", "Chǒu", "Yín", "Mǎo", "Chén", "Sì",
                                         "Wǔ", "Wèi", "Shēn", "Yǒu", "Xū", "Hài"};
    int pos = 0;
    const int stem = PinyinIndex(s, stems, pos);
    const int branch = PinyinIndex(s, branches, pos);
    if (stem < 0 || branch < 0 || pos != s.size()) return -1;
    for (int i = 0; i < 60; ++i)
        if (i % 10 == stem && i % 12 == branch) return i;
    return -1;
}

class Oracle {
public:
    Oracle() : date_(lunar_date_new(), &lunar_date_free) {}
    bool at(const QDate& d, OracleDay& out)
    {
        GError* err = nullptr;
        lunar_date_set_solar_date(date_.get(), d.year(), GDateMonth(d.month()), d.day(), 12, &err);
        if (err) {
            g_error_free(err);
            return false;
        }
        gchar* raw = lunar_date_strftime(date_.get(), "%(nian)|%(yue)|%(ri)|%(D60)");
        const QStringList parts = QString::fromUtf8(raw).split('|');
        g_free(raw);
        if (parts.size() != 4) return false;
        QString month = parts[1];
        out.lunar.IsLeap = month.startsWith('*');
        if (out.lunar.IsLeap) month.remove(0, 1);
        out.lunar.Year = parts[0].toInt();
        out.lunar.Month = month.toInt();
        out.lunar.Day = parts[2].toInt();
        out.dayGanZhi = PinyinGanZhi(parts[3]);
        return true;
    }

private:
    std::unique_ptr<LunarDate, decltype(&lunar_date_free)> date_;
};

std::string Text(const TLunarDate& l)
{
    return QStringLiteral("%1-%2%3-%4").arg(l.Year).arg(l.IsLeap ? "*" : "").arg(l.Month).arg(l.Day).toStdString();
}

std::string Iso(const QDate& d) { return d.toString(Qt::ISODate).toStdString(); }

// China-time day of the new moon nearest to a day (Moon and Sun from libnova).
QDate NewMoonNear(const QDate& d)
{
    auto elongation = [](double jd) {
        const double jde = jd + ln_get_dynamical_time_diff(jd) / 86400.0;
        ln_lnlat_posn moon{};
        ln_get_lunar_ecl_coords(jde, &moon, 0);
        ln_helio_posn sun{};
        ln_get_solar_geom_coords(jde, &sun);
        double e = std::fmod(moon.lng - sun.L + 720.0, 360.0);
        return e > 180.0 ? e - 360.0 : e;
    };
    double jd = d.toJulianDay() - 0.5;
    for (int i = 0; i < 30; ++i) jd -= elongation(jd) / 12.19;
    return QDate::fromJulianDay(static_cast<qint64>(std::floor(jd + 0.5 + 8.0 / 24.0)));
}

// The lunar months in which liblunar-date starts the month a day off from the new moon
// dated in China's time (first day of the month by our table, first day by the oracle).
struct Deviation {
    QDate ours;
    QDate oracle;
};
const Deviation OracleDeviations[] = {
    {QDate(1933, 7, 23), QDate(1933, 7, 22)},   // new moon 00:03
    {QDate(1954, 11, 25), QDate(1954, 11, 26)}, // new moon 20:31
    {QDate(1956, 12, 2), QDate(1956, 12, 3)},   // new moon 16:13
    {QDate(1978, 9, 3), QDate(1978, 9, 2)},     // new moon 00:09
    {QDate(2060, 4, 30), QDate(2060, 5, 1)},    // new moon 18:09
};

} // namespace

TEST(LunarConversion, EveryDayFrom1901To2100AgreesWithLiblunarDateSaveItsKnownSlips)
{
    Oracle oracle;
    QMap<int, int> oracleLeap; // lunar year -> leap month seen
    std::set<QDate> deviating;
    for (const auto& dev : OracleDeviations)
        for (QDate d = std::min(dev.ours, dev.oracle); d < std::max(dev.ours, dev.oracle).addDays(30); d = d.addDays(1))
            deviating.insert(d);
    int checked = 0, mismatched = 0;
    for (QDate d(1901, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
        OracleDay want;
        ASSERT_TRUE(oracle.at(d, want)) << Iso(d);
        TLunarDate got;
        ASSERT_TRUE(GetLunarDate(d, got)) << Iso(d);
        if (Text(got) != Text(want.lunar)) {
            // Only inside the months listed above, and then only by the one day's shift.
            ASSERT_TRUE(deviating.count(d)) << Iso(d) << " ours " << Text(got) << " oracle " << Text(want.lunar);
            ++mismatched;
        }
        ASSERT_EQ(GetDateFromLunar(got), d) << Iso(d);
        ASSERT_EQ(GetDayGanZhiIndex(d), want.dayGanZhi) << Iso(d);
        if (want.lunar.IsLeap) oracleLeap[want.lunar.Year] = want.lunar.Month;
        ++checked;
    }
    EXPECT_EQ(checked, 73049);
    EXPECT_GT(mismatched, 0);   // each listed month does differ
    EXPECT_LE(mismatched, 150); // and by no more than its days
    // Lunar years wholly inside the checked span.
    for (int y = 1901; y <= 2099; ++y)
        EXPECT_EQ(GetLunarLeapMonth(y), oracleLeap.value(y, 0)) << y;
}

TEST(LunarConversion, WhereTheOracleDiffersTheMonthStartsOnTheNewMoon)
{
    Oracle oracle;
    for (const auto& dev : OracleDeviations) {
        EXPECT_EQ(NewMoonNear(dev.ours), dev.ours) << Iso(dev.ours);
        TLunarDate l;
        ASSERT_TRUE(GetLunarDate(dev.ours, l));
        EXPECT_EQ(l.Day, 1) << Iso(dev.ours);
        ASSERT_TRUE(GetLunarDate(dev.ours.addDays(-1), l));
        EXPECT_GE(l.Day, 29) << Iso(dev.ours);
        OracleDay o;
        ASSERT_TRUE(oracle.at(dev.oracle, o));
        EXPECT_EQ(o.lunar.Day, 1) << Iso(dev.oracle);
    }
}

TEST(LunarConversion, RangeEnds)
{
    TLunarDate l;
    EXPECT_EQ(LunarFirstDate(), QDate(1900, 1, 31));
    EXPECT_FALSE(GetLunarDate(QDate(1900, 1, 30), l));
    ASSERT_TRUE(GetLunarDate(QDate(1900, 1, 31), l));
    EXPECT_EQ(l, (TLunarDate{1900, 1, 1, false}));
    // The last lunar year ends with its twelfth month.
    ASSERT_TRUE(GetLunarDate(LunarLastDate(), l));
    EXPECT_EQ(l.Year, 2100);
    EXPECT_EQ(l.Month, 12);
    EXPECT_EQ(l.Day, GetLunarMonthDays(2100, 12, false));
    EXPECT_FALSE(GetLunarDate(LunarLastDate().addDays(1), l));
    EXPECT_FALSE(GetLunarDate(QDate(), l));
    EXPECT_FALSE(GetDateFromLunar(1899, 12, 1, false).isValid());
    EXPECT_FALSE(GetDateFromLunar(2101, 1, 1, false).isValid());
    EXPECT_EQ(GetLunarYearDays(1899), 0);
    EXPECT_EQ(GetLunarLeapMonth(2101), 0);
}

TEST(LunarConversion, LunarToGregorianRejectsDaysThatDoNotExist)
{
    // 2023 has a leap second month, starting 2023-03-22.
    ASSERT_EQ(GetLunarLeapMonth(2023), 2);
    EXPECT_EQ(GetDateFromLunar(2023, 2, 1, true), QDate(2023, 3, 22));
    EXPECT_FALSE(GetDateFromLunar(2023, 3, 1, true).isValid()); // no leap third month
    EXPECT_FALSE(GetDateFromLunar(2024, 1, 1, true).isValid()); // 2024 has no leap month
    const int len = GetLunarMonthDays(2023, 2, true);
    ASSERT_TRUE(len == 29 || len == 30);
    EXPECT_TRUE(GetDateFromLunar(2023, 2, len, true).isValid());
    EXPECT_FALSE(GetDateFromLunar(2023, 2, len + 1, true).isValid());
    EXPECT_FALSE(GetDateFromLunar(2023, 0, 1, false).isValid());
    EXPECT_FALSE(GetDateFromLunar(2023, 13, 1, false).isValid());
    EXPECT_FALSE(GetDateFromLunar(2023, 1, 0, false).isValid());
    // Each year's months add up to its days, and the next year starts right after.
    for (int y = 1900; y < 2100; ++y) {
        const QDate first = GetDateFromLunar(y, 1, 1, false);
        EXPECT_EQ(first.daysTo(GetDateFromLunar(y + 1, 1, 1, false)), GetLunarYearDays(y)) << y;
    }
}
