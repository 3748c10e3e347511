/*
 * A contact picker dialog. It shows a group tree and a contact grid whose columns come from a grid
 * view. The grid model opens only on a tree click, a letter button or a find, and each needs the
 * model to have columns. OK gathers the selected rows as TPickedRow values and hands them to a
 * TPickTarget. If the target refuses, its message is shown and the dialog stays open. The send
 * form's target either adds rows to its lists directly or writes hand-over files through
 * TFilesPickTarget and sets a reload flag. InstallContactPicker puts the picker into the hooks of
 * both send forms.
 */
#include "contacts/ui/SmsChooseCustomer.h"

#include "contacts/ContactListModel.h"
#include "contacts/GridViews.h"
#include "contacts/HandOver.h"
#include "contacts/ui/AdvFind.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendSms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A function-local static, so the source set by SetPickerViewSource lasts for every later picker;
// it is empty until then.
std::function<int()>& ViewSource()
{
    static std::function<int()> source;
    return source;
}

// Order of choice: the installed source, then the view marked default, then the first view, then 0
// when there are no views.
int PickerViewId(QSqlDatabase db)
{
    if (ViewSource())
        return ViewSource()();
    const QList<TViewInfo> views = TGridViewStore(db).Views();
    for (const TViewInfo& v : views)
        if (v.isDefault)
            return v.id;
    return views.isEmpty() ? 0 : views.first().id;
}

QSqlDatabase PickerDb()
{
    // The false argument only looks up the named connection without opening it; if it is missing
    // or closed, the main contacts database is used.
    QSqlDatabase r = QSqlDatabase::database(QStringLiteral("ReadMainCon"), false);
    return r.isValid() && r.isOpen() ? r : ContactsMainDb();
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

void SetPickerViewSource(std::function<int()> viewId) { ViewSource() = std::move(viewId); }

bool TSendFormPickTarget::Take(const QList<TPickedRow>& rows, QString* refusal)
{
    // In mode 3 the picked rows go straight into the form's lists and no file is written.
    if (SendSmsMode == 3) {
        TPersonalPickInput in;
        // PickPersonal gets the form's current rows, numbers and checked count so it can test the
        // picked rows against them.
        in.checkedRows = form_.CheckedMobileCount() + form_.CheckedPhsCount();
        for (const auto& r : form_.MobileList().rows())
            in.mobileRows << r.Text;
        in.mobileNumbers = form_.SendPhoneList();
        for (const auto& r : form_.PhsList().rows())
            in.phsRows << r.Text;
        in.phsNumbers = form_.SendTelList();
        in.allowRepeat = allowRepeat_;
        const TPersonalPick pick = PickPersonal(in, rows);
        // A non-empty warning refuses the whole pick; nothing is added to the form.
        if (!pick.warning.isEmpty()) {
            *refusal = pick.warning;
            return false;
        }
        QStringList mobileRows, phsRows;
        QList<int> mobileIds, phsIds;
        for (const TPickedRow& p : pick.mobile) {
            mobileRows << RecipientRow(p.number, p.name);
            // Ids are appended in step with the rows, so index k of each id list belongs to row k.
            mobileIds << int(p.id);
        }
        for (const TPickedRow& p : pick.phs) {
            phsRows << RecipientRow(p.number, p.name);
            phsIds << int(p.id);
        }
        form_.AddRows(mobileRows, phsRows, mobileIds, phsIds);
        // Only switches the form's flag on; a pick without repeats never clears it.
        if (allowRepeat_)
            form_.PickerRepeatsAllowed = true;
        SendReloadFlag = 1;
        return true;
    }
    // Other modes hand the form's row texts, plus its mobile and tel numbers joined, to a files
    // target. That target writes into a local flag, which is copied to SendReloadFlag only when
    // Take succeeds.
    QStringList existing, numbers = form_.SendPhoneList() + form_.SendTelList();
    for (const auto& r : form_.MobileList().rows())
        existing << r.Text;
    for (const auto& r : form_.PhsList().rows())
        existing << r.Text;
    int flag = 0;
    TFilesPickTarget files(existing, numbers, &flag);
    if (!files.Take(rows, refusal))
        return false;
    SendReloadFlag = flag;
    return true;
}

bool TFilesPickTarget::Take(const QList<TPickedRow>& rows, QString* refusal)
{
    // PickStandard merges the picked rows with the existing ones and WritePickerHandOver writes
    // the result under AppPath. The flag is set to 2 only when the write succeeds.
    if (!WritePickerHandOver(AppPath(), PickStandard(rows_, numbers_, rows), refusal))
        return false;
    *flag_ = 2;
    return true;
}

Tfrm_SmsChooseCustomer::Tfrm_SmsChooseCustomer(int mode, TPickTarget& target, QWidget* parent, QWidget* owner)
    : Tfrm_Basic(parent), mode_(mode), target_(target)
{
    CentreOnOwner(owner);
    setObjectName("frm_SmsChooseCustomer");
    setWindowTitle(QStringLiteral("选择联系人"));
    resize(860, 560);
    // The grid model and the view store use this same connection.
    QSqlDatabase db = PickerDb();

    cxTreeView2 = new QTreeWidget(this);
    cxTreeView2->setObjectName("cxTreeView2");
    cxTreeView2->setHeaderHidden(true);
    cxRadioButton1 = new QRadioButton(QStringLiteral("只显示组下联系人"), this);
    cxRadioButton1->setObjectName("cxRadioButton1");
    cxRadioButton1->setChecked(true);
    cxRadioButton2 = new QRadioButton(QStringLiteral("显示本组及子组联系人"), this);
    cxRadioButton2->setObjectName("cxRadioButton2");
    auto* left = new QVBoxLayout;
    left->addWidget(cxTreeView2);
    left->addWidget(cxRadioButton1);
    left->addWidget(cxRadioButton2);

    model_ = new TContactListModel(db, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setModel(model_);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->horizontalHeader()->setDefaultSectionSize(120);
    // A failure is only logged. The model then has no columns, and the HasColumns checks make
    // tree, letter and find clicks do nothing.
    try {
        model_->SetColumns(TGridViewStore(db).ViewColumns(PickerViewId(db)));
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_SmsChooseCustomer.FormShow Error " + ErrorText(e));
    }
    // Model columns past the view's count are hidden. For example, if the view has 5 columns and
    // the model 8, columns 5 to 7 are hidden.
    for (int c = model_->ViewColumnCount(); c < model_->columnCount(); ++c)
        cxGrid1->setColumnHidden(c, true);

    cxCheckBox1 = new QCheckBox(QStringLiteral("快速导航"), this);
    cxCheckBox1->setChecked(true);
    pnlLetters = new QWidget(this);
    auto* letters = new QGridLayout(pnlLetters);
    letters->setSpacing(1);
    for (int i = 0; i < 26; ++i) {
        const QString letter(QChar(u'A' + i));
        QPushButton* b = Button(letter, QStringLiteral("cxButton%1").arg(18 + i).toLatin1().constData(), pnlLetters);
        b->setFixedWidth(26);
        letterButtons << b;
        letters->addWidget(b, 0, i);
        // letter is captured by value, so each button opens its own letter.
        connect(b, &QPushButton::clicked, this, [this, letter] {
            Guarded("Tfrm_SmsChooseCustomer.cxButton18Click", [this, letter] { LetterClick(letter); });
        });
    }
    connect(cxCheckBox1, &QCheckBox::toggled, pnlLetters, &QWidget::setVisible);

    cxCheckBox2 = new QCheckBox(QStringLiteral("允许重复"), this);
    cxCheckBox2->setObjectName("cxCheckBox2");
    // Repeats can be allowed only when picking for the send form.
    cxCheckBox2->setVisible(mode_ == pmSendForm);
    cxLabel2 = new QLabel(this);
    cxLabel2->setObjectName("cxLabel2");
    btnSelectAll = Button(QStringLiteral("全选[&A]"), "btnSelectAll", this);
    btnSelectNone = Button(QStringLiteral("全不选[&N]"), "btnSelectNone", this);
    btnInvert = Button(QStringLiteral("反选[&R]"), "btnInvert", this);
    btnFind = Button(QStringLiteral("查找[&F]"), "btnFind", this);
    cxButton1 = Button(QStringLiteral("确定[&O]"), "cxButton1", this);
    cxButton2 = Button(QStringLiteral("取消[&C]"), "cxButton2", this);

    auto* right = new QVBoxLayout;
    auto* nav = new QHBoxLayout;
    nav->addWidget(cxCheckBox1);
    nav->addWidget(pnlLetters, 1);
    right->addLayout(nav);
    right->addWidget(cxGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxCheckBox2);
    buttons->addWidget(cxLabel2);
    buttons->addStretch();
    for (QPushButton* b : {btnSelectAll, btnSelectNone, btnInvert, btnFind, cxButton1, cxButton2})
        buttons->addWidget(b);
    right->addLayout(buttons);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(right, 3);

    connect(cxTreeView2, &QTreeWidget::itemClicked, this,
            [this] { Guarded("Tfrm_SmsChooseCustomer.cxTreeView2Click", [this] { TreeClick(); }); });
    for (QRadioButton* r : {cxRadioButton1, cxRadioButton2})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // toggled fires on the button going off as well as the one going on; testing on makes
            // one switch reload the grid once.
            if (on)
                Guarded("Tfrm_SmsChooseCustomer.cxRadioButton1Click", [this] { TreeClick(); });
        });
    // The count label follows both a selection change and a model reopen, which clears the
    // selection.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshLabel(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { refreshLabel(); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(btnSelectNone, &QPushButton::clicked, this, [this] { SelectNone(); });
    connect(btnInvert, &QPushButton::clicked, this, [this] { InvertSelection(); });
    connect(btnFind, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SmsChooseCustomer.cxButton17Click", [this] {
            // Without view columns the find dialog is not opened; a find that is run reopens the
            // model with the statement it returns.
            if (!model_->HasColumns())
                return;
            ShowAdvFind(2, nullptr, [this](const TAddressStatement& s) { model_->Open(s); });
        });
    });
    connect(cxButton1, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_SmsChooseCustomer.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });

    // The grid stays empty until a node, a letter or a find opens the model.
    FillGroupTree(cxTreeView2, QStringLiteral("所有联系人"), false);
    refreshLabel();
}

int Tfrm_SmsChooseCustomer::SelectedCount() const
{
    int n = 0;
    for (const QItemSelectionRange& r : cxGrid1->selectionModel()->selection())
        n += r.height();
    return n;
}

void Tfrm_SmsChooseCustomer::refreshLabel()
{
    cxLabel2->setText(FillSlots(QStringLiteral("共选择%s行"), {QString::number(SelectedCount())}));
}

void Tfrm_SmsChooseCustomer::TreeClick()
{
    QTreeWidgetItem* node = cxTreeView2->currentItem();
    if (!node || !model_->HasColumns())
        return;
    node->setExpanded(true);
    const int id = int(NodeGroupId(node));
    THourglass busy;
    // Group id 0 is the top node: every contact row in TCustomer, with no group filter.
    if (id == 0) {
        model_->Open(UnblockedOnly({QStringLiteral("TCustomer"), QString(), {}}));
        return;
    }
    QList<int> groups{id};
    if (cxRadioButton2->isChecked()) {
        QString below;
        GetTreeNodeID(node, below);
        // GetTreeNodeID fills a comma-separated id list; for "3,7," SkipEmptyParts adds 3 and 7
        // and drops the trailing empty part.
        for (const QString& g : below.split(QLatin1Char(','), Qt::SkipEmptyParts))
            groups << g.toInt();
    }
    model_->Open(UnblockedOnly(GroupsStatement(groups)));
}

void Tfrm_SmsChooseCustomer::LetterClick(const QString& letter)
{
    if (!model_->HasColumns())
        return;
    THourglass busy;
    model_->Open(UnblockedOnly(AlphaStatement(letter)));
    // Puts the cursor on the first matching contact.
    if (model_->rowCount() > 0)
        cxGrid1->setCurrentIndex(model_->index(0, 0));
}

void Tfrm_SmsChooseCustomer::SelectAll()
{
    if (model_->rowCount() > 0)
        cxGrid1->selectAll();
}

void Tfrm_SmsChooseCustomer::SelectNone() { cxGrid1->clearSelection(); }

void Tfrm_SmsChooseCustomer::InvertSelection()
{
    const int rows = model_->rowCount();
    if (rows == 0)
        return;
    // A rectangle over every cell; with Toggle and Rows each row flips. With rows 0 and 2 of 4
    // selected, rows 1 and 3 end up selected.
    const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1));
    cxGrid1->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

QList<TPickedRow> Tfrm_SmsChooseCustomer::pickedRows() const
{
    QList<int> rows;
    for (const QItemSelectionRange& r : cxGrid1->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows << row;
    // A row can lie in more than one range; sorting and unique give each row once, top to bottom.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<TPickedRow> out;
    for (const TContactKey& k : model_->Keys(rows))
        out.append({k.mobile.trimmed(), k.name.trimmed(), k.id});
    return out;
}

void Tfrm_SmsChooseCustomer::cxButton1Click()
{
    if (model_->rowCount() == 0 || SelectedCount() == 0)
        return;
    QString refusal;
    bool taken = false;
    {
        THourglass busy;
        // The repeat checkbox is read at OK time and matters only for the send form's target.
        if (auto* send = dynamic_cast<TSendFormPickTarget*>(&target_))
            send->SetAllowRepeat(cxCheckBox2->isChecked());
        taken = target_.Take(pickedRows(), &refusal);
    }
    if (!taken) {
        ShowMsg(refusal, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    // The dialog closes only after the target has taken the rows.
    accept();
}

bool ShowSmsChooseCustomer(int mode, TPickTarget& target, QWidget* owner)
{
    Tfrm_SmsChooseCustomer f(mode, target, nullptr, owner);
    return ExecDialog(f) == QDialog::Accepted;
}

void InstallContactPicker()
{
    SendSmsEnv().ShowSmsChooseCustomer = [](Tfrm_SendSms& form) {
        TSendFormPickTarget target(form);
        ShowSmsChooseCustomer(pmSendForm, target, &form);
    };
    // The long form reloads from the hand-over files; its own rows go in with the picked ones.
    SendSmsEnv().ShowLongSmsChooseCustomer = [](Tfrm_LongSmsSend& form) {
        QStringList rows;
        for (const auto& r : form.MobileList().rows())
            rows << r.Text;
        // The flag pointer lets Take set LongReloadFlag on the form directly when the write
        // succeeds.
        TFilesPickTarget target(rows, form.LongPhoneList(), &form.LongReloadFlag);
        ShowSmsChooseCustomer(pmLongSms, target, &form);
    };
}
