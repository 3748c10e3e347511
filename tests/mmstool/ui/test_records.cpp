// The manager's send-records page offscreen: boxes, the commands of a row, the
// clear menu, the packet-number list and what each leaves on the send page.
#include "Pictures.h"
#include "../MmsFixture.h"
#include "DbLockHolder.h"
#include "TickGaps.h"
#include "FileDialogAnswer.h"
#include "GatewaySim.h"

#include "core/DbWait.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "core/ui/WaitNotice.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsState.h"
#include "mmstool/MmsTables.h"
#include "mmstool/ui/MmsEdit.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsRecords.h"
#include "platform/SheetReader.h"

#include <QAction>
#include <QButtonGroup>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// Fixture: builds the manager window and keeps a pointer to its records page, sends every message
// box's text into msgs and answers it with answer, and offers helpers that write a package file
// and a send-log row with its numbers.
class RecordsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallMmsRecords();
        // The responder collects texts in order and returns answer, so a test sets answer to
        // mrCancel before a click to decline the question it raises; it starts at mrOk.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return answer;
        });
        // InstallMmsRecords has already run, so the window is built after it.
        w = std::make_unique<TfrmMmsManage>();
        // qobject_cast gives null if tsRecord is not a TfrmMmsRecords; the first test asserts it
        // is set before anything uses page.
        page = qobject_cast<TfrmMmsRecords*>(w->tsRecord);
        w->show();
    }
    void TearDown() override
    {
        // The window goes first, while the hooks it may still call are set; then the launchers,
        // the message responder and the dialog hook are reset so the next test starts from their
        // defaults.
        w.reset();
        MmsManageLaunchers() = TMmsManageLaunchers();
        MmsEditLaunchers() = TMmsEditLaunchers();
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
    }
    QSqlDatabase db() { return fx.dm->MainCon; }
    void choose(const QString& file) { ChooseInNextFileDialog(file); }
    // A sent package: one frame of text, named 春节.
    QString package(const QString& rel, const QByteArray& text = "hello")
    {
        // The source folder and the files written into it are removed when this helper returns;
        // only the zip at AppPath() + rel remains.
        QTemporaryDir src;
        TMmsManifest m;
        // The manifest names one frame: text file 1.txt shown for 5. Tests that load the package
        // read the name back from MmsName.
        m.SetValue("MmsName", "春节");
        m.SetValue("Txt0", "1.txt");
        m.SetValue("FrameTime0", "5");
        m.Save(src.filePath("Config.ini"));
        QFile t(src.filePath("1.txt"));
        t.open(QIODevice::WriteOnly);
        t.write(text);
        // Closed before zipping so the text is on disk when ZipFiles lists and reads the folder.
        t.close();
        SaveUtf8File(TSmilWriter::Build(m), src.filePath("20261215102030045.smil"));
        // The date folder under AppPath() may not exist yet, and the zip is written straight into
        // it.
        QDir().mkpath(QFileInfo(AppPath() + rel).absolutePath());
        ZipFiles(AppPath() + rel, ListFiles(src.path()));
        return AppPath() + rel;
    }
    // Stores numbers phone numbers under a fresh braced UUID sign, then one send-log row in box
    // box naming path and that sign, and returns the sign. Numbers are 1380000 plus i padded to
    // four digits, so i = 7 gives 13800000007. With withSign false every number and the row get an
    // empty sign. An empty time falls back to a fixed default.
    QString row(int box, const QString& path, int numbers, bool withSign = true, const QString& time = {})
    {
        const QString sign = withSign ? QUuid::createUuid().toString(QUuid::WithBraces) : QString();
        QSqlQuery q(db());
        q.prepare("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)");
        // One transaction around the loop so the 1000-number rows some tests ask for are committed
        // at once.
        db().transaction();
        for (int i = 0; i < numbers; ++i) {
            q.bindValue(0, QString("1380000%1").arg(i, 4, 10, QChar('0')));
            q.bindValue(1, sign);
            q.exec();
        }
        db().commit();
        // TelCount is the count asked for, and SendSign holds the box index.
        ExecSql(db(),
                "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign, SendTime) "
                "values (:a1, :a2, :a3, :a4, :a5)",
                {numbers, path, sign, box, time.isEmpty() ? QString("2026-12-15 10:00:00") : time});
        return sign;
    }
    // ASSERT_EQ in a void helper returns only from the helper, so a failure here does not stop the
    // calling test.
    void openRecords()
    {
        w->btnSendRecord->click();
        ASSERT_EQ(w->pages->currentWidget(), page);
    }
    MmsFixture fx;
    std::unique_ptr<TfrmMmsManage> w;
    TfrmMmsRecords* page = nullptr;
    // Texts of all message boxes shown, in the order they came.
    QStringList msgs;
    // The value every message box returns.
    int answer = mrOk;
};
} // namespace

// Two outbox rows at different times and one in box 2. With the tab set to box 2 first, opening
// the page still lands on box 0, and its newest row (TelCount 2) comes first in column 0 and is
// the current record.
TEST_F(RecordsPage, OpensOnTheOutboxNewestFirst)
{
    ASSERT_NE(page, nullptr);
    row(0, "", 1, true, "2026-12-14 09:00:00");
    row(0, "", 2, true, "2026-12-15 09:00:00");
    row(2, "", 3);
    // Shows that the page loads the box of the chosen tab, so the later result comes from opening
    // and not from the tab still at 0.
    page->TabCtrlSendRecord->setCurrentIndex(2);
    ASSERT_EQ(page->Records().size(), 1);
    openRecords();
    EXPECT_EQ(page->Box(), 0);
    ASSERT_EQ(page->Records().size(), 2);
    EXPECT_EQ(page->GrdSendRecord->model()->data(page->GrdSendRecord->model()->index(0, 0)).toInt(), 2);
    EXPECT_EQ(page->GrdSendRecord->model()->headerData(3, Qt::Horizontal).toString(), "发送时间");
    EXPECT_EQ(page->CurrentRecord()->TelCount, 2);
    QStringList tabs;
    for (int i = 0; i < page->TabCtrlSendRecord->count(); ++i)
        tabs << page->TabCtrlSendRecord->tabText(i);
    // One tab per box, in box-number order.
    EXPECT_EQ(tabs, QStringList({"发件箱", "草稿箱", "已发送", "失败箱", "发送结果未知"}));
}

// Rows in boxes 2 and 3; with box 3 showing, only the fourth of the five clear items is enabled,
// and using it empties box 3 without a message.
TEST_F(RecordsPage, OnlyTheCurrentBoxCanBeCleared)
{
    const QString sent = package("SendLog/20261215/1.Tms");
    row(2, "SendLog/20261215/1.Tms", 4);
    row(3, "SendLog/20261215/1.Tms", 4);
    row(3, "", 2);
    openRecords();
    page->TabCtrlSendRecord->setCurrentIndex(3);
    // The menu sets its items' enabled states when it is about to show, so the signal is emitted
    // by hand before they are read.
    emit page->mnuClear->aboutToShow();
    const QList<QAction*> items = page->mnuClear->actions();
    ASSERT_EQ(items.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(items[i]->isEnabled(), i == 3) << i;
    // Item 2 is disabled, and box 2 is checked to keep its row.
    items[2]->trigger(); // disabled: nothing
    ASSERT_EQ(OpenSendRecord(db(), 2).size(), 1);
    items[3]->trigger();
    EXPECT_TRUE(page->Records().isEmpty());
    EXPECT_TRUE(OpenSendRecord(db(), 3).isEmpty());
    EXPECT_EQ(OpenSendRecord(db(), 2).size(), 1);
    // The package stays while a box-2 row still names it.
    EXPECT_TRUE(QFile::exists(sent));
    EXPECT_TRUE(msgs.isEmpty());
    // The grid's menu offers the same sub-menu.
    EXPECT_TRUE(page->mnuGrid->actions().contains(page->mnuClear->menuAction()));
}

// A trigger aborts deletion of the TelCount 9 row, so clearing box 0 removes one of two rows and
// says that one row could not be deleted.
TEST_F(RecordsPage, AClearingThatLeavesARowSaysSo)
{
    row(0, "", 2);
    row(0, "", 9);
    ExecSql(db(), "create trigger keep before delete on Vemra_MmsSendLog when old.TelCount=9 "
                  "begin select raise(abort, 'kept'); end");
    openRecords();
    page->ClearSendRecords(0);
    EXPECT_EQ(msgs, QStringList({"有1条记录未能删除！"}));
    ASSERT_EQ(page->Records().size(), 1);
    EXPECT_EQ(page->Records()[0].TelCount, 9);
    // pbClear is hidden once the clearing ends, even though a row was left.
    EXPECT_TRUE(page->pbClear->isHidden());
}

// The resend replaces the send page's one number with all 1000 of the packet, in stored order,
// loads the package and unpacks its text into TempPath.
TEST_F(RecordsPage, ResendTakesThePacketsNumbers)
{
    const QString file = package("SendLog/20261215/2.Tms");
    const QString sign = row(0, "SendLog/20261215/2.Tms", 1000);
    w->SetRecipients({"13900000000"});
    openRecords();
    page->btnResend->click();
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(w->pages->currentIndex(), 0);
    EXPECT_EQ(w->edtSelectRes->text(), file);
    EXPECT_EQ(w->edtMmsName->text(), "春节");
    EXPECT_EQ(w->Recipients(), PacketNumbers(db(), sign));
    EXPECT_EQ(w->Recipients().size(), 1000);
    EXPECT_EQ(w->Recipients().first(), "13800000000");
    EXPECT_TRUE(QFile::exists(TempPath() + "1.txt"));
}

// A packet whose reply never came may have been delivered: a resend names the
// risk and goes ahead only on OK.
TEST_F(RecordsPage, ResendOfAnUnknownOutcomeAsksFirst)
{
    // Box SignHandedOver holds the unknown-outcome row; the failed row is in another tab and must
    // not be the current one.
    const QString file = package("SendLog/20261215/4.Tms");
    const QString sign = row(SignHandedOver, "SendLog/20261215/4.Tms", 3);
    row(SignFailed, "SendLog/20261215/4.Tms", 2);
    w->SetRecipients({"13900000000"});
    openRecords();
    page->TabCtrlSendRecord->setCurrentIndex(SignHandedOver);
    ASSERT_EQ(page->Records().size(), 1);
    EXPECT_EQ(page->CurrentRecord()->TelPacketSign, sign);
    const QString question = QStringLiteral(
        "这条彩信的发送结果未知：网关可能已经收到并发出。\r\n再次发送可能使对方重复收到，是否仍要重新发送？");
    // With Cancel the question is shown once and nothing moves: recipients, package and page stay
    // as they were.
    answer = mrCancel;
    page->btnResend->click();
    EXPECT_EQ(msgs, QStringList({question}));
    EXPECT_EQ(w->Recipients(), QStringList({"13900000000"}));
    EXPECT_TRUE(w->edtSelectRes->text().isEmpty());
    EXPECT_EQ(w->pages->currentWidget(), page);
    // With OK the same question is asked, then the resend goes ahead as for an outbox row.
    answer = mrOk;
    msgs.clear();
    page->btnResend->click();
    EXPECT_EQ(msgs, QStringList({question}));
    EXPECT_EQ(w->edtSelectRes->text(), file);
    EXPECT_EQ(w->Recipients(), PacketNumbers(db(), sign));
    EXPECT_EQ(w->pages->currentIndex(), 0);
    // A failed row goes back without the question.
    msgs.clear();
    // Back to the records page to try the failed tab.
    w->btnSendRecord->click();
    page->TabCtrlSendRecord->setCurrentIndex(SignFailed);
    page->btnResend->click();
    EXPECT_TRUE(msgs.isEmpty());
}

// A row with an empty sign still loads its package and manifest, then refuses the numbers and
// stays on the records page, keeping the old recipients.
TEST_F(RecordsPage, ResendWithoutASignLoadsThenRefuses)
{
    const QString file = package("SendLog/20261215/3.Tms");
    row(0, "SendLog/20261215/3.Tms", 1, false);
    w->SetRecipients({"13900000000"});
    openRecords();
    page->btnResend->click();
    EXPECT_EQ(msgs, QStringList({"记录数据不完整，重发失败！"}));
    EXPECT_EQ(w->edtSelectRes->text(), file);
    EXPECT_EQ(w->Manifest().Value("MmsName"), "春节");
    EXPECT_EQ(w->Recipients(), QStringList({"13900000000"}));
    EXPECT_EQ(w->pages->currentWidget(), page);
}

// Forward loads the sent package into the send page but keeps the recipients already there.
TEST_F(RecordsPage, ForwardKeepsTheRecipients)
{
    const QString file = package("SendLog/20261215/4.Tms");
    row(2, "SendLog/20261215/4.Tms", 5);
    w->SetRecipients({"13900000000"});
    openRecords();
    page->TabCtrlSendRecord->setCurrentIndex(2);
    page->btnForward->click();
    EXPECT_EQ(w->pages->currentIndex(), 0);
    EXPECT_EQ(w->edtSelectRes->text(), file);
    EXPECT_EQ(w->Recipients(), QStringList({"13900000000"}));
}

TEST_F(RecordsPage, AMissingPackageIsReported)
{
    // No file, an empty path and a path out of SendLog all count as missing.
    package("Temp2/5.Tms");
    // A name with no file, an empty path, and a file that exists but outside SendLog.
    row(0, "SendLog/20261215/none.Tms", 1);
    row(0, "", 1);
    row(0, "Temp2/5.Tms", 1);
    // The preview launcher is stubbed so the view command never opens a window here.
    MmsManageLaunchers().ShowMmsPreview = [](const QString&, const QString&) { return true; };
    openRecords();
    w->SetRecipients({"13900000000"});
    // Each row gets four commands in turn: view, resend, forward, export. Each gives one
    // missing-file message; the forward's wording differs slightly from the other three.
    for (int r = 0; r < 3; ++r) {
        page->GrdSendRecord->setCurrentIndex(page->GrdSendRecord->model()->index(r, 0));
        msgs.clear();
        page->btnViewMmsClick();
        page->btnResend->click();
        page->btnForward->click();
        page->btnExportMms->click();
        EXPECT_EQ(msgs, QStringList({"没有找到彩信文件！", "没有找到彩信文件！", "未找到彩信文件！", "没有找到彩信文件！"}))
            << r;
    }
    EXPECT_EQ(w->Recipients(), QStringList({"13900000000"}));
    EXPECT_EQ(w->pages->currentWidget(), page);
}

TEST_F(RecordsPage, ThePreviewPlaysTheRecordsPackage)
{
    package("SendLog/20261215/9.Tms");
    row(0, "SendLog/20261215/9.Tms", 1);
    // The window is rebuilt after the edit launchers are installed, so the preview opened from it
    // is the real dialog.
    InstallMmsEditLaunchers();
    w = std::make_unique<TfrmMmsManage>();
    page = qobject_cast<TfrmMmsRecords*>(w->tsRecord);
    w->show();
    ASSERT_TRUE(page->btnViewMms->isEnabled());
    // A file of the send page in Temp, to show the preview does not unpack over it.
    fx.home.writeFile("Temp/1.jpg", "on the send page");
    QString caption;
    QString text;
    // For the preview dialog: keep its title, run one timer tick so the first frame's text is
    // shown, read that text and close it as rejected; other dialogs are rejected at once.
    SetDialogHook([&](QDialog& d) {
        auto* p = qobject_cast<TfrmMmsPreview*>(&d);
        if (!p)
            return int(QDialog::Rejected);
        caption = p->windowTitle();
        p->tmrPreviewTimer();
        text = p->mmoTxt->toPlainText();
        return int(QDialog::Rejected);
    });
    openRecords();
    page->btnViewMms->click();
    EXPECT_EQ(caption, "春节");
    EXPECT_EQ(text, "hello");
    // The send page's package stays as it was.
    EXPECT_EQ(fx.home.readFile("Temp/1.jpg"), "on the send page");
    // The preview did not unpack the record's text into TempPath either.
    EXPECT_FALSE(QFile::exists(TempPath() + "1.txt"));
}

// Two rows in box 2 sharing one package; the package export, a refused overwrite and the list
// export are checked in turn.
TEST_F(RecordsPage, ExportsOfThePackageAndTheList)
{
    const QString file = package("SendLog/20261215/7.Tms");
    row(2, "SendLog/20261215/7.Tms", 1000, true, "2026-12-15 11:00:00");
    row(2, "SendLog/20261215/7.Tms", 3, true, "2026-12-15 10:00:00");
    openRecords();
    page->TabCtrlSendRecord->setCurrentIndex(2);

    // The file dialog's next answer has no extension; the export adds .Tms, and the copy matches
    // the SendLog file byte for byte.
    choose(fx.home.file("out/春节"));
    // The answer only names the path; the folder must exist before the click.
    QDir().mkpath(fx.home.file("out"));
    page->btnExportMms->click();
    EXPECT_EQ(msgs, QStringList({"导出彩信成功！"}));
    EXPECT_EQ(fx.home.readFile("out/春节.Tms"), fx.home.readFile("SendLog/20261215/7.Tms"));
    // An existing target asks; Cancel keeps it.
    fx.home.writeFile("out/春节.Tms", "mine");
    answer = mrCancel;
    msgs.clear();
    // The target now exists, so the export asks whether to overwrite, and Cancel leaves mine in
    // place.
    choose(fx.home.file("out/春节.Tms"));
    page->btnExportMms->click();
    EXPECT_EQ(msgs, QStringList({"彩信文件同名，是否覆盖原有彩信？"}));
    EXPECT_EQ(fx.home.readFile("out/春节.Tms"), "mine");
    answer = mrOk;

    msgs.clear();
    // The list is saved with .xls added. Row 1 holds the headers; the rows follow newest first, so
    // the 1000-number row sits on row 2 and the earlier row, with its time in column 4, is the
    // last used row, 3.
    choose(fx.home.file("out/发送列表"));
    page->btnExportList->click();
    EXPECT_EQ(msgs, QStringList({"发送列表保存成功！"}));
    TSheetReader x;
    ASSERT_TRUE(x.open(fx.home.file("out/发送列表.xls"))) << x.errorText().toStdString();
    EXPECT_EQ(x.text(1, 1), "条数");
    EXPECT_EQ(x.text(1, 4), "发送时间");
    EXPECT_EQ(x.text(2, 1), "1000");
    EXPECT_EQ(x.text(3, 4), "2026-12-15 10:00:00");
    EXPECT_EQ(x.usedRange().lastRow, 3);
    EXPECT_TRUE(QFile::exists(file));
}

// Two rows share one package. Deleting the current, newest row takes its numbers but keeps the
// file another row still names; deleting the last row takes the file as well.
TEST_F(RecordsPage, DeleteRemovesTheRowAndTheNumbers)
{
    const QString file = package("SendLog/20261215/8.Tms");
    const QString a = row(0, "SendLog/20261215/8.Tms", 2, true, "2026-12-15 11:00:00");
    row(0, "SendLog/20261215/8.Tms", 2, true, "2026-12-15 10:00:00");
    openRecords();
    page->btnDelRecord->click();
    ASSERT_EQ(page->Records().size(), 1);
    EXPECT_TRUE(PacketNumbers(db(), a).isEmpty());
    EXPECT_TRUE(QFile::exists(file));
    page->btnDelRecord->click();
    EXPECT_TRUE(page->Records().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    // An empty grid: every command does nothing.
    page->btnDelRecord->click();
    page->btnExportList->click();
    page->btnResend->click();
    EXPECT_TRUE(msgs.isEmpty());
}

// Double-clicking the number-count cell opens the number list. Searching " 0002 " finds every
// number containing 0002: 13800000002 and 13800000020 to 13800000024, six of the 25.
TEST_F(RecordsPage, PacketNumbersAreListedAndSearched)
{
    row(0, "", 25);
    openRecords();
    QStringList shown;
    QStringList found;
    QString caption;
    // The hook reads the list as opened, types the search, presses Return, reads the filtered list
    // and rejects the dialog.
    SetDialogHook([&](QDialog& d) {
        auto* f = qobject_cast<TfrmTelLst*>(&d);
        if (!f)
            return int(QDialog::Rejected);
        caption = f->windowTitle();
        shown = f->Numbers();
        f->edtTel->setText(" 0002 ");
        QTest::keyClick(f->edtTel, Qt::Key_Return);
        found = f->Numbers();
        return int(QDialog::Rejected);
    });
    const QRect cell = page->GrdSendRecord->visualRect(page->GrdSendRecord->model()->index(0, 1));
    ASSERT_TRUE(cell.isValid());
    // The single click makes the cell current before the double-click opens the list.
    QTest::mouseClick(page->GrdSendRecord->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(page->GrdSendRecord->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(caption, "手机号列表");
    EXPECT_EQ(shown.size(), 25);
    EXPECT_EQ(shown.first(), "13800000000");
    EXPECT_EQ(found, QStringList({"13800000002", "13800000020", "13800000021", "13800000022", "13800000023",
                                  "13800000024"}));
}

namespace {
// The records page with the send page behind it, signed in at the simulator.
class RecordsResend : public RecordsPage {
protected:
    // Adds sign-in at the gateway simulator and an account with a large balance to the records
    // fixture, so a resend can go through a real send.
    void SetUp() override
    {
        RecordsPage::SetUp();
        fx.SignIn(sim.HostPort());
        // Size setting used by the sends in these tests.
        MmsSize = 48;
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    }
    // Every number the gateway was offered, in order.
    QStringList offered()
    {
        QStringList out;
        for (const QJsonValue& v : sim.Sent())
            out += v.toObject()["mobiles"].toString().split(',', Qt::SkipEmptyParts);
        return out;
    }
    // Counts send-log rows with this sign; -1 marks a failed query so it cannot pass as zero rows.
    qint64 rowsOf(const QString& sign)
    {
        QSqlQuery q(db());
        q.prepare("select count(*) from Vemra_MmsSendLog where TelPacketSign=?");
        q.addBindValue(sign);
        return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
    }
    // Constructed after the base fixture, and SetUp signs in at its address.
    GatewaySim sim{{"--demo"}};
};
} // namespace

// A row left waiting in the outbox (a send cut short) is resent once: its send
// takes the row over, so the box cannot offer the same numbers a second time.
TEST_F(RecordsResend, AWaitingRowResentLeavesTheOutbox)
{
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    package(oldPath, QByteArray(3000, 'x'));
    // An outbox row of five numbers whose package text is 3000 bytes.
    const QString sign = row(SignOutbox, oldPath, 5);
    const QStringList numbers = PacketNumbers(db(), sign);
    openRecords();
    page->btnResend->click();
    ASSERT_EQ(w->Recipients(), numbers);
    // The send takes the old row over: row and numbers are gone and one sent row holds the same
    // five numbers.
    w->btnSendMmsClick();
    EXPECT_EQ(msgs, QStringList({"发送完毕,共发送5条。成功5条，失败0条。"}));
    EXPECT_EQ(offered(), numbers);
    EXPECT_EQ(rowsOf(sign), 0);
    EXPECT_TRUE(PacketNumbers(db(), sign).isEmpty());
    EXPECT_TRUE(OpenSendRecord(db(), SignOutbox).isEmpty());
    ASSERT_EQ(OpenSendRecord(db(), SignSent).size(), 1);
    EXPECT_EQ(PacketNumbers(db(), OpenSendRecord(db(), SignSent).first().TelPacketSign), numbers);
    // No row names the old copy any more; the new one stays with its row.
    EXPECT_FALSE(QFile::exists(AppPath() + oldPath));
    EXPECT_FALSE(ExistingSendLogFile(OpenSendRecord(db(), SignSent).first().TMmsPath).isEmpty());

    // Nothing is left to resend from the outbox.
    msgs.clear();
    // Reopened, the outbox is empty, so resend has no row to load and a send finds no recipients;
    // the gateway was offered nothing more.
    openRecords();
    EXPECT_EQ(page->Box(), 0);
    EXPECT_EQ(page->CurrentRecord(), nullptr);
    page->btnResend->click();
    EXPECT_EQ(w->pages->currentWidget(), page);
    EXPECT_TRUE(w->Recipients().isEmpty());
    w->btnSendMmsClick();
    EXPECT_EQ(msgs, QStringList({NoRecipientsText}));
    EXPECT_EQ(offered(), numbers);
}

// A packet stored with a number twice (written by an older program) is resent to
// that number once, and its waiting row is still taken over.
TEST_F(RecordsResend, ANumberStoredTwiceIsResentOnce)
{
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    package(oldPath, QByteArray(3000, 'x'));
    const QString sign = row(SignOutbox, oldPath, 4);
    const QStringList numbers = PacketNumbers(db(), sign);
    // Adds a second copy of the second number under the same sign; numbers was read before, so it
    // holds four distinct entries.
    ExecSql(db(), "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)", {numbers[1], sign});
    openRecords();
    page->btnResend->click();
    // The resend loads each number once, and the count in the message is four.
    EXPECT_EQ(w->Recipients(), numbers);
    w->btnSendMmsClick();
    EXPECT_EQ(msgs, QStringList({"发送完毕,共发送4条。成功4条，失败0条。"}));
    EXPECT_EQ(offered(), numbers);
    EXPECT_EQ(rowsOf(sign), 0);
    ASSERT_EQ(OpenSendRecord(db(), SignSent).size(), 1);
    EXPECT_EQ(PacketNumbers(db(), OpenSendRecord(db(), SignSent).first().TelPacketSign), numbers);
}

// What the send page holds when "发送" comes decides: the old row is taken over only
// when the package is as loaded and every number of it goes again; otherwise it
// keeps waiting. Rows of the other boxes are never taken.
TEST_F(RecordsResend, TheOldRowStaysUnlessItsWholeSendGoesAgain)
{
    // what names the case, box is the row's box, change is what the send page is given after the
    // resend loads the row, and taken says whether the send should take the old row over.
    struct Case {
        const char* what;
        int box;
        std::function<void(TfrmMmsManage&)> change;
        bool taken;
    } cases[] = {
        {"as loaded", SignOutbox, [](TfrmMmsManage&) {}, true},
        {"a number added", SignOutbox, [](TfrmMmsManage& m) { m.SetRecipients(m.Recipients() << "13912345678"); },
         true},
        {"a number removed", SignOutbox, [](TfrmMmsManage& m) { m.SetRecipients(m.Recipients().mid(1)); }, false},
        {"the text edited", SignOutbox,
         [](TfrmMmsManage&) {
             QFile t(TempPath() + "1.txt");
             ASSERT_TRUE(t.open(QIODevice::WriteOnly));
             t.write(QByteArray(3000, 'y'));
         },
         false},
        {"another package loaded", SignOutbox,
         [this](TfrmMmsManage& m) { m.LoadPackageForSend(package("SendLog/20261201/08000001.Tms", QByteArray(3000, 'x'))); },
         false},
        {"a failed row", SignFailed, [](TfrmMmsManage&) {}, false},
    };
    // Each case starts from empty tables, a reset simulator and a fresh old package.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecSql(db(), "delete from Vemra_MmsSendLog");
        ExecSql(db(), "delete from Vemra_MmsTelLst");
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        const QString oldPath = "SendLog/20261201/08000000.Tms";
        package(oldPath, QByteArray(3000, 'x'));
        const QString sign = row(c.box, oldPath, 5);
        openRecords();
        page->TabCtrlSendRecord->setCurrentIndex(c.box);
        ASSERT_NE(page->CurrentRecord(), nullptr);
        page->btnResend->click();
        ASSERT_EQ(w->Recipients(), PacketNumbers(db(), sign));
        c.change(*w);
        const QStringList sent = w->Recipients();
        msgs.clear();
        w->btnSendMmsClick();
        ASSERT_EQ(msgs.size(), 1);
        EXPECT_EQ(offered(), sent);
        // Taken: row, numbers, box entry and old package are all gone; otherwise the row stays
        // with its five numbers and its file.
        EXPECT_EQ(rowsOf(sign), c.taken ? 0 : 1);
        EXPECT_EQ(PacketNumbers(db(), sign).size(), c.taken ? 0 : 5);
        EXPECT_EQ(OpenSendRecord(db(), c.box).size(), c.taken ? 0 : 1);
        EXPECT_EQ(QFile::exists(AppPath() + oldPath), !c.taken);
        // Back to the send page before the next case opens the records again.
        w->ShowPage(0);
    }
}

// Standalone: builds its own simulator, fixture and window and signs in by setting the API's user,
// password and gateway address directly.
TEST(RecordsDuringSend, CommandsWaitForTheSend)
{
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    LoginState().CurrentUser = "demo";
    TSms_API& api = *fx.dm->Api();
    api.UserName = "demo";
    api.Password = "demo123";
    api.DomainName = sim.HostPort();
    MmsSize = 48;
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    QStringList msgs;
    SetShowMsgResponder([&](const TMsgRecord& r) {
        msgs << r.text;
        return int(mrOk);
    });
    InstallMmsRecords();
    {
        // An outbox row with one number and its package, which the queued commands below must not
        // touch.
        fx.home.writeFile("SendLog/20261201/1.Tms", "an old package");
        ExecSql(fx.dm->MainCon, "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign) values (1, :a1, '{a}')",
                {"SendLog/20261201/1.Tms"});
        TfrmMmsManage w;
        w.show();
        auto* page = qobject_cast<TfrmMmsRecords*>(w.tsRecord);
        // Picks the type behind button 4 and selects a picture, which the window copies to
        // TempPath as 1.jpg.
        w.RgMmsType->button(4)->click();
        ChooseInNextFileDialog(fx.home.file("pic.jpg"));
        fx.home.writeFile("pic.jpg", JpegPicture(3000));
        w.btnSelectResClick();
        QStringList numbers;
        for (int i = 0; i < 2500; ++i)
            numbers << QString("139%1").arg(i, 8, 10, QChar('0'));
        w.SetRecipients(numbers);
        // Each sendMms call hangs 300 ms, so the send of 2500 numbers runs long enough to pump the
        // queued clicks.
        sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 300}, {"paths", QJsonArray{"/mms/sendMms"}}});
        // What a user does on the records page while the packets go out.
        QMetaObject::invokeMethod(w.btnSendRecord, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(page->btnResend, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(page->btnDelRecord, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(page->mnuClear->actions()[0], "trigger", Qt::QueuedConnection);
        w.btnSendMmsClick();
        // None of them cut in: all 2500 went, the send page kept its picture, the old outbox row
        // and its file remain, and the send left three rows in box 2.
        EXPECT_EQ(msgs, QStringList({"发送完毕,共发送2500条。成功2500条，失败0条。"}));
        EXPECT_EQ(w.edtSelectRes->text(), TempPath() + "1.jpg");
        EXPECT_TRUE(QFile::exists(TempPath() + "1.jpg"));
        EXPECT_EQ(OpenSendRecord(fx.dm->MainCon, 0).size(), 1);
        EXPECT_EQ(OpenSendRecord(fx.dm->MainCon, 2).size(), 3);
        EXPECT_TRUE(QFile::exists(fx.home.file("SendLog/20261201/1.Tms")));
    }
    MmsManageLaunchers() = TMmsManageLaunchers();
    SetShowMsgResponder(nullptr);
    SetDialogHook(nullptr);
}

// A sent MMS whose package shows nothing (its only text is blank) is refused when
// it is resent: nothing is uploaded, billed or stored.
TEST_F(RecordsResend, AResentPackageThatShowsNothingIsRefused)
{
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    package(oldPath, QByteArray(2000, ' ') + "\r\n\t");
    const QString sign = row(SignSent, oldPath, 3);
    openRecords();
    page->TabCtrlSendRecord->setCurrentIndex(SignSent);
    page->btnResend->click();
    ASSERT_EQ(w->Recipients(), PacketNumbers(db(), sign));
    msgs.clear();
    w->btnSendMmsClick();
    // The send stops at the text check: no upload, no send, no new row or outbox row, and SendLog
    // keeps only the old folder with its one file.
    EXPECT_EQ(msgs, QStringList({"第1帧的文字“1.txt”没有内容，请重新选择或编辑彩信！"}));
    EXPECT_TRUE(sim.Uploads().isEmpty());
    EXPECT_TRUE(sim.Sent().isEmpty());
    EXPECT_EQ(OpenSendRecord(db(), SignSent).size(), 1);
    EXPECT_TRUE(OpenSendRecord(db(), SignOutbox).isEmpty());
    EXPECT_EQ(ListSubDirs(SendLogPath()), QStringList({"20261201"}));
    EXPECT_EQ(ListFiles(SendLogPath() + "20261201").size(), 1);
}

// The records' edits with another connection holding the database's write lock: held about
// 3 s the edit is done once the lock goes, the window painting and the wait told; held past
// the bound it is refused in Chinese, the row still there and chosen.
TEST_F(RecordsPage, EditsWaitForABusyDatabaseOrAreRefusedWhole)
{
    // name labels the case; clear picks clearing the box over deleting the row; pastBound holds
    // the lock past a 700 ms bound.
    struct TCase {
        const char* name;
        bool clear;      // 清空 of the box, else 删除记录 of the chosen row
        bool pastBound;  // held past the bound
    };
    const TCase cases[] = {
        {"delete_held_3s", false, false},
        {"delete_past_bound", false, true},
        {"clear_held_3s", true, false},
        {"clear_past_bound", true, true},
    };
    // Installs the interface used while database writes wait.
    InstallUserWriteUi();
    for (const TCase& c : cases) {
        ExecSql(db(), "delete from Vemra_MmsSendLog");
        const QString sign = row(0, "", 3);
        msgs.clear();
        openRecords();
        // Reloads box 0 so the row is listed and chosen before the lock is taken.
        page->OpenSendRecord(0);
        ASSERT_EQ(page->Records().size(), 1) << c.name;
        if (c.pastBound)
            SetDbBusyBoundMs(700);
        DbLockHolder holder(db().databaseName());
        // 3000 holds the lock about 3 s; -1 keeps it past the 700 ms bound until Release.
        holder.Take(c.pastBound ? -1 : 3000);
        ASSERT_TRUE(holder.Held()) << c.name;
        bool told = false;
        // Every 20 ms it checks whether the status line or the wait notice shows the busy text;
        // once seen, told stays true.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            const TWaitNoticeWindow* n = WaitNoticeWindow();
            told = told || w->pnlDisplay->text().startsWith("数据库正忙，正在等待")
                   || (n && n->Text().startsWith("数据库正忙，正在等待"));
        });
        look.start(20);
        // Records gaps between event-loop turns during the edit: under 250 ms longest, and under
        // 1500 ms by the wall clock.
        TTickGaps gaps;
        if (c.clear)
            page->ClearSendRecords(0);
        else
            page->btnDelRecord->click();
        gaps.look();
        look.stop();
        holder.Release();
        // The bound is set back to 0 so the next case starts without the short bound.
        SetDbBusyBoundMs(0);
        EXPECT_TRUE(told) << c.name << ": the wait was not told";
        EXPECT_LT(gaps.longest, 250) << c.name;
        EXPECT_LT(gaps.wallLongest, 1500) << c.name << ": the window stood still while it waited";
        EXPECT_TRUE(w->pnlDisplay->text().isEmpty()) << c.name << ": the status line was not given back";
        QSqlQuery count(db());
        const int left =
            count.exec("select count(*) from Vemra_MmsSendLog") && count.next() ? count.value(0).toInt() : -1;
        const int numbers = int(PacketNumbers(db(), sign).size());
        // Within the bound the edit finishes after the lock goes: the row and its numbers are gone
        // and no message is shown.
        if (!c.pastBound) {
            EXPECT_EQ(left, 0) << c.name;
            EXPECT_EQ(numbers, 0) << c.name;
            EXPECT_TRUE(msgs.isEmpty()) << c.name << ": " << msgs.join('|').toStdString();
            continue;
        }
        // Past the bound nothing is deleted: the row keeps its three numbers, one busy message is
        // shown, and the row stays listed and chosen.
        EXPECT_EQ(left, 1) << c.name << ": the row went though the edit was refused";
        EXPECT_EQ(numbers, 3) << c.name << ": the row's numbers went without it";
        ASSERT_EQ(msgs.size(), 1) << c.name;
        EXPECT_TRUE(msgs[0].contains("数据库正忙，请稍后再试。")) << c.name << ": " << msgs[0].toStdString();
        // Any run of two or more Latin letters fails the check, so a message carrying English
        // error text would be caught.
        EXPECT_FALSE(msgs[0].contains(QRegularExpression("[A-Za-z]{2,}"))) << c.name << ": " << msgs[0].toStdString();
        ASSERT_EQ(page->Records().size(), 1) << c.name << ": the row left the list";
        EXPECT_NE(page->CurrentRecord(), nullptr) << c.name << ": the row is no longer chosen";
    }
}
