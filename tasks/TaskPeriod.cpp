/*
 * Turns the recurrence dialog's inputs into a stored period: begin, end and time texts, a rule
 * type code, the step and days strings in the forms ExpandOccurrences parses, and a readable
 * description. The range is checked before anything is filled, and either range error marks the
 * end date as at fault.
 */
#include "tasks/TaskPeriod.h"

#include "core/CodeSets.h"
#include "core/Public.h"
#include "tasks/TaskOccurrence.h"

const QStringList& WeekDayCaptions()
{
    static const QStringList c = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                  QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                                  QStringLiteral("星期日")};
    return c;
}

TTaskPeriodResult BuildTaskPeriod(const TTaskPeriodInput& in)
{
    TTaskPeriodResult r;
    // A reversed range gives a negative span and passes this check, so the next check catches it.
    if (in.Begin.daysTo(in.End) > MaxTaskRangeDays) {
        r.Error = PeriodTooLongText;
        r.EndDateAtFault = true;
        return r;
    }
    if (in.End < in.Begin) {
        r.Error = PeriodReversedText;
        r.EndDateAtFault = true;
        return r;
    }
    TTaskPeriod& p = r.Period;
    p.BeginDate = in.Begin.toString(QStringLiteral("yyyy-MM-dd"));
    p.EndDate = in.End.toString(QStringLiteral("yyyy-MM-dd"));
    p.Time = in.Time.toString(QStringLiteral("HH:mm"));
    // Pads to two digits, so 5 gives 05.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    switch (in.Frequency) {
    case 0:
        // WorkingDays takes precedence over the day step, and Once then stays empty.
        if (in.WorkingDays) {
            p.Type = QString::number(trWorkingDays);
            p.Text = FillSlots(TaskPeriodFormats[1], {p.BeginDate, p.EndDate, p.Time});
        } else {
            p.Type = QString::number(trEveryNDays);
            p.Once = QString::number(in.DayStep);
            p.Text = FillSlots(TaskPeriodFormats[0], {p.BeginDate, p.EndDate, p.Once, p.Time});
        }
        break;
    case 1: {
        p.Type = QString::number(trWeekly);
        p.Once = QString::number(in.WeekStep);
        QString names;
        // Index 0 is Monday, so d + 1 matches dayOfWeek; with Monday and Wednesday checked, Days
        // is 13, and names keeps a trailing comma.
        for (int d = 0; d < 7 && d < in.WeekDays.size(); ++d)
            if (in.WeekDays[d]) {
                p.Days += QString::number(d + 1);
                names += WeekDayCaptions()[d] + QLatin1Char(',');
            }
        p.Text = FillSlots(TaskPeriodFormats[2], {p.BeginDate, p.EndDate, p.Once, names, p.Time});
        break;
    }
    case 2:
        p.Type = QString::number(trMonthly);
        p.Days = two(in.MonthDay);
        p.Text = FillSlots(TaskPeriodFormats[3], {p.BeginDate, p.EndDate, QString::number(in.MonthDay), p.Time});
        break;
    // Any frequency other than 0, 1 or 2 is yearly; Month 2 and YearDay 9 give Days 02-09.
    default:
        p.Type = QString::number(trYearly);
        p.Days = two(in.Month) + QLatin1Char('-') + two(in.YearDay);
        p.Text = FillSlots(TaskPeriodFormats[4], {p.BeginDate, p.EndDate, QString::number(in.Month),
                                                  QString::number(in.YearDay), p.Time});
    }
    return r;
}
