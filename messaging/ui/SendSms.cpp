/*
 * Runs the SMS send form in two variants. The standard variant also has a personalised mode,
 * selected when SendSmsMode is 3; the long variant sends mobile numbers only. The form keeps two
 * TSendList objects, mobile_ and phs_, and shows each through a TSendListModel. Numbers arrive by
 * typing, the contact picker, text or spreadsheet import, or AddRows, and every change ends in
 * refreshList, refreshCaptions and refreshCounters, or in listsChanged. Text edits go through
 * cxMemo2PropertiesChange to pages_.Recount and showPreview. Commands from other parts come
 * through SendSmsEnv callbacks, and most handlers run inside Guarded under a where() name.
 */
#include "messaging/ui/SendSms.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SendListModel.h"
#include "platform/CsvReader.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// "%s" and "%d" slots in order.
QString FillFormat(const QString& format, const QStringList& values)
{
    // Copies the format and replaces each "%s" or "%d" pair with the next value. A missing value
    // adds an empty string through QStringList::value. A "%" at the end of the format or before
    // any other character is copied as it stands. For example, "a%sb%d" with {"1"} gives "a1b".
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd')) {
            out += values.value(next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& hint = {})
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // Keeps a focused button from acting as the default that Enter presses, so Enter in the number
    // box is left to returnPressed.
    b->setAutoDefault(false);
    return b;
}

QListView* CheckList(QWidget* parent, const char* name, TSendListModel* model)
{
    auto* v = new QListView(parent);
    v->setObjectName(QString::fromLatin1(name));
    // Every row is sized from one measurement instead of one per row.
    v->setUniformItemSizes(true);  // no per-row measuring of long lists
    v->setModel(model);
    return v;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

TSendSmsEnv& SendSmsEnv()
{
    // There is one environment per process, made on first use. Each of its callbacks may be empty,
    // and the form checks for that before each call.
    static TSendSmsEnv env;
    return env;
}

Tfrm_SendSms::Tfrm_SendSms(QWidget* parent) : Tfrm_SendSms(false, parent) {}

Tfrm_SendSms::Tfrm_SendSms(TLongMode, QWidget* parent) : Tfrm_SendSms(true, parent) {}

// Both public constructors delegate to this one. The outbox timer is switched off while the form
// lives and is switched back in FormClose. Standard mode sets SendSmsMode to 3 here, and
// ShowSendSms may overwrite it before the first show. options_ must be loaded before
// applyLongMode, which overwrites two of its fields.
Tfrm_SendSms::Tfrm_SendSms(bool longSms, QWidget* parent) : Tfrm_Basic(parent), long_(longSms)
{
    setObjectName(long_ ? QStringLiteral("frm_LongSmsSend") : QStringLiteral("frm_SendSms"));
    setWindowTitle(long_ ? QStringLiteral("长信发送") : QStringLiteral("短信发送"));
    Guarded(where("FormCreate").constData(), [&] {
        if (SendSmsEnv().SetOutboxTimer)
            SendSmsEnv().SetOutboxTimer(false);
        if (!long_)
            SendSmsMode = 3;
        buildUi();
        options_ = LoadPageOptions();
        if (long_)
            applyLongMode();
        refreshCaptions();
        refreshCounters();
        cxLabel1->setText(PagesLabelText(0, 0));
    });
}

QByteArray Tfrm_SendSms::where(const char* method, const char* longMethod) const
{
    // Builds the error-log location from a class prefix chosen by mode plus the handler name. In
    // long mode, longMethod is used when one is given. For example, where("btnSiftTelPhoneClick",
    // "btnSiftTelClick") in long mode gives "Tfrm_LongSmsSend.btnSiftTelClick".
    return QByteArray(long_ ? "Tfrm_LongSmsSend." : "Tfrm_SendSms.") + (long_ && longMethod ? longMethod : method);
}

void Tfrm_SendSms::applyLongMode()
{
    // This must run after buildUi, since it renames, hides and presses widgets that buildUi
    // created. The page size comes from the login state, and PHS counting is switched off.
    options_.SmsSize = LoginState().LongSmsSize;
    options_.WithPhs = false;
    btnSendSms->setText(QStringLiteral("发送长信"));
    btnSaveToDraft->setObjectName(QStringLiteral("cxButton11"));
    btnClose->setObjectName(QStringLiteral("cxButton9"));
    btnSiftTelPhone->setObjectName(QStringLiteral("btnSiftTel"));
    gbPhs->setObjectName(QStringLiteral("cxGroupBox10"));
    gbPhs->hide();
    cxButton3->hide();
    cxLabel7->hide();
    cxLabel4->hide();
    cxButton4->setChecked(true);
    N4->setText(QStringLiteral("多号码输入"));
}

void Tfrm_SendSms::buildUi()
{
    // Recipients.
    gbMobile = new QGroupBox(this);
    gbMobile->setObjectName(QStringLiteral("gbMobile"));
    // Both models hold references to mobile_ and phs_, which are members of this form and so
    // outlive the models.
    mobileModel_ = new TSendListModel(mobile_, this);
    phsModel_ = new TSendListModel(phs_, this);
    CheckListBox1 = CheckList(gbMobile, "CheckListBox1", mobileModel_);
    cxButton12 = Button(gbMobile, "cxButton12", QStringLiteral("全选"));
    cxButton13 = Button(gbMobile, "cxButton13", QStringLiteral("全不选"));
    cxButton14 = Button(gbMobile, "cxButton14", QStringLiteral("反选"));
    cxButton15 = Button(gbMobile, "cxButton15", QStringLiteral("清空"));
    auto* ml = new QVBoxLayout(gbMobile);
    ml->addWidget(CheckListBox1);
    auto* mb = new QHBoxLayout;
    for (QPushButton* b : {cxButton12, cxButton13, cxButton14, cxButton15})
        mb->addWidget(b);
    ml->addLayout(mb);

    gbPhs = new QGroupBox(this);
    gbPhs->setObjectName(QStringLiteral("gbPhs"));
    CheckListBox2 = CheckList(gbPhs, "CheckListBox2", phsModel_);
    cxButton16 = Button(gbPhs, "cxButton16", QStringLiteral("全选"));
    cxButton17 = Button(gbPhs, "cxButton17", QStringLiteral("全不选"));
    cxButton18 = Button(gbPhs, "cxButton18", QStringLiteral("反选"));
    cxButton19 = Button(gbPhs, "cxButton19", QStringLiteral("清空"));
    auto* pl = new QVBoxLayout(gbPhs);
    pl->addWidget(CheckListBox2);
    auto* pb = new QHBoxLayout;
    for (QPushButton* b : {cxButton16, cxButton17, cxButton18, cxButton19})
        pb->addWidget(b);
    pl->addLayout(pb);

    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setMaxLength(13);
    // Key presses in the number box pass through eventFilter, which drops any key that
    // NumberKeyAllowed refuses.
    cxTextEdit1->installEventFilter(this);
    cxButton1 = Button(this, "cxButton1", QStringLiteral("+"), QStringLiteral("添加"));
    cxButton5 = Button(this, "cxButton5", QStringLiteral("通讯录"));
    cxButton6 = Button(this, "cxButton6", QStringLiteral("新号码"));
    cxButton10 = Button(this, "cxButton10", QStringLiteral("保存"));
    btnSiftTelPhone = Button(this, "btnSiftTelPhone", QStringLiteral("过滤"));
    auto* entry = new QHBoxLayout;
    entry->addWidget(cxTextEdit1);
    entry->addWidget(cxButton1);
    auto* numberTools = new QHBoxLayout;
    for (QPushButton* b : {cxButton5, cxButton6, cxButton10, btnSiftTelPhone})
        numberTools->addWidget(b);
    auto* numbersNote = Label(this, "cxLabel16", QStringLiteral("系统自动过滤掉非法的手机号码"));
    // The note about dropping invalid numbers is shown in long mode only.
    numbersNote->setVisible(long_);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N4 = PopupMenu2->addAction(QStringLiteral("多号码输入（每行一个号码）"));
    N4->setObjectName(QStringLiteral("N4"));
    ext1 = PopupMenu2->addAction(QStringLiteral("Text文件导入（每行一个号码）"));
    ext1->setObjectName(QStringLiteral("ext1"));
    Excel1 = PopupMenu2->addAction(QStringLiteral("Excel文件导入"));
    Excel1->setObjectName(QStringLiteral("Excel1"));

    // Text.
    cxButton24 = Button(this, "cxButton24", QStringLiteral("插入"));
    cxButton25 = Button(this, "cxButton25", QStringLiteral("语法检查"));
    cxButton20 = Button(this, "cxButton20", QStringLiteral("短语库"));
    cxButton21 = Button(this, "cxButton21", QStringLiteral("加入短语库"));
    cxButton23 = Button(this, "cxButton23", QStringLiteral("清空"));
    cxButton28 = Button(this, "cxButton28", QStringLiteral("黑字典检查"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    cxButton24->setMenu(PopupMenu1);
    // The insert and syntax-check buttons stay hidden until FormShow shows them in personalised
    // mode.
    cxButton24->hide();
    cxButton25->hide();
    auto* textTools = new QHBoxLayout;
    textTools->setSpacing(0);
    for (QPushButton* b : {cxButton24, cxButton25, cxButton20, cxButton21, cxButton23, cxButton28})
        textTools->addWidget(b);
    textTools->addStretch();
    cxMemo2 = new QPlainTextEdit(this);
    cxMemo2->setObjectName(QStringLiteral("cxMemo2"));
    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems(PageTagCaptions);
    cxCheckBox1 = new QCheckBox(QStringLiteral("将手机号码保存为Text文件"), this);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    cxCheckBox1->setChecked(true);
    cxCheckBox2 = new QCheckBox(QStringLiteral("添加企业签名（在“个性设置”中设置）"), this);
    cxCheckBox2->setObjectName(QStringLiteral("cxCheckBox2"));
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("超长短信发送时"), this));
    options->addWidget(cxComboBox1);
    options->addWidget(cxCheckBox2);
    options->addWidget(cxCheckBox1);
    options->addStretch();

    // Preview.
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setReadOnly(true);
    cxButton4 = Button(this, "cxButton4", QStringLiteral("手机"));
    cxButton3 = Button(this, "cxButton3", QStringLiteral("小灵通"));
    cxButton4->setCheckable(true);
    cxButton3->setCheckable(true);
    cxButton4->setChecked(true);
    cxButton27 = Button(this, "cxButton27", QStringLiteral("<"), QStringLiteral("上一条"));
    cxButton26 = Button(this, "cxButton26", QStringLiteral(">"), QStringLiteral("下一条"));
    // The page buttons stay hidden until showPreview finds that pages_ asks for them.
    cxButton27->hide();
    cxButton26->hide();
    cxLabel1 = Label(this, "cxLabel1");
    auto* previewTools = new QHBoxLayout;
    for (QPushButton* b : {cxButton4, cxButton3, cxButton27, cxButton26})
        previewTools->addWidget(b);
    previewTools->addWidget(cxLabel1);
    previewTools->addStretch();

    // Labels.
    cxLabel3 = Label(this, "cxLabel3");
    cxLabel4 = Label(this, "cxLabel4");
    cxLabel5 = Label(this, "cxLabel5");
    cxLabel7 = Label(this, "cxLabel7");
    cxLabel8 = Label(this, "cxLabel8");
    cxLabel10 = Label(this, "cxLabel10");
    cxLabel13 = Label(this, "cxLabel13", QStringLiteral("个性短信每次发送不能超出500条！"));
    cxLabel13->hide();
    cxLabel15 = Label(this, "cxLabel15", QStringLiteral("资费说明"));
    cxLabel15->setToolTipDuration(30000);  // the tariff hint stays up 30 seconds
    auto* note = new QLabel(QStringLiteral("提  示：中英文混排按照中文字符处理"), this);
    // Counters and notes in groups of their own, which the task text editor hides.
    cxGroupBox7 = new QGroupBox(this);
    cxGroupBox7->setObjectName(QStringLiteral("cxGroupBox7"));
    cxGroupBox7->setFlat(true);
    auto* counters = new QGridLayout(cxGroupBox7);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->addWidget(cxLabel3, 0, 0);
    counters->addWidget(cxLabel4, 0, 1);
    counters->addWidget(cxLabel5, 0, 2);
    counters->addWidget(cxLabel8, 1, 0);
    counters->addWidget(cxLabel7, 1, 1);
    counters->addWidget(cxLabel15, 1, 2);
    cxGroupBox8 = new QGroupBox(this);
    cxGroupBox8->setObjectName(QStringLiteral("cxGroupBox8"));
    cxGroupBox8->setFlat(true);
    auto* notes = new QHBoxLayout(cxGroupBox8);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->addWidget(note);
    notes->addWidget(cxLabel13);

    // Progress panel.
    cxGroupBox4 = new QGroupBox(this);
    cxGroupBox4->setObjectName(QStringLiteral("cxGroupBox4"));
    cxLabel14 = Label(cxGroupBox4, "cxLabel14");
    cxProgressBar1 = new QProgressBar(cxGroupBox4);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    auto* gl = new QVBoxLayout(cxGroupBox4);
    gl->addWidget(cxLabel14);
    gl->addWidget(cxProgressBar1);
    cxGroupBox4->hide();

    // Buttons, in the order of the standard mode; the preview button leads in personalised mode.
    btnPreview = Button(this, "btnPreview", QStringLiteral("预览"));
    btnPreview->hide();
    btnSendSms = Button(this, "btnSendSms", QStringLiteral("发送短信"));
    btnSendTimeSms = Button(this, "btnSendTimeSms", QStringLiteral("定时发送"));
    btnSaveToDraft = Button(this, "btnSaveToDraft", QStringLiteral("草稿"));
    btnClose = Button(this, "btnClose", QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxLabel10);
    buttons->addStretch();
    for (QPushButton* b : {btnPreview, btnSendSms, btnSendTimeSms, btnSaveToDraft, btnClose})
        buttons->addWidget(b);

    cxGroupBox1 = new QGroupBox(this);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    cxGroupBox1->setFlat(true);
    auto* left = new QVBoxLayout(cxGroupBox1);
    left->setContentsMargins(0, 0, 0, 0);
    left->addLayout(entry);
    left->addLayout(numberTools);
    left->addWidget(numbersNote);
    left->addWidget(gbMobile, 3);
    left->addWidget(gbPhs, 2);
    auto* right = new QVBoxLayout;
    right->addLayout(textTools);
    right->addWidget(cxMemo2, 3);
    right->addLayout(options);
    right->addLayout(previewTools);
    right->addWidget(cxMemo1, 2);
    right->addWidget(cxGroupBox7);
    right->addWidget(cxGroupBox8);
    right->addWidget(cxGroupBox4);
    auto* top = new QHBoxLayout;
    top->addWidget(cxGroupBox1, 2);
    top->addLayout(right, 3);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addLayout(buttons);
    resize(820, 560);

    // Commands another part provides stay off until it is there.
    const TSendSmsEnv& env = SendSmsEnv();
    // A button whose command comes from SendSmsEnv is disabled while that callback is empty. The
    // handlers also check the callback before calling it.
    cxButton5->setEnabled(long_ ? bool(env.ShowLongSmsChooseCustomer) : bool(env.ShowSmsChooseCustomer));
    cxButton10->setEnabled(bool(env.ShowAddCustomer));
    cxButton20->setEnabled(bool(env.ShowSmsLib));
    cxButton21->setEnabled(bool(env.ShowSendSmsAddLib));

    // Wraps a handler so it runs inside Guarded under its where() name. The name is computed once,
    // at connect time, and captured by value.
    auto guard = [this](const QByteArray& w, auto f) {
        return [this, w, f] { Guarded(w.constData(), [&] { f(); }); };
    };
    connect(cxButton1, &QPushButton::clicked, this, guard(where("cxButton1Click"), [this] { cxButton1Click(); }));
    connect(cxTextEdit1, &QLineEdit::returnPressed, this,
            guard(where("cxTextEdit1KeyPress"), [this] { cxButton1Click(); }));
    connect(cxTextEdit1, &QLineEdit::textChanged, this,
            guard(where("cxTextEdit1PropertiesChange"), [this] { cxTextEdit1Change(); }));
    connect(btnSiftTelPhone, &QPushButton::clicked, this,
            guard(where("btnSiftTelPhoneClick", "btnSiftTelClick"), [this] { btnSiftTelPhoneClick(); }));
    connect(cxButton10, &QPushButton::clicked, this, guard(where("cxButton10Click"), [this] { cxButton10Click(); }));
    connect(cxButton6, &QPushButton::clicked, this, guard(where("cxButton6Click"), [this] {
                PopupMenu2->popup(cxButton6->mapToGlobal(QPoint(0, -60)));
            }));
    connect(N4, &QAction::triggered, this, guard(where("N4Click"), [this] { N4Click(); }));
    connect(ext1, &QAction::triggered, this, guard(where("ext1Click"), [this] { ext1Click(); }));
    connect(Excel1, &QAction::triggered, this, guard(where("Excel1Click"), [this] { Excel1Click(); }));
    connect(cxButton5, &QPushButton::clicked, this, guard(where("cxButton5Click"), [this] { cxButton5Click(); }));
    connect(cxButton12, &QPushButton::clicked, this, guard(where("cxButton12Click"), [this] { CheckAll(true); }));
    connect(cxButton13, &QPushButton::clicked, this, guard(where("cxButton13Click"), [this] { CheckNone(true); }));
    connect(cxButton14, &QPushButton::clicked, this, guard(where("cxButton14Click"), [this] { Invert(true); }));
    connect(cxButton15, &QPushButton::clicked, this, guard(where("cxButton15Click"), [this] { ClearList(true); }));
    connect(cxButton16, &QPushButton::clicked, this, guard(where("cxButton16Click"), [this] { CheckAll(false); }));
    connect(cxButton17, &QPushButton::clicked, this, guard(where("cxButton17Click"), [this] { CheckNone(false); }));
    connect(cxButton18, &QPushButton::clicked, this, guard(where("cxButton18Click"), [this] { Invert(false); }));
    connect(cxButton19, &QPushButton::clicked, this, guard(where("cxButton19Click"), [this] { ClearList(false); }));
    connect(cxButton20, &QPushButton::clicked, this, guard(where("cxButton20Click"), [this] {
                // Recounts only when the phrase library reports a change to cxMemo2. The library
                // gets 3 in long mode and 2 otherwise.
                if (SendSmsEnv().ShowSmsLib && SendSmsEnv().ShowSmsLib(long_ ? 3 : 2, cxMemo2))
                    cxMemo2PropertiesChange();
            }));
    connect(cxButton21, &QPushButton::clicked, this, guard(where("cxButton21Click"), [this] {
                const QString t = cxMemo2->toPlainText().trimmed();
                if (!t.isEmpty() && SendSmsEnv().ShowSendSmsAddLib)
                    SendSmsEnv().ShowSendSmsAddLib(t);
            }));
    connect(cxButton23, &QPushButton::clicked, this, guard(where("cxButton23Click"), [this] { cxButton23Click(); }));
    connect(cxButton25, &QPushButton::clicked, this, guard(where("cxButton25Click"), [this] { cxButton25Click(); }));
    connect(cxButton28, &QPushButton::clicked, this, guard(where("cxButton28Click"), [this] { cxButton28Click(); }));
    connect(cxButton4, &QPushButton::clicked, this, guard(where("cxButton4Click"), [this] { cxButton4Click(false); }));
    // The PHS preview button logs under the mobile button's name, and both share cxButton4Click
    // with a flag.
    connect(cxButton3, &QPushButton::clicked, this, guard(where("cxButton4Click"), [this] { cxButton4Click(true); }));
    connect(cxButton26, &QPushButton::clicked, this, guard(where("cxButton26Click"), [this] { cxButton26Click(); }));
    connect(cxButton27, &QPushButton::clicked, this, guard(where("cxButton27Click"), [this] { cxButton27Click(); }));
    connect(cxMemo2, &QPlainTextEdit::textChanged, this,
            guard(where("cxMemo2PropertiesChange"), [this] { cxMemo2PropertiesChange(); }));
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this,
            guard(where("cxMemo2PropertiesChange"), [this] { cxMemo2PropertiesChange(); }));
    connect(cxCheckBox2, &QCheckBox::toggled, this,
            guard(where("cxCheckBox2Click"), [this] { cxMemo2PropertiesChange(); }));
    // These five buttons are connected without the guard wrapper; btnPreviewClick runs its own
    // body inside Guarded.
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnSendSms, &QPushButton::clicked, this, [this] { btnSendSmsClick(); });
    connect(btnSendTimeSms, &QPushButton::clicked, this, [this] { btnSendTimeSmsClick(); });
    connect(btnSaveToDraft, &QPushButton::clicked, this, [this] { btnSaveToDraftClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // The model has already written the tick into the list when RowToggled arrives, so rowToggled
    // only needs to recount.
    connect(mobileModel_, &TSendListModel::RowToggled, this, [this] {
        Guarded(where("CheckListBox1ClickCheck").constData(), [&] { rowToggled(true); });
    });
    connect(phsModel_, &TSendListModel::RowToggled, this, [this] {
        Guarded(where("CheckListBox2ClickCheck").constData(), [&] { rowToggled(false); });
    });
    if (long_)
        connect(cxButton4, &QPushButton::toggled, this, [this](bool on) {
            if (!on)
                cxButton4->setChecked(true);  // the only preview kind stays pressed
        });
}

void Tfrm_SendSms::rowToggled(bool mobile)
{
    (mobile ? pages_.CheckedMobileCount : pages_.CheckedPhsCount) = (mobile ? mobile_ : phs_).checkedCount();
    refreshCaptions();
    refreshCounters();
}

int Tfrm_SendSms::ask(const TMsgRecord& m) { return ShowMsg(m.text, m.caption, m.type, m.buttons, this); }

QList<int> Tfrm_SendSms::LS_PhoneCID() const
{
    // Collects the contact ids of every mobile row in list order, ticked or not. Rows added
    // without an id carry the id given at append.
    QList<int> ids;
    for (const auto& r : mobile_.rows())
        ids << r.ContactId;
    return ids;
}

QList<int> Tfrm_SendSms::LS_TelCID() const
{
    QList<int> ids;
    for (const auto& r : phs_.rows())
        ids << r.ContactId;
    return ids;
}

void Tfrm_SendSms::AddRows(const QStringList& mobileRows, const QStringList& phsRows, const QList<int>& mobileIds,
                           const QList<int>& phsIds)
{
    // When both lists are empty, nothing is done, not even the hourglass.
    if (mobileRows.isEmpty() && phsRows.isEmpty())
        return;
    // Before the first show, an hourglass is kept in busy_ until FormShow resets it, so the busy
    // cursor lasts through the opening of the form.
    if (!shown_ && !busy_)
        busy_ = std::make_unique<THourglass>();
    THourglass wait;
    // A missing id, when the id list is shorter than the rows, becomes 0. Every added row is
    // ticked.
    for (int i = 0; i < mobileRows.size(); ++i)
        mobile_.append(mobileRows[i], true, mobileIds.value(i));
    for (int i = 0; i < phsRows.size(); ++i)
        phs_.append(phsRows[i], true, phsIds.value(i));
    // One listsChanged resets each model once, however many rows were added.
    listsChanged();
}

void Tfrm_SendSms::AddMobileRow(const QString& text, int contactId, bool checked)
{
    // Adds one row and refreshes only the mobile list and the titles; the page counters are not
    // recounted here.
    mobile_.append(text, checked, contactId);
    refreshList(true);
    pages_.CheckedMobileCount = mobile_.checkedCount();
    refreshCaptions();
}

void Tfrm_SendSms::AddPhsRow(const QString& text, int contactId, bool checked)
{
    phs_.append(text, checked, contactId);
    refreshList(false);
    pages_.CheckedPhsCount = phs_.checkedCount();
    refreshCaptions();
}

void Tfrm_SendSms::replaceRows(const QStringList& mobile, const QStringList* phs)
{
    // A null phs leaves the PHS list untouched, which the long form's multi-number input uses.
    // Rows appended here take append's default check and id.
    mobile_.clear();
    for (const QString& n : mobile)
        mobile_.append(n);
    if (phs) {
        phs_.clear();
        for (const QString& n : *phs)
            phs_.append(n);
    }
    listsChanged();
}

void Tfrm_SendSms::refreshList(bool mobile)
{
    QListView* v = mobile ? CheckListBox1 : CheckListBox2;
    // A model reset drops the current row, so its number is kept and set again if the list is
    // still long enough.
    const int cur = v->currentIndex().row();
    (mobile ? mobileModel_ : phsModel_)->Reload();
    if (cur >= 0 && cur < v->model()->rowCount())
        v->setCurrentIndex(v->model()->index(cur, 0));
}

void Tfrm_SendSms::refreshCaptions()
{
    gbMobile->setTitle(GroupCaption(MobileGroupFormat, mobile_.count(), mobile_.checkedCount()));
    gbPhs->setTitle(GroupCaption(PhsGroupFormat, phs_.count(), phs_.checkedCount()));
}

void Tfrm_SendSms::refreshCounters()
{
    // A blacklisted number is never sent to: the counters leave it out, as the quote does.
    if (!blackRead_) {
        black_ = TBlackList(SendSmsEnv().BlackList ? SendSmsEnv().BlackList() : QStringList());
        blackRead_ = true;
    }
    pages_.SendableMobileCount = SendableRowCount(mobile_.rows(), black_);
    pages_.SendablePhsCount = long_ ? 0 : SendableRowCount(phs_.rows(), black_);
    pages_.CountSms();
    // The long form shows the mobile count on two labels; cxLabel4, the PHS counter, is hidden
    // there and is not updated.
    if (long_) {
        const QString n = QString::number(pages_.MobileSmsCount);
        cxLabel3->setText(FillSlots(QStringLiteral("手机长短信数量：%s"), {n}));
        cxLabel5->setText(FillSlots(QStringLiteral("长短信总数量：%s"), {n}));
        return;
    }
    cxLabel3->setText(pages_.MobileCounterText());
    cxLabel4->setText(pages_.PhsCounterText());
    cxLabel5->setText(pages_.TotalCounterText());
}

void Tfrm_SendSms::listsChanged()
{
    // A full refresh after rows were added, removed or replaced. The blacklist is re-read on the
    // next count, both models are reset, and the ticked counts are recomputed from the lists.
    blackRead_ = false;
    refreshList(true);
    refreshList(false);
    pages_.CheckedMobileCount = mobile_.checkedCount();
    pages_.CheckedPhsCount = phs_.checkedCount();
    refreshCaptions();
    refreshCounters();
}

void Tfrm_SendSms::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    // FormShow runs once, on the first show only.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_SendSms::FormShow()
{
    Guarded(where("FormShow").constData(), [&] {
        // The number of messages is the balance divided by 10 in integer division; for example, a
        // balance of 95 gives 9.
        cxLabel10->setText(FillFormat(QStringLiteral("账号：%s  余额：%d点。可发短信：%d条。"),
                                      {LoginState().CurrentUser, QString::number(LoginState().Balance), QString::number(LoginState().Balance / 10)}));
        if (!long_)
            cxLabel15->setToolTip(FillFormat(QStringLiteral("发送字数小于%d字（包括%d）时，扣费10点;"),
                                         {QString::number(LoginState().SmsSize), QString::number(LoginState().SmsSize)}));
        cxLabel8->setText(FillSlots(QStringLiteral("手  机：【中文每条%s字】"), {QString::number(LoginState().SmsSize)}));
        cxLabel7->setText(FillSlots(QStringLiteral("小灵通：【中文每条%s字】"), {QString::number(LoginState().SmsSizeT)}));
        // Personalised mode shows the preview and insert tools, hides typed entry and builds the
        // insert menu. It is used only by the standard form when SendSmsMode is still 3 at first
        // show.
        if (!long_ && SendSmsMode == 3) {
            setWindowTitle(QStringLiteral("个性短信发送"));
            btnPreview->show();
            cxTextEdit1->hide();
            cxButton1->hide();
            cxButton6->setEnabled(false);
            cxButton10->setEnabled(false);
            cxLabel13->show();
            cxButton24->show();
            cxButton25->show();
            buildInsertMenu();
            cxMemo2->setFocus();
            // The notice appears only when nothing was handed over and no contact picker is
            // plugged in.
            if (mobile_.isEmpty() && phs_.isEmpty() && !SendSmsEnv().ShowSmsChooseCustomer) {
                cxButton5->setToolTip(PersonalSourceMissingText);
                // After the form is up, so the notice sits on top of it.
                QTimer::singleShot(0, this, [this] {
                    ShowMsg(PersonalSourceMissingText, QStringLiteral("提示"), mtInformation, mbOK, this);
                });
            }
        }
        blackRead_ = false;
        // When there are rows, the sift runs, which also recounts; otherwise only the counters are
        // refreshed.
        if (!mobile_.isEmpty() || (!long_ && !phs_.isEmpty()))
            btnSiftTelPhoneClick();
        else
            refreshCounters();
    });
    // busy_ is reset outside Guarded, ending the hourglass that AddRows started before the show.
    busy_.reset();
}

void Tfrm_SendSms::buildInsertMenu()
{
    // The menu is rebuilt from scratch on each call. The three name entries come first with fixed
    // object names, and all three log under N5Click.
    PopupMenu1->clear();
    for (const char* name : {"姓名", "姓", "名"}) {
        const QString caption = QString::fromUtf8(name);
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(caption == QStringLiteral("姓名") ? QStringLiteral("N5")
                         : caption == QStringLiteral("姓") ? QStringLiteral("N6")
                                                           : QStringLiteral("N1"));
        connect(a, &QAction::triggered, this, [this, caption] {
            Guarded(where("N5Click").constData(), [&] { MenuOnClick(caption); });
        });
    }
    QMenu* custom = PopupMenu1->addMenu(QStringLiteral("插入自定义字段"));
    QMenu* all = PopupMenu1->addMenu(QStringLiteral("插入所有字段"));
    QList<TInsertMenuItem> items;
    // Without Db, fields_ keeps its previous value and both submenus stay empty. Otherwise each
    // field goes to the custom or the all submenu by item.Custom.
    if (SendSmsEnv().Db)
        fields_ = LoadTemplateFields(SendSmsEnv().Db(), &items);
    for (const TInsertMenuItem& item : items) {
        QAction* a = (item.Custom ? custom : all)->addAction(item.Caption);
        a->setObjectName(item.Name);
        a->setData(item.Tag);
        const QString caption = item.Caption;
        connect(a, &QAction::triggered, this, [this, caption] {
            Guarded(where("MenuOnClick").constData(), [&] { MenuOnClick(caption); });
        });
    }
}

void Tfrm_SendSms::MenuOnClick(const QString& caption)
{
    QTextCursor c = cxMemo2->textCursor();
    c.clearSelection();  // nothing is replaced
    // Inserting text fires textChanged, so the pages are recounted through
    // cxMemo2PropertiesChange.
    c.insertText(Placeholder(caption));
    cxMemo2->setTextCursor(c);
}

void Tfrm_SendSms::FormClose()
{
    // closed_ makes the timer restore run once, even if FormClose is reached twice. The timer is
    // set back from SystemSettings.SendSms.
    if (!closed_) {
        closed_ = true;
        Guarded(where("FormClose").constData(), [&] {
            if (SendSmsEnv().SetOutboxTimer)
                SendSmsEnv().SetOutboxTimer(SystemSettings.SendSms);
        });
    }
    Tfrm_Basic::FormClose();
}

bool Tfrm_SendSms::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the key. Commas are refused here because this box takes one number
    // at a time.
    if (watched == cxTextEdit1 && event->type() == QEvent::KeyPress &&
        !NumberKeyAllowed(static_cast<QKeyEvent*>(event), false))
        return true;
    return Tfrm_Basic::eventFilter(watched, event);
}

void Tfrm_SendSms::cxButton1Click()
{
    // The long form refuses a typed number that starts with 0, has at most 15 characters and
    // passes IsPhsPhone.
    if (long_) {
        const QString n = cxTextEdit1->text().trimmed();
        if (n.startsWith(u'0') && n.size() <= 15 && IsPhsPhone(n)) {
            ShowMsg(QStringLiteral("小灵通号码不能发送长信！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
    }
    QString message;
    // AddTypedNumber decides which list gets the number. The ticked count goes up by one instead
    // of being recounted, and only the list that grew is reset.
    switch (AddTypedNumber(cxTextEdit1->text(), mobile_, phs_, &message)) {
    case TTypedOutcome::AddedMobile:
        pages_.CheckedMobileCount += 1;
        refreshList(true);
        break;
    case TTypedOutcome::AddedPhs:
        pages_.CheckedPhsCount += 1;
        refreshList(false);
        break;
    case TTypedOutcome::Refused:
        ShowMsg(message, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    {
        // With signals blocked, clearing the box does not call cxTextEdit1Change, and lastEntry_
        // is reset to match the empty box.
        const QSignalBlocker block(cxTextEdit1);
        cxTextEdit1->clear();
        lastEntry_.clear();
    }
    refreshCaptions();
    refreshCounters();
}

void Tfrm_SendSms::cxTextEdit1Change()
{
    // Keeps the previous text so TypedNumberComplete can compare it with the new text. When the
    // entry has just become complete, it is added as if + had been pressed.
    const QString before = lastEntry_;
    lastEntry_ = cxTextEdit1->text();
    if (TypedNumberComplete(lastEntry_, before))
        cxButton1Click();
}

void Tfrm_SendSms::btnSiftTelPhoneClick() { siftLists(false); }

void Tfrm_SendSms::siftLists(bool keepRepeats)
{
    // Nothing happens when the lists are empty; in long mode the PHS list is not considered.
    if (mobile_.isEmpty() && (long_ || phs_.isEmpty()))
        return;
    THourglass wait;
    cxLabel14->setText(QStringLiteral("正在过滤手机号码......"));
    // The maximum is kept at least 1, because a 0..0 range would turn the bar into a busy
    // indicator.
    cxProgressBar1->setRange(0, std::max(1, mobile_.count() + (long_ ? 0 : phs_.count())));
    cxProgressBar1->setValue(0);
    cxGroupBox4->show();
    // Lets the progress panel paint before the filter blocks the event loop.
    QCoreApplication::processEvents();
    // The filter only drops rows and checks the rest: equal counts mean an unchanged list.
    const int rows[2] = {mobile_.count(), phs_.count()};
    const int checked[2] = {mobile_.checkedCount(), phs_.checkedCount()};
    mobile_.filter([](const QString& n) { return IsMobilePhone(n); }, keepRepeats);
    cxProgressBar1->setValue(mobile_.count());
    if (!long_)
        phs_.filter([](const QString& n) { return IsPhsPhone(n); }, keepRepeats);
    cxProgressBar1->setValue(cxProgressBar1->maximum());
    // A list is reset only when its row count or ticked count changed. For example, 3 mobile rows
    // with 1 invalid leave 2, and 2 differs from 3, so the list is reset.
    if (mobile_.count() != rows[0] || mobile_.checkedCount() != checked[0])
        refreshList(true);
    if (phs_.count() != rows[1] || phs_.checkedCount() != checked[1])
        refreshList(false);
    pages_.CheckedMobileCount = mobile_.checkedCount();
    pages_.CheckedPhsCount = phs_.checkedCount();
    refreshCaptions();
    refreshCounters();
    cxGroupBox4->hide();
}

void Tfrm_SendSms::cxButton10Click()
{
    // A row counts only when it is current and also selected. When both lists have one, the mobile
    // row is used.
    auto selectedRow = [](const QListView* v) {
        const QModelIndex i = v->currentIndex();
        return i.isValid() && v->selectionModel()->isSelected(i) ? i.row() : -1;
    };
    const int m = selectedRow(CheckListBox1);
    const int p = long_ ? -1 : selectedRow(CheckListBox2);
    const bool mSel = m >= 0;
    const bool pSel = p >= 0;
    if (!mSel && !pSel) {
        ShowMsg(QStringLiteral("请选择手机号码！"), QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    const QString row = mSel ? mobile_.at(m).Text : phs_.at(p).Text;
    if (SendSmsEnv().ShowAddCustomer)
        SendSmsEnv().ShowAddCustomer(SendRowNumber(row.trimmed()));
}

void Tfrm_SendSms::N4Click()
{
    QStringList mobile, phs;
    // A cancelled dialog leaves both lists as they were.
    if (!ShowInputPhone(mobile, phs))
        return;
    // The long form takes the mobile list only; its aside PHS rows stay.
    replaceRows(mobile, long_ ? nullptr : &phs);
}

void Tfrm_SendSms::ext1Click()
{
    const QString path = ChooseExistingFile(this, QStringLiteral("文本文件（*.txt） (*.txt)"));
    if (!path.isEmpty())
        ImportTextFile(path);
}

void Tfrm_SendSms::ImportTextFile(const QString& path)
{
    // The hourglass scope closes before the success message, so the cursor is normal while the
    // message is shown.
    QString error;
    {
        THourglass wait;
        QStringList mobile, phs;
        // On a read failure, the error is logged under the ext1Click name and shown, and the lists
        // stay unchanged.
        if (!ReadNumberFile(path, mobile, phs, &error)) {
            WriteErrorLog(QString::fromLatin1(where("ext1Click")) + QStringLiteral(" Error ") + error);
            ShowMsg(error, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        // The long form discards PHS numbers, so replaceRows empties its PHS list.
        if (long_)
            phs.clear();
        replaceRows(mobile, &phs);
    }
    ShowMsg(QStringLiteral("导入成功！"), QStringLiteral("提示"), mtInformation, mbOK, this);
}

void Tfrm_SendSms::Excel1Click()
{
    const QString path = ChooseExistingFile(this, QStringLiteral("Excel文件（*.xls;*.xlsx） (*.xls *.xlsx)"));
    if (!path.isEmpty()) {
        ImportExcelFile(path);
        return;
    }
    // Cancelling the file choice still refreshes both lists and the counters.
    listsChanged();
}

void Tfrm_SendSms::ImportExcelFile(const QString& path)
{
    // Read first: a sheet that cannot be read or a cancelled choice leaves the lists as they were.
    QStringList mobile, phs;
    if (ShowExcelPhone(long_ ? 2 : 1, path, mobile, phs)) {
        if (long_) {
            phs.clear();
            // The long form keeps entries that are mobile or PHS numbers and also start with '1'.
            // The loop runs back to front, so removeAt does not shift entries not yet visited.
            for (qsizetype i = mobile.size() - 1; i >= 0; --i)
                if ((!IsMobilePhone(mobile[i]) && !IsPhsPhone(mobile[i])) || !mobile[i].startsWith(u'1'))
                    mobile.removeAt(i);
        }
        replaceRows(mobile, &phs);
        return;
    }
    // A failed or cancelled import leaves the rows as they were and only refreshes them.
    listsChanged();
}

void Tfrm_SendSms::cxButton5Click()
{
    if (long_) {
        if (!SendSmsEnv().ShowLongSmsChooseCustomer)
            return;
        // The flag is set to 1 before the picker opens; AfterPicker reads the hand-over only when
        // the flag is 2 afterwards. The picked numbers are cleared on both sides of the call.
        LongReloadFlag = 1;
        LongPickedNumbers.clear();
        SendSmsEnv().ShowLongSmsChooseCustomer(static_cast<Tfrm_LongSmsSend&>(*this));
        AfterPicker();
        LongPickedNumbers.clear();
        return;
    }
    if (!SendSmsEnv().ShowSmsChooseCustomer)
        return;
    SendReloadFlag = 1;
    SendSmsEnv().ShowSmsChooseCustomer(*this);
    AfterPicker();
}

void Tfrm_SendSms::AfterPicker()
{
    if (long_) {
        // Without a hand-over, the long form just ticks every mobile row.
        if (LongReloadFlag != 2) {
            mobile_.checkAll();
            listsChanged();
            return;
        }
        // PHS numbers are dropped here, not moved aside.
        THourglass wait;
        // The hand-over is read from the application path. PHS rows are then dropped, and mobile
        // entries are kept when they are mobile or PHS numbers not starting with '0'.
        ReadPickerHandOver(AppPath(), mobile_, phs_);
        phs_.clear();
        mobile_.filter([](const QString& n) {
            return (IsMobilePhone(n) || IsPhsPhone(n)) && !n.startsWith(u'0');
        });
        listsChanged();
        btnSiftTelPhoneClick();
        return;
    }
    // The standard form reads a hand-over only when the flag is 2, then ticks every row in both
    // lists.
    if (SendReloadFlag == 2)
        ReadPickerHandOver(AppPath(), mobile_, phs_);
    mobile_.checkAll();
    phs_.checkAll();
    listsChanged();
    // Repeats are kept only when the picker allows them and no hand-over was read.
    siftLists(PickerRepeatsAllowed && SendReloadFlag != 2);
}

void Tfrm_SendSms::cxButton28Click()
{
    const QString text = cxMemo2->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    try {
        QString words;
        // The CheckBlackDict callback is preferred, then the API. With neither, the code throws to
        // reach the same warning as a failed check.
        try {
            if (SendSmsEnv().CheckBlackDict)
                words = SendSmsEnv().CheckBlackDict(text);
            else if (SendSmsEnv().Api && SendSmsEnv().Api())
                words = CheckBlackDict(*SendSmsEnv().Api(), text);
            else
                throw std::runtime_error("黑字典检测失败！");
        } catch (const std::exception& e) {
            // Cancel stops the check. An exception that is not a std::exception, or one raised by
            // the message boxes, lands in the outer catch.
            if (ShowMsg(QString::fromUtf8(e.what()), QStringLiteral("警告"), mtWarning, mbOKCancel, this) != mrOk)
                return;
            words.clear();  // OK goes on as for a clean text
        }
        if (!words.isEmpty()) {
            ShowMsg(QStringLiteral("短信内容里包含非法字符！非法字符为：") + words, QStringLiteral("提示"), mtWarning,
                    mbOK, this);
            cxMemo2->setFocus();
            return;
        }
        ShowMsg(QStringLiteral("短信内容合法！"), QStringLiteral("提示"), mtInformation, mbOK, this);
    } catch (...) {
        ShowMsg(QStringLiteral("连接黑字典失败！"), QStringLiteral("提示"), mtWarning, mbOK, this);
    }
}

void Tfrm_SendSms::btnPreviewClick()
{
    Guarded(where("cxButton22Click").constData(), [&] {
        const QString text = cxMemo2->toPlainText().trimmed();
        if (text.isEmpty()) {
            ShowMsg(QStringLiteral("短信内容不能为空！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            cxMemo2->setFocus();
            return;
        }
        if (mobile_.isEmpty() && phs_.isEmpty()) {
            ShowMsg(QStringLiteral("手机号码不能为空！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        // ExpAnalyse in mode 2 checks the text against fields_ and may ask the user through ask();
        // a false result stops here.
        if (!ExpAnalyse(cxMemo2->toPlainText(), fields_, 2, [this](const TMsgRecord& m) { return ask(m); }))
            return;
        // Collects the ids of ticked rows, mobile rows first and then PHS rows. Without Db, the
        // preview opens with no messages.
        QList<int> ids;
        for (const TSendList* list : {&mobile_, &phs_})
            for (const auto& r : list->rows())
                if (r.Checked)
                    ids << r.ContactId;
        QList<TPersonalSms> messages;
        if (SendSmsEnv().Db)
            GetAllSms(SendSmsEnv().Db(), cxMemo2->toPlainText(), fields_, ids, messages);
        // The result is reset to 2 so that closing the dialog counts as "do not send". The dialog
        // is destroyed before sending starts.
        PreviewResult = 2;
        {
            Tfrm_SmsPreview dlg(this);
            dlg.SetMessages(messages);
            ExecDialog(dlg);
        }
        if (PreviewResult == 1)
            btnSendSmsClick();
    });
}

void Tfrm_SendSms::showPreview()
{
    // Shows what pages_ last computed; it does not recount.
    cxMemo1->setPlainText(pages_.PreviewText);
    cxLabel1->setText(pages_.PagesLabel);
    cxButton26->setVisible(pages_.ShowPrevNext);
    cxButton27->setVisible(pages_.ShowPrevNext);
}

void Tfrm_SendSms::cxMemo2PropertiesChange()
{
    // The combo and the signature box are copied into options_ before the recount, since Recount
    // reads them.
    options_.TagIndex = cxComboBox1->currentIndex();
    options_.UseSignature = cxCheckBox2->isChecked();
    // On failure, the error replaces the pages label and the old preview stays.
    if (!pages_.Recount(cxMemo2->toPlainText(), options_, mobile_.count(), long_ ? 0 : phs_.count())) {
        cxLabel1->setText(pages_.Error);
        return;
    }
    // The long-form warning repeats on each edit while the page count exceeds LongSmsSize.
    if (long_ && !SmsTrim(cxMemo2->toPlainText()).isEmpty() && pages_.MobilePageCount > LoginState().LongSmsSize)
        ShowMsg(QStringLiteral("长信最多只能分") + QString::number(LoginState().LongSmsSize) + QStringLiteral("页,当前分页为")
                    + QString::number(pages_.MobilePageCount) + QStringLiteral("页"),
                QStringLiteral("提示"), mtWarning, mbOK, this);
    if (SmsTrim(cxMemo2->toPlainText()).isEmpty()) {
        showPreview();  // no page: empty preview, "共有0条"
        refreshCounters();
        return;
    }
    showPreview();
    refreshCounters();
}

void Tfrm_SendSms::cxButton4Click(bool phs)
{
    // Keeps exactly one of the two kind buttons pressed, then recounts for the chosen kind.
    cxButton3->setChecked(phs);
    cxButton4->setChecked(!phs);
    pages_.SelectKind(phs ? TPreviewKind::Phs : TPreviewKind::Mobile);
    showPreview();
    cxMemo2PropertiesChange();
}

void Tfrm_SendSms::cxButton26Click()
{
    // NextPage and PrevPage return false at the ends, and then the preview is left as it is.
    if (pages_.NextPage())
        showPreview();
}

void Tfrm_SendSms::cxButton27Click()
{
    if (pages_.PrevPage())
        showPreview();
}

void Tfrm_SendSms::emptyText()
{
    {
        // With signals blocked, clearing does not start a recount, so the pages, the preview and
        // the label are cleared by hand below.
        const QSignalBlocker block(cxMemo2);
        cxMemo2->clear();
    }
    cxMemo1->clear();
    pages_.ClearPages();
    cxButton26->hide();
    cxButton27->hide();
    cxLabel1->setText(PagesLabelText(0, 0));
    refreshCounters();
}

void Tfrm_SendSms::cxButton23Click() { emptyText(); }

void Tfrm_SendSms::cxButton25Click()
{
    if (cxMemo2->toPlainText().isEmpty())
        return;
    // Mode 1 is the syntax check alone; its result is not used.
    ExpAnalyse(cxMemo2->toPlainText(), fields_, 1, [this](const TMsgRecord& m) { return ask(m); });
}

void Tfrm_SendSms::CheckAll(bool mobile)
{
    (mobile ? mobile_ : phs_).checkAll();
    (mobile ? mobileModel_ : phsModel_)->ChecksChanged();
    rowToggled(mobile);
}

void Tfrm_SendSms::CheckNone(bool mobile)
{
    (mobile ? mobile_ : phs_).checkNone();
    (mobile ? mobileModel_ : phsModel_)->ChecksChanged();
    rowToggled(mobile);
}

void Tfrm_SendSms::Invert(bool mobile)
{
    (mobile ? mobile_ : phs_).invert();
    (mobile ? mobileModel_ : phsModel_)->ChecksChanged();
    rowToggled(mobile);
}

void Tfrm_SendSms::ClearList(bool mobile)
{
    (mobile ? mobile_ : phs_).clear();
    listsChanged();
}

void ShowSendSms(int mode, const QStringList& mobileRows, const QStringList& phsRows, const QList<int>& mobileIds,
                 const QList<int>& phsIds, const QString& text)
{
    Tfrm_SendSms form;
    // The mode is set after construction, overriding the constructor's 3, and before the first
    // show, where FormShow reads it.
    SendSmsMode = mode;
    // Rows are added before the show, so the hourglass kept by AddRows lasts until FormShow ends.
    form.AddRows(mobileRows, phsRows, mobileIds, phsIds);
    if (!text.isEmpty())
        form.cxMemo2->setPlainText(text);
    ExecDialog(form);
}
