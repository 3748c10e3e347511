/*
 * Loads, checks, saves and applies the proxy settings of the NetWorkSet ini section, and runs
 * connection diagnostics. Type 0 stands for a direct connection throughout: loading then reads no
 * other field, and saving and applying replace the input with empty settings. The password is
 * unsealed when read and sealed when written; in memory it is in the clear. TNetDiagnostic runs
 * one ping process or one TCP connect at a time, emitting Line as it goes and Finished at most
 * once per run.
 */
#include "core/ProxySettings.h"

#include "core/IniFile.h"
#include "core/Public.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

// The index is the stored NetType; a stored value outside this list loads as 0.
const QStringList ProxyTypeNames = {QStringLiteral("不使用代理"), QStringLiteral("HTTP代理"),
                                    QStringLiteral("SOCKS4代理"), QStringLiteral("SOCKSA代理"),
                                    QStringLiteral("SOCKS5代理")};
const char* const BadProxyPortText = "端口必须是1到65535之间的数字！";

namespace {
const QString kSection = QStringLiteral("NetWorkSet");

// Up to five digits after trimming, then 1 to 65535: " 8080 " and "08080" give 8080, while "0",
// "99999" and "+80" fail.
bool PortValue(const QString& text, int* port)
{
    const QString t = text.trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(t).hasMatch())
        return false;
    const int p = t.toInt();
    if (p < 1 || p > 65535)
        return false;
    if (port)
        *port = p;
    return true;
}

// Letters, digits, dots and hyphens only, and no leading hyphen, so the name cannot be read as an
// option when handed to ping. An IPv6 literal is refused as well.
bool PlainHost(const QString& host)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9.-]+$"));
    return !host.isEmpty() && re.match(host).hasMatch() && !host.startsWith(QLatin1Char('-'));
}
} // namespace

QString DefaultProxyPort(int type)
{
    if (type == 1)
        return QStringLiteral("80");
    if (type >= 2 && type <= 4)
        return QStringLiteral("1080");
    return {};
}

TProxySettings LoadProxySettings()
{
    TIniFile& ini = IniFile();
    TProxySettings s;
    s.Type = ini.ReadInteger(kSection, QStringLiteral("NetType"), 0);
    // An out-of-range type falls back to 0, so none of the other fields are read then.
    if (s.Type < 0 || s.Type >= ProxyTypeNames.size())
        s.Type = 0;
    if (s.Type > 0) {
        s.Address = ini.ReadString(kSection, QStringLiteral("NetAddr"), QString());
        s.Port = ini.ReadString(kSection, QStringLiteral("NetPort"), QString());
        s.User = ini.ReadString(kSection, QStringLiteral("NetUser"), QString());
        s.Password = UnprotectSecret(ini.ReadString(kSection, QStringLiteral("NetPW"), QString()));
    }
    return s;
}

TProxyCheck CheckProxySettings(const TProxySettings& s)
{
    // A direct connection passes whatever the other fields hold.
    if (s.Type <= 0)
        return {};
    if (s.Address.trimmed().isEmpty())
        return {QStringLiteral("地址不能为空！"), TProxyField::Address};
    if (s.Port.trimmed().isEmpty())
        return {QStringLiteral("端口不能为空！"), TProxyField::Port};
    // Emptiness is tested before PortValue so that each case gets its own message.
    if (!PortValue(s.Port, nullptr))
        return {QString::fromUtf8(BadProxyPortText), TProxyField::Port};
    return {};
}

void SaveProxySettings(const TProxySettings& in)
{
    // A direct connection keeps no proxy values behind.
    const TProxySettings s = in.Type > 0 ? in : TProxySettings{};
    // Only the port is refused here; an empty address is saved as it stands.
    if (s.Type > 0 && !PortValue(s.Port, nullptr))
        throw std::runtime_error(BadProxyPortText);
    // Sealed first: a key store that fails leaves the file as it was.
    const QString sealed = ProtectSecret(s.Password.trimmed());
    TIniFile& ini = IniFile();
    ini.WriteInteger(kSection, QStringLiteral("NetType"), s.Type);
    ini.WriteString(kSection, QStringLiteral("NetAddr"), s.Address.trimmed());
    ini.WriteString(kSection, QStringLiteral("NetPort"), s.Port.trimmed());
    ini.WriteString(kSection, QStringLiteral("NetUser"), s.User.trimmed());
    ini.WriteString(kSection, QStringLiteral("NetPW"), sealed);
}

void ApplyProxySettings(TSms_API& api, const TProxySettings& in)
{
    const TProxySettings s = in.Type > 0 ? in : TProxySettings{};
    int port = 0;
    // A port that fails PortValue leaves port at 0, and the result is not checked.
    PortValue(s.Port, &port);
    api.LinkType = s.Type;
    api.ProxyHost = s.Address.trimmed();
    api.ProxyPort = port;
    api.ProxyUserName = s.User.trimmed();
    api.ProxyPassword = s.Password.trimmed();
}

// Any ESms_Error counts as unreachable, and reply is filled only when Login returned. A reply with
// an empty replyMsg counts as Silent.
TReachability TestGatewayConnection(TSms_API& api, TLogin_Re* reply)
{
    TLogin_Re re;
    try {
        api.Login(3, re);
    } catch (const ESms_Error&) {
        return TReachability::Unreachable;
    }
    if (reply)
        *reply = re;
    return re.replyMsg.isEmpty() ? TReachability::Silent : TReachability::Reachable;
}

QString PingHostOf(const QString& domainName)
{
    QString host = domainName.trimmed();
    // Cut at the last colon, so "host:8080" gives "host".
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        host.truncate(colon);
    return PlainHost(host) ? host : QString();
}

QString DiagnosticHost()
{
    const QString def = PingHostOf(DefaultGatewayHost());
    // A stored TelnetHost wins over the default. It is checked again because the stored value can
    // be anything, and with neither present the result is empty.
    const QString host = IniFile().ReadString(kSection, QStringLiteral("TelnetHost"), def).trimmed();
    return PlainHost(host) ? host : QString();
}

// --- TNetDiagnostic -------------------------------------------------------------

TNetDiagnostic::TNetDiagnostic(QObject* parent) : QObject(parent) {}

TNetDiagnostic::~TNetDiagnostic()
{
    // The process is disconnected first, so its finished and readyRead slots cannot run on an
    // object being destroyed. It is then killed and awaited for up to 2 s before the member
    // deletes it.
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->disconnect(this);
        proc_->kill();
        proc_->waitForFinished(2000);
    }
    // Disconnected so that signals the socket sends while it is destroyed do not reach slots of
    // this object.
    if (sock_)
        sock_->disconnect(this);
}

// done_ starts true, so a new object is not running.
bool TNetDiagnostic::Running() const { return !done_; }

void TNetDiagnostic::finish(bool ok)
{
    // When several signals end a run, such as a timeout and a socket error, only the first one
    // reports.
    if (done_)
        return;
    done_ = true;
    emit Finished(ok);
}

bool TNetDiagnostic::StartPing(const QString& host)
{
    // One run at a time; a second start while running is refused without a line.
    if (Running())
        return false;
    if (!PlainHost(host)) {
        emit Line(QStringLiteral("服务器地址无效，无法测试。"));
        return false;
    }
    const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (ping.isEmpty()) {
        emit Line(QStringLiteral("找不到ping程序，无法测试。"));
        return false;
    }
    // Assigning destroys the process of an earlier, finished run.
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    // With the channels merged, error text arrives with the output. Only whole lines are sent
    // here; the remainder goes out when the process finishes.
    connect(proc_.get(), &QProcess::readyRead, this, [this] {
        while (proc_->canReadLine())
            emit Line(QString::fromLocal8Bit(proc_->readLine()).trimmed());
    });
    connect(proc_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus st) {
        const QByteArray rest = proc_->readAll().trimmed();
        if (!rest.isEmpty())
            emit Line(QString::fromLocal8Bit(rest));
        // A ping that got no reply exits with a nonzero code, so the run counts as failed.
        finish(st == QProcess::NormalExit && code == 0);
    });
    connect(proc_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Other errors are left to finished, which follows a crash.
        if (e == QProcess::FailedToStart) {
            emit Line(QStringLiteral("无法启动ping程序。"));
            finish(false);
        }
    });
    // Cleared before start, because a failure to start can be reported from inside start, and
    // finish would ignore it while done_ is still true.
    done_ = false;
    emit Line(QStringLiteral("ping ") + host);
    proc_->start(ping, {QStringLiteral("-c"), QStringLiteral("4"), host});
    return true;
}

bool TNetDiagnostic::StartConnect(const QString& host, int port, int timeoutMs)
{
    if (Running())
        return false;
    if (!PlainHost(host)) {
        emit Line(QStringLiteral("服务器地址无效，无法测试。"));
        return false;
    }
    sock_ = std::make_unique<QTcpSocket>();
    // A test of the route itself: the system's proxy settings stay out.
    sock_->setProxy(QNetworkProxy::NoProxy);
    // Parented to the socket, so the timer is deleted with it when a later run replaces the
    // socket.
    auto* timer = new QTimer(sock_.get());
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, host, port] {
        emit Line(QStringLiteral("连接 %1 端口 %2 超时。").arg(host).arg(port));
        sock_->abort();
        finish(false);
    });
    connect(sock_.get(), &QTcpSocket::connected, this, [this, host, port, timer] {
        timer->stop();
        emit Line(QStringLiteral("已连接到 %1 端口 %2。").arg(host).arg(port));
        // The connection is only a test, so it is closed at once and the run counts as a success.
        sock_->disconnectFromHost();
        finish(true);
    });
    connect(sock_.get(), &QTcpSocket::errorOccurred, this, [this, host, port, timer](QAbstractSocket::SocketError) {
        // Errors that arrive after the run has ended, such as from the disconnect, are ignored.
        if (done_)
            return;
        timer->stop();
        emit Line(QStringLiteral("无法连接到 %1 端口 %2：%3").arg(host).arg(port).arg(sock_->errorString()));
        finish(false);
    });
    done_ = false;
    emit Line(QStringLiteral("telnet %1 %2").arg(host).arg(port));
    // The timer starts before connectToHost, so the timeout covers host look-up as well.
    timer->start(timeoutMs);
    sock_->connectToHost(host, quint16(port));
    return true;
}
