#include "GatewaySim.h"
#include "probe/DemoGateway.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "platform/HttpClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrl>

#include <stdexcept>

#ifndef VEMRA_GATEWAYSIM_PATH
#define VEMRA_GATEWAYSIM_PATH ""
#endif

GatewaySim::GatewaySim(const QStringList& extraArgs)
{
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                        QStringLiteral("0"), QStringLiteral("--exit-on-eof")};
    args += extraArgs;
    proc_->start(QStringLiteral(VEMRA_GATEWAYSIM_PATH), args);
    if (!proc_->waitForStarted(10000))
        throw std::runtime_error("gatewaysim did not start: " VEMRA_GATEWAYSIM_PATH);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while ((port_ == 0 || controlPort_ == 0) && t.elapsed() < 10000) {
        if (!proc_->canReadLine() && !proc_->waitForReadyRead(200)) {
            if (proc_->state() != QProcess::Running)
                break;
            continue;
        }
        while (proc_->canReadLine()) {
            const QByteArray line = proc_->readLine().trimmed();
            if (line.startsWith("PORT "))
                port_ = line.mid(5).toInt();
            else if (line.startsWith("CONTROL "))
                controlPort_ = line.mid(8).toInt();
        }
    }
    if (port_ == 0 || controlPort_ == 0)
        throw std::runtime_error("gatewaysim gave no ports");
    // Ready once both listeners answer.
    for (int i = 0; i < 100; ++i) {
        HttpClient c;
        c.ReadTimeout = 2000;
        const HttpResponse a = c.Get(QStringLiteral("http://127.0.0.1:%1/__sim/ping").arg(controlPort_));
        const HttpResponse b = c.Get(QStringLiteral("http://127.0.0.1:%1/__sim/ping").arg(port_));
        if (a.success() && b.success())
            return;
        proc_->waitForFinished(50);
    }
    throw std::runtime_error("gatewaysim does not answer");
}

GatewaySim::~GatewaySim()
{
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->kill();
        proc_->waitForFinished(5000);
    }
}

QString GatewaySim::HostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QByteArray GatewaySim::Control(const char* method, const QString& path, const QByteArray& body)
{
    HttpClient c;
    c.ReadTimeout = 10000;
    const QString url = QStringLiteral("http://127.0.0.1:%1/__sim/").arg(controlPort_) + path;
    const HttpResponse r = QByteArray(method) == "POST" ? c.PostForm(url, body, "application/json") : c.Get(url);
    if (!r.success())
        throw std::runtime_error(("gatewaysim control " + path.toStdString() + " failed: " +
                                  r.error.toStdString() + " " + r.body.toStdString()));
    return r.body;
}

static QByteArray JsonBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void GatewaySim::SetAccount(const QJsonObject& account)
{
    Control("POST", QStringLiteral("account"), JsonBytes(account));
}

void GatewaySim::AddAccount(const QString& name, const QString& password, int balance, int accStatus)
{
    SetAccount(QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("balance"), balance},
                           {QStringLiteral("accStatus"), accStatus}});
}

void GatewaySim::PutFile(const QString& path, const QByteArray& data)
{
    Control("POST", QStringLiteral("file"),
            JsonBytes(QJsonObject{{QStringLiteral("path"), path},
                                  {QStringLiteral("base64"), QString::fromLatin1(data.toBase64())}}));
}

void GatewaySim::PutUpdateList(const QString& path, const QJsonArray& entries)
{
    Control("POST", QStringLiteral("updatelist"),
            JsonBytes(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("entries"), entries}}));
}

QJsonObject GatewaySim::Account(const QString& name)
{
    return QJsonDocument::fromJson(
               Control("GET", QStringLiteral("account?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name))))
        .object();
}

void GatewaySim::SetFault(const QJsonObject& fault)
{
    Control("POST", QStringLiteral("fault"), JsonBytes(fault));
}

void GatewaySim::Fault(const QString& mode, const QString& message)
{
    QJsonObject f{{QStringLiteral("mode"), mode}};
    if (!message.isEmpty())
        f.insert(QStringLiteral("message"), message);
    SetFault(f);
}

void GatewaySim::Refuse(bool on)
{
    // The simulator answers the fault call once its listener is in the asked state.
    Fault(on ? QStringLiteral("refuse") : QStringLiteral("none"));
    HttpClient c;
    c.ReadTimeout = 2000;
    const HttpResponse r = c.Get(QStringLiteral("http://127.0.0.1:%1/__sim/ping").arg(port_));
    if (r.success() == on)
        throw std::runtime_error("gatewaysim did not switch its listener");
}

void GatewaySim::Config(const QJsonObject& cfg)
{
    Control("POST", QStringLiteral("config"), JsonBytes(cfg));
}

void GatewaySim::QueueIncoming(const QString& account, const QString& number, const QString& text,
                               const QString& recvDate)
{
    QJsonObject m{{QStringLiteral("mobno"), number}, {QStringLiteral("content"), text}};
    if (!recvDate.isEmpty())
        m.insert(QStringLiteral("recvDate"), recvDate);
    Control("POST", QStringLiteral("incoming"),
            JsonBytes(QJsonObject{{QStringLiteral("account"), account}, {QStringLiteral("messages"), QJsonArray{m}}}));
}

void GatewaySim::Reset()
{
    Control("POST", QStringLiteral("reset"));
}

QJsonArray GatewaySim::Requests(const QString& path)
{
    QString p = QStringLiteral("requests");
    if (!path.isEmpty())
        p += QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    return QJsonDocument::fromJson(Control("GET", p)).array();
}

QStringList GatewaySim::RequestBodies(const QString& path)
{
    QStringList out;
    for (const QJsonValue& v : Requests(path))
        out << v.toObject().value(QStringLiteral("body")).toString();
    return out;
}

QStringList GatewaySim::RequestPaths()
{
    QStringList out;
    for (const QJsonValue& v : Requests())
        out << v.toObject().value(QStringLiteral("path")).toString();
    return out;
}

QJsonArray GatewaySim::Sent()
{
    return QJsonDocument::fromJson(Control("GET", QStringLiteral("sent"))).array();
}

QJsonArray GatewaySim::Uploads()
{
    return QJsonDocument::fromJson(Control("GET", QStringLiteral("uploads"))).array();
}

void UseDemoAccount(TSms_API& api, const GatewaySim& sim, int readTimeoutMs)
{
    UseDemoGateway(api, sim.HostPort(), readTimeoutMs);
}

void UseDemoLogin()
{
    UseDemoLoginState();
}
