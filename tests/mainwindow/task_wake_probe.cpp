// A program that runs the finish step of a daily task with reminder SMS, or the start's owed
// reminders, for the test that kills it (SIGKILL) while it waits for a database another program
// holds, and starts it again.
//   task_wake_probe <Data.mdb> <host:port> finish|start
// finish: prints "ROWS" once the task's rows are in and waits for a line on its input (the test
// takes the lock meanwhile), then "WAITING" once it waits for the database.
// start: prints "ASK <text>" for every message and "DONE" at its end.
#include "core/DbWait.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/WakeJobs.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"

#include "tests/support/probe/DemoGateway.h"
#include "tests/tasks/ReminderTask.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QSqlDatabase db = OpenDatabase(args.at(1), QStringLiteral("MainCon"), false);
    TSms_API api;
    UseDemoGateway(api, args.at(2));
    UseDemoLoginState();
    SetTaskClock([] { return QDateTime(QDate(2024, 3, 3), QTime(10, 0)); });
    SetDbBusyBoundMs(60000);
    auto say = [](const QString& s) {
        std::printf("%s\n", s.toUtf8().constData());
        std::fflush(stdout);
    };
    if (args.at(3) == QLatin1String("finish")) {
        TTaskDef d = DailyReminderTask(QStringLiteral("13800000001,13800000002"));
        bool rows = false, waiting = false;
        TTaskHooks h;
        h.Db = db;
        h.Api = &api;
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [&] {
            QSqlQuery q(db);
            if (!rows && q.exec(QStringLiteral("select count(*) from TTaskInfo")) && q.next() && q.value(0).toInt() == 3) {
                rows = true;
                say(QStringLiteral("ROWS"));
                std::string line;
                std::getline(std::cin, line);
            }
        };
        h.Progress = [&](const QString& caption, int) {
            if (!waiting && caption.startsWith(QStringLiteral("数据库正忙，正在等待"))) {
                waiting = true;
                say(QStringLiteral("WAITING"));
            }
        };
        TTaskFinish f(h);
        f.Finish(d);
        say(QStringLiteral("FINISHED"));
        return 0;
    }
    TSmsJobHooks h;
    h.Db = [&db] { return db; };
    h.Api = [&api] { return &api; };
    h.Ask = [&](const TMsgRecord& m) {
        say(QStringLiteral("ASK ") + QString(m.text).replace(QLatin1Char('\r'), QLatin1Char('|')));
        return int(mrOk);
    };
    h.AddLog = [](const QString&, const QString&) {};
    RunOwedWakes(h, true);
    say(QStringLiteral("DONE"));
    return 0;
}
