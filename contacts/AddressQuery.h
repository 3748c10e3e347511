// The address book's row statements: current group, A-Z letter, search.
#pragma once

#include "contacts/ContactsSql.h"

#include <QString>

// A statement over TCustomer rows: "from" part, optional condition, bound values.
struct TAddressStatement {
    QString from;       // "TCustomer" or the group join
    QString where;      // condition without "where", may be empty
    TBinds binds;
    // "select * from ..." as the grid's query would run it.
    QString SelectAll() const;
    // Only the keys, in key order.
    QString SelectIds() const;
};

// Search field combo entries.
enum TSearchField { sfdAll = 0, sfdName = 1, sfdSex = 2, sfdMobile = 3, sfdCompany = 4 };

TAddressStatement GroupStatement(int groupId);
// Contacts of any of the groups; one in several of them comes once per group.
TAddressStatement GroupsStatement(const QList<int>& groupIds);
// The statement narrowed to contacts that are not blocked.
TAddressStatement UnblockedOnly(TAddressStatement statement);
TAddressStatement AlphaStatement(const QString& letter);
TAddressStatement SearchStatement(int fieldIndex, const QString& text);
