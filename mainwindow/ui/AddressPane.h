// The contacts pane of the main window: view choice, group tree and the
// address-book frame it drives.
#pragma once

class Tfrm_Main;
class QTreeWidgetItem;
class QString;

void InstallAddressBook(Tfrm_Main* main);
// Appends the ids below node, depth first, parent before children.
void GetTreeNodeID(QTreeWidgetItem* node, QString& ids);
