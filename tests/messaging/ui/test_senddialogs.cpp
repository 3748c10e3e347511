/*
 * Tests for several sending dialogs: phone entry, scheduled send time, message preview with
 * spreadsheet export, and picking phone columns from a workbook. TSeams records every message box
 * and answers OK. OnDialog installs a typed dialog hook, so each Show* or ExecDialog call runs the
 * test's lambda in place of a modal exec and returns its result. A test may also fix the clock
 * used by the time dialog; TSeams resets the hook, responder and clock when it goes out of scope.
 */
#include "TempHome.h"
#include "core/Public.h"
#include "core/XlsCutNote.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendDialogs.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include "messaging/ui/SendSmsLists.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Records every message box and answers OK; clears the dialog hook afterwards.
struct TSeams {
    // One record per message box, in the order shown.
    QList<TMsgRecord> msgs;
    TSeams()
    {
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return int(mrOk);
        });
    }
    ~TSeams()
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        // The clock is reset too, because the time-dialog test replaces it.
        SetSmsTimeClock({});
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : msgs)
            t << m.text;
        return t;
    }
};

// qobject_cast checks that the dialog is really a D; on a mismatch the test fails and Rejected is
// returned, so the caller sees a cancel.
template <class D>
void OnDialog(std::function<int(D&)> f)
{
    SetDialogHook([f](QDialog& d) {
        D* dlg = qobject_cast<D*>(&d);
        EXPECT_NE(dlg, nullptr);
        return dlg ? f(*dlg) : int(QDialog::Rejected);
    });
}

TEST(InputPhoneDialog, MessagesAndResult)
{
    TSeams seams;
    QStringList mobile{"old"}, phs{"old"};
    OnDialog<Tfrm_InputPhone>([&](Tfrm_InputPhone& d) {
        // Empty memo: the first warning appears and the dialog stays open.
        d.btnOK->click();  // empty memo
        EXPECT_TRUE(d.isVisible());
        d.mmoTelPhoneLst->setPlainText("123\nabc");
        // Neither "123" nor "abc" is accepted, so the second message appears and MobileResult
        // stays empty.
        d.btnOK->click();  // nothing valid
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.MobileResult.isEmpty());
        d.mmoTelPhoneLst->clear();
        // Letters and blanks are not taken by the memo.
        QTest::keyClicks(d.mmoTelPhoneLst, "1380a0138 000");
        QTest::keyClick(d.mmoTelPhoneLst, Qt::Key_Return);
        QTest::keyClicks(d.mmoTelPhoneLst, "13800138000");
        QTest::keyClick(d.mmoTelPhoneLst, Qt::Key_Return);
        QTest::keyClicks(d.mmoTelPhoneLst, "01012345678");
        EXPECT_EQ(d.mmoTelPhoneLst->toPlainText(), "13800138000\n13800138000\n01012345678");
        d.btnOK->click();
        return d.result();
    });
    ASSERT_TRUE(ShowInputPhone(mobile, phs));
    EXPECT_EQ(seams.texts(), (QStringList{"请输入号码！", "请输入合法的手机或小灵通号码！"}));
    EXPECT_EQ(seams.msgs[0].type, mtWarning);
    EXPECT_EQ(mobile, QStringList{"13800138000"});
    EXPECT_EQ(phs, QStringList{"01012345678"});

    // Cancel leaves the caller's lists alone.
    OnDialog<Tfrm_InputPhone>([](Tfrm_InputPhone& d) {
        d.mmoTelPhoneLst->setPlainText("13912345678");
        d.btnCancel->click();
        return d.result();
    });
    // Cancel makes ShowInputPhone return false and leaves mobile as it was.
    EXPECT_FALSE(ShowInputPhone(mobile, phs));
    EXPECT_EQ(mobile, QStringList{"13800138000"});
}

TEST(SmsTimeDialog, RefusesPastAndTooFarAccepts365Days)
{
    TSeams seams;
    // Fixed at 10:30:05, so the 10:30 minute already counts as past.
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 30, 5));
    SetSmsTimeClock([now] { return now; });
    // hour and minute are combo indexes. On refusal the outputs must come back as empty text and
    // mode 0, not the initial -1. An accepted normal send gives mode 1 and an accepted draft gives
    // mode 3.
    const struct {
        const char* name;
        QDate date;
        int hour, minute;
        bool draft;
        bool accepted;
        const char* text;
        int mode;
    } cases[] = {
        {"a past minute today", now.date(), 10, 29, false, false, "", 0},
        {"the present minute", now.date(), 10, 30, false, false, "", 0},
        {"later today", now.date(), 10, 31, false, true, "2026-12-15 10:31:00", 1},
        {"365 days ahead as draft", now.date().addDays(365), 8, 5, true, true, "2027-12-15 08:05:00", 3},
        {"366 days ahead", now.date().addDays(366), 0, 0, false, false, "", 0},
    };
    for (const auto& c : cases) {
        seams.msgs.clear();
        OnDialog<Tfrm_SmsTime>([&](Tfrm_SmsTime& d) {
            // Each dialog opens on today's date with 24 hour and 60 minute entries, so an index
            // equals the hour or minute.
            EXPECT_EQ(d.RzCalendar1->selectedDate(), now.date());
            EXPECT_EQ(d.cxComboBox1->count(), 24);
            EXPECT_EQ(d.cxComboBox2->count(), 60);
            d.RzCalendar1->setSelectedDate(c.date);
            d.cxComboBox1->setCurrentIndex(c.hour);
            d.cxComboBox2->setCurrentIndex(c.minute);
            // The label previews the chosen moment as SmsTimeOf gives it, seconds included.
            EXPECT_EQ(d.cxLabel3->text(), SmsTimeOf(c.date, c.hour, c.minute).toString("yyyy-MM-dd HH:mm:ss"))
                << c.name;
            d.rbDraft->setChecked(c.draft);
            d.btnOK->click();
            // A refused OK keeps the dialog open; Cancel then closes it so the hook returns
            // Rejected.
            if (d.isVisible())
                d.btnCancel->click();  // refused: the dialog stayed open
            return d.result();
        });
        QString text;
        int mode = -1;
        EXPECT_EQ(ShowSmsTime(text, mode), c.accepted) << c.name;
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_EQ(seams.texts(), c.accepted ? QStringList() : QStringList{"您设置的定时日期不能发送"}) << c.name;
    }
}

TEST(SmsPreviewDialog, WindowButtonSendsNothingAndExportReadsBack)
{
    TSeams seams;
    TempHome home;
    const QList<TPersonalSms> msgs = {{"张三", "13800138000", "张三您好，周末愉快"},
                                      {"李四", "13912345678", "李四您好，会议改到下午三点"}};
    {
        // Preset to 2 so the test can show that closing with the window button leaves it
        // unchanged.
        PreviewResult = 2;
        Tfrm_SmsPreview d;
        d.SetMessages(msgs);
        EXPECT_EQ(d.lblFooter->text(), QStringLiteral("共有2条短信"));
        OnDialog<Tfrm_SmsPreview>([](Tfrm_SmsPreview& dlg) {
            // Clicking the second row shows that message's text in the memo.
            QTest::mouseClick(dlg.cxGrid1->viewport(), Qt::LeftButton, {},
                              dlg.cxGrid1->visualRect(dlg.cxGrid1->model()->index(1, 0)).center());
            EXPECT_EQ(dlg.cxMemo1->toPlainText(), QStringLiteral("李四您好，会议改到下午三点"));
            dlg.close();  // the window's close button
            return dlg.result();
        });
        // ExecDialog goes through the hook; close() yields Rejected.
        EXPECT_EQ(ExecDialog(d), QDialog::Rejected);
        EXPECT_EQ(PreviewResult, 2);

        const QString path = home.file("preview.xls");
        // Row 1 holds the headers and data starts at row 2. The phone number must read back as a
        // text cell, not a number.
        ASSERT_TRUE(d.ExportTo(path));
        TSheetReader r;
        ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
        EXPECT_EQ(r.text(1, 1), QStringLiteral("姓名"));
        EXPECT_EQ(r.text(1, 3), QStringLiteral("短信内容"));
        EXPECT_EQ(r.text(2, 2), "13800138000");
        EXPECT_EQ(r.cell(2, 2).kind, TCellKind::Text);
        EXPECT_EQ(r.text(3, 3), QStringLiteral("李四您好，会议改到下午三点"));

        OnDialog<Tfrm_SmsPreview>([](Tfrm_SmsPreview& dlg) {
            dlg.btnSend->click();
            return dlg.result();
        });
        // Send accepts the dialog and sets PreviewResult to 1.
        EXPECT_EQ(ExecDialog(d), QDialog::Accepted);
        EXPECT_EQ(PreviewResult, 1);
    }
    Tfrm_SmsPreview empty;
    // With no messages set, the footer shows its no-data text instead of a count.
    EXPECT_EQ(empty.lblFooter->text(), QStringLiteral("无数据"));
}

TEST(SmsPreviewDialog, ExportSaysHowManyCellsItCut)
{
    TSeams seams;
    TempHome home;
    // Longer than TXlsRowWriter::MaxText, so the export must cut it. The second case has two such
    // cells, hence cut 2.
    const QString longText(40000, u'长');
    const struct {
        const char* file;
        QList<TPersonalSms> msgs;
        int cut;
    } cases[] = {
        {"short.xls", {{"张三", "13800138000", "您好"}}, 0},
        {"cut.xls", {{"张三", "13800138000", longText}, {"李四", "13912345678", "短"}, {"王五", "1", longText + "尾"}}, 2},
    };
    for (const auto& c : cases) {
        seams.msgs.clear();
        Tfrm_SmsPreview d;
        d.SetMessages(c.msgs);
        const QString path = home.file(c.file);
        // The file dialog is answered with the target path, so cxButton1Click writes there without
        // user input.
        OnDialog<QFileDialog>([&](QFileDialog& f) {
            f.selectFile(path);
            return int(QDialog::Accepted);
        });
        // Only log lines added by this export are compared.
        const int logBefore = int(ErrorLogLines().size());
        d.cxButton1Click();
        const QStringList log = ErrorLogLines().mid(logBefore);
        if (c.cut == 0) {
            EXPECT_EQ(seams.texts(), QStringList{QStringLiteral("导出成功！")}) << c.file;
            EXPECT_TRUE(log.isEmpty()) << c.file;
        } else {
            // When cells are cut, the success box gains a line from CutCellsText. Exactly one log
            // line ends with the handler name, the path and that same text.
            EXPECT_EQ(seams.texts(), QStringList{QStringLiteral("导出成功！\n") + CutCellsText(c.cut)}) << c.file;
            ASSERT_EQ(log.size(), 1) << c.file;
            EXPECT_TRUE(log[0].endsWith(QStringLiteral("Tfrm_SmsPreview.cxButton1Click ") + path + QStringLiteral("：") +
                                        CutCellsText(c.cut)))
                << log[0].toStdString();
        }
        TSheetReader r;
        ASSERT_TRUE(r.open(path)) << c.file;
        // Row 2, column 3 is the first message: MaxText characters when cut, otherwise the 2
        // characters of the short text.
        EXPECT_EQ(r.text(2, 3).size(), c.cut ? TXlsRowWriter::MaxText : 2) << c.file;
    }
}

TEST(ExcelPhoneDialog, ColumnOfTheSecondSheet)
{
    TSeams seams;
    QStringList mobile, phs;
    OnDialog<Tfrm_ExcelPhone>([&](Tfrm_ExcelPhone& d) {
        // The workbook fixture has two sheets; the test works on the second.
        EXPECT_EQ(d.cxTabControl1->count(), 2);
        EXPECT_EQ(d.cxTabControl1->tabText(1), QStringLiteral("号码"));
        d.cxTabControl1->setCurrentIndex(1);
        EXPECT_EQ(d.cxListView1->topLevelItemCount(), 2);
        QTreeWidgetItem* f1 = d.cxListView1->topLevelItem(0);
        QTreeWidgetItem* f2 = d.cxListView1->topLevelItem(1);
        EXPECT_EQ(f1->text(0), "F1");
        EXPECT_EQ(f1->text(1), QStringLiteral("号码"));
        EXPECT_EQ(f1->text(2), "13800138000");
        // A checked column without its field is refused.
        f1->setCheckState(0, Qt::Checked);
        d.cxButton1->click();
        EXPECT_TRUE(d.isVisible());
        // MouseDown opens the field combo on the row and Exit commits it, giving F1 the
        // mobile-number field.
        d.cxListView1MouseDown(f1);
        EXPECT_TRUE(d.cxComboBox1->isVisible());
        d.cxComboBox1Exit();
        EXPECT_EQ(f1->text(3), QStringLiteral("手机号码"));
        // The field taken twice is refused.
        f2->setCheckState(0, Qt::Checked);
        // Mapping F2 to the field F1 already has is refused and leaves F2's field text empty.
        d.cxListView1MouseDown(f2);
        d.cxComboBox1Exit();
        EXPECT_EQ(f2->text(3), QString());
        // Unchecking clears the mapping.
        f2->setCheckState(0, Qt::Unchecked);
        d.cxListView1MouseDown(f2);
        d.cxCheckBox1->setChecked(true);
        d.cxButton1->click();
        return d.result();
    });
    // With F1 mapped, the column's numbers are split: two go to mobile and the third goes to phs.
    ASSERT_TRUE(ShowExcelPhone(1, FixturePath("spreadsheets/contacts.xlsx"), mobile, phs));
    EXPECT_EQ(seams.texts(), (QStringList{"您所选的文件字段没有完全对应数据库字段",
                                          "您所选的数据库字段已经与其它的EXCEL字段对应！"}));
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(phs, QStringList{"075512345678"});

    // Nothing checked.
    seams.msgs.clear();
    OnDialog<Tfrm_ExcelPhone>([&](Tfrm_ExcelPhone& d) {
        d.cxButton1->click();
        EXPECT_TRUE(d.isVisible());
        d.cxButton2->click();
        return d.result();
    });
    // The .xls fixture with nothing checked: OK refuses, then cxButton2 cancels, so the call
    // returns false.
    EXPECT_FALSE(ShowExcelPhone(1, FixturePath("spreadsheets/contacts.xls"), mobile, phs));
    EXPECT_EQ(seams.texts(), QStringList{"您还没有选择文件字段！"});
}

TEST(ExcelPhoneDialog, DamagedFileShowsWhy)
{
    TSeams seams;
    TempHome home;
    // Not a real workbook, so the dialog opens with no tabs and no rows, and only the damaged-file
    // message is shown.
    home.writeFile("bad.xls", "not a workbook");
    QStringList mobile, phs;
    OnDialog<Tfrm_ExcelPhone>([&](Tfrm_ExcelPhone& d) {
        EXPECT_EQ(d.cxTabControl1->count(), 0);
        EXPECT_EQ(d.cxListView1->topLevelItemCount(), 0);
        d.cxButton2->click();
        return d.result();
    });
    EXPECT_FALSE(ShowExcelPhone(1, home.file("bad.xls"), mobile, phs));
    EXPECT_EQ(seams.texts(), QStringList{SheetMsgDamaged()});
}

}  // namespace
