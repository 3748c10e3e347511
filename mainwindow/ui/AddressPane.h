// The contacts pane of the main window: view choice, group tree and the
// address-book frame it drives.
#pragma once

#include "contacts/ui/GroupTree.h" // GetTreeNodeID

class Tfrm_Main;
class QTreeWidgetItem;
class QString;

void InstallAddressBook(Tfrm_Main* main);

