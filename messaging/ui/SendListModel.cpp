/*
 * Adapts a TSendList to a Qt list model that reads the rows in place. The display and edit roles
 * give a row's text, and the check-state role gives its check mark. Only check-state edits are
 * accepted; a tick by the user writes through to the list, then emits dataChanged and RowToggled.
 * When the owner changes the list itself, it calls Reload after adding, removing or replacing
 * rows, or ChecksChanged after a bulk check change.
 */
#include "messaging/ui/SendListModel.h"

TSendListModel::TSendListModel(TSendList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

int TSendListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.count(); }

QVariant TSendListModel::data(const QModelIndex& index, int role) const
{
    // A stale index beyond the list's current count yields an empty QVariant rather than reading
    // past the end.
    if (!index.isValid() || index.row() >= list_.count())
        return {};
    const TSendList::TRow& r = list_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return r.Text;
    case Qt::CheckStateRole:
        return r.Checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool TSendListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= list_.count())
        return false;
    // Any value other than Qt::Checked, including Qt::PartiallyChecked, counts as unticked.
    const bool on = value.toInt() == Qt::Checked;
    // A repeat of the current state reports success without signals, so RowToggled fires only on a
    // real change.
    if (list_.at(index.row()).Checked == on)
        return true;
    list_.setChecked(index.row(), on);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit RowToggled(index.row());
    return true;
}

Qt::ItemFlags TSendListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void TSendListModel::Reload()
{
    beginResetModel();
    endResetModel();
}

void TSendListModel::ChecksChanged()
{
    // An empty list would make the range index(0)..index(-1), so no signal is sent for it.
    if (list_.count() > 0)
        emit dataChanged(index(0), index(list_.count() - 1), {Qt::CheckStateRole});
}
