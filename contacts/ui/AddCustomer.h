// pAddCustomer: the contact editor Tfrm_AddCustomer.
#pragma once

#include <QString>

// mode 1 add, 2 edit, 3 view. Mode 1 takes a preset group (ids and names joined
// with ",") and a preset mobile; modes 2 and 3 the contact's id and groups.
bool ShowAddCustomer(int mode, const QString& groupIds = {}, const QString& groupNames = {}, qint64 contactId = 0,
                     const QString& mobile = {});
