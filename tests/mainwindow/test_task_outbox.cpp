// The outbox job while a task's finish step stores and submits outbox rows.
#include "mainwindow/SmsJobs.h"

#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "mainwindow/MainState.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <gtest/gtest.h>

TEST(TaskOutbox, TheOutboxJobKeepsAwayFromAFinishStep)
{
    TempHome home;
    FixtureDb fx(home);
    GatewaySim sim({QStringLiteral("--demo")});
    TSms_API api;
    api.DomainName = sim.HostPort();
    api.DomainNameList = QStringList{sim.HostPort()};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().SmsSize = 70;
    LoginState().SmsSizeT = 58;
    SetTaskClock([] { return QDateTime(QDate(2024, 3, 3), QTime(10, 0)); });

    TSmsJobHooks jobs;
    jobs.Db = [&] { return fx.db(); };
    jobs.Api = [&] { return &api; };
    jobs.Ask = [](const TMsgRecord&) { return int(mrOk); };
    jobs.Pump = [] {};
    QList<bool> ran;

    TTaskHooks h;
    h.Db = fx.db();
    h.Api = &api;
    h.Ask = [](const TMsgRecord&) { return int(mrOk); };
    // The outbox timer fires while the finish step pumps: past occurrences wait in the outbox.
    h.Pump = [&] {
        QSqlQuery q(fx.db());
        q.exec(QStringLiteral("select count(*) from TSendSmsList where FFolderId=1"));
        MainState().OutboxCount = q.next() ? q.value(0).toInt() : 0;
        if (MainState().OutboxCount > 0)
            ran << RunOutboxSend(jobs).Ran;
    };
    TTaskDef d;
    d.Title = QStringLiteral("回访");
    d.TaskType = ttSmsAuto;
    d.ExecType = tetPeriodic;
    d.Repeat = trEveryNDays;
    d.N = 1;
    d.BeginDate = QStringLiteral("2024-03-01");
    d.EndDate = QStringLiteral("2024-03-05");
    d.Time = QStringLiteral("09:30");
    d.MessageText = QStringLiteral("请回访");
    d.Phones = {QStringLiteral("13800000001")};
    TTaskFinish f(h);
    ASSERT_EQ(f.Finish(d), TFinishOutcome::Done);
    ASSERT_FALSE(ran.isEmpty());
    EXPECT_EQ(ran, QList<bool>(ran.size(), false));
    // Only the two occurrences still to come were submitted, each once.
    EXPECT_EQ(sim.Sent().size(), 2);
    SetTaskClock({});
    ResetLoginState();
    MainState().OutboxCount = 0;
}
