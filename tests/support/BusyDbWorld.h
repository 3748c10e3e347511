// What a test of sends against a busy database works with: a data folder and its database,
// the gateway simulator's demo account, the client, and a second connection that takes the
// database's write lock when the case says.
#pragma once

#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/SmsApi.h"

#include <QString>

struct BusyDbWorld {
    int scalar(const QString& sql) { return fx.scalar(sql).toInt(); }

    TempHome home;
    FixtureDb fx{home};
    GatewaySim sim{{QStringLiteral("--demo")}};
    TSms_API api;
    DbLockHolder holder{fx.path()};
};
