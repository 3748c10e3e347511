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

TTransaction::TTransaction(QSqlDatabase db) : db_(std::move(db))
{
    if (!db_.transaction())
        throw ESqlError(DbErrorText(db_.lastError()));
    open_ = true;
}

TTransaction::~TTransaction()
{
    if (open_)
        db_.rollback();
}

void TTransaction::Commit()
{
    if (!db_.commit()) {
        const QString msg = DbErrorText(db_.lastError());
        db_.rollback();
        open_ = false;
        throw ESqlError(msg);
    }
    open_ = false;
}

QString ErrorText(const std::exception& e)
{
    if (auto* s = dynamic_cast<const ESqlError*>(&e))
        return s->text;
    return QString::fromUtf8(e.what());
}
