#include "core/SmsApi.h"

#include "core/MakerConfig.h"
#include "platform/Gbk.h"
#include "platform/HttpClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <functional>
#include <stdexcept>

QStringList BuiltInHosts()
{
    const QByteArray env = qgetenv("VEMRA_HOSTS");
    if (!env.trimmed().isEmpty()) {
        QStringList hosts;
        for (const QString& h : QString::fromUtf8(env).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString t = h.trimmed();
            if (!t.isEmpty())
                hosts << t;
        }
        if (!hosts.isEmpty())
            return hosts;
    }
    return {QStringLiteral(VEMRA_GATEWAY_HOST1), QStringLiteral(VEMRA_GATEWAY_HOST2)};
}

QString DefaultGatewayHost()
{
    if (!qEnvironmentVariableIsEmpty("VEMRA_HOSTS")) {
        const QStringList hosts = BuiltInHosts();
        if (!hosts.isEmpty())
            return hosts.first();
    }
    return QStringLiteral(VEMRA_GATEWAY_DEFAULT_HOST);
}

namespace {

// One request line: full name ("login.acName") and the value's bytes as sent.
struct Line {
    QByteArray name;
    QByteArray value;
};

QByteArray Gbk(const QString& s) { return ToGbk(s); }
QByteArray Utf8(const QString& s) { return s.toUtf8(); }
QByteArray Num(int v) { return QByteArray::number(v); }

QByteArray FormBody(const QList<Line>& lines)
{
    QByteArray body;
    for (const Line& l : lines) {
        if (!body.isEmpty())
            body += '&';
        body += l.name + '=' + l.value.toPercentEncoding();
    }
    return body;
}

struct ParsedReply {
    QHash<QString, QString> fields;  // the root's direct children, first of each name
    bool hasInfos = false;
    QList<QHash<QString, QString>> infos;  // children of replyInfos, each with its children's texts
};

bool ParseReply(const QByteArray& body, ParsedReply& out)
{
    QXmlStreamReader r(body);
    if (!r.readNextStartElement())
        return false;
    while (r.readNextStartElement()) {
        const QString name = r.name().toString();
        if (name == QLatin1String("replyInfos")) {
            out.hasInfos = true;
            while (r.readNextStartElement()) {
                QHash<QString, QString> item;
                while (r.readNextStartElement()) {
                    const QString n = r.name().toString();
                    const QString v = r.readElementText(QXmlStreamReader::IncludeChildElements);
                    if (!item.contains(n))
                        item.insert(n, v);
                }
                out.infos << item;
            }
            if (!out.fields.contains(name))
                out.fields.insert(name, QString());
        } else {
            const QString v = r.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!out.fields.contains(name))
                out.fields.insert(name, v);
        }
    }
    while (!r.atEnd() && !r.hasError())
        r.readNext();
    return !r.hasError();
}

// Reads the fields of one reply. A success reply lacking a field the operation
// reads is a failure of the host; an error reply may lack them (they keep their
// defaults), so the gateway's message still reaches the caller.
class FieldReader {
public:
    FieldReader(const ParsedReply& r) : r_(r) {}
    bool ok = true;
    bool strict = true;

    int Int(const char* name, int def = 0)
    {
        auto it = r_.fields.constFind(QLatin1String(name));
        if (it == r_.fields.constEnd()) {
            if (strict)
                ok = false;
            return def;
        }
        bool good = false;
        const int v = it->trimmed().toInt(&good);
        return good ? v : def;
    }
    QString Text(const char* name)
    {
        auto it = r_.fields.constFind(QLatin1String(name));
        if (it == r_.fields.constEnd()) {
            if (strict)
                ok = false;
            return {};
        }
        return *it;
    }
    bool ReadBase(TReplyBase& re)
    {
        strict = true;
        re.replyCode = Int("replyCode");
        re.replyMsg = Text("replyMsg");
        strict = re.replyCode == 1;
        return ok;
    }

private:
    const ParsedReply& r_;
};

struct Attempt {
    bool ok = false;
    bool sentThenLost = false;  // the request reached the host, then the answer was lost
    bool answered = false;      // the host answered, but with an error status or no reply
    bool timedOut = false;
    bool serverError = false;   // the host answered with a 5xx status
};

} // namespace

struct TSms_API::Impl {
    // Moves on from the host the failed request went to. A call made inside the pump
    // may have moved the current host meanwhile; moving on from there could send this
    // call back to the host that just failed it.
    void NextServer(TSms_API& api, int& counter, int triedIndex)
    {
        const int n = int(api.DomainNameList.size());
        if (n > 0) {
            if (triedIndex < 0 || triedIndex >= n - 1)
                api.DefaultSvrIndex = 0;
            else
                api.DefaultSvrIndex = triedIndex + 1;
            api.DomainName = api.DomainNameList.at(api.DefaultSvrIndex);
        }
        counter += 1;
    }

    HttpClient MakeClient(const TSms_API& api) const
    {
        HttpClient c;
        c.ReadTimeout = api.ReadTimeout;
        // A reply that trickles in keeps the read time-out from striking; the whole
        // call ends by the configured time-out all the same.
        c.TotalTimeout = api.ReadTimeout;
        c.MaxBodyBytes = MaxReplyBytes;
        // A call made inside another call's pump pumps as well: the window keeps
        // painting whatever the nesting, and the outer request's clocks stand still.
        c.Pump = api.Pump;
        if (api.LinkType >= 1 && api.LinkType <= 4) {
            c.Proxy.type = api.LinkType;
            c.Proxy.host = api.ProxyHost;
            c.Proxy.port = api.ProxyPort;
            c.Proxy.user = api.ProxyUserName;
            c.Proxy.password = api.ProxyPassword;
        }
        return c;
    }

    // The fail-over loop shared by every operation. `attempt` runs one request
    // against the current host. With noResend, a request that reached a host and
    // then lost its answer is not repeated elsewhere: the gateway may have acted on it.
    // The retry counter belongs to the call, not to the operation: a call of the same
    // operation made inside this one's pump must not use up or reset its tries.
    void Run(TSms_API& api, const QString& failText, bool noResend, const std::function<Attempt()>& attempt)
    {
        int counter = 0;
        for (;;) {
            const int tried = api.DefaultSvrIndex;
            const Attempt a = attempt();
            if (a.ok)
                return;
            if (noResend && (a.sentThenLost || a.answered)) {
                // A hung or broken host is left for the next call: the caller's next
                // request (another one, never this one again) goes to the next host.
                if (a.timedOut || a.serverError)
                    NextServer(api, counter, tried);
                throw ESms_Unknown(failText, a.timedOut);
            }
            if (counter >= int(api.DomainNameList.size()) - 1)
                throw ESms_Error(failText);
            NextServer(api, counter, tried);
        }
    }

    // One form-encoded POST and the parse of its reply.
    Attempt PostAndParse(const TSms_API& api, const char* path, const QList<Line>& lines, ParsedReply& parsed)
    {
        HttpClient c = MakeClient(api);
        const HttpResponse r =
            c.PostForm(QStringLiteral("http://") + api.DomainName + QLatin1String(path), FormBody(lines));
        Attempt a;
        if (!r.ok) {
            a.sentThenLost = r.requestSent;
            a.timedOut = r.timedOut;
            return a;
        }
        a.answered = true;
        a.serverError = r.status >= 500;
        if (!r.success())
            return a;
        a.ok = ParseReply(r.body, parsed);
        return a;
    }

    template <class R, class F>
    void Call(TSms_API& api, const char* path, const char* prefix, bool account,
              const QList<Line>& params, const QString& failText, bool noResend, R& re, F readFields)
    {
        re.replyCode = 0;
        QList<Line> lines;
        const QByteArray pre = QByteArray(prefix) + '.';
        if (account) {
            lines << Line{pre + "acName", Gbk(api.UserName)};
            lines << Line{pre + "pwd", Digest(api.Password).toLatin1()};
        }
        for (const Line& l : params)
            lines << Line{pre + l.name, l.value};
        Run(api, failText, noResend, [&]() {
            ParsedReply parsed;
            Attempt a = PostAndParse(api, path, lines, parsed);
            if (!a.ok)
                return a;
            R tmp{};
            FieldReader fr(parsed);
            fr.ReadBase(tmp);
            readFields(fr, tmp, parsed);
            a.ok = fr.ok;
            if (a.ok)
                re = tmp;
            return a;
        });
    }
};

QString UnknownSummaryPart(int unknown)
{
    return QString::number(unknown) + QStringLiteral("条") + UnknownOutcomeText;
}

QString ResendUnknownQuestion(const QString& what)
{
    return QStringLiteral("这条") + what + QStringLiteral("的") + UnknownOutcomeText +
           QStringLiteral("：网关可能已经收到并发出。\r\n再次发送可能使对方重复收到，是否仍要重新发送？");
}

TSms_API::TSms_API()
{
    try {
        d = new Impl;
        ReadTimeout = 60000;
        DomainName = DefaultGatewayHost();
    } catch (...) {
        throw ESms_Error(QStringLiteral("http Create Error"));
    }
}

TSms_API::~TSms_API()
{
    delete d;
}

QString TSms_API::Digest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5).toHex().toUpper());
}

void TSms_API::RandomServer()
{
    if (DomainNameList.isEmpty())
        throw std::out_of_range("List index out of bounds (0)");
    DefaultSvrIndex = int(QRandomGenerator::global()->bounded(qint64(DomainNameList.size())));
    DomainName = DomainNameList.at(DefaultSvrIndex);
}

namespace {
auto NoFields = [](FieldReader&, auto&, const ParsedReply&) {};
}

void TSms_API::Login(int clientVer, TLogin_Re& re)
{
    d->Call(*this, "/sys/login", "login", true, {{"clientVer", Num(clientVer)}},
            QStringLiteral("登录失败"), false, re, [](FieldReader& f, TLogin_Re& r, const ParsedReply&) {
                r.isReply = f.Int("isReply");
                r.accStatus = f.Int("accStatus");
            });
}

void TSms_API::QryBalance(TQryBalance_Re& re)
{
    d->Call(*this, "/sys/qryBalance", "qryBalance", true, {}, QStringLiteral("查询余额信息失败"),
            false, re, [](FieldReader& f, TQryBalance_Re& r, const ParsedReply&) { r.balance = f.Int("balance"); });
}

void TSms_API::SendSms(const QString& smsContent, const QString& mobiles, TSend_Re& re, int sendType, int IsMms,
                       const QString& batchNum, int PkgNum, int pkgCount, const QString& effectTime,
                       const QString& schTime)
{
    const bool mms = IsMms != 0;
    d->Call(*this, mms ? "/mms/sendMms" : "/sms/sendSms", mms ? "sendMms" : "sendSms", true,
            {{"smsContent", Utf8(smsContent)},
             {"mobiles", Gbk(mobiles)},
             {"schTime", Gbk(schTime)},
             {"effectTime", Gbk(effectTime)},
             {"pkgCount", Num(pkgCount)},
             {"PkgNum", Num(PkgNum)},
             {"batchNum", Gbk(batchNum)},
             {"sendType", Num(sendType)}},
            QStringLiteral("发送失败"), true, re, [](FieldReader& f, TSend_Re& r, const ParsedReply&) {
                r.succeedNum = f.Int("succeedNum");
                r.failedNum = f.Int("failedNum");
                r.deduction = f.Int("deduction");
                r.balance = f.Int("balance");
                r.pkgId = f.Int("pkgId");
            });
}

bool TSms_API::ReceiveSms(QStringList& numbers, QStringList& texts, QStringList& times)
{
    struct Batch {
        QStringList numbers, texts, times;
    };
    TReceiveSms_Re re;
    Batch batch;
    d->Call(*this, "/sms/receiveSms", "receiveSms", true, {}, QStringLiteral("接收短信失败"), false,
            re, [&batch](FieldReader& f, TReceiveSms_Re& r, const ParsedReply& p) {
                batch = Batch{};
                if (r.replyCode != 1)
                    return;
                r.hasNext = f.Int("hasNext");
                r.receiveCount = f.Int("receiveCount");
                if (r.receiveCount <= 0)
                    return;
                if (!p.hasInfos) {
                    f.ok = false;
                    return;
                }
                for (const auto& item : p.infos) {
                    const auto mob = item.constFind(QStringLiteral("mobno"));
                    const auto con = item.constFind(QStringLiteral("content"));
                    const auto rec = item.constFind(QStringLiteral("recvDate"));
                    if (mob == item.constEnd() || con == item.constEnd() || rec == item.constEnd()) {
                        f.ok = false;
                        return;
                    }
                    batch.numbers << *mob;
                    batch.texts << *con;
                    batch.times << *rec;
                }
            });
    if (re.replyCode != 1)
        return true;
    // Appended only once the whole batch was read, so a fail-over never doubles it.
    numbers += batch.numbers;
    texts += batch.texts;
    times += batch.times;
    return re.hasNext == 0;
}

void TSms_API::ModifyPwd(const QString& newPwd, TModifyPassword_Re& re)
{
    d->Call(*this, "/sys/modifyPwd", "modifyPwd", true, {{"newPwd", Digest(newPwd).toLatin1()}},
            QStringLiteral("修改密码失败"), true, re, NoFields);
    if (re.replyCode == 1)
        Password = newPwd;
}

void TSms_API::Register(const TEnterpriseInfo& info, TEnterpriseRegistry_Re& re)
{
    d->Call(*this, "/sys/register", "register", true,
            {{"accInst", Utf8(info.accInst)},
             {"accAddr", Utf8(info.accAddr)},
             {"accContact", Utf8(info.accContact)},
             {"accTel", Utf8(info.accTel)},
             {"accMob", Utf8(info.accMob)},
             {"accFax", Utf8(info.accFax)},
             {"accEmail", Utf8(info.accEmail)},
             {"ACCPOST", Utf8(info.ACCPOST)},
             {"accWorks", Utf8(info.accWorks)}},
            QStringLiteral("企业注册失败"), false, re, NoFields);
}

void TSms_API::QrySmsConf(TQrySmsSize_Re& re)
{
    d->Call(*this, "/sms/qrySmsConf", "qrySmsConf", true, {}, QStringLiteral("获取短信计费信息失败"),
            false, re, [](FieldReader& f, TQrySmsSize_Re& r, const ParsedReply&) {
                r.smsSize = f.Int("smsSize", 70);
                r.smsSizeT = f.Int("smsSizeT", 58);
                r.longSmsSize = f.Int("longSmsSize", 191);
                r.feeRule = f.Text("feeRule");
                r.smsPrice = f.Int("smsPrice", 10);
            });
}

void TSms_API::QryMmsConf(TQryMmsSize_Re& re)
{
    d->Call(*this, "/mms/qryMmsConf", "qryMmsConf", true, {}, QStringLiteral("获取彩信计费信息失败"),
            false, re, [](FieldReader& f, TQryMmsSize_Re& r, const ParsedReply&) {
                r.mmsSize = f.Int("mmsSize", 48);
                r.mmsPrice = f.Int("mmsPrice", 50);
            });
}

void TSms_API::CheckBlackDict(const QString& smsContent, TBlackCkeck_Re& re)
{
    d->Call(*this, "/sms/checkBlackDict", "checkBlackDict", true,
            {{"smsContent", Utf8(smsContent)}}, QStringLiteral("黑字典检测失败"), false, re,
            [](FieldReader& f, TBlackCkeck_Re& r, const ParsedReply&) { r.blackDict = f.Text("blackDict"); });
}

void TSms_API::QryServiceInfo(TQryServiceInfo_Re& re)
{
    d->Call(*this, "/sys/qryServiceInfo", "qryServiceInfo", true, {},
            QStringLiteral("获取代理商信息失败"), false, re,
            [](FieldReader& f, TQryServiceInfo_Re& r, const ParsedReply&) { r.serviceInfo = f.Text("serviceInfo"); });
}

void TSms_API::SendUpdateVersion(int clientVer, TUpdateVerInfo_Re& re)
{
    d->Call(*this, "/sys/checkUpdate", "checkUpdate", false, {{"clientVer", Num(clientVer)}},
            QStringLiteral("获取升级信息失败"), false, re,
            [](FieldReader& f, TUpdateVerInfo_Re& r, const ParsedReply&) {
                r.nowVersion = f.Text("nowVersion");
                r.updateMsg = f.Text("updateMsg");
                r.updateUrl = f.Text("updateUrl");
            });
}

void TSms_API::QryServers(TQryServerList_Re& re)
{
    d->Call(*this, "/sys/qryServers", "qryServers", true, {}, QStringLiteral("获取服务器列表失败"),
            false, re, [](FieldReader& f, TQryServerList_Re& r, const ParsedReply&) { r.ipAdd = f.Text("ipAdd"); });
}

void TSms_API::ReadySend(int telCount, const QString& smsContent, TReadySend_Re& re)
{
    d->Call(*this, "/sms/readySendSms", "readySendSms", true,
            {{"telCount", Num(telCount)}, {"smsContent", Utf8(smsContent)}}, QStringLiteral("获取扣费信息失败"),
            false, re, [](FieldReader& f, TReadySend_Re& r, const ParsedReply&) {
                r.willFeeNum = f.Int("willFeeNum");
                r.willFeePoint = f.Int("willFeePoint");
            });
}

bool TSms_API::UploadMmsFile(const QString& remoteFolder, const QString& localFile, TPostFile_Re& re)
{
    re = TPostFile_Re{};
    QFile f(localFile);
    if (!f.open(QIODevice::ReadOnly))
        throw ESms_Error(QStringLiteral("上传文件失败"));
    const QByteArray data = f.readAll();
    const QString fileName = QFileInfo(localFile).fileName();
    // Query values are percent-encoded so that no name or folder can add lines of its own.
    const QByteArray query = "uploadMms.acName=" + Gbk(UserName).toPercentEncoding() +
                             "&uploadMms.pwd=" + Digest(Password).toLatin1() +
                             "&uploadMms.filePath=" + Utf8(remoteFolder + fileName).toPercentEncoding();
    d->Run(*this, QStringLiteral("上传文件失败"), false, [&]() {
        HttpClient c = d->MakeClient(*this);
        HttpFilePart part{"uploadMms.file", fileName.toUtf8(), "file", data};
        const HttpResponse r = c.PostMultipart(
            QStringLiteral("http://") + DomainName + QStringLiteral("/mms/uploadMmsFile?") + QString::fromLatin1(query),
            {part});
        Attempt a;
        if (!r.ok || !r.success())
            return a;
        ParsedReply parsed;
        if (!ParseReply(r.body, parsed))
            return a;
        FieldReader fr(parsed);
        fr.strict = false;  // a reply without replyCode counts as 0
        re.replyCode = fr.Int("replyCode");
        re.replyMsg = fr.Text("replyMsg");
        a.ok = true;
        return a;
    });
    return re.replyCode == 1;
}

bool TSms_API::UploadMmsFile(const QString& remoteFolder, const QString& localFile)
{
    TPostFile_Re re;
    return UploadMmsFile(remoteFolder, localFile, re);
}
