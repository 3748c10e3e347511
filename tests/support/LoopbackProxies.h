// The proxy daemons of ProxyDaemons.h started with a configuration for one test:
// tinyproxy (HTTP, optionally with basic auth), microsocks (SOCKS5 with a user)
// and danted (SOCKS4).
#pragma once

#include "ProxyDaemons.h"

#include <QTemporaryDir>

class ProxyDaemon {
public:
    // Empty when it runs, else why not (a missing program says so: the test skips).
    QString StartTinyproxy(const QString& user = {}, const QString& password = {});
    QString StartMicrosocks(const QString& user, const QString& password);
    QString StartDante();
    bool Missing() const { return missing_; }
    int Port() const { return port_; }

private:
    QString start(const QString& tool, const QStringList& args);
    QString tool(const char* name);
    QString writeFile(const QString& name, const QString& text);
    Daemon daemon_;
    QTemporaryDir dir_;
    int port_ = 0;
    bool missing_ = false;
};
