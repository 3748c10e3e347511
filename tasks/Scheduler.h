// pScheduler, its widget-free part: the calendar's events held by date, the texts of its day
// headers and cells, the navigator's season colours and the rules of its two menus.
#pragma once

#include "core/WallClock.h"
#include "tasks/TaskLists.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <vector>

// Wall-clock seconds of a date and time: occurrences are compared by their written time,
// without a time zone (which also keeps tens of thousands of them cheap to sort).
inline qint64 WallSecs(const QDate& d, const QTime& t)
{
    return d.toJulianDay() * 86400 + t.msecsSinceStartOfDay() / 1000;
}
inline QDateTime WallTime(qint64 secs)
{
    return WallClock(QDate::fromJulianDay(secs / 86400), QTime::fromMSecsSinceStartOfDay(int(secs % 86400) * 1000));
}

// One occurrence as the calendar shows it.
struct TSchedEvent {
    qint64 TaskID = 0;
    int TaskType = 0;
    bool TaskComp = false;
    QString Caption;      // trimmed FTaskTitle
    qint64 StartSecs = 0, FinishSecs = 0;  // WallSecs of FStart and FFinish
    unsigned int LabelColor = 0;  // RGB
    QDateTime Start() const { return WallTime(StartSecs); }
    QDateTime Finish() const { return WallTime(FinishSecs); }
};

// The events of TTaskInfo, found by date without a query.
class TSchedulerEvents {
public:
    // Reads every occurrence; throws on a database failure (the events held stay as they were).
    void Load(QSqlDatabase db);
    void Clear();
    int Count() const { return int(events_.size()); }
    const TSchedEvent& At(int i) const { return events_[size_t(i)]; }
    // Indexes of the events that overlap [from, to) (WallSecs), by start (one start in table order).
    std::vector<int> Between(qint64 from, qint64 to) const;
    // The events of one day (every one overlapping it).
    std::vector<int> On(const QDate& d) const;
    // The events that start on one day, by start: what a cell of the weeks view lists.
    std::vector<int> StartingOn(const QDate& d) const;
    // Index of the event of that id, -1 when none.
    int IndexOf(qint64 taskId) const;

private:
    std::vector<TSchedEvent> events_;            // table order
    std::vector<std::pair<qint64, int>> order_;  // start, index: sorted
    qint64 longestSecs_ = 0;
};

// Header of a day column: "MM月DD日", the lunar month and day, the solar term and a blank when
// there is one, then the holiday names. Empty when the date has no lunar date (the caller then
// keeps the plain date text).
QString DayHeaderText(const QDate& d, const QString& holidays);
// The plain header text when the day's texts cannot be had.
QString PlainDayHeaderText(const QDate& d);
// Text of a cell of the weeks view: the solar term, else the lunar month and day.
QString WeeksCellText(const QDate& d);

// Season colour of a month of the date navigator (RGB), and the colour of its big month number.
unsigned int SeasonColor(int month);
unsigned int MonthNumberColor(int month);

// The grid of the navigator's selection.
TTaskQuery RangeTaskQuery(const QDate& first, const QDate& last);

// The dates of the weeks (Monday first) that cover first to last.
void CoveringWeeks(const QDate& first, const QDate& last, QDate& monday, QDate& sunday);
