// The task definition as the wizard fills it, and its expansion
// into dated occurrences.
#pragma once

#include "core/CodeSets.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <QString>
#include <QStringList>

// A task as the wizard holds it when the user presses its finish button.
struct TTaskDef {
    QString Title;               // trimmed subject; required
    QString Description;
    int TaskType = ttScreen;     // how it reminds (TaskType)
    int ExecType = tetOnce;      // once or repeated (TaskExecType)
    QString BeginDate;           // "yyyy-MM-dd"
    QString Time;                // "HH:mm"
    QString EndDate;             // "yyyy-MM-dd"; empty for a single task
    int Repeat = trSingle;       // repeat rule (TaskRepeat)
    int N = 0;                   // day step (11) or week step (2)
    QString Days;                // days of the rule: weekday digits (2), "DD" (3), "MM-DD" (4)
    QString PeriodText;          // the recurrence dialog's description
    QString MessageText;         // not trimmed
    bool Personalised = false;
    int RecipientMode = trmNumberLists;
    QString ConditionSql;        // the condition as SQL, stored but never executed
    QString ConditionText;       // the readable condition
    QStringList ConditionData;   // condition rows of the advanced query
    QStringList Phones, Tels;             // mobile and PHS numbers to send to
    QStringList PhoneDisplay, TelDisplay; // the rows the wizard lists for them
    QStringList PhoneCIDs, TelCIDs;       // contact id per number; empty or "0" for a typed one
    bool WakeSkin = false;
    int WakeSkinLead = 5;        // minutes
    bool WakeSms = false;
    int WakeSmsLead = 30;        // minutes
    QString WakeSmsPhones;       // as typed, numbers separated by commas
    unsigned int Color = 0;  // RGB
    // Series id of the task being edited; 0 for a new task.
    int EditSeriesId = 0;
};

// Lead minutes by the index of the wizard's two lead lists; -1 for an index out of range.
int PopupLeadMinutes(int index);
int SmsLeadMinutes(int index);

// Limits of the recurrence dialog.
inline constexpr int MaxTaskRangeDays = 365;
inline constexpr int MaxDayStep = 7;
inline constexpr int MaxWeekStep = 10;

// The occurrence dates of a task, ascending, computed in full; Error holds the refusal
// text when the rule cannot be expanded or gives no occurrence (Dates is empty then).
struct TExpansion {
    QList<QDate> Dates;
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};
TExpansion ExpandOccurrences(const TTaskDef& def);

// Occurrence time: date + time, seconds 0, as wall clock (core/WallClock.h), so a time the local
// clock skips is still a time; invalid when the time text is not "HH:mm".
QDateTime OccurrenceTime(const QDate& date, const QString& time);
// The reminder numbers: split at commas, trimmed, empty entries dropped.
QStringList WakeSmsNumbers(const QString& typed);

// Refusal texts.
inline const QString TitleEmptyText = QStringLiteral("任务主题不能为空！");
inline const QString BadTimeText = QStringLiteral("任务的执行时间不正确！");
inline const QString BadBeginDateText = QStringLiteral("任务的开始日期不正确！");
inline const QString BadEndDateText = QStringLiteral("任务的结束日期不正确！");
inline const QString ReversedRangeText = QStringLiteral("任务的结束日期不能早于开始日期！");
inline const QString RangeTooLongText = QStringLiteral("任务的有效期不能超过365天！");
inline const QString BadDayStepText = QStringLiteral("间隔天数必须在1到7之间！");
inline const QString BadWeekStepText = QStringLiteral("间隔周数必须在1到10之间！");
inline const QString BadWeekDaysText = QStringLiteral("请选择每周执行的日子！");
inline const QString BadMonthDayText = QStringLiteral("每月执行的日期不正确！");
inline const QString BadYearDayText = QStringLiteral("每年执行的日期不正确！");
inline const QString BadRepeatText = QStringLiteral("任务的周期类型不正确！");
inline const QString NoOccurrenceText = QStringLiteral("任务在有效期内没有执行日期，请修改周期设置！");
