/*
 * Drives the contacts pane of the main window: it fills the view choice and the group tree, and
 * tells the address frame which view and which rows to show. The combo box cxComboBox1 and the
 * list LV are filled side by side, so row i of LV holds the id of the view named at index i.
 * InstallAddressBook creates the frame, connects the pane, tree and button signals, and at install
 * reads the current group once. A shared installedRows then lets the first ContactsPaneShown skip
 * a second read of those same rows.
 */
#include "mainwindow/ui/AddressPane.h"

#include "contacts/AddressQuery.h"
#include "contacts/GridViews.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomer.h"
#include "contacts/ui/Address.h"
#include "contacts/ui/DefineField.h"
#include "contacts/ui/GroupTree.h"
#include "contacts/ui/InsertInfo.h"
#include "contacts/ui/OutInfo.h"
#include "contacts/ui/SetGridView.h"
#include "contacts/ui/SmsChooseCustomer.h"
#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/ui/Hourglass.h"
#include "core/ui/TreeFill.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/GroupCommands.h"
#include "mainwindow/ui/Main.h"

#include <QComboBox>
#include <QDebug>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace {

Tfram_Address* addressFrame(Tfrm_Main* m)
{
    return qobject_cast<Tfram_Address*>(m->Frame(Tfrm_Main::FrameAddress));
}

void GetView(Tfrm_Main* m)
{
    const QList<TViewInfo> views = TGridViewStore(DM->MainCon).Views();
    // Both lists are cleared and rebuilt in one loop, so index i of the combo and row i of LV
    // always name the same view; the blocker keeps the refill from emitting the combo's signals.
    QSignalBlocker block(m->cxComboBox1);
    m->cxComboBox1->clear();
    m->LV->clear();
    int chosen = 0;
    for (int i = 0; i < views.size(); ++i) {
        m->cxComboBox1->addItem(views[i].name.trimmed());
        auto* item = new QListWidgetItem(QString::number(views[i].id), m->LV);
        item->setData(Qt::UserRole, views[i].isDefault ? QStringLiteral("1") : QStringLiteral("0"));
        // A default view's index becomes the selection; with no default, index 0 is chosen.
        if (views[i].isDefault && chosen == 0)
            chosen = i;
    }
    if (!views.isEmpty())
        m->cxComboBox1->setCurrentIndex(chosen);
}

// The view chosen in the pane; 0 when none.
int ChosenView(Tfrm_Main* m)
{
    const int i = m->cxComboBox1->currentIndex();
    // Example: combo index 2 reads LV row 2, whose text " 17 " gives 17; an index of -1 (empty
    // combo), one past LV's end, or text that is no number gives 0.
    return i < 0 || i >= m->LV->count() ? 0 : m->LV->item(i)->text().trimmed().toInt();
}

void ApplyView(Tfrm_Main* m)
{
    const int view = ChosenView(m);
    if (view == 0)
        return;
    if (Tfram_Address* f = addressFrame(m))
        f->GetGridView(view);
}

void ReadGroupTree(Tfrm_Main* m)
{
    // ReadTree2 gets the group table ordered by FCGTID, the parent field FParentID, the root
    // caption 所有联系人, the text field FName and the id field FCGTID.
    ReadTree2(QStringLiteral("select * from TCustomerGroupType order by FCGTID"), QStringLiteral("FParentID"),
              m->cxTreeView2, QStringLiteral("所有联系人"), QStringLiteral("FName"), QStringLiteral("FCGTID"));
    m->cxTreeView2->expandAll();
}

// reload false: the grid already holds the current group's rows, read a moment ago.
void ContactsPaneClick(Tfrm_Main* m, bool reload = true)
{
    // The view is applied before the grid reads rows, so the rows come in the chosen columns.
    m->BringToFront(Tfrm_Main::FrameAddress);
    if (Tfram_Address* f = addressFrame(m))
        Tfrm_Main::SetFrameCaption(f, LoginState().ServiceInfo);
    GetView(m);
    ApplyView(m);
    ReadGroupTree(m);
    // The rows of the current group (all contacts at start) show without a click on the tree.
    if (QTreeWidgetItem* n = FindNodeByID2(m->cxTreeView2, CurrentGroup().Id))
        m->cxTreeView2->setCurrentItem(n);
    if (Tfram_Address* f = addressFrame(m); f && reload)
        f->RefreshGrid();
}

void GroupClick(Tfrm_Main* m)
{
    QTreeWidgetItem* node = m->cxTreeView2->currentItem();
    Tfram_Address* f = addressFrame(m);
    if (!node || !f)
        return;
    THourglass busy;
    // The clicked node becomes the current group, which the grid refresh and the add and import
    // commands read.
    CurrentGroup().Id = node->data(0, TreeIdRole).toInt();
    CurrentGroup().Name = node->text(0);
    // The root (id 0), a leaf, or cxRadioButton2 unchecked shows the current group alone through
    // RefreshGrid; otherwise the node's whole subtree is shown.
    if (CurrentGroup().Id == 0 || !m->cxRadioButton2->isChecked() || node->childCount() == 0) {
        f->RefreshGrid();
        return;
    }
    QString ids = QString::number(CurrentGroup().Id);
    // GetTreeNodeID appends the subtree's ids to the string; for example "5" may become "5,7,9",
    // giving groups 5, 7 and 9 for one statement.
    GetTreeNodeID(node, ids);
    QList<int> groups;
    for (const QString& id : ids.split(QLatin1Char(',')))
        groups << id.toInt();
    const TAddressStatement s = GroupsStatement(groups);
    qDebug().noquote() << QStringLiteral("显示子分组：") + s.SelectAll();
    f->OpenStatement(s);
}

} // namespace

void InstallAddressBook(Tfrm_Main* m)
{
    QPointer<Tfrm_Main> w(m);
    // The group whose rows the grid read when it was installed, until anything else
    // reads or changes them: the window's first show then reads all keys only once.
    auto installedRows = std::make_shared<std::optional<int>>();
    // Forgets the installed read, so the next pane show reads again, and, while the window lives,
    // reloads the black list and refills the group tree.
    AddressHooks().contactsChanged = [w, installedRows] {
        installedRows->reset();
        if (!w)
            return;
        w->GetBlackList(MainState().BlackList);
        if (w->cxTreeView2) {
            FillGroupTree(w->cxTreeView2, RootGroupName, false);
            w->cxTreeView2->expandAll();
        }
    };
    // False, with *id untouched, when the window or tree is gone or no node is current.
    AddressHooks().selectedTreeGroup = [w](int* id) {
        QTreeWidgetItem* n = w && w->cxTreeView2 ? w->cxTreeView2->currentItem() : nullptr;
        if (!n)
            return false;
        *id = int(NodeGroupId(n));
        return true;
    };
    auto* frame = new Tfram_Address;
    m->SetFrame(Tfrm_Main::FrameAddress, frame);
    m->cxRadioButton1->setChecked(true);

    QObject::connect(m, &Tfrm_Main::ContactsPaneShown, m, [m, installedRows] {
        // Example: the install read group 0 and the pane is first shown with CurrentGroup().Id
        // still 0, so reload is false; the reset makes every later show read again.
        const bool reload = *installedRows != CurrentGroup().Id;
        installedRows->reset();
        Guarded("Tfrm_Main.dxnvbrgrpNavBarMainGroup2Click", [m, reload] { ContactsPaneClick(m, reload); });
    });
    QObject::connect(m, &Tfrm_Main::PaneClicked, m, [m, installedRows](int pane) {
        // Any pane click drops the installed read; pane 0 is the contacts pane.
        installedRows->reset();
        if (pane == 0)
            Guarded("Tfrm_Main.dxnvbrgrpNavBarMainGroup2Click", [m] { ContactsPaneClick(m); });
    });
    QObject::connect(m->cxComboBox1, qOverload<int>(&QComboBox::activated), m, [m](int) {
        Guarded("Tfrm_Main.cxComboBox1Click", [m] {
            ApplyView(m);
            if (Tfram_Address* f = addressFrame(m))
                f->RefreshGrid();
        });
    });
    QObject::connect(m->cxButton12, &QPushButton::clicked, m, [m] {
        Guarded("Tfrm_Main.cxButton12Click", [m] {
            // The lists are refilled only when the view dialog returns true, since views may have
            // been added, renamed or removed.
            if (ShowSetGridView()) {
                GetView(m);
                ApplyView(m);
                if (Tfram_Address* f = addressFrame(m))
                    f->RefreshGrid();
            }
        });
    });
    m->cxButton12->setEnabled(true);
    InstallContactPicker();
    InstallGroupCommands(m);
    // A picker opened once this window is gone reads no view instead of a dead window.
    SetPickerViewSource([w = QPointer<Tfrm_Main>(m)] { return w ? ChosenView(w) : 0; });
    QObject::connect(m->cxTreeView2, &QTreeWidget::itemClicked, m,
                     [m] { Guarded("Tfrm_Main.cxTreeView2Click", [m] { GroupClick(m); }); });

    m->SetCommandHandler(QStringLiteral("cxButton3Click"), [m] {
        Guarded("Tfrm_Main.cxButton3Click", [m] {
            // At the root (id 0) the add form gets no preset group.
            const QString ids = CurrentGroup().Id ? QString::number(CurrentGroup().Id) : QString();
            const QString names = CurrentGroup().Id ? CurrentGroup().Name : QString();
            if (ShowAddCustomer(1, ids, names) && addressFrame(m))
                addressFrame(m)->RefreshGrid();
        });
    });
    m->SetCommandHandler(QStringLiteral("dxBarButton24Click"), [m] {
        Guarded("Tfrm_Main.dxBarButton24Click", [m] {
            if (!ShowInsertInfo(CurrentGroup().Id))
                return;
            if (AddressHooks().contactsChanged) // the black list and the group tree
                AddressHooks().contactsChanged();
            if (Tfram_Address* f = addressFrame(m))
                f->RefreshGrid();
        });
    });
    m->SetCommandHandler(QStringLiteral("dxBarButton25Click"), [] { Guarded("Tfrm_Main.dxBarButton25Click", [] { ShowOutInfo(); }); });
    m->SetCommandHandler(QStringLiteral("dxBarButton14Click"), [m] {
        Guarded("Tfrm_Main.dxBarButton14Click", [m] {
            if (ShowDefineField()) {
                ApplyView(m);
                if (Tfram_Address* f = addressFrame(m))
                    f->RefreshGrid();
            }
        });
    });
    // With no open main connection nothing is read here; installedRows stays empty, so the first
    // pane show reads.
    if (DM && DM->MainCon.isOpen())
        Guarded("Tfrm_Main.InstallAddressBook", [m, frame, installedRows] {
            // installedRows is set, and the modelReset handler connected, only after this read, so
            // the read's own reset does not clear it at once.
            ContactsPaneClick(m);
            *installedRows = CurrentGroup().Id;
            // Rows read or columns built anew in between (a search, a view): read again.
            QObject::connect(frame->cxGrid1->model(), &QAbstractItemModel::modelReset, m,
                             [installedRows] { installedRows->reset(); });
        });
}
