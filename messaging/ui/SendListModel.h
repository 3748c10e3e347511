// The send form's check lists shown straight from its TSendList: the view
// reads the rows in place, so a hand-over of many rows costs one reset and a
// check-all one change over the whole range, never one item per row.
#pragma once

#include "messaging/ui/SendSmsLists.h"

#include <QAbstractListModel>

class TSendListModel : public QAbstractListModel {
    Q_OBJECT
public:
    TSendListModel(TSendList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // After rows were added, removed or replaced in the list.
    void Reload();
    // After the check marks of every row changed.
    void ChecksChanged();

signals:
    // The user ticked or unticked one row.
    void RowToggled(int row);

private:
    TSendList& list_;
};
