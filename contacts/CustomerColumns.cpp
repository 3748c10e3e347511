#include "contacts/CustomerColumns.h"

#include <QHash>

namespace {

QList<TCustomerColumn> buildColumns()
{
    using K = TColumnKind;
    QList<TCustomerColumn> c = {
        {"FName", K::Text, 100},          {"FFistAlphabet", K::Text, 255}, {"FSex", K::Text, 255},
        {"FCompany", K::Text, 255},       {"FMobilePhone1", K::Text, 13},  {"FMobile1Province", K::Text, 50},
        {"FMobile1City", K::Text, 50},    {"FMobilePhone2", K::Text, 13},  {"FBusinessPhone1", K::Text, 20},
        {"FBusinessPhone2", K::Text, 20}, {"FBusinessFax", K::Text, 20},   {"FDepartment", K::Text, 20},
        {"FCarrer", K::Text, 255},        {"FBusinessEmail", K::Text, 100}, {"FBusinessAddress", K::Text, 255},
        {"FBusinessCity", K::Text, 50},   {"FBusinessProvince", K::Text, 50},
        {"FBusinessPostalCode", K::Text, 10}, {"FBusinessWeb", K::Text, 255}, {"FHomePhone", K::Text, 20},
        {"FHomeFax", K::Text, 20},        {"FPersonalEmail", K::Text, 100}, {"FPersonalWeb", K::Text, 255},
        {"FBirthday", K::Date, 10},       {"FHomeAddress", K::Text, 255},  {"FHomeCity", K::Text, 50},
        {"FHomeProvince", K::Text, 50},   {"FHomePotalCode", K::Text, 10}, {"FSendBirthdayBless", K::YesNo, 0},
        {"FSendFeastBless", K::YesNo, 0}, {"FQQ", K::Text, 50},            {"FState", K::YesNo, 0},
        {"FMsn", K::Text, 50},            {"FLastModifyDate", K::Date, 10}, {"FNickName", K::Text, 50},
        {"FCreateDate", K::Date, 10},     {"FIdentityCard", K::Text, 18},
    };
    for (int i = 1; i <= 20; ++i)
        c.append({QStringLiteral("FTxtUserDef%1").arg(i), K::Text, 255});
    for (int i = 1; i <= 8; ++i)
        c.append({QStringLiteral("FNumberUserDef%1").arg(i), K::Number, 0});
    for (int i = 1; i <= 8; ++i)
        c.append({QStringLiteral("FDateUserDef%1").arg(i), K::Date, 10});
    for (int i = 1; i <= 8; ++i)
        c.append({QStringLiteral("FYesUserDef%1").arg(i), K::YesNo, 0});
    c.append({"FMemo", K::Text, 500});
    return c;
}

} // namespace

const QList<TCustomerColumn>& CustomerColumns()
{
    static const QList<TCustomerColumn> columns = buildColumns();
    return columns;
}

const TCustomerColumn* FindCustomerColumn(const QString& name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const auto& cols = CustomerColumns();
        for (int i = 0; i < cols.size(); ++i)
            h.insert(cols[i].name.toLower(), i);
        return h;
    }();
    const auto it = index.constFind(name.trimmed().toLower());
    return it == index.constEnd() ? nullptr : &CustomerColumns()[*it];
}

QString CheckedCustomerColumn(const QString& name)
{
    const TCustomerColumn* c = FindCustomerColumn(name);
    return c ? c->name : QString();
}

QString CheckedDateColumn(const QString& name)
{
    const TCustomerColumn* c = FindCustomerColumn(name);
    return c && c->kind == TColumnKind::Date ? c->name : QString();
}

QString UserSlotColumn(int fieldType, int slot)
{
    switch (fieldType) {
    case 1:
        return slot >= 1 && slot <= 20 ? QStringLiteral("FTxtUserDef%1").arg(slot) : QString();
    case 2:
        return slot >= 1 && slot <= 8 ? QStringLiteral("FDateUserDef%1").arg(slot) : QString();
    case 3:
        return slot >= 1 && slot <= 8 ? QStringLiteral("FNumberUserDef%1").arg(slot) : QString();
    case 4:
        return slot >= 1 && slot <= 8 ? QStringLiteral("FYesUserDef%1").arg(slot) : QString();
    default:
        return QString();
    }
}
