// Starts the gateway simulator (tools/gatewaysim) as a real process on a free
// loopback port and drives its control API. See tools/gatewaysim/README.md.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class GatewaySim {
public:
    // extraArgs go to the simulator's command line (e.g. {"--demo"}).
    // Throws std::runtime_error when it does not come up.
    explicit GatewaySim(const QStringList& extraArgs = {});
    ~GatewaySim();
    GatewaySim(const GatewaySim&) = delete;
    GatewaySim& operator=(const GatewaySim&) = delete;

    int Port() const { return port_; }
    int ControlPort() const { return controlPort_; }
    QString HostPort() const;  // "127.0.0.1:<port>", as DomainName and VEMRA_HOSTS take it

    // Accounts: creates or updates (only the given keys change).
    void SetAccount(const QJsonObject& account);
    void AddAccount(const QString& name, const QString& password, int balance = 100000, int accStatus = 2);
    QJsonObject Account(const QString& name);

    // Faults: the whole fault is replaced; Fault("none") clears it.
    void SetFault(const QJsonObject& fault);
    void Fault(const QString& mode, const QString& message = {});
    void Refuse(bool on);
    void ClearFault() { Fault(QStringLiteral("none")); }

    void Config(const QJsonObject& cfg);
    void QueueIncoming(const QString& account, const QString& number, const QString& text,
                       const QString& recvDate = {});
    void Reset();  // clears recorded requests, sends, uploads and the fault

    QJsonArray Requests(const QString& path = {});
    QStringList RequestBodies(const QString& path = {});  // raw bodies in arrival order
    QStringList RequestPaths();
    int RequestCount() { return int(Requests().size()); }
    QJsonArray Sent();
    // Files served on the gateway port (GET with Range answers).
    void PutFile(const QString& path, const QByteArray& data);
    // Entries: {name, file, date, remark, digest ok|none|bad, size auto|none|text, url, section}.
    void PutUpdateList(const QString& path, const QJsonArray& entries);
    QString Url(const QString& path) const { return QStringLiteral("http://") + HostPort() + path; }
    QJsonArray Uploads();

    // Raw control call; throws std::runtime_error on a non-200 answer.
    QByteArray Control(const char* method, const QString& path, const QByteArray& body = {});

private:
    std::unique_ptr<QProcess> proc_;
    int port_ = 0;
    int controlPort_ = 0;
};

class TSms_API;
// Points api at the simulator's demo account (as --demo makes it) and logs "demo" in.
void UseDemoAccount(TSms_API& api, const GatewaySim& sim, int readTimeoutMs = 10000);
// The login state of the demo account: page sizes 70/58, long SMS 191, 100000 points.
void UseDemoLogin();
