// The gateway simulator's demo account (as --demo makes it), for tests and for the probe
// programs they start, which take the simulator's "host:port" on their command line.
#pragma once

#include "core/LoginState.h"
#include "core/SmsApi.h"

#include <QString>
#include <QStringList>

// Points api at the demo account at hostPort and logs "demo" in.
inline void UseDemoGateway(TSms_API& api, const QString& hostPort, int readTimeoutMs = 10000)
{
    api.DomainName = hostPort;
    api.DomainNameList = QStringList{hostPort};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    api.ReadTimeout = readTimeoutMs;
    LoginState().CurrentUser = QStringLiteral("demo");
}

// The login state of the demo account: page sizes 70/58, long SMS 191, 100000 points.
inline void UseDemoLoginState()
{
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().SmsSize = 70;
    LoginState().SmsSizeT = 58;
    LoginState().LongSmsSize = 191;
    LoginState().Balance = 100000;
}
