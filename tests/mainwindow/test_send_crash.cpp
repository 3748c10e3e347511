// A send process killed (SIGKILL) while a package waits at the gateway or while it
// stores: nothing is sent twice, nothing stored is lost, nothing half-stored is sent.
#include "mainwindow/SmsJobs.h"

#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/MainLogic.h"
#include "mainwindow/MainState.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}, {"clearInbox", true}});
        { FixtureDb fx(home); path = fx.path(); }
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().SmsSize = 70;
        LoginState().LongSmsSize = 191;
        ResetMainState();
    }
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        CloseDatabase(QStringLiteral("CrashCon"));
        ResetLoginState();
        ResetMainState();
    }

    void start(int numbers, int stallAt = 0)
    {
        QStringList args{path, sim.HostPort(), QString::number(numbers)};
        if (stallAt > 0)
            args << QString::number(stallAt);
        child.start(QStringLiteral(SEND_PROBE_PATH), args);
        ASSERT_TRUE(child.waitForStarted());
    }
    // Waits (up to a minute) until the condition holds.
    static bool waitFor(const std::function<bool()>& cond)
    {
        QDeadlineTimer deadline(60000);
        while (!cond()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    void killChild()
    {
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    QSqlDatabase db()
    {
        if (!QSqlDatabase::contains(QStringLiteral("CrashCon")))
            return OpenDatabase(path, QStringLiteral("CrashCon"), false);
        return QSqlDatabase::database(QStringLiteral("CrashCon"));
    }
    int scalar(const QString& sql)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Message rows per folder, and per folder with their state ("1:claimed").
    QMap<QString, int> folders()
    {
        QMap<QString, int> m;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec("select FFolderId,FSendState,count(*) from TSendSmsList group by 1,2"));
        while (q.next())
            m[q.value(0).toString() + (q.value(1).toInt() == 1 ? ":claimed" : "")] = q.value(2).toInt();
        return m;
    }
    TOutboxResult runOutbox()
    {
        api.DomainName = sim.HostPort();
        api.DomainNameList = QStringList{sim.HostPort()};
        api.UserName = QStringLiteral("demo");
        api.Password = QStringLiteral("demo123");
        MainState().OutboxCount = ReadFolderCounts(db()).OutboxWaiting;
        TSmsJobHooks h;
        h.Db = [this] { return db(); };
        h.Api = [this] { return &api; };
        h.Ask = [](const TMsgRecord&) { return int(mrOk); };
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [] {};
        return RunOutboxSend(h);
    }

    TempHome home;
    GatewaySim sim{{"--demo"}};
    TSms_API api;
    QString path;
    QProcess child;
};

TEST_F(CrashTest, KilledWhileAPackageWaitsAtTheGatewayNothingIsSentTwice)
{
    // 30,000 numbers: 30 placeholder rows whose numbers live beside them.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 120000}, {"paths", QJsonArray{"/sms/sendSms"}},
                             {"failAfterSends", 2}});
    start(30000);
    ASSERT_TRUE(waitFor([&] { return sim.RequestBodies("/sms/sendSms").size() == 3; }));
    killChild();
    sim.ClearFault();
    EXPECT_EQ(sim.Sent().size(), 3);  // the third one reached the gateway before the kill

    // Two packages sent; the one at the gateway waits as claimed; 27 were never handed over.
    EXPECT_EQ(folders(), (QMap<QString, int>{{"1", 27}, {"1:claimed", 1}, {"2", 2}}));
    EXPECT_EQ(scalar("select count(*) from TSendSmsNumbers"), 30);
    const TFolderCounts c = ReadFolderCounts(db());
    EXPECT_EQ(c.OutboxWaiting, 27);
    EXPECT_EQ(c.OutboxUnknown, 1);

    // The outbox job sends the 27 with their real numbers and leaves the claimed one alone.
    const TOutboxResult r = runOutbox();
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(r.Succeeded, 27000);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(folders(), (QMap<QString, int>{{"1:claimed", 1}, {"2", 29}}));
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 30);
    QSet<QString> numbers;
    int total = 0;
    for (const QJsonValue& v : sent)
        for (const QString& n : v.toObject().value("mobiles").toString().split(',', Qt::SkipEmptyParts)) {
            numbers.insert(n);
            ++total;
        }
    EXPECT_EQ(total, 30000);  // every recipient once
    EXPECT_EQ(numbers.size(), 30000);
    // A second run has nothing left to send.
    EXPECT_EQ(runOutbox().Ran, false);
    EXPECT_EQ(sim.Sent().size(), 30);
}

TEST_F(CrashTest, KilledWhileStoringLeavesNothingToSend)
{
    start(29000, 20000);
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("STALLED") && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("STALLED")) << out.toStdString();
    killChild();
    EXPECT_EQ(folders(), (QMap<QString, int>{}));
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList"), 0);
    EXPECT_EQ(runOutbox().Ran, false);
    EXPECT_EQ(sim.RequestBodies("/sms/sendSms").size(), 0);

    // Run to its end, the same send is stored whole and sent once.
    sim.Reset();
    start(29000);
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(folders(), (QMap<QString, int>{{"2", 29}}));
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList"), 29000);
    EXPECT_EQ(sim.RequestBodies("/sms/sendSms").size(), 29);
}

} // namespace
