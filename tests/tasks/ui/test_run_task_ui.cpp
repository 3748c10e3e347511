// The run-task procedure: the send form as it opens for a stored occurrence.
#include "tests/tasks/ui/TaskFormsTest.h"
#include "tests/tasks/RunTaskRows.h"
#include "contacts/ui/SmsChooseCustomer.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/TaskSendSmsCon.h"
#include "tasks/TaskLists.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/RunTask.h"
#include "tasks/ui/Scheduler.h"
#include "tasks/ui/Task.h"
#include "tasks/ui/TaskGrid.h"
#include "tasks/ui/TaskWake.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Snapshot of one send form, taken by the dialog hook. It holds the mode, the body text, the shown
// text of each mobile and fixed-line row, the two contact id lists, and whether every row was
// checked. AllChecked starts true and is ANDed with each row, so a form with no rows still counts
// as all checked.
struct TOpened {
    int Mode = 0;
    QString Text;
    QStringList Mobile, Phs;
    QList<int> MobileIds, PhsIds;
    bool AllChecked = true;
};

// Replaces message boxes and modal dialogs with recording hooks, so RunTask can be called directly
// and the form it would show can be inspected after the call returns.
class RunTaskTest : public TaskFormsTest {
protected:
    void SetUp() override
    {
        TaskFormsTest::SetUp();
        // Each message box text is kept in msgs and answered with OK, so a test can assert exactly
        // which notices the run produced.
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m.text;
            return int(mrOk);
        });
        // Any dialog other than the send form fails the EXPECT and is rejected. The send form's
        // state is copied into opened and then rejected, so nothing is ever sent and the test
        // reads the form only through this record.
        SetDialogHook([this](QDialog& d) {
            auto* f = qobject_cast<Tfrm_SendSms*>(&d);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            TOpened o;
            // SendSmsMode is read while the dialog is up. These tests expect 3 when rows carry a
            // name and an id, and 1 for bare number lists or an empty form.
            o.Mode = SendSmsMode;
            o.Text = f->cxMemo2->toPlainText();
            for (const auto& r : f->MobileList().rows()) {
                o.Mobile << r.Text;
                o.AllChecked = o.AllChecked && r.Checked;
            }
            for (const auto& r : f->PhsList().rows()) {
                o.Phs << r.Text;
                o.AllChecked = o.AllChecked && r.Checked;
            }
            o.MobileIds = f->LS_PhoneCID();
            o.PhsIds = f->LS_TelCID();
            opened << o;
            return int(QDialog::Rejected);
        });
        // The clock is fixed at 2024-03-04 10:00, so date-driven conditions such as the birthday
        // builder below pick the same contacts on every run.
        const QDateTime now(QDate(2024, 3, 4), QTime(10, 0));
        SetTaskClock([now] { return now; });
    }
    // Inserts a run-task row through the shared helper and returns its id. recipients is the
    // stored recipient kind (2 for number lists and 1 for a condition in these tests). cols fills
    // the stored columns in order, each holding CRLF-terminated lines.
    qint64 row(const QString& text, int recipients, const QStringList& cols)
    {
        return InsertRunTaskRow(fx.db(), text, recipients, cols);
    }
    QList<TOpened> opened;
    QStringList msgs;
};

// The columns are: none, mobile numbers, fixed-line numbers, mobile display rows "number    name",
// fixed-line display rows, mobile ids and fixed-line ids. The form must list the display rows, not
// the bare numbers, paired line by line with ids 11, 12 and 31. The trailing CRLF must not add an
// empty row.
TEST_F(RunTaskTest, PersonalisedListTaskOpensWithItsRowsAndIds)
{
    const qint64 id = row(QStringLiteral("<%姓名%>您好"), 2,
                          {QString(), QStringLiteral("13800000001\r\n13800000002\r\n"), QStringLiteral("02088886666\r\n"),
                           QStringLiteral("13800000001    张三\r\n13800000002    李四\r\n"),
                           QStringLiteral("02088886666    王五\r\n"), QStringLiteral("11\r\n12\r\n"),
                           QStringLiteral("31\r\n")});
    RunTask(id);
    ASSERT_EQ(opened.size(), 1);
    const TOpened& o = opened.first();
    EXPECT_EQ(o.Mode, 3);
    EXPECT_EQ(o.Text, QStringLiteral("<%姓名%>您好"));
    EXPECT_EQ(o.Mobile, (QStringList{QStringLiteral("13800000001    张三"), QStringLiteral("13800000002    李四")}));
    EXPECT_EQ(o.MobileIds, (QList<int>{11, 12}));
    EXPECT_EQ(o.Phs, QStringList{QStringLiteral("02088886666    王五")});
    EXPECT_EQ(o.PhsIds, QList<int>{31});
    EXPECT_TRUE(o.AllChecked);
    // Running does not complete the occurrence.
    EXPECT_FALSE(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {id}).toBool());
}

// Only the mobile display column is given, and there are no id columns. The task still opens in
// mode 1 with the bare numbers, even for the mobile that has a display row. The stored text loses
// its leading and trailing spaces.
TEST_F(RunTaskTest, PlainListTaskOpensInStandardMode)
{
    const qint64 id = row(QStringLiteral("  明天开会  "), 2,
                          {QString(), QStringLiteral("13800000001\r\n"), QStringLiteral("02088886666\r\n"),
                           QStringLiteral("13800000001    张三\r\n")});
    RunTask(id);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 1);
    EXPECT_EQ(opened[0].Text, QStringLiteral("明天开会"));
    EXPECT_EQ(opened[0].Mobile, QStringList{QStringLiteral("13800000001")});
    EXPECT_EQ(opened[0].Phs, QStringList{QStringLiteral("02088886666")});
}

// The stored condition row goes to the builder set here, which returns a where clause and its bind
// values. This fake ignores the rows and matches birthdays ending in the reference day. With the
// clock at 2024-03-04, the value is "%-03-04", so only contact 7 (born 1990-03-04) is picked. It
// appears with mode 3, id 7 and an "number    name" row.
TEST_F(RunTaskTest, ConditionTaskTakesTheContactsTheBuilderSelects)
{
    QSqlQuery(fx.db()).exec(QStringLiteral("insert into TCustomer(FCID,FName,FMobilePhone1,FBirthday) values"
                                           "(7,'张三','13800000007','1990-03-04'),(8,'李四','13800000008','1990-05-01')"));
    SetBuildQueryCondition([](const QStringList&, const QDate& ref, QVariantList& values) {
        values << QStringLiteral("%") + ref.toString(QStringLiteral("-MM-dd"));
        return QStringLiteral(" where FBirthday like ?");
    });
    RunTask(row(QStringLiteral("<%姓名%>生日快乐"), 1, {QStringLiteral("生日 今天\r\n")}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 3);
    EXPECT_EQ(opened[0].Mobile, QStringList{QStringLiteral("13800000007    张三")});
    EXPECT_EQ(opened[0].MobileIds, QList<int>{7});
}

// With no builder installed, the user is told with ConditionUnavailableText once and the form
// still opens, just without mobile rows.
TEST_F(RunTaskTest, ConditionTaskWithoutBuilderSaysSoAndOpensEmpty)
{
    RunTask(row(QStringLiteral("x"), 1, {QStringLiteral("row\r\n")}));
    EXPECT_EQ(msgs, QStringList{ConditionUnavailableText});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].Mobile.isEmpty());
}

// No row has id 4711, yet a form still opens: mode 1, empty text and both lists empty.
TEST_F(RunTaskTest, MissingIdOpensAnEmptyForm)
{
    RunTask(4711);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 1);
    EXPECT_TRUE(opened[0].Text.isEmpty());
    EXPECT_TRUE(opened[0].Mobile.isEmpty() && opened[0].Phs.isEmpty());
}

// Dropping the table makes the read fail. RunTask then throws before any dialog is shown, so
// opened stays empty.
TEST_F(RunTaskTest, UnreadableRowOpensNothingAndThrows)
{
    QSqlQuery(fx.db()).exec(QStringLiteral("drop table TTaskInfo"));
    EXPECT_THROW(RunTask(1), std::exception);
    EXPECT_TRUE(opened.isEmpty());
}

// A personalised task made with the wizard from picked contacts, then run from the task page,
// the calendar and the reminder dialog: each time the shown send form holds its recipients,
// checked, and the preview fills each text from its own contact.
class WizardTaskRun : public TaskFormsTest {
protected:
    void SetUp() override
    {
        // A logged-in user and the fixed 10:00 clock are set before anything reads them. The
        // wizard saves under that user, and the reminder below depends on the time.
        TaskFormsTest::SetUp();
        LoginState().CurrentUser = QStringLiteral("demo");
        SetTaskClock([] { return QDateTime(QDate(2024, 3, 4), QTime(10, 0)); });
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m.text;
            return int(mrOk);
        });
        // Two mobiles and one fixed line. The ids are kept to compare with the ids the send form
        // carries.
        zhang = contact("张三", "13800000001");
        li = contact("李四", "02088886666");
        wang = contact("王五", "13800000003");
        // Drives every dialog the flow opens. The wizard builds the task. The text editor gets a
        // personalised body and is saved. The picker takes all contacts of its first tree node.
        // The send form is recorded and previewed. The preview is read and cancelled. The reminder
        // runs its single due task. Any other dialog fails the test. Returning d.result() hands
        // back whatever the dialog's own buttons set.
        SetDialogHook([this](QDialog& d) {
            if (auto* w = qobject_cast<Tfrm_AddTask*>(&d))
                makeTask(*w);
            else if (auto* e = qobject_cast<Tfrm_TaskSendSmsCon*>(&d)) {
                e->cxMemo2->setPlainText(QStringLiteral("<%姓名%>您好"));
                e->btnSendSms->click();
            } else if (auto* p = qobject_cast<Tfrm_SmsChooseCustomer*>(&d)) {
                // The first node is made current before TreeClick and SelectAll, so the contacts
                // that get selected are the ones listed under that node.
                p->cxTreeView2->setCurrentItem(p->cxTreeView2->topLevelItem(0));
                p->TreeClick();
                p->SelectAll();
                p->cxButton1->click();
            } else if (auto* f = qobject_cast<Tfrm_SendSms*>(&d))
                opened(*f);
            else if (auto* v = qobject_cast<Tfrm_SmsPreview*>(&d)) {
                // Each preview row is stored as "column1=column2", e.g. "13800000001=张三您好": the
                // number and the text with the placeholder filled from that contact.
                for (int r = 0; r < v->cxGrid1->rowCount(); ++r)
                    preview << v->cxGrid1->item(r, 1)->text() + QLatin1Char('=') + v->cxGrid1->item(r, 2)->text();
                v->btnCancel->click();
            } else if (auto* t = qobject_cast<Tfrm_TaskWake*>(&d)) {
                EXPECT_EQ(t->cxListView1->topLevelItemCount(), 1);
                QTreeWidgetItem* it = t->cxListView1->topLevelItem(0);
                t->cxListView1->setCurrentItem(it);
                // setCurrentItem does not emit itemClicked, so the click signal is emitted by hand
                // to act like a user selecting the due task.
                emit t->cxListView1->itemClicked(it, 0);
                t->cxButton3->click();
            } else
                ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
            return d.result();
        });
    }
    // Inserts a contact with a fixed initial and state 0, and returns the row id the database
    // assigned.
    qint64 contact(const char* name, const char* mobile)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FFistAlphabet,FState) values(?,?,'Z',0)"));
        q.addBindValue(QString::fromUtf8(name));
        q.addBindValue(QString::fromLatin1(mobile));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }
    // Sent by hand, once at 11:00 today, with the on-screen reminder an hour ahead.
    void makeTask(Tfrm_AddTask& w)
    {
        w.rbType2->setChecked(true);
        w.btnNext->click();
        w.rbOnce->setChecked(true);
        w.cxDateEdit1->setDate(QDate(2024, 3, 4));
        w.cxTimeEdit1->setTime(QTime(11, 0));
        w.btnNext->click();
        w.btnEditText->click();
        w.btnNext->click();
        w.rbDirect->setChecked(true);
        w.btnPicker->click();
        w.btnNext->click();
        w.cxCheckBox1->setChecked(true);
        w.cxComboBox1->setCurrentIndex(3);
        w.btnNext->click();
        w.cxTextEdit1->setText(QStringLiteral("回访"));
        // ASSERT in a void helper only returns from it, leaving the wizard unfinished. The
        // task-count check in the test then fails too.
        ASSERT_EQ(w.Step(), 6);
        w.btnOver->click();
    }
    // Checks that the form is on screen, that every row in both lists is checked, and that the
    // checked counts cover all rows. It records "mode|text|rows" and the ids in list order, then
    // opens the preview through the hook.
    void opened(Tfrm_SendSms& f)
    {
        EXPECT_TRUE(f.isVisible());
        QStringList rows;
        bool checked = true;
        for (const TSendList* l : {&f.MobileList(), &f.PhsList()})
            for (const auto& r : l->rows()) {
                rows << r.Text;
                checked = checked && r.Checked;
            }
        EXPECT_TRUE(checked);
        EXPECT_EQ(f.CheckedMobileCount() + f.CheckedPhsCount(), rows.size());
        QList<qint64> ids;
        // The int ids are widened to qint64 so they compare directly with the ids returned by
        // contact.
        for (int id : f.LS_PhoneCID() + f.LS_TelCID())
            ids << id;
        runs << QStringLiteral("%1|%2|%3").arg(SendSmsMode).arg(f.cxMemo2->toPlainText(), rows.join(QLatin1Char(',')));
        runIds << ids;
        f.btnPreview->click();
    }
    // Mobile rows come before the fixed line, so the order is zhang, wang, li for both rows and
    // ids. The records are cleared afterwards, so each entry point is judged on its own run.
    void expectRun(const char* from)
    {
        ASSERT_EQ(runs.size(), 1) << from;
        EXPECT_EQ(runs[0], QStringLiteral("3|<%姓名%>您好|13800000001    张三,13800000003    王五,02088886666    李四"))
            << from;
        EXPECT_EQ(runIds[0], (QList<qint64>{zhang, wang, li})) << from;
        // The preview lists the contacts by id.
        EXPECT_EQ(preview, (QStringList{QStringLiteral("13800000001=张三您好"), QStringLiteral("02088886666=李四您好"),
                                        QStringLiteral("13800000003=王五您好")}))
            << from;
        runs.clear();
        runIds.clear();
        preview.clear();
    }
    // The wizard makes one row in this test, so the largest id is that task.
    qint64 taskId() { return fx.scalar(QStringLiteral("select max(FTaskID) from TTaskInfo")).toLongLong(); }

    qint64 zhang = 0, li = 0, wang = 0;
    QStringList msgs, runs, preview;
    QList<QList<qint64>> runIds;
};

TEST_F(WizardTaskRun, FromTheTaskPageTheCalendarAndTheReminder)
{
    // Opens the wizard, which the hook completes and saves.
    ShowAddTask(1, 0);
    ASSERT_EQ(fx.scalar(QStringLiteral("select count(*) from TTaskInfo")).toInt(), 1);
    // The wizard's own display rows are what is stored.
    EXPECT_EQ(fx.scalar(QStringLiteral("select FRevPhoneDis from TTaskInfo")).toString(),
              QStringLiteral("张三:13800000001\r\n王五:13800000003\r\n"));

    {
        // Each view lives only in its block, so it is destroyed before the next entry point is
        // tried.
        Tfram_task page;
        page.resize(800, 600);
        page.show();
        page.OpenTaskQuery(TaskFilterQuery(1, QDate(2024, 3, 4)));
        ASSERT_EQ(page.cxGridDBTableView1->RowCount(), 1);
        page.cxGridDBTableView1->setCurrentIndex(page.cxGridDBTableView1->Model()->index(0, tgTitle));
        // Runs the selected row through the Run entry of the page's popup menu.
        page.Entry(page.PopupMenu2, Tfram_task::eRun)->trigger();
    }
    expectRun("task page");

    {
        Tfram_Scheduler calendar;
        calendar.resize(1024, 700);
        calendar.show();
        // AddEvent loads the events before the day view is shown, so the task has a rectangle to
        // right-click. PopupMenu1Popup refreshes the menu's enabled states before Run is checked.
        calendar.AddEvent();
        calendar.ShowDayView(QDate(2024, 3, 4));
        const QRect r = calendar.cxScheduler1->EventRect(taskId());
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(calendar.cxScheduler1->viewport(), Qt::RightButton, {}, r.center());
        calendar.PopupMenu1Popup();
        ASSERT_TRUE(calendar.Menu1[Tfram_Scheduler::eRun]->isEnabled());
        calendar.Menu1[Tfram_Scheduler::eRun]->trigger();
    }
    expectRun("calendar");

    // At 10:00, the task set for 11:00 with its reminder an hour ahead is due, so the reminder
    // dialog lists it.
    ShowTaskWake(ReadDueTasks(fx.db(), QDateTime(QDate(2024, 3, 4), QTime(10, 0))));
    expectRun("reminder");
    // None of the three paths may show a message box.
    EXPECT_TRUE(msgs.isEmpty()) << msgs.join(QLatin1Char('/')).toStdString();
}

} // namespace
