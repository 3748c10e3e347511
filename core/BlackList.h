// The black list: the numbers of contacts marked "归属黑名单". Nothing is sent to
// them on any path of either program; Vemra's store records them in a row of the
// failed folder instead, Zimbrel's send says how many it left out.
#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <initializer_list>

// The number of a recipient row: its text, trimmed, up to the first blank.
QString RowNumber(const QString& rowText);

// Built once from the numbers, then cheap to copy (the set is shared), so a caller that
// stores many messages in a row builds it once and hands it to each.
class TBlackList {
public:
    TBlackList() = default;
    explicit TBlackList(const QStringList& numbers);
    TBlackList(std::initializer_list<QString> numbers);

    // The blacklisted contacts' FMobilePhone1, trimmed. Throws EDbError.
    static QStringList Read(const QSqlDatabase& db);

    // A number, or a recipient row (number, blanks, name), that must not be sent to:
    // compared trimmed, whole or up to its first blank.
    bool Blocks(const QString& numberOrRow) const;
    // The numbers that may be sent to, in order; the others go to blocked when given.
    QStringList Sendable(const QStringList& numbers, QStringList* blocked = nullptr) const;
    bool IsEmpty() const { return numbers_.isEmpty(); }

private:
    QSet<QString> numbers_;
};
