#include "contacts/ContactsSql.h"
#include "core/Public.h"

#include <QSqlError>

QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const TBinds& binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ESqlError(DbErrorText(q.lastError()));
    for (const auto& b : binds)
        q.bindValue(b.first, b.second);
    if (!q.exec())
        throw ESqlError(DbErrorText(q.lastError()));
    return q;
}

QString ErrorText(const std::exception& e)
{
    if (auto* s = dynamic_cast<const ESqlError*>(&e))
        return s->text;
    return QString::fromUtf8(e.what());
}
