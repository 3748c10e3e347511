// Where a grid stood: its selected rows and current row by key, and how far it was
// scrolled. Taken before its rows are read again (the database file was replaced)
// and put back afterwards, so the user finds the rows where they were.
#pragma once

#include <QList>
#include <QVariant>
#include <functional>

class QAbstractItemView;

struct TGridPlace {
    QList<QVariant> Selected;
    QVariant Current;
    int CurrentColumn = 0;
    int Scroll = 0;
};

// key(row): the row's key (an invalid QVariant for none).
using TGridRowKey = std::function<QVariant(int row)>;
TGridPlace KeepGridPlace(const QAbstractItemView* view, const TGridRowKey& key);
// Selects the rows whose keys were selected, makes the current one current again
// and scrolls back; rows gone since are left out.
void RestoreGridPlace(QAbstractItemView* view, const TGridPlace& place, const TGridRowKey& key);
