// The task actions of the task list, the calendar and the due-task dialog, without their
// windows. Every value is bound; each write is one user's write (core/UserWrite.h) and throws
// EUserWriteRefused when it is refused; a read throws EDbError.
#pragma once

#include "tasks/Holidays.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Asked before the history is cleared (the calendar's wording, and the task list's).
inline const QString ClearHistoryAskText = QStringLiteral("您确定要清空历史任务吗？");
inline const QString TaskListClearHistoryAskText = QStringLiteral("您确定要清空历史任务吗");

// Deletes the whole series of the occurrence; the rows deleted (0 when the id is gone).
int DeleteTaskSeries(QSqlDatabase db, qint64 taskId);
// Marks the occurrence complete.
void CompleteTask(QSqlDatabase db, qint64 taskId);
// Deletes every occurrence dated before today, completed or not; the rows deleted.
int ClearTaskHistory(QSqlDatabase db, const QDate& today);

// Which of the current row's entries a task menu offers.
struct TTaskMenuState {
    bool Run = false;       // 执行任务: tasks sent by hand only
    bool Edit = false;      // 编辑任务
    bool Complete = false;  // 标记完成
};
TTaskMenuState TaskMenuRules(int taskType, bool completed);

// The holiday lists' sort: column 0 the caption, 1 the date, compared without regard to case.
void SortHolidayItems(QList<THolidayItem>& items, int column, bool descending);

// --- running a task ------------------------------------------------------------------

// A stored list column: its lines without the break of the last one.
QStringList StoredLines(const QString& text);

// The send form's row ("number    name", or the number alone) of one stored recipient: its
// display row as the wizard shows it ("name:number", a typed number alone) and its number.
// Empty when neither holds a number.
QString StoredSendRow(const QString& display, const QString& number);

// What the send form opens with.
struct TRunTaskData {
    bool Found = false;
    int Mode = 1;             // SendSmsMode: 1 standard, 3 personalised
    QString Text;             // trimmed FRevSmsCon
    QStringList MobileRows, PhsRows;
    QList<int> MobileIds, PhsIds;  // personalised only, one per row
    // A condition task while no condition builder is installed: no recipients.
    bool ConditionUnavailable = false;
};
// Reads the occurrence and its recipients: a condition task's contacts as the condition
// selects them on referenceDay, or the stored lists, display rows, numbers and ids paired by
// position (a missing id is 0; a row with neither text nor number is left out).
TRunTaskData ReadRunTask(QSqlDatabase db, qint64 taskId, const QDate& referenceDay);

// --- due-task reminders ----------------------------------------------------------------

// Minutes of the snooze choices by index; an index out of range is the first choice.
int SnoozeMinutes(int index);
inline const QStringList SnoozeChoices = {QStringLiteral("5 分钟"), QStringLiteral("15分钟"),
                                          QStringLiteral("30分钟"), QStringLiteral("1 小时"),
                                          QStringLiteral("2 小时"), QStringLiteral("4 小时"),
                                          QStringLiteral("8 小时"), QStringLiteral("24小时")};
// The new reminder time "yyyy-MM-dd HH:mm": now plus the minutes, across days, months and
// years, always a minute after now's minute at the least.
QString SnoozeWakeTime(const QDateTime& now, int minutes);
void SnoozeTask(QSqlDatabase db, qint64 taskId, const QString& wakeTime);
// Dismisses the reminders, all in one transaction: all of them, or on failure none.
void ClearTaskReminders(QSqlDatabase db, const QList<qint64>& taskIds);
