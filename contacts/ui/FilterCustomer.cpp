/*
 * A three-page wizard for removing duplicate contacts. Page 0 picks the fields that define a
 * duplicate, page 1 picks groups in a checkable tree, and page 2 lists the duplicate sets found by
 * TDuplicateFilter through TDuplicateSetModel. From page 2 the user either deletes members by hand
 * from the detail grid, or lets Run delete all but the first or last modified member of every set,
 * with a progress bar. While Run works, running_ blocks navigation, and done only records a close
 * request that the run's progress callback reports back, so the wizard closes after the current
 * set. deleted_ counts removals so the caller can reload even after a cancel.
 */
#include "contacts/ui/FilterCustomer.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString NextCaption = QStringLiteral("下一步[&N]");
const QString StartCaption = QStringLiteral("开始过滤");
const QString DeleteCaption = QStringLiteral("删除");
// The list items keep the column name under this role, with the caption as their text.
constexpr int FieldNameRole = Qt::UserRole;
} // namespace

// The sets as grid rows: the chosen fields, then "重复数量".
class TDuplicateSetModel : public QAbstractTableModel {
public:
    // The model reads the filter's sets on every call and holds no copy, so reload must be called
    // whenever the sets change.
    TDuplicateSetModel(const TDuplicateFilter& f, QObject* parent) : QAbstractTableModel(parent), f_(f) {}
    void setCaptions(const QStringList& c)
    {
        beginResetModel();
        captions_ = c;
        endResetModel();
    }
    // An empty reset is enough to make views read the sets again, since the rows come straight
    // from the filter.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(f_.Sets().size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(captions_.size()); }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        const TDuplicateSet& s = f_.Sets()[i.row()];
        // Columns past the set's values show its member count. For example, with captions {name,
        // mobile, 重复数量}, column 2 shows count().
        return i.column() < s.values.size() ? s.values[i.column()] : QVariant(s.count());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section < captions_.size())
            return captions_[section];
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    // The reference must not outlive the filter; in this file the model belongs to the dialog that
    // owns the filter.
    const TDuplicateFilter& f_;
    QStringList captions_;
};

namespace {

// The page's layout is passed out through body, so the caller adds its widgets under the bold
// title.
QWidget* PageWithTitle(const QString& title, QWidget* parent, QVBoxLayout** body)
{
    auto* page = new QWidget(parent);
    auto* v = new QVBoxLayout(page);
    auto* t = new QLabel(title, page);
    QFont bold = t->font();
    bold.setBold(true);
    t->setFont(bold);
    v->addWidget(t);
    *body = v;
    return page;
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// filter_ is built from the main connection before the body runs, because setModel_ below keeps a
// reference to it.
Tfrm_FilterCustomer::Tfrm_FilterCustomer(QWidget* parent) : Tfrm_Basic(parent), filter_(ContactsMainDb())
{
    setObjectName("frm_FilterCustomer");
    setWindowTitle(QStringLiteral("过滤"));
    resize(640, 480);
    cxPageControl1 = new QStackedWidget(this);

    QVBoxLayout* body = nullptr;
    QWidget* p0 = PageWithTitle(QStringLiteral(" 选择重复数据过滤条件 "), cxPageControl1, &body);
    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("所有字段"), p0));
    lbAll = new QListWidget(p0);
    lbAll->setObjectName("lbAll");
    left->addWidget(lbAll);
    auto* mid = new QVBoxLayout;
    mid->addStretch();
    btnAdd = Button(QStringLiteral(">"), "btnAdd", p0);
    btnDel = Button(QStringLiteral("<"), "btnDel", p0);
    btnAddAll = Button(QStringLiteral(">>"), "btnAddAll", p0);
    btnDelAll = Button(QStringLiteral("<<"), "btnDelAll", p0);
    for (QPushButton* b : {btnAdd, btnDel, btnAddAll, btnDelAll})
        mid->addWidget(b);
    mid->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("已选字段"), p0));
    lbSelect = new QListWidget(p0);
    lbSelect->setObjectName("lbSelect");
    right->addWidget(lbSelect);
    lists->addLayout(left);
    lists->addLayout(mid);
    lists->addLayout(right);
    body->addLayout(lists);
    cxPageControl1->addWidget(p0);

    QWidget* p1 = PageWithTitle(QStringLiteral("请选择分组"), cxPageControl1, &body);
    cxTreeView1 = new QTreeWidget(p1);
    cxTreeView1->setObjectName("cxTreeView1");
    cxTreeView1->setHeaderHidden(true);
    body->addWidget(cxTreeView1);
    cxPageControl1->addWidget(p1);

    QWidget* p2 = PageWithTitle(QStringLiteral(" 重复记录列表 "), cxPageControl1, &body);
    auto* setBox = new QGroupBox(QStringLiteral("重复记录列表"), p2);
    auto* setLayout = new QVBoxLayout(setBox);
    cxGrid1 = new QTableView(setBox);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->horizontalHeader()->setDefaultSectionSize(120);
    setModel_ = new TDuplicateSetModel(filter_, this);
    cxGrid1->setModel(setModel_);
    setLayout->addWidget(cxGrid1);
    auto* radios = new QHBoxLayout;
    rbManual = new QRadioButton(QStringLiteral("人工选择保留记录"), setBox);
    rbManual->setObjectName("rbManual");
    rbKeepLast = new QRadioButton(QStringLiteral("对所有重复记录只保留最后修改"), setBox);
    rbKeepLast->setObjectName("rbKeepLast");
    rbKeepFirst = new QRadioButton(QStringLiteral("对所有重复记录只保留最早修改"), setBox);
    rbKeepFirst->setObjectName("rbKeepFirst");
    rbKeepLast->setChecked(true);
    for (QRadioButton* r : {rbManual, rbKeepLast, rbKeepFirst})
        radios->addWidget(r);
    setLayout->addLayout(radios);
    cxProgressBar1 = new QProgressBar(setBox);
    cxProgressBar1->setObjectName("cxProgressBar1");
    cxProgressBar1->setRange(0, 100);
    cxProgressBar1->hide();
    setLayout->addWidget(cxProgressBar1);
    body->addWidget(setBox);
    cxGroupBox2 = new QGroupBox(QStringLiteral("相关重复记录明细"), p2);
    cxGroupBox2->setObjectName("cxGroupBox2");
    auto* detailLayout = new QVBoxLayout(cxGroupBox2);
    cxGrid2 = new QTableWidget(cxGroupBox2);
    cxGrid2->setObjectName("cxGrid2");
    cxGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList detailCaptions;
    for (const TViewField& c : FilterDetailColumns())
        detailCaptions << c.displayName;
    cxGrid2->setColumnCount(int(detailCaptions.size()));
    cxGrid2->setHorizontalHeaderLabels(detailCaptions);
    cxGrid2->setColumnHidden(0, true);
    detailLayout->addWidget(cxGrid2);
    cxGroupBox2->hide();
    body->addWidget(cxGroupBox2);
    cxPageControl1->addWidget(p2);

    btnPrior = Button(QStringLiteral("上一步[&P]"), "btnPrior", this);
    btnNext = Button(NextCaption, "btnNext", this);
    btnClose = Button(QStringLiteral("关闭[&C]"), "btnClose", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {btnPrior, btnNext, btnClose})
        buttons->addWidget(b);
    auto* main = new QVBoxLayout(this);
    main->addWidget(cxPageControl1);
    main->addLayout(buttons);

    // Wraps a member function in Guarded under the given log name, so every connected handler logs
    // its exceptions instead of passing them on.
    auto guard = [this](const char* where, void (Tfrm_FilterCustomer::*f)()) {
        return [this, where, f] { Guarded(where, [this, f] { (this->*f)(); }); };
    };
    connect(btnNext, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnNextClick", &Tfrm_FilterCustomer::btnNextClick));
    connect(btnPrior, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnPriorClick", &Tfrm_FilterCustomer::btnPriorClick));
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnAdd, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnAddClick", &Tfrm_FilterCustomer::AddSelected));
    connect(btnDel, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnDelClick", &Tfrm_FilterCustomer::RemoveSelected));
    connect(btnAddAll, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnAddAllClick", &Tfrm_FilterCustomer::AddAll));
    connect(btnDelAll, &QPushButton::clicked, this, guard("Tfrm_FilterCustomer.btnDelAllClick", &Tfrm_FilterCustomer::RemoveAll));
    connect(lbAll, &QListWidget::itemDoubleClicked, this, guard("Tfrm_FilterCustomer.lbAllDblClick", &Tfrm_FilterCustomer::AddSelected));
    connect(lbSelect, &QListWidget::itemDoubleClicked, this,
            guard("Tfrm_FilterCustomer.lbSelectDblClick", &Tfrm_FilterCustomer::RemoveSelected));
    // toggled fires for the button turned off as well as the one turned on, and only the latter is
    // handled, so each change runs once.
    for (QRadioButton* r : {rbManual, rbKeepLast, rbKeepFirst})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Guarded("Tfrm_FilterCustomer.cxRadioButtonClick", [this] { keepChoiceChanged(); });
        });
    connect(cxGrid1, &QTableView::clicked, this, guard("Tfrm_FilterCustomer.cxGrid1Click", &Tfrm_FilterCustomer::LoadDetail));
    FormShow();
}

Tfrm_FilterCustomer::~Tfrm_FilterCustomer() = default;

int Tfrm_FilterCustomer::PageIndex() const { return cxPageControl1->currentIndex(); }

void Tfrm_FilterCustomer::showPage(int page) { cxPageControl1->setCurrentIndex(page); }

void Tfrm_FilterCustomer::FormShow()
{
    showPage(0);
    lbAll->clear();
    lbSelect->clear();
    try {
        for (const TViewField& f : filter_.OfferedFields()) {
            auto* item = new QListWidgetItem(f.displayName, lbAll);
            item->setData(FieldNameRole, f.fieldName);
        }
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_FilterCustomer.FormShow Error " + ErrorText(e));
    }
    FillGroupTree(cxTreeView1, QString(), true);
    // Expanded so every group can be checked without opening nodes.
    cxTreeView1->expandAll();
}

void Tfrm_FilterCustomer::AddSelected()
{
    QListWidgetItem* item = lbAll->currentItem();
    if (!item)
        return;
    // Duplicates are checked by caption, and a repeated add shows a warning instead of adding a
    // second item.
    for (int i = 0; i < lbSelect->count(); ++i)
        if (lbSelect->item(i)->text() == item->text()) {
            ShowMsg(FilterFieldExistsMsg, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
    auto* copy = new QListWidgetItem(item->text(), lbSelect);
    copy->setData(FieldNameRole, item->data(FieldNameRole));
}

void Tfrm_FilterCustomer::RemoveSelected()
{
    // Deleting the item removes it from the list, and with no current item this deletes a null
    // pointer, which does nothing.
    delete lbSelect->currentItem();
}

void Tfrm_FilterCustomer::AddAll()
{
    // The list is cleared first, so add-all never leaves duplicates next to earlier picks.
    lbSelect->clear();
    for (int i = 0; i < lbAll->count(); ++i) {
        auto* copy = new QListWidgetItem(lbAll->item(i)->text(), lbSelect);
        copy->setData(FieldNameRole, lbAll->item(i)->data(FieldNameRole));
    }
}

void Tfrm_FilterCustomer::RemoveAll() { lbSelect->clear(); }

void Tfrm_FilterCustomer::btnNextClick()
{
    // processEvents in autoRun lets this button be pressed during a run, and this check ignores
    // it.
    if (running_)
        return;
    switch (PageIndex()) {
    case 0:
        if (lbSelect->count() == 0) {
            ShowMsg(FilterNoFieldMsg, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        showPage(1);
        return;
    case 1:
        // The sets are searched each time page 2 is entered, so going back and changing fields or
        // groups gives fresh results.
        showPage(2);
        cxGrid1->setFocus();
        findSets();
        return;
    default:
        if (rbManual->isChecked())
            manualDelete();
        else
            autoRun();
    }
}

void Tfrm_FilterCustomer::findSets()
{
    QStringList columns, captions;
    for (int i = 0; i < lbSelect->count(); ++i) {
        columns << lbSelect->item(i)->data(FieldNameRole).toString();
        captions << lbSelect->item(i)->text();
    }
    QList<qint64> groups;
    for (QTreeWidgetItem* n : TreeNodes(cxTreeView1))
        if (n->checkState(0) == Qt::Checked)
            groups << NodeGroupId(n);
    // A failed search is only logged, and the page then shows whatever sets the filter holds.
    try {
        filter_.Find(columns, groups);
        qDebug().noquote() << QStringLiteral("过滤：") + filter_.Statement();
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_FilterCustomer.btnNextClick Error " + ErrorText(e));
    }
    // Columns the program does not know were dropped; captions follow the columns kept.
    QStringList kept;
    // For example, with columns {name, foo, mobile} where only foo is unknown to the filter, the
    // captions become {name, mobile, 重复数量}.
    for (int i = 0; i < columns.size(); ++i)
        if (filter_.Columns().contains(columns[i], Qt::CaseInsensitive))
            kept << captions[i];
    kept << QStringLiteral("重复数量");
    setModel_->setCaptions(kept);
    cxGroupBox2->hide();
    // Sets the button caption for the current keep choice and, in manual mode, focuses the first
    // set and loads its members.
    keepChoiceChanged();
}

void Tfrm_FilterCustomer::keepChoiceChanged()
{
    // The radios can be toggled outside page 2, for example during construction, and then nothing
    // happens here.
    if (PageIndex() != 2)
        return;
    if (!rbManual->isChecked()) {
        cxGroupBox2->hide();
        btnNext->setText(StartCaption);
        return;
    }
    // In manual mode the button reads 删除 only once the detail box is open. Otherwise it reads 下一步,
    // and pressing it opens the box.
    btnNext->setText(!cxGroupBox2->isHidden() ? DeleteCaption : NextCaption);
    if (setModel_->rowCount() > 0) {
        focusSet(0);
        LoadDetail();
    }
}

int Tfrm_FilterCustomer::focusedSet() const
{
    const QModelIndex i = cxGrid1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void Tfrm_FilterCustomer::focusSet(int set)
{
    cxGrid1->setCurrentIndex(setModel_->index(set, 0));
}

void Tfrm_FilterCustomer::LoadDetail()
{
    const int set = focusedSet();
    // The detail grid is cleared before any early return, so it never shows members of another
    // set.
    cxGrid2->setRowCount(0);
    if (set < 0)
        return;
    QList<QVariantList> rows;
    try {
        rows = filter_.Detail(set);
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_FilterCustomer.cxGrid1Click Error " + ErrorText(e));
        return;
    }
    cxGrid2->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            cxGrid2->setItem(r, c, new QTableWidgetItem(rows[r][c].toString()));
    // The current cell goes to column 1 because column 0, the hidden contact id, is hidden.
    if (!rows.isEmpty())
        cxGrid2->setCurrentCell(0, 1);
}

void Tfrm_FilterCustomer::autoRun()
{
    // With no sets there is nothing to confirm or run.
    if (filter_.Sets().isEmpty())
        return;
    if (ShowMsg(FilterAsk, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    running_ = true;
    stopRequested_ = false;
    cxProgressBar1->setValue(0);
    cxProgressBar1->show();
    cxProgressBar1->setValue(10);
    const TKeepOrder keep = rbKeepFirst->isChecked() ? TKeepOrder::KeepEarliestModified : TKeepOrder::KeepLastModified;
    const TFilterRunResult r = filter_.Run(keep, [this](int done, int total) {
        // The bar runs from 10 to 90. For example, 3 of 6 sets done gives 10 + 80*3/6 = 50, and
        // std::max keeps a total of 0 from dividing by zero.
        cxProgressBar1->setValue(10 + 80 * done / std::max(1, total));
        if (done < total)
            focusSet(done);
        // Events run between sets, so a close request reaches done, which sets stopRequested_ and
        // makes the callback return false.
        QCoreApplication::processEvents();
        return !stopRequested_;
    });
    running_ = false;
    // Sets deleted before an error or a stop are still counted.
    deleted_ += r.deleted;
    setModel_->reload();
    if (!r.error.isEmpty()) {
        WriteErrorLog("Tfrm_FilterCustomer.btnNextClick Error " + r.error);
        ShowMsg(r.error, QStringLiteral("提示"), mtError, mbOK, this);
        // After an error the wizard stays open unless a close had been requested during the run,
        // in which case it closes with the requested result.
        if (stopRequested_)
            Tfrm_Basic::done(pendingResult_);
        return;
    }
    if (r.stopped) {
        // A stopped run closes with the result that done recorded, because the stop comes only
        // from a close request.
        Tfrm_Basic::done(pendingResult_);
        return;
    }
    cxProgressBar1->setValue(100);
    // Clearing the captions empties the columns before the dialog closes.
    setModel_->setCaptions({});
    accept();
}

void Tfrm_FilterCustomer::manualDelete()
{
    // The first press in manual mode only opens the detail box, and later presses delete the
    // selected member.
    if (cxGroupBox2->isHidden()) {
        cxGroupBox2->show();
        btnNext->setText(DeleteCaption);
        LoadDetail();
        return;
    }
    const int row = cxGrid2->currentRow();
    if (cxGrid2->rowCount() == 0 || row < 0)
        return;
    // Hidden column 0 holds the contact id as text.
    const qint64 cid = cxGrid2->item(row, 0)->text().toLongLong();
    try {
        filter_.DeleteMember(focusedSet(), cid);
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_FilterCustomer.btnNextClick", ErrorText(e));
        return;
    }
    ++deleted_;
    // The focused set is taken again after the delete and restored after the reset, which would
    // otherwise lose the current index.
    const int set = focusedSet();
    setModel_->reload();
    focusSet(set);
    LoadDetail();
}

void Tfrm_FilterCustomer::btnPriorClick()
{
    if (running_)
        return;
    if (PageIndex() == 1) {
        showPage(0);
    } else if (PageIndex() == 2) {
        if (!cxGroupBox2->isHidden()) {
            cxGroupBox2->hide();
        } else {
            cxProgressBar1->hide();
            showPage(1);
        }
    }
    btnNext->setText(NextCaption);
}

void Tfrm_FilterCustomer::done(int r)
{
    // A running set is finished first; the run then closes the wizard.
    if (running_) {
        stopRequested_ = true;
        pendingResult_ = r;
        return;
    }
    // Outside a run, a close works as usual.
    Tfrm_Basic::done(r);
}

bool ShowFilterCustomer()
{
    Tfrm_FilterCustomer f;
    const bool ok = ExecDialog(f) == QDialog::Accepted;
    // Returns true when the wizard was accepted or when anything was deleted, so a cancel after
    // deletions still makes the caller reload.
    return ok || f.Changed();
}
