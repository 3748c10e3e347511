#include "FixtureDb.h"

#include "core/Public.h"
#include "core/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

FixtureDb::FixtureDb(const TempHome& home, const QString& connectionName)
    : path_(home.file(DataFileName)), conn_(connectionName)
{
    QSqlDatabase d = OpenDatabase(path_, conn_, false);
    EnsureMainSchema(d);
}

FixtureDb::~FixtureDb() { close(); }

QSqlDatabase FixtureDb::db() const { return QSqlDatabase::database(conn_, false); }

QVariant FixtureDb::scalar(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(db());
    if (!q.prepare(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":a") + QString::number(i + 1), values[i]);
    if (!q.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

void FixtureDb::exec(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(db());
    if (!q.prepare(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

void FixtureDb::close() { CloseDatabase(conn_); }
