#include "contacts/ContactListModel.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "contacts/CustomerStore.h"
#include "core/DM.h"
#include "core/Public.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>

TContactListModel::TContactListModel(QSqlDatabase db, QObject* parent)
    : QAbstractTableModel(parent), db_(std::move(db)), statement_(GroupStatement(0))
{
    tuneConnection();
    // The file may have been replaced (compaction, restore): the rows are read anew.
    OnDatabaseReopened(this, [this] {
        emit Reopening();
        tuneConnection();
        Reload();
        emit Reopened();
    });
}

void TContactListModel::tuneConnection()
{
    // Reading every key scans the contact table; through the file mapped into memory the
    // scan reads the pages where they lie instead of copying each through a small page cache.
    if (db_.isOpen()) {
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("PRAGMA mmap_size=268435456")))
            WriteErrorLog(QStringLiteral("Tfram_Address.Create Error ") + DbErrorText(q.lastError()));
    }
}

void TContactListModel::SetColumns(const QList<TViewField>& view)
{
    beginResetModel();
    columns_.clear();
    kinds_.clear();
    for (const TViewField& f : view) {
        const TCustomerColumn* c = FindCustomerColumn(f.fieldName);
        if (!c) {
            WriteErrorLog(QStringLiteral("Tfram_Address.GetGridView Error unknown field ") + f.fieldName);
            continue;
        }
        columns_.append({c->name, f.displayName.trimmed()});
        kinds_.append(int(c->kind));
    }
    dropCache();
    endResetModel();
}

QString TContactListModel::ColumnField(int column) const
{
    if (column >= 0 && column < columns_.size())
        return columns_[column].fieldName;
    if (column == IdColumn())
        return QStringLiteral("FCID");
    if (column == NameColumn())
        return QStringLiteral("FName");
    if (column == MobileColumn())
        return QStringLiteral("FMobilePhone1");
    return {};
}

namespace {

// The keys of a statement read straight from SQLite: at hundreds of thousands
// of rows Qt's handling of each row costs more than the scan itself. The same
// statement and values, so the same rows. False when the connection is no
// SQLite one (the caller then reads through Qt); throws on an SQL error.
bool ReadIdsDirect(const QSqlDatabase& db, const TAddressStatement& s, QVector<qint64>& ids)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* con = *static_cast<sqlite3* const*>(h.constData());
    if (!con)
        return false;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = s.SelectIds().toUtf8();
    if (sqlite3_prepare_v2(con, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw ESqlError(QString::fromUtf8(sqlite3_errmsg(con)));
    for (const auto& b : s.binds) {
        const int i = sqlite3_bind_parameter_index(st, b.first.toUtf8().constData());
        if (i == 0)
            continue;
        const QVariant& v = b.second;
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(st, i, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, i, v.toDouble());
            break;
        default:
            if (v.isNull()) {
                sqlite3_bind_null(st, i);
            } else {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(st, 0));
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(con));
    sqlite3_finalize(st);
    if (!error.isEmpty())
        throw ESqlError(error);
    return true;
}

}  // namespace

void TContactListModel::Open(const TAddressStatement& statement)
{
    QVector<qint64> ids;
    // A reload reads about as many keys as the last time: room for them at once.
    ids.reserve(ids_.size());
    if (!ReadIdsDirect(db_, statement, ids)) {
        QSqlQuery q = RunSql(db_, statement.SelectIds(), statement.binds);
        while (q.next())
            ids.append(q.value(0).toLongLong());
    }
    beginResetModel();
    statement_ = statement;
    ids_ = std::move(ids);
    dropCache();
    endResetModel();
}

void TContactListModel::Reload()
{
    Open(statement_);
}

void TContactListModel::dropCache()
{
    pages_.clear();
}

const TContactListModel::Page& TContactListModel::page(int pageNo) const
{
    auto it = pages_.find(pageNo);
    if (it != pages_.end()) {
        it->used = ++clock_;
        return *it;
    }
    if (pages_.size() >= MaxCachedPages) {
        auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                       [](const Page& a, const Page& b) { return a.used < b.used; });
        pages_.erase(oldest);
    }
    // One statement shape for every page: the ids of the page, padded with -1.
    QStringList cols{QStringLiteral("FCID"), QStringLiteral("FName"), QStringLiteral("FMobilePhone1")};
    for (const TViewField& f : columns_)
        cols << f.fieldName;
    QStringList marks;
    TBinds binds;
    const int first = pageNo * PageRows;
    for (int i = 0; i < PageRows; ++i) {
        const QString m = QStringLiteral(":k%1").arg(i);
        marks << m;
        binds.append({m, first + i < ids_.size() ? ids_[first + i] : qint64(-1)});
    }
    QHash<qint64, QVector<QVariant>> byId;
    try {
        QSqlQuery q = RunSql(db_, "select " + cols.join(',') + " from TCustomer where FCID in (" + marks.join(',') + ")",
                             binds);
        while (q.next()) {
            QVector<QVariant> r(cols.size());
            for (int c = 0; c < cols.size(); ++c)
                r[c] = q.value(c);
            byId.insert(r[0].toLongLong(), std::move(r));
        }
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfram_Address.QInfo Error ") + ErrorText(e));
    }
    Page p;
    p.used = ++clock_;
    for (int i = first; i < std::min<qsizetype>(first + PageRows, ids_.size()); ++i)
        p.rows.append(byId.value(ids_[i]));
    return *pages_.insert(pageNo, std::move(p));
}

QVariant TContactListModel::cell(int row, int column) const
{
    if (row < 0 || row >= ids_.size())
        return {};
    const Page& p = page(row / PageRows);
    const int r = row % PageRows;
    if (r >= p.rows.size() || p.rows[r].isEmpty())
        return {};
    int idx;
    if (column == IdColumn())
        idx = 0;
    else if (column == NameColumn())
        idx = 1;
    else if (column == MobileColumn())
        idx = 2;
    else
        idx = column + 3;
    return idx < p.rows[r].size() ? p.rows[r][idx] : QVariant();
}

TContactKey TContactListModel::Key(int row) const
{
    if (!HasColumns() || row < 0 || row >= ids_.size())
        return {};
    return {ids_[row], cell(row, NameColumn()).toString().trimmed(), cell(row, MobileColumn()).toString().trimmed()};
}

QList<TContactKey> TContactListModel::Keys(const QList<int>& rows) const
{
    QList<TContactKey> out;
    if (!HasColumns())
        return out;
    constexpr int Batch = 400;
    for (int start = 0; start < rows.size(); start += Batch) {
        const int end = std::min<int>(start + Batch, rows.size());
        QStringList marks;
        TBinds binds;
        for (int i = start; i < end; ++i) {
            const QString m = QStringLiteral(":k%1").arg(i - start);
            marks << m;
            binds.append({m, RowId(rows[i])});
        }
        QSqlQuery q = RunSql(db_, "select FCID,FName,FMobilePhone1 from TCustomer where FCID in (" + marks.join(',') + ")",
                             binds);
        QHash<qint64, TContactKey> byId;
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            byId.insert(id, {id, q.value(1).toString().trimmed(), q.value(2).toString().trimmed()});
        }
        for (int i = start; i < end; ++i) {
            const qint64 id = RowId(rows[i]);
            out.append(byId.value(id, TContactKey{id, {}, {}}));
        }
    }
    return out;
}

int TContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !HasColumns() ? 0 : int(ids_.size());
}

int TContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !HasColumns() ? 0 : int(columns_.size()) + 3;
}

QVariant TContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    const bool viewCol = col < columns_.size();
    const TColumnKind kind = viewCol ? TColumnKind(kinds_[col]) : TColumnKind::Text;
    if (role == Qt::CheckStateRole && viewCol && kind == TColumnKind::YesNo)
        return cell(index.row(), col).toBool() ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QVariant v = cell(index.row(), col);
    switch (kind) {
    case TColumnKind::YesNo:
        return {};
    case TColumnKind::Date: {
        const QDate d = DateFromStore(v.toString());
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    case TColumnKind::Number:
        return NumberToText(v);
    case TColumnKind::Text:
        break;
    }
    return v.toString().trimmed();
}

QVariant TContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section >= 0 && section < columns_.size())
        return columns_[section].displayName;
    if (section == IdColumn())
        return QStringLiteral("FCID");
    if (section == NameColumn())
        return QStringLiteral("FName1");
    if (section == MobileColumn())
        return QStringLiteral("FMobilePhone11");
    return {};
}

Qt::ItemFlags TContactListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !editMode_ || index.column() >= columns_.size())
        return f;
    if (columns_[index.column()].fieldName == QLatin1String("FFistAlphabet"))
        return f;
    if (TColumnKind(kinds_[index.column()]) == TColumnKind::YesNo)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool TContactListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !editMode_ || index.column() >= columns_.size())
        return false;
    const QString field = columns_[index.column()].fieldName;
    QVariant typed = value;
    if (role == Qt::CheckStateRole)
        typed = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    const TCellValue checked = CheckCellEdit(field, typed);
    if (!checked.ok()) {
        emit EditRefused(checked.message);
        return false;
    }
    try {
        TCustomerStore(db_).UpdateCell(RowId(index.row()), field, checked.value);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfram_Address.cxGrid1DBTableView1 Error ") + ErrorText(e));
        emit EditRefused(ErrorText(e));
        return false;
    }
    pages_.remove(index.row() / PageRows);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}
