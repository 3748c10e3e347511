// The tool's login dialog and proxy dialog, driven offscreen.
#include "../MmsFixture.h"
#include "GatewaySim.h"
#include "ProxyDaemons.h"

#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsLogin.h"
#include "mmstool/ui/Login.h"
#include "mmstool/ui/NetSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// Member order matters here: sim is declared before fx, so the gateway simulator exists when fx is
// built from sim.HostPort(). Every test in this fixture talks to that simulator and records
// messages in msgs.
class MmsForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each ShowMsg call is recorded in msgs and answered with mrOk, so tests compare message
        // texts instead of clicking boxes. TearDown clears this responder and the dialog hook so
        // no later test calls into a destroyed fixture.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
    }
    void saveLogin(const QString& user, bool savePw, bool autoLogin, const QString& pw)
    {
        const QString ini = ConfigIniPath();
        IniWriteString(ini, "SysOption", "DefaultUserName", user);
        IniWriteBool(ini, "SysOption", "SavePassWord", savePw);
        IniWriteBool(ini, "SysOption", "AutoLogin", autoLogin);
        // The password is written only when pw is non-empty, so an empty savedPw leaves Config.ini
        // with no saved password, as the case "automatic without a saved password" needs.
        if (!pw.isEmpty())
            IniWriteString(ini, "SysOption", "PassWord", EncodePassword(pw));
    }
    // Runs ShowLogin; the dialog is left alone until it closes by itself or the wait ends.
    bool loginClosesByItself(int waitMs = 10000)
    {
        // The hook stands in for the modal run: it waits up to waitMs for the dialog to accept
        // itself and returns its result. Qt's result() starts as Rejected, so ShowLogin returns
        // false if nothing logs in within the wait.
        SetDialogHook([waitMs](QDialog& d) {
            QTest::qWaitFor([&] { return d.result() == QDialog::Accepted; }, waitMs);
            return d.result();
        });
        return ShowLogin();
    }
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    QStringList msgs;
};
} // namespace

TEST_F(MmsForms, SavedAccountIsShownAndNothingHappensByItself)
{
    saveLogin("boss", true, false, "secret");
    TFrmLogin f;
    f.show();
    EXPECT_EQ(f.edtUserName->text(), "boss");
    EXPECT_EQ(f.EdtPassWord->text(), "secret");
    EXPECT_TRUE(f.CRBSavePassWord->isChecked());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.EdtPassWord->echoMode(), QLineEdit::Password);
    // Stores a PassWord value that EncodePassword did not produce; the new form must show an empty
    // password edit rather than that value.
    IniWriteString(ConfigIniPath(), "SysOption", "PassWord", "6F6C64");
    TFrmLogin old;
    EXPECT_EQ(old.EdtPassWord->text(), "");
}

TEST_F(MmsForms, AutomaticLoginVariants)
{
    // Each case sets the saved options and the hand-over credentials in LoginState, then says
    // whether the dialog logs in by itself, which messages appear, and whether /sys/login was
    // requested.
    struct Case {
        const char* what;
        bool savePw, autoLogin;
        QString savedPw, handUser, handPw;
        bool loggedIn;
        QStringList messages;
    } cases[] = {
        {"saved and automatic", true, true, "demo123", "", "", true, {}},
        {"automatic without a saved password", false, true, "", "", "", false, {EmptyLoginPasswordText}},
        {"hand-over overrides", true, false, "wrong", "demo", "demo123", true, {}},
        {"no hand-over, not automatic", true, false, "demo123", "", "", false, {}},
    };
    for (const Case& c : cases) {
        // Deleting the ini and resetting the simulator and msgs keeps one case's saved options,
        // requests and messages out of the next.
        QFile::remove(ConfigIniPath());
        sim.Reset();
        msgs.clear();
        saveLogin("demo", c.savePw, c.autoLogin, c.savedPw);
        LoginState().CurrentUser = c.handUser;
        LoginState().CurrentPassword = c.handPw;
        // A case expected to stay open is only watched for 800 ms, which keeps the test short; one
        // expected to log in gets 10 s.
        EXPECT_EQ(loginClosesByItself(c.loggedIn ? 10000 : 800), c.loggedIn) << c.what;
        EXPECT_EQ(msgs, c.messages) << c.what;
        EXPECT_EQ(sim.RequestPaths().contains("/sys/login"), c.loggedIn) << c.what;
    }
}

TEST_F(MmsForms, EnterKeysAndTheAutoLoginTick)
{
    TFrmLogin f;
    f.show();
    QApplication::setActiveWindow(&f);
    f.CRBAutoLogin->setChecked(true);
    // Ticking auto-login ticks save-password too, and unticking auto-login leaves save-password
    // ticked.
    EXPECT_TRUE(f.CRBSavePassWord->isChecked());
    f.CRBAutoLogin->setChecked(false);
    EXPECT_TRUE(f.CRBSavePassWord->isChecked());
    f.edtUserName->setText("demo");
    f.edtUserName->setFocus();
    // Return in the user name moves focus to the password and sends nothing; only Return or Enter
    // in the password edit logs in.
    QTest::keyClick(f.edtUserName, Qt::Key_Return);
    EXPECT_TRUE(f.EdtPassWord->hasFocus());
    EXPECT_TRUE(sim.RequestPaths().isEmpty());
    f.EdtPassWord->setText("nope");
    QTest::keyClick(f.EdtPassWord, Qt::Key_Return);
    EXPECT_EQ(msgs, QStringList({"密码错误"}));
    // A wrong password leaves the dialog open with result 0.
    EXPECT_EQ(f.result(), 0);
    f.EdtPassWord->setText("demo123");
    QTest::keyClick(f.EdtPassWord, Qt::Key_Enter);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(MmsForms, ProxyTestSavesOnlyWhatReachedTheServer)
{
    // Unreachable: one message, nothing saved, "save" tests again.
    {
        TfrmNetSet f;
        EXPECT_FALSE(f.edtAddress->isEnabled());
        // Index 4 enables the address edit and fills in port 1080. FreePort gives a port with
        // nothing listening, and ReadTimeout bounds how long the test waits.
        f.cbbType->setCurrentIndex(4);
        f.cbbTypeChange();
        EXPECT_TRUE(f.edtAddress->isEnabled());
        EXPECT_EQ(f.edtPort->text(), "1080");
        f.edtAddress->setText("127.0.0.1");
        f.edtPort->setText(QString::number(FreePort()));
        fx.dm->Api()->ReadTimeout = 5000;
        f.btnNetTestClick();
        EXPECT_EQ(msgs, QStringList({ConnectFailedText}));
        EXPECT_FALSE(f.Tested);
        // Save runs the test again, so a second failure message appears. The dialog still closes
        // Accepted, but no NetType is written.
        f.btnSaveClick();
        EXPECT_EQ(msgs, QStringList({ConnectFailedText, ConnectFailedText}));
        EXPECT_EQ(f.result(), int(QDialog::Accepted));
        EXPECT_FALSE(QFile::exists(ConfigIniPath()) &&
                     IniReadString(ConfigIniPath(), "NetSet", "NetType", "") != "");
    }
    // Missing values stop the test before any request; a bad port is refused.
    {
        TfrmNetSet f;
        f.cbbType->setCurrentIndex(1);
        f.cbbTypeChange();
        // Each click stops at the first check that fails: a blank address, then a blank port, then
        // 70000, which is above the highest TCP port 65535.
        f.edtAddress->setText(" ");
        msgs.clear();
        f.btnNetTestClick();
        f.edtAddress->setText("127.0.0.1");
        f.edtPort->setText(" ");
        f.btnNetTestClick();
        f.edtPort->setText("70000");
        f.btnNetTestClick();
        EXPECT_EQ(msgs, QStringList({ProxyAddressMissingText, ProxyPortMissingText, ProxyPortInvalidText}));
    }
}

TEST_F(MmsForms, EachProxyTypePassesAndSaves)
{
    QTemporaryDir dir;
    struct Proxy {
        int type;
        int port;
        std::unique_ptr<Daemon> daemon;
    };
    std::vector<Proxy> proxies;
    // Types 1 and 4 are tested only when tinyproxy or microsocks is found on this machine. Types 2
    // and 3 always run, both through the one Socks4Relay port.
    const QString tinyproxy = FindTool("tinyproxy");
    if (!tinyproxy.isEmpty()) {
        const int port = FreePort();
        QFile conf(dir.filePath("tinyproxy.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                  "LogLevel Critical\nBasicAuth vemra s3cret\n")
                       .arg(port)
                       .toUtf8());
        conf.close();
        auto d = std::make_unique<Daemon>();
        ASSERT_TRUE(d->Start(tinyproxy, {"-d", "-c", conf.fileName()}, port));
        proxies.push_back({1, port, std::move(d)});
    }
    const QString microsocks = FindTool("microsocks");
    if (!microsocks.isEmpty()) {
        const int port = FreePort();
        auto d = std::make_unique<Daemon>();
        ASSERT_TRUE(d->Start(microsocks, {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "vemra", "-P", "s3cret"}, port));
        proxies.push_back({4, port, std::move(d)});
    }
    Socks4Relay relay;
    proxies.push_back({2, relay.port, nullptr});
    proxies.push_back({3, relay.port, nullptr});
    for (const Proxy& p : proxies) {
        sim.Reset();
        msgs.clear();
        TfrmNetSet f;
        f.cbbType->setCurrentIndex(p.type);
        f.cbbTypeChange();
        f.edtAddress->setText("127.0.0.1");
        f.edtPort->setText(QString::number(p.port));
        f.edtUserName->setText("vemra");
        f.edtPassword->setText("s3cret");
        // Saving first tests the proxy. The only request expected at the simulator is /sys/login,
        // made through the proxy with the user name and password from the edits.
        f.btnSaveClick();
        EXPECT_EQ(msgs, QStringList({ConnectOkText})) << p.type;
        EXPECT_EQ(sim.RequestPaths(), QStringList({"/sys/login"})) << p.type;
        const TNetSettings s = LoadNetSettings("");
        EXPECT_EQ(s.NetType, p.type);
        EXPECT_EQ(s.NetPort, QString::number(p.port));
        EXPECT_EQ(s.NetPassword, "s3cret");
        // The password must come back through LoadNetSettings, yet never appear as plain text in
        // Config.ini.
        EXPECT_FALSE(fx.home.readFile("Config.ini").contains("s3cret"));
        EXPECT_EQ(fx.dm->Api()->LinkType, p.type);
        // Reopened: the saved values come back; a switch to none empties the edits.
        TfrmNetSet again;
        EXPECT_EQ(again.cbbType->currentIndex(), p.type);
        EXPECT_EQ(again.edtPassword->text(), "s3cret");
        // Switching the type to 0 empties and disables the edits. Switching back refills the
        // address from the saved settings.
        again.cbbType->setCurrentIndex(0);
        again.cbbTypeChange();
        EXPECT_TRUE(again.edtAddress->text().isEmpty());
        EXPECT_FALSE(again.edtAddress->isEnabled());
        again.cbbType->setCurrentIndex(p.type);
        again.cbbTypeChange();
        EXPECT_EQ(again.edtAddress->text(), "127.0.0.1");
    }
}
