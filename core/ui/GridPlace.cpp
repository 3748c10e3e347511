/*
 * Saves a view's selected rows, current cell and vertical scroll position, then puts them back
 * after the model is reloaded. Rows are identified by keys from the caller's function, not by row
 * number. KeepGridPlace records these keys. RestoreGridPlace compares them as strings while
 * walking the rows in a single pass, stopping once every key and the current row have been found.
 */
#include "core/ui/GridPlace.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelectionModel>
#include <QScrollBar>

TGridPlace KeepGridPlace(const QAbstractItemView* view, const TGridRowKey& key)
{
    TGridPlace p;
    if (!view || !view->model())
        return p;
    if (const QItemSelectionModel* s = view->selectionModel())
        for (const QModelIndex& i : s->selectedRows())
            p.Selected << key(i.row());
    const QModelIndex cur = view->currentIndex();
    if (cur.isValid()) {
        p.Current = key(cur.row());
        p.CurrentColumn = cur.column();
    }
    // The value is a scroll-bar position, not a row, so after a reload the same rows may not be at
    // the top.
    p.Scroll = view->verticalScrollBar()->value();
    return p;
}

void RestoreGridPlace(QAbstractItemView* view, const TGridPlace& place, const TGridRowKey& key)
{
    QAbstractItemModel* m = view ? view->model() : nullptr;
    QItemSelectionModel* s = view ? view->selectionModel() : nullptr;
    if (!m || !s)
        return;
    QHash<QString, bool> wanted;
    for (const QVariant& k : place.Selected)
        if (k.isValid())
            wanted.insert(k.toString(), true);
    const QString current = place.Current.isValid() ? place.Current.toString() : QString();
    QItemSelection chosen;
    int currentRow = -1;
    const int last = m->columnCount() - 1;
    // The loop does not start when nothing was selected and there was no current row.
    for (int r = 0, n = m->rowCount(); r < n && (!wanted.isEmpty() || currentRow < 0); ++r) {
        const QVariant k = key(r);
        if (!k.isValid())
            continue;
        const QString t = k.toString();
        // remove empties the key, so when several rows share a key, only the first of them is
        // selected.
        if (wanted.remove(t))
            chosen.select(m->index(r, 0), m->index(r, qMax(0, last)));
        if (currentRow < 0 && !current.isEmpty() && t == current)
            currentRow = r;
        if (wanted.isEmpty() && (current.isEmpty() || currentRow >= 0))
            break;
    }
    if (currentRow >= 0)
        s->setCurrentIndex(m->index(currentRow, place.CurrentColumn), QItemSelectionModel::NoUpdate);
    s->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->verticalScrollBar()->setValue(place.Scroll);
}
