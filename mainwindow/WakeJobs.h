// Task reminder SMS that a busy database kept from being stored: stored and sent, each once,
// at the start and by the outbox job, the user told what went and what still waits.
#pragma once

#include "mainwindow/SmsJobs.h"
#include "tasks/TaskWakeSms.h"

// atStart: a short try of the database (the window is not held), and the user is told also
// when the reminders still wait; otherwise only when some went (the status says they wait).
TOwedWakeReport RunOwedWakes(const TSmsJobHooks& hooks, bool atStart);

// Sets MainState().OwedWakes from the database.
void RefreshOwedWakes(QSqlDatabase db);
