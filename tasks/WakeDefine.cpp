/*
 * Reads and writes the date-field reminder rules in TDefineWake, and lists the columns a rule can
 * use. Columns returns three fixed columns, then the visible user date fields from
 * TCustomerGridViewLines. Each of those passes through CheckedDateColumn and is kept only when it
 * names a user date slot. Add checks the text and the column, then checks for a duplicate and
 * inserts inside one TUserWrite, which is committed only after a successful insert.
 */
#include "tasks/WakeDefine.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "core/CodeSets.h"
#include "core/Public.h"

namespace {
// True only for an exact match with one of the DateUserDefCount slot names that UserSlotColumn
// gives for cftDate, counting from 1.
bool isUserDateColumn(const QString& column)
{
    for (int n = 1; n <= DateUserDefCount; ++n)
        if (column == UserSlotColumn(cftDate, n))
            return true;
    return false;
}
} // namespace

QList<TWakeColumn> TWakeDefineStore::Columns() const
{
    QList<TWakeColumn> out = {
        {QStringLiteral("FBirthday"), QStringLiteral("生日")},
        {QStringLiteral("FCreateDate"), QStringLiteral("生成日期")},
        {QStringLiteral("FLastModifyDate"), QStringLiteral("最后修改日期")},
    };
    // FVisible is bound to true, and only rows with FFieldType 2 are read, so the rows come in
    // FCGVID order.
    QSqlQuery q = RunSql(db_,
                         QStringLiteral("select FFieldName,FDisplayName from TCustomerGridViewLines "
                                        "where FFieldType=2 and FVisible=:a1 order by FFieldType desc,FCGVID"),
                         {{QStringLiteral(":a1"), true}});
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString column = CheckedDateColumn(name);
        // Only a user date slot: the rule's column goes into the reminder's statement text.
        if (!isUserDateColumn(column)) {
            WriteErrorLog(QStringLiteral("Tfrm_WakeDefine.FormShow Error unknown date field ") + name);
            continue;
        }
        out << TWakeColumn{column, q.value(1).toString()};
    }
    return out;
}

QList<TWakeRule> TWakeDefineStore::Rules() const
{
    // Each row becomes a TWakeRule with its fields in select order; FDWID order keeps the rules in
    // insert order.
    QSqlQuery q = RunSql(db_, QStringLiteral("select FDWID,FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms "
                                             "from TDefineWake order by FDWID"));
    QList<TWakeRule> out;
    while (q.next())
        out << TWakeRule{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toBool(), q.value(5).toBool(), q.value(6).toBool()};
    return out;
}

// Blank text is refused before any database work. A column that CheckedDateColumn rejects throws
// instead of returning a refusal.
QString TWakeDefineStore::Add(const TWakeColumn& column, const QString& text, bool noYear, bool noMonth,
                              bool dispSms) const
{
    const QString con = text.trimmed();
    if (con.isEmpty())
        return WakeTextEmptyText;
    const QString field = CheckedDateColumn(column.FieldName);
    if (field.isEmpty())
        throw ESqlError(QStringLiteral("不是日期字段：") + column.FieldName);
    // The duplicate check and the insert share this write. Returning the duplicate refusal leaves
    // without Commit, so nothing is written.
    TUserWrite tr(db_);
    QSqlQuery found = RunSql(db_, QStringLiteral("select FFieldName from TDefineWake where FFieldName=:a1"),
                             {{QStringLiteral(":a1"), field}});
    if (found.next())
        return WakeFieldExistsText;
    // The stored FWakeCon and FDispName are trimmed, and the stored field name is the checked one,
    // not the caller's text.
    RunSql(db_,
           QStringLiteral("Insert into TDefineWake(FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms) "
                          "values(:P_FFieldName,:P_FDispName,:P_FWakeCon,:P_FIsNoYear,:P_FIsNoMonth,:P_FIsDispSms) "),
           {{QStringLiteral(":P_FFieldName"), field},
            {QStringLiteral(":P_FDispName"), column.DispName.trimmed()},
            {QStringLiteral(":P_FWakeCon"), con},
            {QStringLiteral(":P_FIsNoYear"), noYear},
            {QStringLiteral(":P_FIsNoMonth"), noMonth},
            {QStringLiteral(":P_FIsDispSms"), dispSms}});
    tr.Commit();
    return QString();
}

// Deleting an id with no row removes nothing and still commits.
void TWakeDefineStore::Delete(qint64 id) const
{
    TUserWrite tr(db_);
    RunSql(db_, QStringLiteral("delete from TDefineWake where FDWID=:a1"), {{QStringLiteral(":a1"), id}});
    tr.Commit();
}
