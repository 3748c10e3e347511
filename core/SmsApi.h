// Tovk_Sms_Define / Tovk_Sms_Api: the gateway client and its reply records.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class ESms_Error : public std::runtime_error {
public:
    explicit ESms_Error(const QString& msg) : std::runtime_error(msg.toStdString()), msg_(msg) {}
    const QString& Message() const { return msg_; }

private:
    QString msg_;
};

// A request that reached a gateway host whose answer was lost or unreadable (a
// time-out after sending, an HTTP error status, a body that is no reply): the
// gateway may have acted on it. Raised only by the operations that must not be
// repeated elsewhere (SendSms, ModifyPwd); never a plain failure to resend.
class ESms_Unknown : public ESms_Error {
public:
    ESms_Unknown(const QString& msg, bool timedOut) : ESms_Error(msg), TimedOut(timedOut) {}
    bool TimedOut = false;
};

// How a request of unknown outcome reads wherever it is shown or counted.
inline const QString UnknownOutcomeText = QStringLiteral("发送结果未知");
// "12条发送结果未知"
QString UnknownSummaryPart(int unknown);
// The question before such a message (what: "短信", "彩信") is sent again.
QString ResendUnknownQuestion(const QString& what);

struct TReplyBase {
    int replyCode = 0;
    QString replyMsg;
};
struct TLogin_Re : TReplyBase { int isReply = 0; int accStatus = 0; };
struct TQryBalance_Re : TReplyBase { int balance = 0; };
struct TSend_Re : TReplyBase { int succeedNum = 0, failedNum = 0, deduction = 0, balance = 0, pkgId = 0; };
struct TReceiveSms_Re : TReplyBase { int hasNext = 0; int receiveCount = 0; };
struct TModifyPassword_Re : TReplyBase {};
struct TEnterpriseRegistry_Re : TReplyBase {};
struct TQrySmsSize_Re : TReplyBase {
    int smsSize = 70, smsSizeT = 58, longSmsSize = 191;
    QString feeRule;
    int smsPrice = 10;
};
struct TQryMmsSize_Re : TReplyBase { int mmsSize = 48; int mmsPrice = 50; };
struct TBlackCkeck_Re : TReplyBase { QString blackDict; };
struct TQryServiceInfo_Re : TReplyBase { QString serviceInfo; };
struct TUpdateVerInfo_Re : TReplyBase { QString nowVersion, updateMsg, updateUrl; };
struct TQryServerList_Re : TReplyBase { QString ipAdd; };
struct TReadySend_Re : TReplyBase { int willFeeNum = 0; int willFeePoint = 0; };
struct TPostFile_Re : TReplyBase {};

struct TEnterpriseInfo {
    QString accInst, accAddr, accContact, accTel, accMob, accFax, accEmail, ACCPOST, accWorks;
};

// The two built-in gateway hosts, or the entries of VEMRA_HOSTS (comma-separated
// host:port) when that is set.
QStringList BuiltInHosts();
// The host a new client starts with: the first entry of VEMRA_HOSTS when set.
QString DefaultGatewayHost();

class TSms_API {
public:
    TSms_API();
    ~TSms_API();
    TSms_API(const TSms_API&) = delete;
    TSms_API& operator=(const TSms_API&) = delete;

    // Properties.
    QString UserName;
    QString Password;
    QString DomainName;
    QStringList DomainNameList;
    int DefaultSvrIndex = 0;
    int ReadTimeout = 60000;
    int LinkType = 0;
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUserName;
    QString ProxyPassword;
    // Run while a request waits (about every 50 ms), e.g. to keep the window painting.
    // A call made from inside it pumps too (with the pump in force then); the waiting
    // request is paused meanwhile and none of its time-outs runs on.
    std::function<void()> Pump;
    // A reply body above this size is a failure of the request.
    static constexpr qint64 MaxReplyBytes = 8 * 1024 * 1024;

    void RandomServer();

    // Operations; each raises ESms_Error with its failure text once every host failed.
    void Login(int clientVer, TLogin_Re& re);
    void QryBalance(TQryBalance_Re& re);
    void SendSms(const QString& smsContent, const QString& mobiles, TSend_Re& re, int sendType, int IsMms,
                 const QString& batchNum, int PkgNum, int pkgCount, const QString& effectTime,
                 const QString& schTime);
    // Appends to the lists; true when no further batch is to be fetched.
    bool ReceiveSms(QStringList& numbers, QStringList& texts, QStringList& times);
    void ModifyPwd(const QString& newPwd, TModifyPassword_Re& re);
    void Register(const TEnterpriseInfo& info, TEnterpriseRegistry_Re& re);
    void QrySmsConf(TQrySmsSize_Re& re);
    void QryMmsConf(TQryMmsSize_Re& re);
    void CheckBlackDict(const QString& smsContent, TBlackCkeck_Re& re);
    void QryServiceInfo(TQryServiceInfo_Re& re);
    void SendUpdateVersion(int clientVer, TUpdateVerInfo_Re& re);
    void QryServers(TQryServerList_Re& re);
    void ReadySend(int telCount, const QString& smsContent, TReadySend_Re& re);

    // Uploads one file of an MMS package into the remote folder; true only on replyCode 1.
    bool UploadMmsFile(const QString& remoteFolder, const QString& localFile, TPostFile_Re& re);
    bool UploadMmsFile(const QString& remoteFolder, const QString& localFile);

    // Upper-case hex MD5 of the password's GBK bytes.
    static QString Digest(const QString& password);

private:
    struct Impl;
    Impl* d;
};

// Sets the client's pump for a scope (a job, a send) and puts the old one back.
class TSmsApiPump {
public:
    TSmsApiPump(TSms_API* api, std::function<void()> pump) : api_(api)
    {
        if (api_) {
            old_ = api_->Pump;
            api_->Pump = std::move(pump);
        }
    }
    ~TSmsApiPump()
    {
        if (api_)
            api_->Pump = old_;
    }
    TSmsApiPump(const TSmsApiPump&) = delete;
    TSmsApiPump& operator=(const TSmsApiPump&) = delete;

private:
    TSms_API* api_;
    std::function<void()> old_;
};
