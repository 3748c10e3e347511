#include "LoopbackProxies.h"

#include <QFile>

QString ProxyDaemon::writeFile(const QString& name, const QString& text)
{
    QFile f(dir_.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return f.fileName();
}

QString ProxyDaemon::tool(const char* name)
{
    const QString t = FindTool(QLatin1String(name));
    if (t.isEmpty())
        missing_ = true;
    return t;
}

QString ProxyDaemon::start(const QString& program, const QStringList& args)
{
    if (program.isEmpty())
        return QStringLiteral("the proxy daemon is not installed (scripts/install-deps.sh installs it)");
    if (!daemon_.Start(program, args, port_))
        return program + QStringLiteral(" did not come up: ") + QString::fromLocal8Bit(daemon_.Output());
    return {};
}

QString ProxyDaemon::StartTinyproxy(const QString& user, const QString& password)
{
    const QString program = tool("tinyproxy");
    port_ = FreePort();
    QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                  "LogLevel Critical\nDisableViaHeader Yes\n")
                       .arg(port_);
    if (!user.isEmpty())
        conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    return start(program, {"-d", "-c", writeFile("tinyproxy.conf", conf)});
}

QString ProxyDaemon::StartMicrosocks(const QString& user, const QString& password)
{
    const QString program = tool("microsocks");
    port_ = FreePort();
    return start(program, {"-i", "127.0.0.1", "-p", QString::number(port_), "-u", user, "-P", password});
}

QString ProxyDaemon::StartDante()
{
    const QString program = tool("danted");
    port_ = FreePort();
    QString conf = QStringLiteral("logoutput: %1\ninternal: 127.0.0.1 port = %2\nexternal: 127.0.0.1\n"
                                  "clientmethod: none\nsocksmethod: none\n")
                       .arg(dir_.filePath("danted.log"))
                       .arg(port_);
    if (::geteuid() == 0)
        conf += "user.privileged: root\nuser.unprivileged: nobody\n";
    conf += "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n  protocol: tcp\n}\n";
    return start(program, {"-f", writeFile("danted.conf", conf), "-N", "1", "-p", dir_.filePath("danted.pid")});
}
