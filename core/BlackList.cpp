/*
 * Holds the blocked numbers as a set of TrimLow keys and filters recipients against it. Read loads
 * FMobilePhone1 of the TCustomer rows whose FState is true.
 */
#include "core/BlackList.h"

#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// For " 123  x" the TrimLow form is "123  x" and the result is "123"; text without a blank is
// returned whole.
QString RowNumber(const QString& rowText)
{
    const QString t = TrimLow(rowText);
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    return blank < 0 ? t : t.left(blank);
}

TBlackList::TBlackList(std::initializer_list<QString> numbers) : TBlackList(QStringList(numbers)) {}

TBlackList::TBlackList(const QStringList& numbers)
{
    for (const QString& n : numbers) {
        // A blocked contact without a number blocks nothing.
        const QString key = TrimLow(n);
        if (!key.isEmpty())
            numbers_.insert(key);
    }
}

QStringList TBlackList::Read(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select FMobilePhone1 from TCustomer where FState=:a1")))
        throw EDbError(DbErrorText(q.lastError()));
    q.bindValue(QStringLiteral(":a1"), true);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
    QStringList out;
    while (q.next())
        out << q.value(0).toString().trimmed();
    return out;
}

bool TBlackList::Blocks(const QString& numberOrRow) const
{
    // An empty set blocks nothing and skips the TrimLow work.
    if (numbers_.isEmpty())
        return false;
    const QString whole = TrimLow(numberOrRow);
    // A row matches by its whole text or by its part before the first blank.
    return numbers_.contains(whole) || numbers_.contains(RowNumber(whole));
}

QStringList TBlackList::Sendable(const QStringList& numbers, QStringList* blocked) const
{
    // An empty set returns the input as is and leaves blocked untouched.
    if (numbers_.isEmpty())
        return numbers;
    QStringList kept;
    kept.reserve(numbers.size());
    for (const QString& n : numbers) {
        if (!Blocks(n))
            kept << n;
        else if (blocked)
            *blocked << n;
    }
    return kept;
}
