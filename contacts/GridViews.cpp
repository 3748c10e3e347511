/*
 * Reads and writes the grid-view setup held in two tables. TCustomerGridViewLines holds user-field
 * description rows (type codes cftText to cftYesNo) and view column rows (type cftViewColumn, tied
 * to a view through FFieldTypeNum). TCustomerGridViewType lists the views and their default flag.
 * Each TGridViewStore write runs under a TUserWrite that is committed after its last statement.
 * TViewFieldList is an in-memory ordered column list whose Fields() has the same shape SaveView
 * takes.
 */
#include "contacts/GridViews.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"

QList<TUserField> TGridViewStore::UserFields() const
{
    // Takes every type code from cftText to cftYesNo inclusive, so both visible and hidden
    // descriptions come back, and FFieldTypeNum is read as the slot number.
    QSqlQuery q = RunSql(db_,
        "select FCGVID,FDisplayName,FFieldType,FVisible,FFieldName,FFieldTypeNum from TCustomerGridViewLines "
        "where FFieldType>=:a1 and FFieldType<=:a2 order by FFieldType,FCGVID",
        {{":a1", int(cftText)}, {":a2", int(cftYesNo)}});
    QList<TUserField> out;
    while (q.next()) {
        TUserField f;
        f.cgvid = q.value(0).toLongLong();
        f.displayName = q.value(1).toString();
        f.fieldType = q.value(2).toInt();
        f.visible = q.value(3).toBool();
        // Only the field name is trimmed here; displayName keeps any padding the column stores.
        f.fieldName = q.value(4).toString().trimmed();
        f.slot = q.value(5).toInt();
        out.append(f);
    }
    return out;
}

void TGridViewStore::SetUserField(qint64 cgvid, const QString& displayName, bool visible) const
{
    TUserWrite tr(db_);
    // The type range in the where clause means an id that belongs to a view column row matches
    // nothing and is left unchanged.
    RunSql(db_,
        "update TCustomerGridViewLines set FDisplayName=:a1,FVisible=:a2 "
        "where FCGVID=:a3 and FFieldType>=:a4 and FFieldType<=:a5",
        {{":a1", displayName}, {":a2", visible}, {":a3", cgvid}, {":a4", int(cftText)}, {":a5", int(cftYesNo)}});
    tr.Commit();
}

QList<TViewField> TGridViewStore::OfferedFields(int builtinType) const
{
    // One query returns the built-ins of builtinType and the switched-on user fields. The
    // descending type sort decides which group comes first, and FCGVID orders the rows within a
    // type.
    QSqlQuery q = RunSql(db_,
        "select FFieldName,FDisplayName from TCustomerGridViewLines "
        "where FFieldType=:a1 or (FFieldType>=:a2 and FFieldType<=:a3 and FVisible=:a4) "
        "order by FFieldType desc,FCGVID",
        {{":a1", builtinType}, {":a2", int(cftText)}, {":a3", int(cftYesNo)}, {":a4", true}});
    QList<TViewField> out;
    while (q.next())
        out.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed()});
    return out;
}

QList<TViewInfo> TGridViewStore::Views() const
{
    QSqlQuery q = RunSql(db_, "select FCGVTID,FTypeName,FIsDefault from TCustomerGridViewType order by FCGVTID");
    QList<TViewInfo> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toBool()});
    return out;
}

QList<TViewField> TGridViewStore::ViewColumns(int viewId) const
{
    // SaveView writes FColNum as 1, 2, 3…, so rows come back in saved order, with FCGVID breaking
    // any ties.
    QSqlQuery q = RunSql(db_,
        "select FFieldName,FDisplayName from TCustomerGridViewLines where FFieldType=:a1 and FFieldTypeNum=:a2 "
        "order by FColNum,FCGVID",
        {{":a1", int(cftViewColumn)}, {":a2", viewId}});
    QList<TViewField> out;
    while (q.next())
        out.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed()});
    return out;
}

void TGridViewStore::SaveView(int viewId, const QList<TViewField>& fields, bool makeDefault) const
{
    TUserWrite tr(db_);
    // Clearing every flag and then setting one leaves only viewId as the default. If viewId has no
    // row, no view is the default afterwards.
    if (makeDefault) {
        RunSql(db_, "update TCustomerGridViewType set FIsDefault=:a1", {{":a1", false}});
        RunSql(db_, "update TCustomerGridViewType set FIsDefault=:a1 where FCGVTID=:a2", {{":a1", true}, {":a2", viewId}});
    }
    // Deleting and then reinserting replaces the columns instead of merging them. An empty fields
    // list leaves the view with no columns.
    RunSql(db_, "delete from TCustomerGridViewLines where FFieldType=:a1 and FFieldTypeNum=:a2",
           {{":a1", int(cftViewColumn)}, {":a2", viewId}});
    int col = 0;
    for (const TViewField& f : fields) {
        RunSql(db_,
            "insert into TCustomerGridViewLines(FFieldName,FDisplayName,FColNum,FVisible,FFieldType,FFieldTypeNum) "
            "values(:a1,:a2,:a3,:a4,:a5,:a6)",
            {{":a1", f.fieldName.trimmed()}, {":a2", f.displayName.trimmed()}, {":a3", ++col}, {":a4", false},
             {":a5", int(cftViewColumn)}, {":a6", viewId}});
    }
    tr.Commit();
}

void TGridViewStore::DeleteView(int viewId) const
{
    TUserWrite tr(db_);
    // If the deleted view was the default, no view is the default afterwards.
    RunSql(db_, "delete from TCustomerGridViewType where FCGVTID=:a1", {{":a1", viewId}});
    RunSql(db_, "delete from TCustomerGridViewLines where FFieldType=:a1 and FFieldTypeNum=:a2",
           {{":a1", int(cftViewColumn)}, {":a2", viewId}});
    tr.Commit();
}

int TGridViewStore::AddView(const QString& name, bool isDefault) const
{
    TUserWrite tr(db_);
    // The next id is the current maximum plus one. On an empty table max() yields NULL, which
    // converts to 0, so the first view gets id 1.
    QSqlQuery q = RunSql(db_, "select max(FCGVTID) from TCustomerGridViewType");
    const int id = (q.next() ? q.value(0).toInt() : 0) + 1;
    // finish() releases the read result before the writes that follow in the same transaction.
    q.finish();
    // Other defaults are cleared before the insert, so a new default view is the only one.
    if (isDefault)
        RunSql(db_, "update TCustomerGridViewType set FIsDefault=:a1", {{":a1", false}});
    RunSql(db_, "insert into TCustomerGridViewType(FCGVTID,FTypeName,FIsDefault) values(:a1,:a2,:a3)",
           {{":a1", id}, {":a2", name.trimmed()}, {":a3", isDefault}});
    tr.Commit();
    return id;
}

bool TViewFieldList::ContainsDisplayName(const QString& displayName) const
{
    // The comparison is exact and case-sensitive on display names only. Two entries with the same
    // fieldName but different display names are both accepted.
    for (const TViewField& f : fields_)
        if (f.displayName == displayName)
            return true;
    return false;
}

bool TViewFieldList::Append(const TViewField& f)
{
    if (ContainsDisplayName(f.displayName))
        return false;
    fields_.append(f);
    return true;
}

void TViewFieldList::RemoveAt(int i)
{
    // An index out of range is ignored without any signal to the caller.
    if (i >= 0 && i < fields_.size())
        fields_.removeAt(i);
}

int TViewFieldList::MoveUp(int i)
{
    // For example, with 3 fields, MoveUp(0) returns 0 unchanged and MoveUp(2) swaps items 2 and 1
    // and returns 1.
    if (i <= 0 || i >= fields_.size())
        return i;
    fields_.swapItemsAt(i, i - 1);
    return i - 1;
}

int TViewFieldList::MoveDown(int i)
{
    // With 3 fields, MoveDown(2) returns 2 unchanged because index 3 would be past the end.
    if (i < 0 || i + 1 >= fields_.size())
        return i;
    fields_.swapItemsAt(i, i + 1);
    return i + 1;
}

void TViewFieldList::Swap(int i, int j)
{
    // Equal or out-of-range indexes do nothing.
    if (i >= 0 && j >= 0 && i < fields_.size() && j < fields_.size() && i != j)
        fields_.swapItemsAt(i, j);
}
