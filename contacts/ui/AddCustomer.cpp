/*
 * Dialog that adds, edits or shows one contact: Mode 1 inserts, Mode 2 updates, and Mode 3 hides
 * Save. The constructor builds three tab pages and keeps widgets in maps keyed by TCustomer column
 * name (texts_, combos_, dates_, checks_), plus userEditors_ keyed by zs/zd/zn/zb names. FormShow
 * loads the contact and places the switched-on user fields. collect gathers every map into
 * TCustomerValues, and btnSaveClick checks the input and stores it through TCustomerStore. One
 * eventFilter on the form runs the focus-out checks, Enter navigation, key filtering and the group
 * popup's close.
 */
#include "contacts/ui/AddCustomer.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "contacts/UserFieldLayout.h"
#include "contacts/ui/AddCustomerForm.h"
#include "contacts/ui/AddCustomerGroup.h"
#include "contacts/ui/Address.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "core/PhoneDbUpdate.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("提示");
const QString TelAddrConnection = QStringLiteral("conTelAddr");

// Runs against ContactsMainDb and returns the first column of each row, trimmed; the province and
// city lists are read through it.
QStringList readList(const QString& sql, const TBinds& binds)
{
    QStringList out;
    QSqlQuery q = RunSql(ContactsMainDb(), sql, binds);
    while (q.next())
        out << q.value(0).toString().trimmed();
    return out;
}

} // namespace

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    setMaxLength(10);
}

QDate TDateEdit::date() const
{
    // isInvalid is the check for text this conversion cannot read.
    return DateFromStore(text());
}

void TDateEdit::setDate(const QDate& d)
{
    // An invalid date clears the text instead of writing anything.
    setText(d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}

bool TDateEdit::isInvalid() const
{
    // Blank text is not an error, so optional dates may stay empty.
    return !text().trimmed().isEmpty() && !date().isValid();
}

std::function<QSqlDatabase()>& Tfrm_AddCustomer::TelAddrOpener()
{
    // The opener is returned by reference, so assigning to it changes how every later look-up
    // opens the location file.
    static std::function<QSqlDatabase()> open = [] { return OpenPhoneDb(AppPath() + PhoneDbFileName, TelAddrConnection); };
    return open;
}

bool& Tfrm_AddCustomer::LocationNoticeGiven()
{
    // There is one flag per process, shared by every dialog instance, so the notice appears once a
    // run.
    static bool given = false;
    return given;
}

std::function<void()>& Tfrm_AddCustomer::TelAddrCloser()
{
    static std::function<void()> close = [] { CloseDatabase(TelAddrConnection); };
    return close;
}

QLineEdit* Tfrm_AddCustomer::addText(QWidget* page, const QString& column, int maxLength)
{
    // Every plain text editor is created here. Its object name and texts_ key are the TCustomer
    // column, which is how collect and loadContact match it to stored values. The form filters its
    // events.
    auto* e = new QLineEdit(page);
    e->setObjectName(column);
    e->setMaxLength(maxLength);
    e->installEventFilter(this);
    texts_.insert(column, e);
    return e;
}

QLabel* Tfrm_AddCustomer::UserLabel(int k) const
{
    // k is 1-based; an index out of range gives null, which layoutUserFields skips.
    return k >= 1 && k <= userLabels_.size() ? userLabels_[k - 1] : nullptr;
}

Tfrm_AddCustomer::Tfrm_AddCustomer(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_AddCustomer");
    setWindowTitle(QStringLiteral("添加联系人"));
    cxPageControl1 = new QTabWidget(this);

    // Page 1: base data and business data.
    auto* page1 = new QWidget;
    auto* baseBox = new QGroupBox(QStringLiteral("联系人基础信息"), page1);
    auto* g = new QGridLayout(baseBox);
    // Red captions mark the name, mobile and group inputs, which are the three values passed to
    // CheckBeforeSave.
    auto red = [](const QString& t, QWidget* p) {
        auto* l = new QLabel(t, p);
        l->setStyleSheet(QStringLiteral("color: red"));
        return l;
    };
    auto label = [](const QString& t, QWidget* p) { return new QLabel(t, p); };
    g->addWidget(red(QStringLiteral("姓名"), baseBox), 0, 0);
    g->addWidget(addText(baseBox, "FName", 100), 0, 1);
    g->addWidget(label(QStringLiteral("身份证号"), baseBox), 0, 2);
    g->addWidget(addText(baseBox, "FIdentityCard", 18), 0, 3);
    g->addWidget(label(QStringLiteral("生日"), baseBox), 1, 0);
    auto* birthday = new TDateEdit(baseBox);
    birthday->setObjectName("FBirthday");
    birthday->installEventFilter(this);
    dates_.insert("FBirthday", birthday);
    g->addWidget(birthday, 1, 1);
    g->addWidget(red(QStringLiteral("手机"), baseBox), 1, 2);
    g->addWidget(addText(baseBox, "FMobilePhone1", 13), 1, 3);
    g->addWidget(label(QStringLiteral("手机2"), baseBox), 2, 0);
    g->addWidget(addText(baseBox, "FMobilePhone2", 13), 2, 1);
    g->addWidget(label(QStringLiteral("性别"), baseBox), 2, 2);
    auto* sex = new QComboBox(baseBox);
    sex->setObjectName("FSex");
    sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    sex->installEventFilter(this);
    combos_.insert("FSex", sex);
    g->addWidget(sex, 2, 3);
    g->addWidget(label(QStringLiteral("手机归属省份"), baseBox), 3, 0);
    g->addWidget(addText(baseBox, "FMobile1Province", 50), 3, 1);
    g->addWidget(label(QStringLiteral("手机归属城市"), baseBox), 3, 2);
    g->addWidget(addText(baseBox, "FMobile1City", 50), 3, 3);
    auto* state = new QCheckBox(QStringLiteral("归属黑名单"), baseBox);
    state->setObjectName("FState");
    checks_.insert("FState", state);
    g->addWidget(state, 4, 1);
    g->addWidget(red(QStringLiteral("分组"), baseBox), 5, 0);
    cxPopupEdit1 = new QLineEdit(baseBox);
    cxPopupEdit1->setObjectName("cxPopupEdit1");
    cxPopupEdit1->setReadOnly(true);
    cxPopupEdit1->installEventFilter(this);
    btnGroupDrop = new QPushButton(QStringLiteral("▼"), baseBox);
    btnGroupDrop->setFixedWidth(24);
    btnAddGroup = new QPushButton(QStringLiteral("添加分组"), baseBox);
    btnAddGroup->setObjectName("btnAddGroup");
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(cxPopupEdit1, 1);
    groupRow->addWidget(btnGroupDrop);
    groupRow->addWidget(btnAddGroup);
    g->addLayout(groupRow, 5, 1, 1, 3);

    // The popup is a top-level window. Its Hide event is caught in eventFilter and runs GetGroup,
    // so every way of closing the popup copies the ticks into the group box.
    pnlGroups = new QFrame(this, Qt::Popup);
    pnlGroups->setFrameShape(QFrame::Box);
    tvGroups = new QTreeWidget(pnlGroups);
    tvGroups->setObjectName("tvGroups");
    tvGroups->setHeaderHidden(true);
    btnGroupOk = new QPushButton(QStringLiteral("确定"), pnlGroups);
    auto* popupLayout = new QVBoxLayout(pnlGroups);
    popupLayout->addWidget(tvGroups);
    popupLayout->addWidget(btnGroupOk);
    pnlGroups->resize(260, 260);
    pnlGroups->installEventFilter(this);

    auto* busBox = new QGroupBox(QStringLiteral("商务信息（公司信息）"), page1);
    auto* b = new QGridLayout(busBox);
    struct F {
        const char* caption;
        const char* column;
        int width;
    };
    // Fields are laid out two per row: row i/2, caption column (i%2)*2, editor one to its right.
    // With 9 entries the last sits alone on row 4, so addrRow = (9+1)/2 = 5.
    const F business[] = {{"公司电话", "FBusinessPhone1", 20}, {"公司电话2", "FBusinessPhone2", 20},
                          {"公司传真", "FBusinessFax", 20},    {"公司部门", "FDepartment", 20},
                          {"公司职务", "FCarrer", 255},        {"电子邮箱", "FBusinessEmail", 100},
                          {"公司网址", "FBusinessWeb", 255},    {"公司邮编", "FBusinessPostalCode", 10},
                          {"公司名称", "FCompany", 255}};
    int i = 0;
    for (const F& f : business) {
        b->addWidget(label(QString::fromUtf8(f.caption), busBox), i / 2, (i % 2) * 2);
        b->addWidget(addText(busBox, QString::fromUtf8(f.column), f.width), i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    auto addCombo = [this](QWidget* p, const char* column) {
        auto* c = new QComboBox(p);
        c->setObjectName(column);
        c->setEditable(true);
        c->lineEdit()->setMaxLength(50);
        c->installEventFilter(this);
        combos_.insert(QString::fromUtf8(column), c);
        return c;
    };
    const int addrRow = (i + 1) / 2;
    b->addWidget(label(QStringLiteral("公司地址"), busBox), addrRow, 0);
    auto* addr = new QHBoxLayout;
    addr->addWidget(label(QStringLiteral("省"), busBox));
    addr->addWidget(addCombo(busBox, "FBusinessProvince"));
    addr->addWidget(label(QStringLiteral("市"), busBox));
    addr->addWidget(addCombo(busBox, "FBusinessCity"));
    addr->addWidget(addText(busBox, "FBusinessAddress", 255), 1);
    b->addLayout(addr, addrRow, 1, 1, 3);
    auto* p1 = new QVBoxLayout(page1);
    p1->addWidget(baseBox);
    p1->addWidget(busBox);
    cxPageControl1->addTab(page1, QStringLiteral(" 联系人基础信息 "));

    // Page 2: other data.
    auto* page2 = new QWidget;
    auto* otherBox = new QGroupBox(QStringLiteral("联系人其他信息"), page2);
    auto* o = new QGridLayout(otherBox);
    // Six entries fill rows 0 to 2, which leaves rows 3 and 4 for the home address and memo.
    const F other[] = {{"昵称", "FNickName", 50},      {"私人QQ", "FQQ", 50},       {"私人邮箱", "FPersonalEmail", 100},
                       {"私人MSN", "FMsn", 50},        {"邮编", "FHomePotalCode", 10}, {"私人网址", "FPersonalWeb", 255}};
    i = 0;
    for (const F& f : other) {
        o->addWidget(label(QString::fromUtf8(f.caption), otherBox), i / 2, (i % 2) * 2);
        o->addWidget(addText(otherBox, QString::fromUtf8(f.column), f.width), i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    o->addWidget(label(QStringLiteral("家庭地址"), otherBox), 3, 0);
    auto* home = new QHBoxLayout;
    home->addWidget(label(QStringLiteral("省"), otherBox));
    home->addWidget(addCombo(otherBox, "FHomeProvince"));
    home->addWidget(label(QStringLiteral("市"), otherBox));
    home->addWidget(addCombo(otherBox, "FHomeCity"));
    home->addWidget(addText(otherBox, "FHomeAddress", 255), 1);
    o->addLayout(home, 3, 1, 1, 3);
    o->addWidget(label(QStringLiteral("备注"), otherBox), 4, 0);
    cxMemo1 = new QPlainTextEdit(otherBox);
    cxMemo1->setObjectName("FMemo");
    o->addWidget(cxMemo1, 4, 1, 1, 3);
    (new QVBoxLayout(page2))->addWidget(otherBox);
    cxPageControl1->addTab(page2, QStringLiteral(" 联系人其他信息 "));

    // Page 3: 44 labels and editors, placed when shown.
    auto* page3 = new QWidget;
    auto* userBox = new QGroupBox(
        QStringLiteral("自定义信息（说明：该功能需要在“个性设置-->通讯录自定义字段设置”中设置）"), page3);
    auto* canvas = new QWidget(userBox);
    canvas->setMinimumSize(560, 25 * 22 + 10);
    (new QVBoxLayout(userBox))->addWidget(canvas);
    (new QVBoxLayout(page3))->addWidget(userBox);
    // There are 44 labels and 44 editors (20 text plus 8 each of date, number and check box).
    // Their names match UserEditorPrefix plus slot, so LayoutUserFields' editorName finds them.
    // All stay hidden until layoutUserFields shows the switched-on ones.
    for (int k = 1; k <= 44; ++k) {
        auto* l = new QLabel(canvas);
        l->setObjectName(QStringLiteral("z%1").arg(k));
        l->hide();
        userLabels_ << l;
    }
    for (int s = 1; s <= 20; ++s) {
        auto* e = new QLineEdit(canvas);
        e->setObjectName(QStringLiteral("zs%1").arg(s));
        e->setMaxLength(255);
        e->setFixedWidth(180);
        e->hide();
        e->installEventFilter(this);
        userEditors_.insert(e->objectName(), e);
    }
    for (int s = 1; s <= 8; ++s) {
        auto* d = new TDateEdit(canvas);
        d->setObjectName(QStringLiteral("zd%1").arg(s));
        d->setFixedWidth(180);
        d->hide();
        d->installEventFilter(this);
        userEditors_.insert(d->objectName(), d);
        auto* n = new QLineEdit(canvas);
        n->setObjectName(QStringLiteral("zn%1").arg(s));
        n->setFixedWidth(180);
        n->hide();
        n->installEventFilter(this);
        // Listing the editor in numberKeyed_ makes eventFilter drop keys that IsNumberKeyChar
        // rejects.
        numberKeyed_.insert(n);
        userEditors_.insert(n->objectName(), n);
        auto* c = new QCheckBox(canvas);
        c->setObjectName(QStringLiteral("zb%1").arg(s));
        c->hide();
        userEditors_.insert(c->objectName(), c);
    }
    cxPageControl1->addTab(page3, QStringLiteral(" 自定义信息 "));

    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btnSave->setObjectName("btnSave");
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName("btnCancel");
    chkSeries = new QCheckBox(QStringLiteral("连续添加联系人"), this);
    chkSeries->setObjectName("chkSeries");
    chkSeries->setChecked(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkSeries);
    bottom->addStretch();
    bottom->addWidget(btnSave);
    bottom->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(cxPageControl1);
    main->addLayout(bottom);

    // These editors get the phone key filter in eventFilter.
    for (const char* c : {"FIdentityCard", "FMobilePhone1", "FMobilePhone2", "FBusinessPhone1", "FBusinessPhone2",
                          "FBusinessFax", "FBusinessPostalCode"})
        phoneKeyed_.insert(texts_.value(QString::fromUtf8(c)));

    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddCustomer.btnSaveClick", [this] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnGroupDrop, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_AddCustomer.cxPopupEdit1PropertiesPopup", [this] { OpenGroupPopup(); }); });
    connect(btnGroupOk, &QPushButton::clicked, this, [this] { pnlGroups->hide(); });
    connect(tvGroups, &QTreeWidget::itemDoubleClicked, this, [this] { pnlGroups->hide(); });
    connect(btnAddGroup, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_AddCustomer.btnAddGroupClick", [this] {
            ShowAddCustomerGroup(1);
            // The popup tree is refilled so the groups just added can be ticked.
            FillGroupTree(tvGroups, QString(), true);
            // The main window's group tree shows the new groups at once.
            if (AddressHooks().contactsChanged)
                AddressHooks().contactsChanged();
        });
    });
    connect(combos_.value("FBusinessProvince"), qOverload<int>(&QComboBox::activated), this, [this] {
        Guarded("Tfrm_AddCustomer.cxComboBox2Click",
                [this] { ProvincePicked(combos_.value("FBusinessProvince"), combos_.value("FBusinessCity")); });
    });
    connect(combos_.value("FHomeProvince"), qOverload<int>(&QComboBox::activated), this, [this] {
        Guarded("Tfrm_AddCustomer.cxComboBox4Click",
                [this] { ProvincePicked(combos_.value("FHomeProvince"), combos_.value("FHomeCity")); });
    });
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        // Index 1 is the second tab, so showing it puts focus on the nickname.
        if (page == 1)
            texts_.value("FNickName")->setFocus();
    });

    Guarded("Tfrm_AddCustomer.FormCreate", [this] {
        // The province list is read once, at construction. City lists stay empty until a province
        // is picked through activated.
        const QStringList provinces = readList("select distinct Province from TPhoneProvince", {});
        for (const char* c : {"FBusinessProvince", "FHomeProvince"}) {
            combos_.value(QString::fromUtf8(c))->clear();
            combos_.value(QString::fromUtf8(c))->addItems(provinces);
        }
    });
    // These texts are set without activating an item, so no city list is loaded for the business
    // default.
    combos_.value("FBusinessProvince")->setEditText(QStringLiteral("河南"));
    combos_.value("FBusinessCity")->setEditText(QStringLiteral("郑州"));
    combos_.value("FHomeProvince")->setEditText(QString());
    combos_.value("FHomeCity")->setEditText(QString());
}

void Tfrm_AddCustomer::ProvincePicked(QComboBox* province, QComboBox* city)
{
    const QStringList cities =
        readList("select city from TPhoneProvince where Province=:a1", {{":a1", province->currentText().trimmed()}});
    // The picked province's cities replace the previous list.
    city->clear();
    city->addItems(cities);
}

void Tfrm_AddCustomer::FormShow()
{
    // loadContact runs before the button checks below, because a failed load sets loadFailed_,
    // which hides Save.
    if (Mode == 2 || Mode == 3)
        Guarded("Tfrm_AddCustomer.FormShow", [this] { loadContact(); });
    if (Mode == 2)
        chkSeries->hide();
    if (Mode == 3) {
        chkSeries->hide();
        btnSave->hide();
    }
    if (loadFailed_)
        btnSave->hide(); // a contact read only in part is never saved over its row
    cxPageControl1->setCurrentIndex(0);
    FillGroupTree(tvGroups, QString(), true);
    Guarded("Tfrm_AddCustomer.FormShow", [this] { layoutUserFields(); });
    texts_.value("FName")->setFocus();
}

void Tfrm_AddCustomer::loadContact()
{
    setWindowTitle(Mode == 2 ? QStringLiteral("修改联系人") : QStringLiteral("查看联系人"));
    TCustomerValues v;
    try {
        // Load errors are caught and logged and set the flag; the form shows whatever fields were
        // filled, but it can no longer save.
        v = TCustomerStore(ContactsMainDb()).Load(ContactId);
    } catch (const std::exception& e) {
        loadFailed_ = true;
        WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.FormShow Error ") + ErrorText(e));
        return;
    }
    if (v.isEmpty()) {
        loadFailed_ = true;
        WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.FormShow Error no contact ") + QString::number(ContactId));
        return;
    }
    for (auto it = texts_.cbegin(); it != texts_.cend(); ++it)
        it.value()->setText(v.value(it.key()).toString().trimmed());
    for (const char* c : {"FBusinessProvince", "FBusinessCity", "FHomeProvince", "FHomeCity", "FSex"})
        combos_.value(QString::fromUtf8(c))->setEditText(v.value(QString::fromUtf8(c)).toString().trimmed());
    // "女" selects index 1, and any other stored text selects index 0.
    combos_.value("FSex")->setCurrentIndex(v.value("FSex").toString().trimmed() == QStringLiteral("女") ? 1 : 0);
    checks_.value("FState")->setChecked(v.value("FState").toBool());
    cxMemo1->setPlainText(v.value("FMemo").toString().trimmed());
    dates_.value("FBirthday")->setDate(DateFromStore(v.value("FBirthday").toString()));
    // All 44 user editors are filled, hidden ones included, and collect writes every one back, so
    // values of switched-off fields survive a save.
    for (int s = 1; s <= 20; ++s)
        static_cast<QLineEdit*>(userEditors_.value(QStringLiteral("zs%1").arg(s)))
            ->setText(v.value(QStringLiteral("FTxtUserDef%1").arg(s)).toString().trimmed());
    for (int s = 1; s <= 8; ++s) {
        static_cast<TDateEdit*>(userEditors_.value(QStringLiteral("zd%1").arg(s)))
            ->setDate(DateFromStore(v.value(QStringLiteral("FDateUserDef%1").arg(s)).toString()));
        static_cast<QLineEdit*>(userEditors_.value(QStringLiteral("zn%1").arg(s)))
            ->setText(NumberToText(v.value(QStringLiteral("FNumberUserDef%1").arg(s))));
        static_cast<QCheckBox*>(userEditors_.value(QStringLiteral("zb%1").arg(s)))
            ->setChecked(v.value(QStringLiteral("FYesUserDef%1").arg(s)).toBool());
    }
}

void Tfrm_AddCustomer::layoutUserFields()
{
    const auto places = LayoutUserFields(VisibleUserFields(ContactsMainDb()));
    // Tab order is chained in placement order, from one shown editor to the next.
    QWidget* previous = nullptr;
    for (const TUserFieldPlace& p : places) {
        QLabel* l = UserLabel(p.k);
        QWidget* e = userEditors_.value(p.editorName);
        if (!l || !e)
            continue;
        l->setText(p.caption);
        l->move(p.labelX, p.labelY);
        l->adjustSize();
        l->show();
        e->move(p.editorX, p.editorY);
        e->show();
        if (previous)
            setTabOrder(previous, e);
        previous = e;
    }
}

void Tfrm_AddCustomer::focusField(QWidget* w)
{
    // The zero-delay timer moves focus after the focus change that triggered the check has
    // finished. Using w as the context drops the call if w is destroyed first.
    QTimer::singleShot(0, w, [w] { w->setFocus(); });
}

void Tfrm_AddCustomer::cxMaskEdit1Exit()
{
    QLineEdit* e = texts_.value("FMobilePhone1");
    const QString number = e->text().trimmed();
    if (number.isEmpty())
        return;
    // Input that is not a whole number warns and returns focus before any look-up is tried.
    if (!IsWholeNumber(number)) {
        ShowMsg(MobileCharsMsg, Caption, mtWarning, mbOK, this);
        focusField(e);
        return;
    }
    // Without a location file that answers the look-up stays quiet: one log line and one
    // notice a run, shown after the focus change that led here (a box inside it would eat the click).
    auto unusable = [](const QString& logged) {
        if (LocationNoticeGiven())
            return;
        LocationNoticeGiven() = true;
        WriteErrorLog(logged);
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            ShowMsg(LocationFileNeededText(AppPath() + PhoneDbFileName), Caption, mtInformation, mbOK);
        });
    };
    QSqlDatabase phone;
    try {
        phone = TelAddrOpener()();
    } catch (const std::exception& ex) {
        TelAddrCloser()();
        unusable(QStringLiteral("Tfrm_AddCustomer.cxMaskEdit1Exit Connected ") + ErrorText(ex));
        return;
    }
    try {
        QString province, city;
        // Province and city are overwritten only when the look-up succeeds; otherwise they keep
        // their earlier text.
        if (LookupMobileLocation(phone, number, &province, &city)) {
            texts_.value("FMobile1Province")->setText(province);
            texts_.value("FMobile1City")->setText(city);
        }
    } catch (const std::exception& ex) {
        unusable(QStringLiteral("Tfrm_AddCustomer.cxMaskEdit1Exit Error ") + ErrorText(ex));
    }
    // The handle is dropped before the closer runs, so the named connection is no longer in use
    // when it is closed.
    phone = QSqlDatabase();
    TelAddrCloser()();
}

void Tfrm_AddCustomer::cxMaskEdit2Exit()
{
    QLineEdit* e = texts_.value("FMobilePhone2");
    const QString number = e->text().trimmed();
    if (!number.isEmpty() && !IsWholeNumber(number)) {
        ShowMsg(MobileCharsMsg, Caption, mtWarning, mbOK, this);
        focusField(e);
    }
}

void Tfrm_AddCustomer::cxTextEdit2Exit()
{
    QLineEdit* e = texts_.value("FIdentityCard");
    const TIdentityCard r = CheckIdentityCard(e->text());
    if (!r.valid) {
        ShowMsg(IdentityCardMsg, Caption, mtWarning, mbOK, this);
        focusField(e);
        return;
    }
    // A birthday read from the card that could not be turned into a date is only logged, and the
    // form keeps its fields.
    if (!r.birthday.isEmpty() && !r.derived) {
        WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.cxTextEdit2Exit Error '") + r.birthday
                      + QStringLiteral("' is not a valid date"));
        return;
    }
    if (!r.derived)
        return;
    // A valid card that yields a date sets both birthday and sex from it.
    dates_.value("FBirthday")->setDate(QDate::fromString(r.birthday, QStringLiteral("yyyy-MM-dd")));
    combos_.value("FSex")->setCurrentIndex(r.sex == QStringLiteral("女") ? 1 : 0);
}

void Tfrm_AddCustomer::OpenGroupPopup()
{
    // Ticks come from the GroupIds string, not from the text shown in the box.
    const QList<qint64> ids = SplitGroupIds(GroupIds);
    for (QTreeWidgetItem* n : TreeNodes(tvGroups))
        n->setCheckState(0, ids.contains(NodeGroupId(n)) ? Qt::Checked : Qt::Unchecked);
    pnlGroups->move(cxPopupEdit1->mapToGlobal(QPoint(0, cxPopupEdit1->height())));
    pnlGroups->show();
    tvGroups->setFocus();
}

void Tfrm_AddCustomer::CloseGroupPopup()
{
    pnlGroups->hide();
    GetGroup();
}

void Tfrm_AddCustomer::GetGroup()
{
    QStringList ids, names;
    for (QTreeWidgetItem* n : TreeNodes(tvGroups))
        if (n->checkState(0) == Qt::Checked) {
            ids << QString::number(NodeGroupId(n));
            names << n->text(0).trimmed();
        }
    // Ids and names are comma-joined in tree order; the box text is what CheckBeforeSave later
    // checks.
    GroupIds = ids.join(',');
    GroupNames = names.join(',');
    cxPopupEdit1->setText(GroupNames);
}

bool Tfrm_AddCustomer::collect(TCustomerValues* v)
{
    for (auto it = texts_.cbegin(); it != texts_.cend(); ++it)
        v->insert(it.key(), it.value()->text().trimmed());
    // combos_ includes FSex, so its current caption is stored as the sex value.
    for (auto it = combos_.cbegin(); it != combos_.cend(); ++it)
        v->insert(it.key(), it.value()->currentText().trimmed());
    v->insert("FState", checks_.value("FState")->isChecked());
    v->insert("FMemo", cxMemo1->toPlainText());
    // badDate always returns false, so callers can return its result directly.
    auto badDate = [this](TDateEdit* d) {
        ShowMsg(QStringLiteral("“%1”不是有效的日期！").arg(d->text().trimmed()), Caption, mtError, mbOK, this);
        WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.btnSaveClick Error '") + d->text() + QStringLiteral("' is not a valid date"));
        d->setFocus();
        return false;
    };
    TDateEdit* birthday = dates_.value("FBirthday");
    // Birthday is checked before the user dates, and the first bad value stops collecting;
    // btnSaveClick then drops the partly filled values.
    if (birthday->isInvalid())
        return badDate(birthday);
    v->insert("FBirthday", DateToStore(birthday->date()));
    for (int s = 1; s <= 20; ++s)
        v->insert(QStringLiteral("FTxtUserDef%1").arg(s),
                  static_cast<QLineEdit*>(userEditors_.value(QStringLiteral("zs%1").arg(s)))->text().trimmed());
    for (int s = 1; s <= 8; ++s) {
        auto* d = static_cast<TDateEdit*>(userEditors_.value(QStringLiteral("zd%1").arg(s)));
        if (d->isInvalid()) {
            cxPageControl1->setCurrentIndex(2);
            return badDate(d);
        }
        v->insert(QStringLiteral("FDateUserDef%1").arg(s), DateToStore(d->date()));
        auto* n = static_cast<QLineEdit*>(userEditors_.value(QStringLiteral("zn%1").arg(s)));
        double number = 0;
        if (!NumberFromText(n->text(), &number)) {
            const QString msg = QStringLiteral("“%1”不是有效的数字！").arg(n->text().trimmed());
            WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.btnSaveClick Error ") + msg);
            ShowMsg(msg, Caption, mtError, mbOK, this);
            // Index 2 is the user-field page, so the bad editor is visible when it takes focus.
            cxPageControl1->setCurrentIndex(2);
            n->setFocus();
            return false;
        }
        v->insert(QStringLiteral("FNumberUserDef%1").arg(s), number);
        v->insert(QStringLiteral("FYesUserDef%1").arg(s),
                  static_cast<QCheckBox*>(userEditors_.value(QStringLiteral("zb%1").arg(s)))->isChecked());
    }
    return true;
}

void Tfrm_AddCustomer::btnSaveClick()
{
    if (Mode == 3 || loadFailed_)
        return;
    // Required fields are checked first, then collect reads and checks the rest, and only then is
    // anything written.
    const TSaveCheck check =
        CheckBeforeSave(texts_.value("FName")->text(), texts_.value("FMobilePhone1")->text(), cxPopupEdit1->text());
    if (!check.ok()) {
        ShowMsg(check.message, Caption, mtWarning, mbOK, this);
        cxPageControl1->setCurrentIndex(0);
        switch (check.field) {
        case TSaveField::Name: texts_.value("FName")->setFocus(); break;
        case TSaveField::Mobile: texts_.value("FMobilePhone1")->setFocus(); break;
        default: cxPopupEdit1->setFocus(); break;
        }
        return;
    }
    TCustomerValues values;
    if (!collect(&values))
        return;
    const TCustomerStore store(ContactsMainDb());
    try {
        // An insert keeps the new id in ContactId; the other modes update the loaded row.
        if (Mode == 1)
            ContactId = store.Insert(values, SplitGroupIds(GroupIds));
        else
            store.Update(ContactId, values, SplitGroupIds(GroupIds));
    } catch (const std::exception& e) {
        // Nothing was stored: the form keeps what was typed.
        WriteErrorLog(QStringLiteral("Tfrm_AddCustomer.btnSaveClick Error ") + ErrorText(e));
        ShowMsg(QStringLiteral("联系人没有保存：") + ErrorText(e), Caption, mtError, mbOK, this);
        return;
    }
    // In series mode the form is cleared for the next contact, and SavedInSeries makes a later
    // Cancel report Accepted.
    if (chkSeries->isChecked() && Mode == 1) {
        clearForNext();
        SavedInSeries = true;
        return;
    }
    accept();
}

void Tfrm_AddCustomer::clearForNext()
{
    for (QLineEdit* e : std::as_const(texts_))
        e->clear();
    // The sex combo and birthday are not in these resets and keep their values.
    for (const char* c : {"FBusinessProvince", "FBusinessCity", "FHomeProvince", "FHomeCity"}) {
        QComboBox* combo = combos_.value(QString::fromUtf8(c));
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    }
    cxMemo1->clear();
    checks_.value("FState")->setChecked(false);
    for (auto it = userEditors_.cbegin(); it != userEditors_.cend(); ++it) {
        const QString& n = it.key();
        // Text and number editors are always cleared, while hidden date and check editors keep
        // their values.
        if (n.startsWith(QLatin1String("zs")) || n.startsWith(QLatin1String("zn")))
            static_cast<QLineEdit*>(it.value())->clear();
        else if (n.startsWith(QLatin1String("zb")) && !it.value()->isHidden())
            static_cast<QCheckBox*>(it.value())->setChecked(false);
        else if (n.startsWith(QLatin1String("zd")) && !it.value()->isHidden())
            static_cast<TDateEdit*>(it.value())->clear();
    }
    cxPageControl1->setCurrentIndex(0);
    texts_.value("FName")->setFocus();
}

void Tfrm_AddCustomer::btnCancelClick()
{
    // After at least one save in series, Cancel still makes ShowAddCustomer return true.
    done(SavedInSeries ? QDialog::Accepted : QDialog::Rejected);
}

bool Tfrm_AddCustomer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlGroups && event->type() == QEvent::Hide) {
        Guarded("Tfrm_AddCustomer.cxPopupEdit1PropertiesCloseUp", [this] { GetGroup(); });
        // Returning false lets the hide go ahead.
        return false;
    }
    // The checks run on focus-out of the three watched editors, and the event is still passed on.
    if (event->type() == QEvent::FocusOut) {
        if (watched == texts_.value("FMobilePhone1"))
            Guarded("Tfrm_AddCustomer.cxMaskEdit1Exit", [this] { cxMaskEdit1Exit(); });
        else if (watched == texts_.value("FMobilePhone2"))
            Guarded("Tfrm_AddCustomer.cxMaskEdit2Exit", [this] { cxMaskEdit2Exit(); });
        else if (watched == texts_.value("FIdentityCard"))
            Guarded("Tfrm_AddCustomer.cxTextEdit2Exit", [this] { cxTextEdit2Exit(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* k = static_cast<QKeyEvent*>(event);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Enter is consumed and moves focus in fixed jumps: from the group box to the business phone,
    // from the business address to Save, and elsewhere to the next child.
    if (enter) {
        if (watched == cxPopupEdit1)
            texts_.value("FBusinessPhone1")->setFocus();
        else if (watched == texts_.value("FBusinessAddress"))
            btnSave->setFocus();
        else
            focusNextChild();
        return true;
    }
    const bool keyed = phoneKeyed_.contains(watched) || numberKeyed_.contains(watched);
    // Only filtered editors go on past this point. Empty text, copy and paste shortcuts and
    // Backspace pass through.
    if (!keyed || k->text().isEmpty() || k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Paste)
        || k->key() == Qt::Key_Backspace)
        return false;
    const QChar c = k->text().at(0);
    if (!c.isPrint())
        return false;
    const bool allowed = phoneKeyed_.contains(watched) ? IsPhoneKeyChar(c) : IsNumberKeyChar(c);
    // Returning true drops the key, so a rejected character never reaches the editor.
    return !allowed; // other keys are dropped
}

bool ShowAddCustomer(int mode, const QString& groupIds, const QString& groupNames, qint64 contactId, const QString& mobile)
{
    Tfrm_AddCustomer f;
    f.Mode = mode;
    f.GroupIds = groupIds;
    f.GroupNames = groupNames;
    f.ContactId = contactId;
    // The mobile is filled before FormShow, so in edit or view mode loadContact overwrites it.
    f.Text("FMobilePhone1")->setText(mobile);
    f.cxPopupEdit1->setText(groupNames);
    // FormShow is called directly, before the dialog runs, so loading and layout are done when it
    // appears.
    f.FormShow();
    return ExecDialog(f) == QDialog::Accepted;
}
