// The one clock of the task code: the finish step, the reminder checks and the
// snooze read the present time here, so tests can set it.
#pragma once

#include <QDateTime>
#include <functional>

// The present time (the installed clock, else the system time).
QDateTime TaskNow();
// Installs a clock; an empty function goes back to the system time.
void SetTaskClock(std::function<QDateTime()> clock);
