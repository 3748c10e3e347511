// Small builders of contacts and groups over a FixtureDb.
#pragma once

#include "FixtureDb.h"
#include "contacts/ContactsSql.h"

#include <QSqlQuery>
#include <QVariant>

inline qint64 AddTestGroup(QSqlDatabase db, const QString& name, qint64 parent = 0)
{
    // The group's id is read from lastInsertId.
    QSqlQuery q = RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values(:a1,:a2)", {{":a1", name}, {":a2", parent}});
    return q.lastInsertId().toLongLong();
}

inline qint64 AddTestContact(QSqlDatabase db, const QString& name, const QString& mobile,
                             const QList<qint64>& groups = {}, const QString& initial = QString(),
                             const QString& sex = QStringLiteral("男"), const QString& company = QString())
{
    // FState is always written as false, and FFistAlphabet gets the initial argument, which is
    // empty unless given.
    QSqlQuery q = RunSql(db,
        "insert into TCustomer(FName,FMobilePhone1,FFistAlphabet,FSex,FCompany,FState) values(:a1,:a2,:a3,:a4,:a5,:a6)",
        {{":a1", name}, {":a2", mobile}, {":a3", initial}, {":a4", sex}, {":a5", company}, {":a6", false}});
    const qint64 id = q.lastInsertId().toLongLong();
    // One TCustomerGroupInfo row is inserted per entry of groups, including any repeated ids.
    for (qint64 g : groups)
        RunSql(db, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", id}, {":a2", g}});
    return id;
}

inline qint64 CountRows(QSqlDatabase db, const QString& sql, const TBinds& binds = {})
{
    QSqlQuery q = RunSql(db, sql, binds);
    // Returns -1 when the statement yields no row, which is distinct from a count of 0.
    return q.next() ? q.value(0).toLongLong() : -1;
}
