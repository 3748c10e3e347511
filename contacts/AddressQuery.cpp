#include "contacts/AddressQuery.h"

#include "core/SqlLike.h"

#include <QVariant>

QString TAddressStatement::SelectAll() const
{
    QString s = QStringLiteral("select * from ") + from;
    if (!where.isEmpty())
        s += QStringLiteral(" where ") + where;
    return s;
}

QString TAddressStatement::SelectIds() const
{
    QString s = QStringLiteral("select TCustomer.FCID from ") + from;
    if (!where.isEmpty())
        s += QStringLiteral(" where ") + where;
    return s + QStringLiteral(" order by TCustomer.FCID");
}

TAddressStatement GroupStatement(int groupId)
{
    if (groupId == 0)
        return {QStringLiteral("TCustomer"), QString(), {}};
    return {QStringLiteral("TCustomer inner join TCustomerGroupInfo on TCustomer.FCID=TCustomerGroupInfo.FCustomerID"),
            QStringLiteral("TCustomerGroupInfo.FGroupID=:a1"), {{":a1", groupId}}};
}

TAddressStatement GroupsStatement(const QList<int>& groupIds)
{
    TAddressStatement s{QStringLiteral("TCustomer inner join TCustomerGroupInfo on TCustomer.FCID=TCustomerGroupInfo.FCustomerID"),
                        QString(), {}};
    QStringList marks;
    for (int i = 0; i < groupIds.size(); ++i) {
        const QString name = QStringLiteral(":a%1").arg(i + 1);
        marks << name;
        s.binds.append({name, groupIds[i]});
    }
    s.where = QStringLiteral("TCustomerGroupInfo.FGroupID in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    return s;
}

TAddressStatement UnblockedOnly(TAddressStatement s)
{
    const QString blocked = QStringLiteral("TCustomer.FState=:st0");
    s.where = s.where.isEmpty() ? blocked : QLatin1Char('(') + s.where + QStringLiteral(") and ") + blocked;
    s.binds.append({QStringLiteral(":st0"), false});
    return s;
}

TAddressStatement AlphaStatement(const QString& letter)
{
    return {QStringLiteral("TCustomer"), QStringLiteral("FFistAlphabet=:a1"), {{":a1", letter}}};
}

namespace {

// A text without ASCII letters and without the wildcards "%" and "_" matches
// "like '%text%'" exactly where instr finds it (like folds ASCII case only);
// instr finds it many times faster, which an all-fields search over hundreds
// of thousands of contacts needs. Any other text keeps the like form.
bool PlainSubstring(const QString& text)
{
    for (QChar c : text)
        if (c == u'%' || c == u'_' || (c.unicode() < 128 && c.isLetter()))
            return false;
    return true;
}

}  // namespace

TAddressStatement SearchStatement(int fieldIndex, const QString& text)
{
    const QString t = text.trimmed();
    const bool plain = !t.isEmpty() && PlainSubstring(t);
    const QVariant value = plain ? t : LikeContains(t);
    auto match = [plain](const char* column, const char* mark) {
        const QString c = QString::fromLatin1(column), m = QString::fromLatin1(mark);
        return plain ? QStringLiteral("instr(%1,%2)>0").arg(c, m) : QStringLiteral("%1 like %2").arg(c, m) + LikeEscape;
    };
    TAddressStatement s{QStringLiteral("TCustomer"), QString(), {}};
    switch (fieldIndex) {
    case sfdName:
        s.where = match("FName", ":a1") + QLatin1Char(' ');
        s.binds = {{":a1", value}};
        break;
    case sfdSex:
        s.where = match("FSex", ":a2") + QLatin1Char(' ');
        s.binds = {{":a2", value}};
        break;
    case sfdMobile:
        s.where = match("FMobilePhone1", ":a3") + QLatin1Char(' ');
        s.binds = {{":a3", value}};
        break;
    case sfdCompany:
        s.where = match("FCompany", ":a4") + QLatin1Char(' ');
        s.binds = {{":a4", value}};
        break;
    default:
        s.where = match("FName", ":a1") + QStringLiteral(" or ") + match("FSex", ":a2") + QStringLiteral(" or ") +
                  match("FMobilePhone1", ":a3") + QStringLiteral(" or ") + match("FCompany", ":a4") + QLatin1Char(' ');
        s.binds = {{":a1", value}, {":a2", value}, {":a3", value}, {":a4", value}};
        break;
    }
    return s;
}
