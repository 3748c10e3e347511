/*
 * Runs a stored task. It reads the task's occurrence data from the main database for today's date,
 * warns when its condition is unavailable, and then opens the SMS send form with that data.
 */
#include "tasks/ui/RunTask.h"

#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendSms.h"
#include "tasks/TaskActions.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"

QSqlDatabase TaskDb()
{
    const TSendSmsEnv& env = SendSmsEnv();
    return env.Db ? env.Db() : QSqlDatabase::database(QStringLiteral("MainCon"), false);
}

void RunTask(qint64 taskId)
{
    // Read in full before the form exists: a failure opens nothing.
    const TRunTaskData d = ReadRunTask(TaskDb(), taskId, TaskNow().date());
    if (d.ConditionUnavailable)
        ShowMsg(ConditionUnavailableText, QStringLiteral("提示"), mtWarning);
    // The warning does not stop the send: the form still opens afterwards with whatever rows and
    // ids were read.
    ShowSendSms(d.Mode, d.MobileRows, d.PhsRows, d.MobileIds, d.PhsIds, d.Text);
}
