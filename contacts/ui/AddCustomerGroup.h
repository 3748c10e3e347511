// pAddCustomerGroup: the group editor Tfrm_AddCustomerGroup.
#pragma once

#include <QString>

// mode 1 edit the tree, 2 move, 3 copy the contacts (ids one a line) into the ticked groups.
bool ShowAddCustomerGroup(int mode, const QString& contactIds = {}, qint64 sourceGroupId = 0);

// Asks for a new group's name; true, with the trimmed name, when closed with OK.
bool InputGroupName(QString& name);
