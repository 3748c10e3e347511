/*
 * Builds and reads the group trees of the contact forms. FillGroupTree turns the group rows of the
 * main contacts database into QTreeWidget nodes, and each node keeps its group id under
 * GroupIdRole. The other functions walk those nodes: TreeNodes lists every node pre-order through
 * collect, GetTreeNodeID joins descendant ids into a comma list, and NodeGroupId reads one node's
 * id, giving 0 for a null item.
 */
#include "contacts/ui/GroupTree.h"

#include "contacts/ContactsSql.h"
#include "contacts/Groups.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Public.h"

#include <QHash>
#include <QTreeWidget>

namespace {
// Pre-order walk: the item goes in before its children, and each child's subtree follows in full
// before the next child.
void collect(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& out)
{
    out << item;
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), out);
}
} // namespace

void FillGroupTree(QTreeWidget* tree, const QString& rootCaption, bool checkable)
{
    tree->clear();
    // Every node stores its id under GroupIdRole; when checkable, it also gets the user-checkable
    // flag and an explicit Unchecked state.
    auto makeNode = [checkable](const QString& name, qint64 id) {
        auto* n = new QTreeWidgetItem(QStringList{name});
        n->setData(0, GroupIdRole, id);
        if (checkable) {
            n->setFlags(n->flags() | Qt::ItemIsUserCheckable);
            n->setCheckState(0, Qt::Unchecked);
        }
        return n;
    };
    // The root is the first top-level node; top-level groups stand beside it.
    if (!rootCaption.isEmpty())
        tree->addTopLevelItem(makeNode(rootCaption, 0));
    auto addTop = [&](QTreeWidgetItem* n) { tree->addTopLevelItem(n); };
    try {
        QHash<qint64, QTreeWidgetItem*> byId;
        for (const TGroupRow& g : TGroupStore(ContactsMainDb()).Groups()) {
            QTreeWidgetItem* n = makeNode(g.name, g.id);
            // A parent is found only if its row came earlier, because byId.value gives null for an
            // unseen id. Example: rows (id 3, parent 5) then (id 5, parent 0) put node 3 at the
            // top level. A parentId of 0 also goes to the top level.
            QTreeWidgetItem* parent = g.parentId ? byId.value(g.parentId) : nullptr;
            if (parent)
                parent->addChild(n);
            else
                addTop(n);
            // Inserted after placement so that later rows can attach to it; a repeated id replaces
            // the entry, and later children go under the newest node.
            byId.insert(g.id, n);
        }
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TDM.ReadTree Error ") + ErrorText(e));
    }
    tree->expandAll();
}

qint64 NodeGroupId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, GroupIdRole).toLongLong() : 0;
}

QList<QTreeWidgetItem*> TreeNodes(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collect(tree->topLevelItem(i), out);
    return out;
}

// The node's own id is left out, and a comma is added only when ids already holds text. Example: a
// node with children 2 (child 7) and 4, starting from an empty string, gives "2,7,4".
void GetTreeNodeID(QTreeWidgetItem* node, QString& ids)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (!ids.isEmpty())
            ids += QLatin1Char(',');
        ids += QString::number(NodeGroupId(child));
        GetTreeNodeID(child, ids);
    }
}
