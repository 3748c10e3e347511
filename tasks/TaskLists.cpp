/*
 * Turns each task-filter item and a calendar day into the task-list select with its bound values,
 * reads the due pop-up reminders from TTaskInfo, and runs the due check. TDueTaskCheck::Run takes
 * one clock reading through TaskNow, passes it to ReadDueTasks, and hands a non-empty result to
 * the installed dialog launcher.
 */
#include "tasks/TaskLists.h"
#include "core/Public.h"

#include "tasks/TaskClock.h"
#include "tasks/TaskFrames.h"

#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace {
QString day(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

TTaskQuery TaskFilterQuery(int item, const QDate& today)
{
    switch (item) {
    // Dates bind as yyyy-MM-dd text, and between includes both ends, so item 2 covers today and
    // the seven days after it.
    case 0:
        return {TaskListSelect + QStringLiteral("where FtaskCompDate < :a1"), {day(today)}};
    case 1:
        return {TaskListSelect + QStringLiteral("where FtaskCompDate = :a1"), {day(today)}};
    case 2:
        return {TaskListSelect + QStringLiteral("where FtaskCompDate between :a1 and :a2"),
                {day(today), day(today.addDays(7))}};
    case 3:
        return {TaskListSelect + QStringLiteral("where FtaskCompDate between :a1 and :a2"),
                {day(today), day(today.addDays(30))}};
    case 4:
        return {TaskListSelect + QStringLiteral("where FTaskComp=:a1"), {false}};
    case 5:
        return {TaskListSelect + QStringLiteral("where FTaskComp=:a1"), {true}};
    // Item 6 and any other index select all rows.
    default:
        return {TaskListSelect, {}};
    }
}

TTaskQuery DayTaskQuery(const QDate& d)
{
    return {TaskListSelect + QStringLiteral("where FtaskCompDate = :a1 "), {day(d)}};
}

QList<TDueTask> ReadDueTasks(QSqlDatabase db, const QDateTime& now)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A failed prepare or exec throws with the database's error text rather than returning an
    // empty list.
    if (!q.prepare(QStringLiteral("select FTaskID,FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FWakeDateTime"
                                  " from TTaskInfo "
                                  " where (FTaskComp=:a1)and(FTaskClear=:a2)"
                                  "and((FWakeSkin=:a3)and(FWakeDateTime between :a4 and :a5)) ")))
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    // Values bind by position; the window runs from today's 00:00 to the current minute, both ends
    // included.
    q.bindValue(0, false);
    q.bindValue(1, false);
    q.bindValue(2, true);
    q.bindValue(3, now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00"));
    q.bindValue(4, now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!q.exec())
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    QList<TDueTask> out;
    while (q.next())
        out << TDueTask{q.value(1).toString().trimmed(),
                        q.value(2).toString().trimmed() + QLatin1Char(' ') + q.value(3).toString().trimmed(),
                        q.value(4).toString().trimmed(), q.value(0).toString().trimmed(),
                        q.value(5).toString().trimmed()};
    return out;
}

QList<TDueTask> TDueTaskCheck::Run()
{
    if (busy_ || !ShowTaskWake || !Db)
        return {};
    busy_ = true;
    // The guard clears busy_ on every exit, including an exception from ReadDueTasks, so a failed
    // read does not block later checks; a call made while the dialog is open returns empty.
    struct TReset {
        bool& b;
        ~TReset() { b = false; }
    } reset{busy_};
    const QList<TDueTask> due = ReadDueTasks(Db(), TaskNow());
    if (!due.isEmpty())
        ShowTaskWake(due);
    return due;
}

TTaskLaunchers& TaskLaunchers()
{
    // One instance, shared by all callers and built on first use.
    static TTaskLaunchers launchers;
    return launchers;
}
