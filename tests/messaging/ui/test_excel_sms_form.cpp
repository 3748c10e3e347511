/*
 * Drives the Excel SMS form Tfrm_ExcelSms and its dialogs the way a user would, by clicking
 * buttons and answering message boxes. ExcelSmsForm routes every ShowMsg call into msgs and
 * answers through the optional answer hook, or with mrOk. It sets page sizes of 191 for mobile and
 * 58 for PHS. Tests that store or send call connect() first, which starts a gateway simulator and
 * a fixture database and wires both into SendSmsEnv; open() then fills the grid. Results are
 * checked through the simulator's recorded calls and counts read from the database.
 */
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/ExcelSms.h"
#include "messaging/ui/ExcelSmsDialogs.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SendSms.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Every test's black list holds this number unless a case replaces SendSmsEnv().BlackList.
const QString Blocked = QStringLiteral("13700000000");

class ExcelSmsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SendSmsEnv and LoginState are process-wide, so each test starts from fresh values and
        // TearDown clears every hook and resets them, keeping one test from leaking into the next.
        SendSmsEnv() = TSendSmsEnv();
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            // An empty answer hook means every question is answered OK.
            return answer ? answer(m) : int(mrOk);
        });
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().LongSmsSize = 191;
        LoginState().SmsSizeT = 58;
        LoginState().ServiceCode = QStringLiteral("1001");
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        SetSmsTimeClock({});
        SendSmsEnv() = TSendSmsEnv();
        ResetLoginState();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : msgs)
            t << m.text;
        return t;
    }
    // The simulator, the database and the status bar behind the form.
    void connect()
    {
        // The simulator serves the API the form calls. api points at its host and port, with a
        // long read timeout so slow local calls do not fail.
        sim = std::make_unique<GatewaySim>(QStringList{QStringLiteral("--demo")});
        api.DomainName = sim->HostPort();
        api.DomainNameList = QStringList{sim->HostPort()};
        api.UserName = QStringLiteral("demo");
        api.Password = QStringLiteral("demo123");
        api.ReadTimeout = 10000;
        db = std::make_unique<FixtureDb>(home);
        // These callbacks capture this, so the fixture must outlive any form that uses them.
        // status and refreshes record what the form reports back.
        SendSmsEnv().Db = [this] { return db->db(); };
        SendSmsEnv().Api = [this] { return &api; };
        SendSmsEnv().StatusText = [this](const QString& s) { status << s; };
        SendSmsEnv().RefreshInfoCount = [this] { ++refreshes; };
        SendSmsEnv().BlackList = [] { return QStringList{Blocked}; };
    }
    // Appends the rows before showing the form, so labels and totals already reflect them when the
    // test reads them.
    std::unique_ptr<Tfrm_ExcelSms> open(const QList<TExcelSmsRow>& rows = {})
    {
        auto f = std::make_unique<Tfrm_ExcelSms>();
        f->dxMemData1->Append(rows);
        f->show();
        return f;
    }
    // Needs connect() first, since db is created there.
    int count(const QString& sql) { return db->scalar(sql).toInt(); }

    TempHome home;
    QList<TMsgRecord> msgs;
    std::function<int(const TMsgRecord&)> answer;
    std::unique_ptr<GatewaySim> sim;
    TSms_API api;
    std::unique_ptr<FixtureDb> db;
    QStringList status;
    int refreshes = 0;
};

// One plain mobile row, one PHS row of 60 characters that splits into 58 and 2, one scheduled
// mobile row and one blocked row. That counts 5 pages, of which 4 are sent.
QList<TExcelSmsRow> mixedRows()
{
    return {
        {"13800138000", QStringLiteral("张先生您好"), {}},
        {"075512345678", QString(60, QChar(u'字')), {}},  // two PHS pages
        {"13912345678", QStringLiteral("会议改到下午三点"), QDateTime(QDate(2027, 1, 2), QTime(8, 30))},
        {Blocked, QStringLiteral("不要发给他"), {}},
    };
}

TEST_F(ExcelSmsForm, CreatedWithLabelsAndAnEmptyGrid)
{
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Excel 短信"));
    EXPECT_EQ(f->cxLabel8->text(), QStringLiteral("手  机：【中文每条191字】"));
    EXPECT_EQ(f->cxLabel7->text(), QStringLiteral("小灵通：【中文每条58字】"));
    EXPECT_EQ(f->lblFooter->text(), QStringLiteral("共有0个号码"));
    EXPECT_TRUE(f->lblNoData->isVisible());
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有0条短信"));
    EXPECT_EQ(f->dxMemData1->ConWidth(), 382);
    // An empty grid sends and stores nothing and asks nothing.
    f->cxButton2->click();
    f->cxButton11->click();
    f->cxButton4->click();
    f->cxButton5->click();
    EXPECT_TRUE(msgs.isEmpty());
    // The total follows the rows and the tag.
    f->dxMemData1->Append({{"13800138000", QString(189, QChar(u'字')), {}}});
    EXPECT_EQ(f->lblFooter->text(), QStringLiteral("共有1个号码"));
    EXPECT_FALSE(f->lblNoData->isVisible());
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有1条短信"));
    f->cxComboBox1->setCurrentIndex(ptBracket);
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有2条短信"));
}

// The total counts what a send sends, as its question does: a blacklisted row is only recorded.
TEST_F(ExcelSmsForm, TheTotalLeavesOutBlacklistedRows)
{
    struct Case {
        const char* name;
        QStringList black;
        QString total;
    } const cases[] = {
        {"no black list", {}, QStringLiteral("共有5条短信")},
        {"one row blacklisted", {Blocked}, QStringLiteral("共有4条短信")},
        {"every row but the PHS one blacklisted", {Blocked, "13800138000", "13912345678"},
         QStringLiteral("共有2条短信")},
    };
    // The totals are 1 + 2 + 1 pages for the three sendable rows, plus 1 for the blocked row when
    // the list does not hold it. The footer counts numbers and stays at 4 whatever is blacklisted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda copies the case, so its list stays valid for the form built in this
        // iteration.
        SendSmsEnv().BlackList = [c] { return c.black; };
        auto f = open(mixedRows());
        EXPECT_EQ(f->cxLabel1->text(), c.total);
        EXPECT_EQ(f->lblFooter->text(), QStringLiteral("共有4个号码"));
    }
}

TEST_F(ExcelSmsForm, SendOfMixedRowsThroughTheGateway)
{
    connect();
    auto f = open(mixedRows());
    f->cxButton2->click();

    // At least the confirmation and the final report.
    ASSERT_GE(msgs.size(), 2);
    // The question counts what goes out: the blocked row is only recorded.
    EXPECT_EQ(msgs[0].text, QStringLiteral("您当前要发送的手机号码为:3个,短信条数为:4,您确定要发送吗？"));
    EXPECT_EQ(msgs[0].type, mtConfirmation);
    EXPECT_EQ(msgs.last().text, QStringLiteral("Excel短信 发送成功4条，发送失败0条，扣费4条。"));
    EXPECT_EQ(msgs.last().type, mtInformation);
    EXPECT_EQ(status, QStringList{QStringLiteral("Excel短信 发送成功4条，发送失败0")});
    EXPECT_EQ(count("select count(*) from TSysLog where FLogType='发送短信' and FLogContent='Excel短信 发送成功4条，发送失败0'"), 1);
    EXPECT_GE(refreshes, 1);
    EXPECT_EQ(f->result(), int(QDialog::Accepted));

    // One call per stored page, each with its own number, text and time.
    const QJsonArray sent = sim->Sent();
    ASSERT_EQ(sent.size(), 4);
    struct Want {
        const char* number;
        QString content;
        const char* schTime;
    };
    const Want want[] = {
        {"13800138000", QStringLiteral("张先生您好"), ""},
        {"075512345678", QString(58, QChar(u'字')), ""},
        {"075512345678", QString(2, QChar(u'字')), ""},
        {"13912345678", QStringLiteral("会议改到下午三点"), "2027-01-02 08:30:00"},
    };
    for (int i = 0; i < 4; ++i) {
        const QJsonObject s = sent[i].toObject();
        EXPECT_EQ(s["mobiles"].toString(), QLatin1String(want[i].number)) << i;
        EXPECT_EQ(s["smsContent"].toString(), want[i].content) << i;
        EXPECT_EQ(s["schTime"].toString(), QLatin1String(want[i].schTime)) << i;
        EXPECT_EQ(s["pkgNum"].toVariant().toInt(), i + 1) << i;
        EXPECT_EQ(s["pkgCount"].toVariant().toInt(), 4) << i;
        EXPECT_FALSE(s["mobiles"].toString().contains(Blocked));
    }
    // Sent rows in folder 2, the blocked row in folder 5 unsplit; no stored schedule time.
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=2"), 4);
    EXPECT_EQ(count("select count(*) from TSendSmsList l join TSendSmsPhoneList p on p.FSmsId=l.FSSLId "
                    "where l.FFolderId=5 and p.FMobilephone='13700000000' and l.FSmsText='不要发给他'"),
              1);
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 5);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FSchTime<>'' or FSequenceId<>'1' or FMobListCount<>0 "
                    "or FServiceCode<>'1001'"),
              0);
    EXPECT_EQ(count("select count(*) from TSendSmsPhoneList"), 5);
    // A successful send empties the grid and accepts the dialog.
    EXPECT_EQ(f->dxMemData1->Count(), 0);
}

TEST_F(ExcelSmsForm, ForbiddenWordStopsAtItsRow)
{
    connect();
    auto f = open({{"13800138000", QStringLiteral("周末愉快"), {}},
                   {"13912345678", QStringLiteral("周末赌博"), {}},
                   {"13800138001", QStringLiteral("会议"), {}}});
    // Row 0 is selected first, so the check below shows that the form moves the selection to the
    // offending row.
    f->cxGrid1DBTableView1->selectRow(0);
    f->cxButton2->click();
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_EQ(msgs.last().text, QStringLiteral("手机号码:13912345678,短信内容里包含非法字符！非法字符为：赌博"));
    EXPECT_EQ(f->cxGrid1DBTableView1->currentIndex().row(), 1);
    const QModelIndexList sel = f->cxGrid1DBTableView1->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(sel[0].row(), 1);
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 0);
    EXPECT_EQ(sim->Sent().size(), 0);
    // Nothing is removed, stored or sent, and the form stays usable, so the user can edit that row
    // and send again.
    EXPECT_EQ(f->dxMemData1->Count(), 3);
    EXPECT_TRUE(f->cxButton2->isEnabled());
    EXPECT_TRUE(f->isVisible());
}

TEST_F(ExcelSmsForm, FailingCheckAnsweredCancelThenOk)
{
    connect();
    auto f = open({{"13800138000", QStringLiteral("周末愉快"), {}}, {"13912345678", QStringLiteral("会议"), {}}});
    // The forbidden-word check answers HTTP 500, so the form asks whether to go on. Cancel on the
    // first question stops before any store.
    sim->SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/sms/checkBlackDict"}}});
    const QString tail = QStringLiteral("Vemra提醒您取消发送（点取消），是否继续？");
    answer = [&](const TMsgRecord& m) { return m.text.endsWith(tail) ? int(mrCancel) : int(mrOk); };
    f->cxButton2->click();
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_TRUE(msgs.last().text.endsWith(tail)) << msgs.last().text.toStdString();
    EXPECT_EQ(msgs.last().caption, QStringLiteral("警告"));
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 0);

    // OK takes each row as clean.
    msgs.clear();
    answer = {};
    f->cxButton2->click();
    // Answered OK, the question comes once per row, two times in all, and both rows are sent and
    // stored in folder 2.
    EXPECT_EQ(texts().filter(tail).size(), 2);
    EXPECT_EQ(sim->Sent().size(), 2);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=2"), 2);
}

TEST_F(ExcelSmsForm, GatewayFailingPartWayLeavesEveryRowInOneFolder)
{
    connect();
    QList<TExcelSmsRow> rows;
    for (int i = 0; i < 5; ++i)
        rows << TExcelSmsRow{QStringLiteral("1380013800%1").arg(i), QStringLiteral("通知%1").arg(i), {}};
    auto f = open(rows);
    // The gateway accepts two sends, then answers with an error carrying this reason. Each of the
    // five rows is handed over once. The three refused rows land in folder 5, and no row stays in
    // any other folder.
    sim->SetFault(QJsonObject{{"mode", "error"}, {"message", "系统繁忙"}, {"failAfterSends", 2}});
    f->cxButton2->click();
    // The gateway's reason once, however many rows it refused.
    EXPECT_EQ(msgs.last().text, QStringLiteral("Excel短信 发送成功2条，发送失败3条，扣费2条。\r网关拒绝发送：系统繁忙"));
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=2"), 2);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=5"), 3);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId not in (2,5)"), 0);
    EXPECT_EQ(sim->Requests("/sms/sendSms").size(), 5);  // each row handed over once
}

TEST_F(ExcelSmsForm, StoreFailureKeepsTheGridAndSendsNothing)
{
    connect();
    // A second, read-only connection to the same file makes every write fail while reads still
    // work.
    QSqlDatabase ro = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ExcelReadOnly"));
    ro.setDatabaseName(db->path());
    ro.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(ro.open());
    SendSmsEnv().Db = [] { return QSqlDatabase::database(QStringLiteral("ExcelReadOnly")); };
    {
        auto f = open(mixedRows());
        f->cxButton2->click();
        ASSERT_FALSE(msgs.isEmpty());
        EXPECT_EQ(msgs.last().type, mtError);
        // The user reads Chinese; SQLite's own words go to the error log.
        EXPECT_TRUE(msgs.last().text.contains(QStringLiteral("只读"))) << msgs.last().text.toStdString();
        EXPECT_FALSE(msgs.last().text.contains(QStringLiteral("readonly"))) << msgs.last().text.toStdString();
        EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("readonly")));
        // The grid keeps all four rows, the blocked one included, and the buttons stay enabled so
        // the user can try again.
        EXPECT_EQ(f->dxMemData1->Count(), 4);  // the blocked row too
        EXPECT_EQ(sim->Sent().size(), 0);
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->cxButton2->isEnabled());
        EXPECT_TRUE(f->cxButton9->isEnabled());
        msgs.clear();
        f->cxButton11->click();  // a draft fails the same way
        EXPECT_EQ(msgs.last().type, mtError);
        EXPECT_EQ(f->dxMemData1->Count(), 4);
    }
    ro.close();
    ro = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("ExcelReadOnly"));
    // Read through the writable fixture connection: no list row was stored by either attempt.
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 0);
}

TEST_F(ExcelSmsForm, SecondClickWhileSendingSendsNothingTwice)
{
    connect();
    QList<TExcelSmsRow> rows;
    for (int i = 0; i < 3; ++i)
        rows << TExcelSmsRow{QStringLiteral("1391234567%1").arg(i), QStringLiteral("你好"), {}};
    auto f = open(rows);
    int clicks = 0;
    bool disabled = false, closedWhileBusy = false;
    // On the first confirmation a zero-delay timer is queued. It fires while the send pumps events
    // and tries a second send, a draft and closing the form, recording what it saw.
    answer = [&](const TMsgRecord& m) {
        if (m.type == mtConfirmation && clicks == 0) {
            ++clicks;
            // Delivered while the send pumps events.
            QTimer::singleShot(0, f.get(), [&] {
                disabled = !f->cxButton2->isEnabled() && !f->cxButton9->isEnabled() && !f->cxButton4->isEnabled();
                f->cxButton2Click();
                f->cxButton11Click();
                f->reject();
                closedWhileBusy = !f->isVisible();
            });
        }
        return int(mrOk);
    };
    f->cxButton2->click();
    // The send, draft and delete buttons were disabled while busy, and reject did not close the
    // form.
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(closedWhileBusy);
    // One confirmation, three sends and three stored rows, and no draft rows from the re-entrant
    // draft click.
    EXPECT_EQ(texts().filter(QStringLiteral("您当前要发送的手机号码为")).size(), 1);
    EXPECT_EQ(sim->Sent().size(), 3);
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 3);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=3"), 0);
}

TEST_F(ExcelSmsForm, DraftKeepsTheRowsButTheBlockedOne)
{
    connect();
    auto f = open(mixedRows());
    f->cxButton11->click();
    // Four pages go to folder 3, with the PHS row split in two, and the blocked row goes to folder
    // 5; no schedule time is stored. The blocked row leaves the grid while the other three stay.
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=3"), 4);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=5"), 1);
    EXPECT_EQ(count("select count(*) from TSendSmsList where FSchTime<>''"), 0);
    EXPECT_EQ(sim->Sent().size(), 0);
    EXPECT_EQ(f->dxMemData1->Count(), 3);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->cxGroupBox4->isVisible());
    EXPECT_GE(refreshes, 1);
    // The same rows can be stored again.
    f->cxButton11->click();
    EXPECT_EQ(count("select count(*) from TSendSmsList where FFolderId=3"), 8);
}

TEST_F(ExcelSmsForm, RefusalsBeforeTheStore)
{
    connect();
    // 300 ASCII characters fit the text's width and make two pages each: 502 in all.
    QList<TExcelSmsRow> rows(251, TExcelSmsRow{"13800138000", QString(300, QLatin1Char('a')), {}});
    auto f = open(rows);
    // The 500 limit is checked before anything is stored.
    f->cxButton2->click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Excel短信每次最多只能发送500条！")});
    // No room on a PHS page: refused with its reason, for the draft too.
    f->cxButton5->click();
    msgs.clear();
    // A PHS page of 3 leaves no room once the tag is set, so send and draft both refuse with
    // PageSizeInvalidText.
    LoginState().SmsSizeT = 3;
    f->dxMemData1->Append({{"075512345678", QStringLiteral("你好吗？"), {}}});
    f->cxComboBox1->setCurrentIndex(ptPlain);
    f->cxButton2->click();
    f->cxButton11->click();
    EXPECT_EQ(texts(), (QStringList{PageSizeInvalidText, PageSizeInvalidText}));
    // A text emptied in the grid is refused with its row focused.
    LoginState().SmsSizeT = 58;
    msgs.clear();
    f->dxMemData1->Append({{"13800138000", QStringLiteral("a"), {}}});
    // Blanks written straight into the model bypass the dialogs. The send then refuses and makes
    // that row current.
    f->dxMemData1->setData(f->dxMemData1->index(1, TExcelSmsRows::ColCon), QStringLiteral("  "));
    f->cxButton2->click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("短信内容不能为空！")});
    EXPECT_EQ(f->cxGrid1DBTableView1->currentIndex().row(), 1);
    EXPECT_EQ(count("select count(*) from TSendSmsList"), 0);
}

TEST_F(ExcelSmsForm, DeleteEmptyNewRowsAndScheduleTimes)
{
    auto f = open({{"13800138000", "a", {}}, {"13800138001", "b", {}}, {"13800138002", "c", {}}});
    QTableView* v = f->cxGrid1DBTableView1;
    v->selectAll();
    // All rows are selected but row 1 is current, and delete removes only the current row.
    v->selectionModel()->setCurrentIndex(f->dxMemData1->index(1, 0), QItemSelectionModel::NoUpdate);
    f->cxButton4->click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("您确定要删除您选择的记录吗？")});
    ASSERT_EQ(f->dxMemData1->Count(), 2);  // only the current row went
    EXPECT_EQ(f->dxMemData1->Row(1).sphone, QStringLiteral("13800138002"));

    // New rows: numbers typed with one text.
    SetDialogHook([](QDialog& d) {
        auto* np = qobject_cast<Tfrm_ExcelNewPhone*>(&d);
        if (np) {
            np->cxMemo1->setPlainText(QStringLiteral("13912345678, 075512345678"));
            np->cxMemo2->setPlainText(QStringLiteral(" 周末愉快 "));
            np->btnOKClick();
            return np->result();
        }
        auto* st = qobject_cast<Tfrm_ExcelSetTime*>(&d);
        if (st) {
            st->Time = QDateTime(QDate(2027, 3, 4), QTime(5, 6));
            st->SelectedOnly = true;
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    f->cxButton3->click();
    // One new row per typed number, each sharing the trimmed text.
    ASSERT_EQ(f->dxMemData1->Count(), 4);
    EXPECT_EQ(f->dxMemData1->Row(3).sphone, QStringLiteral("075512345678"));
    EXPECT_EQ(f->dxMemData1->Row(3).scon, QStringLiteral("周末愉快"));
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有4条短信"));

    // The schedule time for the selected rows, then for every row.
    v->clearSelection();
    // Only row 2 is selected, so the other rows keep an invalid time.
    v->selectionModel()->select(f->dxMemData1->index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f->cxButton8->click();
    EXPECT_EQ(ExcelSmsTimeText(f->dxMemData1->Row(2).sdate), QStringLiteral("2027-03-04 05:06:00"));
    EXPECT_FALSE(f->dxMemData1->Row(0).sdate.isValid());
    SetDialogHook([](QDialog& d) {
        auto* st = qobject_cast<Tfrm_ExcelSetTime*>(&d);
        if (!st)
            return int(QDialog::Rejected);
        st->Time = QDateTime(QDate(2027, 3, 5), QTime(7, 0));
        st->SelectedOnly = false;
        return int(QDialog::Accepted);
    });
    // SelectedOnly false gives every row the new time.
    f->cxButton8->click();
    for (const TExcelSmsRow& r : f->dxMemData1->Rows())
        EXPECT_EQ(ExcelSmsTimeText(r.sdate), QStringLiteral("2027-03-05 07:00:00"));

    // Empty, answered Cancel and then OK.
    msgs.clear();
    // Cancel leaves the rows as they are; OK then empties the grid and shows the no-data label.
    answer = [](const TMsgRecord&) { return int(mrCancel); };
    f->cxButton5->click();
    EXPECT_EQ(f->dxMemData1->Count(), 4);
    answer = {};
    f->cxButton5->click();
    EXPECT_EQ(texts().last(), QStringLiteral("您确定要清空所有记录吗？"));
    EXPECT_EQ(f->dxMemData1->Count(), 0);
    EXPECT_TRUE(f->lblNoData->isVisible());
}

TEST_F(ExcelSmsForm, ImportAppendsMappedRowsOfTheChosenSheet)
{
    auto f = open({{"13800138000", "已有", {}}});
    int step = 0;
    // The hook picks the fixture workbook in the file dialog, then works the import dialog step by
    // step; step shows the import dialog ran once.
    SetDialogHook([&](QDialog& d) {
        if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
            EXPECT_TRUE(fd->nameFilters().join(';').contains(QStringLiteral("*.xlsx")));
            fd->selectFile(FixturePath(QStringLiteral("spreadsheets/contacts.xlsx")));
            return int(QDialog::Accepted);
        }
        auto* in = qobject_cast<Tfrm_ExcelSmsInsert*>(&d);
        if (!in)
            return int(QDialog::Rejected);
        ++step;
        EXPECT_EQ(in->windowTitle(), QStringLiteral("Excel导入"));
        EXPECT_EQ(in->cxListView2->topLevelItemCount(), 2);
        QTreeWidgetItem* sheet = in->cxListView2->findItems(QStringLiteral("号码"), Qt::MatchExactly).value(0);
        EXPECT_NE(sheet, nullptr);
        if (!sheet)
            return int(QDialog::Rejected);
        // Choosing the sheet lists its three columns.
        in->cxListView2Click(in->cxListView2->indexOfTopLevelItem(sheet));
        EXPECT_EQ(in->cxListView1->topLevelItemCount(), 3);
        EXPECT_EQ(in->RangeStartsAtA(), 2);
        in->btnInsertClick();
        // Insert with no column checked warns. A checked column without a mapped field warns as
        // well.
        EXPECT_EQ(texts().last(), QStringLiteral("您还没有选择文件字段！"));
        // Checks a column, opens its field combo, chooses the field and leaves the combo, as a
        // mouse user would.
        auto pick = [&](int item, int field) {
            QTreeWidgetItem* it = in->cxListView1->topLevelItem(item);
            it->setCheckState(0, Qt::Checked);
            in->cxListView1MouseDown(it);
            EXPECT_TRUE(in->cxComboBox1->isVisible());
            in->cxComboBox1->setCurrentIndex(field);
            in->cxComboBox1Exit();
        };
        in->cxListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
        in->btnInsertClick();
        EXPECT_EQ(texts().last(), QStringLiteral("您所选的文件字段没有完全对应数据库字段"));
        pick(1, efPhone);
        EXPECT_EQ(in->cxListView1->topLevelItem(1)->text(3), QStringLiteral("手机/小灵通号码"));
        // Mapping a second column to a field already taken is refused, and that column stays
        // unmapped.
        pick(2, efPhone);  // taken by F2
        EXPECT_EQ(texts().last(), QStringLiteral("您所选的数据库字段已经与其它的EXCEL字段对应！"));
        EXPECT_TRUE(in->cxListView1->topLevelItem(2)->text(3).isEmpty());
        pick(2, efContent);
        in->cxCheckBox1->setChecked(true);
        in->btnInsertClick();
        return in->result();
    });
    f->cxButton1->click();
    EXPECT_EQ(step, 1);
    // The imported rows follow the existing row, which stays first.
    ASSERT_EQ(f->dxMemData1->Count(), 4);
    EXPECT_EQ(f->dxMemData1->Row(0).scon, QStringLiteral("已有"));
    EXPECT_EQ(f->dxMemData1->Row(2).sphone, QStringLiteral("075512345678"));
    EXPECT_EQ(f->dxMemData1->Row(2).scon, QStringLiteral("周末愉快"));
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有4条短信"));
}

TEST_F(ExcelSmsForm, DamagedFileIsReportedAndAppendsNothing)
{
    // A file that begins like an archive but holds no workbook. Opening it warns once, lists no
    // sheets and appends nothing.
    home.writeFile("broken.xlsx", QByteArray("PK\x03\x04 not a workbook"));
    TExcelSmsRows rows;
    Tfrm_ExcelSmsInsert in(home.file("broken.xlsx"), &rows);
    in.show();
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].type, mtWarning);
    EXPECT_EQ(in.cxListView2->topLevelItemCount(), 0);
    in.btnInsertClick();
    EXPECT_EQ(rows.Count(), 0);
    EXPECT_NE(in.result(), int(QDialog::Accepted));
}

TEST_F(ExcelSmsForm, NewMessageDialogFiltersKeysAndSelectsTheBadNumber)
{
    Tfrm_ExcelNewPhone d;
    d.show();
    // The key filter drops letters and blanks as they are typed, keeping digits and the comma.
    QTest::keyClicks(d.cxMemo1, "138a0013 8000,x");
    EXPECT_EQ(d.cxMemo1->toPlainText(), QStringLiteral("13800138000,"));
    d.cxMemo1->clear();
    d.btnOKClick();
    EXPECT_EQ(texts().last(), QStringLiteral("手机号码不能为空！"));
    d.cxMemo1->setPlainText(QStringLiteral("13800138000"));
    d.btnOKClick();
    EXPECT_EQ(texts().last(), QStringLiteral("短信内容不能为空！"));
    d.cxMemo2->setPlainText(QStringLiteral("你好"));
    // Pasted with blanks inside: each part is checked by itself.
    d.cxMemo1->setPlainText(QStringLiteral("13800138000,139 12345678,075512345678"));
    d.btnOKClick();
    EXPECT_EQ(texts().last(), QStringLiteral("手机号码:139为非法号码！"));
    EXPECT_EQ(d.cxMemo1->textCursor().selectedText(), QStringLiteral("139"));
    EXPECT_NE(d.result(), int(QDialog::Accepted));
    // A number starting with 0 is checked as a PHS number and reported with the PHS wording.
    d.cxMemo1->setPlainText(QStringLiteral("13800138000,07551234"));
    d.btnOKClick();
    EXPECT_EQ(texts().last(), QStringLiteral("小灵通号码:07551234为非法号码！"));
    EXPECT_EQ(d.cxMemo1->textCursor().selectedText(), QStringLiteral("07551234"));
    // A blank between two valid numbers is accepted as a separator.
    d.cxMemo1->setPlainText(QStringLiteral("13800138000 075512345678"));
    d.btnOKClick();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
}

TEST_F(ExcelSmsForm, ScheduleDialogLimits)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 30, 20));
    // A fixed clock makes the limits exact at 10:30:20 on the date above.
    SetSmsTimeClock([now] { return now; });
    struct Case {
        const char* name;
        QDate date;
        int hour, minute;
        bool accepted;
    };
    // The present minute is refused and the next one accepted. 365 days ahead is accepted up to
    // 23:59, and 366 days ahead is refused with the same message.
    const Case cases[] = {
        {"the present minute", now.date(), 10, 30, false},
        {"the next minute", now.date(), 10, 31, true},
        {"365 days ahead", now.date().addDays(365), 23, 59, true},
        {"366 days ahead", now.date().addDays(366), 0, 0, false},
    };
    for (const Case& c : cases) {
        msgs.clear();
        Tfrm_ExcelSetTime d;
        EXPECT_EQ(d.RzCalendar1->selectedDate(), now.date()) << c.name;
        // The label starts at midnight of the selected date and then follows the calendar and both
        // combos.
        EXPECT_EQ(d.cxLabel3->text(), QStringLiteral("2026-12-15 00:00:00")) << c.name;
        EXPECT_TRUE(d.cxRadioButton1->isChecked());
        d.RzCalendar1->setSelectedDate(c.date);
        d.cxComboBox1->setCurrentIndex(c.hour);
        d.cxComboBox2->setCurrentIndex(c.minute);
        EXPECT_EQ(d.cxLabel3->text(), QDateTime(c.date, QTime(c.hour, c.minute)).toString("yyyy-MM-dd HH:mm:ss"))
            << c.name;
        // The second radio button applies the time to every row, so SelectedOnly comes back false.
        d.cxRadioButton2->setChecked(true);
        d.btnOKClick();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(d.Time, QDateTime(c.date, QTime(c.hour, c.minute))) << c.name;
            EXPECT_FALSE(d.SelectedOnly) << c.name;
        } else {
            EXPECT_EQ(texts(), QStringList{QStringLiteral("您设置的定时日期不能发送")}) << c.name;
        }
    }
}

} // namespace
