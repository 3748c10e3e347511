/*
 * Six-step wizard that defines or edits a task: type, schedule, message text, recipients,
 * reminders, then subject and colour. The steps are pages of Notebook1, and step_ holds the
 * 1-based step. btnNextClick checks the current page before moving on, and screen tasks skip from
 * step 2 to step 5. Mode 2 loads a stored task and opens on step 6 with type and schedule locked.
 * Finish builds a TTaskDef from the controls and hands it to a TTaskFinish made on first use.
 * While that runs, the buttons, done and Esc do nothing. frm_AddTask reaches the open wizard
 * through g_wizard.
 */
#include "tasks/ui/AddTask.h"

#include "contacts/ui/AdvFind.h"
#include "contacts/ui/SmsChooseCustomer.h"
#include "core/DM.h"
#include "core/Guard.h"
#include "core/ui/Hourglass.h"
#include "core/WallClock.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SendSms.h"
#include "messaging/ui/TaskSendSmsCon.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"
#include "tasks/ui/SetTaskTime.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A QPointer becomes null on its own when the wizard is destroyed; the destructor also clears it
// when it still points here.
QPointer<Tfrm_AddTask> g_wizard;

const QString Caption = QStringLiteral("提示");
// Palette items store their colour as an int in this role. The "other colour" item has no data, so
// chosenColor reads it as no colour.
constexpr int ColorRole = Qt::UserRole;
const QString OtherColor = QStringLiteral("其他颜色...");

QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// A 16 by 16 pixmap filled with the colour, used as the combo item icon.
QIcon Swatch(unsigned int rgb)
{
    QPixmap p(16, 16);
    p.fill(QColor::fromRgb(rgb));
    return QIcon(p);
}

// The contact picker's rows for the wizard (mode 3).
class TWizardPickTarget : public TPickTarget {
public:
    explicit TWizardPickTarget(Tfrm_AddTask& w) : w_(w) {}
    bool Take(const QList<TPickedRow>& rows, QString*) override
    {
        const TWizardPick pick = PickForWizard(rows);
        TRecipientList phones, tels;
        for (const TPickedRow& p : pick.phones)
            phones.Append({p.number, QString::number(p.id), WizardDisplayRow(p)});
        for (const TPickedRow& p : pick.tels)
            tels.Append({p.number, QString::number(p.id), WizardDisplayRow(p)});
        w_.TakePicked(phones, tels);
        return true;
    }

private:
    Tfrm_AddTask& w_;
};

} // namespace

Tfrm_AddTask* frm_AddTask() { return g_wizard.data(); }

Tfrm_AddTask::Tfrm_AddTask(int mode, int taskId, QWidget* parent) : Tfrm_Basic(parent), mode_(mode), taskId_(taskId)
{
    setObjectName("frm_AddTask");
    setWindowTitle(QStringLiteral("任务定义向导"));
    resize(560, 420);
    CentreOnOwner();
    Notebook1 = new QStackedWidget(this);

    // Page 0: type.
    gbType = new QGroupBox(QStringLiteral("第一步,请选择任务提醒方式："), Notebook1);
    auto* l0 = new QVBoxLayout(gbType);
    rbType1 = new QRadioButton(QStringLiteral("短信自动提醒"), gbType);
    rbType2 = new QRadioButton(QStringLiteral("短信手动提醒"), gbType);
    rbType3 = new QRadioButton(QStringLiteral("任务界面提醒"), gbType);
    rbType1->setChecked(true);
    cxLabel1 = new QLabel(QStringLiteral("该项提醒方式，将直接提交任务信息到短信服务中心。"), gbType);
    // The casts give the initializer list a single element type, QWidget*.
    for (QWidget* w : {static_cast<QWidget*>(rbType1), static_cast<QWidget*>(rbType2),
                       static_cast<QWidget*>(rbType3), static_cast<QWidget*>(cxLabel1)})
        l0->addWidget(w);
    l0->addStretch();
    Notebook1->addWidget(gbType);

    // Page 1: schedule.
    gbSchedule = new QGroupBox(QStringLiteral("第二步,请您设置任务执行时间："), Notebook1);
    auto* l1 = new QGridLayout(gbSchedule);
    rbOnce = new QRadioButton(QStringLiteral("单次执行"), gbSchedule);
    rbPeriodic = new QRadioButton(QStringLiteral("周期执行"), gbSchedule);
    rbOnce->setChecked(true);
    cxDateEdit1 = new QDateEdit(gbSchedule);
    cxDateEdit1->setCalendarPopup(true);
    cxDateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxTimeEdit1 = new QTimeEdit(QTime(9, 0), gbSchedule);
    cxTimeEdit1->setDisplayFormat(QStringLiteral("HH:mm"));
    cxButton5 = Button(QStringLiteral("周期执行设置"), "cxButton5", gbSchedule);
    cxLabel2 = new QLabel(gbSchedule);
    cxLabel2->setObjectName("cxLabel2");
    cxLabel2->setWordWrap(true);
    l1->addWidget(rbOnce, 0, 0);
    l1->addWidget(cxDateEdit1, 0, 1);
    l1->addWidget(cxTimeEdit1, 0, 2);
    l1->addWidget(rbPeriodic, 1, 0);
    l1->addWidget(cxButton5, 1, 1);
    l1->addWidget(cxLabel2, 2, 0, 1, 3);
    l1->setRowStretch(3, 1);
    Notebook1->addWidget(gbSchedule);

    // Page 2: text.
    auto* p2 = new QWidget(Notebook1);
    auto* l2 = new QVBoxLayout(p2);
    cxMemo1 = new QPlainTextEdit(p2);
    cxMemo1->setObjectName("cxMemo1");
    btnEditText = Button(QStringLiteral("编辑个性短信..."), "btnEditText", p2);
    l2->addWidget(cxMemo1);
    l2->addWidget(btnEditText, 0, Qt::AlignRight);
    Notebook1->addWidget(p2);

    // Page 3: recipients.
    auto* p3 = new QWidget(Notebook1);
    auto* l3 = new QVBoxLayout(p3);
    l3->addWidget(new QLabel(QStringLiteral("请设置任务接收对象："), p3));
    auto* modes = new QHBoxLayout;
    rbByCondition = new QRadioButton(QStringLiteral("按条件选择"), p3);
    rbDirect = new QRadioButton(QStringLiteral("直接选择"), p3);
    rbDirect->setChecked(true);
    modes->addWidget(rbByCondition);
    modes->addWidget(rbDirect);
    modes->addStretch();
    l3->addLayout(modes);
    Notebook2 = new QStackedWidget(p3);
    auto* sub0 = new QWidget(Notebook2);
    auto* s0 = new QVBoxLayout(sub0);
    cxMemo2 = new QPlainTextEdit(sub0);
    cxMemo2->setReadOnly(true);
    btnEditCondition = Button(QStringLiteral("编辑"), "btnEditCondition", sub0);
    s0->addWidget(cxMemo2);
    s0->addWidget(btnEditCondition, 0, Qt::AlignRight);
    Notebook2->addWidget(sub0);
    auto* sub1 = new QWidget(Notebook2);
    auto* s1 = new QGridLayout(sub1);
    s1->addWidget(new QLabel(QStringLiteral("手机"), sub1), 0, 0);
    s1->addWidget(new QLabel(QStringLiteral("小灵通"), sub1), 0, 1);
    ListBox1 = new QListWidget(sub1);
    ListBox1->setObjectName("ListBox1");
    ListBox2 = new QListWidget(sub1);
    ListBox2->setObjectName("ListBox2");
    s1->addWidget(ListBox1, 1, 0);
    s1->addWidget(ListBox2, 1, 1);
    auto* listButtons = new QVBoxLayout;
    btnPicker = Button(QStringLiteral("通讯录"), "btnPicker", sub1);
    btnNewNumbers = Button(QStringLiteral("新号码"), "btnNewNumbers", sub1);
    btnDeleteAll = Button(QStringLiteral("删除全部"), "btnDeleteAll", sub1);
    btnDelete = Button(QStringLiteral("删除"), "btnDelete", sub1);
    btnFilter = Button(QStringLiteral("过滤"), "btnFilter", sub1);
    for (QPushButton* b : {btnPicker, btnNewNumbers, btnDeleteAll, btnDelete, btnFilter})
        listButtons->addWidget(b);
    listButtons->addStretch();
    s1->addLayout(listButtons, 1, 2);
    Notebook2->addWidget(sub1);
    // Sub-page 1 (the number lists) is shown first, to match rbDirect being checked.
    Notebook2->setCurrentIndex(1);
    l3->addWidget(Notebook2);
    Notebook1->addWidget(p3);

    // Page 4: reminders.
    auto* gbWake = new QGroupBox(QStringLiteral("请选择任务提醒设置"), Notebook1);
    auto* l4 = new QGridLayout(gbWake);
    cxCheckBox1 = new QCheckBox(QStringLiteral("界面提醒：提前"), gbWake);
    cxComboBox1 = new QComboBox(gbWake);
    cxComboBox1->addItems(PopupLeadCaptions());
    cxCheckBox2 = new QCheckBox(QStringLiteral("短信提醒：提前"), gbWake);
    cxComboBox2 = new QComboBox(gbWake);
    cxComboBox2->addItems(SmsLeadCaptions());
    cxTextEdit2 = new QLineEdit(gbWake);
    cxTextEdit2->setObjectName("cxTextEdit2");
    // The filter drops keys that ReminderNumberKeyAllowed refuses while typing reminder numbers.
    cxTextEdit2->installEventFilter(this);
    cxLabel12 = new QLabel(QStringLiteral("界面提醒在任务到期前弹出提醒窗口；短信提醒在任务到期前发送提醒短信到指定号码。"), gbWake);
    cxLabel12->setWordWrap(true);
    l4->addWidget(cxCheckBox1, 0, 0);
    l4->addWidget(cxComboBox1, 0, 1);
    l4->addWidget(cxCheckBox2, 1, 0);
    l4->addWidget(cxComboBox2, 1, 1);
    lblWakePhones = new QLabel(QStringLiteral("发送对象（多个号码请用英文逗号,分隔）："), gbWake);
    lblWakePhones->setObjectName("lblWakePhones");
    lblWakePhones->setBuddy(cxTextEdit2);
    l4->addWidget(lblWakePhones, 2, 0, 1, 2);
    l4->addWidget(cxTextEdit2, 3, 0, 1, 2);
    l4->addWidget(new QLabel(QStringLiteral("短信提醒设定将直接提交到短信服务中心。"), gbWake), 4, 0, 1, 2);
    l4->addWidget(cxLabel12, 5, 0, 1, 2);
    l4->setRowStretch(6, 1);
    Notebook1->addWidget(gbWake);

    // Page 5: subject and summary.
    auto* p5 = new QWidget(Notebook1);
    auto* l5 = new QGridLayout(p5);
    cxTextEdit1 = new QLineEdit(p5);
    cxTextEdit1->setObjectName("cxTextEdit1");
    cxMemo3 = new QPlainTextEdit(p5);
    cxColorComboBox1 = new QComboBox(p5);
    cxColorComboBox1->setPlaceholderText(QStringLiteral("请选择颜色"));
    static const unsigned int palette[] = {0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00, 0x008000, 0x00FFFF,
                                           0x0000FF, 0x000080, 0x800080, 0xFF00FF, 0x808080, 0x000000};
    for (unsigned int c : palette)
        cxColorComboBox1->addItem(Swatch(c), QColor::fromRgb(c).name(QColor::HexRgb).toUpper(), c);
    cxColorComboBox1->addItem(OtherColor);
    // Index -1 shows the placeholder and makes chosenColor return 0.
    cxColorComboBox1->setCurrentIndex(-1);
    cxLabel17 = new QLabel(p5);
    cxLabel17->setObjectName("cxLabel17");
    cxLabel17->setToolTip(SmsNumLabelFormat);
    l5->addWidget(new QLabel(QStringLiteral("任务主题："), p5), 0, 0);
    l5->addWidget(cxTextEdit1, 0, 1);
    l5->addWidget(new QLabel(QStringLiteral("任务描述："), p5), 1, 0, Qt::AlignTop);
    l5->addWidget(cxMemo3, 1, 1);
    l5->addWidget(new QLabel(QStringLiteral("任务主题在日历中显示颜色"), p5), 2, 0);
    l5->addWidget(cxColorComboBox1, 2, 1);
    l5->addWidget(cxLabel17, 3, 0, 1, 2);
    Notebook1->addWidget(p5);

    cxGroupBox10 = new QGroupBox(this);
    auto* lp = new QVBoxLayout(cxGroupBox10);
    lblProgress = new QLabel(QStringLiteral("正在发送短信......"), cxGroupBox10);
    cxProgressBar1 = new QProgressBar(cxGroupBox10);
    lp->addWidget(lblProgress);
    lp->addWidget(cxProgressBar1);
    cxGroupBox10->hide();

    btnPrior = Button(QStringLiteral("上一步[&P]"), "btnPrior", this);
    btnNext = Button(QStringLiteral("下一步[&N]"), "btnNext", this);
    btnOver = Button(QStringLiteral("完成[&O]"), "btnOver", this);
    btnCancel = Button(QStringLiteral("取消[&C]"), "btnCancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {btnPrior, btnNext, btnOver, btnCancel})
        buttons->addWidget(b);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Notebook1);
    main->addWidget(cxGroupBox10);
    main->addLayout(buttons);

    // Builds a slot that runs the given member function inside Guarded, under the log name given.
    auto guard = [this](const char* where, void (Tfrm_AddTask::*f)()) {
        return [this, where, f] { Guarded(where, [this, f] { (this->*f)(); }); };
    };
    connect(btnNext, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton2Click", &Tfrm_AddTask::btnNextClick));
    connect(btnPrior, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton1Click", &Tfrm_AddTask::btnPriorClick));
    connect(btnOver, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton3Click", &Tfrm_AddTask::btnOverClick));
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnEditText, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton6Click", &Tfrm_AddTask::btnEditTextClick));
    connect(btnPicker, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton8Click", &Tfrm_AddTask::btnPickerClick));
    connect(btnEditCondition, &QPushButton::clicked, this,
            guard("Tfrm_AddTask.cxButton7Click", &Tfrm_AddTask::btnEditConditionClick));
    connect(btnNewNumbers, &QPushButton::clicked, this,
            guard("Tfrm_AddTask.cxButton9Click", &Tfrm_AddTask::btnNewNumbersClick));
    connect(btnDeleteAll, &QPushButton::clicked, this,
            guard("Tfrm_AddTask.cxButton10Click", &Tfrm_AddTask::btnDeleteAllClick));
    connect(btnDelete, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton11Click", &Tfrm_AddTask::btnDeleteClick));
    connect(btnFilter, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton12Click", &Tfrm_AddTask::btnFilterClick));
    connect(cxButton5, &QPushButton::clicked, this, guard("Tfrm_AddTask.cxButton5Click", &Tfrm_AddTask::btnPeriodClick));
    connect(rbType1, &QRadioButton::toggled, cxLabel1, &QWidget::setVisible);
    auto scheduleMode = [this] {
        const bool periodic = rbPeriodic->isChecked();
        cxButton5->setEnabled(periodic);
        cxLabel2->setVisible(periodic);
        cxDateEdit1->setEnabled(!periodic);
        cxTimeEdit1->setEnabled(!periodic);
    };
    connect(rbPeriodic, &QRadioButton::toggled, this, scheduleMode);
    // Called once so the initial state matches rbOnce: period button disabled, period text hidden,
    // date and time editable.
    scheduleMode();
    connect(rbByCondition, &QRadioButton::toggled, this,
            [this](bool on) { Notebook2->setCurrentIndex(on ? 0 : 1); });
    for (QListWidget* l : {ListBox1, ListBox2}) {
        l->installEventFilter(this);
        // Together with the FocusIn branch of eventFilter, this keeps activeList_ on the list last
        // used, for btnDeleteClick.
        connect(l, &QListWidget::currentRowChanged, this, [this, l] { activeList_ = l; });
    }
    // Only the "other colour" item opens the colour dialog. A chosen colour is masked to 24 bits
    // so it can match palette data. Cancelling clears the selection.
    connect(cxColorComboBox1, &QComboBox::activated, this, [this](int i) {
        if (cxColorComboBox1->itemText(i) != OtherColor)
            return;
        const QColor c = QColorDialog::getColor(Qt::white, this);
        if (c.isValid())
            selectColor(c.rgb() & 0xFFFFFF);
        else
            cxColorComboBox1->setCurrentIndex(-1);
    });
    // Set before FormShow so frm_AddTask finds the wizard while its first step loads.
    g_wizard = this;
    Guarded("Tfrm_AddTask.FormShow", [this] { FormShow(); });
}

Tfrm_AddTask::~Tfrm_AddTask()
{
    if (g_wizard == this)
        g_wizard = nullptr;
}

// Built once per wizard. The database is the MainCon connection, opened with open set to false,
// unless the send environment supplies one; the API likewise falls back to SmsApi. Progress shows
// the progress box, and HideProgress hides it. Each call copies the current fields_ into the
// hooks, so template fields edited later still reach the finish step.
TTaskFinish& Tfrm_AddTask::finish()
{
    if (!finish_) {
        TTaskHooks h;
        h.Db = QSqlDatabase::database(QStringLiteral("MainCon"), false);
        const TSendSmsEnv& env = SendSmsEnv();
        if (env.Db)
            h.Db = env.Db();
        h.Api = env.Api ? env.Api() : SmsApi;
        h.Ask = [this](const TMsgRecord& r) { return ShowMsg(r.text, r.caption, r.type, r.buttons, this); };
        h.StatusText = env.StatusText;
        h.RefreshInfoCount = env.RefreshInfoCount;
        h.Progress = [this](const QString& caption, int percent) {
            lblProgress->setText(caption);
            cxProgressBar1->setValue(percent);
            cxGroupBox10->show();
        };
        h.HideProgress = [this] { cxGroupBox10->hide(); };
        h.BlackList = env.BlackList;
        finish_ = std::make_unique<TTaskFinish>(h);
    }
    finish_->Hooks().Fields = fields_;
    return *finish_;
}

bool Tfrm_AddTask::Finishing() const { return finish_ && finish_->Running(); }

void Tfrm_AddTask::FormShow()
{
    // A new task opens on step 1 with Prior and Finish disabled and the date set to the task
    // clock's today.
    if (mode_ != 2) {
        btnPrior->setEnabled(false);
        btnOver->setEnabled(false);
        showStep(1);
        cxDateEdit1->setDate(TaskNow().date());
        cxLabel2->clear();
        return;
    }
    const TStoredTask t = LoadTaskForEdit(finish().Hooks().Db, taskId_);
    const TTaskDef& d = t.Def;
    // A task that was not found falls back to an automatic SMS task and keeps the colour
    // unselected.
    taskType_ = t.Found ? d.TaskType : ttSmsAuto;
    (taskType_ == ttSmsManual ? rbType2 : taskType_ == ttScreen ? rbType3 : rbType1)->setChecked(true);
    if (d.ExecType == tetPeriodic) {
        rbPeriodic->setChecked(true);
        period_ = t.Period;
        cxLabel2->setText(period_.Text);
    } else {
        rbOnce->setChecked(true);
        if (t.Date.isValid())
            cxDateEdit1->setDate(t.Date);
        if (t.Time.isValid())
            cxTimeEdit1->setTime(t.Time);
    }
    // A negative lead index leaves the combo on its default item.
    if (t.PopupLeadIndex >= 0)
        cxComboBox1->setCurrentIndex(t.PopupLeadIndex);
    if (t.SmsLeadIndex >= 0)
        cxComboBox2->setCurrentIndex(t.SmsLeadIndex);
    cxTextEdit1->setText(d.Title);
    cxMemo3->setPlainText(d.Description);
    oldSeries_ = d.EditSeriesId;
    cxMemo1->setPlainText(d.MessageText);
    // Loaded as the text editor would leave it, so placeholders are filled when it is sent again.
    personalised_ = d.Personalised;
    if (personalised_)
        fields_ = LoadTemplateFields(finish().Hooks().Db);
    (d.RecipientMode == trmCondition ? rbByCondition : rbDirect)->setChecked(true);
    conditionSql_ = d.ConditionSql;
    cxMemo2->setPlainText(d.ConditionText);
    conditionData_ = d.ConditionData;
    phones_ = t.Phones;
    tels_ = t.Tels;
    refreshLists();
    cxCheckBox1->setChecked(d.WakeSkin);
    cxCheckBox2->setChecked(d.WakeSms);
    cxTextEdit2->setText(d.WakeSmsPhones);
    if (t.Found)
        selectColor(d.Color);
    // Editing opens on the last step; type and schedule stay locked, and Prior can still reach the
    // earlier pages.
    btnNext->setEnabled(false);
    btnPrior->setEnabled(true);
    btnOver->setEnabled(true);
    gbType->setEnabled(false);
    gbSchedule->setEnabled(false);
    showStep(6);
    enableReminders(taskType_ != ttSmsAuto);
    showTotals();
}

// Steps 1 to 6 map to pages 0 to 5.
void Tfrm_AddTask::showStep(int step)
{
    step_ = step;
    Notebook1->setCurrentIndex(step - 1);
}

// All reminder widgets switch together; automatic SMS tasks keep them disabled on the reminder
// step.
void Tfrm_AddTask::enableReminders(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(cxCheckBox1), static_cast<QWidget*>(cxCheckBox2),
                       static_cast<QWidget*>(cxComboBox1), static_cast<QWidget*>(cxComboBox2),
                       static_cast<QWidget*>(cxTextEdit2), static_cast<QWidget*>(lblWakePhones)})
        w->setEnabled(on);
}

void Tfrm_AddTask::refreshLists()
{
    ListBox1->clear();
    ListBox1->addItems(phones_.Displays());
    ListBox2->clear();
    ListBox2->addItems(tels_.Displays());
}

// Builds the definition from the current controls just to compute the SMS count shown on the
// summary page.
void Tfrm_AddTask::showTotals()
{
    TTaskDef def = Definition();
    TTaskFinish& f = finish();
    cxLabel17->setText(f.SmsNumLabel(f.GetSmsNum(def)));
}

void Tfrm_AddTask::btnNextClick()
{
    if (Finishing())
        return;
    // Each case checks its page and returns without moving when the check fails or the user
    // cancels.
    switch (step_) {
    case 1:
        taskType_ = rbType2->isChecked() ? ttSmsManual : rbType3->isChecked() ? ttScreen : ttSmsAuto;
        showStep(2);
        btnPrior->setEnabled(true);
        return;
    case 2:
        if (taskType_ == ttSmsAuto && rbOnce->isChecked()) {
            // Seconds are dropped, so the past-time question compares at minute precision on the
            // wall clock.
            const QDateTime when =
                WallClock(cxDateEdit1->date(), QTime(cxTimeEdit1->time().hour(), cxTimeEdit1->time().minute()));
            if (when < WallClockOf(TaskNow()) &&
                ShowMsg(TaskPastTimeAsk, Caption, mtConfirmation, mbOKCancel, this) != mrOk)
                return;
        }
        // The period text is set only when the period dialog returned a rule, so an empty label
        // means no rule.
        if (rbPeriodic->isChecked() && cxLabel2->text().isEmpty()) {
            ShowMsg(PeriodNotSetText, Caption, mtWarning, mbOK, this);
            return;
        }
        if (taskType_ == ttScreen) {
            showStep(5);
            enableReminders(true);
        } else {
            showStep(3);
        }
        return;
    case 3: {
        const QString text = cxMemo1->toPlainText();
        if (text.trimmed().isEmpty()) {
            ShowMsg(TaskTextEmptyText, Caption, mtWarning, mbOK, this);
            return;
        }
        if (!ExpAnalyse(text, fields_, 2,
                        [this](const TMsgRecord& r) { return ShowMsg(r.text, r.caption, r.type, r.buttons, this); }))
            return;
        showStep(4);
        // Typing new numbers is disabled for a personalised text.
        btnNewNumbers->setEnabled(!personalised_);
        return;
    }
    case 4:
        // Either a condition or at least one number in either list is enough.
        if (conditionSql_.trimmed().isEmpty() && phones_.IsEmpty() && tels_.IsEmpty()) {
            ShowMsg(NoRecipientText, Caption, mtWarning, mbOK, this);
            return;
        }
        showStep(5);
        enableReminders(taskType_ != ttSmsAuto);
        return;
    case 5:
        showStep(6);
        showTotals();
        btnNext->setEnabled(false);
        btnOver->setEnabled(true);
        return;
    default:
        return;
    }
}

void Tfrm_AddTask::btnPriorClick()
{
    if (Finishing() || step_ <= 1)
        return;
    // PriorTaskStep picks the target step from the current step and type, so the steps that a
    // screen task skipped forward are skipped back too.
    const int to = PriorTaskStep(step_, taskType_);
    // Leaving the summary gives Next back and takes Finish away, the reverse of step 5.
    if (step_ == 6) {
        btnNext->setEnabled(true);
        btnOver->setEnabled(false);
        enableReminders(taskType_ != ttSmsAuto);
    }
    showStep(to);
    if (to == 1)
        btnPrior->setEnabled(false);
}

void Tfrm_AddTask::btnPeriodClick()
{
    // The dialog edits a copy, and period_ changes only when it returns true.
    TTaskPeriod p = period_;
    if (ShowSetTaskTime(p)) {
        period_ = p;
        cxLabel2->setText(p.Text);
    }
}

void Tfrm_AddTask::btnEditTextClick()
{
    QString text = cxMemo1->toPlainText();
    TTemplateFields fields = fields_;
    if (ShowTaskSendSmsCon(text, fields)) {
        cxMemo1->setPlainText(text);
        fields_ = fields;
    }
    // Recomputed from the memo text even when the editor was cancelled, since the text may already
    // have been personalised.
    personalised_ = IsPersonalisedTaskText(cxMemo1->toPlainText());
}

// Appends to both lists and never replaces them, so repeated picks add up; Filter removes repeats
// later.
void Tfrm_AddTask::TakePicked(const TRecipientList& phones, const TRecipientList& tels)
{
    for (const auto& e : phones.Entries())
        phones_.Append(e);
    for (const auto& e : tels.Entries())
        tels_.Append(e);
    refreshLists();
}

void Tfrm_AddTask::btnEditConditionClick()
{
    // Earlier condition lines are passed only while a condition SQL exists. A result without lines
    // leaves the condition unchanged.
    const QStringList lines = conditionSql_.trimmed().isEmpty() ? QStringList() : conditionData_;
    TAdvFindResult r;
    if (!ShowAdvFind(3, lines.isEmpty() ? nullptr : &lines, {}, &r) || r.lines.isEmpty())
        return;
    conditionData_ = r.lines;
    cxMemo2->setPlainText(r.description);
    conditionSql_ = r.clause;
}

void Tfrm_AddTask::btnPickerClick()
{
    TWizardPickTarget target(*this);
    ShowSmsChooseCustomer(pmTaskWizard, target, this);
}

void Tfrm_AddTask::btnNewNumbersClick()
{
    QStringList mobile, phs;
    if (!ShowInputPhone(mobile, phs))
        return;
    // Each typed list goes to ReplaceByNumbers on its own list.
    phones_.ReplaceByNumbers(mobile);
    tels_.ReplaceByNumbers(phs);
    refreshLists();
}

void Tfrm_AddTask::btnDeleteAllClick()
{
    if (phones_.IsEmpty() && tels_.IsEmpty())
        return;
    if (ShowMsg(DeleteAllNumbersAsk, Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    phones_.Clear();
    tels_.Clear();
    refreshLists();
}

void Tfrm_AddTask::btnDeleteClick()
{
    if (phones_.IsEmpty() && tels_.IsEmpty())
        return;
    if (ShowMsg(DeleteNumberAsk, Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    // ListBox1 is used when no list was active yet.
    QListWidget* list = activeList_ ? activeList_ : ListBox1;
    const int row = list->currentRow();
    if (row < 0)
        return;
    (list == ListBox1 ? phones_ : tels_).RemoveAt(row);
    refreshLists();
    list->setCurrentRow(std::min(row, list->count() - 1));
}

void Tfrm_AddTask::btnFilterClick()
{
    if (phones_.IsEmpty() && tels_.IsEmpty())
        return;
    if (ShowMsg(FilterNumbersAsk, Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    phones_.RemoveRepeats();
    tels_.RemoveRepeats();
    refreshLists();
    ShowMsg(FilterDoneText, Caption, mtInformation, mbOK, this);
}

unsigned int Tfrm_AddTask::chosenColor() const
{
    const QVariant v = cxColorComboBox1->currentData(ColorRole);
    // Returns 0 when nothing is selected or the "other colour" item is current.
    return v.isValid() ? v.toUInt() : 0;
}

// Selects the first item whose data equals rgb, or inserts a new swatch at index 0. An edited task
// with a colour outside the palette still shows it.
void Tfrm_AddTask::selectColor(unsigned int rgb)
{
    for (int i = 0; i < cxColorComboBox1->count(); ++i)
        if (cxColorComboBox1->itemData(i, ColorRole).isValid() && cxColorComboBox1->itemData(i, ColorRole).toUInt() == rgb) {
            cxColorComboBox1->setCurrentIndex(i);
            return;
        }
    cxColorComboBox1->insertItem(0, Swatch(rgb), QColor::fromRgb(rgb).name(QColor::HexRgb).toUpper(), rgb);
    cxColorComboBox1->setCurrentIndex(0);
}

TTaskDef Tfrm_AddTask::Definition() const
{
    TTaskDef d;
    d.Title = cxTextEdit1->text();
    d.Description = cxMemo3->toPlainText();
    d.TaskType = taskType_;
    // The period's numeric fields are stored as texts and converted with toInt here. A once task
    // takes its date and time from the editors, formatted as yyyy-MM-dd and HH:mm.
    if (rbPeriodic->isChecked()) {
        d.ExecType = tetPeriodic;
        d.BeginDate = period_.BeginDate;
        d.Time = period_.Time;
        d.EndDate = period_.EndDate;
        d.Repeat = period_.Type.trimmed().toInt();
        d.N = period_.Once.trimmed().toInt();
        d.Days = period_.Days;
        d.PeriodText = period_.Text;
    } else {
        d.ExecType = tetOnce;
        d.BeginDate = cxDateEdit1->date().toString(QStringLiteral("yyyy-MM-dd"));
        d.Time = cxTimeEdit1->time().toString(QStringLiteral("HH:mm"));
        d.Repeat = trSingle;
    }
    // Screen tasks carry no message or recipients.
    if (taskType_ != ttScreen) {
        d.MessageText = cxMemo1->toPlainText();
        d.Personalised = personalised_;
        d.RecipientMode = rbByCondition->isChecked() ? trmCondition : trmNumberLists;
        d.ConditionSql = conditionSql_;
        d.ConditionText = cxMemo2->toPlainText();
        d.ConditionData = conditionData_;
        d.Phones = phones_.Numbers();
        d.PhoneCIDs = phones_.Ids();
        d.PhoneDisplay = phones_.Displays();
        d.Tels = tels_.Numbers();
        d.TelCIDs = tels_.Ids();
        d.TelDisplay = tels_.Displays();
    }
    d.WakeSkin = cxCheckBox1->isChecked();
    d.WakeSkinLead = PopupLeadMinutes(cxComboBox1->currentIndex());
    d.WakeSms = cxCheckBox2->isChecked();
    d.WakeSmsLead = SmsLeadMinutes(cxComboBox2->currentIndex());
    d.WakeSmsPhones = cxTextEdit2->text();
    d.Color = chosenColor();
    d.EditSeriesId = oldSeries_;
    return d;
}

// Finish is disabled while the finish step runs. The hourglass sits in its own block, so it ends
// before the rest of this method.
void Tfrm_AddTask::btnOverClick()
{
    TTaskFinish& f = finish();
    if (f.Running())
        return;
    TTaskDef def = Definition();
    btnOver->setEnabled(false);
    TFinishOutcome outcome = TFinishOutcome::Failed;
    {
        THourglass busy;
        outcome = f.Finish(def);
    }
    // A retry after a partial failure edits the series just written and sends nothing twice.
    oldSeries_ = def.EditSeriesId;
    btnOver->setEnabled(true);
    if (outcome == TFinishOutcome::Refused && def.Title.trimmed().isEmpty())
        cxTextEdit1->setFocus();
    // A finished task closes the wizard with the Rejected code.
    if (outcome == TFinishOutcome::Done)
        done(QDialog::Rejected);
}

void Tfrm_AddTask::done(int r)
{
    // Never freed under the finish step's own loop.
    if (Finishing())
        return;
    Tfrm_Basic::done(r);
}

// While the finish step runs, Esc is accepted and dropped, so it cannot reject the dialog.
void Tfrm_AddTask::keyPressEvent(QKeyEvent* e)
{
    if (Finishing() && e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    Tfrm_Basic::keyPressEvent(e);
}

// Focus on either list makes it the active one. Keys in the reminder-number field that
// ReminderNumberKeyAllowed refuses are swallowed by returning true.
bool Tfrm_AddTask::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == ListBox1 || watched == ListBox2))
        activeList_ = static_cast<QListWidget*>(watched);
    if (watched == cxTextEdit2 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (!ReminderNumberKeyAllowed(k->key(), k->modifiers() & Qt::ControlModifier, k->text()))
            return true;
    }
    return Tfrm_Basic::eventFilter(watched, event);
}

// Runs the wizard modally and returns true only when it ends with Accepted.
bool ShowAddTask(int mode, int taskId)
{
    Tfrm_AddTask f(mode, taskId);
    return ExecDialog(f) == QDialog::Accepted;
}
