/*
 * Drives TSmsPipeline against GatewaySim, a simulated gateway, and a fixture database. Each test
 * checks which folder each stored message ends in, what the gateway received, and the questions,
 * summary, status and log texts the user sees. SendTest's hooks record every question in msgs and
 * answer it through answer or a default, and also record status texts, refreshes and send-button
 * states. folders() counts TSendSmsList rows per folder: in these tests 1 keeps unsent or unknown
 * rows, 2 sent ones, 3 drafts and 5 failed ones. Table-driven tests call freshCase before each row
 * so one row's messages and requests do not leak into the next.
 */
#include "messaging/SmsSend.h"

#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "messaging/ExcelSms.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {
// Returns "138" followed by i padded to 8 digits, e.g. mobile(7) gives 13800000007.
QString mobile(int i)
{
    return QStringLiteral("138") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}

// Each row's text is the number, four spaces and a name, checked, with contact id 0. The send path
// reads the number from the start of that text.
QList<TRecipientRow> mobileRows(int n)
{
    QList<TRecipientRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append(TRecipientRow{mobile(i) + QStringLiteral("    客户"), true, 0});
    return rows;
}

class SendTest : public ::testing::Test {
protected:
    // Points api at the simulator's demo account and logs in. TearDown resets the login state so
    // no test inherits another's.
    void SetUp() override
    {
        UseDemoAccount(api, sim);
        UseDemoLogin();
    }
    void TearDown() override { ResetLoginState(); }

    // Every callback writes into the fixture's fields. Ask appends each question before answering
    // it, so msgs holds every question and message in the order shown.
    TPipelineHooks hooks()
    {
        TPipelineHooks h;
        h.Db = fx.db();
        h.Api = &api;
        h.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            if (answer)
                return answer(r);
            // With no answer set, yes/no questions get Yes and all others OK.
            return int(r.buttons == mbYesNo || r.buttons == mbYesNoCancel ? mrYes : mrOk);
        };
        h.StatusText = [this](const QString& s) { status << s; };
        h.RefreshInfoCount = [this] { ++refreshes; };
        h.EnableSendButtons = [this](bool on) { buttons << on; };
        return h;
    }

    // The text is chars copies of one CJK character, with page sizes 70 and 58. In the bulk test,
    // 80 characters over a 70-character page make each number cost two messages, so 2500 numbers
    // give 5000 messages and 50000 points.
    TComposeInput input(int numbers, int chars)
    {
        TComposeInput in;
        in.Text = QString(chars, QChar(0x4E2D));
        in.MobileRows = mobileRows(numbers);
        in.SaveNumberFile = false;
        in.Pages.SmsSize = 70;
        in.Pages.SmsSizeT = 58;
        return in;
    }

    // Folder id mapped to its number of message rows. Folders with no rows are absent, so an empty
    // map means nothing was stored.
    QMap<int, int> folders()  // folder -> rows
    {
        QMap<int, int> m;
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec(QStringLiteral("select FFolderId,count(*) from TSendSmsList group by FFolderId")));
        while (q.next())
            m[q.value(0).toInt()] = q.value(1).toInt();
        return m;
    }

    // Text of the last question or message, or empty if none was shown.
    QString lastMessage() const { return msgs.isEmpty() ? QString() : msgs.last().text; }

    // A table's next row starts without the rows, requests and messages of the last.
    void freshCase()
    {
        // Phone rows are deleted before the message rows they belong to. status is not cleared
        // here.
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsPhoneList"));
        QSqlQuery(fx.db()).exec(QStringLiteral("delete from TSendSmsList"));
        sim.Reset();
        msgs.clear();
    }
    // "您好", personalised as "<%姓名%>您好" (mode 3); no recipients yet.
    static TComposeInput greeting(int mode)
    {
        TComposeInput in;
        in.SendSmsMode = mode;
        in.Text = mode == 3 ? QStringLiteral("<%姓名%>您好") : QStringLiteral("您好");
        in.SaveNumberFile = false;
        in.Fields.All = {QStringLiteral("FName")};
        in.Fields.AllDisp = {QStringLiteral("姓名")};
        return in;
    }
    // Contacts 客户0.. with the numbers mobile(0).., their ids in order.
    QList<int> addContacts(int n)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)"));
        QList<int> ids;
        for (int i = 0; i < n; ++i) {
            q.bindValue(QStringLiteral(":a1"), QStringLiteral("客户%1").arg(i));
            q.bindValue(QStringLiteral(":a2"), mobile(i));
            EXPECT_TRUE(q.exec());
            ids << q.lastInsertId().toInt();
        }
        return ids;
    }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    QList<TMsgRecord> msgs;
    QStringList status;
    QList<bool> buttons;
    int refreshes = 0;
    // When set, decides every question; when null, the default answers in hooks() apply.
    std::function<int(const TMsgRecord&)> answer;
};
} // namespace

TEST_F(SendTest, BulkSendMovesRowsAndReports)
{
    // 2500 numbers of 80 characters: the long-SMS offer is answered Yes, so the text goes as two
    // pages of ordinary SMS.
    TSmsPipeline p(hooks());
    ASSERT_EQ(p.SendNow(input(2500, 80)), TSendOutcome::Done);

    // The long-SMS offer (answered Yes), the cost quote, then the summary.
    ASSERT_EQ(msgs.size(), 3);
    EXPECT_EQ(msgs[0].buttons, int(mbYesNoCancel));
    EXPECT_EQ(msgs[1].text, QStringLiteral("本次将发送5000条，预计产生费用50000点！！！\r\n是否确定发送？"));
    EXPECT_EQ(msgs[1].buttons, int(mbOKCancel));
    EXPECT_EQ(msgs[2].text, QStringLiteral("本次共发送短信5000条，成功5000条，失败0条，扣费50000点。"));
    EXPECT_EQ(msgs[2].type, int(mtInformation));
    EXPECT_EQ(status, QStringList{QStringLiteral("发送成功5000条，发送失败0")});
    EXPECT_EQ(refreshes, 1);
    // The send buttons are disabled for the send and enabled once after it.
    EXPECT_EQ(buttons, (QList<bool>{false, true}));

    // Six requests: each page goes to all numbers in packages of at most 1000 (1000, 1000, 500).
    // The first three carry the 70-character first page and the next three the 10-character rest.
    // pkgNum runs 1..6 across both pages while pkgCount stays 1.
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 6);
    const int sizes[] = {1000, 1000, 500, 1000, 1000, 500};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject s = sent[i].toObject();
        EXPECT_EQ(s[QStringLiteral("pkgNum")].toVariant().toInt(), i + 1);
        EXPECT_EQ(s[QStringLiteral("pkgCount")].toVariant().toInt(), 1);
        EXPECT_EQ(s[QStringLiteral("batchNum")].toString(), p.BatchNum);
        EXPECT_EQ(s[QStringLiteral("sendType")].toVariant().toInt(), 1);
        EXPECT_EQ(s[QStringLiteral("schTime")].toString(), QString());
        EXPECT_EQ(s[QStringLiteral("mobiles")].toString().split(QLatin1Char(',')).size(), sizes[i]);
        EXPECT_EQ(GetLen(s[QStringLiteral("smsContent")].toString()), i < 3 ? 70 : 10);
    }
    // SendNow leaves a 14-digit batch number, which every request carries.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}$")).match(p.BatchNum).hasMatch());
    // One TSendSmsList row per package, all six in the sent folder.
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 6}}));

    // The system log row and the balance read back afterwards.
    EXPECT_EQ(fx.scalar(QStringLiteral("select FLogContent from TSysLog")).toString(),
              QStringLiteral("发送成功5000条，发送失败0"));
    EXPECT_EQ(fx.scalar(QStringLiteral("select FLogType from TSysLog")).toString(), QStringLiteral("发送短信"));
    EXPECT_EQ(fx.scalar(QStringLiteral("select FOp from TSysLog")).toString(), QStringLiteral("demo"));
    EXPECT_EQ(LoginState().Balance, 50000);
    EXPECT_EQ(AccountLineText(), QStringLiteral("账号：demo  余额：50000点。可发短信：5000条。"));
}

// One send of three packages per kind of reply. Whatever the reply, the summary's
// failed count is the numbers in the failed folder, and the log row, the status bar
// and the message say the same counts; a refusal's reason is shown once and logged.
TEST_F(SendTest, SummaryMatchesTheFoldersForEveryKindOfReply)
{
    // s, f and unknown are the expected succeeded, failed and unknown counts. rows is the expected
    // folder map. lowBalance says whether the summary must be a warning naming low balance.
    struct Case {
        const char* name;
        QJsonObject fault;
        int s, f, unknown;
        QMap<int, int> rows;   // folder -> rows
        QString reason;        // the gateway's reason in the message; '' none
        bool lowBalance;
    };
    const QJsonArray sendPath{QStringLiteral("/sms/sendSms")};
    // The fault applies only to /sms/sendSms and only after one send, so the first of the three
    // 1000-number packages is accepted and the other two meet the fault.
    auto afterOne = [&](const char* mode, const QString& message = {}) {
        QJsonObject o{{QStringLiteral("mode"), QLatin1String(mode)}, {QStringLiteral("paths"), sendPath},
                      {QStringLiteral("failAfterSends"), 1}, {QStringLiteral("trickleMs"), 400}};
        if (!message.isEmpty())
            o.insert(QStringLiteral("message"), message);
        return o;
    };
    // "accepted with failed numbers" sets 990/10 in every reply, so three packages give 2970 and
    // 30 while all three rows stay in folder 2. The error-status, no-reply and trickling cases
    // leave two packages unknown in folder 1. "no gateway reachable" fails all three into folder
    // 5.
    const QList<Case> cases = {
        {"accepted", QJsonObject{{QStringLiteral("mode"), QStringLiteral("none")}}, 3000, 0, 0, {{2, 3}}, {}, false},
        {"accepted with failed numbers",
         QJsonObject{{QStringLiteral("mode"), QStringLiteral("none")},
                     {QStringLiteral("set"), QJsonObject{{QStringLiteral("succeedNum"), QStringLiteral("990")},
                                                         {QStringLiteral("failedNum"), QStringLiteral("10")}}}},
         2970, 30, 0, {{2, 3}}, {}, false},
        {"refused without counts", afterOne("error", QStringLiteral("账号已停用")), 1000, 2000, 0, {{2, 1}, {5, 2}},
         QStringLiteral("账号已停用"), false},
        {"refused with counts",
         QJsonObject{{QStringLiteral("mode"), QStringLiteral("none")},
                     {QStringLiteral("set"), QJsonObject{{QStringLiteral("replyCode"), QStringLiteral("2")}}}},
         0, 3000, 0, {{5, 3}}, QStringLiteral("发送成功"), false},
        {"refused for the balance", afterOne("error", QStringLiteral("余额不足")), 1000, 2000, 0, {{2, 1}, {5, 2}}, {},
         true},
        {"error status", afterOne("http500"), 1000, 0, 2000, {{1, 2}, {2, 1}}, {}, false},
        {"no reply", afterOne("garbage"), 1000, 0, 2000, {{1, 2}, {2, 1}}, {}, false},
        {"trickling reply", afterOne("trickle"), 1000, 0, 2000, {{1, 2}, {2, 1}}, {}, false},
        // Last: the listener needs a moment to come back after it.
        {"no gateway reachable", QJsonObject{{QStringLiteral("mode"), QStringLiteral("refuse")}}, 0, 3000, 0,
         {{5, 3}}, {}, false},
    };
    api.ReadTimeout = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tables, the simulator and the recorded texts are reset per case, and the account is set
        // to the same balance each time.
        for (const char* t : {"TSendSmsList", "TSendSmsPhoneList", "TSysLog"})
            fx.exec(QStringLiteral("delete from ") + QLatin1String(t));
        sim.Reset();
        sim.SetAccount(QJsonObject{{QStringLiteral("name"), QStringLiteral("demo")}, {QStringLiteral("balance"), 100000}});
        sim.SetFault(c.fault);
        msgs.clear();
        status.clear();
        // Only error-log lines added after this count belong to this case's send.
        const int logLines = int(ErrorLogLines().size());
        TSmsPipeline p(hooks());
        ASSERT_EQ(p.SendNow(input(3000, 10)), TSendOutcome::Done);
        // The fault is cleared as soon as the send returns, so it cannot touch later cases.
        sim.Reset();

        const TSendSummary& sum = p.LastSummary();
        EXPECT_EQ(sum.Succeeded, c.s);
        EXPECT_EQ(sum.Failed, c.f);
        EXPECT_EQ(sum.Unknown, c.unknown);
        EXPECT_EQ(sum.Unsent, 0);
        EXPECT_EQ(folders(), c.rows);
        // Each failed-folder row holds its package's 1000 phone rows.
        EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList p join TSendSmsList l "
                                           "on p.FSmsId=l.FSSLId where l.FFolderId=5"))
                      .toInt(),
                  c.rows.value(5) * 1000);
        // Only a reply that accepted its package may count failed numbers outside the failed folder.
        const int failedInSentRows = c.fault.contains(QStringLiteral("set")) && c.rows.value(5) == 0 ? 30 : 0;
        EXPECT_EQ(sum.Failed - failedInSentRows, c.rows.value(5) * 1000);
        // The log row, the single status text and the summary must all start with the same
        // succeeded and failed counts.
        const QString counts = QStringLiteral("发送成功") + QString::number(c.s) + QStringLiteral("条，发送失败")
                               + QString::number(c.f);
        EXPECT_TRUE(fx.scalar(QStringLiteral("select FLogContent from TSysLog")).toString().startsWith(counts));
        ASSERT_EQ(status.size(), 1);
        EXPECT_TRUE(status[0].startsWith(counts));
        EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("本次共发送短信") + QString::number(c.s + c.f)
                                             + QStringLiteral("条，成功") + QString::number(c.s)
                                             + QStringLiteral("条，失败") + QString::number(c.f) + QStringLiteral("条")))
            << lastMessage().toStdString();
        EXPECT_EQ(msgs.last().type, c.lowBalance ? mtWarning : mtInformation);
        EXPECT_EQ(lastMessage().contains(QStringLiteral("账户余额不足")), c.lowBalance);
        const QString reasonLine = QStringLiteral("网关拒绝发送：") + c.reason;
        const QString newLog = ErrorLogLines().mid(logLines).join(QLatin1Char('\n'));
        if (c.reason.isEmpty()) {
            EXPECT_FALSE(lastMessage().contains(QStringLiteral("网关拒绝发送")));
        } else {
            // Once, however many packages it refused.
            EXPECT_EQ(lastMessage().count(reasonLine), 1) << lastMessage().toStdString();
            EXPECT_EQ(newLog.count(reasonLine), 1) << newLog.toStdString();
        }
    }
}

TEST_F(SendTest, GatewayFailingPartWayLosesNothing)
{
    TSmsPipeline p(hooks());
    // The first two packages are answered normally, the later three with an HTTP 500 status.
    sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("http500")},
                             {QStringLiteral("failAfterSends"), 2}});
    // 5000 numbers of 10 characters make five packages of 1000.
    ASSERT_EQ(p.SendNow(input(5000, 10)), TSendOutcome::Done);
    // Two packages went through; the three that a host answered with an error status
    // reached a gateway: their outcome is unknown, they stay claimed in the outbox and
    // are counted apart, never as failed or unsent.
    EXPECT_EQ(folders(), (QMap<int, int>{{1, 3}, {2, 2}}));
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList where FSendState=1")).toInt(), 3);
    // Five requests in all: each package with an error status reached the gateway once and was not
    // sent again.
    EXPECT_EQ(sim.RequestBodies(QStringLiteral("/sms/sendSms")).size(), 5);
    EXPECT_EQ(lastMessage(), QStringLiteral("本次共发送短信2000条，成功2000条，失败0条，扣费20000点。\r"
                                            "3000条发送结果未知（网关未答复，可能已发出），保存在发件箱中，不会自动重发。"));
    EXPECT_EQ(p.LastSummary().Unknown, 3000);
    EXPECT_EQ(p.LastSummary().Unsent, 0);
    // All 5000 phone rows are kept, spread over exactly five message rows.
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList")).toInt(), 5000);
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(distinct FSmsId) from TSendSmsPhoneList")).toInt(), 5);
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("发送失败")));
}

// A host that takes the request and never answers: that package's outcome is unknown
// (not resent, not failed), the next packages go to the second host, and the window
// is pumped all the while.
TEST_F(SendTest, HungHostCostsOnePackageAndTheRestGoToTheNextHost)
{
    GatewaySim second{{QStringLiteral("--demo")}};
    // Two hosts, with the hanging simulator first and the default.
    api.DomainNameList = QStringList{sim.HostPort(), second.HostPort()};
    api.DomainName = sim.HostPort();
    api.DefaultSvrIndex = 0;
    api.ReadTimeout = 1500;
    // The first host takes /sms/sendSms requests and holds them for 30 s, far past the 1.5 s
    // ReadTimeout.
    sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("hang")},
                             {QStringLiteral("hangMs"), 30000},
                             {QStringLiteral("paths"), QJsonArray{QStringLiteral("/sms/sendSms")}}});
    TPipelineHooks h = hooks();
    int pumps = 0;
    h.Pump = [&] { ++pumps; };
    TSmsPipeline p(h);
    ASSERT_EQ(p.SendNow(input(3000, 10)), TSendOutcome::Done);
    // One request reached the hung host, and the remaining two packages went to the second host.
    EXPECT_EQ(sim.RequestBodies(QStringLiteral("/sms/sendSms")).size(), 1);
    EXPECT_EQ(second.RequestBodies(QStringLiteral("/sms/sendSms")).size(), 2);
    EXPECT_EQ(folders(), (QMap<int, int>{{1, 1}, {2, 2}}));
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList where FFolderId=1 and FSendState=1")).toInt(),
              1);
    EXPECT_EQ(p.LastSummary().Unknown, 1000);
    EXPECT_EQ(p.LastSummary().Failed, 0);
    EXPECT_FALSE(lastMessage().contains(QStringLiteral("未发送保存在发件箱中")));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("发送结果未知")));
    // About every 50 ms of the 1.5 s wait, not only once per package.
    EXPECT_GT(pumps, 10);
    // The hang is cleared before the simulators are torn down.
    sim.ClearFault();
}

TEST_F(SendTest, GatewayDownStopsNothingAndEveryRowEndsInOneFolder)
{
    TSmsPipeline p(hooks());
    // Stores the rows without sending, so SendSmss below sends only what is already stored.
    ASSERT_TRUE(p.SendSmsStoreData(input(2500, 80), 1, QString()));
    sim.Refuse(true);
    api.ReadTimeout = 2000;
    // SendSmss is run directly here, so the batch number is set by hand to a 14-digit value of the
    // shape SendNow leaves.
    p.BatchNum = QStringLiteral("20300101000000");
    ASSERT_TRUE(p.SendSmss());
    // All six packages of 2500 numbers by two pages end in the failed folder.
    EXPECT_EQ(folders(), (QMap<int, int>{{5, 6}}));
    EXPECT_EQ(lastMessage(), QStringLiteral("本次共发送短信5000条，成功0条，失败5000条，扣费0点。"));
    // A second run of the same stored rows sends nothing again.
    sim.Refuse(false);
    // The rows now in the failed folder are not picked up again, so no request reaches the
    // now-accepting gateway.
    ASSERT_TRUE(p.SendSmss());
    EXPECT_EQ(sim.Sent().size(), 0);
}

TEST_F(SendTest, ReentryFromThePumpNeverSendsTwice)
{
    TPipelineHooks h = hooks();
    TSmsPipeline* self = nullptr;
    int reentries = 0;
    // Pump is called while the send runs. Each call re-enters the pipeline, and every entry point
    // must refuse while SmsSendRunning stays true.
    h.Pump = [&] {
        if (!self)
            return;
        // A timer or a second click running the loop again while it runs.
        EXPECT_FALSE(self->SendSmss());
        EXPECT_EQ(self->SendNow(input(1, 5)), TSendOutcome::Busy);
        EXPECT_EQ(self->Draft(input(1, 5)), TSendOutcome::Busy);
        EXPECT_TRUE(SmsSendRunning());
        ++reentries;
    };
    TSmsPipeline p(h);
    self = &p;
    // 3500 numbers give four packages (1000, 1000, 1000, 500). At least four re-entries and
    // exactly four requests show that no re-entry started another send.
    ASSERT_EQ(p.SendNow(input(3500, 10)), TSendOutcome::Done);
    EXPECT_GE(reentries, 4);
    EXPECT_EQ(sim.Sent().size(), 4);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 4}}));
    EXPECT_FALSE(SmsSendRunning());
}

TEST_F(SendTest, SendNowRefusals)
{
    struct Case {
        const char* name;
        TComposeInput in;
        std::function<int(const TMsgRecord&)> answer;
        TSendOutcome outcome;
        QString firstMsg;
        QString caption;
    };
    // Text of only spaces and a line break counts as empty.
    TComposeInput empty = input(2, 10);
    empty.Text = QStringLiteral("  \r\n");
    TComposeInput noRows = input(0, 10);
    TComposeInput forbidden = input(2, 10);
    forbidden.Text = QStringLiteral("请勿赌博");
    const auto cancel = [](const TMsgRecord&) { return int(mrCancel); };
    // No is given only to the three-button long-SMS offer; every other question gets OK.
    const auto no = [](const TMsgRecord& r) { return int(r.buttons == mbYesNoCancel ? mrNo : mrOk); };
    const QString longQuestion = QStringLiteral(
        "短信内容超过一条短信，Vemra提醒您发长信。\r\n（是：不发长信，继续发送；否：直接转长信；取消：取消发送）是否继续？");
    // In each case the first question names the refusal or the question that was declined, under
    // the same caption. The outcome tells the caller whether to focus the text, stop, or hand over
    // to long SMS.
    const Case cases[] = {
        {"empty text", empty, nullptr, TSendOutcome::FocusText, QStringLiteral("短信内容不能为空！"), "提示"},
        {"no rows", noRows, nullptr, TSendOutcome::Stopped, QStringLiteral("手机号码不能为空！"), "提示"},
        {"forbidden words", forbidden, nullptr, TSendOutcome::FocusText,
         QStringLiteral("短信内容里包含非法字符！非法字符为：赌博"), "提示"},
        {"cost quote cancelled", input(2, 10), cancel, TSendOutcome::Stopped,
         QStringLiteral("本次将发送2条，预计产生费用20点！！！\r\n是否确定发送？"), "提示"},
        {"long SMS offer: no hands over", input(2, 80), no, TSendOutcome::LongSmsHandOver, longQuestion, "提示"},
        {"long SMS offer: cancel", input(2, 80), cancel, TSendOutcome::Stopped, longQuestion, "提示"},
    };
    for (const Case& c : cases) {
        msgs.clear();
        answer = c.answer;
        TSmsPipeline p(hooks());
        EXPECT_EQ(p.SendNow(c.in), c.outcome) << c.name;
        ASSERT_FALSE(msgs.isEmpty()) << c.name;
        EXPECT_EQ(msgs[0].text, c.firstMsg) << c.name;
        EXPECT_EQ(msgs[0].caption, c.caption) << c.name;
        // No refused case stores a row, and no request reaches the gateway across all cases.
        EXPECT_TRUE(folders().isEmpty()) << c.name;
    }
    EXPECT_EQ(sim.Sent().size(), 0);
}

// What the store would refuse, and a send to nobody but blacklisted numbers, is refused
// before the user is asked anything (cost quote, long-SMS offer, time, the spreadsheet's
// question) and before any gateway request: the refusal is the one message.
TEST_F(SendTest, RefusedBeforeAnythingIsAsked)
{
    const QList<int> ids = addContacts(3);
    enum Path { SendNow, Timed, Excel };
    struct Case {
        const char* name;
        Path path;
        int mode;
        bool longSms;
        QStringList blocked;    // the black list
        QList<int> rows;        // listed contacts (their numbers)
        std::function<void(TComposeInput&)> change;
        QString said;           // the one message (its start)
    };
    // overLimit allows 2 personalised messages for 3 listed contacts. noField names a placeholder
    // absent from Fields. longSignature puts a 72-character signature, 70 plus two brackets, on
    // every page.
    const auto overLimit = [](TComposeInput& in) { in.PersonalLimit = 2; };
    const auto noField = [](TComposeInput& in) { in.Text = QStringLiteral("<%无此字段%>您好"); };
    const auto longSignature = [](TComposeInput& in) {
        in.Text = QString(80, QChar(0x4E2D));
        in.Pages.UseSignature = true;
        in.Pages.SignatureEveryPage = true;
        in.Pages.Signature = QStringLiteral("[") + QString(70, QChar(0x7B7E)) + QStringLiteral("]");
    };
    const QString limit = QStringLiteral("个性短信每次发送不能超出500条！");
    const QString syntax = QStringLiteral("语法错误,无此字段替换字段不存在！");
    const QStringList all{mobile(0), mobile(1), mobile(2)};
    const Case cases[] = {
        {"personalised over the limit", SendNow, 3, false, {}, {0, 1, 2}, overLimit, limit},
        {"personalised, a field that is not there", SendNow, 3, false, {}, {0, 1}, noField, syntax},
        {"personalised timed, a field that is not there", Timed, 3, false, {}, {0, 1}, noField, syntax},
        {"bulk, no room left beside the signature", SendNow, 1, false, {}, {0, 1}, longSignature,
         SignatureTooLongText},
        {"bulk, every number blacklisted", SendNow, 1, false, all, {0, 1, 2}, nullptr, AllBlockedSmsText},
        {"reply to a blacklisted sender", SendNow, 1, false, {mobile(1)}, {1}, nullptr, AllBlockedSmsText},
        {"long SMS, every number blacklisted", SendNow, 1, true, all, {0, 2}, nullptr, AllBlockedSmsText},
        {"personalised, every contact blacklisted", SendNow, 3, false, all, {0, 1, 2}, nullptr, AllBlockedSmsText},
        {"timed, every number blacklisted", Timed, 1, false, all, {0, 1}, nullptr, AllBlockedSmsText},
        {"spreadsheet SMS, every row blacklisted", Excel, 1, false, all, {0, 1, 2}, nullptr, AllBlockedSmsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        int timeAsked = 0;
        TPipelineHooks h = hooks();
        h.LongSms = c.longSms;
        // Counts every time the send time would be asked; every case must leave it at 0.
        h.ShowSmsTime = [&timeAsked](QString& t, int& m) {
            ++timeAsked;
            t = QStringLiteral("2030-01-02 03:04:05");
            m = 1;
            return true;
        };
        TComposeInput in = greeting(c.mode);
        in.BlackList = TBlackList(c.blocked);
        // Long SMS uses 191-character pages without the PHS rows.
        if (c.longSms) {
            in.Pages.SmsSize = 191;
            in.Pages.WithPhs = false;
        }
        // Rows carry the contact's number, name and id, as a picker would list them.
        for (int r : c.rows)
            in.MobileRows.append(TRecipientRow{mobile(r) + QStringLiteral("    客户%1").arg(r), true, ids[r]});
        if (c.change)
            c.change(in);
        TSmsPipeline p(h);
        TExcelSmsRows grid;
        TSendOutcome o;
        // The spreadsheet path takes its recipients and texts from the grid rather than from
        // MobileRows.
        if (c.path == Excel) {
            QList<TExcelSmsRow> rows;
            for (int r : c.rows)
                rows << TExcelSmsRow{mobile(r), QStringLiteral("您好"), {}};
            grid.Append(rows);
            o = p.ExcelSend(grid, in);
        } else {
            o = c.path == Timed ? p.TimedSend(in) : p.SendNow(in);
        }
        EXPECT_EQ(o, TSendOutcome::Stopped);
        // Exactly one message: the refusal, with no quote, offer or question before it.
        EXPECT_EQ(msgs.size(), 1) << (msgs.isEmpty() ? std::string() : msgs.first().text.toStdString());
        if (!msgs.isEmpty()) {
            EXPECT_TRUE(msgs.first().text.startsWith(c.said)) << msgs.first().text.toStdString();
            EXPECT_EQ(msgs.first().caption, QStringLiteral("提示"));
        }
        EXPECT_EQ(timeAsked, 0);
        EXPECT_EQ(sim.RequestCount(), 0);
        EXPECT_TRUE(folders().isEmpty());
        // A refused spreadsheet send leaves every row in the grid; other paths have an empty grid.
        EXPECT_EQ(grid.Count(), c.path == Excel ? int(c.rows.size()) : 0) << "the rows stay in the grid";
    }
}

// A store that keeps nothing names as many numbers as the question before it counted:
// the blacklisted ones are never sent, so they are not among the unsent.
TEST_F(SendTest, ARefusedStoreCountsWhatTheQuestionCounted)
{
    enum Path { SendNow, Excel };
    struct Case {
        const char* name;
        Path path;
        QString asked;
    } const cases[] = {
        {"bulk send", SendNow, QStringLiteral("本次将发送2条，预计产生费用20点！！！\r\n是否确定发送？")},
        {"spreadsheet SMS", Excel, QStringLiteral("您当前要发送的手机号码为:2个,短信条数为:2,您确定要发送吗？")},
    };
    // The trigger aborts every insert into TSendSmsPhoneList, so every store in this test fails.
    fx.exec("create trigger refuse before insert on TSendSmsPhoneList begin select raise(abort,'disk I/O error'); end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        TComposeInput in = greeting(1);
        // mobile(1) is blacklisted, leaving 2 of the 3 numbers to be asked about and reported as
        // not stored.
        in.BlackList = {mobile(1)};
        TExcelSmsRows grid;
        QList<TExcelSmsRow> rows;
        for (int i = 0; i < 3; ++i) {
            in.MobileRows.append(TRecipientRow{mobile(i), true, 0});
            rows << TExcelSmsRow{mobile(i), QStringLiteral("您好"), {}};
        }
        grid.Append(rows);
        TSmsPipeline p(hooks());
        EXPECT_EQ(c.path == Excel ? p.ExcelSend(grid, in) : p.SendNow(in), TSendOutcome::StoreFailed);
        EXPECT_GE(msgs.size(), 2);
        EXPECT_EQ(msgs.value(0).text, c.asked);
        // The not-stored text counts the 2 numbers the question counted, not the 3 listed.
        EXPECT_TRUE(lastMessage().endsWith(NotStoredText(2, true))) << lastMessage().toStdString();
        EXPECT_TRUE(folders().isEmpty());
        EXPECT_TRUE(sim.Sent().isEmpty());
    }
}

TEST_F(SendTest, ForbiddenWordCheckFailingAsksToGoOn)
{
    // Only the forbidden-word check answers with HTTP 500; sending itself is untouched.
    sim.SetFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("http500")},
                             {QStringLiteral("paths"), QJsonArray{QStringLiteral("/sms/checkBlackDict")}}});
    // Cancel is given only to the warning-captioned question.
    answer = [](const TMsgRecord& r) { return int(r.caption == QStringLiteral("警告") ? mrCancel : mrOk); };
    TSmsPipeline p(hooks());
    EXPECT_EQ(p.SendNow(input(2, 10)), TSendOutcome::Stopped);
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, QStringLiteral("黑字典检测失败！Vemra提醒您取消发送（点取消），是否继续？"));
    EXPECT_EQ(msgs[0].type, int(mtWarning));
    EXPECT_EQ(msgs[0].buttons, int(mbOKCancel));

    answer = nullptr;  // OK goes on as for a clean text
    msgs.clear();
    // With OK, the send goes on: two numbers make one package and one sent row.
    EXPECT_EQ(p.SendNow(input(2, 10)), TSendOutcome::Done);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 1}}));
}

TEST_F(SendTest, PersonalisedSendHoldsBackForbiddenPages)
{
    QSqlQuery q(fx.db());
    q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)"));
    // The second name contains a forbidden word, so only that contact's personalised page is held
    // back.
    const QStringList names{QStringLiteral("张三"), QStringLiteral("赌博王"), QStringLiteral("李四")};
    TComposeInput in;
    in.SendSmsMode = 3;
    in.Text = QStringLiteral("<%姓名%>您好");
    in.SaveNumberFile = false;
    in.Fields.All = {QStringLiteral("FName")};
    in.Fields.AllDisp = {QStringLiteral("姓名")};
    for (int i = 0; i < 3; ++i) {
        q.bindValue(QStringLiteral(":a1"), names[i]);
        q.bindValue(QStringLiteral(":a2"), mobile(i));
        ASSERT_TRUE(q.exec());
        in.MobileRows.append(TRecipientRow{mobile(i), true, q.lastInsertId().toInt()});
    }
    TSmsPipeline p(hooks());
    ASSERT_EQ(p.SendNow(in), TSendOutcome::Done);
    // The held-back page stays in folder 1; the other two contacts' messages are sent as one
    // request each.
    EXPECT_EQ(folders(), (QMap<int, int>{{1, 1}, {2, 2}}));
    EXPECT_EQ(lastMessage(), QStringLiteral("本次共发送短信2条，成功2条，失败0条，扣费20点。\r1未发送保存在发件箱中！"));
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toObject()[QStringLiteral("smsContent")].toString(), QStringLiteral("张三您好"));
    EXPECT_EQ(sent[1].toObject()[QStringLiteral("mobiles")].toString(), mobile(2));
    // The third contact's request is package 2 because the held-back row is not counted.
    EXPECT_EQ(sent[1].toObject()[QStringLiteral("pkgNum")].toVariant().toInt(), 2);  // counts rows actually sent
    EXPECT_EQ(fx.scalar(QStringLiteral("select FSmsText from TSendSmsList where FFolderId=1")).toString(),
              QStringLiteral("赌博王您好"));
}

TEST_F(SendTest, TheQuoteCountsWhatTheSendSends)
{
    // The picker's "允许重复" can list one contact twice: a personalised send writes one
    // message per contact, a bulk send one per listed number; the quote must say the same.
    const QList<int> ids = addContacts(3);
    // rows indexes ids per listed row; checked is its tick; sent is the number of messages the
    // gateway must receive, which the quote and summary must also state at 10 points each.
    struct Case {
        const char* name;
        int mode;
        QList<int> rows;        // index into ids per listed row
        QList<bool> checked;
        int sent;               // messages that reach the gateway
    } cases[] = {
        {"personalised, one contact twice", 3, {0, 1, 1, 2}, {true, true, true, true}, 3},
        {"personalised, the repeat unchecked", 3, {0, 1, 1, 2}, {true, false, true, true}, 3},
        {"personalised, one contact three times", 3, {2, 2, 2}, {true, true, true}, 1},
        {"bulk, one number twice", 1, {0, 1, 1, 2}, {true, true, true, true}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        TComposeInput in = greeting(c.mode);
        for (int i = 0; i < c.rows.size(); ++i)
            in.MobileRows.append(TRecipientRow{mobile(c.rows[i]), c.checked[i], ids[c.rows[i]]});
        TSmsPipeline p(hooks());
        ASSERT_EQ(p.SendNow(in), TSendOutcome::Done);
        ASSERT_GE(msgs.size(), 2);
        EXPECT_EQ(msgs.first().text, QStringLiteral("本次将发送%1条，预计产生费用%2点！！！\r\n是否确定发送？")
                                         .arg(c.sent).arg(c.sent * 10));
        EXPECT_TRUE(lastMessage().startsWith(
            QStringLiteral("本次共发送短信%1条，成功%1条，失败0条，扣费%2点。").arg(c.sent).arg(c.sent * 10)))
            << lastMessage().toStdString();
        int numbers = 0;
        // Adds up the numbers across every request the simulator received.
        for (const QJsonValue& v : sim.Sent())
            numbers += int(v.toObject()[QStringLiteral("mobiles")].toString().split(QLatin1Char(',')).size());
        EXPECT_EQ(numbers, c.sent);
    }
}

// Three recipients, the second blacklisted, on every send path of the pipeline: the
// gateway gets the other two, the failed folder records the blocked one, and what the
// user is asked and told counts the two that go out.
TEST_F(SendTest, NoSendPathSendsToABlacklistedNumber)
{
    const QList<int> ids = addContacts(3);
    const QString blocked = mobile(1);
    enum Path { SendNow, Timed, Excel };
    struct Case {
        const char* name;
        int mode;               // 1 bulk, 3 personalised
        bool longSms;
        Path path;
        QString shownNumber;    // the blocked contact's row shows this number ('' its own)
        QString asked;          // the quote or the question before the send ('' none)
        QString told;           // the summary begins with it
    };
    const QString quote2 = QStringLiteral("本次将发送2条，预计产生费用20点！！！\r\n是否确定发送？");
    const QString timed = QStringLiteral("定时时间：2030-01-02 03:04:05\r本次共发送短信2条，成功2条");
    const Case cases[] = {
        {"bulk, send now", 1, false, SendNow, {}, quote2, QStringLiteral("本次共发送短信2条，成功2条")},
        {"bulk, timed", 1, false, Timed, {}, {}, timed},
        {"long SMS, send now", 1, true, SendNow, {}, quote2, QStringLiteral("本次共发送长短信2条，成功2条")},
        {"personalised, send now", 3, false, SendNow, {}, quote2, QStringLiteral("本次共发送短信2条，成功2条")},
        {"personalised, timed", 3, false, Timed, {}, {}, timed},
        {"personalised, the row shows an old number", 3, false, SendNow, mobile(9), quote2,
         QStringLiteral("本次共发送短信2条，成功2条")},
        {"spreadsheet SMS", 1, false, Excel, {},
         QStringLiteral("您当前要发送的手机号码为:2个,短信条数为:2,您确定要发送吗？"),
         QStringLiteral("Excel短信 发送成功2条，发送失败0条，扣费2条。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase();
        TPipelineHooks h = hooks();
        h.LongSms = c.longSms;
        h.ShowSmsTime = [](QString& t, int& m) {
            t = QStringLiteral("2030-01-02 03:04:05");
            m = 1;
            return true;
        };
        TComposeInput in = greeting(c.mode);
        // A second blacklisted number that is not listed checks that extra entries change nothing.
        in.BlackList = {QStringLiteral("13999999999"), blocked};
        if (c.longSms) {
            in.Pages.SmsSize = 191;
            in.Pages.WithPhs = false;
            in.MobListCount = 2;
        }
        for (int i = 0; i < 3; ++i) {
            // In the "old number" case the blocked contact's row shows mobile(9), but mobile(1) is
            // still never sent. The personalised send goes by the contact's stored number, not the
            // row text.
            const QString shown = i == 1 && !c.shownNumber.isEmpty() ? c.shownNumber : mobile(i);
            in.MobileRows.append(TRecipientRow{shown + QStringLiteral("    客户%1").arg(i), true, ids[i]});
        }
        TSmsPipeline p(h);
        TExcelSmsRows grid;
        if (c.path == Excel) {
            QList<TExcelSmsRow> rows;
            for (int i = 0; i < 3; ++i)
                rows << TExcelSmsRow{mobile(i), QStringLiteral("您好"), {}};
            grid.Append(rows);
            ASSERT_EQ(p.ExcelSend(grid, in), TSendOutcome::Done);
        } else {
            ASSERT_EQ(c.path == Timed ? p.TimedSend(in) : p.SendNow(in), TSendOutcome::Done);
        }

        QStringList reached;
        for (const QJsonValue& v : sim.Sent())
            reached << v.toObject()[QStringLiteral("mobiles")].toString().split(QLatin1Char(','));
        reached.sort();
        EXPECT_EQ(reached, (QStringList{mobile(0), mobile(2)}));
        // The blocked number appears in no folder other than the failed one.
        EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList p join TSendSmsList l on "
                                           "l.FSSLId=p.FSmsId where l.FFolderId<>5 and p.FMobilephone=:a1"),
                            {blocked}).toInt(),
                  0);
        // The failed folder holds exactly one row, carrying only the blocked number.
        EXPECT_EQ(fx.scalar(QStringLiteral("select group_concat(p.FMobilephone) from TSendSmsPhoneList p join "
                                           "TSendSmsList l on l.FSSLId=p.FSmsId where l.FFolderId=5")).toString(),
                  blocked);
        EXPECT_EQ(folders().value(5), 1);
        // Timed paths ask no cost quote; the others ask first with the quote or question counting
        // 2.
        if (!c.asked.isEmpty()) {
            ASSERT_FALSE(msgs.isEmpty());
            EXPECT_EQ(msgs.first().text, c.asked);
        } else {
            for (const TMsgRecord& m : msgs)
                EXPECT_FALSE(m.text.startsWith(QStringLiteral("本次将发送"))) << m.text.toStdString();
        }
        EXPECT_TRUE(lastMessage().startsWith(c.told)) << lastMessage().toStdString();
    }
}

TEST_F(SendTest, TimedSendAndTimedDraft)
{
    TPipelineHooks h = hooks();
    int mode = 1;
    // mode is captured by reference, so setting it to 3 below changes what the same pipeline's
    // next TimedSend gets.
    h.ShowSmsTime = [&](QString& t, int& m) {
        t = QStringLiteral("2030-01-02 03:04:05");
        m = mode;
        return true;
    };
    TSmsPipeline p(h);
    ASSERT_EQ(p.TimedSend(input(2, 10)), TSendOutcome::Done);
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 1);
    // Mode 1 sends at once with the chosen time in schTime. The summary starts with the timing
    // line, and the time is also stored in FSchTime.
    EXPECT_EQ(sent[0].toObject()[QStringLiteral("schTime")].toString(), QStringLiteral("2030-01-02 03:04:05"));
    EXPECT_EQ(lastMessage(),
              QStringLiteral("定时时间：2030-01-02 03:04:05\r本次共发送短信2条，成功2条，失败0条，扣费20点。"));
    EXPECT_EQ(fx.scalar(QStringLiteral("select FSchTime from TSendSmsList")).toString(),
              QStringLiteral("2030-01-02 03:04:05"));
    EXPECT_TRUE(p.ScheduleText.isEmpty());

    mode = 3;
    msgs.clear();
    ASSERT_EQ(p.TimedSend(input(2, 10)), TSendOutcome::Done);
    // Mode 3 keeps a timed draft in folder 3 and sends nothing more.
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 1}, {3, 1}}));
    EXPECT_EQ(sim.Sent().size(), 1);
    EXPECT_TRUE(msgs.isEmpty());  // no cost quote and no summary for a timed draft

    // Only the new pipeline sees a ShowSmsTime that declines. Declining stops the send and stores
    // nothing.
    h.ShowSmsTime = [](QString&, int&) { return false; };
    TSmsPipeline cancelled(h);
    EXPECT_EQ(cancelled.TimedSend(input(2, 10)), TSendOutcome::Stopped);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 1}, {3, 1}}));
}

TEST_F(SendTest, DraftAndNothingChecked)
{
    TSmsPipeline p(hooks());
    TComposeInput in = input(2, 10);
    in.Text = QStringLiteral("含有赌博的草稿");  // a draft makes no forbidden-word check
    // A draft goes to folder 3 with one refresh, no question and no gateway request.
    ASSERT_EQ(p.Draft(in), TSendOutcome::Done);
    EXPECT_EQ(folders(), (QMap<int, int>{{3, 1}}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_TRUE(sim.Requests().isEmpty());

    TComposeInput none = input(3, 10);
    for (auto& r : none.MobileRows)
        r.Checked = false;
    // With no row checked, the send completes with an all-zero summary and stores no new row.
    ASSERT_EQ(p.SendNow(none), TSendOutcome::Done);
    EXPECT_EQ(lastMessage(), QStringLiteral("本次共发送短信0条，成功0条，失败0条，扣费0点。"));
    EXPECT_EQ(folders(), (QMap<int, int>{{3, 1}}));
}

TEST(SendSummary, Texts)
{
    // The arguments here give 5 succeeded, 2 failed, 70 points charged and 3 unsent. The message
    // total is 5 + 2 = 7, and the log, status and message texts differ only in punctuation and
    // wording.
    const TSendSummary a = MakeSummary(5, 2, 70, 3, 0, QString());
    EXPECT_EQ(a.Unsent, 3);
    EXPECT_EQ(a.LogText, QStringLiteral("发送成功5条,发送失败2条,3条未发送保存在发件箱中。"));
    EXPECT_EQ(a.StatusText, QStringLiteral("发送成功5条，发送失败2条,3条未发送保存在发件箱中"));
    EXPECT_EQ(a.MessageText, QStringLiteral("本次共发送短信7条，成功5条，失败2条，扣费70点。\r3未发送保存在发件箱中！"));
    // A schedule time puts its line before the summary. With nothing unsent, the unsent part is
    // left out.
    const TSendSummary b = MakeSummary(8, 2, 80, 0, 0, QStringLiteral("2030-01-01 00:00:00"));
    EXPECT_EQ(b.LogText, QStringLiteral("发送成功8条，发送失败2"));
    EXPECT_EQ(b.MessageText, QStringLiteral("定时时间：2030-01-01 00:00:00\r本次共发送短信10条，成功8条，失败2条，扣费80点。"));
    // The extra true switches the message to long-SMS wording.
    const TSendSummary c = MakeSummary(1, 0, 10, 2, 0, QString(), true);
    EXPECT_EQ(c.MessageText, QStringLiteral("本次共发送长短信1条，成功1条，失败0条，扣费10点。\r2条未发送保存在发件箱中"));
    // Unknown outcomes are counted apart and never read as unsent or failed.
    const TSendSummary d = MakeSummary(1000, 0, 10000, 0, 1000, QString(), false, true);
    EXPECT_EQ(d.LogText, QStringLiteral("发送成功1000条，发送失败0，1000条发送结果未知"));
    EXPECT_FALSE(d.MessageText.contains(QStringLiteral("未发送保存在发件箱中")));
    EXPECT_TRUE(d.MessageText.contains(QStringLiteral("\r1000条发送结果未知")));
    EXPECT_TRUE(d.MessageText.contains(QStringLiteral("余额不足")));
    // The charge line is that of the succeeded and failed numbers; the pending and the moved
    // parts name the points charged for theirs.
    const TSendSummary e = MakeSummary(0, 0, 0, 0, 0, QString(), false, false, {}, 3, 2, 30, 20);
    EXPECT_EQ(e.MessageText, QStringLiteral("本次共发送短信0条，成功0条，失败0条，扣费0点。\r")
                                 + PendingSettleSummaryPart(3) + QStringLiteral("（扣费30点）。\r")
                                 + MovedSummaryPart(2) + QStringLiteral("（扣费20点）。"));
    EXPECT_EQ(e.LogText, QStringLiteral("发送成功0条，发送失败0，") + PendingSettleSummaryPart(3) + QStringLiteral("，")
                             + MovedSummaryPart(2));
}

TEST_F(SendTest, LongSmsTwin)
{
    TPipelineHooks h = hooks();
    h.LongSms = true;
    h.LogClass = QStringLiteral("Tfrm_LongSmsSend");
    // 192 characters overflow one 191-character long page, which brings up the yes/no question.
    TComposeInput in = input(2, 192);
    in.Pages.SmsSize = 191;  // long pages
    in.Pages.WithPhs = false;
    in.SequenceId = QStringLiteral("3");
    in.MobListCount = 2;
    in.PhsRows = {TRecipientRow{QStringLiteral("01012345678"), true, 0}};  // never stored nor sent

    // No stops the send, with that question as the only message and nothing stored.
    answer = [](const TMsgRecord& r) { return int(r.buttons == mbYesNo ? mrNo : mrOk); };
    TSmsPipeline p(h);
    EXPECT_EQ(p.SendNow(in), TSendOutcome::Stopped);
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, QStringLiteral("长短信内容超过一条长短信！\r\n（是：继续发送；否：停止发送）是否继续？"));
    EXPECT_TRUE(folders().isEmpty());

    answer = nullptr;
    msgs.clear();
    // With the default Yes, two numbers give two rows in the sent folder. Both carry sequence id 3
    // and MobListCount 2, and go out as two requests.
    ASSERT_EQ(p.SendNow(in), TSendOutcome::Done);
    EXPECT_EQ(folders(), (QMap<int, int>{{2, 2}}));
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList where FSequenceId='3' and FMobListCount=2"))
                  .toInt(),
              2);
    EXPECT_EQ(sim.Sent().size(), 2);
    // The summary counts 4: two numbers, each sent as two long pages.
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("本次共发送长短信4条，成功4条，失败0条，扣费")));
}
