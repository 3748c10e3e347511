// The routines that go through the gateway client.
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Routines.h"
#include "core/SmsApi.h"
#include "platform/HttpClient.h"

#include <QDebug>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

// The one message both CheckBlackDict overloads throw: the gateway overload turns any failure into
// it, and the overload without a client throws it when there is none.
const char* const BlackDictFailedText = "黑字典检测失败！";

QString CheckBlackDict(TSms_API& api, const QString& text)
{
    try {
        // The word list is kept in the local code page: characters outside it cannot match.
        QStringEncoder toGbk("GBK");
        QStringDecoder fromGbk("GBK");
        // The encode and decode round trip yields only what the code page can carry, so the
        // gateway checks the text as it would be stored.
        const QByteArray gbk = toGbk.encode(text);
        const QString local = fromGbk.decode(gbk);
        TBlackCkeck_Re re;
        api.CheckBlackDict(local, re);
        // An empty result means no forbidden word was found.
        return re.blackDict.trimmed();
    } catch (...) {
        throw std::runtime_error(BlackDictFailedText);
    }
}

void QueryBalance(TSms_API& api)
{
    TBusyCursor busy;
    // Reset first, so that a failure or a reply code other than 1 leaves 0 rather than an old
    // balance.
    LoginState().Balance = 0;
    try {
        TQryBalance_Re re;
        api.QryBalance(re);
        if (re.replyCode == 1)
            LoginState().Balance = re.balance;
    } catch (const ESms_Error& e) {
        qDebug().noquote() << e.Message();
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8(e.what());
    } catch (...) {
        qDebug() << "QueryBalance failed";
    }
}

THttpProxy HttpProxyOf(const TSms_API& api)
{
    THttpProxy p;
    p.LinkType = api.LinkType;
    p.Host = api.ProxyHost;
    p.Port = api.ProxyPort;
    p.UserName = api.ProxyUserName;
    p.Password = api.ProxyPassword;
    return p;
}

void SetHttpProxy(CURL* curl, const TSms_API& api) { SetHttpProxy(curl, HttpProxyOf(api)); }

void SetHttpProxy(HttpClient& client, const THttpProxy& p)
{
    // Type 0 (direct) and unknown types return early, so any proxy the client already has stays in
    // place.
    if (p.LinkType < 1 || p.LinkType > 4)
        return;
    client.Proxy.type = p.LinkType;
    client.Proxy.host = p.Host;
    client.Proxy.port = p.Port;
    client.Proxy.user = p.UserName;
    // A password is passed only together with a user name.
    client.Proxy.password = p.UserName.isEmpty() ? QString() : p.Password;
}

void SetHttpProxy(HttpClient& client, const TSms_API& api) { SetHttpProxy(client, HttpProxyOf(api)); }

QString CheckBlackDict(const QString& text)
{
    if (!SmsApi)
        throw std::runtime_error(BlackDictFailedText);
    return CheckBlackDict(*SmsApi, text);
}

void QueryBalance()
{
    // Without a gateway client the balance is still reset, just as a failed query would leave it.
    if (!SmsApi) {
        LoginState().Balance = 0;
        return;
    }
    QueryBalance(*SmsApi);
}

void SetHttpProxy(HttpClient& client)
{
    if (SmsApi)
        SetHttpProxy(client, *SmsApi);
}
