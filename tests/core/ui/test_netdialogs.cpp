// The network settings, password change and enterprise registration dialogs
// against the gateway simulator and real loopback proxies.
#include "GatewaySim.h"
#include "LoopbackProxies.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/ProxySettings.h"
#include "core/Public.h"
#include "core/RegInfo.h"
#include "core/Schema.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"
#include "core/ui/Login.h"
#include "core/ui/ModifyPassword.h"
#include "core/ui/PostSet.h"
#include "core/ui/RegInfo.h"
#include "core/ui/ShowMsg.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture for every test in this file. Each test gets a fresh TestDM aimed at the gateway
// simulator and a signed-in "demo" user whose credentials are copied into the SmsApi client. A
// responder records every message instead of showing it and answers with `answer`.
class NetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data module is built with the simulator's host:port, so every gateway call made by
        // the dialogs reaches the simulator.
        env = std::make_unique<TestDM>(sim.HostPort());
        // Clears whatever an earlier test left in the login state before the demo user, password
        // and service code are set.
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().CurrentPassword = QStringLiteral("demo123");
        LoginState().ServiceCode = QStringLiteral("N3136");
        // The client gets the same user and password as the login state; the password tests later
        // require SmsApi->Password to equal LoginState().CurrentPassword in every outcome, so both
        // must start equal.
        SmsApi->UserName = LoginState().CurrentUser;
        SmsApi->Password = LoginState().CurrentPassword;
        SmsApi->DomainName = sim.HostPort();
        // Five seconds is the default; tests that aim at a port with nothing behind it lower this
        // to keep the failing case short.
        SmsApi->ReadTimeout = 5000;
        // Each shown message is appended to msgs and answered with `answer`; a test sets `answer`
        // to mrCancel to take a dialog's other branch, as the registration cancel test does.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return answer;
        });
        // Reset runs after the data module is built, so the requests a test counts through
        // RequestCount or RequestPaths are its own.
        sim.Reset();
    }
    // The responder and the dialog hook are cleared before the data module goes, so no lambda
    // capturing this fixture can run after it is gone.
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        env.reset();
        ResetLoginState();
    }
    // Message texts in the order they were shown, so a whole sequence can be compared with one
    // QStringList.
    QStringList texts() const
    {
        QStringList out;
        for (const TMsgRecord& m : msgs)
            out << m.text;
        return out;
    }
    // Reads a key of the NetWorkSet section; "<absent>" is the default so a key never written can
    // be told from the empty strings a type-0 save writes.
    QString ini(const char* key) const { return IniFile().ReadString("NetWorkSet", key, "<absent>"); }

    // Started with "--demo"; declared before env so it exists for the whole life of the data
    // module.
    GatewaySim sim{{"--demo"}};
    std::unique_ptr<TestDM> env;
    std::vector<TMsgRecord> msgs;
    // mrOk by default, so any question shown is accepted unless a test changes this.
    int answer = mrOk;
};

// --- network settings -----------------------------------------------------------

TEST_F(NetDialogTest, TypeChangeClearsTheFieldsAndPutsThePort)
{
    // A new dialog with no saved settings starts at type 0, where only the diagnostic buttons are
    // usable.
    Tfrm_PostSet dlg;
    // Five types: 0 for no proxy, then 1 to 4 as listed in ProxyRun::Start.
    EXPECT_EQ(dlg.cbbType->count(), 5);
    EXPECT_EQ(dlg.cbbType->currentIndex(), 0);
    EXPECT_FALSE(dlg.edtAddress->isEnabled());
    EXPECT_FALSE(dlg.btntest->isEnabled());
    EXPECT_TRUE(dlg.btnPing->isEnabled());
    EXPECT_TRUE(dlg.btnTelnet->isEnabled());
    EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
    struct Row {
        int type;
        const char* port;
        bool enabled;
    };
    // Each row gives a type, the port the dialog must put in, and whether the address field and
    // test button become enabled. The order switches between proxy types, not only away from 0, so
    // a change between two proxy types must clear the fields too. Type 1 gets 80, types 2 to 4 get
    // 1080, and type 0 empties the port and disables the fields.
    for (const Row& r : {Row{1, "80", true}, Row{4, "1080", true}, Row{2, "1080", true}, Row{0, "", false},
                         Row{3, "1080", true}}) {
        // The fields are filled before every switch so that the check after it shows the switch
        // emptied them.
        dlg.edtAddress->setText("10.0.0.1");
        dlg.edtUserName->setText("u");
        dlg.edtPassword->setText("p");
        dlg.cbbType->setCurrentIndex(r.type);
        EXPECT_EQ(dlg.edtPort->text(), QLatin1String(r.port)) << r.type;
        EXPECT_TRUE(dlg.edtAddress->text().isEmpty()) << r.type;
        EXPECT_TRUE(dlg.edtUserName->text().isEmpty()) << r.type;
        EXPECT_TRUE(dlg.edtPassword->text().isEmpty()) << r.type;
        EXPECT_EQ(dlg.edtAddress->isEnabled(), r.enabled) << r.type;
        EXPECT_EQ(dlg.btntest->isEnabled(), r.enabled) << r.type;
    }
}

TEST_F(NetDialogTest, SaveWritesTheFileAndTheLiveClient)
{
    // Counts down from 4 to 0, so the last pass saves type 0 over a saved proxy and must write
    // empty address, port, user and password rather than keep the old ones.
    for (int type = 4; type >= 0; --type) {
        SCOPED_TRACE(type);
        Tfrm_PostSet dlg;
        dlg.show();
        dlg.cbbType->setCurrentIndex(type);
        if (type > 0) {
            // Padded values: the checks below show that save trims the address, port and user
            // name.
            dlg.edtAddress->setText(" proxy.local ");
            dlg.edtPort->setText(" 3128 ");
            dlg.edtUserName->setText(" who ");
            dlg.edtPassword->setText("pa55word");
        }
        // With valid fields, save accepts the dialog and shows no message at all.
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(msgs.empty());
        EXPECT_EQ(ini("NetType"), QString::number(type));
        EXPECT_EQ(ini("NetAddr"), type ? "proxy.local" : "");
        EXPECT_EQ(ini("NetPort"), type ? "3128" : "");
        EXPECT_EQ(ini("NetUser"), type ? "who" : "");
        // NetPW holds a protected form of the password; UnprotectSecret returns the typed text,
        // and the next check requires that the plain password never appears in Default.Dll.
        EXPECT_EQ(UnprotectSecret(ini("NetPW")), type ? "pa55word" : "");
        EXPECT_FALSE(env->home.readFile("Default.Dll").contains("pa55word"));
        // Save also fills the live client's proxy fields, so the client does not need a restart to
        // use them; type 0 leaves port 0 and empty strings.
        EXPECT_EQ(SmsApi->LinkType, type);
        EXPECT_EQ(SmsApi->ProxyHost, type ? "proxy.local" : "");
        EXPECT_EQ(SmsApi->ProxyPort, type ? 3128 : 0);
        EXPECT_EQ(SmsApi->ProxyUserName, type ? "who" : "");
        EXPECT_EQ(SmsApi->ProxyPassword, type ? "pa55word" : "");
        // Only after the type-4 save is a second dialog opened, to check that the saved values are
        // loaded back.
        if (type == 4) {
            // A new dialog shows what was saved, the password turned back.
            Tfrm_PostSet again;
            EXPECT_EQ(again.cbbType->currentIndex(), 4);
            EXPECT_EQ(again.edtAddress->text(), "proxy.local");
            EXPECT_EQ(again.edtPassword->text(), "pa55word");
            EXPECT_TRUE(again.btntest->isEnabled());
        }
    }
}

TEST_F(NetDialogTest, BadFieldsAreRefusedBeforeAnythingIsWritten)
{
    struct Row {
        const char* address;
        const char* port;
        const char* text;
        bool portFocus;
    };
    // Each row gives address, port, expected warning and whether focus lands on the port. A
    // whitespace-only address or port counts as empty. A port that is not a number, 0, 65536 or -1
    // all give BadProxyPortText, so only 1 to 65535 passes.
    const Row rows[] = {
        {"  ", "80", "地址不能为空！", false},     {"p.local", " ", "端口不能为空！", true},
        {"p.local", "abc", BadProxyPortText, true}, {"p.local", "0", BadProxyPortText, true},
        {"p.local", "65536", BadProxyPortText, true}, {"p.local", "-1", BadProxyPortText, true},
    };
    for (const Row& r : rows) {
        msgs.clear();
        Tfrm_PostSet dlg;
        dlg.show();
        // The dialog is made the active window so that QApplication::focusWidget reports the field
        // the dialog focused.
        QApplication::setActiveWindow(&dlg);
        // Type 1 is chosen so the address and port fields are enabled.
        dlg.cbbType->setCurrentIndex(1);
        dlg.edtAddress->setText(r.address);
        dlg.edtPort->setText(r.port);
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
        // A refused save keeps the dialog open and shows exactly one warning. Neither the settings
        // file nor the client's LinkType is touched.
        EXPECT_TRUE(dlg.isVisible()) << r.port;
        ASSERT_EQ(msgs.size(), 1u) << r.port;
        EXPECT_EQ(msgs[0].text, QString::fromUtf8(r.text)) << r.port;
        EXPECT_EQ(msgs[0].type, mtWarning);
        EXPECT_EQ(QApplication::focusWidget(), r.portFocus ? dlg.edtPort : dlg.edtAddress) << r.port;
        EXPECT_EQ(ini("NetType"), "<absent>") << r.port;
        EXPECT_EQ(SmsApi->LinkType, 0);
    }
}

// Starts one loopback proxy for a dialog type. Types 1, 2 and 4 run through a ProxyDaemon, and
// types 1 and 4 require the user "vemra" with password "s3cret". Any other type creates a
// Socks4Relay and returns an empty reason.
class ProxyRun {
public:
    // Starts the proxy of a type (1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5); empty when it runs.
    QString Start(int type)
    {
        if (type == 1)
            return daemon.StartTinyproxy("vemra", "s3cret");
        if (type == 2)
            return daemon.StartDante();
        if (type == 4)
            return daemon.StartMicrosocks("vemra", "s3cret");
        // Type 3 falls through to here; the daemon stays unstarted, so Port must read the relay's
        // port.
        relay = std::make_unique<Socks4Relay>();
        return {};
    }
    // A relay, when present, takes precedence over the daemon's port.
    int Port() const { return relay ? relay->port : daemon.Port(); }
    ProxyDaemon daemon;
    std::unique_ptr<Socks4Relay> relay;
};

TEST_F(NetDialogTest, ConnectionTestThroughEachProxy)
{
    // Each type gets its own ProxyRun, which is destroyed at the end of its pass.
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        ProxyRun proxy;
        const QString why = proxy.Start(type);
        // A type whose daemon reports Missing is skipped rather than failed.
        if (proxy.daemon.Missing())
            continue;
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        msgs.clear();
        // The simulator is reset for each type, so RequestPaths shows only this pass's login.
        sim.Reset();
        Tfrm_PostSet dlg;
        dlg.show();
        dlg.cbbType->setCurrentIndex(type);
        dlg.edtAddress->setText("127.0.0.1");
        dlg.edtPort->setText(QString::number(proxy.Port()));
        // The same user and password the daemons were started with, so the authenticating proxies
        // accept the connection.
        dlg.edtUserName->setText("vemra");
        dlg.edtPassword->setText("s3cret");
        QTest::mouseClick(dlg.btntest, Qt::LeftButton);
        // A successful test shows one information message. The test sends exactly one /sys/login
        // request, and its body carries login.clientVer=3.
        EXPECT_EQ(texts(), QStringList{"成功连接到服务器！"});
        EXPECT_EQ(msgs.at(0).type, mtInformation);
        ASSERT_EQ(sim.RequestPaths(), QStringList{"/sys/login"});
        EXPECT_TRUE(sim.RequestBodies("/sys/login").first().contains("login.clientVer=3"));
        // Tested, not saved: the live client has it, the file has not.
        EXPECT_EQ(SmsApi->LinkType, type);
        EXPECT_EQ(ini("NetType"), "<absent>");
        // The test button is usable again once the connection test returns.
        EXPECT_TRUE(dlg.btntest->isEnabled());
    }
}

TEST_F(NetDialogTest, ConnectionTestUnreachableAndErrorReply)
{
    Tfrm_PostSet dlg;
    dlg.show();
    dlg.cbbType->setCurrentIndex(1);
    dlg.edtAddress->setText("127.0.0.1");
    // FreePort gives a port where no proxy listens, so the test cannot reach the gateway at all.
    dlg.edtPort->setText(QString::number(FreePort()));
    // A shorter timeout keeps the failing connection attempt brief.
    SmsApi->ReadTimeout = 2000;
    QTest::mouseClick(dlg.btntest, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"无法连接到服务器！"});
    // A failure at the proxy means the simulator saw no request.
    EXPECT_EQ(sim.RequestCount(), 0);

    // Any message of the gateway, even a refusal, shows it is reachable.
    ProxyDaemon tiny;
    // Started without user and password, unlike in the per-type test.
    const QString why = tiny.StartTinyproxy();
    if (tiny.Missing())
        GTEST_SKIP() << why.toStdString();
    // The fault makes /sys/login answer with an error message; the dialog still reports a
    // successful connection, because any reply proves the gateway is reachable.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"paths", QJsonArray{"/sys/login"}}, {"message", "账号已停用"}});
    msgs.clear();
    dlg.edtPort->setText(QString::number(tiny.Port()));
    QTest::mouseClick(dlg.btntest, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"成功连接到服务器！"});
}

TEST_F(NetDialogTest, CancelKeepsTheFileButNotTheTestedProxy)
{
    Tfrm_PostSet dlg;
    dlg.show();
    dlg.cbbType->setCurrentIndex(4);
    dlg.edtAddress->setText("127.0.0.1");
    dlg.edtPort->setText(QString::number(FreePort()));
    SmsApi->ReadTimeout = 1000;
    // Runs the connection test by calling the handler directly. The test puts type 4 into the live
    // client, Cancel then rejects the dialog, and the file is never written, while the client
    // keeps LinkType 4.
    dlg.btntestClick();
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(ini("NetType"), "<absent>");
    EXPECT_EQ(SmsApi->LinkType, 4);
}

TEST_F(NetDialogTest, PingAndTelnetPrintIntoTheirWindow)
{
    // PingHostOf drops a ":port" suffix and keeps plain host names. Anything with shell
    // characters, a space or a leading '-' gives an empty host.
    EXPECT_EQ(PingHostOf("127.0.0.1:8090"), "127.0.0.1");
    EXPECT_EQ(PingHostOf("gw1.vemra.example"), "gw1.vemra.example");
    EXPECT_EQ(PingHostOf("a;rm -rf /"), "");
    EXPECT_EQ(PingHostOf("-c1 x"), "");
    EXPECT_EQ(PingHostOf("-flood"), "");

    Tfrm_PostSet dlg;
    dlg.show();
    // The ping runs in a separate, non-modal test window that the dialog hands back through
    // LastTestWindow.
    QTest::mouseClick(dlg.btnPing, Qt::LeftButton);
    Tfrm_NetTest* w = dlg.LastTestWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isModal());
    QSignalSpy pinged(w, &Tfrm_NetTest::Done);
    // Finished is checked first, so a ping that ended before the spy was attached does not leave
    // the wait hanging.
    ASSERT_TRUE(w->Finished() || pinged.wait(20000));
    EXPECT_TRUE(w->Text().startsWith("ping 127.0.0.1")) << w->Text().toStdString();
    EXPECT_TRUE(w->Text().contains("127.0.0.1")) ;
    w->close();

    // The telnet test connects to the diagnostic host (a setting).
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // DiagnosticHost comes from the TelnetHost setting of NetWorkSet; a value containing a space
    // gives an empty host.
    IniFile().WriteString("NetWorkSet", "TelnetHost", "127.0.0.1");
    EXPECT_EQ(DiagnosticHost(), "127.0.0.1");
    TNetDiagnostic diag;
    QStringList lines;
    // Each output line of the diagnostic is collected, so the last line can be checked after each
    // attempt.
    QObject::connect(&diag, &TNetDiagnostic::Line, [&](const QString& l) { lines << l; });
    QSignalSpy done(&diag, &TNetDiagnostic::Finished);
    // Finished carries a success flag as its first argument: entry 0 belongs to this connect and
    // entry 1 to the one to a closed port.
    ASSERT_TRUE(diag.StartConnect(DiagnosticHost(), server.serverPort()));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_TRUE(lines.last().startsWith("已连接到 127.0.0.1")) << lines.join("|").toStdString();
    // A second connect, to a port nothing listens on, must report failure through the same object.
    const int closed = FreePort();
    ASSERT_TRUE(diag.StartConnect("127.0.0.1", closed));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.at(1).at(0).toBool());
    EXPECT_TRUE(lines.last().startsWith("无法连接到 127.0.0.1")) << lines.join("|").toStdString();
    IniFile().WriteString("NetWorkSet", "TelnetHost", "x y");
    EXPECT_EQ(DiagnosticHost(), "");
}

// --- password change ----------------------------------------------------------

TEST_F(NetDialogTest, PasswordLocalChecksInOrder)
{
    // Each row gives the three typed values, the expected text and the index of the field that
    // must get focus.
    struct Row {
        const char *oldPw, *newPw, *confirm, *text;
        int focus;  // 0 old, 1 new, 2 confirm
    };
    // The checks run in this order: an empty old password (whitespace counts as empty); an old
    // password different from CurrentPassword, whose text is not checked ("*"); an empty new
    // password; a new password shorter than six characters; an empty confirmation; and a mismatch.
    // A mismatch focuses the new-password field, not the confirmation.
    const Row rows[] = {
        {" ", "abcdef", "abcdef", "请输入原始密码！", 0},
        {"wrong", "abcdef", "abcdef", "*", 0},
        {"demo123", "", "abcdef", "请输入新的密码！", 1},
        {"demo123", "abcde", "abcde", "密码长度不得小于六位！", 1},
        {"demo123", "abcdef", " ", "请输入确认密码！", 2},
        {"demo123", "abcdef", "abcdeg", "两次密码输入不一致！", 1},
    };
    for (const Row& r : rows) {
        msgs.clear();
        TfrmModifyPassword dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        dlg.edtOldPW->setText(r.oldPw);
        dlg.edtNewPW->setText(r.newPw);
        dlg.edtChkPw->setText(r.confirm);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        ASSERT_EQ(msgs.size(), 1u) << r.newPw;
        // "*" stands for any text; only the message count, type and focus are checked for that
        // row.
        if (QLatin1String(r.text) != QLatin1String("*")) {
            EXPECT_EQ(msgs[0].text, QString::fromUtf8(r.text));
        }
        EXPECT_EQ(msgs[0].type, mtInformation);
        QLineEdit* focus[] = {dlg.edtOldPW, dlg.edtNewPW, dlg.edtChkPw};
        EXPECT_EQ(QApplication::focusWidget(), focus[r.focus]) << r.text;
        EXPECT_TRUE(dlg.isVisible());
    }
    // None of these local refusals may reach the gateway.
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(NetDialogTest, PasswordChangeOutcomes)
{
    struct Row {
        const char* name;
        QJsonObject fault;
        bool refuse;
        bool gatewayTakes;  // the account's digest is the new one afterwards
        bool clientTakes;   // CurrentPassword and the client follow
        bool accepted;
        const char* text;   // start of the message
        int type;
    };
    // Builds a fault that strikes /sys/modifyPwd once with the given mode and carries the error
    // message an "error" reply returns.
    auto strike = [](const char* mode) {
        return QJsonObject{{"mode", mode}, {"paths", QJsonArray{"/sys/modifyPwd"}}, {"times", 1}, {"message", "旧密码错误"}};
    };
    // Five outcomes. An accepted change. An error reply, where nothing changes. A dropped answer
    // after the gateway stored the new digest, where the client adopts the new password and
    // accepts with an information text. A 500 before the gateway took it, which gives a warning
    // and no change. A refused connection, where no request arrives and a warning is shown.
    const Row rows[] = {
        {"accepted", {}, false, true, true, true, "", mtInformation},
        {"refused", strike("error"), false, false, false, false, "旧密码错误", mtInformation},
        {"answer lost after the gateway took it", strike("drop"), false, true, true, true, "未收到修改密码的应答",
         mtInformation},
        {"answer lost before the gateway took it", strike("http500"), false, false, false, false, "修改密码失败",
         mtWarning},
        {"no answer at all", {}, true, false, false, false, "修改密码失败", mtWarning},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The account is recreated with demo123 for every row, so a change made by an earlier row
        // does not carry over; `before` is the digest to compare against.
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"password", "demo123"}});
        const QString before = sim.Account("demo").value("digest").toString();
        // Login state and client are set back to the old password together, since the dialog must
        // keep them equal.
        LoginState().CurrentPassword = SmsApi->Password = QStringLiteral("demo123");
        msgs.clear();
        sim.Reset();
        if (!r.fault.isEmpty())
            sim.SetFault(r.fault);
        if (r.refuse)
            sim.Refuse(true);
        TfrmModifyPassword dlg;
        dlg.show();
        dlg.edtOldPW->setText("demo123");
        // The new password is padded but the confirmation is not; the dialog trims before
        // comparing, and the gateway's digest must match Digest("newpass1").
        dlg.edtNewPW->setText(" newpass1 ");
        dlg.edtChkPw->setText("newpass1");
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        // Refusal is lifted as soon as the click returns, before the simulator's account is read.
        if (r.refuse)
            sim.Refuse(false);
        EXPECT_EQ(sim.RequestPaths().count("/sys/modifyPwd"), r.refuse ? 0 : 1);  // never sent twice
        const QString after = sim.Account("demo").value("digest").toString();
        EXPECT_EQ(after == TSms_API::Digest("newpass1"), r.gatewayTakes);
        EXPECT_EQ(after == before, !r.gatewayTakes);
        EXPECT_EQ(LoginState().CurrentPassword, r.clientTakes ? "newpass1" : "demo123");
        // Whatever the outcome, the client's password is the login state's.
        EXPECT_EQ(SmsApi->Password, LoginState().CurrentPassword);
        // Accepted means the dialog also closed; every failing row keeps it open.
        EXPECT_EQ(dlg.result() == QDialog::Accepted && !dlg.isVisible(), r.accepted);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].text.startsWith(QString::fromUtf8(r.text))) << msgs[0].text.toStdString();
        EXPECT_EQ(msgs[0].type, r.type);
        // The OK button is enabled again after every outcome.
        EXPECT_TRUE(dlg.btnOK->isEnabled());
    }
}

// --- enterprise registration ----------------------------------------------------

void FillRequired(Tfrm_RegInfo& d)
{
    // Fills the five fields registration requires; the padded company name lets the tests check
    // that it is trimmed before it is sent and stored.
    d.edtEpName->setText(" 维姆拉测试公司 ");
    d.edtLinkMan->setText("张三");
    d.edtPhone->setText("010-12345678");
    d.edtTel->setText("13800138000");
    d.edtManager->setText("李四");
}

TEST_F(NetDialogTest, ForcedRegistrationLetsTheLoginGoOn)
{
    // accStatus 1 makes the login open the registration dialog in mode 1; a completed registration
    // leaves the account at status 2.
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"accStatus", 1}});
    int shown = 0;
    // The hook stands in for running each dialog. Any dialog other than the registration is
    // rejected; the registration is checked, filled, confirmed with OK, and its result is returned
    // to the login.
    SetDialogHook([&](QDialog& d) {
        auto* reg = qobject_cast<Tfrm_RegInfo*>(&d);
        if (!reg)
            return int(QDialog::Rejected);
        ++shown;
        // Forced registration opens in mode 1 with an empty company name and the first trade
        // selected.
        EXPECT_EQ(reg->Mode(), 1);
        EXPECT_TRUE(reg->edtEpName->text().isEmpty());
        EXPECT_EQ(reg->cbbTrade->currentIndex(), 0);
        FillRequired(*reg);
        reg->edtAddress->setText(" 北京 ");
        // The trailing space in the trade is dropped in both the gateway profile and the local
        // row.
        reg->cbbTrade->setCurrentText("印刷出版 ");
        QTest::mouseClick(reg->btnOK, Qt::LeftButton);
        return reg->result();
    });
    ResetLoginState();
    Tfrm_Login::BannerAddress.clear();
    Tfrm_Login::NoticeAddress.clear();
    Tfrm_Login login;
    login.show();
    login.edtUserName->setText("demo");
    login.edtPassWord->setText("demo123");
    QTest::mouseClick(login.btnLogin, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    // After a completed forced registration the login is accepted and the program goes on, with
    // only the completion message shown.
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_FALSE(login.ProgramEnded());
    EXPECT_EQ(texts(), QStringList{"企业信息修改完成！"});
    const QJsonObject acc = sim.Account("demo");
    EXPECT_EQ(acc.value("accStatus").toInt(), 2);
    const QJsonObject profile = acc.value("profile").toObject();
    EXPECT_EQ(profile.value("accInst").toString(), "维姆拉测试公司");
    EXPECT_EQ(profile.value("accAddr").toString(), " 北京 ");  // as typed
    EXPECT_EQ(profile.value("accWorks").toString(), "印刷出版");
    // Exactly one TAccountInfo row is expected. Its password is stored protected, so it differs
    // from the plain text yet unprotects to demo123.
    QSqlQuery q(DM->MainCon);
    ASSERT_TRUE(q.exec("select FSmsAccount,FSmsPassword,FAccountName,FCompanyAddress,FWorks,FManager,FServerCord "
                       "from TAccountInfo"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "demo");
    EXPECT_NE(q.value(1).toString(), "demo123");
    EXPECT_EQ(UnprotectSecret(q.value(1).toString()), "demo123");
    EXPECT_EQ(q.value(2).toString(), "维姆拉测试公司");
    // The gateway got the address as typed, but the local row holds it trimmed.
    EXPECT_EQ(q.value(3).toString(), "北京");
    EXPECT_EQ(q.value(4).toString(), "印刷出版");
    EXPECT_EQ(q.value(5).toString(), "李四");
    EXPECT_FALSE(q.next());
}

TEST_F(NetDialogTest, ForcedRegistrationCancelAndEscape)
{
    // Cancel asks; Cancel on the question keeps the dialog, OK refuses.
    {
        // Mode 1, with `answer` set so that the exit question is answered with Cancel.
        Tfrm_RegInfo dlg(1);
        dlg.show();
        answer = mrCancel;
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].text, "您还没有完成账户注册，是否退出系统？");
        EXPECT_EQ(msgs[0].type, mtConfirmation);
        EXPECT_EQ(msgs[0].buttons, mbOKCancel);
        // Answering OK to the same question closes the dialog as rejected, with nothing
        // registered.
        answer = mrOk;
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.Registered());
    }
    // Escape refuses without a question; mode 0 cancels without one too.
    for (int mode : {1, 0}) {
        msgs.clear();
        Tfrm_RegInfo dlg(mode);
        dlg.show();
        // Escape closes the dialog in both modes and shows no message.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible()) << mode;
        EXPECT_TRUE(msgs.empty()) << mode;
    }
    // Through the login: a refused registration ends the program, no main window.
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"accStatus", 1}});
    // Every dialog the login opens gets Escape, so the forced registration is refused. The login
    // is then rejected, the program ends and the account stays at status 1.
    SetDialogHook([](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    Tfrm_Login::BannerAddress.clear();
    Tfrm_Login::NoticeAddress.clear();
    Tfrm_Login login;
    login.show();
    login.edtUserName->setText("demo");
    login.edtPassWord->setText("demo123");
    QTest::mouseClick(login.btnLogin, Qt::LeftButton);
    EXPECT_EQ(login.result(), QDialog::Rejected);
    EXPECT_TRUE(login.ProgramEnded());
    EXPECT_EQ(sim.Account("demo").value("accStatus").toInt(), 1);
}

TEST_F(NetDialogTest, RegistrationRequiredFieldsInOrder)
{
    // Expected warnings in the same order as the fields array below.
    const char* order[] = {"企业名称不能为空！", "企业联系人不能为空！", "联系电话不能为空！", "联系手机不能为空！",
                           "客户经理不能为空！"};
    Tfrm_RegInfo dlg(0);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QLineEdit* fields[] = {dlg.edtEpName, dlg.edtLinkMan, dlg.edtPhone, dlg.edtTel, dlg.edtManager};
    // Whitespace-only values count as empty, so every field starts out failing.
    for (QLineEdit* f : fields)
        f->setText("  ");
    // Each click reports only the first empty field and focuses it. Giving that field "x" exposes
    // the next one, so five clicks walk all five messages in order.
    for (int i = 0; i < 5; ++i) {
        msgs.clear();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        ASSERT_EQ(msgs.size(), 1u) << i;
        EXPECT_EQ(msgs[0].text, QString::fromUtf8(order[i]));
        EXPECT_EQ(msgs[0].type, mtWarning);
        EXPECT_EQ(QApplication::focusWidget(), fields[i]) << i;
        fields[i]->setText("x");
    }
    // The fifth field is filled after the last click and no further click follows, so the gateway
    // has never been asked.
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(NetDialogTest, RegistrationRefusedAndLocalSaveFailing)
{
    // A gateway error on /sys/register keeps the dialog open and unregistered, and shows the
    // gateway's message unchanged.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"paths", QJsonArray{"/sys/register"}}, {"message", "企业名称已存在"}});
    {
        Tfrm_RegInfo dlg(0);
        dlg.show();
        FillRequired(dlg);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.Registered());
        EXPECT_EQ(texts(), QStringList{"企业名称已存在"});
    }
    sim.ClearFault();
    msgs.clear();
    // With TAccountInfo dropped, the local save must fail after the gateway accepted the
    // registration.
    ExecSql(DM->MainCon, "drop table TAccountInfo");
    bool registered = false;
    // The hook casts every dialog to Tfrm_RegInfo; in this flow the registration dialog is the
    // only one opened.
    SetDialogHook([](QDialog& d) {
        auto& reg = static_cast<Tfrm_RegInfo&>(d);
        FillRequired(reg);
        QTest::mouseClick(reg.btnOK, Qt::LeftButton);
        return reg.result();
    });
    // The registration still counts as done. The local failure shows an error message before the
    // completion message, and its insert error is written to the error log.
    EXPECT_TRUE(ShowRegInfo(registered, 0));
    EXPECT_TRUE(registered);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].type, mtError);
    EXPECT_EQ(msgs[1].text, "企业信息修改完成！");
    EXPECT_TRUE(ErrorLogLines().last().contains("Tfrm_RegInfo.cxButton1Click insert Error "));
}

TEST_F(NetDialogTest, MenuRegistrationShowsTheStoredProfile)
{
    // Two stored profiles, for "demo" and "other". A mode-0 dialog shows the row of the current
    // user, "demo".
    TRegProfile p;
    p.EpName = "甲公司";
    p.Address = "上海";
    p.LinkMan = "王五";
    p.Phone = "021-1";
    p.Tel = "13900000000";
    p.Trade = "印刷出版 ";
    p.Manager = "赵六";
    SaveAccountInfo(DM->MainCon, "demo", "demo123", p, "N3136");
    TRegProfile other;
    other.EpName = "乙公司";
    SaveAccountInfo(DM->MainCon, "other", "x", other, "");
    Tfrm_RegInfo dlg(0);
    dlg.show();
    EXPECT_EQ(dlg.edtEpName->text(), "甲公司");
    EXPECT_EQ(dlg.edtAddress->text(), "上海");
    EXPECT_EQ(dlg.edtManager->text(), "赵六");
    // The stored trade keeps its trailing space here, and the combo box shows it as stored.
    EXPECT_EQ(dlg.cbbTrade->currentText(), "印刷出版 ");
    // Forced registration starts empty even when a row exists.
    Tfrm_RegInfo forced(1);
    forced.show();
    EXPECT_TRUE(forced.edtEpName->text().isEmpty());
    // A trade that is no longer listed selects nothing.
    p.Trade = "不存在";
    SaveAccountInfo(DM->MainCon, "demo", "demo123", p, "N3136");
    Tfrm_RegInfo again(0);
    again.show();
    EXPECT_EQ(again.cbbTrade->currentIndex(), -1);
    // The trade list has 41 names.
    EXPECT_EQ(TradeNames.size(), 41);
}

} // namespace
