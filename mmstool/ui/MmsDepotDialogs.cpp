#include "mmstool/ui/MmsDepotDialogs.h"

#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDepot.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsUi.h"
#include "platform/FileModes.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace Zimbrel {

namespace {
const QString kCaption = QStringLiteral("提示");
} // namespace

// --- new group -------------------------------------------------------------------

TfrmMmsGroup::TfrmMmsGroup(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmMmsGroup"));
    setWindowTitle(QStringLiteral("添加彩信分组"));
    NoBorderIcons(this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("请输入彩信分组名："), this));
    edtMmsGroupName = new QLineEdit(this);
    v->addWidget(edtMmsGroupName);
    v->addLayout(OkCancelRow(this, &btnOK, &btnCancel));
    resize(300, 110);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(edtMmsGroupName, &QLineEdit::returnPressed, this, [this] { btnOKClick(); });
}

void TfrmMmsGroup::btnOKClick()
{
    const QString name = edtMmsGroupName->text().trimmed();
    const QString refusal = CheckNewMmsGroup(name);
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, kCaption, mtWarning, mbOK, this);
        edtMmsGroupName->setFocus();
        return;
    }
    QString error;
    if (!AddMmsGroup(name, &error)) {
        ShowMsg(error, QStringLiteral("警告"), mtWarning, mbOK, this);
        return;
    }
    accept();
}

bool ShowMmsGroup()
{
    TfrmMmsGroup f;
    return ExecDialog(f) == QDialog::Accepted;
}

// --- package choice ----------------------------------------------------------------

TfrmSelectMmsRes::TfrmSelectMmsRes(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmSelectMmsRes"));
    setWindowTitle(QStringLiteral("选择彩信资源"));
    NoBorderIcons(this);
    MakeFolders(MmsDepotPath());
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    tvMmsDepot = new QTreeWidget(this);
    tvMmsDepot->setHeaderHidden(true);
    flbMmsFiles = new QListWidget(this);
    flbMmsFiles->setSortingEnabled(true);
    h->addWidget(tvMmsDepot, 1);
    h->addWidget(flbMmsFiles, 1);
    v->addLayout(h, 1);
    v->addLayout(OkCancelRow(this, &btnOK, &btnCancel));
    resize(520, 360);

    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    auto* root = new QTreeWidgetItem(tvMmsDepot, {QStringLiteral("彩信仓库")});
    root->setIcon(0, folder);
    root->setData(0, Qt::UserRole, MmsDepotPath());
    std::function<void(QTreeWidgetItem*, const QString&)> add = [&](QTreeWidgetItem* parentItem, const QString& path) {
        for (const QString& d : ListSubDirs(path)) {
            const QString sub = path + d + QLatin1Char('/');
            // A linked folder could lead back up the tree.
            if (QFileInfo(path + d).isSymLink())
                continue;
            auto* item = new QTreeWidgetItem(parentItem, {d});
            item->setIcon(0, folder);
            item->setData(0, Qt::UserRole, sub);
            add(item, sub);
        }
    };
    add(root, MmsDepotPath());
    root->setExpanded(true);
    tvMmsDepot->setCurrentItem(root);
    RefreshFiles();

    connect(tvMmsDepot, &QTreeWidget::currentItemChanged, this, [this] { RefreshFiles(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(flbMmsFiles, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
}

void TfrmSelectMmsRes::RefreshFiles()
{
    flbMmsFiles->clear();
    QTreeWidgetItem* cur = tvMmsDepot->currentItem();
    if (!cur)
        return;
    for (const QString& f : ListPackages(cur->data(0, Qt::UserRole).toString())) {
        auto* item = new QListWidgetItem(QFileInfo(f).fileName(), flbMmsFiles);
        item->setData(Qt::UserRole, f);
    }
}

void TfrmSelectMmsRes::btnOKClick()
{
    QListWidgetItem* cur = flbMmsFiles->currentItem();
    if (!cur || !cur->isSelected())
        return;
    ResultPath = cur->data(Qt::UserRole).toString();
    accept();
}

bool ShowSelectMmsRes(QString* path)
{
    TfrmSelectMmsRes f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *path = f.ResultPath;
    return true;
}

// --- group and name ------------------------------------------------------------------

TfrmSelectMmsGroup::TfrmSelectMmsGroup(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmSelectMmsGroup"));
    setWindowTitle(QStringLiteral("选择彩信分组"));
    NoBorderIcons(this);
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("彩信分组："), this), 0, 0);
    cbbMmsGroup = new QComboBox(this);
    cbbMmsGroup->setEditable(false);
    cbbMmsGroup->addItems(MmsGroups());
    if (cbbMmsGroup->count() > 0)
        cbbMmsGroup->setCurrentIndex(0);
    g->addWidget(cbbMmsGroup, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("彩信名："), this), 1, 0);
    edtMmsName = new QLineEdit(this);
    g->addWidget(edtMmsName, 1, 1);
    v->addLayout(g);
    v->addLayout(OkCancelRow(this, &btnOK, &btnCancel));
    resize(320, 120);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TfrmSelectMmsGroup::btnOKClick()
{
    const QString group = cbbMmsGroup->currentText().trimmed();
    const QString name = edtMmsName->text().trimmed();
    if (group.isEmpty()) {
        ShowMsg(QStringLiteral("请先选择彩信分组，如果没有请在彩信仓库管理添加彩信分组！"), kCaption, mtInformation, mbOK,
                this);
        return;
    }
    if (name.isEmpty()) {
        ShowMsg(QStringLiteral("请先输入彩信名称！"), kCaption, mtInformation, mbOK, this);
        edtMmsName->setFocus();
        return;
    }
    Group = group;
    MmsName = name;
    accept();
}

bool ShowSelectMmsGroup(QString* group, QString* name)
{
    TfrmSelectMmsGroup f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *group = f.Group;
    *name = f.MmsName;
    return true;
}

void InstallMmsDepotLaunchers()
{
    MmsManageLaunchers().ShowMmsGroup = [] { return ShowMmsGroup(); };
    MmsManageLaunchers().ShowSelectMmsRes = [](QString* path) { return ShowSelectMmsRes(path); };
}

} // namespace Zimbrel
