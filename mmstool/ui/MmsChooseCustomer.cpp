#include "mmstool/ui/MmsChooseCustomer.h"

#include "core/Guard.h"
#include "core/Public.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsRecipients.h"
#include "mmstool/ui/MmsUi.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace Zimbrel {

namespace {
const QList<QPair<const char*, const char*>> kColumns = {
    {"FName", "姓名"},           {"FSex", "性别"},         {"FMobilePhone1", "手机"},   {"FBirthday", "生日"},
    {"FHomeAddress", "家庭地址"}, {"FCompany", "公司名称"}, {"FBusinessPhone1", "公司电话"},
    {"FBusinessEmail", "公司网址"}, {"FCarrer", "公司职务"}, {"FDepartment", "公司部门"},
};

QString columnList()
{
    QStringList cols;
    for (const auto& c : kColumns)
        cols << QStringLiteral("trim(coalesce(") + QString::fromLatin1(c.first) + QStringLiteral(",'')) as ") +
                    QString::fromLatin1(c.first);
    return cols.join(QStringLiteral(", "));
}
} // namespace

TfrmMmsChooseCustomer::TfrmMmsChooseCustomer(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmMmsChooseCustomer"));
    setWindowTitle(QStringLiteral("通讯录导入"));
    resize(860, 520);
    auto* h = new QHBoxLayout(this);
    auto* groups = new QGroupBox(QStringLiteral("联系人分组"), this);
    auto* gv = new QVBoxLayout(groups);
    tvGroup = new QTreeWidget(groups);
    tvGroup->setHeaderHidden(true);
    gv->addWidget(tvGroup, 1);
    rbOnlyGroup = new QRadioButton(QStringLiteral("只显示组下联系人"), groups);
    rbWithSubs = new QRadioButton(QStringLiteral("显示本组及子组联系人"), groups);
    rbOnlyGroup->setChecked(true);
    gv->addWidget(rbOnlyGroup);
    gv->addWidget(rbWithSubs);
    h->addWidget(groups, 1);

    auto* info = new QGroupBox(QStringLiteral("联系人信息及操作"), this);
    auto* iv = new QVBoxLayout(info);
    grdCustomer = new QTableView(info);
    model = new QSqlQueryModel(this);
    grdCustomer->setModel(model);
    // The selection model outlives every new query of the model.
    connect(grdCustomer->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateSelected(); });
    grdCustomer->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdCustomer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdCustomer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCustomer->verticalHeader()->setDefaultSectionSize(20);
    iv->addWidget(grdCustomer, 1);
    auto* row = new QHBoxLayout;
    btnSelectAll = new QPushButton(QStringLiteral("全选[&A]"), info);
    btnSelectNone = new QPushButton(QStringLiteral("全不选[&N]"), info);
    btnInvert = new QPushButton(QStringLiteral("反选[&R]"), info);
    lblSelected = new QLabel(info);
    btnOK = new QPushButton(QStringLiteral("确定"), info);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), info);
    for (QPushButton* b : {btnSelectAll, btnSelectNone, btnInvert, btnOK, btnCancel})
        b->setAutoDefault(false);
    row->addWidget(btnSelectAll);
    row->addWidget(btnSelectNone);
    row->addWidget(btnInvert);
    row->addWidget(lblSelected, 1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    iv->addLayout(row);
    h->addWidget(info, 3);

    if (MmsDM) {
        try {
            FillTree(tvGroup,
                     ReadTreeRows(MmsDM->MainCon, QStringLiteral("select * from TCustomerGroupType order by FCGTID"),
                                  QStringLiteral("FParentID"), QStringLiteral("FName"), QStringLiteral("FCGTID")),
                     QStringLiteral("所有联系人"), false);
        } catch (const std::exception& e) {
            WriteErrorLog(QStringLiteral("TfrmMmsChooseCustomer.FormShow Error ") + QString::fromUtf8(e.what()));
        }
    }
    if (tvGroup->topLevelItemCount() > 0)
        tvGroup->setCurrentItem(tvGroup->topLevelItem(0));
    FillGrid();

    connect(tvGroup, &QTreeWidget::itemClicked, this, [this] { FillGrid(); });
    connect(rbOnlyGroup, &QRadioButton::clicked, this, [this] { FillGrid(); });
    connect(rbWithSubs, &QRadioButton::clicked, this, [this] { FillGrid(); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { GridSelectAll(grdCustomer); });
    connect(btnSelectNone, &QPushButton::clicked, this, [this] { grdCustomer->clearSelection(); });
    connect(btnInvert, &QPushButton::clicked, this, [this] { GridInvertSelect(grdCustomer); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded("TfrmMmsChooseCustomer.btnOKClick", [this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmMmsChooseCustomer::FillGrid()
{
    if (!MmsDM)
        return;
    THourglass busy;
    QTreeWidgetItem* cur = tvGroup->currentItem();
    const int group = cur ? cur->data(0, TreeIdRole).toInt() : 0;
    QSqlQuery query(MmsDM->MainCon);
    QString failed;
    try {
        TContactQuery q = ContactsOfGroup(MmsDM->MainCon, group, rbWithSubs->isChecked());
        q.Sql.replace(QStringLiteral("select *"), QStringLiteral("select ") + columnList());
        query.prepare(q.Sql);
        for (int i = 0; i < q.Values.size(); ++i)
            query.bindValue(QStringLiteral(":a") + QString::number(i + 1), q.Values[i]);
        if (!query.exec())
            failed = DbErrorText(query.lastError());
    } catch (const EDbError& e) {
        failed = e.Message();
    }
    // An empty list read from a failed statement would look like a group without contacts.
    if (!failed.isEmpty()) {
        model->clear();
        UpdateSelected();
        ShowMsg(failed, QStringLiteral("提示"), mtError, mbOK, this);
        return;
    }
    model->setQuery(std::move(query));
    while (model->canFetchMore())
        model->fetchMore();
    for (int i = 0; i < kColumns.size(); ++i)
        model->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(kColumns[i].second));
    UpdateSelected();
}

void TfrmMmsChooseCustomer::UpdateSelected()
{
    lblSelected->setText(QStringLiteral("选择%1行").arg(grdCustomer->selectionModel()->selectedRows().size()));
}

void TfrmMmsChooseCustomer::btnOKClick()
{
    QModelIndexList rows = grdCustomer->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    if (model->rowCount() == 0 || rows.isEmpty())
        return;
    btnOK->setEnabled(false);
    THourglass busy;
    QStringList mobiles;
    for (const QModelIndex& r : rows)
        mobiles << model->data(model->index(r.row(), 2)).toString();
    btnOK->setEnabled(true);
    const QString text = PickedNumbers(mobiles);
    if (text.isEmpty()) {
        ShowMsg(QStringLiteral("所选联系人中没有有效的手机号码！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        return;
    }
    Numbers = text;
    accept();
}

bool ShowMmsChooseCustomer(QString* numbers)
{
    TfrmMmsChooseCustomer f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *numbers = f.Numbers;
    return true;
}

} // namespace Zimbrel
