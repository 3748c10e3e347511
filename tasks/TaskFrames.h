// Seams between the main window and the task forms: what the main window's task and
// calendar panes ask of the frames in their slots, and the task dialogs it opens.
#pragma once

#include "tasks/Holidays.h"
#include "tasks/TaskLists.h"

#include <QDate>
#include <functional>

// The task-list frame (Tfram_task) implements this; the main window finds it in its slot.
class ITaskListFrame {
public:
    virtual ~ITaskListFrame() = default;
    // The holiday list view.
    virtual void SetHolidayItems(const QList<THolidayItem>& items) = 0;
    // Reopens QTask with the query, focuses the grid and its first row.
    virtual void OpenTaskQuery(const TTaskQuery& query) = 0;
};

// The calendar frame (Tfram_Scheduler).
class ISchedulerFrame {
public:
    virtual ~ISchedulerFrame() = default;
    virtual void SetHolidayItems(const QList<THolidayItem>& items) = 0;
    virtual void AddEvent() = 0;
    virtual void OpenTaskQuery(const TTaskQuery& query) = 0;
    // Day view on the day, the time selection at the start of the working day.
    virtual void ShowDayView(const QDate& day) = 0;
    virtual void ShowWeekView(const QDate& day) = 0;
    // Multi-week view on first, first to last selected.
    virtual void ShowMonthView(const QDate& first, const QDate& last) = 0;
};

// Launchers of the task dialogs; each stays null until its dialog is built and installs it.
struct TTaskLaunchers {
    // The due-task reminder dialog, shown modally with the due reminders.
    std::function<void(const QList<TDueTask>& due)> ShowTaskWake;
    // Set by the main window: reruns the task filter (the task-list frame calls it after edits).
    std::function<void()> RefreshTaskFilter;
};
TTaskLaunchers& TaskLaunchers();
