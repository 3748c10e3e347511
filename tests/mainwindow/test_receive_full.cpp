// 接收短信 with the data folder on a disk that fills up: the gateway hands nothing over that
// could not be kept, what it handed over ends in the inbox once, and every "成功" counts
// what the inbox holds.
#include "mainwindow/SmsJobs.h"

#include "DiskFullVfs.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "TinyDisk.h"
#include "core/DiskRoom.h"
#include "core/LoginState.h"
#include "core/OwedWrites.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "mainwindow/MainState.h"
#include "messaging/SmsInbox.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
enum class Full { BeforeTheReceive, WhileTheGatewayAnswers };
struct FullCase {
    const char* name;
    Full when;
};

class ReceiveFullDisk : public ::testing::TestWithParam<FullCase> {
protected:
    void SetUp() override
    {
        if (!disk.ok())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        PublicInit();  // the data folder is the new disk now
        vfs = std::make_unique<DiskFullVfs>(home.path());
        fx = std::make_unique<FixtureDb>(home);
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"clearInbox", true}});
        UseDemoAccount(api, sim);
        LoginState().ServiceCode = QStringLiteral("SC1");
        GoPhoneList.clear();
        SystemSettings.RevSmsHint = false;
        ResetMainState();
        SetOwedRetryMs(200);
    }
    void TearDown() override
    {
        SetOwedRetryMs(0);
        ResetLoginState();
        ResetMainState();
        fx.reset();
        vfs.reset();
    }
    QStringList inbox()
    {
        QSqlQuery q(fx->db());
        EXPECT_TRUE(q.exec("select FMobilephone||','||FSmsText from TRecSmsList order by FRSLId"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }

    TempHome home;
    TinyDisk disk{home.path(), 40 * 1024 * 1024};
    std::unique_ptr<DiskFullVfs> vfs;
    std::unique_ptr<FixtureDb> fx;
    GatewaySim sim{{"--demo"}};
    TSms_API api;
};
} // namespace

TEST_P(ReceiveFullDisk, WhatTheGatewayHandedOverEndsInTheInboxOnce)
{
    const Full when = GetParam().when;
    const QStringList all{QStringLiteral("13800000001,一"), QStringLiteral("13800000002,二"),
                          QStringLiteral("13800000003,三")};
    for (const QString& m : all)
        sim.QueueIncoming("demo", m.section(',', 0, 0), m.section(',', 1), "2026-12-15 08:00:00");
    // The receive's answer is slow enough for the disk to fill while it comes.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 400}, {"paths", QJsonArray{"/sms/receiveSms"}}, {"times", 1}});
    QObject window;
    QStringList status;
    TSmsJobHooks h;
    h.Db = [this] { return fx->db(); };
    h.Api = [this] { return &api; };
    h.Status = [&](const QString& s) { status << s; };
    h.Context = &window;
    bool filled = false;
    h.Pump = [&] {
        if (when == Full::WhileTheGatewayAnswers && !filled && sim.Requests("/sms/receiveSms").size() == 1) {
            filled = true;
            disk.Fill(0);
            vfs->SetFull(true);
        }
        QCoreApplication::processEvents();
    };
    RetryOwedWrites(h);  // as the main window does when it comes up
    if (when == Full::BeforeTheReceive) {
        disk.Fill(0);
        vfs->SetFull(true);
    }
    const TReceiveResult r = RunReceive(h);
    ASSERT_TRUE(r.Ran);
    EXPECT_EQ(r.Count.Received, 0);
    EXPECT_TRUE(r.StatusText.startsWith(QStringLiteral("成功接收短信0条!"))) << r.StatusText.toStdString();
    EXPECT_TRUE(inbox().isEmpty()) << "what the status counts is what the inbox holds";
    if (when == Full::BeforeTheReceive) {
        EXPECT_EQ(sim.Requests("/sms/receiveSms").size(), 0) << "nothing asked for that could not be kept";
        EXPECT_TRUE(r.StatusText.contains(ReceiveRoomShortText())) << r.StatusText.toStdString();
    } else {
        ASSERT_TRUE(filled);
        EXPECT_EQ(r.Count.Held, 3);
        EXPECT_TRUE(r.StatusText.contains(InboxHeldText(3))) << r.StatusText.toStdString();
    }
    QTest::qWait(600);
    EXPECT_TRUE(inbox().isEmpty());

    disk.Free();
    vfs->SetFull(false);
    if (when == Full::BeforeTheReceive) {
        const TReceiveResult again = RunReceive(h);
        EXPECT_EQ(again.Count.Received, 3);
        EXPECT_TRUE(again.StatusText.startsWith(QStringLiteral("成功接收短信3条!")));
    } else {
        // Nobody asks: the retry writes what the program held.
        EXPECT_TRUE(QTest::qWaitFor([&] { return inbox().size() == 3; }, 5000));
        EXPECT_EQ(sim.Requests("/sms/receiveSms").size(), 1);
    }
    EXPECT_EQ(inbox(), all) << "each message once, in the order received";
    EXPECT_TRUE(QTest::qWaitFor([] { return SmsPendingJournal().IsEmpty(); }, 5000));
    EXPECT_TRUE(RunReceive(h).StatusText.startsWith(QStringLiteral("成功接收短信0条!"))) << "the gateway has none left";
    EXPECT_EQ(inbox(), all);
}

INSTANTIATE_TEST_SUITE_P(When, ReceiveFullDisk,
                         ::testing::Values(FullCase{"BeforeTheReceive", Full::BeforeTheReceive},
                                           FullCase{"WhileTheGatewayAnswers", Full::WhileTheGatewayAnswers}),
                         [](const auto& i) { return std::string(i.param.name); });
