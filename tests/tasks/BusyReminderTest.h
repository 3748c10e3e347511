// What the busy-database tests of task reminders share: the demo account at 2024-03-03 10:00
// with a short bound, and what the gateway got.
#pragma once

#include "GatewaySim.h"
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "tasks/TaskClock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

// The demo account and login, the task clock at 2024-03-03 10:00, boundMs for a busy database
// and, so a case stays quick, 200 ms for statements without a wait of their own.
inline void StartBusyReminderTest(TSms_API& api, const GatewaySim& sim, QSqlDatabase db, int boundMs)
{
    UseDemoAccount(api, sim);
    UseDemoLogin();
    SetTaskClock([] { return QDateTime(QDate(2024, 3, 3), QTime(10, 0)); });
    SetDbBusyBoundMs(boundMs);
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=200")));
}

inline void EndBusyReminderTest()
{
    SetDbBusyBoundMs(0);
    SetTaskClock({});
    ResetLoginState();
}

// "schTime mobiles" of every SMS the gateway got, in order.
inline QStringList SentTimesAndNumbers(GatewaySim& sim)
{
    QStringList out;
    for (const QJsonValue& v : sim.Sent())
        out << v.toObject().value(QStringLiteral("schTime")).toString() + QLatin1Char(' ')
                   + v.toObject().value(QStringLiteral("mobiles")).toString();
    return out;
}

// The reminders of the daily task of 4 to 6 March to both numbers, 30 minutes ahead.
inline const QString& BothReminderNumbers()
{
    static const QString both = QStringLiteral("13800000001,13800000002");
    return both;
}

inline QStringList ThreeMorningReminders()
{
    QStringList out;
    for (const char* day : {"04", "05", "06"})
        out << QStringLiteral("2024-03-") + QLatin1String(day) + QStringLiteral(" 09:00:00 ") + BothReminderNumbers();
    return out;
}
