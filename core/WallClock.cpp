/*
 * Builds wall-clock values as UTC QDateTimes from a date and a time, from another QDateTime's
 * reading, or from text.
 */
#include "core/WallClock.h"

QDateTime WallClock(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

QDateTime WallClockOf(const QDateTime& t)
{
    return t.isValid() ? WallClock(t.date(), t.time()) : QDateTime();
}

QDateTime WallClockFromText(const QString& text, const QString& format)
{
    // Text and format both split at their first blank: the date format comes before it and the
    // time format after.
    const qsizetype f = format.indexOf(QLatin1Char(' '));
    const qsizetype s = text.indexOf(QLatin1Char(' '));
    if (f < 0 || s < 0)
        return QDateTime();
    return WallClock(QDate::fromString(text.left(s), format.left(f)),
                     QTime::fromString(text.mid(s + 1), format.mid(f + 1)));
}
