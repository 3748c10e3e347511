/*
 * Backs the holiday manager: builds the add dialog's choice captions, lists THolidayInfo rows by
 * kind, and deletes or inserts custom holidays. Reads go through RunSql on the store's database.
 * Each write runs inside a TUserWrite that is committed only after its statement returns.
 */
#include "tasks/HolidayManage.h"

#include "contacts/ContactsSql.h"
#include "core/CodeSets.h"

namespace {
// "1 月" … "9 月", then "10月": one-digit numbers keep the width of two.
QStringList numbered(int count, const QString& unit)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << (i < 10 ? QString::number(i) + QLatin1Char(' ') : QString::number(i)) + unit;
    return out;
}
} // namespace

QStringList HolidayKindCaptions()
{
    return {HolidayTypeCaption(htCustomSolar), HolidayTypeCaption(htCustomLunar)};
}

QStringList HolidayMonthCaptions() { return numbered(12, QStringLiteral("月")); }

QStringList HolidayDayCaptions() { return numbered(31, QStringLiteral("日")); }

QList<THolidayRow> THolidayStore::Rows(int kind) const
{
    QString sql = QStringLiteral("select FHID,FHdType,FHdName,FHdDate from THolidayInfo where FHdType=:a1 ");
    TBinds binds;
    // The custom tab matches either custom type through a second bind. Any other kind is bound as
    // the type itself, so kinds 1 to 3 select exactly that stored type.
    if (kind == CustomHolidayKind) {
        sql += QStringLiteral(" or FHdType=:a2");
        binds = {{QStringLiteral(":a1"), int(htCustomSolar)}, {QStringLiteral(":a2"), int(htCustomLunar)}};
    } else {
        binds = {{QStringLiteral(":a1"), kind}};
    }
    QSqlQuery q = RunSql(db_, sql, binds);
    QList<THolidayRow> out;
    while (q.next())
        out << THolidayRow{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString()};
    return out;
}

void THolidayStore::DeleteCustom(qint64 id) const
{
    TUserWrite tr(db_);
    // The type test keeps the row of a standard holiday from being deleted, even when its id is
    // passed. An id that matches no custom row deletes nothing.
    RunSql(db_, QStringLiteral("delete from THolidayInfo where FHID=:a1 and (FHdType=:a2 or FHdType=:a3)"),
           {{QStringLiteral(":a1"), id}, {QStringLiteral(":a2"), int(htCustomSolar)},
            {QStringLiteral(":a3"), int(htCustomLunar)}});
    tr.Commit();
}

QString THolidayStore::AddCustom(const QString& name, int kindIndex, int monthIndex, int dayIndex) const
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return HolidayNameEmptyText;
    // Only a blank name comes back as a message; out-of-range indexes are thrown as ESqlError
    // instead.
    if (kindIndex < 0 || kindIndex > 1 || monthIndex < 0 || monthIndex > 11 || dayIndex < 0 || dayIndex > 30)
        throw ESqlError(QStringLiteral("节日的类型或日期不在可选范围内。"));
    const int month = monthIndex + 1, day = dayIndex + 1;
    TUserWrite tr(db_);
    // kindIndex is added to htCustomSolar, so index 1 stores the type right after it. The date is
    // stored both as "MM-DD" (month 3, day 7 gives "03-07") and as separate month and day.
    RunSql(db_,
           QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate,FHdMonth,FHdDay) "
                          "values(:P_FHdType,:P_FHdName,:P_FHdDate,:P_FHdMonth,:P_FHdDay)"),
           {{QStringLiteral(":P_FHdType"), kindIndex + int(htCustomSolar)},
            {QStringLiteral(":P_FHdName"), n},
            {QStringLiteral(":P_FHdDate"),
             QStringLiteral("%1-%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'))},
            {QStringLiteral(":P_FHdMonth"), month},
            {QStringLiteral(":P_FHdDay"), day}});
    tr.Commit();
    return QString();
}
