// A data folder with Vemra's database and a running MMS data module over it,
// its gateway client pointed at the given hosts.
#pragma once

#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "mmstool/MmsDM.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

class MmsFixture {
public:
    explicit MmsFixture(const QString& hosts = QStringLiteral("127.0.0.1:9"), const QStringList& args = {})
    {
        qputenv("VEMRA_HOSTS", hosts.toUtf8());
        {
            FixtureDb db(home);
            db.close();
        }
        ResetLoginState();
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        dm = std::make_unique<Zimbrel::TMmsDM>(args, devNull);
        ::close(devNull);
    }
    // Logged in as the simulator's demo account at hostPort.
    void SignIn(const QString& hostPort)
    {
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().CurrentPassword = QStringLiteral("demo123");
        TSms_API& api = *dm->Api();
        api.UserName = QStringLiteral("demo");
        api.Password = QStringLiteral("demo123");
        api.DomainName = hostPort;
    }
    ~MmsFixture()
    {
        dm.reset();
        qunsetenv("VEMRA_HOSTS");
        ResetLoginState();
    }
    TempHome home;
    std::unique_ptr<Zimbrel::TMmsDM> dm;
};
