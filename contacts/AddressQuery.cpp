#include "contacts/AddressQuery.h"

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

TAddressStatement SearchStatement(int fieldIndex, const QString& text)
{
    const QString pattern = QLatin1Char('%') + text.trimmed() + QLatin1Char('%');
    TAddressStatement s{QStringLiteral("TCustomer"), QString(), {}};
    switch (fieldIndex) {
    case sfdName:
        s.where = QStringLiteral("FName like :a1 ");
        s.binds = {{":a1", pattern}};
        break;
    case sfdSex:
        s.where = QStringLiteral("FSex like :a2 ");
        s.binds = {{":a2", pattern}};
        break;
    case sfdMobile:
        s.where = QStringLiteral("FMobilePhone1 like :a3 ");
        s.binds = {{":a3", pattern}};
        break;
    case sfdCompany:
        s.where = QStringLiteral("FCompany like :a4 ");
        s.binds = {{":a4", pattern}};
        break;
    default:
        s.where = QStringLiteral("FName like :a1 or FSex like :a2 or FMobilePhone1 like :a3 or FCompany like :a4 ");
        s.binds = {{":a1", pattern}, {":a2", pattern}, {":a3", pattern}, {":a4", pattern}};
        break;
    }
    return s;
}
