// Group trees of the contact forms: filled from TCustomerGroupType in id order.
#pragma once

#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

inline constexpr int GroupIdRole = 0x0100; // Qt::UserRole

// Fills the tree; a root caption adds a first top-level node of id 0.
// A group whose parent is missing goes to the top level. Checkable nodes start unticked.
void FillGroupTree(QTreeWidget* tree, const QString& rootCaption, bool checkable);
qint64 NodeGroupId(const QTreeWidgetItem* item);
// Appends the ids below node, depth first, parent before children.
void GetTreeNodeID(QTreeWidgetItem* node, QString& ids);
// Every node in tree order (pre-order).
QList<QTreeWidgetItem*> TreeNodes(QTreeWidget* tree);
