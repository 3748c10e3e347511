// The long-SMS form: counting on LongSmsSize, the units in FSequenceId, PHS numbers
// kept out, its openers, and the send against the gateway simulator.
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "contacts/ui/SmsChooseCustomer.h"
#include "mainwindow/ui/Main.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendSms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// Each test starts from a fresh SendSmsEnv and from a login with a standard size of 70 and a long
// size of 191. Every message is recorded in msgs and answered with answer.
class LongSmsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendSmsEnv() = TSendSmsEnv();
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return answer;
        });
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 1234;
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
        LoginState().LongSmsSize = 191;
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        SendSmsEnv() = TSendSmsEnv();
        ResetLoginState();
        // SendSmsMode is a global that SendSmsFormNoTurnsIntoTheLongForm sets to 1. It is returned
        // to 3 here.
        SendSmsMode = 3;
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : msgs)
            t << m.text;
        return t;
    }
    // LongSmsMode is set before the rows are added. Mobile rows and PHS rows are passed as
    // separate lists. show() runs the number filter.
    std::unique_ptr<Tfrm_LongSmsSend> open(const QStringList& mobileRows = {}, const QStringList& phsRows = {})
    {
        auto f = std::make_unique<Tfrm_LongSmsSend>();
        LongSmsMode = 1;
        f->AddRows(mobileRows, phsRows);
        f->show();
        return f;
    }
    // Returns the calling thread's CPU time in milliseconds. For example, 2 s and 345678901 ns
    // gives 2000 + 345 = 2345.
    static qint64 ThreadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    // Builds "138" plus the index padded to eight digits. A count of 3 gives 13800000000,
    // 13800000001 and 13800000002.
    static QStringList numbers(int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << "138" + QString::number(i).rightJustified(8, '0');
        return out;
    }

    TempHome home;
    QList<TMsgRecord> msgs;
    int answer = mrOk;
};

TEST_F(LongSmsForm, CaptionsAndTheHiddenPhsSide)
{
    auto f = open({"13800138000"}, {"01012345678"});
    EXPECT_EQ(f->windowTitle(), QStringLiteral("长信发送"));
    EXPECT_EQ(f->btnSendSms->text(), QStringLiteral("发送长信"));
    EXPECT_EQ(f->cxButton11->text(), QStringLiteral("草稿"));
    EXPECT_EQ(f->cxButton9->text(), QStringLiteral("关闭"));
    EXPECT_EQ(f->btnSiftTel->text(), QStringLiteral("过滤"));
    EXPECT_EQ(f->N4->text(), QStringLiteral("多号码输入"));
    EXPECT_FALSE(f->cxGroupBox10->isVisible());
    EXPECT_FALSE(f->cxButton3->isVisible());
    EXPECT_FALSE(f->cxLabel7->isVisible());
    EXPECT_TRUE(f->cxButton4->isChecked());
    EXPECT_TRUE(f->cxLabel15->toolTip().isEmpty());
    EXPECT_EQ(f->cxLabel10->text(), QStringLiteral("账号：demo  余额：1234点。可发短信：123条。"));
    EXPECT_EQ(f->cxLabel8->text(), QStringLiteral("手  机：【中文每条70字】"));
    EXPECT_EQ(f->cxLabel3->text(), QStringLiteral("手机长短信数量：0"));
    EXPECT_EQ(f->cxLabel5->text(), QStringLiteral("长短信总数量：0"));
    // The PHS row handed in stays aside.
    EXPECT_EQ(f->LongPhoneList(), QStringList{"13800138000"});
    EXPECT_EQ(f->LongTelList(), QStringList{"01012345678"});
    // 192 characters is one more than LongSmsSize 191, so the text needs two long pages.
    f->cxMemo2->setPlainText(QString(192, u'长'));
    EXPECT_EQ(f->cxLabel3->text(), QStringLiteral("手机长短信数量：2"));
    EXPECT_EQ(f->cxLabel5->text(), QStringLiteral("长短信总数量：2"));
    // Neither the picker nor the phrase library is there: their buttons stay off.
    EXPECT_FALSE(f->cxButton5->isEnabled());
    EXPECT_FALSE(f->cxButton20->isEnabled());
}

TEST_F(LongSmsForm, PageLengthFollowsTheTag)
{
    struct Row {
        int tag, chars, pages;
    } rows[] = {{0, 191, 1}, {0, 192, 2}, {2, 186, 1}, {2, 187, 2}, {1, 188, 1}, {1, 189, 2}};
    auto f = open({"13800138000"});
    for (const Row& r : rows) {
        f->cxComboBox1->setCurrentIndex(r.tag);
        f->cxMemo2->setPlainText(QString(r.chars, u'a'));
        EXPECT_EQ(f->Pages().MobilePageCount, r.pages) << r.tag << " " << r.chars;
    }
}

TEST_F(LongSmsForm, DraftCarriesTheUnitsOnEveryPage)
{
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    struct Row {
        int chars;
        int rows;
        QString units;
    } cases[] = {{70, 1, "1"}, {71, 1, "2"}, {191, 1, "3"}, {192, 2, "3"}, {211, 2, "4"}};
    auto f = open({"13800138000    张三", "13912345678"});
    f->cxCheckBox1->setChecked(false);
    for (const Row& c : cases) {
        // Both tables are emptied before each case, so the counts only see the rows of that case.
        ExecSql(db.db(), "delete from TSendSmsPhoneList");
        ExecSql(db.db(), "delete from TSendSmsList");
        f->cxMemo2->setPlainText(QString(c.chars, u'长'));
        f->cxButton11->click();
        // Drafts land in folder 3, one row per page.
        EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=3").toInt(), c.rows) << c.chars;
        EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FSequenceId<>:a1", {c.units}).toInt(), 0)
            << c.chars;
        EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FMobListCount<>2").toInt(), 0);
        EXPECT_EQ(f->LongSmsUnits, c.units.toInt());
        // Saving the draft clears the text box, so the next case starts empty.
        EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
    }
    EXPECT_TRUE(texts().isEmpty()) << texts().join("|").toStdString();
}

TEST_F(LongSmsForm, NoUnitsWithoutAStandardSize)
{
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    // With a standard size of 0 no units can be worked out. The draft is refused and nothing is
    // stored.
    LoginState().SmsSize = 0;
    auto f = open({"13800138000"});
    f->cxMemo2->setPlainText(QStringLiteral("你好"));
    f->cxButton11->click();
    EXPECT_EQ(texts(), QStringList{PageSizeInvalidText});
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 0);
    // A page tag that leaves no room is refused, not divided by.
    LoginState().SmsSize = 70;
    // Tag 2 pages are five characters shorter than LongSmsSize, as the rows at 252 show, so a size
    // of 5 leaves pages of 0 characters.
    LoginState().LongSmsSize = 5;
    auto g = open({"13800138000"});
    g->cxComboBox1->setCurrentIndex(2);
    msgs.clear();
    g->cxMemo2->setPlainText(QStringLiteral("你好"));
    // The refusal already shows in cxLabel1 while typing, before the button is pressed.
    EXPECT_EQ(g->cxLabel1->text(), PageSizeInvalidText);
    g->cxButton11->click();
    EXPECT_EQ(texts(), QStringList{PageSizeInvalidText});
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 0);
}

TEST_F(LongSmsForm, PageLimitWarningOnlyAboveLongSmsSize)
{
    // Here 5 is both the page length under tag 0 and the page limit. So 25 characters is exactly 5
    // pages and 26 is 6.
    LoginState().LongSmsSize = 5;
    auto f = open({"13800138000"});
    f->cxMemo2->setPlainText(QString(25, u'a'));  // 5 pages
    EXPECT_TRUE(texts().isEmpty());
    f->cxMemo2->setPlainText(QString(26, u'a'));  // 6 pages
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, QStringLiteral("长信最多只能分5页,当前分页为6页"));
    EXPECT_EQ(msgs[0].type, mtWarning);
}

TEST_F(LongSmsForm, TypedPhsRefusedImportedDuplicateRefused)
{
    auto f = open();
    QLineEdit* e = f->cxTextEdit1;
    // A PHS number typed into cxTextEdit1 is refused at once and added to neither list.
    QTest::keyClicks(e, "075512345678");
    EXPECT_EQ(texts(), QStringList{"小灵通号码不能发送长信！"});
    EXPECT_EQ(f->CheckListBox1->model()->rowCount(), 0);
    EXPECT_TRUE(f->LongTelList().isEmpty());
    e->clear();
    msgs.clear();
    home.writeFile("n.txt", "13800138000\n01012345678\n13912345678\n");
    // The import keeps the mobile numbers in file order and drops the PHS line. Only the success
    // message is shown.
    f->ImportTextFile(home.file("n.txt"));
    EXPECT_EQ(texts(), QStringList{"导入成功！"});
    EXPECT_EQ(f->LongPhoneList(), (QStringList{"13800138000", "13912345678"}));
    EXPECT_TRUE(f->LongTelList().isEmpty());
    msgs.clear();
    // Typing an existing number is refused and the list keeps its two rows.
    QTest::keyClicks(e, "13800138000");
    EXPECT_EQ(texts(), QStringList{"手机号码已经存在！"});
    EXPECT_EQ(f->CheckListBox1->model()->rowCount(), 2);
}

TEST_F(LongSmsForm, ThirtyThousandRowsInOneGoAndPlaceholderRows)
{
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    const QStringList many = numbers(30000);
    // The thread's own time, so a loaded machine does not decide the result.
    const qint64 start = ThreadCpuMs();
    auto f = std::make_unique<Tfrm_LongSmsSend>();
    f->AddRows(many, {});
    f->show();  // the filter runs on showing
    EXPECT_LT(ThreadCpuMs() - start, 1000);
    EXPECT_EQ(f->CheckListBox1->model()->rowCount(), 30000);
    EXPECT_EQ(f->CheckedMobileCount(), 30000);
    f->cxCheckBox1->setChecked(false);
    // 100 characters fit one long page, so the label counts one message per number: 30000.
    f->cxMemo2->setPlainText(QString(100, u'长'));
    EXPECT_EQ(f->cxLabel3->text(), QStringLiteral("手机长短信数量：30000"));
    f->cxButton11->click();
    // The 30000 numbers are stored as 30 rows. Each row carries 2 units (100 over 70, rounded up)
    // and one placeholder number row holding '0'.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 30);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FSequenceId='2' and FMobListCount=2").toInt(), 30);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsPhoneList where FMobilephone='0'").toInt(), 30);
}

// Send now through the simulator: the question at the page boundary, no PHS number
// sent, the units on every row, a failing second row, the summary text.
TEST_F(LongSmsForm, SendNowThroughTheGateway)
{
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    api.DomainName = sim.HostPort();
    api.DomainNameList = QStringList{sim.HostPort()};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    api.ReadTimeout = 10000;
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    SendSmsEnv().Api = [&api] { return &api; };

    // The recipients are two mobile rows (one with a name) and a PHS row that must never reach the
    // gateway.
    auto f = open({"13800138000    张三", "13912345678"}, {"01012345678"});
    f->cxCheckBox1->setChecked(false);
    // Over one long page: the question; No stores nothing.
    f->cxMemo2->setPlainText(QString(192, u'长'));
    // No to the page-boundary question stops the send before anything is stored.
    answer = mrNo;
    f->btnSendSms->click();
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_EQ(msgs.last().text,
              QStringLiteral("长短信内容超过一条长短信！\r\n（是：继续发送；否：停止发送）是否继续？"));
    EXPECT_EQ(msgs.last().buttons, mbYesNo);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 0);

    // Yes (and OK to the quote): two pages, the second fails at the gateway.
    answer = mrYes;
    // From here on, Yes/No questions get Yes and every other message, such as the quote, gets OK.
    SetShowMsgResponder([this](const TMsgRecord& m) {
        msgs << m;
        return m.buttons == mbYesNo ? int(mrYes) : int(mrOk);
    });
    msgs.clear();
    // The simulator accepts one send and then fails, so the first page goes through and the second
    // fails.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"failAfterSends", 1}, {"message", "发送失败"}});
    f->btnSendSms->click();
    // The two page rows end up split between folder 2 and folder 5, one row each.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 1);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=5").toInt(), 1);
    // 192 characters over 70 rounds up to 3 units, and both page rows carry them.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FSequenceId='3' and FMobListCount=2").toInt(), 2);
    const QJsonArray sent = sim.Sent();
    ASSERT_GE(sent.size(), 1);
    // The PHS number is absent from what the simulator records as sent and from every raw request
    // body.
    EXPECT_FALSE(QString::fromUtf8(QJsonDocument(sent).toJson()).contains("01012345678"));
    for (const QString& body : sim.RequestBodies())
        EXPECT_FALSE(body.contains("01012345678"));
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_TRUE(msgs.last().text.startsWith(QStringLiteral("本次共发送长短信"))) << msgs.last().text.toStdString();
    EXPECT_TRUE(msgs.last().text.contains(QStringLiteral("成功2条"))) << msgs.last().text.toStdString();
    EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
    // After the send the two mobile rows remain, the text is cleared and the send button works
    // again.
    EXPECT_EQ(f->CheckListBox1->model()->rowCount(), 2);
    EXPECT_TRUE(f->btnSendSms->isEnabled());
}

TEST_F(LongSmsForm, SendFormNoTurnsIntoTheLongForm)
{
    LoginState().LongSmsSize = 191;
    InstallLongSmsForm();
    SendSmsEnv().CheckBlackDict = [](const QString&) { return QString(); };
    SetShowMsgResponder([this](const TMsgRecord& m) {
        msgs << m;
        // 80 characters is more than SmsSize 70. The send form's three-way question is answered
        // No, and the test expects that answer to open the long form.
        return m.buttons == mbYesNoCancel ? int(mrNo) : int(mrOk);
    });
    QString text;
    QStringList mobiles, phs;
    bool isLong = false;
    // The hook records what the long form was opened with, then rejects it.
    SetDialogHook([&](QDialog& d) {
        if (auto* l = qobject_cast<Tfrm_LongSmsSend*>(&d)) {
            isLong = true;
            text = l->cxMemo2->toPlainText();
            mobiles = l->LongPhoneList();
            phs = l->LongTelList();
        }
        return int(QDialog::Rejected);
    });
    // The QPointer becomes null if the form destroys itself, and deleting null does nothing.
    auto* s = new Tfrm_SendSms;
    SendSmsMode = 1;
    s->AddRows({"13800138000    张三"}, {"01012345678"});
    s->show();
    const QString typed = QString(80, u'长');
    s->cxMemo2->setPlainText(typed);
    QPointer<Tfrm_SendSms> guard(s);
    s->btnSendSms->click();
    EXPECT_TRUE(isLong);
    EXPECT_EQ(text, typed);
    EXPECT_EQ(mobiles, QStringList{"13800138000"});
    // The PHS row given to the send form is not carried over to the long form.
    EXPECT_TRUE(phs.isEmpty());
    delete guard.data();
}

// The picker in mode 4 hands its rows through the files; the form drops PHS numbers from them.
TEST_F(LongSmsForm, PickerReloadDropsPhsNumbers)
{
    // With the picker installed cxButton5 is enabled; without it the button stays off.
    InstallContactPicker();
    int mode = 0;
    SetDialogHook([&](QDialog& d) {
        if (auto* p = qobject_cast<Tfrm_SmsChooseCustomer*>(&d))
            mode = p->Mode();
        return int(QDialog::Rejected);
    });
    auto f = open({"13800138000"});
    ASSERT_TRUE(f->cxButton5->isEnabled());
    f->cxButton5->click();
    // The picker opens in mode 4. Rejecting it leaves the numbers as they were.
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(f->LongPhoneList(), QStringList{"13800138000"});
    // What a pick writes: the rows and numbers, PHS among them.
    home.writeFile("00.txt", "13800138000\n13912345678    李四\n01012345678    王五\n");
    home.writeFile("01.txt", "13800138000\n13912345678\n01012345678\n");
    // LongReloadFlag 2 makes AfterPicker reload from the two files written above, keeping the
    // mobile numbers in order and dropping the PHS line.
    f->LongReloadFlag = 2;
    f->AfterPicker();
    EXPECT_EQ(f->LongPhoneList(), (QStringList{"13800138000", "13912345678"}));
    EXPECT_TRUE(f->LongTelList().isEmpty());
    SetDialogHook({});
}

TEST(LongSmsInstall, MainWindowCommandOpensTheLongForm)
{
    TempHome home;
    FixtureDb db(home);
    // This test has no fixture, so it sets up the send environment and login itself and restores
    // them at the end.
    SendSmsEnv() = TSendSmsEnv();
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    LoginState().SmsSize = 70;
    LoginState().LongSmsSize = 191;
    {
        auto w = std::make_unique<Tfrm_Main>();
        ASSERT_TRUE(w->Command("cxButton17Click")->isEnabled());
        int shown = 0;
        SetDialogHook([&](QDialog& d) {
            auto* f = qobject_cast<Tfrm_LongSmsSend*>(&d);
            EXPECT_NE(f, nullptr);
            if (f) {
                ++shown;
                EXPECT_EQ(LongSmsMode, 1);
                // cxButton9 closes the form, so the dialog hook returns without the form staying
                // open.
                f->cxButton9->click();
            }
            return int(QDialog::Rejected);
        });
        w->Command("cxButton17Click")->trigger();
        EXPECT_EQ(shown, 1);
        SetDialogHook({});
    }
    SetShowMsgResponder({});
    SendSmsEnv() = TSendSmsEnv();
    ResetLoginState();
}

}  // namespace
