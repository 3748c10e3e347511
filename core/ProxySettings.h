// The proxy of the section NetWorkSet: its rules, shared by the network
// settings dialog and the proxy tab of the system settings.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;
class QTcpSocket;
class TSms_API;
struct TLogin_Re;

// The items of the type box; the index is NetType / LinkType.
extern const QStringList ProxyTypeNames;

struct TProxySettings {
    int Type = 0;
    QString Address;
    QString Port;
    QString User;
    QString Password;  // in the clear, memory only
};

// The port a type change puts in: HTTP 80, SOCKS 1080, none for a direct connection.
QString DefaultProxyPort(int type);

// NetWorkSet as stored; the four fields only when the type is above 0.
TProxySettings LoadProxySettings();

enum class TProxyField { None, Address, Port };
struct TProxyCheck {
    QString Message;
    TProxyField Focus = TProxyField::None;
    bool Ok() const { return Message.isEmpty(); }
};
// Type 0 needs nothing; otherwise an address and a port of 1 to 65535.
TProxyCheck CheckProxySettings(const TProxySettings& s);
extern const char* const BadProxyPortText;

// Writes NetWorkSet (trimmed, the password protected). Throws on a bad port or
// when the key store cannot be used; nothing is written then.
void SaveProxySettings(const TProxySettings& s);
// Puts the settings into the gateway client; type 0 makes it connect directly.
void ApplyProxySettings(TSms_API& api, const TProxySettings& s);

// Connection test: a login with clientVer 3 through the client as it stands.
// Reachable when the gateway answered with any message, whatever its code.
enum class TReachability { Unreachable, Reachable, Silent };
TReachability TestGatewayConnection(TSms_API& api, TLogin_Re* reply = nullptr);

// The host part of a gateway address ("h:port" → "h"); empty unless it holds
// letters, digits, dots and hyphens only.
QString PingHostOf(const QString& domainName);
// The host the telnet test connects to (NetWorkSet/TelnetHost, default the
// first gateway host); empty when it is not a plain host name.
QString DiagnosticHost();
inline constexpr int DiagnosticPort = 80;

// Runs ping or a TCP connect and reports its lines; frees nothing of its own
// until destroyed (which stops what still runs).
class TNetDiagnostic : public QObject {
    Q_OBJECT
public:
    explicit TNetDiagnostic(QObject* parent = nullptr);
    ~TNetDiagnostic() override;
    // ping -c 4 host; false (and a line saying why) when it cannot start.
    bool StartPing(const QString& host);
    bool StartConnect(const QString& host, int port, int timeoutMs = 10000);
    bool Running() const;

signals:
    void Line(const QString& text);
    void Finished(bool ok);

private:
    std::unique_ptr<QProcess> proc_;
    std::unique_ptr<QTcpSocket> sock_;
    bool done_ = true;
    void finish(bool ok);
};
