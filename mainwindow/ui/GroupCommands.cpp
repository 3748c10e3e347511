/*
 * Group commands of the contacts pane: adding a child or sibling group, renaming in place,
 * deleting, exporting the grid, filling name initials, and the popup's send and import entries.
 * InstallGroupCommands wires each to its button and to the popup item of the same text. A new or
 * renamed group is edited in the tree: BeginEdit records the node's id and stored name in two file
 * globals, and itemChanged reaches Edited, which writes only that node's change and then clears
 * the id.
 */
#include "mainwindow/ui/GroupCommands.h"

#include "contacts/ContactExport.h"
#include "contacts/ContactListModel.h"
#include "contacts/ContactsSql.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomerGroup.h"
#include "contacts/ui/Address.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "contacts/ui/InsertInfo.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/XlsCutNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "core/ui/UserWriteUi.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/Main.h"
#include "platform/XlsWriter.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace {

const QString Caption = QStringLiteral("提示");
const QString DeleteAsk = QStringLiteral(
    "您确定要删除您选择的分组吗？同时删除分组下所有联系人信息？\r是：删除分组同时删除该分组下联系人信息\r否：只删除分组\r取消：取消删除");

Tfram_Address* addressFrame(Tfrm_Main* m)
{
    return qobject_cast<Tfram_Address*>(m->Frame(Tfrm_Main::FrameAddress));
}

qint64 NodeId(const QTreeWidgetItem* n) { return n ? n->data(0, TreeIdRole).toLongLong() : 0; }

// Where the in-place edit of a new or renamed group writes back, and the name it has stored.
qint64 g_editedGroupId = 0;
QString g_editedStored;

void BeginEdit(Tfrm_Main* m, QTreeWidgetItem* n)
{
    // Set before the edit is known: the flag's own change is no edit to write.
    n->setFlags(n->flags() | Qt::ItemIsEditable);
    g_editedGroupId = NodeId(n);
    g_editedStored = n->text(0);
    m->cxTreeView2->setFocus();
    m->cxTreeView2->setCurrentItem(n);
    m->cxTreeView2->editItem(n, 0);
}

void AddGroup(Tfrm_Main* m, bool sibling)
{
    QTreeWidgetItem* sel = m->cxTreeView2->currentItem();
    if (!sel)
        return;
    // A sibling goes under the selection's parent (top level when it has none); a child goes under
    // the selection, except under the root of id 0, where it is added at top level with parent id
    // 0.
    QTreeWidgetItem* parent = sibling ? sel->parent() : (NodeId(sel) == 0 ? nullptr : sel);
    const qint64 parentId = NodeId(parent);
    QString name;
    qint64 id = 0;
    // A refused add asks again with the name as typed.
    for (;;) {
        // Cancelling the name dialog ends the add with nothing stored.
        if (!InputGroupName(name))
            return;
        try {
            id = TGroupStore(ContactsMainDb()).Add(name, parentId);
            break;
        } catch (const std::exception& e) {
            ReportContactsError(sibling ? "Tfrm_Main.cxButton13Click insert" : "Tfrm_Main.cxButton4Click",
                                ErrorText(e));
        }
    }
    // The node is made only after the store accepted the name; Edited ignores these setup writes,
    // as the new id is not yet the edited one.
    auto* n = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m->cxTreeView2);
    n->setText(0, name);
    n->setData(0, TreeIdRole, int(id));
    n->setData(0, TreeImageRole, parent ? 1 : 0);
    BeginEdit(m, n);
}

void RenameGroup(Tfrm_Main* m)
{
    QTreeWidgetItem* sel = m->cxTreeView2->currentItem();
    if (!sel || NodeId(sel) == 0)
        return;
    // The rename is written only when the in-place edit ends, in Edited.
    if (ShowMsg(QStringLiteral("您确定要修改您选择的分组吗？"), Caption, mtConfirmation, mbOKCancel) != mrOk)
        return;
    BeginEdit(m, sel);
}

void Edited(Tfrm_Main* m, QTreeWidgetItem* n)
{
    if (g_editedGroupId == 0 || NodeId(n) != g_editedGroupId)
        return;
    const qint64 id = g_editedGroupId;
    // Cleared before the flag change below, whose itemChanged would otherwise write the name
    // again.
    g_editedGroupId = 0;
    n->setFlags(n->flags() & ~Qt::ItemIsEditable);
    const QString typed = n->text(0);
    try {
        TGroupStore(ContactsMainDb()).Rename(id, typed);
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_Main.cxTreeView2Edited update", ErrorText(e));
        // Nothing renamed: the node shows its stored name, the editor opens again with what was typed.
        ReopenRename(m->cxTreeView2, n, g_editedStored, typed, [m](QTreeWidgetItem* item) { BeginEdit(m, item); });
    }
}

void DeleteGroup(Tfrm_Main* m)
{
    QTreeWidgetItem* sel = m->cxTreeView2->currentItem();
    if (!sel || NodeId(sel) == 0)
        return;
    if (sel->childCount() > 0) {
        ShowMsg(QStringLiteral("您所选择的分组包含子组，请先删除子组！"), Caption, mtWarning, mbOK);
        return;
    }
    const int answer = ShowMsg(DeleteAsk, Caption, mtConfirmation, mbYesNoCancel);
    // Yes deletes the group with its contacts, No the group alone; Cancel or a closed box does
    // nothing.
    if (answer != mrYes && answer != mrNo)
        return;
    try {
        TGroupStore store(ContactsMainDb());
        // One transaction either way: after a failure nothing is gone and the node stays.
        if (answer == mrYes)
            store.DeleteWithContacts(NodeId(sel));
        else
            store.Delete(NodeId(sel));
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_Main.cxButton6Click Error " + ErrorText(e));
        ShowMsg(ErrorText(e), Caption, mtWarning, mbOK);
        return;
    }
    // The node goes only after the store succeeded.
    delete sel;
    if (AddressHooks().contactsChanged)
        AddressHooks().contactsChanged();
    if (Tfram_Address* f = addressFrame(m))
        f->RefreshGrid();
}

void ExportGroup(Tfrm_Main* m)
{
    Tfram_Address* f = addressFrame(m);
    if (!f)
        return;
    const QString path = ChooseSaveFile(m, QString(), QStringLiteral("Excel文件(*.xls)"));
    if (path.isEmpty())
        return;
    THourglass busy;
    TContactListModel* model = f->Model();
    QStringList captions;
    // Only the model's view columns are exported, with their header captions and each cell's
    // display text.
    for (int c = 0; c < model->ViewColumnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QList<QVariantList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QVariantList v;
        for (int c = 0; c < model->ViewColumnCount(); ++c)
            v << model->data(model->index(r, c), Qt::DisplayRole).toString();
        rows << v;
    }
    QString error;
    int cut = 0;
    // Example: "list" is saved as "list.xls", while "list.XLS" is kept as chosen.
    const QString target = path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ? path : path + ".xls";
    if (!ExportGridToXls(target, captions, rows, &error, QStringLiteral("Sheet1"), &cut)) {
        ShowMsg(error, Caption, mtError, mbOK);
        return;
    }
    ShowMsg(WithCutCellsNote(QStringLiteral("导出成功！"), cut, QStringLiteral("Tfrm_Main.ExportGroup"), target), Caption,
            mtInformation, mbOK);
}

void Refill()
{
    THourglass busy;
    try {
        RefillNameInitials(ContactsMainDb(), [](int done, int) {
            // Events are pumped at every 500th step (500, 1000, ...), so the window repaints
            // during a long refill.
            if (done % 500 == 0)
                QCoreApplication::processEvents();
        });
    } catch (const std::exception& e) {
        WriteErrorLog("Tfrm_Main.dxBarButton42Click Error" + ErrorText(e));
        ShowMsg(QStringLiteral("初始化快速导航失败！"), Caption, mtInformation, mbOK);
        return;
    }
    ShowMsg(QStringLiteral("初始化快速导航成功！"), Caption, mtInformation, mbOK);
}

QAction* PopupItem(Tfrm_Main* m, const QString& text)
{
    // Matched by exact text; the first match wins, none gives nullptr.
    for (QAction* a : m->PopupMenu2->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

void InstallGroupCommands(Tfrm_Main* m)
{
    // Connects one guarded handler to the button and to the popup item of the given text, enabling
    // each; a null button or a missing item is skipped.
    auto wire = [m](QPushButton* b, const QString& popup, const char* where, void (*fn)(Tfrm_Main*)) {
        auto run = [m, where, fn] { Guarded(where, [m, fn] { fn(m); }); };
        if (b) {
            b->setEnabled(true);
            QObject::connect(b, &QPushButton::clicked, m, run);
        }
        if (QAction* a = PopupItem(m, popup)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, m, run);
        }
    };
    wire(m->cxButton4, "添加子组", "Tfrm_Main.cxButton4Click", [](Tfrm_Main* w) { AddGroup(w, false); });
    wire(m->cxButton13, "添加同级组", "Tfrm_Main.cxButton13Click", [](Tfrm_Main* w) { AddGroup(w, true); });
    wire(m->cxButton5, "修改分组", "Tfrm_Main.cxButton5Click", RenameGroup);
    wire(m->cxButton6, "删除分组", "Tfrm_Main.cxButton6Click", DeleteGroup);
    wire(nullptr, "群发短信", "Tfrm_Main.N17Click", [](Tfrm_Main* w) {
        if (Tfram_Address* f = addressFrame(w))
            f->SendAllStandard();
    });
    wire(nullptr, "发送个性短信", "Tfrm_Main.N19Click", [](Tfrm_Main* w) {
        if (Tfram_Address* f = addressFrame(w))
            f->SendAllPersonal();
    });
    wire(nullptr, "群发长信", "Tfrm_Main.N20Click", [](Tfrm_Main* w) {
        if (Tfram_Address* f = addressFrame(w))
            f->SendAllLong();
    });
    if (m->GroupLongSmsItem) {
        // The long-SMS item is marked handled and enabled only as LongSmsCommandsEnabled allows.
        m->GroupLongSmsItem->setProperty("handled", true);
        m->GroupLongSmsItem->setEnabled(m->LongSmsCommandsEnabled());
    }
    wire(nullptr, "导出联系人信息", "Tfrm_Main.N11Click", ExportGroup);
    wire(nullptr, "导入联系人信息", "Tfrm_Main.N12Click", [](Tfrm_Main* w) {
        // Contacts are reloaded only when the import returns true, but the grid is read again
        // either way.
        if (ShowInsertInfo(CurrentGroup().Id) && AddressHooks().contactsChanged)
            AddressHooks().contactsChanged();
        if (Tfram_Address* f = addressFrame(w))
            f->RefreshGrid();
    });
    m->SetCommandHandler(QStringLiteral("dxBarButton42Click"), [] { Guarded("Tfrm_Main.dxBarButton42Click", Refill); });
    QObject::connect(m->cxTreeView2, &QTreeWidget::itemChanged, m,
                     [m](QTreeWidgetItem* n, int) { Guarded("Tfrm_Main.cxTreeView2Edited", [m, n] { Edited(m, n); }); });
    QObject::connect(m->cxTreeView2, &QWidget::customContextMenuRequested, m, [m](const QPoint& p) {
        // The point is mapped from the tree's viewport to screen coordinates.
        m->PopupMenu2->popup(m->cxTreeView2->viewport()->mapToGlobal(p));
    });
}
