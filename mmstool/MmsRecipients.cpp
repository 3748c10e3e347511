#include "mmstool/MmsRecipients.h"

#include "core/DMText.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace Zimbrel {

QStringList FilterMobiles(const QStringList& entries)
{
    TNumberList out;
    for (const QString& e : entries)
        if (Zimbrel::IsMobilePhone(e))
            out.add(e);
    return out.numbers();
}

QStringList SiftTelList(const QStringList& entries)
{
    const QStringList kept = FilterMobiles(entries);
    return kept.isEmpty() ? entries : kept;
}

QStringList InputTels(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        l.remove(QLatin1Char('\r'));
    return FilterMobiles(lines);
}

bool MatchesImportPattern(const QString& number)
{
    if (number.size() != 11 || number[0] != QLatin1Char('1'))
        return false;
    const QChar second = number[1];
    if (second != QLatin1Char('3') && second != QLatin1Char('4') && second != QLatin1Char('5') &&
        second != QLatin1Char('8'))
        return false;
    for (int i = 2; i < 11; ++i)
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return false;
    return true;
}

bool ImportTelsFromText(const QString& path, QStringList& numbers, QString* error)
{
    TNumberList out;
    bool tooMany = false;
    const bool read = ForEachFirstField(
        path,
        [&](const QString& n) {
            if (MatchesImportPattern(n))
                out.add(n);
            tooMany = out.size() > kNumberFileMaxNumbers;
            return !tooMany;
        },
        error, 15);
    numbers.clear();
    if (!read || tooMany) {
        if (tooMany && error)
            *error = NumberFileTooManyText();
        return false;
    }
    numbers = out.numbers();
    return true;
}

QString TelCountLabel(int count) { return QStringLiteral("4、选择彩信接收者：") + QString::number(count); }

QList<int> GroupWithSubGroups(QSqlDatabase db, int groupId)
{
    QMultiHash<int, int> children;
    QSqlQuery q(db);
    // Read in part, the group would lose its sub-groups' contacts without a word.
    if (!q.exec(QStringLiteral("select FCGTID, FParentID from TCustomerGroupType")))
        throw EDbError(DbErrorText(q.lastError()));
    while (q.next())
        children.insert(q.value(1).toInt(), q.value(0).toInt());
    QList<int> out{groupId};
    QSet<int> seen{groupId};
    for (int i = 0; i < out.size(); ++i)
        for (int c : children.values(out[i]))
            if (!seen.contains(c)) {
                seen.insert(c);
                out << c;
            }
    return out;
}

TContactQuery ContactsOfGroup(QSqlDatabase db, int groupId, bool subGroups)
{
    TContactQuery r;
    if (groupId == 0) {
        r.Sql = QStringLiteral("select * from TCustomer where FState=0 order by FCID");
        return r;
    }
    const QList<int> ids = subGroups ? GroupWithSubGroups(db, groupId) : QList<int>{groupId};
    QStringList marks;
    for (int i = 0; i < ids.size(); ++i) {
        marks << QStringLiteral(":a") + QString::number(i + 1);
        r.Values << ids[i];
    }
    r.Sql = QStringLiteral("select * from TCustomer where FState=0 and FCID in (select FCustomerID from "
                           "TCustomerGroupInfo where FGroupID in (") +
            marks.join(QLatin1Char(',')) + QStringLiteral(")) order by FCID");
    return r;
}

QString PickedNumbers(const QStringList& mobiles)
{
    QString out;
    for (const QString& m : mobiles) {
        const QString t = m.trimmed();
        if (Zimbrel::IsMobilePhone(t))
            out += t + QLatin1Char(',');
    }
    return out;
}

} // namespace Zimbrel
