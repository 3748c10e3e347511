/*
 * Replaces one exact value of an offered column across all TCustomer rows in one write, and
 * reports how many rows changed.
 */
#include "contacts/FieldReplace.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerRules.h"

const QList<TReplaceField>& ReplaceFields()
{
    static const QList<TReplaceField> fields = {
        {QStringLiteral("姓    名"), QStringLiteral("FName")},
        {QStringLiteral("性    别"), QStringLiteral("FSex")},
        {QStringLiteral("移动电话"), QStringLiteral("FMobilePhone1")},
        {QStringLiteral("移动电话归属省份"), QStringLiteral("FMobile1Province")},
        {QStringLiteral("移动电话归属城市"), QStringLiteral("FMobile1City")},
    };
    return fields;
}

int ReplaceStr(QSqlDatabase db, const QString& column, const QString& find, const QString& replacement)
{
    QString col;
    // The column must match an entry of ReplaceFields exactly, letter case included; anything else
    // throws before any SQL is built.
    for (const TReplaceField& f : ReplaceFields())
        if (f.column == column)
            col = f.column;
    if (col.isEmpty())
        throw ESqlError(QStringLiteral("不能替换的字段：") + column);
    QString sql = "update TCustomer set " + col + "=:a1";
    TBinds binds{{":a1", replacement}, {":a2", find}};
    if (col == QLatin1String("FName")) {
        // The A-Z panel lists contacts by this initial; it must follow the name.
        sql += ",FFistAlphabet=:a3";
        binds.append({":a3", NameInitial(replacement)});
    }
    TUserWrite tr(db);
    QSqlQuery q = RunSql(db, sql + " where " + col + "=:a2", binds);
    // The count is taken from the update itself, before Commit; for example, find 张三 with three
    // matching rows returns 3.
    const int n = q.numRowsAffected();
    tr.Commit();
    return n;
}
