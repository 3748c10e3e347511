// pAddTask logic: the wizard's step machine, its recipient lists and the
// loading of a stored task for editing.
#pragma once

#include "messaging/SmsTemplate.h"
#include "tasks/TaskOccurrence.h"
#include "tasks/TaskPeriod.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>

// Steps 1-6 are the pages 0-5; type 3 skips the text and recipient pages.
int NextTaskStep(int step, int taskType);
int PriorTaskStep(int step, int taskType);

// One recipient: its number, the contact id (empty or "0" for a typed number)
// and what the list shows. Number, id and display row never part.
struct TRecipientEntry {
    QString number;
    QString id;
    QString display;
};

class TRecipientList {
public:
    const QList<TRecipientEntry>& Entries() const { return entries_; }
    bool IsEmpty() const { return entries_.isEmpty(); }
    int Count() const { return int(entries_.size()); }
    void Append(const TRecipientEntry& e) { entries_.append(e); }
    void RemoveAt(int i);
    void Clear() { entries_.clear(); }
    // Typed numbers: the list becomes these numbers, shown as they are, id "0".
    void ReplaceByNumbers(const QStringList& numbers);
    // Removes repeated numbers (exact text), keeping the last of each; returns how many went.
    int RemoveRepeats();
    QStringList Numbers() const;
    QStringList Ids() const;
    QStringList Displays() const;
    // From the stored lines of the three columns; missing ids or rows are left empty.
    static TRecipientList FromStored(const QStringList& numbers, const QStringList& ids, const QStringList& displays);

private:
    QList<TRecipientEntry> entries_;
};

// A text is personalised when it holds both "<%" and "%>".
bool IsPersonalisedTaskText(const QString& text);

// The wizard's state of a stored task.
struct TStoredTask {
    bool Found = false;
    TTaskDef Def;          // title, texts, type, schedule, reminders, colour, EditSeriesId
    TTaskPeriod Period;    // periodic tasks
    QDate Date;            // single tasks
    QTime Time;
    int PopupLeadIndex = -1; // index of the stored lead in the lead lists, -1 when not listed
    int SmsLeadIndex = -1;
    TRecipientList Phones, Tels;
};
// "select * from TTaskInfo where FTaskID=:a2"; a missing row gives Found false and empty values.
TStoredTask LoadTaskForEdit(QSqlDatabase db, int taskId);

// Lead lists of the reminder page.
const QStringList& PopupLeadCaptions();
const QStringList& SmsLeadCaptions();

// The reminder-number field types only digits and the comma; Backspace, Enter,
// the copy and paste keys and the keys that move or edit pass.
bool ReminderNumberKeyAllowed(int key, bool control, const QString& text);

inline const QString TaskPastTimeAsk = QStringLiteral("您选择的任务时间小于当前时间，是否继续短信自动提醒任务设置？");
inline const QString PeriodNotSetText = QStringLiteral("周期执行未设置,请重新设置！");
inline const QString TaskTextEmptyText = QStringLiteral("短信内容不能为空！");
inline const QString NoRecipientText = QStringLiteral("您还没有选择接收对象，请重新选择！");
inline const QString DeleteAllNumbersAsk = QStringLiteral("您确定要删除全部的手机号码吗？");
inline const QString DeleteNumberAsk = QStringLiteral("您确定要删除您选择的手机号码吗？");
inline const QString FilterNumbersAsk = QStringLiteral("您确定要过滤手机号码吗？");
inline const QString FilterDoneText = QStringLiteral("过滤完成！");
