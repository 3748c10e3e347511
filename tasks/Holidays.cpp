/*
 * Reads holiday names from THolidayInfo in three ways: as a list over a date range, as today's
 * names, and through an in-memory cache for the calendar view. Solar rows are matched by their
 * Gregorian "MM-DD". Lunar rows are matched by the lunar month and day that the lunar conversion
 * gives, and only outside leap months. Queries are prepared forward-only, then re-bound and re-run
 * for each date. DropHolidayCache clears the cache and calls every registered listener so the view
 * can reload.
 */
#include "tasks/Holidays.h"
#include "core/Public.h"

#include "tasks/LunarCalendar.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <stdexcept>

namespace {
// Each predicate is wrapped in parentheses so it can be joined to other conditions. It ends in
// ")", which lets the queries append "and(" directly after it.
const QString SolarTypes = QStringLiteral("(FHdType=1 or FHdType=3 or FHdType=41)");
const QString LunarTypes = QStringLiteral("(FHdType=2 or FHdType=42)");

// Turns the database error into a std::runtime_error carrying DbErrorText of it. Every failure in
// this file is reported this way.
[[noreturn]] void sqlFail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

QString md(int month, int day)
{
    // Zero-padding (3, 7 gives "03-07") makes the text order of the stored dates equal their
    // calendar order, which the BETWEEN queries rely on.
    return QStringLiteral("%1-%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
}

// Names of one "MM-DD" of the given types, trimmed, joined by ",".
QString names(QSqlQuery& q, const QString& date)
{
    // Position 0 is the query's :a1. The same prepared query is executed again for each date.
    q.bindValue(0, date);
    if (!q.exec())
        sqlFail(q);
    QStringList n;
    while (q.next())
        n << q.value(0).toString().trimmed();
    return n.join(QLatin1Char(','));
}

// The stored "MM-DD" dates of the types between lo and hi.
QStringList dates(QSqlQuery& q, const QString& lo, const QString& hi)
{
    q.bindValue(0, lo);
    q.bindValue(1, hi);
    if (!q.exec())
        sqlFail(q);
    QStringList d;
    while (q.next())
        d << q.value(0).toString().trimmed();
    return d;
}

struct TRun {
    int year;
    QString lo, hi;
};

// Runs of one calendar: the first year from lo, whole years between, the last year to hi.
QList<TRun> runs(int y1, const QString& lo, int y2, const QString& hi)
{
    QList<TRun> r;
    if (y1 == y2) {
        r << TRun{y1, lo, hi};
        return r;
    }
    r << TRun{y1, lo, QStringLiteral("12-31")};
    for (int y = y1 + 1; y < y2; ++y)
        r << TRun{y, QStringLiteral("01-01"), QStringLiteral("12-31")};
    r << TRun{y2, QStringLiteral("01-01"), hi};
    return r;
}

void add(QList<THolidayItem>& items, const QString& date, const QString& caption)
{
    // A date that is already listed gets the new names appended after a comma. A new date is
    // appended at the end, so lunar-only dates follow the solar ones rather than being sorted into
    // them.
    const int i = SearchHolidayList(date, items);
    if (i >= 0)
        items[i].Caption += QLatin1Char(',') + caption;
    else
        items << THolidayItem{caption, date};
}

void prepare(QSqlQuery& q, const QString& sql)
{
    // Forward-only is set before preparing. The same query object is prepared again later with
    // other SQL.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlFail(q);
}
} // namespace

int SearchHolidayList(const QString& date, const QList<THolidayItem>& items)
{
    // Linear scan, with both sides trimmed before comparing.
    const QString d = date.trimmed();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Date.trimmed() == d)
            return i;
    return -1;
}

void ReadHolidayList(QSqlDatabase db, const QDate& first, const QDate& last, QList<THolidayItem>& items)
{
    // The list is cleared before any check, so an invalid or reversed range leaves it empty.
    items.clear();
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    QSqlQuery dq(db), nq(db);
    prepare(dq, QStringLiteral("select FHdDate from THolidayInfo where (") + SolarTypes
                    + QStringLiteral("and(FHdDate between :a1 and :a2)) group by FHdDate order by FHdDate"));
    prepare(nq, QStringLiteral("select FHdName from THolidayInfo where (FHdDate=:a1)and") + SolarTypes);
    // The dates query groups by FHdDate, so each stored solar date appears once per run, in
    // ascending order. Solar items therefore need no merging.
    for (const TRun& run : runs(first.year(), md(first.month(), first.day()), last.year(), md(last.month(), last.day()))) {
        for (const QString& d : dates(dq, run.lo, run.hi)) {
            // The run's year is joined to the stored "MM-DD" (2023 and "02-29" gives "2023-02-29",
            // which is invalid).
            const QDate x = QDate::fromString(QString::number(run.year) + QLatin1Char('-') + d, QStringLiteral("yyyy-MM-dd"));
            if (!x.isValid())
                continue;  // 29 February of a common year
            items << THolidayItem{names(nq, d), x.toString(QStringLiteral("yyyy-MM-dd"))};
        }
    }

    // Lunar holidays: each stored lunar day converted in every lunar year the range touches, and
    // listed when its date lies inside. Lunar "MM-DD" runs would skip days once the range runs
    // into a leap month, whose days repeat the numbers of the regular month before it.
    TLunarDate l1, l2;
    // When either end lies outside the lunar conversion range, the list keeps only its solar
    // holidays.
    if (!GetLunarDate(first, l1) || !GetLunarDate(last, l2))
        return;
    prepare(dq, QStringLiteral("select FHdDate from THolidayInfo where (") + LunarTypes
                    + QStringLiteral("and(FHdDate between :a1 and :a2)) group by FHdDate order by FHdDate"));
    prepare(nq, QStringLiteral("select FHdName from THolidayInfo where (FHdDate=:a1)and") + LunarTypes);
    // Every stored lunar date is read once. Filtering by the range happens after conversion, in
    // each lunar year.
    const QStringList stored = dates(dq, QStringLiteral("01-01"), QStringLiteral("12-31"));
    QHash<QString, QString> named;
    // The loop starts from the lunar year of first, which can be the Gregorian year before it. For
    // example, a range starting 2024-01-15 begins in lunar 2023, so holidays of lunar 2023's last
    // month can fall inside the range.
    for (int year = l1.Year; year <= l2.Year; ++year) {
        for (const QString& d : stored) {
            const QStringList p = d.split(QLatin1Char('-'));
            if (p.size() != 2)
                continue;
            // A lunar holiday falls in the regular month only, never in a leap month of its number.
            const QDate x = GetDateFromLunar(year, p.at(0).toInt(), p.at(1).toInt(), false);
            if (!x.isValid() || x < first || x > last)
                continue;  // a day the month lacks, or outside the range
            // Each lunar "MM-DD" is queried at most once, however many years the range spans.
            if (!named.contains(d))
                named.insert(d, names(nq, d));
            // Merges with a solar item that falls on the same day.
            add(items, x.toString(QStringLiteral("yyyy-MM-dd")), named.value(d));
        }
    }
}

void HolidayFilterRange(int item, const QDate& today, QDate& first, QDate& last)
{
    // Any item other than 0 or 1, including a negative one, gives the year range. Since both ends
    // are included, the week range covers 8 days.
    first = today;
    switch (item) {
    case 0:
        last = today.addDays(7);
        break;
    case 1:
        last = today.addDays(30);
        break;
    default:
        // addYears keeps the day where it can and gives 28 February for 29 February.
        last = today.addYears(1);
        break;
    }
}

QString TodayHolidayNames(QSqlDatabase db, const QDate& today)
{
    QSqlQuery q(db);
    // Solar names are gathered first. An empty group is not added, so no stray comma appears.
    prepare(q, QStringLiteral("select FHdName from THolidayInfo where (FHdDate=:a1)and") + SolarTypes);
    QStringList all;
    const QString solar = names(q, md(today.month(), today.day()));
    if (!solar.isEmpty())
        all << solar;
    TLunarDate l;
    // A day outside the conversion range, or in a leap month, adds no lunar names.
    if (GetLunarDate(today, l) && !l.IsLeap) {
        // The same query object is prepared again with the lunar predicate.
        prepare(q, QStringLiteral("select FHdName from THolidayInfo where (FHdDate=:a1)and") + LunarTypes);
        const QString lunar = names(q, md(l.Month, l.Day));
        if (!lunar.isEmpty())
            all << lunar;
    }
    return all.join(QLatin1Char(','));
}

void THolidayCache::Load(QSqlDatabase db)
{
    // Dropping first means a throw below leaves the cache empty with loaded_ false.
    Drop();
    QSqlQuery q(db);
    prepare(q, QStringLiteral("select FHdType,FHdName,FHdDate from THolidayInfo where ") + SolarTypes
                   + QStringLiteral(" or ") + LunarTypes + QStringLiteral(" order by FHID"));
    if (!q.exec())
        sqlFail(q);
    QHash<QString, QStringList> solar, lunar;
    while (q.next()) {
        const int type = q.value(0).toInt();
        // Types 2 and 42 go to the lunar map; every other type the query returns goes to the solar
        // map.
        QHash<QString, QStringList>& to = (type == 2 || type == 42) ? lunar : solar;
        to[q.value(2).toString()] << q.value(1).toString().trimmed();
    }
    // Checked after the loop so that a failure while fetching rows also throws, before anything is
    // stored.
    if (q.lastError().isValid())
        sqlFail(q);
    solar_ = std::move(solar);
    lunar_ = std::move(lunar);
    loaded_ = true;
}

void THolidayCache::Drop()
{
    solar_.clear();
    lunar_.clear();
    loaded_ = false;
}

QString THolidayCache::Names(const QDate& d) const
{
    if (!loaded_ || !d.isValid())
        return QString();
    // Solar names come before lunar ones. For example, solar ["A"] and lunar ["B"] give "A,B".
    QStringList n = solar_.value(md(d.month(), d.day()));
    TLunarDate l;
    if (GetLunarDate(d, l) && !l.IsLeap)
        n += lunar_.value(md(l.Month, l.Day));
    return n.join(QLatin1Char(','));
}

THolidayCache& HolidayCache()
{
    // Created on first use and shared by every caller.
    static THolidayCache cache;
    return cache;
}

namespace {
QMap<int, std::function<void()>>& listeners()
{
    // A QMap keyed by token calls listeners in the order they registered.
    static QMap<int, std::function<void()>> l;
    return l;
}
} // namespace

void DropHolidayCache()
{
    HolidayCache().Drop();
    // A listener may remove itself while it runs.
    const auto copy = listeners();
    for (const auto& f : copy)
        if (f)
            f();
}

int AddHolidayCacheListener(std::function<void()> listener)
{
    // Tokens start at 1 and only increase, so a token is never reused and 0 is never issued.
    static int next = 0;
    listeners().insert(++next, std::move(listener));
    return next;
}

void RemoveHolidayCacheListener(int token)
{
    // Removing an unknown token does nothing.
    listeners().remove(token);
}
