// A task row as the wizard stores its text and recipients, for the run-task tests.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

// cols: FRevSmsSQLData, FRevPhone, FRevTel, FRevPhoneDis, FRevTelDis, FRevPhoneCID, FRevTelCID.
inline qint64 InsertRunTaskRow(QSqlDatabase db, const QString& text, int recipients, const QStringList& cols)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FRevSmsCon,FRevSmsType,FRevSmsSQLData,FRevPhone,"
                             "FRevTel,FRevPhoneDis,FRevTelDis,FRevPhoneCID,FRevTelCID,FRevSmsSQL,FTaskComp) "
                             "values('t',?,?,?,?,?,?,?,?,?,'select * from TCustomer',0)"));
    q.addBindValue(text);
    q.addBindValue(recipients);
    for (int i = 0; i < 7; ++i)
        q.addBindValue(cols.value(i));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    return q.lastInsertId().toLongLong();
}
