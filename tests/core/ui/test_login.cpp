// The login dialog driven against the gateway simulator.
#include "GatewaySim.h"
#include "TempHome.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/LoginLogic.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/Login.h"
#include "core/ui/ShowMsg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gateway paths that a complete successful login requests, in this order. Tests compare the
// simulator's recorded paths against this list, so adding or reordering a login request means
// changing it.
const QStringList kFullLogin = {"/sys/qryServers", "/sys/login",     "/sys/qryServiceInfo",
                                "/sms/qrySmsConf", "/mms/qryMmsConf", "/sys/qryBalance"};

// Each test gets a fresh temporary home, a simulator started with --demo, a new TSms_API installed
// as the global SmsApi, cleared login state and a message responder that records messages instead
// of showing them.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the API object is created, and removed again in TearDown so later tests do
        // not inherit the simulator's address.
        qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
        api = std::make_unique<TSms_API>();
        SmsApi = api.get();
        // Login state and the static banner and notice addresses live for the whole process;
        // clearing them stops one test's values from reaching the next.
        ResetLoginState();
        Tfrm_Login::BannerAddress.clear();
        Tfrm_Login::NoticeAddress.clear();
        // RegistrationLauncher is a static that some tests replace; keeping the old value lets
        // TearDown put it back even when a test fails midway.
        savedLauncher = Tfrm_Login::RegistrationLauncher;
        // Answering mrOk at once means no message box waits for a user, and each message is kept
        // in msgs for the assertions.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
        sim.Reset();
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        Tfrm_Login::RegistrationLauncher = savedLauncher;
        SmsApi = nullptr;
        qunsetenv("VEMRA_HOSTS");
    }
    // Types the account and clicks 登录 in a fresh dialog; returns the dialog's result.
    int login(const QString& user, const QString& password, Tfrm_Login** keep = nullptr)
    {
        // A new dialog on every call, owned by dlg, so the pointer handed back through keep stays
        // valid until the next call to login.
        dlg = std::make_unique<Tfrm_Login>();
        dlg->show();
        dlg->edtUserName->setText(user);
        dlg->edtPassWord->setText(password);
        // The click runs the whole login before it returns, so the gateway requests are already
        // finished when the checks below run.
        QTest::mouseClick(dlg->btnLogin, Qt::LeftButton);
        if (keep)
            *keep = dlg.get();
        // A dialog that is still visible was neither accepted nor rejected and is reported as -1;
        // otherwise its QDialog result is returned.
        return dlg->isVisible() ? -1 : dlg->result();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const TMsgRecord& m : msgs)
            out << m.text;
        return out;
    }

    TempHome home;
    GatewaySim sim{{"--demo"}};
    std::unique_ptr<TSms_API> api;
    std::unique_ptr<Tfrm_Login> dlg;
    std::vector<TMsgRecord> msgs;
    std::function<bool()> savedLauncher;
};

TEST_F(LoginTest, SuccessfulLoginAsksTheGatewayInOrderAndFillsTheState)
{
    // The spaces around the name are trimmed before it is sent and stored, as the CurrentUser
    // check below shows.
    EXPECT_EQ(login(QStringLiteral("  demo "), QStringLiteral("demo123")), QDialog::Accepted);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(sim.RequestPaths(), kFullLogin);
    EXPECT_TRUE(sim.RequestBodies("/sys/login").first().contains("login.clientVer=1"));
    EXPECT_EQ(LoginState().CurrentUser, QStringLiteral("demo"));
    EXPECT_EQ(LoginState().CurrentPassword, QStringLiteral("demo123"));
    EXPECT_EQ(LoginState().ServiceCode, QStringLiteral("N3136"));
    EXPECT_EQ(LoginState().SmsSize, 70);
    EXPECT_EQ(LoginState().SmsSizeT, 58);
    EXPECT_EQ(LoginState().LongSmsSize, 191);
    EXPECT_EQ(LoginState().SmsPrice, 10);
    EXPECT_TRUE(LoginState().MmsEnabled);
    EXPECT_EQ(LoginState().Balance, 100000);
    EXPECT_FALSE(LoginState().ServiceInfo.isEmpty());
    // The server list that the simulator returns replaces the host list, leaving only the
    // simulator's own address.
    EXPECT_EQ(api->DomainNameList, QStringList{sim.HostPort()});
    // The name is remembered and pre-filled next time; the password is stored nowhere.
    EXPECT_EQ(IniFile().ReadString("AccountInfo", "sName", ""), QStringLiteral("demo"));
    // The password text must not appear in Default.Dll in the temporary home.
    EXPECT_FALSE(home.readFile("Default.Dll").contains("demo123"));
    // A second dialog, built after the successful login, reads the saved name back into the user
    // field.
    Tfrm_Login next;
    EXPECT_EQ(next.edtUserName->text(), QStringLiteral("demo"));
    EXPECT_EQ(next.windowTitle(), QStringLiteral("登录   Vemra V3.0.2.68"));
}

TEST_F(LoginTest, EmptyFieldsAreRefusedBeforeAnyGatewayCall)
{
    struct Row {
        const char* user;
        const char* password;
        const char* text;
        bool focusUser;
    };
    // Fields holding only spaces count as empty. Each refusal puts focus on the field at fault:
    // the user field for a missing name, the password field for a missing password.
    const Row rows[] = {
        {"", "demo123", "账户不能为空！", true},
        {"    ", "demo123", "账户不能为空！", true},
        {"demo", "", "密码不能为空！", false},
        {"demo", "   ", "密码不能为空！", false},
    };
    for (const Row& r : rows) {
        msgs.clear();
        Tfrm_Login* d = nullptr;
        EXPECT_EQ(login(QString::fromUtf8(r.user), QString::fromUtf8(r.password), &d), -1) << r.text;
        ASSERT_EQ(msgs.size(), 1u) << r.text;
        EXPECT_EQ(msgs[0].text, QString::fromUtf8(r.text));
        EXPECT_EQ(msgs[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(msgs[0].type, mtWarning);
        // Both branches are cast to QWidget* so the conditional has one type to compare with
        // focusWidget.
        EXPECT_EQ(d->focusWidget(), r.focusUser ? (QWidget*)d->edtUserName : (QWidget*)d->edtPassWord)
            << r.text;
        // grpFlash is the panel shown while the gateway is asked (see the hanging test); a refused
        // field must not leave it visible.
        EXPECT_FALSE(d->grpFlash->isVisible());
    }
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(LoginTest, EnterMovesToThePasswordThenLogsIn)
{
    Tfrm_Login d;
    d.show();
    d.edtUserName->setFocus();
    QTest::keyClicks(d.edtUserName, QStringLiteral("demo"));
    // Return in the name field only moves focus; Return in the password field runs the login, as a
    // click on the button does.
    QTest::keyClick(d.edtUserName, Qt::Key_Return);
    EXPECT_EQ(d.focusWidget(), d.edtPassWord);
    QTest::keyClicks(d.edtPassWord, QStringLiteral("demo123"));
    QTest::keyClick(d.edtPassWord, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(sim.RequestPaths(), kFullLogin);
}

TEST_F(LoginTest, AccountStatusDecidesTheWayOn)
{
    struct Row {
        int status;
        int registration; // -1 not asked for, 0 refused, 1 registered
        int result;       // dialog result, -1 still open
        QString message;
        QString serviceCode;
        bool nameSaved;
        QStringList paths;
    };
    const QStringList untilLogin = {"/sys/qryServers", "/sys/login"};
    // accStatus 2 logs straight in and keeps the gateway's service code. Status 1 asks the
    // registration launcher once: yes logs in, no rejects the dialog and ends the program; in both
    // cases the service code ends up empty. Status 3 stops with the disabled-account warning;
    // status 7 stops with a warning whose text is not checked ('*'). Only an accepted login saves
    // the name.
    const Row rows[] = {
        {2, -1, QDialog::Accepted, {}, "N3136", true, kFullLogin},
        {1, 1, QDialog::Accepted, {}, {}, true, kFullLogin},
        {1, 0, QDialog::Rejected, {}, {}, false, untilLogin},
        {3, -1, -1, QStringLiteral("账号已停用，请联系客服！"), {}, false, untilLogin},
        {7, -1, -1, QStringLiteral("*"), {}, false, untilLogin},
    };
    for (const Row& r : rows) {
        const std::string row = "accStatus " + std::to_string(r.status) + " registration " + std::to_string(r.registration);
        // Each row starts with no saved name, fresh state and a planted stale service code, so
        // what remains afterwards shows what that run wrote.
        IniFile().DeleteKey("AccountInfo", "sName");
        ResetLoginState();
        LoginState().ServiceCode = QStringLiteral("stale");
        msgs.clear();
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"accStatus", r.status}});
        int asked = 0;
        // Counts calls, so the test sees whether registration was offered; the return value is the
        // row's answer.
        Tfrm_Login::RegistrationLauncher = [&] {
            ++asked;
            return r.registration == 1;
        };
        Tfrm_Login* d = nullptr;
        EXPECT_EQ(login("demo", "demo123", &d), r.result) << row;
        EXPECT_EQ(asked, r.registration < 0 ? 0 : 1) << row;
        EXPECT_EQ(sim.RequestPaths(), r.paths) << row;
        if (r.message.isEmpty()) {
            EXPECT_TRUE(msgs.empty()) << row;
        } else {
            ASSERT_EQ(msgs.size(), 1u) << row;
            if (r.message != QLatin1String("*"))
                EXPECT_EQ(msgs[0].text, r.message) << row;
            EXPECT_EQ(msgs[0].type, mtWarning) << row;
        }
        // The service code is checked only for accepted rows and the refused-registration row;
        // rows that stop with a message leave it unchecked.
        if (r.result == QDialog::Accepted || r.registration == 0)
            EXPECT_EQ(LoginState().ServiceCode, r.serviceCode) << row;
        EXPECT_EQ(IniFile().ReadString("AccountInfo", "sName", "") == "demo", r.nameSaved) << row;
        // ProgramEnded is expected only on the row where registration was refused.
        EXPECT_EQ(d->ProgramEnded(), r.registration == 0) << row;
    }
}

TEST_F(LoginTest, FailingStepsStopOrOnlyShow)
{
    struct Row {
        const char* name;
        QJsonObject fault;
        QJsonObject account;
        bool stops;
        QString message; // empty: nothing shown
        int type;
        QStringList paths;
        bool mms = true;
    };
    // Builds a simulator fault: a mode (error, garbage, http500 or hang in this file) applied to
    // the listed path, with message used as the gateway's error text.
    auto fault = [](const char* mode, const char* path, const char* msg = "") {
        return QJsonObject{{"mode", mode}, {"paths", QJsonArray{path}}, {"message", msg}};
    };
    const QStringList two = {"/sys/qryServers", "/sys/login"};
    const QStringList four = {"/sys/qryServers", "/sys/login", "/sys/qryServiceInfo", "/sms/qrySmsConf"};
    // Errors that the gateway itself reports are shown with its own text, while HTTP and parse
    // failures show a fixed text. A login error is the only one shown as information rather than
    // as a warning. A service information failure is shown, but the login still goes on. MMS and
    // balance failures are silent and leave MmsEnabled false or Balance 0.
    const Row rows[] = {
        {"server list refused by the gateway", fault("error", "/sys/qryServers", "服务器维护中"), {}, true,
         QStringLiteral("服务器维护中"), mtWarning, {"/sys/qryServers"}},
        {"server list unreadable", fault("garbage", "/sys/qryServers"), {}, true, QStringLiteral("获取服务器列表失败"),
         mtWarning, {"/sys/qryServers"}},
        {"login answered with an error", fault("error", "/sys/login", "登录次数过多"), {}, true,
         QStringLiteral("登录次数过多"), mtInformation, two},
        {"login fails on the host", fault("http500", "/sys/login"), {}, true, QStringLiteral("登录失败"), mtWarning, two},
        // The server list is asked with the account already, so a wrong password stops there.
        {"wrong password", {}, {{"name", "demo"}, {"password", "other"}}, true, QStringLiteral("密码错误"), mtWarning,
         {"/sys/qryServers"}},
        {"service information fails", fault("http500", "/sys/qryServiceInfo"), {}, false,
         QStringLiteral("获取代理商信息失败"), mtWarning, kFullLogin},
        {"SMS sizes refused", fault("error", "/sms/qrySmsConf", "计费规则不存在"), {}, true,
         QStringLiteral("计费规则不存在"), mtWarning, four},
        {"SMS sizes fail on the host", fault("http500", "/sms/qrySmsConf"), {}, true,
         QStringLiteral("获取短信计费信息失败"), mtWarning, four},
        {"MMS sizes fail", fault("http500", "/mms/qryMmsConf"), {}, false, {}, 0, kFullLogin, false},
        {"MMS not enabled", {}, {{"name", "demo"}, {"mmsEnabled", false}}, false, {}, 0, kFullLogin, false},
        {"balance fails", fault("http500", "/sys/qryBalance"), {}, false, {}, 0, kFullLogin},
    };
    for (const Row& r : rows) {
        ResetLoginState();
        msgs.clear();
        sim.Reset();
        // Baseline account for every row; a row's own account object, when it has one, is set
        // after it.
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"password", "demo123"}, {"mmsEnabled", true}, {"accStatus", 2}});
        if (!r.account.isEmpty())
            sim.SetAccount(r.account);
        if (!r.fault.isEmpty())
            sim.SetFault(r.fault);
        Tfrm_Login* d = nullptr;
        const int result = login("demo", "demo123", &d);
        EXPECT_EQ(result, r.stops ? -1 : int(QDialog::Accepted)) << r.name;
        EXPECT_EQ(sim.RequestPaths(), r.paths) << r.name;
        if (r.message.isEmpty()) {
            EXPECT_TRUE(msgs.empty()) << r.name << ": " << texts().join('|').toStdString();
        } else {
            ASSERT_EQ(msgs.size(), 1u) << r.name;
            EXPECT_EQ(msgs[0].text, r.message) << r.name;
            EXPECT_EQ(msgs[0].type, r.type) << r.name;
            EXPECT_EQ(msgs[0].caption, QStringLiteral("提示")) << r.name;
        }
        // Whatever the outcome, the waiting panel is hidden and the override cursor is gone, so
        // any early return on failure must restore both.
        EXPECT_FALSE(d->grpFlash->isVisible()) << r.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << r.name;
        if (!r.stops) {
            EXPECT_EQ(LoginState().MmsEnabled, r.mms) << r.name;
            // Balance is 0 only when the balance request fails; otherwise it is the 100000 seen in
            // the successful-login test.
            EXPECT_EQ(LoginState().Balance, r.name == std::string("balance fails") ? 0 : 100000) << r.name;
        }
    }
}

TEST_F(LoginTest, HangingGatewayShowsTheHourglassThenTheFailure)
{
    // A read time-out of 800 ms against a 5000 ms hang on the server list: the click must come
    // back after about the time-out, well before the hang ends.
    api->ReadTimeout = 800;
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 5000}, {"paths", QJsonArray{"/sys/qryServers"}}});
    // Pumped between the steps: note what the dialog shows while it waits.
    QStringList seen;
    // A zero-interval timer fires whenever the event loop runs during the blocking login and
    // records the status label, the cursor shape and the panel's visibility at that moment. It
    // only sees anything if the login keeps processing events while it waits.
    QTimer probe;
    Tfrm_Login* d = nullptr;
    dlg = std::make_unique<Tfrm_Login>();
    d = dlg.get();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        seen << d->lblDisplay->text() + (c && c->shape() == Qt::WaitCursor ? "|wait" : "|normal")
                    + (d->grpFlash->isVisible() ? "|shown" : "|hidden");
    });
    probe.start(0);
    d->show();
    d->edtUserName->setText("demo");
    d->edtPassWord->setText("demo123");
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(d->btnLogin, Qt::LeftButton);
    const qint64 ms = t.elapsed();
    probe.stop();
    EXPECT_TRUE(seen.contains(QStringLiteral("正在获取服务器列表...|wait|shown"))) << seen.join(", ").toStdString();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, QStringLiteral("获取服务器列表失败"));
    // The lower bound sits a little under the 800 ms time-out, and the upper bound lies far below
    // the 5000 ms hang.
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 4000) << "no longer than the time-out";
    // After a failure the dialog stays open for another try.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LoginTest, ServerListOfTheGatewayKeepsOnlyHosts)
{
    const QString me = sim.HostPort();
    // The simulator's own address, a shell-like string, a URL, a duplicate, an out-of-range IPv4
    // address and an out-of-range port; only the simulator's address is kept, once.
    sim.Config(QJsonObject{{"servers", me + ", ;rm -rf /, http://evil/x, " + me + " 300.1.1.1:80 localhost:99999"}});
    EXPECT_EQ(login("demo", "demo123"), QDialog::Accepted);
    EXPECT_EQ(api->DomainNameList, QStringList{me});
    // The current host becomes the one kept entry.
    EXPECT_EQ(api->DomainName, me);

    // Nothing usable: the built-in hosts stay and the login goes on.
    sim.Config(QJsonObject{{"servers", "<script>, //"}});
    sim.Reset();
    EXPECT_EQ(login("demo", "demo123"), QDialog::Accepted);
    EXPECT_EQ(api->DomainNameList, QStringList{me});
}

TEST_F(LoginTest, CancelEndsTheProgram)
{
    Tfrm_Login d;
    d.show();
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Cancel both rejects the dialog and marks the program as ended, with no request sent.
    EXPECT_TRUE(d.ProgramEnded());
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(LoginTest, NetworkSettingsButtonOpensTheDialog)
{
    Tfrm_Login d;
    EXPECT_TRUE(d.btnNetSet->isEnabled());
    QString opened;
    // The hook records the settings dialog's title and rejects it at once, so no modal window
    // waits; closing the settings dialog does not end the program.
    SetDialogHook([&](QDialog& dialog) {
        opened = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(d.btnNetSet, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("网络设置"));
    EXPECT_FALSE(d.ProgramEnded());
}

TEST_F(LoginTest, ShowLoginReturnsWhetherTheLoginSucceeded)
{
    // ShowLogin passes its dialog to the hook, which plays the user here; ShowLogin's answer
    // follows the result that the hook returns.
    SetDialogHook([](QDialog& dialog) {
        auto& d = static_cast<Tfrm_Login&>(dialog);
        d.edtUserName->setText("demo");
        d.edtPassWord->setText("demo123");
        // Calls the click handler directly instead of simulating a mouse click.
        d.btnLoginClick();
        return d.result();
    });
    EXPECT_TRUE(ShowLogin());
    SetDialogHook([](QDialog& dialog) {
        static_cast<Tfrm_Login&>(dialog).btnCancelClick();
        return dialog.result();
    });
    EXPECT_FALSE(ShowLogin());
}

} // namespace

namespace {

// The exit flag and the balance query as the sequence hands them to the data module.
TEST_F(LoginTest, SequenceReportsTheErrorFlag)
{
    struct Row {
        int status;
        bool registered;
        std::vector<int> flags;
        int balanceQueries;
    };
    // Status 2 reports flag 1 and queries the balance. Status 1 with registration queries the
    // balance and reports no flag, while status 1 without it reports flag 2 and no balance. Status
    // 3 reports nothing.
    const Row rows[] = {{2, false, {1}, 1}, {1, true, {}, 1}, {1, false, {2}, 0}, {3, false, {}, 0}};
    for (const Row& r : rows) {
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"accStatus", r.status}});
        std::vector<int> flags;
        int balances = 0;
        QStringList shown;
        TLoginHooks hooks;
        hooks.SysErrorFlag = [&](int f) { flags.push_back(f); };
        hooks.QueryBalance = [&] { ++balances; };
        hooks.RegisterEnterprise = [&] { return r.registered; };
        hooks.Display = [&](const QString& t) { shown << t; };
        // TLoginSequence runs the gateway steps without the dialog; the hooks receive what the
        // dialog would show or act on.
        TLoginSequence seq(*api, hooks);
        const TLoginResult res = seq.Run("demo", "demo123");
        const std::string row = "status " + std::to_string(r.status);
        EXPECT_EQ(flags, r.flags) << row;
        EXPECT_EQ(balances, r.balanceQueries) << row;
        // The first displayed text is always the opening message; the MMS step's text appears only
        // on runs that reached the balance query.
        EXPECT_EQ(shown.value(0), QStringLiteral("正在登录服务器，请稍等......")) << row;
        EXPECT_TRUE(shown.contains(QStringLiteral("正在获取服务器列表..."))) << row;
        EXPECT_TRUE(shown.contains(QStringLiteral("正在登录服务器..."))) << row;
        EXPECT_EQ(shown.contains(QStringLiteral("正在获取彩信信息...")), r.balanceQueries == 1) << row;
        // Outcome from the other columns: a balance query means Success, flag 2 alone means
        // EndProgram, and anything else means Stopped; for example, status 3 has no flags and no
        // query, giving Stopped.
        EXPECT_EQ(res.Outcome, r.balanceQueries ? TLoginOutcome::Success
                               : r.flags == std::vector<int>{2} ? TLoginOutcome::EndProgram
                                                                : TLoginOutcome::Stopped)
            << row;
    }
}

} // namespace
