// The start of the MMS tool from Vemra, with a stand-in tool that records what
// it was given.
#include "GatewaySim.h"
#include "TempHome.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/MmsStart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// argv, stdin, environment and open descriptors into files beside the script;
// it waits for "go" so the test can look at Vemra meanwhile.
const char* const kStandIn = R"SH(#!/bin/sh
d="$(dirname "$0")"
for f in /proc/$$/fd/*; do readlink "$f"; done > "$d/fds"
echo "$0" > "$d/argv0"
printf '%s\n' "$@" > "$d/args"
echo "$#" > "$d/argc"
env > "$d/env"
cat > "$d/stdin"
while [ ! -e "$d/go" ]; do sleep 0.02; done
)SH";

class MmsStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool = dir.filePath("Zimbrel");
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStandIn);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MmsToolPath() = [this] { return tool; };
        api.DomainName = sim.HostPort();
        api.UserName = "demo";
        api.Password = "demo123";
        SmsApi = &api;
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 777}});
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SmsApi = nullptr;
        MmsToolPath() = [] { return QString(); };
        SetShowMsgResponder(nullptr);
        ResetLoginState();
    }
    QByteArray read(const char* name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs the command; while the tool runs, looks at the main window, then lets it end.
    void run()
    {
        QTimer ticker;
        ticker.setInterval(15);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
        // Looks from a timer: the wait pumps events, so it runs while the tool runs.
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [this, &look] {
            if (!QFile::exists(dir.filePath("stdin")) || ticks <= 5)
                return;
            look.stop();
            QWidget* modal = QApplication::activeModalWidget();
            blockedWhileRunning = modal && modal->objectName() == "MmsBlocker";
            runningSeen = MmsToolRunning();
            QFile go(dir.filePath("go"));
            go.open(QIODevice::WriteOnly);
        });
        look.start();
        btnMmsClick(nullptr);
    }
    QTemporaryDir dir;
    QString tool;
    TempHome home;
    GatewaySim sim{{"--demo"}};
    TSms_API api;
    QStringList msgs;
    int ticks = 0;
    bool blockedWhileRunning = false;
    bool runningSeen = false;
};
} // namespace

TEST_F(MmsStart, NameAsOneArgumentPasswordOnlyOnStdin)
{
    LoginState().CurrentUser = "张 三";
    // Distinctive enough that no variable of the environment holds it by chance.
    LoginState().CurrentPassword = "Qz7x密码";
    LoginState().Balance = 5;
    // A descriptor of Vemra's opened without close-on-exec, as a library might.
    const int held = ::open(QFile::encodeName(home.file("Data.mdb")).constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(held, 0);
    run();
    ::close(held);
    EXPECT_EQ(read("argc"), "1\n");
    EXPECT_EQ(read("args"), QString("张 三\n").toUtf8());
    EXPECT_EQ(read("argv0").trimmed(), tool.toUtf8());
    EXPECT_EQ(read("stdin"), QByteArray("Qz7x\xC3\xDC\xC2\xEB\r\n"));
    for (const char* f : {"args", "env", "fds"})
        EXPECT_FALSE(read(f).contains("Qz7x")) << f;
    // Only the pipe and the standard channels (and the script's own files) reach the tool.
    for (const QByteArray& fd : read("fds").split('\n'))
        EXPECT_FALSE(fd.startsWith("socket:") || fd.contains(home.path().toUtf8())) << fd.constData();
    EXPECT_EQ(read("env").contains(("VEMRA_HOME=" + home.path()).toUtf8()) ||
                  read("env").contains(("VEMRA_HOME=" + QDir(home.path()).absolutePath()).toUtf8()),
              true);
    EXPECT_TRUE(blockedWhileRunning);
    EXPECT_TRUE(runningSeen);
    EXPECT_GT(ticks, 5);
    EXPECT_FALSE(MmsToolRunning());
    EXPECT_EQ(LoginState().Balance, 777);
    EXPECT_TRUE(msgs.isEmpty());
}

TEST_F(MmsStart, EmptyPasswordStillEndsTheLine)
{
    LoginState().CurrentUser = "demo";
    run();
    EXPECT_EQ(read("stdin"), "\r\n");
}

TEST_F(MmsStart, NoToolDoesNothing)
{
    MmsToolPath() = [this] { return dir.filePath("missing"); };
    LoginState().Balance = 5;
    btnMmsClick(nullptr);
    EXPECT_EQ(LoginState().Balance, 5);
    EXPECT_TRUE(sim.RequestPaths().isEmpty());
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_THROW(RunMmsProgram(), std::runtime_error);
}
