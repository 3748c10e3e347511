#include "TestDM.h"

#include "core/DM.h"

#include <QDir>

namespace {
void restoreEnv(const char* name, const QByteArray& v)
{
    if (v.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, v);
}
} // namespace

TestDM::TestDM(const QString& hosts) : oldHosts_(qgetenv("VEMRA_HOSTS")), oldDesktop_(qgetenv("VEMRA_DESKTOP_DIR"))
{
    qputenv("VEMRA_HOSTS", hosts.toUtf8());
    QDir().mkpath(home.file("Desktop"));
    qputenv("VEMRA_DESKTOP_DIR", home.file("Desktop").toUtf8());
    SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
    dm_ = std::make_unique<TDM>();
}

TestDM::~TestDM()
{
    dm_.reset();
    SetCoreMsgHandler(nullptr);
    restoreEnv("VEMRA_HOSTS", oldHosts_);
    restoreEnv("VEMRA_DESKTOP_DIR", oldDesktop_);
}
