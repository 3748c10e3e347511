/*
 * Expands a task definition into its dated occurrences and supplies the task clock and the
 * lead-minute tables. ExpandOccurrences checks the begin date and the time, returns the begin date
 * alone for a non-periodic task, and otherwise checks the end date and range, then walks from
 * begin to end by the repeat rule, collecting dates in ascending order. Every refusal is a
 * TExpansion holding only the error text.
 */
#include "tasks/TaskOccurrence.h"

#include "tasks/TaskClock.h"
#include "core/WallClock.h"

#include <QRegularExpression>
#include <array>

namespace {
// Empty until SetTaskClock installs a clock; installing an empty function returns TaskNow to the
// system clock.
std::function<QDateTime()> g_clock;

QDate parseDate(const QString& text)
{
    // Exactly four, two and two digits, so a date without leading zeros is invalid; fromString
    // still rejects an impossible day such as month 13.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch())
        return QDate();
    return QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
}

// A two-digit number 1..max, else 0.
int twoDigits(const QString& s, int max)
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,2}$"));
    if (!re.match(s).hasMatch())
        return 0;
    const int v = s.toInt();
    // A value of 0 or above max also gives 0, which callers treat as a refusal.
    return v >= 1 && v <= max ? v : 0;
}

TExpansion refuse(const QString& text)
{
    TExpansion e;
    e.Error = text;
    return e;
}
} // namespace

QDateTime TaskNow()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void SetTaskClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

int PopupLeadMinutes(int index)
{
    static const std::array<int, 8> m = {5, 15, 30, 60, 120, 240, 480, 1440};
    return index >= 0 && index < int(m.size()) ? m[index] : -1;
}

int SmsLeadMinutes(int index)
{
    static const std::array<int, 6> m = {30, 60, 120, 240, 480, 1440};
    return index >= 0 && index < int(m.size()) ? m[index] : -1;
}

QDateTime OccurrenceTime(const QDate& date, const QString& time)
{
    static const QRegularExpression re(QStringLiteral("^\\d{2}:\\d{2}$"));
    const QString t = time.trimmed();
    if (!date.isValid() || !re.match(t).hasMatch())
        return QDateTime();
    const QTime tm = QTime::fromString(t, QStringLiteral("HH:mm"));
    if (!tm.isValid())
        return QDateTime();
    return WallClock(date, tm);
}

QStringList WakeSmsNumbers(const QString& typed)
{
    QStringList out;
    for (const QString& part : typed.split(QLatin1Char(','))) {
        const QString n = part.trimmed();
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

TExpansion ExpandOccurrences(const TTaskDef& def)
{
    const QDate b = parseDate(def.BeginDate);
    if (!b.isValid())
        return refuse(BadBeginDateText);
    // The time is checked once, against the begin date, and then holds for every date.
    if (!OccurrenceTime(b, def.Time).isValid())
        return refuse(BadTimeText);
    TExpansion out;
    if (def.ExecType != tetPeriodic) {
        out.Dates << b;
        return out;
    }
    const QDate e = parseDate(def.EndDate);
    if (!e.isValid())
        return refuse(BadEndDateText);
    if (e < b)
        return refuse(ReversedRangeText);
    const qint64 d = b.daysTo(e);
    if (d > MaxTaskRangeDays)
        return refuse(RangeTooLongText);
    const QString days = def.Days.trimmed();

    switch (def.Repeat) {
    case trEveryNDays:
        if (def.N < 1 || def.N > MaxDayStep)
            return refuse(BadDayStepText);
        // With N 3 and a seven-day span, the offsets are 0, 3 and 6.
        for (qint64 k = 0; k <= d; k += def.N)
            out.Dates << b.addDays(k);
        break;
    case trWorkingDays:
        for (qint64 k = 0; k <= d; ++k) {
            const QDate x = b.addDays(k);
            if (x.dayOfWeek() <= 5)
                out.Dates << x;
        }
        break;
    case trWeekly: {
        if (def.N < 1 || def.N > MaxWeekStep)
            return refuse(BadWeekStepText);
        static const QRegularExpression digits(QStringLiteral("^[1-7]+$"));
        if (!digits.match(days).hasMatch())
            return refuse(BadWeekDaysText);
        // With N 2, a Sunday at offset k moves on to k + 8, skipping a full week; with N 1 the
        // step is always 1. A start in mid-week still takes the rest of that week.
        qint64 k = 0;
        while (k <= d) {
            const QDate x = b.addDays(k);
            const int wd = x.dayOfWeek();
            // The Days digits use dayOfWeek's numbering, 1 for Monday to 7 for Sunday, so 13 means
            // Monday and Wednesday; a repeated digit changes nothing.
            if (days.contains(QChar(u'0' + wd)))
                out.Dates << x;
            // After a Sunday on to the Monday of the N-th following week.
            k += wd == 7 ? 7 * def.N - 6 : 1;
        }
        break;
    }
    case trMonthly: {
        const int dd = twoDigits(days, 31);
        if (dd == 0)
            return refuse(BadMonthDayText);
        // Months start from the first of the begin month, and a day in that month before the begin
        // date is dropped; a month that lacks the day is skipped, not moved to its last day, so 31
        // skips the 30-day months and February.
        for (QDate m(b.year(), b.month(), 1); m <= e; m = m.addMonths(1)) {
            if (dd > m.daysInMonth())
                continue;  // a day this month lacks
            const QDate x(m.year(), m.month(), dd);
            if (x >= b && x <= e)
                out.Dates << x;
        }
        break;
    }
    case trYearly: {
        const QStringList md = days.split(QLatin1Char('-'));
        const int mm = md.size() == 2 ? twoDigits(md.at(0), 12) : 0;
        const int dd = md.size() == 2 ? twoDigits(md.at(1), 31) : 0;
        // A date no year has (30 February) is refused; 29 February only in leap years.
        if (mm == 0 || dd == 0 || dd > QDate(2000, mm, 1).daysInMonth())
            return refuse(BadYearDayText);
        // Year 2000 is a leap year, so the check above accepts 29 February; QDate is invalid for
        // that day in other years, and the loop skips those years.
        for (int y = b.year(); y <= e.year(); ++y) {
            const QDate x(y, mm, dd);
            if (x.isValid() && x >= b && x <= e)
                out.Dates << x;
        }
        break;
    }
    default:
        return refuse(BadRepeatText);
    }
    // A valid rule can still give nothing, as with working days over a range of one weekend.
    if (out.Dates.isEmpty())
        return refuse(NoOccurrenceText);
    return out;
}
