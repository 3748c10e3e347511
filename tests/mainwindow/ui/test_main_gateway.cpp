// The main window with the data module and the gateway simulator: balance,
// update check and the exit flag.
#include "GatewaySim.h"
#include "TempHome.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QDateTime>
#include <QGuiApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

class MainGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gateway host is pointed at the simulator and the desktop folder at a directory under
        // the test's home.
        qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
        QDir().mkpath(home.path() + "Desktop");
        qputenv("VEMRA_DESKTOP_DIR", (home.path() + "Desktop").toUtf8());
        SetUpdateStarter(nullptr);
        SetPhoneDownloader(nullptr);
        SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
        ResetLoginState();
        // The data module is built after the login reset. SmsApi then takes the user name and
        // password from the login state.
        dm = std::make_unique<TDM>();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().CurrentPassword = QStringLiteral("demo123");
        SmsApi->UserName = LoginState().CurrentUser;
        SmsApi->Password = LoginState().CurrentPassword;
        LoginState().Balance = 100000;
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return answer;
        });
        // Reset clears accounts, faults and recorded requests left by earlier tests.
        sim.Reset();
    }
    void TearDown() override
    {
        // The window goes first, then the notices, then the data module it uses.
        win.reset();
        TMSNPopUp::CloseAll();
        dm.reset();
        SetShowMsgResponder({});
        SetCoreMsgHandler(nullptr);
        qunsetenv("VEMRA_HOSTS");
        qunsetenv("VEMRA_DESKTOP_DIR");
    }
    Tfrm_Main& open()
    {
        win = std::make_unique<Tfrm_Main>();
        win->show();
        QCoreApplication::processEvents();
        return *win;
    }
    // Read on a connection of its own: the window closes the data module's at exit.
    QString errorFlag()
    {
        QString v = QStringLiteral("<no row>");
        {
            // The query and connection live in the inner block, so neither is in use when
            // CloseDatabase removes the connection. If the table has no row, "<no row>" is
            // returned.
            QSqlDatabase db = OpenDatabase(home.file("Data.mdb"), "flagcheck", true);
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("select FErrorFlag from TSysVer"));
            if (q.next())
                v = q.value(0).toString();
        }
        CloseDatabase("flagcheck");
        return v;
    }

    TempHome home;
    GatewaySim sim{{"--demo"}};
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tfrm_Main> win;
    std::vector<TMsgRecord> msgs;
    int answer = mrOk;
};

TEST_F(MainGatewayTest, BalanceCommandAsksTheGateway)
{
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 12345}});
    Tfrm_Main& w = open();
    ASSERT_TRUE(w.Command("dxBarButton12Click")->isEnabled());
    w.Command("dxBarButton12Click")->trigger();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, QStringLiteral("当前账号：demo的余额为：12345点。"));
    EXPECT_EQ(msgs[0].type, mtInformation);
    EXPECT_EQ(sim.RequestPaths().last(), QStringLiteral("/sys/qryBalance"));

    // The gateway down: the balance reads 0 and only that is shown.
    sim.Refuse(true);
    msgs.clear();
    w.Command("dxBarButton12Click")->trigger();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, QStringLiteral("当前账号：demo的余额为：0点。"));
    sim.Refuse(false);
}

TEST_F(MainGatewayTest, UpdateCheck)
{
    struct Row {
        const char* name;
        const char* nowVersion;
        const char* updateUrl;
        bool failing;
        QString status;
        int updates;
    };
    const Row rows[] = {
        {"newer with a list", "V3.0.2.69", "http://127.0.0.1:9/UpdateConfig.ini", false, "系统更新完成！", 1},
        {"newer without a list", "3.0.2.69", "", false, "版本需要升级,正在启动自动更新...", 0},
        {"same version", "V3.0.2.68", "http://127.0.0.1:9/UpdateConfig.ini", false, "正在检测更新...", 0},
        {"gateway down", "", "", true, "正在检测更新...", 0},
    };
    Tfrm_Main& w = open();
    // The command stays disabled until an updater is given through SetShowUpdate.
    EXPECT_FALSE(w.Command("dxBarButton36Click")->isEnabled()) << "no updater yet";
    int updates = 0;
    w.SetShowUpdate([&] {
        ++updates;
        return true;
    });
    ASSERT_TRUE(w.Command("dxBarButton36Click")->isEnabled());
    for (const Row& r : rows) {
        updates = 0;
        msgs.clear();
        sim.Reset();
        // UpdateUrl is set to a marker value so a failed check can be seen not to overwrite it.
        // Status panel 2 is cleared for each row.
        LoginState().UpdateUrl = QStringLiteral("unchanged");
        w.SetStatusText(2, QString());
        if (r.failing)
            sim.Fault("http500");
        else
            sim.Config(QJsonObject{{"nowVersion", r.nowVersion}, {"updateUrl", r.updateUrl}});
        w.Command("dxBarButton36Click")->trigger();
        EXPECT_EQ(w.StatusPanel(2)->text(), r.status) << r.name;
        EXPECT_EQ(updates, r.updates) << r.name;
        EXPECT_TRUE(sim.RequestBodies("/sys/checkUpdate").value(0).contains("checkUpdate.clientVer=3")) << r.name;
        if (r.failing) {
            ASSERT_EQ(msgs.size(), 1u) << r.name;
            EXPECT_EQ(msgs[0].text, QStringLiteral("获取升级信息失败"));
            EXPECT_EQ(msgs[0].type, mtWarning);
            EXPECT_EQ(LoginState().UpdateUrl, QStringLiteral("unchanged"));
        } else {
            EXPECT_TRUE(msgs.empty()) << r.name;
            EXPECT_EQ(LoginState().UpdateUrl, QString::fromUtf8(r.updateUrl)) << r.name;
        }
        // The override cursor is restored in every row, the failing one included.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << r.name;
    }
}

TEST_F(MainGatewayTest, ExitWritesTheFlagButTheTitleBarDoesNot)
{
    DM->SysErrorFlag(1);
    // Before any exit the flag is empty.
    ASSERT_EQ(errorFlag(), QString());
    {
        Tfrm_Main& w = open();
        w.close(); // title bar
        win.reset();
        EXPECT_EQ(errorFlag(), QString());
    }
    // The exit closes the data module's connection, so a new TDM is built before the second
    // window.
    dm.reset();
    dm = std::make_unique<TDM>();
    {
        Tfrm_Main& w = open();
        w.Command("dxBarButton5Click")->trigger();
        EXPECT_FALSE(w.isVisible());
        win.reset();
        // Only the menu exit writes the flag, as a time in yyyy-MM-dd HH:mm:ss form.
        EXPECT_TRUE(QDateTime::fromString(errorFlag(), "yyyy-MM-dd HH:mm:ss").isValid()) << "the exit wrote the time";
    }
}

} // namespace
