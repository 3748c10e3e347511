// Holiday lists, the pane filters and the due-task check on a set clock.
#include "tasks/Holidays.h"
#include "tasks/LunarCalendar.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskLists.h"

#include "FixtureDb.h"
#include "TempHome.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Parses only the strict yyyy-MM-dd form. Any other text gives an invalid QDate, so every date in
// the tables must use exactly this shape.
QDate D(const char* s)
{
    return QDate::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd"));
}

// Flattens a holiday list into "date=caption" pairs joined by blanks, so a whole list compares as
// one string. The pairs keep the order ReadHolidayList returned. Several holidays on one date
// already arrive as one comma-joined caption, as in "2024-02-14=情人节,破五".
QString listText(const QList<THolidayItem>& items)
{
    QStringList s;
    for (const THolidayItem& i : items)
        s << i.Date + QLatin1Char('=') + i.Caption;
    return s.join(QLatin1Char(' '));
}

// Each test gets a fresh home and fixture database, so rows added here never reach another test.
// `fx` is built from `home`, so `home` must stay declared first.
class HolidayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seeded holidays plus a few of the user's own.
        add(42, "破五", "01-05");
        // These are the same type codes AddCustom writes: 42 is matched by lunar month and day, 41
        // by solar date. For example, "01-05" of type 42 lands on 2024-02-14, and the lunar 12-30
        // only appears in years whose twelfth month has 30 days.
        add(42, "除夕", "12-30");
        add(41, "闰日", "02-29");
    }
    // Inserts one THolidayInfo row with bound values, and takes the name from UTF-8 so the Chinese
    // captions survive. ASSERT_TRUE here only returns from `add`, so the calling test carries on
    // after a failed insert.
    void add(int type, const char* name, const char* date)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(?,?,?)"));
        q.addBindValue(type);
        q.addBindValue(QString::fromUtf8(name));
        q.addBindValue(QString::fromLatin1(date));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    QString list(const char* first, const char* last)
    {
        QList<THolidayItem> items;
        ReadHolidayList(fx.db(), D(first), D(last), items);
        return listText(items);
    }
    TempHome home;
    FixtureDb fx{home};
};
} // namespace

// Each case reads the closed range first..last through `list` and compares the text. A null `want`
// marks a list too long to spell out, which the loop checks by sample instead.
TEST_F(HolidayTest, RangesTable)
{
    // The leap-month row relies on lunar 2023 having a leap second month. Checking that first
    // turns a change in the calendar table into a clear failure here rather than an odd list.
    ASSERT_EQ(GetLunarLeapMonth(2023), 2);
    struct {
        const char* name;
        const char* first;
        const char* last;
        const char* want;
    } cases[] = {
        {"solar and lunar on one date", "2024-02-13", "2024-02-15", "2024-02-14=情人节,破五"},
        {"over 31 December", "2024-12-20", "2025-01-10",
         "2024-12-24=平安夜 2024-12-25=圣诞节 2025-01-01=元旦 2025-01-07=腊八节"},
        // 2024-02-09 is the last day of lunar 2023 and 2025-02-09 lies in lunar 2025: lunar 2024 is listed whole.
        {"lunar years two apart", "2024-02-09", "2025-02-09", nullptr},
        // Lunar 2024's twelfth month has 29 days: no 30th, the list goes on with the new year.
        {"a lunar 30th the month lacks", "2025-01-20", "2025-02-01", "2025-01-22=小年 2025-01-29=春节"},
        {"a lunar 30th that exists", "2024-02-05", "2024-02-11", "2024-02-09=除夕 2024-02-10=春节"},
        {"29 February of a common year", "2023-02-20", "2023-03-01", "2023-02-21=龙抬头"},
        {"29 February of a leap year", "2024-02-28", "2024-03-01", "2024-02-29=闰日"},
        // The leap second month of 2023 does not get the holiday of the second month again.
        {"leap month of the same number", "2023-02-15", "2023-04-20",
         "2023-03-08=妇女节 2023-03-12=植树节 2023-04-01=愚人节 2023-02-21=龙抬头"},
        {"reversed range", "2024-03-01", "2024-02-01", ""},
    };
    for (const auto& c : cases) {
        const QString got = list(c.first, c.last);
        // This is the lunar-2024 sample check. Lunar 2024's twelfth month has 29 days, so no 除夕
        // may appear on 2025-01-28; the next day is already the new year.
        if (!c.want) {
            for (const char* want : {"2024-02-09=除夕", "2024-02-10=春节", "2024-02-24=元宵节", "2024-06-10=端午节",
                                     "2024-09-17=中秋节", "2025-01-07=腊八节", "2025-01-29=春节"})
                EXPECT_TRUE(got.contains(QString::fromUtf8(want))) << c.name << ": " << want << " in " << got.toStdString();
            EXPECT_FALSE(got.contains(QStringLiteral("2025-01-28=除夕"))) << c.name;
            continue;
        }
        // An exact match also pins the order. In the leap-month row the solar holidays (03-08,
        // 03-12, 04-01) come before the lunar 02-21, so the list is not sorted by date.
        EXPECT_EQ(got.toStdString(), c.want) << c.name;
    }
}

// Ranges that run into a leap month, in every kind of filter: each lunar holiday is listed on its
// day in the regular month, and on the same day of the leap month the notice and the calendar
// name no lunar holiday.
TEST_F(HolidayTest, LeapYearRangesListTheRegularMonthAndTheLeapDayHasNoNotice)
{
    // Adds lunar holidays on the 15th of the sixth and eleventh months and on the 30th of the
    // eleventh. These match the 2025 leap sixth month and the 2033 leap eleventh month in the
    // table.
    add(42, "半年节", "06-15");
    add(42, "家宴", "11-15");
    add(42, "冬月尾", "11-30");
    // The shared cache is loaded after the extra rows so Names sees them. It is dropped at the end
    // so later tests don't inherit these rows.
    HolidayCache().Load(fx.db());
    struct {
        int Year, Leap;
        int Item;  // 0 一周内节日, 1 一个月内节日, 2 所有节日
        const char* Today;
        std::vector<const char*> Want;
        const char* Holiday;  // its name, listed once
        const char* Regular;  // its day in the regular month: the notice names it
        const char* LeapDay;  // the same lunar day in the leap month: no notice (none: a 29-day leap month)
    } cases[] = {
        {2023, 2, 1, "2023-02-20", {"2023-02-21=龙抬头", "2023-03-08=妇女节"}, "龙抬头", "2023-02-21", "2023-03-23"},
        {2025, 6, 2, "2024-07-26", {"2025-05-31=端午节", "2025-07-09=半年节"}, "半年节", "2025-07-09", "2025-08-08"},
        {2028, 5, 1, "2028-05-25", {"2028-05-28=端午节", "2028-06-01=儿童节"}, "端午节", "2028-05-28", "2028-06-27"},
        {2028, 5, 2, "2027-06-24", {"2028-05-28=端午节"}, "端午节", "2028-05-28", "2028-06-27"},
        {2033, 11, 1, "2033-12-01", {"2033-12-06=家宴"}, "家宴", "2033-12-06", "2034-01-05"},
        {2033, 11, 0, "2033-12-20", {"2033-12-21=冬月尾", "2033-12-24=平安夜"}, "冬月尾", "2033-12-21", nullptr},
        {2039, 5, 1, "2039-05-25", {"2039-05-27=端午节"}, "端午节", "2039-05-27", "2039-06-26"},
    };
    for (const auto& c : cases) {
        // This label appears in every failure message, since one loop runs all the rows.
        const std::string row = std::to_string(c.Year) + " from " + c.Today + " item " + std::to_string(c.Item);
        // Guards each row: the year must really have the stated leap month, or the leap-day checks
        // below would test an ordinary date.
        ASSERT_EQ(GetLunarLeapMonth(c.Year), c.Leap) << row;
        QDate first, last;
        // The pane range starts on Today. For example, item 1 from 2023-02-20 ends on 2023-03-22.
        HolidayFilterRange(c.Item, D(c.Today), first, last);
        QList<THolidayItem> items;
        ReadHolidayList(fx.db(), first, last, items);
        const QString got = listText(items);
        for (const char* want : c.Want)
            EXPECT_TRUE(got.contains(QString::fromUtf8(want))) << row << ": " << want << " in " << got.toStdString();
        const QString name = QString::fromUtf8(c.Holiday);
        int listed = 0;
        // Counts exact name matches inside comma-split captions. A holiday that shares its date
        // with another still counts, and it must appear exactly once in the range.
        for (const THolidayItem& i : items)
            listed += i.Caption.split(QLatin1Char(',')).count(name);
        EXPECT_EQ(listed, 1) << row << ": " << got.toStdString();
        // The database lookup and the cache must agree that the regular-month day carries the
        // holiday.
        EXPECT_TRUE(TodayHolidayNames(fx.db(), D(c.Regular)).split(QLatin1Char(',')).contains(name)) << row;
        EXPECT_TRUE(HolidayCache().Names(D(c.Regular)).contains(name)) << row;
        // A null LeapDay marks the 2033 leap eleventh month of 29 days. There its 30th can't be
        // built, and GetDateFromLunar returns an invalid date.
        if (!c.LeapDay) {
            EXPECT_FALSE(GetDateFromLunar(c.Year, c.Leap, 30, true).isValid()) << row;
            continue;
        }
        // The leap day is the same lunar month and day as the regular one.
        TLunarDate regular, leap;
        // Proves the leap date is the same lunar month and day as the regular one. The negative
        // checks below then test leap handling rather than a wrongly chosen date.
        ASSERT_TRUE(GetLunarDate(D(c.Regular), regular) && GetLunarDate(D(c.LeapDay), leap)) << row;
        ASSERT_TRUE(leap.IsLeap && !regular.IsLeap && leap.Month == regular.Month && leap.Day == regular.Day) << row;
        EXPECT_FALSE(TodayHolidayNames(fx.db(), D(c.LeapDay)).contains(name)) << row;
        EXPECT_FALSE(HolidayCache().Names(D(c.LeapDay)).contains(name)) << row;
    }
    HolidayCache().Drop();
}

// SearchHolidayList gives the index of the item whose date matches, or -1. The second item's date
// has blanks around it and is still found at index 1. TodayHolidayNames joins a day's names with
// commas and is empty when there are none.
TEST_F(HolidayTest, SearchAndToday)
{
    QList<THolidayItem> items{{QStringLiteral("元旦"), QStringLiteral("2025-01-01")},
                              {QStringLiteral("春节"), QStringLiteral(" 2025-01-29 ")}};
    EXPECT_EQ(SearchHolidayList(QStringLiteral("2025-01-29"), items), 1);
    EXPECT_EQ(SearchHolidayList(QStringLiteral("2025-01-02"), items), -1);
    EXPECT_EQ(TodayHolidayNames(fx.db(), D("2024-02-14")), QStringLiteral("情人节,破五"));
    EXPECT_EQ(TodayHolidayNames(fx.db(), D("2024-02-10")), QStringLiteral("春节"));
    EXPECT_EQ(TodayHolidayNames(fx.db(), D("2024-02-11")), QString());
}

// `first` is always today. Item 0 ends 7 days on, item 1 ends 30 days on (2024-02-15 to
// 2024-03-16), and item 2 ends one year on. Within item 2, 2024-02-29 becomes 2025-02-28, as
// QDate::addYears does.
TEST(HolidayFilter, Ranges)
{
    struct {
        int item;
        const char* today;
        const char* last;
    } cases[] = {
        {0, "2024-12-28", "2025-01-04"},
        {1, "2024-02-15", "2024-03-16"},
        {2, "2024-03-01", "2025-03-01"},
        {2, "2024-02-29", "2025-02-28"},
    };
    for (const auto& c : cases) {
        QDate first, last;
        HolidayFilterRange(c.item, D(c.today), first, last);
        EXPECT_EQ(first, D(c.today));
        EXPECT_EQ(last.toString(QStringLiteral("yyyy-MM-dd")).toStdString(), c.last) << c.today;
    }
}

// Each query is TaskListSelect plus an optional where clause with named binds. Item 3 binds today
// and today + 30 (2024-02-25 to 2024-03-26), item 5 binds one `true`, and item 6 adds no clause
// and no values.
TEST(TaskFilter, Conditions)
{
    const QDate today = D("2024-02-25");
    EXPECT_EQ(TaskFilterQuery(0, today).Sql, TaskListSelect + QStringLiteral("where FtaskCompDate < :a1"));
    EXPECT_EQ(TaskFilterQuery(3, today).Values,
              (QVariantList{QStringLiteral("2024-02-25"), QStringLiteral("2024-03-26")}));
    EXPECT_EQ(TaskFilterQuery(5, today).Values, QVariantList{true});
    EXPECT_EQ(TaskFilterQuery(6, today).Sql, TaskListSelect);
    EXPECT_TRUE(TaskFilterQuery(6, today).Values.isEmpty());
}

namespace {
class DueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        check.Db = [this] { return fx.db(); };
        check.ShowTaskWake = [this](const QList<TDueTask>& due) {
            QStringList ids;
            for (const TDueTask& t : due)
                ids << t.Id;
            dialogs << ids.join(QLatin1Char(','));
            if (inDialog)
                inDialog();
        };
    }
    // Resets the task clock so a fixed time can't leak into later tests.
    void TearDown() override { SetTaskClock({}); }
    // Inserts a reminder row that differs from the others only in wake time and flags, and returns
    // its new id. `comp`, `clear` and `skin` are the completed, dismissed and pop-up columns.
    int task(const char* wake, bool comp = false, bool clear = false, bool skin = true)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,"
                                 "FTaskClear,FWakeSkin,FWakeDateTime) values('会议','2024-03-04','00:05',3,?,?,?,?)"));
        q.addBindValue(comp);
        q.addBindValue(clear);
        q.addBindValue(skin);
        q.addBindValue(QString::fromLatin1(wake));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toInt();
    }
    // Fixes the task clock at `now`, runs one check and returns that run's id list. It returns "-"
    // if the run opened no dialog.
    QString at(const char* now)
    {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(now), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        SetTaskClock([t] { return t; });
        const int before = int(dialogs.size());
        check.Run();
        return dialogs.size() > before ? dialogs.last() : QStringLiteral("-");
    }
    TempHome home;
    FixtureDb fx{home};
    TDueTaskCheck check;
    QStringList dialogs;
    std::function<void()> inDialog;
};
} // namespace

TEST_F(DueTest, AroundMidnightAndAfterASnooze)
{
    const int beforeMidnight = task("2024-03-03 23:58");
    const int late = task("2024-03-03 23:59");
    const int early = task("2024-03-04 00:00");
    task("2024-03-04 00:00", true);         // completed
    task("2024-03-04 00:00", false, true);  // dismissed
    task("2024-03-04 00:00", false, false, false);  // no pop-up
    // At 23:59:30 the 23:58 and 23:59 wakes are due but 00:00 isn't yet. The completed, dismissed
    // and no-pop-up rows are never shown.
    EXPECT_EQ(at("2024-03-03 23:59:30"), QString::number(beforeMidnight) + QLatin1Char(',') + QString::number(late));
    // After midnight yesterday's reminders are gone; today's, left in the dialog, is due
    // again at the next check.
    EXPECT_EQ(at("2024-03-04 00:01:00"), QString::number(early));
    // Nothing marks a shown reminder done, so the same task comes up again on each run.
    EXPECT_EQ(at("2024-03-04 00:02:00"), QString::number(early));
    // A snooze moves the reminder on: it comes back once its new time has passed.
    QSqlQuery(fx.db()).exec(QStringLiteral("update TTaskInfo set FWakeDateTime='2024-03-04 00:10' where FTaskID=")
                            + QString::number(early));
    // The boundary is inclusive: a reminder is due once now reaches its wake time, so 00:09:59
    // shows nothing and 00:10:00 shows it.
    EXPECT_EQ(at("2024-03-04 00:09:59"), QStringLiteral("-"));
    EXPECT_EQ(at("2024-03-04 00:10:00"), QString::number(early));
}

TEST_F(DueTest, StartUpShowsTheDayTogetherAndNeverTwoDialogs)
{
    const int a = task("2024-03-04 08:00");
    const int b = task("2024-03-04 09:00");
    task("2024-03-04 11:00");
    QStringList nested;
    // Runs the check again from inside the dialog callback. While busy, Run finds nothing, so it
    // records "0".
    inDialog = [&] {
        // A tick while the dialog is open does nothing.
        nested << QString::number(check.Run().size());
    };
    // At 10:00 the 08:00 and 09:00 wakes are shown together in one dialog, and the 11:00 one isn't
    // due.
    EXPECT_EQ(at("2024-03-04 10:00:00"), QString::number(a) + QLatin1Char(',') + QString::number(b));
    EXPECT_EQ(nested, QStringList{QStringLiteral("0")});
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_FALSE(check.Busy());
    inDialog = {};
    EXPECT_EQ(at("2024-03-04 10:01:00"), QString::number(a) + QLatin1Char(',') + QString::number(b));
}

TEST_F(DueTest, WithoutTheDialogNothingIsShown)
{
    const int a = task("2024-03-04 08:00");
    auto show = check.ShowTaskWake;
    // With no dialog callback, the run reports nothing as shown. The task stays due and appears
    // once the callback is back.
    check.ShowTaskWake = {};
    EXPECT_EQ(at("2024-03-04 10:00:00"), QStringLiteral("-"));
    check.ShowTaskWake = show;
    EXPECT_EQ(at("2024-03-04 10:01:00"), QString::number(a));
}
