/*
 * Lets the user manage the contact group tree, or pick target groups for moving or copying
 * contacts, and also defines a small dialog that asks for one group name. New groups are stored
 * first under NewGroupName, then added as checkable nodes and opened for inline renaming. The
 * tree's itemChanged signal commits a rename only for the node held in editing_, so check ticks
 * and flag changes elsewhere are ignored. FormShow must run after Mode is set and before the
 * dialog is shown, which ShowAddCustomerGroup does.
 */
#include "contacts/ui/AddCustomerGroup.h"

#include "contacts/ContactsSql.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomerGroupForm.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString Caption = QStringLiteral("提示");

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

Tfrm_AddCustomerGroup::Tfrm_AddCustomerGroup(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_AddCustomerGroup");
    setWindowTitle(QStringLiteral("联系人分组"));
    RzCheckTree1 = new QTreeWidget(this);
    RzCheckTree1->setObjectName("RzCheckTree1");
    RzCheckTree1->setHeaderHidden(true);
    RzCheckTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxButton1 = button(QStringLiteral("添加子组"), "cxButton1", this);
    cxButton5 = button(QStringLiteral("添加同级组"), "cxButton5", this);
    btnDelete = button(QStringLiteral("删除[&D]"), "btnDelete", this);
    btnEdit = button(QStringLiteral("修改[&E]"), "btnEdit", this);
    btnClose = button(QStringLiteral("关闭[&C]"), "btnClose", this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {cxButton1, cxButton5, btnDelete, btnEdit, btnClose})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* main = new QHBoxLayout(this);
    main->addWidget(RzCheckTree1, 1);
    main->addLayout(buttons);
    resize(420, 380);

    // Each handler runs through Guarded under a "Class.Method" name, the same form of name that
    // ReportContactsError receives below.
    connect(cxButton1, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddCustomerGroup.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton5, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddCustomerGroup.cxButton5Click", [this] { cxButton5Click(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddCustomerGroup.btnDeleteClick", [this] { btnDeleteClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddCustomerGroup.btnEditClick", [this] { btnEditClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    // itemChanged also fires for check-state and flag changes, so only the node being renamed
    // leads to a commit.
    connect(RzCheckTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (item == editing_)
            Guarded("Tfrm_AddCustomerGroup.RzCheckTree1Edited", [&] { RzCheckTree1Edited(item); });
    });
}

void Tfrm_AddCustomerGroup::FormShow()
{
    FillGroupTree(RzCheckTree1, RootGroupName, true);
    // In move and copy modes the tree is only for ticking target groups, so the add and delete
    // buttons are hidden and the edit button becomes the confirm button.
    if (Mode == gmMove || Mode == gmCopy) {
        cxButton1->hide();
        btnDelete->hide();
        cxButton5->hide();
        btnEdit->setText(QStringLiteral("确定"));
    }
}

void Tfrm_AddCustomerGroup::startRename(QTreeWidgetItem* item)
{
    item->setFlags(item->flags() | Qt::ItemIsEditable); // before editing_: this emits itemChanged too
    editing_ = item;
    // The stored name and group id are kept here so that a failed rename can restore the node's
    // text and still target the right group.
    editingStored_ = item->text(0);
    EditingGroupId = NodeGroupId(item);
    RzCheckTree1->setFocus();
    RzCheckTree1->setCurrentItem(item);
    RzCheckTree1->editItem(item, 0);
}

void Tfrm_AddCustomerGroup::addGroup(bool sibling)
{
    QTreeWidgetItem* selected = RzCheckTree1->currentItem();
    if (!selected)
        return;
    // A sibling goes under the selected node's parent, and a top-level node has no parent.
    // Example: with the root node (id 0) selected, adding a child gives under = root, which the
    // next line turns into the top level.
    QTreeWidgetItem* under = sibling ? selected->parent() : selected;
    if (under && NodeGroupId(under) == 0)
        under = nullptr; // the root stands for the top level
    const qint64 parentId = NodeGroupId(under);
    qint64 id = 0;
    try {
        // The group is written to the database with the placeholder name before any node exists,
        // so a failed insert leaves the tree unchanged.
        id = TGroupStore(ContactsMainDb()).Add(NewGroupName, parentId);
    } catch (const std::exception& e) {
        ReportContactsError(sibling ? "Tfrm_AddCustomerGroup.cxButton5Click" : "Tfrm_AddCustomerGroup.cxButton1Click",
                            ErrorText(e));
        return;
    }
    auto* node = new QTreeWidgetItem(QStringList{NewGroupName});
    node->setData(0, GroupIdRole, id);
    // New nodes are checkable and unchecked, so they can be ticked as move or copy targets.
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    if (under) {
        under->addChild(node);
        under->setExpanded(true);
    } else {
        RzCheckTree1->addTopLevelItem(node);
    }
    // The user types the real name straight away, and that edit goes through RzCheckTree1Edited.
    startRename(node);
}

void Tfrm_AddCustomerGroup::cxButton1Click() { addGroup(false); }
void Tfrm_AddCustomerGroup::cxButton5Click() { addGroup(true); }

void Tfrm_AddCustomerGroup::RzCheckTree1Edited(QTreeWidgetItem* item)
{
    // editing_ is cleared before the flag change below, because that change emits itemChanged
    // again and would otherwise commit a second time.
    editing_ = nullptr;
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    const QString typed = item->text(0);
    try {
        // The id captured in startRename is used, since the item carries only its display text at
        // this point.
        TGroupStore(ContactsMainDb()).Rename(EditingGroupId, typed);
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_AddCustomerGroup.RzCheckTree1Edited", ErrorText(e));
        // Nothing renamed: the node shows its stored name, the editor opens again with what was typed.
        ReopenRename(RzCheckTree1, item, editingStored_, typed, [this](QTreeWidgetItem* i) { startRename(i); });
    }
}

void Tfrm_AddCustomerGroup::btnEditClick()
{
    if (Mode == gmMove || Mode == gmCopy) {
        QList<qint64> ticked;
        // Every node in the tree is scanned, at any depth, so ticks on nested groups count as
        // well.
        for (QTreeWidgetItem* n : TreeNodes(RzCheckTree1))
            if (n->checkState(0) == Qt::Checked)
                ticked << NodeGroupId(n);
        try {
            TGroupStore(ContactsMainDb()).MoveOrCopy(Mode, ContactIds, ticked, SourceGroupId);
        } catch (const std::exception& e) {
            ReportContactsError("Tfrm_AddCustomerGroup.btnEditClick", ErrorText(e));
            return; // nothing moved: the user may try again
        }
        reject();
        return;
    }
    QTreeWidgetItem* item = RzCheckTree1->currentItem();
    // With no selection or with the root node (id 0), there is no stored group to rename.
    if (!item || NodeGroupId(item) == 0)
        return;
    if (ShowMsg(QStringLiteral("您确定要修改您选择的分组吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    startRename(item);
}

void Tfrm_AddCustomerGroup::btnDeleteClick()
{
    QTreeWidgetItem* item = RzCheckTree1->currentItem();
    // The root node cannot be deleted for the same reason: it has id 0.
    if (!item || NodeGroupId(item) == 0)
        return;
    if (ShowMsg(QStringLiteral("您确定要删除您选择的分组吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        TGroupStore(ContactsMainDb()).Delete(NodeGroupId(item));
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_AddCustomerGroup.btnDeleteClick", ErrorText(e));
        return; // nothing deleted: the node stays, chosen
    }
    // Deleting a QTreeWidgetItem removes it from its parent and deletes its children.
    delete item; // its sub-nodes leave the tree with it
}

bool ShowAddCustomerGroup(int mode, const QString& contactIds, qint64 sourceGroupId)
{
    Tfrm_AddCustomerGroup f;
    f.Mode = mode;
    f.ContactIds = ParseIdLines(contactIds);
    f.SourceGroupId = sourceGroupId;
    // FormShow fills the tree and adapts the buttons to Mode, so it must follow the field setup
    // above.
    f.FormShow();
    return ExecDialog(f) == QDialog::Accepted;
}

Tfrm_GroupName::Tfrm_GroupName(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_GroupName");
    setWindowTitle(QStringLiteral("请输入分组名称"));
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName("cxTextEdit1");
    btnOK = button(QStringLiteral("确定[&O]"), "btnOK", this);
    // With auto-default off, Enter in the name field does not fire a default button. It reaches
    // btnOK only through the returnPressed connection below, so it is handled once.
    btnOK->setAutoDefault(false);
    btnCancel = button(QStringLiteral("取消[&C]"), "btnCancel", this);
    btnCancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("分组名称"), this));
    row->addWidget(cxTextEdit1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(row);
    main->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded("Tfrm_GroupName.btnOKClick", [this] { btnOKClick(); }); });
    connect(cxTextEdit1, &QLineEdit::returnPressed, btnOK, &QPushButton::click);
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    adjustSize();
    // The dialog is centred on the primary screen's available area, and is left where it is if no
    // screen is reported.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void Tfrm_GroupName::btnOKClick()
{
    // Surrounding blanks are dropped, so "  " counts as empty: the message is shown and the dialog
    // stays open.
    GroupName = cxTextEdit1->text().trimmed();
    if (GroupName.isEmpty()) {
        ShowMsg(QStringLiteral("请输入分组名称！"), Caption, mtInformation, mbOK, this);
        return;
    }
    accept();
}

// name is both the preset text and the result. It is overwritten only when the user confirms; on
// cancel it is left as it was and false is returned.
bool InputGroupName(QString& name)
{
    Tfrm_GroupName f;
    f.cxTextEdit1->setText(name);
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    name = f.GroupName;
    return true;
}
