// pSetTaskTime logic: the repeat rule of a periodic task as the recurrence
// dialog writes it into the wizard, with its readable description.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// What the dialog's controls hold.
struct TTaskPeriodInput {
    QTime Time = QTime(9, 0);
    QDate Begin, End;
    int Frequency = 0;          // 0 by day, 1 by week, 2 by month, 3 by year
    bool WorkingDays = false;   // by day: every working day instead of every N days
    int DayStep = 1;            // 1-7
    int WeekStep = 1;           // 1-10
    QList<bool> WeekDays = QList<bool>(7, false); // Monday first
    int MonthDay = 1;           // 1-31
    int Month = 1, YearDay = 1; // 1-12, 1-31
};

// The rule the recurrence dialog hands back, as texts; the wizard keeps it until its finish step.
struct TTaskPeriod {
    QString BeginDate, EndDate, Time;
    QString Type;   // TaskRepeat as text
    QString Once = QStringLiteral("0");
    QString Days;
    QString Text;   // empty: never set
};

// The rule for the input; Error holds the refusal shown to the user.
struct TTaskPeriodResult {
    TTaskPeriod Period;
    QString Error;
    bool EndDateAtFault = false;
};
TTaskPeriodResult BuildTaskPeriod(const TTaskPeriodInput& in);

inline const QString PeriodTooLongText = QStringLiteral("任务有效时间设置过长，请设置低于一年的时间范围！");
inline const QString PeriodReversedText = QStringLiteral("任务的结束日期不能早于开始日期，请重新设置！");
// Captions of the weekday check boxes, Monday first.
const QStringList& WeekDayCaptions();
