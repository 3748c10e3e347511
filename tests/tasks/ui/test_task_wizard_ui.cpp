#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "contacts/ContactListModel.h"
#include "contacts/ContactsSql.h"
#include "contacts/ui/SmsChooseCustomer.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendSms.h"
#include "messaging/ui/TaskSendSmsCon.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/SetTaskTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class TaskForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendSmsEnv() = TSendSmsEnv();
        SendSmsEnv().Db = [this] { return fx.db(); };
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return answer;
        });
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
        LoginState().LongSmsSize = 191;
        LoginState().Balance = 100000;
        setNow("2024-03-03 10:00");
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        SetTaskClock({});
        SendSmsEnv() = TSendSmsEnv();
        ResetLoginState();
        SendSmsMode = 3;
    }
    void setNow(const char* t)
    {
        now = QDateTime::fromString(QString::fromLatin1(t), QStringLiteral("yyyy-MM-dd HH:mm"));
        SetTaskClock([this] { return now; });
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : msgs)
            out << m.text;
        return out;
    }
    qint64 addContact(const QString& name, const QString& mobile, const QList<qint64>& groups, bool blocked = false,
                      const QString& initial = QStringLiteral("Z"))
    {
        QSqlQuery q = RunSql(fx.db(),
            "insert into TCustomer(FName,FMobilePhone1,FFistAlphabet,FState) values(:a1,:a2,:a3,:a4)",
            {{":a1", name}, {":a2", mobile}, {":a3", initial}, {":a4", blocked}});
        const qint64 id = q.lastInsertId().toLongLong();
        for (qint64 g : groups)
            RunSql(fx.db(), "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", id}, {":a2", g}});
        return id;
    }
    qint64 addGroup(const QString& name, qint64 parent = 0)
    {
        return RunSql(fx.db(), "insert into TCustomerGroupType(FName,FParentID) values(:a1,:a2)",
                      {{":a1", name}, {":a2", parent}}).lastInsertId().toLongLong();
    }

    TempHome home;
    FixtureDb fx{home};
    QList<TMsgRecord> msgs;
    int answer = mrOk;
    QDateTime now;
};

// Drives every dialog run through the seam with one handler per dialog class.
struct Dialogs {
    QList<std::function<bool(QDialog&)>> handlers;
    Dialogs()
    {
        SetDialogHook([this](QDialog& d) {
            for (auto& h : handlers)
                if (h(d))
                    return d.result();
            ADD_FAILURE() << "no handler for " << d.objectName().toStdString();
            return int(QDialog::Rejected);
        });
    }
    ~Dialogs() { SetDialogHook({}); }
    template <class D>
    void on(std::function<void(D&)> f)
    {
        handlers << [f](QDialog& d) {
            auto* x = qobject_cast<D*>(&d);
            if (x)
                f(*x);
            return x != nullptr;
        };
    }
};

} // namespace

// ---- Recurrence dialog -----------------------------------------------------

TEST_F(TaskForms, RecurrenceDialogWritesTheRuleOrNothing)
{
    Dialogs drive;
    drive.on<Tfrm_SetTaskTime>([](Tfrm_SetTaskTime& f) {
        EXPECT_EQ(f.cxDateEdit2->date(), f.cxDateEdit1->date().addDays(10));
        f.cxDateEdit1->setDate(QDate(2024, 1, 1));
        f.cxDateEdit2->setDate(QDate(2025, 1, 1));
        f.cxButton1->click();
        EXPECT_TRUE(f.isVisible());
        f.cxDateEdit2->setDate(QDate(2024, 12, 31));
        f.rgFrequency[1]->setChecked(true);
        EXPECT_EQ(f.cxPageControl1->currentIndex(), 1);
        f.seWeeks->setValue(2);
        f.cbWeekDays[0]->setChecked(true);
        f.cbWeekDays[6]->setChecked(true);
        f.cxButton1->click();
    });
    TTaskPeriod p;
    ASSERT_TRUE(ShowSetTaskTime(p));
    EXPECT_EQ(texts(), QStringList{PeriodTooLongText});
    EXPECT_EQ(p.Days, "17");
    EXPECT_EQ(p.Text, "有效期从2024-01-01到2024-12-31，每2周星期一,星期日,09:00执行。");

    Dialogs cancel;
    cancel.on<Tfrm_SetTaskTime>([](Tfrm_SetTaskTime& f) { f.cxButton2->click(); });
    TTaskPeriod kept = p;
    EXPECT_FALSE(ShowSetTaskTime(kept));
    EXPECT_EQ(kept.Text, p.Text);
}

// ---- Task text editor ------------------------------------------------------

TEST_F(TaskForms, TextEditorHandsBackTextAndFieldsAndSendsNothing)
{
    QList<bool> timer;
    SendSmsEnv().SetOutboxTimer = [&](bool on) { timer << on; };
    bool hidden = false;
    Dialogs drive;
    drive.on<Tfrm_TaskSendSmsCon>([&](Tfrm_TaskSendSmsCon& f) {
        hidden = f.cxGroupBox1->isHidden() && f.cxGroupBox7->isHidden() && f.cxGroupBox8->isHidden() &&
                 f.btnSendTimeSms->isHidden() && f.btnSaveToDraft->isHidden() && f.btnPreview->isHidden();
        EXPECT_EQ(f.btnSendSms->text(), "确定");
        EXPECT_EQ(timer, QList<bool>{false});
        f.cxMemo2->setPlainText("<%姓名%>，您好");
        f.btnSendSms->click();
    });
    QString text = "旧文本";
    TTemplateFields fields;
    ASSERT_TRUE(ShowTaskSendSmsCon(text, fields));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(text, "<%姓名%>，您好");
    EXPECT_FALSE(fields.All.isEmpty());
    EXPECT_EQ(fields.All.size(), fields.AllDisp.size());
    EXPECT_EQ(timer.size(), 2); // set back as the settings say when the editor closed
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 0);

    Dialogs empty;
    empty.on<Tfrm_TaskSendSmsCon>([](Tfrm_TaskSendSmsCon& f) {
        f.cxMemo2->clear();
        f.btnSendSms->click();
    });
    ASSERT_TRUE(ShowTaskSendSmsCon(text, fields));
    EXPECT_EQ(text, "");

    QList<int> libModes;
    SendSmsEnv().ShowSmsLib = [&](int mode, QPlainTextEdit* memo) {
        libModes << mode;
        memo->insertPlainText("短语");
        return true;
    };
    Dialogs close;
    close.on<Tfrm_TaskSendSmsCon>([](Tfrm_TaskSendSmsCon& f) {
        f.cxButton20->click();
        f.cxMemo2->setPlainText("改了");
        f.btnClose->click();
    });
    text = "留着";
    EXPECT_FALSE(ShowTaskSendSmsCon(text, fields));
    EXPECT_EQ(text, "留着");
    EXPECT_EQ(libModes, QList<int>{4});
}

// ---- Contact picker --------------------------------------------------------

TEST_F(TaskForms, PickerListsUnblockedContactsByGroupScopeAndLetter)
{
    const qint64 top = addGroup("客户");
    const qint64 sub = addGroup("老客户", top);
    addContact("张三", "13800000001", {top});
    addContact("李四", "13800000002", {sub}, false, "L");
    addContact("黑名单", "13800000003", {top}, true);
    addContact("无组", "13800000004", {});
    QList<int> counts;
    Dialogs drive;
    drive.on<Tfrm_SmsChooseCustomer>([&](Tfrm_SmsChooseCustomer& f) {
        EXPECT_EQ(f.cxLabel2->text(), "共选择0行");
        EXPECT_EQ(f.Model()->rowCount(), 0);
        QTreeWidgetItem* root = f.cxTreeView2->topLevelItem(0);
        f.cxTreeView2->setCurrentItem(root);
        f.TreeClick();
        counts << f.Model()->rowCount();
        f.cxRadioButton2->setChecked(true); // the root lists the same either way
        counts << f.Model()->rowCount();
        QTreeWidgetItem* topNode = f.cxTreeView2->topLevelItem(1);
        ASSERT_EQ(topNode->text(0), "客户");
        f.cxTreeView2->setCurrentItem(topNode);
        f.cxRadioButton1->setChecked(true);
        counts << f.Model()->rowCount();
        f.cxRadioButton2->setChecked(true);
        counts << f.Model()->rowCount();
        f.LetterClick("L");
        counts << f.Model()->rowCount();
        f.LetterClick("Z");
        f.SelectAll();
        EXPECT_EQ(f.cxLabel2->text(), "共选择2行");
        f.InvertSelection();
        EXPECT_EQ(f.SelectedCount(), 0);
        f.cxButton2->click();
    });
    Tfrm_SendSms form;
    TSendFormPickTarget target(form);
    EXPECT_FALSE(ShowSmsChooseCustomer(pmSendForm, target));
    EXPECT_EQ(counts, (QList<int>{3, 3, 1, 2, 1}));
}

TEST_F(TaskForms, PickerHandsStandardRowsThroughTheFilesAndTheFormReloads)
{
    const qint64 g = addGroup("客户");
    addContact("张三", "13800000001", {g});
    addContact("李四", "13800000002", {g});
    InstallContactPicker();
    SendSmsMode = 1;
    Tfrm_SendSms form;
    SendSmsMode = 1;
    form.AddMobileRow("13900000000    老客户");
    Dialogs drive;
    drive.on<Tfrm_SmsChooseCustomer>([&](Tfrm_SmsChooseCustomer& f) {
        f.cxTreeView2->setCurrentItem(f.cxTreeView2->topLevelItem(0));
        f.TreeClick();
        f.SelectAll();
        f.cxButton1->click();
    });
    form.show();
    ASSERT_TRUE(form.cxButton5->isEnabled());
    form.cxButton5->click();
    EXPECT_EQ(SendReloadFlag, 2);
    EXPECT_EQ(form.SendPhoneList(), (QStringList{"13900000000", "13800000001", "13800000002"}));
    form.close();
}

TEST_F(TaskForms, PickerRepeatsAContactInThePersonalisedFormOnlyWithAllowRepeat)
{
    const qint64 g = addGroup("客户");
    const qint64 zhang = addContact("张三", "13800000001", {g});
    InstallContactPicker();
    struct {
        bool AllowRepeat;
        int Rows;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SendSmsMode = 3;
        Tfrm_SendSms form;
        SendSmsMode = 3;
        bool tick = false;
        Dialogs drive;
        drive.on<Tfrm_SmsChooseCustomer>([&](Tfrm_SmsChooseCustomer& f) {
            EXPECT_TRUE(f.cxCheckBox2->isVisibleTo(&f));
            f.cxCheckBox2->setChecked(tick);
            f.cxTreeView2->setCurrentItem(f.cxTreeView2->topLevelItem(0));
            f.TreeClick();
            f.SelectAll();
            f.cxButton1->click();
        });
        form.show();
        form.cxButton5->click();
        tick = c.AllowRepeat;
        form.cxButton5->click();
        // Through the form's filter after the pick: the row stays repeated, checked, with its id.
        QStringList rows;
        for (const auto& r : form.MobileList().rows())
            rows << r.Text + (r.Checked ? "+" : "-");
        EXPECT_EQ(rows, QStringList(c.Rows, "13800000001    张三+")) << c.AllowRepeat;
        EXPECT_EQ(form.LS_PhoneCID(), QList<int>(c.Rows, int(zhang))) << c.AllowRepeat;
        EXPECT_EQ(form.CheckedMobileCount(), c.Rows) << c.AllowRepeat;
        EXPECT_EQ(form.gbMobile->title(), QStringLiteral("手机号码 （数量%1，选中%1）").arg(c.Rows)) << c.AllowRepeat;
        // A later pick without the tick keeps what was repeated on purpose.
        tick = false;
        form.cxButton5->click();
        EXPECT_EQ(form.MobileList().count(), c.Rows) << c.AllowRepeat;
        // "过滤" itself takes the repeats out.
        form.btnSiftTelPhone->click();
        EXPECT_EQ(form.MobileList().count(), 1) << c.AllowRepeat;
        EXPECT_EQ(form.LS_PhoneCID(), QList<int>{int(zhang)}) << c.AllowRepeat;
        form.close();
    }
}

TEST_F(TaskForms, PickerRefusesOverFiveHundredPersonalisedRowsAndStaysOpen)
{
    const qint64 g = addGroup("客户");
    addContact("张三", "13800000001", {g});
    addContact("李四", "13800000002", {g});
    SendSmsMode = 3;
    Tfrm_SendSms form;
    SendSmsMode = 3;
    for (int i = 0; i < 499; ++i)
        form.AddMobileRow(QStringLiteral("1390000%1    某").arg(i, 4, 10, QChar('0')), i + 1);
    bool stayed = false;
    Dialogs drive;
    drive.on<Tfrm_SmsChooseCustomer>([&](Tfrm_SmsChooseCustomer& f) {
        f.cxTreeView2->setCurrentItem(f.cxTreeView2->topLevelItem(0));
        f.TreeClick();
        f.SelectAll();
        f.cxButton1->click();
        stayed = f.isVisible();
        f.cxGrid1->selectRow(0);
        f.cxButton1->click();
    });
    TSendFormPickTarget target(form);
    EXPECT_TRUE(ShowSmsChooseCustomer(pmSendForm, target));
    EXPECT_TRUE(stayed);
    ASSERT_FALSE(msgs.isEmpty());
    EXPECT_EQ(msgs[0].text, "个性短信发送不能超出500条,发送界面已经选择了499个手机号!");
    EXPECT_EQ(form.SendPhoneList().size(), 500);
    EXPECT_EQ(form.LS_PhoneCID().last(), 1); // 张三's id came with the row
    EXPECT_EQ(SendReloadFlag, 1);
}

TEST_F(TaskForms, RecurrenceStepBoxesStandInTheGapOfTheirCaption)
{
    Dialogs drive;
    drive.on<Tfrm_SetTaskTime>([](Tfrm_SetTaskTime& f) {
        struct {
            int Page;
            QWidget *Before, *Box, *After;
        } rows[] = {{0, f.rbEveryDays, f.seDays, f.lblDays}, {1, nullptr, f.seWeeks, f.lblWeeks}};
        for (const auto& r : rows) {
            f.rgFrequency[r.Page]->setChecked(true);
            QCoreApplication::processEvents();
            const QRect box(r.Box->mapTo(&f, QPoint()), r.Box->size());
            const QRect after(r.After->mapTo(&f, QPoint()), r.After->size());
            EXPECT_LE(box.right(), after.left()) << r.Page;
            EXPECT_LE(std::abs(box.center().y() - after.center().y()), 3) << r.Page;
            if (r.Before) {
                const QRect before(r.Before->mapTo(&f, QPoint()), r.Before->size());
                EXPECT_LE(before.right(), box.left()) << r.Page;
                EXPECT_LE(std::abs(box.center().y() - before.center().y()), 3) << r.Page;
            }
        }
        EXPECT_EQ(f.lblDays->text(), QStringLiteral("天"));
        EXPECT_EQ(f.lblWeeks->text(), QStringLiteral("周的："));
        f.cxButton2->click();
    });
    TTaskPeriod p;
    EXPECT_FALSE(ShowSetTaskTime(p));
}

// The reminder page of an automatic task (type 1) is shown read-only, its number field and the
// field's caption included; types 2 and 3 may set their reminders.
TEST_F(TaskForms, WizardReminderPageIsReadOnlyForAnAutomaticTask)
{
    struct {
        int Type;
        bool Enabled;
    } rows[] = {{1, false}, {2, true}, {3, true}};
    for (const auto& r : rows) {
        Tfrm_AddTask w(1, 0);
        w.show();
        (r.Type == 1 ? w.rbType1 : r.Type == 2 ? w.rbType2 : w.rbType3)->setChecked(true);
        w.btnNext->click();
        w.cxTimeEdit1->setTime(QTime(11, 0));
        w.btnNext->click();
        if (r.Type != 3) {
            w.cxMemo1->setPlainText("开会");
            w.btnNext->click();
            w.rbDirect->setChecked(true);
            w.TakePicked(TRecipientList::FromStored({"13800000001"}, {"5"}, {"张三:13800000001"}), {});
            w.btnNext->click();
        }
        ASSERT_EQ(w.Step(), 5) << r.Type;
        QCoreApplication::processEvents();
        for (QWidget* c : {static_cast<QWidget*>(w.cxCheckBox1), static_cast<QWidget*>(w.cxCheckBox2),
                           static_cast<QWidget*>(w.cxComboBox1), static_cast<QWidget*>(w.cxComboBox2),
                           static_cast<QWidget*>(w.cxTextEdit2), static_cast<QWidget*>(w.lblWakePhones)})
            EXPECT_EQ(c->isEnabled(), r.Enabled) << r.Type << " " << c->objectName().toStdString();
        EXPECT_EQ(w.lblWakePhones->text(), QStringLiteral("发送对象（多个号码请用英文逗号,分隔）："));
        if (!r.Enabled) {
            QTest::keyClicks(w.cxTextEdit2, "13900000000");
            EXPECT_TRUE(w.cxTextEdit2->text().isEmpty());
        }
        const QString dir = qEnvironmentVariable("VEMRA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(dir + QStringLiteral("/wizard-reminders-type%1.png").arg(r.Type));
        w.close();
    }
}

// ---- Placement -------------------------------------------------------------

// The wizard opens centred on the main window, the recurrence dialog and the picker on the
// wizard that opens them.
TEST_F(TaskForms, WizardRecurrenceDialogAndPickerOpenCentredOnTheirOwner)
{
    QWidget main;
    main.setGeometry(QRect(40, 30, 1000, 700));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SetMainForm(&main);
    auto centre = [](const QWidget& w) { return w.frameGeometry().center(); };
    // Centred on the owner, and kept on its screen when larger than the room there.
    auto placedOn = [](const QWidget& w, const QWidget& owner) {
        const QRect area = owner.screen()->availableGeometry();
        QRect want(QPoint(), w.frameGeometry().size());
        want.moveCenter(owner.frameGeometry().center());
        want.moveLeft(std::max(area.left(), std::min(want.left(), area.right() - want.width() + 1)));
        want.moveTop(std::max(area.top(), std::min(want.top(), area.bottom() - want.height() + 1)));
        return (want.topLeft() - w.frameGeometry().topLeft()).manhattanLength() <= 2;
    };
    QStringList placed;
    Tfrm_AddTask* wizard = nullptr;
    Dialogs drive;
    drive.on<Tfrm_SetTaskTime>([&](Tfrm_SetTaskTime& f) {
        EXPECT_TRUE(placedOn(f, *wizard)) << "recurrence " << centre(f).x() << "," << centre(f).y();
        placed << "recurrence";
        f.cxButton2->click();
    });
    drive.on<Tfrm_SmsChooseCustomer>([&](Tfrm_SmsChooseCustomer& f) {
        EXPECT_TRUE(placedOn(f, *wizard)) << "picker " << centre(f).x() << "," << centre(f).y();
        placed << "picker";
        f.cxButton2->click();
    });
    drive.on<Tfrm_AddTask>([&](Tfrm_AddTask& w) {
        wizard = &w;
        EXPECT_TRUE(placedOn(w, main)) << "wizard " << centre(w).x() << "," << centre(w).y();
        placed << "wizard";
        w.btnNext->click();
        w.rbPeriodic->setChecked(true);
        w.cxButton5->click();
        w.rbOnce->setChecked(true);
        w.btnNext->click();
        w.cxMemo1->setPlainText("x");
        w.btnNext->click();
        w.rbDirect->setChecked(true);
        w.btnPicker->click();
        w.btnCancel->click();
    });
    ShowAddTask(1, 0);
    SetMainForm(nullptr);
    EXPECT_EQ(placed, (QStringList{"wizard", "recurrence", "picker"}));
}

// ---- Task wizard -----------------------------------------------------------

TEST_F(TaskForms, WizardNavigationRefusalsAndReminderEnabling)
{
    Tfrm_AddTask w(1, 0);
    w.show();
    EXPECT_EQ(w.Step(), 1);
    EXPECT_FALSE(w.btnPrior->isEnabled());
    EXPECT_FALSE(w.btnOver->isEnabled());
    EXPECT_EQ(w.cxDateEdit1->date(), QDate(2024, 3, 3));
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 2);
    // An hour ago: asked, and Cancel stays.
    w.cxTimeEdit1->setTime(QTime(9, 0));
    answer = mrCancel;
    w.btnNext->click();
    EXPECT_EQ(texts().last(), TaskPastTimeAsk);
    EXPECT_EQ(w.Step(), 2);
    answer = mrOk;
    w.rbPeriodic->setChecked(true);
    w.btnNext->click();
    EXPECT_EQ(texts().last(), PeriodNotSetText);
    w.rbOnce->setChecked(true);
    w.cxTimeEdit1->setTime(QTime(11, 0));
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 3);
    w.btnNext->click();
    EXPECT_EQ(texts().last(), TaskTextEmptyText);
    w.cxMemo1->setPlainText("开会");
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 4);
    w.btnNext->click();
    EXPECT_EQ(texts().last(), NoRecipientText);
    w.rbDirect->setChecked(true);
    w.TakePicked(TRecipientList::FromStored({"13800000001"}, {"5"}, {"张三:13800000001"}), {});
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 5);
    EXPECT_FALSE(w.cxCheckBox2->isEnabled()); // type 1 keeps its reminders off
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 6);
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnOver->isEnabled());
    EXPECT_TRUE(w.cxLabel17->text().startsWith("当前有1条任务短信")) << w.cxLabel17->text().toStdString();
    w.btnPrior->click();
    EXPECT_EQ(w.Step(), 5);
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.btnOver->isEnabled());
    for (int i = 0; i < 4; ++i)
        w.btnPrior->click();
    EXPECT_EQ(w.Step(), 1);
    EXPECT_FALSE(w.btnPrior->isEnabled());
    // Type 3 skips text and recipients both ways.
    w.rbType3->setChecked(true);
    w.btnNext->click();
    w.btnNext->click();
    EXPECT_EQ(w.Step(), 5);
    EXPECT_TRUE(w.cxCheckBox2->isEnabled());
    w.btnPrior->click();
    EXPECT_EQ(w.Step(), 2);
    w.close();
}

TEST_F(TaskForms, WizardListsDeleteFilterAndKeyFilter)
{
    Tfrm_AddTask w(1, 0);
    w.show();
    w.TakePicked(TRecipientList::FromStored({"13800000001", "13800000002", "13800000001"}, {"1", "2", "3"},
                                            {"甲:13800000001", "乙:13800000002", "丙:13800000001"}),
                 TRecipientList::FromStored({"02088888888", "02077777777"}, {"4", "5"},
                                            {"丁:02088888888", "戊:02077777777"}));
    w.ListBox2->setCurrentRow(1);
    w.btnDelete->click();
    EXPECT_EQ(w.Tels().Numbers(), QStringList{"02088888888"});
    EXPECT_EQ(w.Tels().Ids(), QStringList{"4"});
    EXPECT_EQ(w.ListBox2->count(), 1);
    w.ListBox1->setCurrentRow(1);
    w.btnDelete->click();
    EXPECT_EQ(w.Phones().Ids(), (QStringList{"1", "3"}));
    w.btnFilter->click();
    EXPECT_EQ(texts().last(), FilterDoneText);
    EXPECT_EQ(w.Phones().Ids(), QStringList{"3"});
    answer = mrCancel;
    w.btnDeleteAll->click();
    EXPECT_EQ(w.Phones().Count(), 1);
    answer = mrOk;
    w.btnDeleteAll->click();
    EXPECT_TRUE(w.Phones().IsEmpty() && w.Tels().IsEmpty());
    EXPECT_EQ(w.ListBox1->count() + w.ListBox2->count(), 0);
    QTest::keyClicks(w.cxTextEdit2, "138a;0,1 39");
    EXPECT_EQ(w.cxTextEdit2->text(), "1380,139");
    w.close();
}

TEST_F(TaskForms, WizardEditLoadsStoredRowsReadOnlyWithTotals)
{
    RunSql(fx.db(),
           "insert into TTaskInfo(FTaskTitle,FTaskType,FTaskExeType,FTaskBeDate,FTaskBeTime,FSendFreq,FSendOnecCount,"
           "FRevSmsCon,FRevSmsType,FRevPhone,FRevPhoneDis,FRevPhoneCID,FWakeSkin,FWakeSkinQuTime,FWakeSms,"
           "FWakeSmsQuTime,FLabelColor,FtaskCompDate) values('回访',2,1,'2024-03-05','10:30',0,4,'<%姓名%>好',2,"
           "'13800000001\r\n','张三:13800000001\r\n','9\r\n',1,15,0,30,:a1,'2024-03-05')",
           {{":a1", 0x123456}});
    const int id = fx.scalar("select max(FTaskID) from TTaskInfo").toInt();
    Tfrm_AddTask w(2, id);
    w.show();
    EXPECT_EQ(w.Step(), 6);
    EXPECT_FALSE(w.gbType->isEnabled());
    EXPECT_FALSE(w.gbSchedule->isEnabled());
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnOver->isEnabled());
    EXPECT_TRUE(w.rbType2->isChecked());
    EXPECT_EQ(w.cxTimeEdit1->time(), QTime(10, 30));
    EXPECT_EQ(w.cxComboBox1->currentIndex(), 1);
    EXPECT_TRUE(w.Personalised());
    EXPECT_FALSE(w.Fields().All.isEmpty());
    EXPECT_EQ(w.cxColorComboBox1->currentIndex(), 0); // a colour not in the list goes first
    EXPECT_EQ(w.cxColorComboBox1->currentData().toUInt(), 0x123456u);
    EXPECT_EQ(w.Phones().Ids(), QStringList{"9"});
    EXPECT_TRUE(w.cxLabel17->text().startsWith("当前有")) << w.cxLabel17->text().toStdString();
    w.close();
}

TEST_F(TaskForms, WizardFinishesAWeeklyTaskAgainstTheGatewayAndRefusesToCloseMeanwhile)
{
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    api.DomainName = sim.HostPort();
    api.DomainNameList = QStringList{sim.HostPort()};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    api.ReadTimeout = 10000;
    SendSmsEnv().Api = [&api] { return &api; };
    TTaskPeriod period;
    Dialogs drive;
    drive.on<Tfrm_SetTaskTime>([](Tfrm_SetTaskTime& f) {
        f.cxTimeEdit1->setTime(QTime(9, 30));
        f.cxDateEdit1->setDate(QDate(2024, 3, 1));
        f.cxDateEdit2->setDate(QDate(2024, 3, 20));
        f.rgFrequency[1]->setChecked(true);
        f.cbWeekDays[0]->setChecked(true); // Mondays: 4, 11, 18 March
        f.cxButton1->click();
    });
    bool closedDuringFinish = true;
    int nestedFinishes = 0;
    drive.on<Tfrm_AddTask>([&](Tfrm_AddTask& w) {
        w.btnNext->click();
        w.rbPeriodic->setChecked(true);
        w.cxButton5->click();
        EXPECT_FALSE(w.Period().Text.isEmpty());
        w.btnNext->click();
        w.cxMemo1->setPlainText("周会提醒");
        w.btnNext->click();
        w.TakePicked(TRecipientList::FromStored({"13800000001"}, {"0"}, {"13800000001"}), {});
        w.btnNext->click();
        w.btnNext->click();
        w.cxTextEdit1->setText("周会");
        // While the finish step runs: a second click, Esc and Cancel change nothing.
        QTimer::singleShot(0, &w, [&] {
            if (!w.Finishing())
                return;
            const int before = int(sim.Sent().size());
            w.btnOver->click();
            QTest::keyClick(&w, Qt::Key_Escape);
            w.btnCancel->click();
            closedDuringFinish = !w.isVisible();
            nestedFinishes = int(sim.Sent().size()) - before;
        });
        w.btnOver->click();
    });
    ShowAddTask(1, 0);
    EXPECT_FALSE(closedDuringFinish);
    EXPECT_EQ(nestedFinishes, 0);
    EXPECT_EQ(fx.scalar("select count(*) from TTaskInfo").toInt(), 3);
    QStringList sch;
    for (const QJsonValue& v : sim.Sent())
        sch << v.toObject().value("schTime").toString();
    EXPECT_EQ(sch, (QStringList{"2024-03-04 09:30:00", "2024-03-11 09:30:00", "2024-03-18 09:30:00"}));
}

// ---- Busy database -----------------------------------------------------------

// Another program takes the write lock just after the task rows are in: the reminders wait,
// the wizard paints and says so; past the bound it names the reminders it did not store and
// stays open, and the next press stores and sends them.
TEST_F(TaskForms, WizardRemindersWaitForADatabaseAnotherProgramHolds)
{
    struct Row {
        const char* name;
        int holdMs;
        int boundMs;  // 0: the program's own
        bool pastBound;
    } rows[] = {
        {"held 7 s, within the 30 s bound", 7000, 0, false},
        {"held past a 3 s bound", 8000, 3000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const char* t : {"TTaskInfo", "TSendSmsPhoneList", "TSendSmsList"})
            fx.exec(QStringLiteral("delete from ") + QLatin1String(t));
        msgs.clear();
        SetDbBusyBoundMs(r.boundMs);
        GatewaySim sim{{QStringLiteral("--demo")}};
        TSms_API api;
        UseDemoAccount(api, sim);
        SendSmsEnv().Api = [&api] { return &api; };

        QProcess holder;
        bool locked = false;
        QStringList panel;
        int paintsWhileWaiting = 0;
        Dialogs drive;
        drive.on<Tfrm_SetTaskTime>([](Tfrm_SetTaskTime& f) {
            f.cxTimeEdit1->setTime(QTime(9, 30));
            f.cxDateEdit1->setDate(QDate(2024, 3, 4));
            f.cxDateEdit2->setDate(QDate(2024, 3, 6));
            f.rgFrequency[0]->setChecked(true);
            f.rbEveryDays->setChecked(true);
            f.seDays->setValue(1);
            f.cxButton1->click();
        });
        bool closedAfterFirst = true;
        QString firstSay;
        int sentAfterFirst = -1;
        drive.on<Tfrm_AddTask>([&](Tfrm_AddTask& w) {
            w.show();
            w.rbType3->setChecked(true);
            w.btnNext->click();
            w.rbPeriodic->setChecked(true);
            w.cxButton5->click();
            w.btnNext->click();
            ASSERT_EQ(w.Step(), 5);
            w.cxCheckBox2->setChecked(true);
            w.cxComboBox2->setCurrentIndex(0);  // 30 minutes ahead
            w.cxTextEdit2->setText(QStringLiteral("13800000001,13800000002"));
            w.btnNext->click();
            w.cxTextEdit1->setText(QStringLiteral("晨会"));
            struct TPaints : QObject {
                int* n;
                QLabel* l;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::Paint && l->text().contains(QStringLiteral("数据库正忙")))
                        ++*n;
                    return false;
                }
            } paints;
            paints.n = &paintsWhileWaiting;
            paints.l = w.lblProgress;
            w.lblProgress->installEventFilter(&paints);
            // The task rows are in: the other program takes the lock and holds it.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (w.lblProgress->isVisible() && (panel.isEmpty() || panel.last() != w.lblProgress->text()))
                    panel << w.lblProgress->text();
                if (!locked && fx.scalar("select count(*) from TTaskInfo").toInt() == 3) {
                    holder.start(QStringLiteral(DB_LOCK_PROBE_PATH), {fx.path(), QString::number(r.holdMs)});
                    locked = holder.waitForReadyRead(10000) && holder.readAll().contains("LOCKED");
                }
            });
            // At every pass of the event loop, so the lock is taken at the first one after the rows.
            watch.start(0);
            w.btnOver->click();
            closedAfterFirst = !w.isVisible();
            firstSay = msgs.isEmpty() ? QString() : msgs.last().text;
            sentAfterFirst = int(sim.Sent().size());
            if (w.isVisible()) {
                // The other program lets go; the second press stores and sends what was not stored.
                holder.waitForFinished(30000);
                w.btnOver->click();
            }
            watch.stop();
            w.lblProgress->removeEventFilter(&paints);
        });
        ShowAddTask(1, 0);
        holder.waitForFinished(30000);
        ASSERT_TRUE(locked) << "the other program held the lock";
        EXPECT_TRUE(panel.filter(QStringLiteral("数据库正忙，正在等待")).size() > 0) << panel.join('|').toStdString();
        EXPECT_GT(paintsWhileWaiting, 0) << "the wizard painted while it waited";
        if (r.pastBound) {
            EXPECT_FALSE(closedAfterFirst);
            EXPECT_EQ(sentAfterFirst, 0);
            EXPECT_TRUE(firstSay.contains(QStringLiteral("本次6条短信未能保存，均未发送：")))
                << firstSay.toStdString();
            for (const char* day : {"04", "05", "06"})
                EXPECT_TRUE(firstSay.contains(QStringLiteral("事务时间2024-03-%1 09:30:00的提醒短信（13800000001,"
                                                             "13800000002）")
                                                  .arg(QLatin1String(day))))
                    << day;
        } else {
            EXPECT_TRUE(closedAfterFirst);
            EXPECT_EQ(firstSay, QStringLiteral("发送成功6条，发送失败0"));
        }
        // Every reminder stored and at the gateway once.
        QStringList sch;
        for (const QJsonValue& v : sim.Sent()) {
            sch << v.toObject().value("schTime").toString();
            EXPECT_EQ(v.toObject().value("mobiles").toString(), QStringLiteral("13800000001,13800000002"));
        }
        EXPECT_EQ(sch, (QStringList{"2024-03-04 09:00:00", "2024-03-05 09:00:00", "2024-03-06 09:00:00"}));
        EXPECT_EQ(fx.scalar("select count(*) from TTaskInfo").toInt(), 3);
        EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 3);
        EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId<>2").toInt(), 0);
        SetDbBusyBoundMs(0);
    }
}
