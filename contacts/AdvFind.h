// pAdvFind logic: condition rows on contact fields, their stored lines and the
// statement clause built from them with every value bound.
#pragma once

#include "contacts/ContactsSql.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct TConditionRow {
    QString orstr;     // "and", "or"; "0" on the first row
    QString Fieldstr;  // display name
    QString FieldName; // TCustomer column
    int tj = 0;        // operator code
    QString keystr1, keystr2;
    bool operator==(const TConditionRow&) const = default;
};

// A field the query offers; date fields take the date operators.
struct TQueryField {
    QString fieldName, displayName;
    bool isDate = false;
};
// Type 6 descriptions, then the user fields in use by descending type; only real columns.
QList<TQueryField> QueryFields(QSqlDatabase db);

// Operator lists: text codes 0-4 and date codes 10-26 (the last date entry is empty).
const QStringList& TextOperatorCaptions();
const QStringList& DateOperatorCaptions();
// " 包含 " etc.; empty for an unknown code.
QString OperatorWord(int tj);
// "或者" for "or", "并且" for "and", else nothing.
QString ConnectorText(const QString& orstr);

// The clause: " where ..." (empty without rows), its condition alone, and the
// values in the order of their placeholders (named ":q1", ":q2", ...).
struct TQueryCondition {
    QString clause;
    QString condition;
    TBinds binds;
    QString error; // a row that adds nothing or names an unknown column
    bool Ok() const { return error.isEmpty(); }
    QVariantList Values() const;
};
TQueryCondition BuildQueryCondition(const QList<TConditionRow>& rows, const QDate& referenceDay);

// Stored lines: each field quoted where needed so any value comes back whole;
// lines of the older unquoted form are read the older way. The first row read
// back gets the connector "0".
QString StoredConditionLine(const TConditionRow& row);
QList<TConditionRow> ReadConditionLines(const QStringList& lines);
// The readable form the task wizard shows.
QString ConditionDescription(const QList<TConditionRow>& rows);

inline const QString ConditionRefusedText = QStringLiteral("查询条件不完整，请重新设置！");
inline const QString ConditionColumnText = QStringLiteral("查询条件中有不能识别的字段：");
