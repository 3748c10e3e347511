// The calendar's texts, colours, menu rules, events by date and its holiday cache.
#include "tasks/Holidays.h"
#include "tasks/LunarCalendar.h"
#include "tasks/Scheduler.h"

#include "FixtureDb.h"
#include "TempHome.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
QDate D(const char* s)
{
    return QDate::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd"));
}

class SchedulerLogic : public ::testing::Test {
protected:
    void exec(const QString& sql, const QVariantList& v = {}) { fx.exec(sql, v); }
    void occurrence(const char* title, const QVariant& start, const QVariant& finish, int type = 3, bool comp = false,
                    unsigned color = 0)
    {
        exec(QStringLiteral("insert into TTaskInfo(FTaskTitle,FStart,FFinish,FLabelColor,FTaskType,FTaskComp) "
                            "values(?,?,?,?,?,?)"),
             {QString::fromUtf8(title), start, finish, color, type, comp});
    }
    TempHome home;
    FixtureDb fx{home};
};
} // namespace

TEST_F(SchedulerLogic, DayHeadersAndWeeksCells)
{
    HolidayCache().Load(fx.db());
    struct {
        const char* date;
        const char* header;
        const char* cell;
    } rows[] = {
        // A term and no holiday: the term and a blank end the text.
        {"2024-03-20", "03月20日 二月十一 春分 ", "春分"},
        // A term and a lunar holiday: the term before the holiday.
        {"2026-03-20", "03月20日 二月初二 春分 龙抬头", "春分"},
        // A solar and a lunar holiday on one date: solar first.
        {"2031-10-01", "10月01日 八月十五 国庆节,中秋节", "八月十五"},
        // Neither: the lunar date alone in the cell.
        {"2024-03-21", "03月21日 二月十二 ", "二月十二"},
        {"2024-02-10", "02月10日 正月初一 春节", "正月初一"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(DayHeaderText(D(r.date), HolidayCache().Names(D(r.date))), QString::fromUtf8(r.header)) << r.date;
        EXPECT_EQ(WeeksCellText(D(r.date)), QString::fromUtf8(r.cell)) << r.date;
    }
    // Out of the lunar range the caller keeps the plain date.
    EXPECT_TRUE(DayHeaderText(D("1850-01-01"), QString()).isEmpty());
    EXPECT_EQ(PlainDayHeaderText(D("2024-03-20")), QStringLiteral("03月20日 星期三"));
}

TEST_F(SchedulerLogic, HolidayCacheMatchesByDateAndLunarDay)
{
    exec(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(41,' 公司日 ','10-01')"));
    exec(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(42,'家宴','08-15')"));
    // Types outside the calendar's two kinds are not holidays of a date.
    exec(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(9,'别的','10-02')"));
    HolidayCache().Load(fx.db());
    EXPECT_EQ(HolidayCache().Names(D("2031-10-01")), QStringLiteral("国庆节,公司日,中秋节,家宴"));
    EXPECT_EQ(HolidayCache().Names(D("2031-10-02")), QString());
    // A lunar holiday falls in the regular month only: the 15th of a leap eighth month has none.
    ASSERT_EQ(GetLunarLeapMonth(1995), 8);
    const QDate leap = GetDateFromLunar(1995, 8, 15, true);
    ASSERT_TRUE(leap.isValid());
    EXPECT_EQ(HolidayCache().Names(GetDateFromLunar(1995, 8, 15, false)), QStringLiteral("中秋节,家宴"));
    EXPECT_EQ(HolidayCache().Names(leap), QString());
}

TEST_F(SchedulerLogic, DroppingTheCacheTellsItsListenersAndAFailedReadHoldsNothing)
{
    HolidayCache().Load(fx.db());
    ASSERT_TRUE(HolidayCache().Loaded());
    int told = 0;
    const int token = AddHolidayCacheListener([&] {
        ++told;
        EXPECT_FALSE(HolidayCache().Loaded());
    });
    DropHolidayCache();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(HolidayCache().Names(D("2024-10-01")).isEmpty());
    RemoveHolidayCacheListener(token);
    DropHolidayCache();
    EXPECT_EQ(told, 1);

    HolidayCache().Load(fx.db());
    fx.close();
    EXPECT_THROW(HolidayCache().Load(QSqlDatabase::database(fx.connectionName(), false)), std::exception);
    EXPECT_FALSE(HolidayCache().Loaded());
}

TEST_F(SchedulerLogic, SeasonColoursByMonth)
{
    const unsigned green = 0xD0FFD0, red = 0xFFD0D0, yellow = 0xFFFFD0, blue = 0xE7E7FF;
    const unsigned want[13] = {0, blue, blue, green, green, green, red, red, red, yellow, yellow, yellow, blue};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(SeasonColor(m), want[m]) << m;
        // 85 % of each part, 15 % black.
        for (int shift : {16, 8, 0})
            EXPECT_EQ((MonthNumberColor(m) >> shift) & 0xFF, ((want[m] >> shift) & 0xFF) * 85 / 100) << m;
    }
}

TEST_F(SchedulerLogic, EventsByDate)
{
    occurrence(" 早会 ", QStringLiteral("2024-03-20 09:00:00"), QStringLiteral("2024-03-20 09:50:00"), 2, false, 0xFF0000);
    occurrence("夜班", QStringLiteral("2024-03-20 23:30:00"), QStringLiteral("2024-03-21 00:20:00"));
    occurrence("次日", QStringLiteral("2024-03-21 08:00:00"), QStringLiteral("2024-03-21 08:50:00"), 1, true);
    // A value QSqlQuery hands back as a date-time, and a row without a place in the calendar.
    occurrence("旧格式", QStringLiteral("2024-03-19T10:00:00"), QStringLiteral("2024-03-19T10:50:00"));
    occurrence("无时间", QVariant(), QVariant());
    TSchedulerEvents ev;
    ev.Load(fx.db());
    ASSERT_EQ(ev.Count(), 4);
    auto titles = [&](const char* day) {
        QStringList t;
        for (int i : ev.On(D(day)))
            t << ev.At(i).Caption;
        return t.join(QLatin1Char(','));
    };
    EXPECT_EQ(titles("2024-03-19"), QStringLiteral("旧格式"));
    EXPECT_EQ(titles("2024-03-20"), QStringLiteral("早会,夜班"));
    EXPECT_EQ(titles("2024-03-21"), QStringLiteral("夜班,次日"));
    EXPECT_EQ(titles("2024-03-22"), QString());
    const TSchedEvent& e = ev.At(ev.IndexOf(ev.At(ev.On(D("2024-03-20")).front()).TaskID));
    EXPECT_EQ(e.LabelColor, 0xFF0000u);
    EXPECT_EQ(e.TaskType, 2);
    EXPECT_EQ(e.Finish(), WallClock(D("2024-03-20"), QTime(9, 50)));
    EXPECT_TRUE(ev.At(ev.On(D("2024-03-21")).back()).TaskComp);
}

TEST_F(SchedulerLogic, AMonthCellHoldsTheEventsThatStartOnItsDay)
{
    // The day views show what overlaps a day; a month cell lists the day's own events only.
    occurrence("跨年", QStringLiteral("2023-12-31 23:59:00"), QStringLiteral("2024-01-01 00:49:00"));
    occurrence("元旦一", QStringLiteral("2024-01-01 09:00:00"), QStringLiteral("2024-01-01 09:50:00"));
    occurrence("元旦二", QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:50:00"));
    occurrence("次日零点", QStringLiteral("2024-01-02 00:00:00"), QStringLiteral("2024-01-02 00:50:00"));
    TSchedulerEvents ev;
    ev.Load(fx.db());
    auto titles = [&](const std::vector<int>& idx) {
        QStringList t;
        for (int i : idx)
            t << ev.At(i).Caption;
        return t.join(QLatin1Char(','));
    };
    struct {
        const char* day;
        const char *on, *starting;
    } rows[] = {
        {"2023-12-31", "跨年", "跨年"},
        {"2024-01-01", "跨年,元旦二,元旦一", "元旦二,元旦一"},
        {"2024-01-02", "次日零点", "次日零点"},
        {"2024-01-03", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(titles(ev.On(D(r.day))), QString::fromUtf8(r.on)) << r.day;
        EXPECT_EQ(titles(ev.StartingOn(D(r.day))), QString::fromUtf8(r.starting)) << r.day;
    }
}

TEST_F(SchedulerLogic, EventTimesAreWallClockInEveryZone)
{
    // 02:30 on 2024-03-10 is skipped by the clocks of New York, 01:30 on 2024-11-03 comes twice
    // there: the calendar still shows the time that was written.
    occurrence("夏令时", QStringLiteral("2024-03-10 02:30:00"), QStringLiteral("2024-03-10 03:20:00"));
    occurrence("冬令时", QStringLiteral("2024-11-03 01:30:00"), QStringLiteral("2024-11-03 02:20:00"));
    TSchedulerEvents ev;
    ev.Load(fx.db());
    ASSERT_EQ(ev.Count(), 2);
    struct {
        const char* day;
        const char *start, *finish;
    } rows[] = {{"2024-03-10", "02:30", "03:20"}, {"2024-11-03", "01:30", "02:20"}};
    for (const auto& r : rows) {
        const std::vector<int> on = ev.StartingOn(D(r.day));
        ASSERT_EQ(on.size(), 1u) << r.day;
        const TSchedEvent& e = ev.At(on.front());
        EXPECT_TRUE(e.Start().isValid()) << r.day;
        EXPECT_EQ(e.Start().toString(QStringLiteral("HH:mm")), QString::fromLatin1(r.start)) << r.day;
        EXPECT_EQ(e.Finish().toString(QStringLiteral("HH:mm")), QString::fromLatin1(r.finish)) << r.day;
        EXPECT_EQ(e.FinishSecs - e.StartSecs, 50 * 60) << r.day;
    }
}

TEST_F(SchedulerLogic, RangeQueryAndCoveringWeeks)
{
    const TTaskQuery q = RangeTaskQuery(D("2024-03-19"), D("2024-03-21"));
    EXPECT_TRUE(q.Sql.endsWith(QStringLiteral("where FtaskCompDate between :a1 and :a2 ")));
    EXPECT_EQ(q.Values, (QVariantList{QStringLiteral("2024-03-19"), QStringLiteral("2024-03-21")}));
    QDate mon, sun;
    // Today to today + 30 from a Wednesday.
    CoveringWeeks(D("2024-03-20"), D("2024-04-19"), mon, sun);
    EXPECT_EQ(mon, D("2024-03-18"));
    EXPECT_EQ(sun, D("2024-04-21"));
    CoveringWeeks(D("2024-03-18"), D("2024-03-24"), mon, sun);
    EXPECT_EQ(mon, D("2024-03-18"));
    EXPECT_EQ(sun, D("2024-03-24"));
}
