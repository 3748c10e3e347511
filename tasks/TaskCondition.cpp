/*
 * Builds the stored condition's where-clause for referenceDay; an invalid condition or no lines
 * gives " where 0=1" and no values.
 */
#include "tasks/TaskCondition.h"

#include "contacts/AdvFind.h"

QString TaskConditionClause(const QStringList& lines, const QDate& referenceDay, QVariantList& values)
{
    const TQueryCondition c = BuildQueryCondition(ReadConditionLines(lines), referenceDay);
    values.clear();
    if (!c.Ok() || lines.isEmpty())
        return QStringLiteral(" where 0=1");
    values = c.Values();
    return c.clause;
}
