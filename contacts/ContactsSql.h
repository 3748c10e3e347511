// Small helpers over Qt SQL for the contact tables: prepared statements with
// bound values that throw on failure, and a transaction guard.
#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>

using TBinds = QList<QPair<QString, QVariant>>;

class ESqlError : public std::runtime_error {
public:
    explicit ESqlError(const QString& msg) : std::runtime_error(msg.toStdString()), text(msg) {}
    QString text;
};

// Prepares, binds and runs; throws ESqlError with the driver's text on failure.
QSqlQuery RunSql(const QSqlDatabase& db, const QString& sql, const TBinds& binds = {});

// Rolls back unless Commit() was called.
class TTransaction {
public:
    explicit TTransaction(QSqlDatabase db);
    ~TTransaction();
    void Commit();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

private:
    QSqlDatabase db_;
    bool open_ = false;
};

// Text of a caught exception for messages and the error log.
QString ErrorText(const std::exception& e);
