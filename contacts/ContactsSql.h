// Small helpers over Qt SQL for the contact tables: prepared statements with
// bound values that throw on failure. Their writes go through TUserWrite (core/UserWrite.h).
#pragma once

#include "core/UserWrite.h"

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

// Text of a caught exception for messages and the error log.
QString ErrorText(const std::exception& e);
