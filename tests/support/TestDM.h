// A real data module over a fresh data folder, for form tests: the gateway
// hosts point at a closed loopback port unless a test gives its own.
#pragma once

#include "TempHome.h"

#include <QString>
#include <memory>

class TDM;

class TestDM {
public:
    explicit TestDM(const QString& hosts = QStringLiteral("127.0.0.1:9"));
    ~TestDM();
    TestDM(const TestDM&) = delete;
    TestDM& operator=(const TestDM&) = delete;

    TempHome home;
    TDM* dm() const { return dm_.get(); }

private:
    std::unique_ptr<TDM> dm_;
    QByteArray oldHosts_, oldDesktop_;
};
