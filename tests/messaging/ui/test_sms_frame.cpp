// The message-folder frame driven as the user drives it: paging, delete, exports,
// move and copy, forward, resend, reply and mark as read.
#include "TestDM.h"
#include "../QtPrint.h"
#include "core/CodeSets.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/MoveSms.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendSms.h"
#include "messaging/ui/Sms.h"
#include "platform/SheetReader.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoginState().CurrentUser = "demo";
        SmsFrameEnv() = TSmsFrameEnv{};
        SmsFrameEnv().Db = [] { return DM->MainCon; };
        SmsFrameEnv().ReadDb = [] { return DM->MainCon; };
        SmsFrameEnv().RefreshInfoCount = [this] { ++refreshes; };
        SmsFrameEnv().GetSaveFileName = [this](QWidget*, const QString&) { return saveAs; };
        SetShowMsgResponder([this](const TMsgRecord& r) {
            shown << r;
            return int(mrOk);
        });
        ResetSmsFolderState();
        frame = std::make_unique<Tfram_Sms>();
        frame->resize(900, 600);
        frame->show();
    }
    void TearDown() override
    {
        frame.reset();
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
        SmsFrameEnv() = TSmsFrameEnv{};
        ResetLoginState();
    }
    QSqlDatabase db() { return DM->MainCon; }
    QVariant scalar(const QString& sql, const QVariantList& v = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(i, v[i]);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    // One message with its numbers in a folder; returns its FSSLId.
    qint64 addMessage(int folder, const QStringList& numbers, const QString& text = QStringLiteral("测试短信"),
                      int mobListCount = 0)
    {
        db().transaction();
        ExecSql(db(),
                "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FSequenceId,"
                "FMobListCount) values(:a1,'SC',:a2,:a3,'短信','','1',:a4)",
                {folder, text, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), mobListCount});
        const qint64 id = scalar("select max(FSSLId) from TSendSmsList").toLongLong();
        QSqlQuery q(db());
        q.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) values(?,0,'',?)");
        for (const QString& n : numbers) {
            q.addBindValue(id);
            q.addBindValue(n);
            q.exec();
        }
        db().commit();
        return id;
    }
    QStringList numbers(int count, int start = 0)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << "138" + QString::number(start + i).rightJustified(8, '0');
        return out;
    }
    void open(int folder)
    {
        SmsFolderState().FolderId = folder;
        frame->GetViewSms(folder == 0 ? 0 : 1);
        frame->RefreshSmsData(folder);
    }
    void selectRows(const QList<int>& rows)
    {
        frame->cxGrid1->clearSelection();
        for (int r : rows)
            frame->cxGrid1->selectionModel()->select(frame->Model()->index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!rows.isEmpty())
            frame->cxGrid1->selectionModel()->setCurrentIndex(frame->Model()->index(rows.first(), 0),
                                                              QItemSelectionModel::NoUpdate);
    }
    int folderRows(int folder)
    {
        return scalar("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                      "where l.FFolderId=?", {folder}).toInt();
    }

    TestDM data;
    std::unique_ptr<Tfram_Sms> frame;
    QList<TMsgRecord> shown;
    QString saveAs;
    int refreshes = 0;
};

TEST_F(FrameTest, PagesWithButtonsAndTheJumpBox)
{
    addMessage(2, numbers(1001));
    open(2);
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有1001条数据，共分3页"));
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    EXPECT_EQ(frame->Model()->rowCount(), 500);
    EXPECT_EQ(frame->cxLabel6->text(), QStringLiteral("共选择1行"));  // first row selected
    EXPECT_EQ(frame->Model()->Value(0, "FMobilephone").toString(), "13800001000");

    QTest::mouseClick(frame->btnPreviousPage, Qt::LeftButton);  // on page 1: nothing
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);
    QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第3页"));
    ASSERT_EQ(frame->Model()->rowCount(), 1);
    EXPECT_EQ(frame->Model()->Value(0, "FMobilephone").toString(), "13800000000");
    QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);  // last page: nothing
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第3页"));
    QTest::mouseClick(frame->btnPreviousPage, Qt::LeftButton);
    EXPECT_EQ(frame->Model()->Value(0, "FMobilephone").toString(), "13800000500");

    // The page box takes digits only; Enter jumps.
    frame->cxTextEdit2->setFocus();
    QTest::keyClicks(frame->cxTextEdit2, "a1x");
    EXPECT_EQ(frame->cxTextEdit2->text(), "1");
    QTest::keyClick(frame->cxTextEdit2, Qt::Key_Return);
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    EXPECT_EQ(frame->Model()->Value(0, "FMobilephone").toString(), "13800001000");
    frame->cxTextEdit2->setText("3");
    QTest::mouseClick(frame->btnJumpTo, Qt::LeftButton);
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第3页"));
    EXPECT_EQ(frame->Model()->rowCount(), 1);
    frame->cxTextEdit2->setText("4");  // beyond the last page: nothing
    QTest::mouseClick(frame->btnJumpTo, Qt::LeftButton);
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第3页"));
}

TEST_F(FrameTest, EmptyFolderBlocksPaging)
{
    open(3);
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有0条数据，共分0页"));
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);
    frame->cxTextEdit2->setText("1");
    QTest::mouseClick(frame->btnJumpTo, Qt::LeftButton);
    EXPECT_EQ(frame->cxLabel7->text(), QStringLiteral("当前第1页"));
    EXPECT_EQ(frame->Model()->rowCount(), 0);
}

TEST_F(FrameTest, DeleteMovesTheWholeMessageAndEmptyTrashTakesAll)
{
    const qint64 big = addMessage(2, numbers(1000));
    addMessage(2, numbers(3, 5000));
    addMessage(4, numbers(2, 6000));
    open(2);
    selectRows({300});  // one recipient row of the 1000-number message
    ASSERT_EQ(frame->Model()->Value(300, "FSSLId").toLongLong(), big);
    frame->PopupMenu1Popup();
    EXPECT_EQ(frame->N11->text(), QStringLiteral("删除"));
    EXPECT_FALSE(frame->N14->isEnabled());
    EXPECT_TRUE(frame->N3->isEnabled());
    frame->N11->trigger();
    EXPECT_EQ(folderRows(4), 1002);
    EXPECT_EQ(folderRows(2), 3);
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有3条数据，共分1页"));
    EXPECT_EQ(refreshes, 1);

    open(4);
    selectRows({0});
    frame->PopupMenu1Popup();
    EXPECT_EQ(frame->N11->text(), QStringLiteral("清空垃圾箱"));
    frame->N11->trigger();
    EXPECT_EQ(folderRows(4), 0);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList where FFolderId=4").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList").toInt(), 3);
}

TEST_F(FrameTest, InboxDeleteMarkReadAndReply)
{
    for (const char* n : {"13800000001", "13800000001", "05512345678"})
        ExecSql(db(), "insert into TRecSmsList(FServiceCode,FMobilephone,FSmsText,FRecTime,FIsRead) "
                      "values('SC',:a1,'回复我','2026-12-15 08:00:00',0)", {QString(n)});
    open(0);
    ASSERT_EQ(frame->Model()->rowCount(), 3);
    frame->PopupMenu1Popup();
    EXPECT_TRUE(frame->N14->isEnabled());
    EXPECT_FALSE(frame->N3->isEnabled());
    EXPECT_FALSE(frame->N4->isEnabled());   // phrase library not in this build
    EXPECT_FALSE(frame->N13->isEnabled());  // location dialog not in this build

    // A click marks the first selected row read.
    const QRect cell = frame->cxGrid1->visualRect(frame->Model()->index(1, 1));
    QTest::mouseClick(frame->cxGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    const qint64 clicked = frame->Model()->Value(1, "FRSLId").toLongLong();
    EXPECT_EQ(scalar("select FIsRead from TRecSmsList where FRSLId=?", {clicked}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from TRecSmsList where FIsRead=0").toInt(), 2);

    QStringList mobiles, phs;
    SetDialogHook([&](QDialog& d) {
        auto* f = dynamic_cast<Tfrm_SendSms*>(&d);
        if (f) {
            mobiles = f->SendPhoneList();
            phs = f->SendTelList();
        }
        return int(QDialog::Rejected);
    });
    selectRows({0, 1, 2});
    ASSERT_EQ(frame->SelectedRows().size(), 3);
    frame->N14->trigger();
    // Handed over twice; the send form's own duplicate filter runs when it is shown.
    EXPECT_EQ(mobiles, (QStringList{"13800000001"}));
    EXPECT_EQ(phs, QStringList{"05512345678"});

    selectRows({0, 2});
    frame->N11->trigger();
    EXPECT_EQ(scalar("select count(*) from TRecSmsList").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from TSendSmsList").toInt(), 0);
}

TEST_F(FrameTest, ForwardAndResendOpenTheSendForm)
{
    const qint64 id = addMessage(5, {"13800000001", "05512345678", "13800000002"}, QStringLiteral("重发的内容"));
    open(5);
    QString text;
    QStringList mobiles, phs;
    int checked = 0;
    SetDialogHook([&](QDialog& d) {
        if (auto* f = dynamic_cast<Tfrm_SendSms*>(&d)) {
            text = f->cxMemo2->toPlainText();
            mobiles = f->SendPhoneList();
            phs = f->SendTelList();
            checked = f->CheckedMobileCount();
        }
        return int(QDialog::Rejected);
    });
    selectRows({2});  // one number; the resend takes the whole message
    frame->N3->trigger();
    EXPECT_EQ(text, QStringLiteral("重发的内容"));
    EXPECT_EQ(mobiles, (QStringList{"13800000001", "13800000002"}));
    EXPECT_EQ(phs, QStringList{"05512345678"});
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(SendSmsMode, 1);
    (void)id;
    text.clear();
    frame->N1->trigger();
    EXPECT_EQ(text, QStringLiteral("重发的内容"));
    EXPECT_TRUE(mobiles.isEmpty() && phs.isEmpty());
}

// A long row (FMobListCount 2) comes back in the long form, PHS numbers left out.
TEST_F(FrameTest, ForwardAndResendOfALongRowOpenTheLongForm)
{
    InstallLongSmsForm();
    addMessage(5, {"13800000001", "05512345678", "13800000002"}, QStringLiteral("长信内容"), 2);
    open(5);
    QString text;
    QStringList mobiles, phs;
    int opened = 0;
    SetDialogHook([&](QDialog& d) {
        auto* f = qobject_cast<Tfrm_LongSmsSend*>(&d);
        EXPECT_NE(f, nullptr);
        if (f) {
            ++opened;
            text = f->cxMemo2->toPlainText();
            mobiles = f->LongPhoneList();
            phs = f->LongTelList();
        }
        return int(QDialog::Rejected);
    });
    selectRows({0});
    frame->N3->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(text, QStringLiteral("长信内容"));
    EXPECT_EQ(mobiles, (QStringList{"13800000001", "13800000002"}));
    EXPECT_TRUE(phs.isEmpty());
    frame->N1->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(text, QStringLiteral("长信内容"));
    EXPECT_TRUE(mobiles.isEmpty());
    SendSmsEnv() = TSendSmsEnv();
}

TEST_F(FrameTest, ExportsReadBack)
{
    addMessage(2, {"13800000001", "12345"}, QStringLiteral("导出内容"));
    addMessage(2, {"13900000009"}, QStringLiteral("另一条"));
    open(2);
    ASSERT_EQ(frame->Model()->rowCount(), 3);

    saveAs = data.home.file("page.xls");
    frame->N6->trigger();
    EXPECT_EQ(shown.last().text, QStringLiteral("导出成功！"));
    TSheetReader r;
    ASSERT_TRUE(r.open(saveAs)) << r.errorText().toStdString();
    EXPECT_EQ(r.usedRange().rowCount(), 4);
    QStringList head;
    for (int c = 1; c <= 5; ++c)
        head << r.text(1, c);
    EXPECT_EQ(head, (QStringList{"条数", "手机号码", "发送时间", "短信内容", "定时发送时间"}));
    EXPECT_EQ(r.text(2, 2), "13900000009");  // newest first
    EXPECT_EQ(r.text(2, 4), QStringLiteral("另一条"));
    r.close();

    // Selected rows as GBK text; long values from 0 or 1 get a leading "'".
    saveAs = data.home.file("chosen");
    selectRows({1, 2});
    frame->N7->trigger();
    QFile f(data.home.file("chosen.xls"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString txt = QStringDecoder("GBK").decode(f.readAll());
    const QStringList lines = txt.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("条数\t手机号码\t发送时间\t短信内容\t定时发送时间\t"));
    EXPECT_TRUE(lines[1].startsWith("1\t12345\t")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("1\t'13800000001\t")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\t导出内容\t")));

    // All rows of the folder, then back to page 1 in browse mode.
    saveAs = data.home.file("all.xls");
    frame->cxTextEdit1->setText("zzz");
    frame->cxButton1Click();
    EXPECT_EQ(SmsFolderState().Paging.Mode, 2);
    EXPECT_EQ(frame->Model()->rowCount(), 0);
    addMessage(2, numbers(2, 700));
    open(2);
    frame->N15->trigger();
    ASSERT_TRUE(r.open(saveAs));
    EXPECT_EQ(r.usedRange().rowCount(), 6);
    EXPECT_EQ(SmsFolderState().Paging.Mode, 1);
    EXPECT_EQ(frame->cxLabel4->text(), QStringLiteral("当前共有5条数据，共分1页"));
}

TEST_F(FrameTest, MoveAndCopyThroughTheDialogThenSearch)
{
    const qint64 id = addMessage(2, {"13800000001", "13800000002", "13800000003"});
    open(2);
    int pickFolder = 3;
    SetDialogHook([&](QDialog& d) {
        auto* m = dynamic_cast<Tfrm_MoveSms*>(&d);
        if (!m)
            return int(QDialog::Rejected);
        m->cxTreeView1->setCurrentItem(m->cxTreeView1->topLevelItem(0)->child(pickFolder));
        m->btnOKClick();
        return m->result();
    });
    selectRows({0});
    frame->N10->trigger();  // copy to drafts
    EXPECT_EQ(folderRows(3), 3);
    EXPECT_EQ(folderRows(2), 3);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(SmsFolderState().Paging.Mode, 2);  // the search ran: today's rows
    EXPECT_EQ(frame->Model()->rowCount(), 3);

    pickFolder = 0;
    selectRows({0});
    const QString number = frame->Model()->Value(0, "FMobilephone").toString();
    frame->N9->trigger();  // move one recipient row to the inbox
    EXPECT_EQ(scalar("select count(*) from TRecSmsList where FMobilephone=?", {number}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from TSendSmsPhoneList where FSmsId=?", {id}).toInt(), 2);
    EXPECT_EQ(frame->Model()->rowCount(), 2);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(FrameTest, MainWindowInstanceHidesMoveAndCopy)
{
    frame->SetMainWindowInstance(true);
    EXPECT_FALSE(frame->N9->isVisible());
    EXPECT_FALSE(frame->N10->isVisible());
    EXPECT_TRUE(frame->N11->isVisible());
}

} // namespace
