// The run-task procedure of the task list, the calendar and the due-task dialog: the SMS
// send form, opened modally with the occurrence's stored text and recipients.
#pragma once

#include <QSqlDatabase>

// The main database as the send forms reach it (SendSmsEnv().Db, else "MainCon").
QSqlDatabase TaskDb();

// Throws when the row cannot be read (the caller's guard logs it); an id that no longer
// exists opens an empty form. The occurrence is not marked complete.
void RunTask(qint64 taskId);
