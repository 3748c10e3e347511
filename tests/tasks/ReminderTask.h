// A daily on-screen task with a reminder SMS, as the busy-database tests of the finish step use it.
#pragma once

#include "tasks/TaskOccurrence.h"

// 4 to 6 March 2024 at 09:30, the reminder SMS 30 minutes ahead to numbers ("," between).
inline TTaskDef DailyReminderTask(const QString& numbers)
{
    TTaskDef d;
    d.Title = QStringLiteral("晨会");
    d.TaskType = ttScreen;
    d.ExecType = tetPeriodic;
    d.Repeat = trEveryNDays;
    d.N = 1;
    d.BeginDate = QStringLiteral("2024-03-04");
    d.EndDate = QStringLiteral("2024-03-06");
    d.Time = QStringLiteral("09:30");
    d.PeriodText = QStringLiteral("每1天");
    d.WakeSms = true;
    d.WakeSmsLead = 30;
    d.WakeSmsPhones = numbers;
    return d;
}
