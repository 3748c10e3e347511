// The address-book grid's rows: the keys of the current statement are read at
// once, the shown columns page by page as the view asks for them, so memory
// holds the ids plus a few pages of rows whatever the number of contacts.
#pragma once

#include "contacts/AddressQuery.h"
#include "contacts/GridViews.h"
#include "contacts/HandOver.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlDatabase>
#include <QVector>

class TContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TContactListModel(QSqlDatabase db, QObject* parent = nullptr);

    static constexpr int PageRows = 64;
    static constexpr int MaxCachedPages = 16;

    // The view's columns; fields that are not TCustomer columns are left out.
    // Then three hidden columns "FCID", "FName1", "FMobilePhone11" follow; with no
    // view columns there are no columns at all.
    void SetColumns(const QList<TViewField>& view);
    bool HasColumns() const { return !columns_.isEmpty(); }
    int ViewColumnCount() const { return columns_.size(); }
    int IdColumn() const { return columns_.size(); }
    int NameColumn() const { return columns_.size() + 1; }
    int MobileColumn() const { return columns_.size() + 2; }
    QString ColumnField(int column) const;

    // Reads the keys of the statement; on failure throws and keeps the rows it had.
    void Open(const TAddressStatement& statement);
    // Reads the same statement again.
    void Reload();
    const TAddressStatement& Statement() const { return statement_; }

    bool EditMode() const { return editMode_; }
    void SetEditMode(bool on) { editMode_ = on; }

    qint64 RowId(int row) const { return row >= 0 && row < ids_.size() ? ids_[row] : 0; }
    TContactKey Key(int row) const;
    // Keys of many rows in the given order, read in batches.
    QList<TContactKey> Keys(const QList<int>& rows) const;

    int CachedPageCount() const { return pages_.size(); }
    qsizetype IdCount() const { return ids_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // Around the re-read after the database file was replaced: views keep their place.
    void Reopening();
    void Reopened();
    // An edit was refused by the field checks or failed to store.
    void EditRefused(const QString& message);

private:
    struct Page {
        QVector<QVector<QVariant>> rows; // per row: FCID, FName, FMobilePhone1, then the view columns
        quint64 used = 0;
    };
    const Page& page(int pageNo) const;
    QVariant cell(int row, int column) const;
    void dropCache();
    void tuneConnection();

    QSqlDatabase db_;
    QList<TViewField> columns_;
    QVector<int> kinds_; // TColumnKind per view column
    TAddressStatement statement_;
    QVector<qint64> ids_;
    bool editMode_ = false;
    mutable QHash<int, Page> pages_;
    mutable quint64 clock_ = 0;
};
