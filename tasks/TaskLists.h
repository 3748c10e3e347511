// Task queries of the main window's panes and the due-task check.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>

// The task-list frame's query for an item of the task filter (0 past ... 6 all).
struct TTaskQuery {
    QString Sql;
    QVariantList Values;  // bound in order
};
inline const QString TaskListSelect =
    QStringLiteral("select FTaskID,FTaskTitle,FTaskCon,FTaskComp,FtaskCompDate,FTaskType,FTaskBeTime from TTaskInfo ");
TTaskQuery TaskFilterQuery(int item, const QDate& today);
// The calendar frame's task grid: the tasks of one day.
TTaskQuery DayTaskQuery(const QDate& day);

// One due reminder, as the due-task dialog lists it.
struct TDueTask {
    QString Title;     // trimmed FTaskTitle
    QString When;      // FtaskCompDate + " " + FTaskBeTime
    QString Type;      // TaskType code as text
    QString Id;        // row id (FTaskID)
    QString WakeTime;  // reminder time as stored (FWakeDateTime)
};
// The pop-up reminders not completed or dismissed whose time lies between today 00:00 and now.
QList<TDueTask> ReadDueTasks(QSqlDatabase db, const QDateTime& now);

// The due-task check of the main window: one clock reading per check and never two dialogs
// at once. A reminder left in the dialog when it closed is due again at the next check.
class TDueTaskCheck {
public:
    // Shows the due-task dialog modally (Tfrm_TaskWake); null until that dialog exists.
    std::function<void(const QList<TDueTask>&)> ShowTaskWake;
    std::function<QSqlDatabase()> Db;

    // Returns the reminders it handed to the dialog (empty when it was busy or had nothing).
    QList<TDueTask> Run();
    bool Busy() const { return busy_; }

private:
    bool busy_ = false;
};
