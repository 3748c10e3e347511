/*
 * Drives the send-SMS form and its dialogs through Qt widgets, checking labels, counters, number
 * entry, imports, preview, drafts and sends. The SendSmsForm fixture resets the shared send
 * environment and login state around each test. It records every message box through a responder
 * that answers OK, and opens forms by setting SendSmsMode before rows are added and the form is
 * shown. Tests install dialog hooks to answer file, Excel, preview and time dialogs. Some plug a
 * fixture database and the gateway simulator into SendSmsEnv, so sends run through storage and the
 * network.
 */
#include "Fifo.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/BlackList.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SendSms.h"
#include "platform/PickedFile.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QRadioButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class SendSmsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from a default environment, so hooks a previous test installed (database, API,
        // blacklist, status) do not carry over.
        SendSmsEnv() = TSendSmsEnv();
        // Every message box is recorded in msgs and answered with OK, so no test blocks on a modal
        // box; tests that need another answer install their own responder.
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return int(mrOk);
        });
        // Balance 1234 and SmsSize 70 produce the label texts checked below; LongSmsSize 0 means
        // no long form, and tests that need one set it themselves.
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 1234;
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
        LoginState().LongSmsSize = 0;
    }
    void TearDown() override
    {
        // Clears both hooks and the login state, so the next test begins with no responder, no
        // dialog answers and no leftover account.
        SetShowMsgResponder({});
        SetDialogHook({});
        SendSmsEnv() = TSendSmsEnv();
        ResetLoginState();
        // SendSmsMode is a global that open() overwrites; it is put back to 3 here.
        SendSmsMode = 3;
    }
    // Message texts in the order they were shown, for comparing with a list of expected boxes.
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : msgs)
            t << m.text;
        return t;
    }
    // A form the way openers make it, shown (not modally); it frees itself on close.
    Tfrm_SendSms* open(int mode, const QStringList& mobileRows = {}, const QList<int>& ids = {})
    {
        auto* f = new Tfrm_SendSms;
        // The global mode is assigned before any row goes in and before show.
        SendSmsMode = mode;
        // ids.value(i) yields 0 when fewer ids than rows are given, so such rows carry contact id
        // 0.
        for (int i = 0; i < mobileRows.size(); ++i)
            f->AddMobileRow(mobileRows[i], ids.value(i));
        f->show();
        return f;
    }
    // Reads column 0 of the list's model, the visible row text including any name after the
    // number.
    static QStringList rows(const QListView* w)
    {
        QStringList out;
        for (int i = 0; i < w->model()->rowCount(); ++i)
            out << w->model()->index(i, 0).data().toString();
        return out;
    }
    static int count(const QListView* w) { return w->model()->rowCount(); }
    // Check state of one row as stored under Qt::CheckStateRole.
    static Qt::CheckState checkState(const QListView* w, int row)
    {
        return Qt::CheckState(w->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
    }
    // Sets the check through the model rather than a mouse click; tests then read the counters the
    // form shows.
    static void setCheckState(QListView* w, int row, Qt::CheckState state)
    {
        w->model()->setData(w->model()->index(row, 0), state, Qt::CheckStateRole);
    }

    // Holds the files the tests write and the fixture database built on it.
    TempHome home;
    QList<TMsgRecord> msgs;
};

TEST_F(SendSmsForm, LabelsForBalanceAndSizes)
{
    // Never closed here, so the unique_ptr deletes the form at the end of the test.
    std::unique_ptr<Tfrm_SendSms> f(open(1));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("短信发送"));
    // The count of sendable messages is the balance over the 10-point price in the tooltip: 1234 /
    // 10 = 123.4, shown as 123.
    EXPECT_EQ(f->cxLabel10->text(), QStringLiteral("账号：demo  余额：1234点。可发短信：123条。"));
    EXPECT_EQ(f->cxLabel15->toolTip(), QStringLiteral("发送字数小于70字（包括70）时，扣费10点;"));
    EXPECT_EQ(f->cxLabel8->text(), QStringLiteral("手  机：【中文每条70字】"));
    EXPECT_EQ(f->cxLabel7->text(), QStringLiteral("小灵通：【中文每条58字】"));
    // Group titles show the row count and the checked count; both are 0 with no rows handed in.
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量0，选中0）"));
    EXPECT_EQ(f->gbPhs->title(), QStringLiteral("小灵通号码 （数量0，选中0）"));
    EXPECT_EQ(f->cxLabel5->text(), QStringLiteral("短信总数量：0"));
    // Mode 1 is the plain form: no preview button, a visible number box and cxLabel13 hidden, the
    // reverse of mode 3 below.
    EXPECT_FALSE(f->btnPreview->isVisible());
    EXPECT_TRUE(f->cxTextEdit1->isVisible());
    EXPECT_FALSE(f->cxLabel13->isVisible());
    // The contact picker is not there yet: its command stays off.
    EXPECT_FALSE(f->cxButton5->isEnabled());
}

// The counters count the numbers a send reaches: a blacklisted number (a resend or a reply
// hands such numbers in) is left out, as the cost quote leaves it out.
TEST_F(SendSmsForm, CountersLeaveOutBlacklistedNumbers)
{
    const QString a = QStringLiteral("13800000000"), b = QStringLiteral("13800000001"),
                  c = QStringLiteral("13800000002");
    const QString p = QStringLiteral("01012345678"), q = QStringLiteral("01012345679");
    // b and q are blacklisted; a, c and p are not.
    SendSmsEnv().BlackList = [b, q] { return QStringList{b, q}; };
    LoginState().LongSmsSize = 191;  // the long form counts on it
    struct Case {
        const char* name;
        bool longForm;
        QStringList mobile, phs;
        QList<int> unchecked;  // mobile rows unchecked after the form is up
        QStringList counters;  // mobile, PHS and total counter
    };
    // Counters read mobile, PHS and total; the long form has no PHS counter, hence the empty
    // middle string.
    const Case cases[] = {
        {"resend, one number of two blacklisted", false, {a, b}, {}, {},
         {"手机短信数量：1", "小灵通短信数量：0", "短信总数量：1"}},
        {"reply to a blacklisted sender", false, {b}, {}, {}, {"手机短信数量：0", "小灵通短信数量：0", "短信总数量：0"}},
        {"a blacklisted PHS number", false, {a}, {p, q}, {}, {"手机短信数量：1", "小灵通短信数量：1", "短信总数量：2"}},
        {"an unchecked number stays out", false, {a, b, c}, {}, {2},
         {"手机短信数量：1", "小灵通短信数量：0", "短信总数量：1"}},
        {"none checked counts every sendable row", false, {a, b, c}, {}, {0, 1, 2},
         {"手机短信数量：2", "小灵通短信数量：0", "短信总数量：2"}},
        {"long SMS form", true, {a, b, c}, {}, {}, {"手机长短信数量：2", "", "长短信总数量：2"}},
    };
    // Worked case four: a, b and c go in, b is blacklisted and c unchecked, leaving 1; in case
    // five all three are unchecked yet 2 count, so with none checked every non-blacklisted row
    // counts.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<Tfrm_SendSms> f;
        // LongSmsMode is set before the long form is built, while the plain form gets SendSmsMode
        // after construction but before its rows and show.
        if (k.longForm) {
            LongSmsMode = 1;
            f = std::make_unique<Tfrm_LongSmsSend>();
        } else {
            f = std::make_unique<Tfrm_SendSms>();
            SendSmsMode = 1;
        }
        f->AddRows(k.mobile, k.phs);
        f->show();
        // A two-character text is one page, so each counter equals the number of rows counted.
        f->cxMemo2->setPlainText(QStringLiteral("您好"));
        // Unchecking happens after show, so the counters must follow check changes, not only the
        // rows handed in.
        for (int r : k.unchecked)
            setCheckState(f->CheckListBox1, r, Qt::Unchecked);
        EXPECT_EQ(f->cxLabel3->text(), k.counters[0]);
        if (!k.longForm)
            EXPECT_EQ(f->cxLabel4->text(), k.counters[1]);
        EXPECT_EQ(f->cxLabel5->text(), k.counters[2]);
        // The list still shows every row it was handed.
        EXPECT_EQ(count(f->CheckListBox1), int(k.mobile.size()));
    }
}

TEST_F(SendSmsForm, TypedNumbers)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1));
    QLineEdit* e = f->cxTextEdit1;
    // A mobile number goes in at its eleventh digit; letters are not taken.
    QTest::keyClicks(e, "1380013800");
    EXPECT_EQ(count(f->CheckListBox1), 0);
    // "x" is refused, so the entry stays at ten digits; "0" makes eleven, which adds the number
    // and clears the box.
    QTest::keyClicks(e, "x0");
    EXPECT_EQ(rows(f->CheckListBox1), QStringList{"13800138000"});
    EXPECT_EQ(e->text(), QString());
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量1，选中1）"));
    EXPECT_EQ(f->CheckedMobileCount(), 1);
    // Again: refused.
    QTest::keyClicks(e, "13800138000");
    EXPECT_EQ(texts(), QStringList{"手机号码已经存在！"});
    EXPECT_EQ(count(f->CheckListBox1), 1);
    e->clear();
    // An 11-character PHS number waits for Enter; a 12-character one goes in at once.
    QTest::keyClicks(e, "01012345678");
    EXPECT_EQ(count(f->CheckListBox2), 0);
    // Eleven characters starting with 0 are not complete on their own, so Return is what adds the
    // row.
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(rows(f->CheckListBox2), QStringList{"01012345678"});
    QTest::keyClicks(e, "075512345678");
    EXPECT_EQ(rows(f->CheckListBox2), (QStringList{"01012345678", "075512345678"}));
    EXPECT_EQ(f->SendTelList(), (QStringList{"01012345678", "075512345678"}));
    EXPECT_EQ(f->gbPhs->title(), QStringLiteral("小灵通号码 （数量2，选中2）"));
    // Bad entries with the add button.
    msgs.clear();
    QTest::keyClicks(e, "12345");
    // "12345" never completes by itself; the add button forces the check and gives the error box.
    f->cxButton1->click();
    e->clear();
    QTest::keyClicks(e, "12012345678");  // eleven digits, no such prefix
    EXPECT_EQ(texts(), (QStringList{"号码错误，请重新输入！", "号码错误，请重新输入！"}));
    // The error is a warning, and neither bad entry reached the mobile list.
    EXPECT_EQ(msgs[0].type, mtWarning);
    EXPECT_EQ(f->SendPhoneList(), QStringList{"13800138000"});
}

TEST_F(SendSmsForm, TextFileImportThenTypedDuplicate)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1));
    // The file has CRLF lines, a repeated number and a ten-digit number starting with 2, which the
    // import files as PHS with a leading 0.
    home.writeFile("numbers.txt", "13800138000\r\n2345678901\r\n13800138000\r\n13912345678\r\n");
    // The hook answers the file dialog by selecting numbers.txt and accepting; any other dialog
    // fails the test and is rejected.
    SetDialogHook([this](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        fd->selectFile(home.file("numbers.txt"));
        return int(QDialog::Accepted);
    });
    f->ext1->trigger();
    EXPECT_EQ(texts(), QStringList{"导入成功！"});
    EXPECT_EQ(rows(f->CheckListBox1), (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(rows(f->CheckListBox2), QStringList{"02345678901"});
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量2，选中2）"));
    EXPECT_EQ(f->CheckedPhsCount(), 1);
    msgs.clear();
    // A typed number that came from the file is refused like one typed twice.
    QTest::keyClicks(f->cxTextEdit1, "13912345678");
    EXPECT_EQ(texts(), QStringList{"手机号码已经存在！"});
    EXPECT_EQ(count(f->CheckListBox1), 2);
}

// A pipe named like a number file is refused as it is read, at once, and the
// lists stay as they were.
TEST_F(SendSmsForm, APipePickedAsANumberFileIsRefusedAtOnce)
{
    // One existing row lets the test check that a refused import leaves the list as it was.
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13700000000"}));
    const struct {
        const char* name;
        const char* file;
        QAction* command;
    } imports[] = {
        {"Text文件导入", "n.txt", f->ext1},
        {"Excel文件导入", "n.xls", f->Excel1},
    };
    for (const auto& i : imports) {
        // TFifo makes a named pipe at a .txt or .xls path; the loop stops if it cannot be made.
        TFifo fifo(home.file(i.file));
        ASSERT_TRUE(fifo.made()) << i.name;
        // Captured by reference so the hook sees this pass's fifo; the hook is replaced on each
        // pass.
        SetDialogHook([&](QDialog& d) {
            if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
                fd->selectFile(fifo.path());
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
        msgs.clear();
        // A blocking open or read of the pipe would exceed the 2000 ms bound; the only box must be
        // the not-a-regular-file text for that path.
        EXPECT_LT(TimedMs([&] { i.command->trigger(); }), 2000) << i.name;
        EXPECT_EQ(texts(), QStringList{PickedFileNotRegularText(fifo.path())}) << i.name;
        EXPECT_EQ(rows(f->CheckListBox1), QStringList{"13700000000"}) << i.name;
    }
}

TEST_F(SendSmsForm, PersonalisedFilterDropsRowWithItsContact)
{
    // Mode 3 with four rows: the short "1380013" row and the exact repeat of the first row are
    // dropped, and their ids 12 and 14 go with them.
    std::unique_ptr<Tfrm_SendSms> f(open(3,
                                         {"13800138000    张三", "1380013    坏号", "13912345678    李四",
                                          "13800138000    张三"},
                                         {11, 12, 13, 14}));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("个性短信发送"));
    EXPECT_TRUE(f->btnPreview->isVisible());
    EXPECT_FALSE(f->cxTextEdit1->isVisible());
    EXPECT_FALSE(f->cxButton6->isEnabled());
    EXPECT_FALSE(f->cxButton10->isEnabled());
    EXPECT_TRUE(f->cxLabel13->isVisible());
    EXPECT_EQ(rows(f->CheckListBox1), (QStringList{"13800138000    张三", "13912345678    李四"}));
    // LS_PhoneCID stays aligned with the kept rows: 11 and 13.
    EXPECT_EQ(f->LS_PhoneCID(), (QList<int>{11, 13}));
    // SendPhoneList strips the name that follows the number.
    EXPECT_EQ(f->SendPhoneList(), (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量2，选中2）"));
}

TEST_F(SendSmsForm, CheckButtonsAndCounters)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13800138000", "13912345678", "13700000000"}));
    // 100 characters at 70 per mobile page make two pages, so three checked rows count 3 × 2 = 6.
    f->cxMemo2->setPlainText(QString(100, QChar(u'字')));  // two mobile pages
    EXPECT_EQ(f->cxLabel3->text(), QStringLiteral("手机短信数量：6"));
    f->cxButton13->click();  // none
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量3，选中0）"));
    setCheckState(f->CheckListBox1, 1, Qt::Checked);
    EXPECT_EQ(f->CheckedMobileCount(), 1);
    // One checked row then counts 1 × 2 = 2.
    EXPECT_EQ(f->cxLabel3->text(), QStringLiteral("手机短信数量：2"));
    f->cxButton14->click();  // invert
    // Inverting one checked of three leaves two checked, with row 1 now unchecked.
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量3，选中2）"));
    EXPECT_EQ(checkState(f->CheckListBox1, 1), Qt::Unchecked);
    f->cxButton12->click();  // all
    EXPECT_EQ(f->CheckedMobileCount(), 3);
    f->cxButton15->click();  // empty
    EXPECT_EQ(count(f->CheckListBox1), 0);
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量0，选中0）"));
    // cxButton23 clears the text; the length label then shows zero messages and zero characters.
    f->cxButton23->click();
    EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
    EXPECT_EQ(f->cxLabel1->text(), QStringLiteral("共有0条  此条共0字"));
}

TEST_F(SendSmsForm, CloseRestoresOutboxTimerFromTheSetting)
{
    // Runs once with the setting on and once off: the form switches the outbox timer off while
    // open and back to the setting on close.
    for (bool setting : {true, false}) {
        QList<bool> calls;
        SendSmsEnv().SetOutboxTimer = [&calls](bool on) { calls << on; };
        SystemSettings.SendSms = setting;
        // QPointer rather than unique_ptr, because closing frees the form; a unique_ptr would
        // delete it a second time.
        QPointer<Tfrm_SendSms> f = open(1);
        EXPECT_EQ(calls, QList<bool>{false}) << "off while open";
        f->btnClose->click();
        // Runs the pending deferred delete, so the QPointer can be seen to clear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.isNull()) << "freed on close";
        EXPECT_EQ(calls, (QList<bool>{false, setting})) << setting;
    }
    // Puts the global setting back for later tests.
    SystemSettings.SendSms = false;
}

TEST_F(SendSmsForm, ExcelImportFillsBothLists)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13700000000"}));
    // The hook drives the Excel picker: load sheet 1, check and select its first column, leave the
    // combo, press OK, and return the dialog's own result.
    SetDialogHook([](QDialog& d) {
        auto* x = qobject_cast<Tfrm_ExcelPhone*>(&d);
        EXPECT_NE(x, nullptr);
        if (!x)
            return int(QDialog::Rejected);
        x->LoadSheet(1);
        QTreeWidgetItem* it = x->cxListView1->topLevelItem(0);
        it->setCheckState(0, Qt::Checked);
        x->cxListView1MouseDown(it);
        x->cxComboBox1Exit();
        x->cxButton1Click();
        return x->result();
    });
    // Called directly with a fixture path, so no file dialog takes part.
    f->ImportExcelFile(FixturePath("spreadsheets/contacts.xls"));
    // The row handed in before the import is not in the result.
    EXPECT_EQ(rows(f->CheckListBox1), (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(rows(f->CheckListBox2), QStringList{"075512345678"});
    EXPECT_EQ(f->gbPhs->title(), QStringLiteral("小灵通号码 （数量1，选中1）"));
}

TEST_F(SendSmsForm, PickerHandOverFiles)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13700000000"}));
    // 00.txt holds the row texts and 01.txt the bare numbers in the same order; AfterPicker reads
    // them with SendReloadFlag set to 2, which is reset afterwards.
    home.writeFile("00.txt", QStringLiteral("13700000000\r\n13800138000    张三\r\n01012345678    公司\r\n").toUtf8());
    home.writeFile("01.txt", "13700000000\r\n13800138000\r\n01012345678\r\n");
    SendReloadFlag = 2;
    f->AfterPicker();
    // 13700000000 appears once, although it was both handed in and listed again; the PHS row keeps
    // its name text.
    EXPECT_EQ(rows(f->CheckListBox1), (QStringList{"13700000000", "13800138000    张三"}));
    EXPECT_EQ(rows(f->CheckListBox2), QStringList{"01012345678    公司"});
    EXPECT_EQ(f->gbMobile->title(), QStringLiteral("手机号码 （数量2，选中2）"));
    SendReloadFlag = 0;
}

TEST_F(SendSmsForm, PreviewClosedByWindowButtonSendsNothing)
{
    FixtureDb db(home);
    // The form reads its database through SendSmsEnv().Db, here the fixture database.
    SendSmsEnv().Db = [&db] { return db.db(); };
    QSqlQuery q(db.db());
    ASSERT_TRUE(q.exec("insert into TCustomer(FName,FMobilePhone1) values('张三','13800138000')"));
    // The inserted contact's id goes with its row; the preview fills <%姓名%> from it, giving 张三您好.
    const int id = q.lastInsertId().toInt();
    std::unique_ptr<Tfrm_SendSms> f(open(3, {"13800138000    张三"}, {id}));
    // The insert menu holds the built-in fields.
    EXPECT_FALSE(f->PopupMenu1->actions().isEmpty());
    f->cxMemo2->setPlainText(QStringLiteral("<%姓名%>您好"));
    int shown = 0;
    SetDialogHook([&shown](QDialog& d) {
        auto* p = qobject_cast<Tfrm_SmsPreview*>(&d);
        EXPECT_NE(p, nullptr);
        if (!p)
            return int(QDialog::Rejected);
        ++shown;
        EXPECT_EQ(p->RowCount(), 1);
        EXPECT_EQ(p->cxGrid1->item(0, 2)->text(), QStringLiteral("张三您好"));
        // Closed without pressing a button: PreviewResult becomes 2, nothing is stored and no box
        // appears.
        p->close();
        return p->result();
    });
    f->btnPreview->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(PreviewResult, 2);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 0);
    EXPECT_TRUE(texts().isEmpty()) << texts().join("|").toStdString();

    // Empty text and no rows are refused before any preview.
    f->cxMemo2->clear();
    f->btnPreview->click();
    EXPECT_EQ(texts(), QStringList{"短信内容不能为空！"});
    // shown stays 1: the empty-text box comes before any preview dialog.
    EXPECT_EQ(shown, 1);
}

TEST_F(SendSmsForm, DraftGoesThroughTheStore)
{
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    int refreshed = 0;
    // Counts calls to the info-count refresh after a saved draft.
    SendSmsEnv().RefreshInfoCount = [&refreshed] { ++refreshed; };
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13800138000    张三", "13912345678"}));
    // With no text, the draft is refused with the empty-content box.
    f->btnSaveToDraft->click();
    EXPECT_EQ(texts(), QStringList{"短信内容不能为空！"});
    msgs.clear();
    f->cxMemo2->setPlainText(QStringLiteral("周末愉快"));
    f->btnSaveToDraft->click();
    EXPECT_TRUE(texts().isEmpty()) << texts().join("|").toStdString();
    // Folder 3 holds the draft, and both recipients, named or not, get a phone-list row.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=3").toInt(), 1);
    EXPECT_EQ(db.scalar("select FSmsText from TSendSmsList where FFolderId=3").toString(), QStringLiteral("周末愉快"));
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsPhoneList").toInt(), 2);
    EXPECT_GE(refreshed, 1);
    // The text is emptied, the recipients stay.
    EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
    EXPECT_EQ(count(f->CheckListBox1), 2);
}

}  // namespace

namespace {

// The form's send buttons against the gateway simulator, through the whole pipeline.
TEST_F(SendSmsForm, SendNowAndForbiddenWordThroughTheGateway)
{
    // The simulator accepts the demo account; the API points only at it, with a 10-second read
    // timeout.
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
    QStringList status;
    // Collects status lines to check that the send reported progress.
    SendSmsEnv().StatusText = [&status](const QString& s) { status << s; };

    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13800138000    张三", "13912345678"}));
    // One PHS row beside two mobile rows, so the send covers both kinds.
    f->AddPhsRow("01012345678");
    f->cxCheckBox1->setChecked(false);  // no number file

    // A forbidden word stops the send before anything is stored.
    f->cxMemo2->setPlainText(QStringLiteral("周末赌博"));
    f->btnSendSms->click();
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_TRUE(msgs.last().text.startsWith(QStringLiteral("短信内容里包含非法字符！非法字符为："))) << msgs.last().text.toStdString();
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList").toInt(), 0);
    EXPECT_EQ(f->cxMemo2->toPlainText(), QStringLiteral("周末赌博"));

    msgs.clear();
    f->cxMemo2->setPlainText(QStringLiteral("周末愉快"));
    f->btnSendSms->click();
    // Mobile and PHS rows each went to the gateway and moved to the sent folder.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 2);
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId<>2").toInt(), 0);
    EXPECT_EQ(sim.Sent().size(), 2);
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_TRUE(msgs.last().text.startsWith(QStringLiteral("本次共发送短信3条，成功3条"))) << msgs.last().text.toStdString();
    EXPECT_FALSE(status.isEmpty());
    // After the send: the text is emptied, the lists and the buttons stay.
    EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
    EXPECT_EQ(count(f->CheckListBox1), 2);
    EXPECT_TRUE(f->btnSendSms->isEnabled());
    EXPECT_TRUE(f->cxLabel10->text().startsWith(QStringLiteral("账号：demo  余额：")));
}

TEST_F(SendSmsForm, TimedDraftKeepsItsTime)
{
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    SendSmsEnv().CheckBlackDict = [](const QString&) { return QString(); };
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13800138000"}));
    // No number file, as in the gateway test.
    f->cxCheckBox1->setChecked(false);
    f->cxMemo2->setPlainText(QStringLiteral("明天开会"));
    // Two days ahead is inside the allowed window; with combo index 9 and rbDraft, the message is
    // stored as a draft at 09:00:00 that day, as the expected value shows.
    const QDate day = QDate::currentDate().addDays(2);
    SetDialogHook([day](QDialog& d) {
        auto* t = qobject_cast<Tfrm_SmsTime*>(&d);
        EXPECT_NE(t, nullptr);
        if (!t)
            return int(QDialog::Rejected);
        t->RzCalendar1->setSelectedDate(day);
        t->cxComboBox1->setCurrentIndex(9);
        t->rbDraft->setChecked(true);
        t->btnOK->click();
        return t->result();
    });
    f->btnSendTimeSms->click();
    EXPECT_EQ(db.scalar("select FSchTime from TSendSmsList where FFolderId=3").toString(),
              day.toString("yyyy-MM-dd") + " 09:00:00");
    EXPECT_TRUE(f->cxMemo2->toPlainText().isEmpty());
}

}  // namespace

TEST_F(SendSmsForm, NumberBoxKeysForAKeyboardUser)
{
    std::unique_ptr<Tfrm_SendSms> f(open(1));
    QLineEdit* e = f->cxTextEdit1;
    QTest::keyClicks(e, "1380");
    // Ctrl+A selects the entry, Delete removes it.
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e->selectedText(), QStringLiteral("1380"));
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), QString());
    QTest::keyClicks(e, "139");
    QTest::keyClick(e, Qt::Key_Home);
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), QStringLiteral("39"));
    e->clear();
    // An entry that came in too long is refused; backspacing it to eleven digits adds nothing on its own.
    e->insert(QStringLiteral("139123456789"));
    EXPECT_EQ(texts(), QStringList{NumberErrorText});
    // Backspace leaves eleven digits but adds no row and shows no second box.
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), QStringLiteral("13912345678"));
    EXPECT_EQ(count(f->CheckListBox1), 0);
    EXPECT_EQ(texts().size(), 1);
    // Enter still adds it.
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(rows(f->CheckListBox1), QStringList{"13912345678"});
    // Tab leaves the box.
    f->activateWindow();
    e->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->hasFocus(); }));
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_FALSE(e->hasFocus());
}

TEST_F(SendSmsForm, WithoutALongSmsFormTheTextStays)
{
    LoginState().LongSmsSize = 300;
    std::unique_ptr<Tfrm_SendSms> f(open(1, {"13800138000"}));
    const QString text(100, QChar(u'长'));
    f->cxMemo2->setPlainText(text);
    // Answers No to any yes/no/cancel box and OK to the rest; the form then stays open with its
    // text and recipients, and the last box says the long form is missing.
    SetShowMsgResponder([this](const TMsgRecord& m) {
        msgs << m;
        return m.buttons == mbYesNoCancel ? int(mrNo) : int(mrOk);  // 否：直接转长信
    });
    f->btnSendSms->click();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->cxMemo2->toPlainText(), text);
    EXPECT_EQ(f->SendPhoneList(), QStringList{"13800138000"});
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_EQ(msgs.last().text, LongSmsFormMissingText);
}

TEST_F(SendSmsForm, PersonalisedFormSaysWhereItsRecipientsComeFrom)
{
    int shownWithTheForm = -1;
    // Processing events first lets queued boxes arrive, so the count records how many boxes came
    // with the form.
    SetDialogHook([&](QDialog& d) {
        QCoreApplication::processEvents();
        shownWithTheForm = int(msgs.size());
        return int(QDialog::Rejected);
    });
    // Mode 3 with nothing handed in shows exactly one box, the missing-source text.
    ShowSendSms(3, {}, {});
    EXPECT_EQ(shownWithTheForm, 1);
    EXPECT_EQ(texts(), QStringList{PersonalSourceMissingText});
    // Handed-over recipients: nothing to say.
    msgs.clear();
    // With one row and contact id 7, no box is shown.
    ShowSendSms(3, {"13800138000    张三"}, {}, {7});
    EXPECT_TRUE(msgs.isEmpty());
}

namespace {

// A personalised send from the form to three contacts, one of them blacklisted: the
// gateway gets the other two, 发送失败 holds the blocked row, quote and summary say 2.
TEST_F(SendSmsForm, PersonalisedSendLeavesTheBlacklistedContactOut)
{
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    // Points the API at the simulator with the demo login.
    UseDemoAccount(api, sim);
    FixtureDb db(home);
    SendSmsEnv().Db = [&db] { return db.db(); };
    SendSmsEnv().Api = [&api] { return &api; };
    // As the main window hands it in: read from the contacts at every send.
    SendSmsEnv().BlackList = [&db] { return TBlackList::Read(db.db()); };
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FState) values(:a1,:a2,:a3)"));
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")};
    const QStringList numbers{QStringLiteral("13800138000"), QStringLiteral("13912345678"),
                              QStringLiteral("13700001111")};
    QStringList rowTexts;
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        q.bindValue(QStringLiteral(":a1"), names[i]);
        q.bindValue(QStringLiteral(":a2"), numbers[i]);
        q.bindValue(QStringLiteral(":a3"), i == 1);  // 李四 归属黑名单
        ASSERT_TRUE(q.exec());
        ids << q.lastInsertId().toInt();
        rowTexts << numbers[i] + QStringLiteral("    ") + names[i];
    }
    // Three rows, each with its contact id in the same order.
    std::unique_ptr<Tfrm_SendSms> f(open(3, rowTexts, ids));
    f->cxCheckBox1->setChecked(false);
    f->cxMemo2->setPlainText(QStringLiteral("<%姓名%>您好"));
    f->btnSendSms->click();

    const QJsonArray sent = sim.Sent();
    // Only the two contacts not blacklisted reach the gateway, each with the name filled in.
    ASSERT_EQ(sent.size(), 2);
    QStringList reached, texts;
    for (const QJsonValue& v : sent) {
        reached << v.toObject()[QStringLiteral("mobiles")].toString();
        texts << v.toObject()[QStringLiteral("smsContent")].toString();
    }
    EXPECT_EQ(reached, (QStringList{numbers[0], numbers[2]}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("张三您好"), QStringLiteral("王五您好")}));
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 2);
    // Folder 5 keeps the blocked row with the unfilled template and the blacklisted number.
    EXPECT_EQ(db.scalar("select count(*) from TSendSmsList where FFolderId=5").toInt(), 1);
    EXPECT_EQ(db.scalar("select FSmsText from TSendSmsList where FFolderId=5").toString(),
              QStringLiteral("<%姓名%>您好"));
    EXPECT_EQ(db.scalar("select p.FMobilephone from TSendSmsPhoneList p join TSendSmsList l on "
                        "l.FSSLId=p.FSmsId where l.FFolderId=5")
                  .toString(),
              numbers[1]);
    ASSERT_GE(msgs.size(), 2);
    // The quote counts 2 recipients at 10 points each, 20 points, and the summary matches it.
    EXPECT_EQ(msgs.first().text, QStringLiteral("本次将发送2条，预计产生费用20点！！！\r\n是否确定发送？"));
    EXPECT_EQ(msgs.last().text, QStringLiteral("本次共发送短信2条，成功2条，失败0条，扣费20点。"));
}

}  // namespace
