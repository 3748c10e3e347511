// Holiday lists of a date range and today's holidays.
#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// One list item: the names of one date joined by ",", and the date "yyyy-MM-dd".
struct THolidayItem {
    QString Caption;
    QString Date;
    bool operator==(const THolidayItem&) const = default;
};

// The holidays from first to last (both included): solar ones by their month and day in each
// year of the range, lunar ones converted from each lunar year of the range, always in the
// regular month (never in a leap month of the same number). A date a year lacks (29 February,
// a lunar 30th of a 29-day month) is left out. Throws on a database failure
// (items keeps what was added).
void ReadHolidayList(QSqlDatabase db, const QDate& first, const QDate& last, QList<THolidayItem>& items);

// Index of the first item of that date (trimmed), -1 when none.
int SearchHolidayList(const QString& date, const QList<THolidayItem>& items);

// Range of a holiday filter item: 0 a week, 1 a month, 2 a year (to the same month and day
// of next year; from 29 February to 28 February).
void HolidayFilterRange(int item, const QDate& today, QDate& first, QDate& last);

// Today's holiday names, solar ones first, joined by ","; a day of a leap month has no lunar
// holiday. Throws on a database failure.
QString TodayHolidayNames(QSqlDatabase db, const QDate& today);

// The calendar's holidays held in memory, so that drawing a day never reads the database: the
// solar rows (types 1, 3, 41 by "MM-DD") and the lunar rows (2, 42 by the lunar "MM-DD").
class THolidayCache {
public:
    // Reads the holiday rows again; throws on a database failure and then holds nothing.
    void Load(QSqlDatabase db);
    bool Loaded() const { return loaded_; }
    void Drop();
    // GetHoliday of the calendar: the solar names of the date, then the lunar names of its lunar
    // month and day (none on a day of a leap month), trimmed, in table order, joined
    // by ","; empty when nothing is held.
    QString Names(const QDate& d) const;

private:
    QHash<QString, QStringList> solar_, lunar_;
    bool loaded_ = false;
};
THolidayCache& HolidayCache();

// Drops the calendar's holiday cache and tells whoever draws from it to read it again (the
// holiday manager calls it when it closes).
void DropHolidayCache();
// Listeners of DropHolidayCache; the token removes one.
int AddHolidayCacheListener(std::function<void()> listener);
void RemoveHolidayCacheListener(int token);
