#include "contacts/ContactsSql.h"

#include <QSqlError>

QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const TBinds& binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ESqlError(q.lastError().text());
    for (const auto& b : binds)
        q.bindValue(b.first, b.second);
    if (!q.exec())
        throw ESqlError(q.lastError().text());
    return q;
}

TTransaction::TTransaction(QSqlDatabase db) : db_(std::move(db))
{
    if (!db_.transaction())
        throw ESqlError(db_.lastError().text());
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
        const QString msg = db_.lastError().text();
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
