/*
 * Reads and writes contact rows of TCustomer and their group memberships in TCustomerGroupInfo.
 * Statements are built only from the column list of CustomerColumns, with values bound as named
 * parameters, and storedValue supplies each column's empty form for absent values. Insert and
 * Update set the derived fields, the name initial and the modification date, before building their
 * statements. Each write runs inside a TUserWrite that is committed only after all of its
 * statements have run.
 */
#include "contacts/CustomerStore.h"
#include "core/Public.h"

#include <QSqlError>

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "core/PhoneDbUpdate.h"

#include <QDate>
#include <QSqlRecord>

namespace {

// The empty form of each column kind; a text column gives an empty QString.
QVariant emptyValue(TColumnKind k)
{
    switch (k) {
    case TColumnKind::Date: return EmptyDateText;
    case TColumnKind::Number: return 0.0;
    case TColumnKind::YesNo: return false;
    case TColumnKind::Text: break;
    }
    return QString();
}

// Absent or null values take the empty form; yes/no values are turned into bool, so a stored 1
// becomes true.
QVariant storedValue(const TCustomerValues& v, const TCustomerColumn& c)
{
    const auto it = v.constFind(c.name);
    if (it == v.constEnd() || it->isNull())
        return emptyValue(c.kind);
    if (c.kind == TColumnKind::YesNo)
        return it->toBool();
    return *it;
}

// Writes one membership row per group id, in list order; an empty list writes none.
void writeMemberships(const QSqlDatabase& db, qint64 id, const QList<qint64>& groupIds)
{
    for (qint64 g : groupIds)
        RunSql(db, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", id}, {":a2", g}});
}

// The columns Update leaves out, so their stored values survive an edit.
const QStringList& keptOnUpdate()
{
    static const QStringList k = {"FCreateDate", "FHomePhone", "FHomeFax", "FSendBirthdayBless", "FSendFeastBless"};
    return k;
}

} // namespace

QString TodayText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QList<qint64> SplitGroupIds(const QString& ids)
{
    QList<qint64> out;
    // Example: "1, x,,3" gives 1 and 3, because empty parts are skipped, pieces are trimmed and
    // non-numbers are dropped.
    for (const QString& p : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 v = p.trimmed().toLongLong(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

qint64 TCustomerStore::Insert(TCustomerValues values, const QList<qint64>& groupIds) const
{
    const QString today = TodayText();
    // These assignments overwrite whatever the caller passed under the same keys.
    values["FFistAlphabet"] = NameInitial(values.value("FName").toString());
    values["FLastModifyDate"] = today;
    values["FCreateDate"] = today;
    values["FHomePhone"] = QString();
    values["FHomeFax"] = QString();
    values["FSendBirthdayBless"] = false;
    values["FSendFeastBless"] = false;

    QStringList cols, params;
    TBinds binds;
    for (const TCustomerColumn& c : CustomerColumns()) {
        cols << c.name;
        params << ":P_" + c.name;
        binds.append({":P_" + c.name, storedValue(values, c)});
    }
    TUserWrite tr(db_);
    // Each column binds to :P_ plus its name, so the statement text holds only listed column
    // names.
    QSqlQuery q = RunSql(db_, "insert into TCustomer( " + cols.join(',') + ") values(" + params.join(',') + ")", binds);
    const qint64 id = q.lastInsertId().toLongLong();
    // The id is read first, then finish() releases the insert's result before the membership
    // statements run on the same connection.
    q.finish();
    writeMemberships(db_, id, groupIds);
    tr.Commit();
    return id;
}

void TCustomerStore::Update(qint64 id, TCustomerValues values, const QList<qint64>& groupIds) const
{
    values["FFistAlphabet"] = NameInitial(values.value("FName").toString());
    values["FLastModifyDate"] = TodayText();
    QStringList sets;
    TBinds binds;
    for (const TCustomerColumn& c : CustomerColumns()) {
        if (keptOnUpdate().contains(c.name))
            continue;
        sets << c.name + "=:P_" + c.name;
        binds.append({":P_" + c.name, storedValue(values, c)});
    }
    // FCID is bound outside the column loop because it only selects the row.
    binds.append({":P_FCID", id});
    TUserWrite tr(db_);
    RunSql(db_, "update TCustomer set " + sets.join(',') + " where FCID=:P_FCID", binds);
    // Memberships are replaced, not merged: groupIds must be the complete new list, and an empty
    // list leaves the contact in no group.
    RunSql(db_, "delete from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", id}});
    writeMemberships(db_, id, groupIds);
    tr.Commit();
}

TCustomerValues TCustomerStore::Load(qint64 id) const
{
    QSqlQuery q = RunSql(db_, "select * from TCustomer where FCID=:a1", {{":a1", id}});
    TCustomerValues v;
    if (!q.next())
        return v;
    const QSqlRecord r = q.record();
    // select * may return fields that are not listed or that differ in letter case; only names
    // CheckedCustomerColumn accepts are kept, under their canonical spelling.
    for (int i = 0; i < r.count(); ++i) {
        const QString name = CheckedCustomerColumn(r.fieldName(i));
        if (!name.isEmpty())
            v.insert(name, q.value(i));
    }
    // FCID is taken from the argument.
    v.insert("FCID", id);
    return v;
}

QList<TGroupRef> TCustomerStore::Groups(qint64 id) const
{
    QSqlQuery q = RunSql(db_,
        "select TCustomerGroupType.FCGTID,TCustomerGroupType.FName from TCustomerGroupInfo inner join TCustomerGroupType "
        "on TCustomerGroupInfo.FGroupID=TCustomerGroupType.FCGTID where TCustomerGroupInfo.FCustomerID=:a1 "
        "order by TCustomerGroupType.FCGTID",
        {{":a1", id}});
    QList<TGroupRef> out;
    // Group names are trimmed, and rows come ordered by group id.
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString().trimmed()});
    return out;
}

void TCustomerStore::Delete(const QList<qint64>& ids) const
{
    TUserWrite tr(db_);
    QSqlQuery contact = RunSql(db_, "delete from TCustomer where FCID=:a1", {{":a1", 0}});
    QSqlQuery groups = RunSql(db_, "delete from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", 0}});
    // For each id the contact row is deleted first, then its memberships; a failing statement
    // throws before Commit is reached.
    for (qint64 id : ids) {
        for (QSqlQuery* q : {&contact, &groups}) {
            q->bindValue(QStringLiteral(":a1"), id);
            if (!q->exec())
                throw ESqlError(DbErrorText(q->lastError()));
        }
    }
    tr.Commit();
}

void TCustomerStore::RemoveFromGroup(qint64 groupId, const QList<qint64>& ids) const
{
    TUserWrite tr(db_);
    QSqlQuery q = RunSql(db_, "delete from TCustomerGroupInfo where FGroupID=:a1 and FCustomerID=:a2",
                         {{":a1", groupId}, {":a2", 0}});
    for (qint64 id : ids) {
        // Only the contact id is rebound; the group id stays fixed for the whole loop.
        q.bindValue(QStringLiteral(":a2"), id);
        if (!q.exec())
            throw ESqlError(DbErrorText(q.lastError()));
    }
    tr.Commit();
}

void TCustomerStore::UpdateCell(qint64 id, const QString& column, const QVariant& value) const
{
    // The column is checked before any SQL is built, so an unknown name throws without touching
    // the database; the value is stored as given, so callers check it first, for example with
    // CheckCellEdit.
    const QString col = CheckedCustomerColumn(column);
    if (col.isEmpty())
        throw ESqlError(QStringLiteral("不能修改的字段：") + column);
    QString sql = "update TCustomer set " + col + "=:a1,FLastModifyDate=:a2";
    TBinds binds{{":a1", value}, {":a2", TodayText()}, {":a3", id}};
    // Editing FName also rewrites FFistAlphabet from the new name, keeping the initial in step.
    if (col == QLatin1String("FName")) {
        sql += ",FFistAlphabet=:a4";
        binds.append({":a4", NameInitial(value.toString())});
    }
    TUserWrite tr(db_);
    RunSql(db_, sql + " where FCID=:a3", binds);
    tr.Commit();
}

bool LookupMobileLocation(QSqlDatabase phoneDb, const QString& mobile, QString* province, QString* city)
{
    // province and city must point to strings, because the lookup writes into them.
    return LookupPhoneSegment(phoneDb, mobile, *province, *city);
}
