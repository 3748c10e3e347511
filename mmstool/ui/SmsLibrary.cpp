#include "mmstool/ui/SmsLibrary.h"

#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsDepot.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/ui/MmsUi.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace Zimbrel {

namespace {
QSqlDatabase libDb() { return MmsDM ? MmsDM->MainCon : QSqlDatabase(); }
} // namespace

TfrmSmsLibrary::TfrmSmsLibrary(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmSmsLibrary"));
    setWindowTitle(QStringLiteral("短语库"));
    NoBorderIcons(this);
    auto* v = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    tools->addWidget(btnOK);
    tools->addWidget(btnCancel);
    tools->addStretch();
    v->addLayout(tools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    tvGroup = new QTreeWidget(split);
    tvGroup->setHeaderHidden(true);
    auto* right = new QWidget(split);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    grdSms = new QTableView(right);
    model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({QStringLiteral("FLSID"), QStringLiteral("短语内容")});
    grdSms->setModel(model);
    grdSms->setColumnHidden(0, true);
    grdSms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSms->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSms->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSms->horizontalHeader()->setStretchLastSection(true);
    grdSms->verticalHeader()->setDefaultSectionSize(20);
    rv->addWidget(grdSms, 1);
    mmoSms = new QPlainTextEdit(right);
    mmoSms->setMaximumHeight(90);
    rv->addWidget(mmoSms);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);
    resize(640, 420);

    connect(tvGroup, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        Guarded("TfrmSmsLibrary.tvGroupClick", [&] { tvGroupClick(node); });
    });
    connect(grdSms, &QTableView::clicked, this, [this](const QModelIndex& i) { grdSmsCellClick(i.row()); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSmsLibrary::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!e->spontaneous())
        LoadGroups();
}

void TfrmSmsLibrary::LoadGroups()
{
    tvGroup->clear();
    model->removeRows(0, model->rowCount());
    tvGroup->addTopLevelItem(new QTreeWidgetItem(QStringList{AllPhrasesCaption}));
    tvGroup->topLevelItem(0)->setData(0, TreeIdRole, 0);
    tvGroup->topLevelItem(0)->setData(0, TreeImageRole, 0);
    try {
        FillTree(tvGroup,
                 ReadTreeRows(libDb(), LibSmsTypeSql, QStringLiteral("FLibSmsTypeParentID"),
                              QStringLiteral("FLibSmsTypeName"), QStringLiteral("FLSTID")),
                 QString(), false);
    } catch (const std::exception& e) {
        DebugOut(QStringLiteral("TfrmSmsLibrary.FormShow Error ") + QString::fromUtf8(e.what()));
    }
    const QIcon top = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon category = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    for (QTreeWidgetItemIterator it(tvGroup); *it; ++it)
        (*it)->setIcon(0, (*it)->data(0, TreeImageRole).toInt() == 0 ? top : category);
}

void TfrmSmsLibrary::tvGroupClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    node->setExpanded(true);
    model->removeRows(0, model->rowCount());
    for (const TLibSmsRow& r : ReadLibSms(libDb(), node->data(0, TreeIdRole).toLongLong())) {
        auto* id = new QStandardItem(QString::number(r.Id));
        auto* text = new QStandardItem(r.Content);
        model->appendRow({id, text});
    }
}

void TfrmSmsLibrary::grdSmsCellClick(int row)
{
    if (row < 0 || row >= model->rowCount())
        return;
    const QVariant v = model->data(model->index(row, 1));
    if (v.isNull())
        return;
    mmoSms->setPlainText(v.toString().trimmed());
}

void TfrmSmsLibrary::btnOKClick()
{
    Phrase = mmoSms->toPlainText().trimmed();
    accept();
}

bool ShowSmsLibrary(QString* text)
{
    TfrmSmsLibrary f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *text = f.Phrase;
    return true;
}

} // namespace Zimbrel
