#include "tools/gatewaysim/Sim.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <chrono>
#include <type_traits>
#include <cstdio>

namespace sim {

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray ToGbk(const QString& s)
{
    QStringEncoder enc("GBK");
    return enc.encode(s);
}

QString FromGbk(const QByteArray& b)
{
    QStringDecoder dec("GBK");
    return dec.decode(b);
}

QString Digest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5).toHex().toUpper());
}

namespace {

int HexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QByteArray PercentDecode(const QByteArray& s)
{
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() + 0 && HexVal(s[i + 1]) >= 0 && HexVal(s[i + 2]) >= 0) {
            out += char(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// name=value&... into a map of raw (decoded) bytes; the first of each name wins.
void ParseForm(const QByteArray& text, QHash<QByteArray, QByteArray>& out)
{
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = PercentDecode(eq < 0 ? pair : pair.left(eq));
        const QByteArray value = eq < 0 ? QByteArray() : PercentDecode(pair.mid(eq + 1));
        if (!out.contains(name))
            out.insert(name, value);
    }
}


bool IsDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Mobile: 11 digits from "1"; PHS or fixed line: 11 or 12 digits from "0".
bool ValidNumber(const QString& n)
{
    if (!IsDigits(n))
        return false;
    if (n.startsWith(QLatin1Char('1')))
        return n.size() == 11;
    if (n.startsWith(QLatin1Char('0')))
        return n.size() == 11 || n.size() == 12;
    return false;
}

const QStringList& SendPaths()
{
    static const QStringList p = {QStringLiteral("/sms/sendSms"), QStringLiteral("/mms/sendMms")};
    return p;
}

Reply Text(int status, const QByteArray& body)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain; charset=UTF-8";
    return r;
}

QStringList ToStringList(const QJsonValue& v)
{
    QStringList out;
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            out << e.toString();
    } else if (v.isString()) {
        for (const QString& s : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << s.trimmed();
    }
    return out;
}

} // namespace

State::State()
{
    blackWords_ = {QStringLiteral("违禁词"), QStringLiteral("赌博"), QStringLiteral("代开发票")};
}

void State::SetOwnAddress(const QString& hostPort)
{
    std::lock_guard lk(mu_);
    ownAddress_ = hostPort;
}

bool State::Refusing()
{
    std::lock_guard lk(mu_);
    return fault_.mode == QLatin1String("refuse");
}

void State::WaitRefuseChange(bool current)
{
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return quit_ || (fault_.mode == QLatin1String("refuse")) != current; });
}

void State::SetListening(bool up)
{
    std::lock_guard lk(mu_);
    listening_ = up;
    cv_.notify_all();
}

bool State::WaitListenerSettled(int ms)
{
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms),
                        [&] { return quit_ || listening_ != (fault_.mode == QLatin1String("refuse")); });
}

void State::Quit()
{
    std::lock_guard lk(mu_);
    quit_ = true;
    cv_.notify_all();
}

bool State::Quitting()
{
    std::lock_guard lk(mu_);
    return quit_;
}

bool State::WaitHang(int ms, std::uint64_t gen)
{
    std::unique_lock lk(mu_);
    return !cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return quit_ || gen_ != gen; });
}

void State::AddDemo()
{
    ApplyAccount(QJsonObject{{QStringLiteral("name"), QStringLiteral("demo")},
                             {QStringLiteral("password"), QStringLiteral("demo123")},
                             {QStringLiteral("accStatus"), 2},
                             {QStringLiteral("balance"), 100000},
                             {QStringLiteral("mmsEnabled"), true}});
    std::lock_guard lk(mu_);
    Account& a = accounts_[QStringLiteral("demo")];
    a.inbox << Incoming{QStringLiteral("13800138000"), QStringLiteral("您好，收到请回复。"), Now()};
    a.inbox << Incoming{QStringLiteral("13900139000"), QStringLiteral("明天上午十点开会，请准时参加。"), Now()};
}

QString State::ApplyAccount(const QJsonObject& o)
{
    const QString name = o.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return QStringLiteral("account without name");
    std::lock_guard lk(mu_);
    if (!accounts_.contains(name)) {
        Account a;
        a.name = name;
        accounts_.insert(name, a);
        accountOrder_ << name;
    }
    Account& a = accounts_[name];
    auto intOf = [&](const char* k, auto& field) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull())
            field = std::remove_reference_t<decltype(field)>(v.toDouble());
    };
    if (o.contains(QStringLiteral("password"))) {
        a.password = o.value(QStringLiteral("password")).toString();
        a.digest = Digest(a.password);
    }
    if (o.contains(QStringLiteral("digest"))) {
        a.digest = o.value(QStringLiteral("digest")).toString().toUpper();
        a.password.clear();
    }
    intOf("accStatus", a.accStatus);
    intOf("balance", a.balance);
    intOf("isReply", a.isReply);
    intOf("smsSize", a.smsSize);
    intOf("smsSizeT", a.smsSizeT);
    intOf("longSmsSize", a.longSmsSize);
    intOf("smsPrice", a.smsPrice);
    intOf("mmsSize", a.mmsSize);
    intOf("mmsPrice", a.mmsPrice);
    if (o.contains(QStringLiteral("disabled")))
        a.disabled = o.value(QStringLiteral("disabled")).toBool();
    if (o.contains(QStringLiteral("mmsEnabled")))
        a.mmsEnabled = o.value(QStringLiteral("mmsEnabled")).toBool();
    if (o.contains(QStringLiteral("feeRule")))
        a.feeRule = o.value(QStringLiteral("feeRule")).toString();
    if (o.contains(QStringLiteral("clearInbox")) && o.value(QStringLiteral("clearInbox")).toBool())
        a.inbox.clear();
    return {};
}

QString State::ApplyFault(const QJsonObject& o)
{
    Fault f;
    if (o.contains(QStringLiteral("mode")))
        f.mode = o.value(QStringLiteral("mode")).toString();
    static const QStringList modes = {QStringLiteral("none"),    QStringLiteral("refuse"),
                                      QStringLiteral("hang"),    QStringLiteral("garbage"),
                                      QStringLiteral("http500"), QStringLiteral("error"),
                                      QStringLiteral("drop"),    QStringLiteral("cut"),
                                      QStringLiteral("nolength"), QStringLiteral("cutnolength"),
                                      QStringLiteral("norange"), QStringLiteral("trickle"),
                                      QStringLiteral("bigtotal"), QStringLiteral("biglength"),
                                      QStringLiteral("endless"), QStringLiteral("longpart"),
                                      QStringLiteral("whole206")};
    if (!modes.contains(f.mode))
        return QStringLiteral("unknown fault mode: ") + f.mode;
    if (o.contains(QStringLiteral("message")))
        f.message = o.value(QStringLiteral("message")).toString();
    if (o.contains(QStringLiteral("hangMs")))
        f.hangMs = o.value(QStringLiteral("hangMs")).toInt();
    if (o.contains(QStringLiteral("trickleMs")))
        f.trickleMs = std::max(1, o.value(QStringLiteral("trickleMs")).toInt());
    if (o.contains(QStringLiteral("failAfterSends")))
        f.failAfterSends = o.value(QStringLiteral("failAfterSends")).toInt();
    if (o.contains(QStringLiteral("declared")))
        f.declared = std::max<qint64>(1, qint64(o.value(QStringLiteral("declared")).toDouble()));
    if (o.contains(QStringLiteral("times")))
        f.times = o.value(QStringLiteral("times")).toInt();
    f.paths = ToStringList(o.value(QStringLiteral("paths")));
    f.omit = ToStringList(o.value(QStringLiteral("omit")));
    const QJsonObject set = o.value(QStringLiteral("set")).toObject();
    for (auto it = set.begin(); it != set.end(); ++it)
        f.set.insert(it.key(), it.value().isString() ? it.value().toString() : it.value().toVariant().toString());
    std::lock_guard lk(mu_);
    fault_ = f;
    goodSends_ = 0;
    ++gen_;
    cv_.notify_all();
    return {};
}

QString State::ApplyConfig(const QJsonObject& o)
{
    if (o.contains(QStringLiteral("accounts"))) {
        for (const QJsonValue& v : o.value(QStringLiteral("accounts")).toArray()) {
            const QString e = ApplyAccount(v.toObject());
            if (!e.isEmpty())
                return e;
        }
    }
    if (o.contains(QStringLiteral("fault"))) {
        const QString e = ApplyFault(o.value(QStringLiteral("fault")).toObject());
        if (!e.isEmpty())
            return e;
    }
    std::lock_guard lk(mu_);
    if (o.contains(QStringLiteral("servers"))) {
        const QJsonValue v = o.value(QStringLiteral("servers"));
        servers_ = v.isArray() ? ToStringList(v).join(QLatin1Char(',')) : v.toString();
    }
    if (o.contains(QStringLiteral("blackWords")))
        blackWords_ = ToStringList(o.value(QStringLiteral("blackWords")));
    if (o.contains(QStringLiteral("nowVersion")))
        nowVersion_ = o.value(QStringLiteral("nowVersion")).toString();
    if (o.contains(QStringLiteral("updateMsg")))
        updateMsg_ = o.value(QStringLiteral("updateMsg")).toString();
    if (o.contains(QStringLiteral("updateUrl")))
        updateUrl_ = o.value(QStringLiteral("updateUrl")).toString();
    if (o.contains(QStringLiteral("serviceInfo")))
        serviceInfo_ = o.value(QStringLiteral("serviceInfo")).toString();
    if (o.contains(QStringLiteral("noRange")))
        noRange_ = o.value(QStringLiteral("noRange")).toBool();
    if (o.contains(QStringLiteral("receiveBatch")))
        receiveBatch_ = qMax(1, o.value(QStringLiteral("receiveBatch")).toInt());
    return {};
}

QJsonObject State::AccountJson(const Account& a) const
{
    QJsonObject profile;
    for (auto it = a.profile.begin(); it != a.profile.end(); ++it)
        profile.insert(it.key(), it.value());
    QJsonArray inbox;
    for (const Incoming& m : a.inbox)
        inbox.append(QJsonObject{{QStringLiteral("mobno"), m.mobno},
                                 {QStringLiteral("content"), m.content},
                                 {QStringLiteral("recvDate"), m.recvDate}});
    return QJsonObject{{QStringLiteral("name"), a.name},
                       {QStringLiteral("password"), a.password},
                       {QStringLiteral("digest"), a.digest},
                       {QStringLiteral("accStatus"), a.accStatus},
                       {QStringLiteral("disabled"), a.disabled},
                       {QStringLiteral("balance"), double(a.balance)},
                       {QStringLiteral("mmsEnabled"), a.mmsEnabled},
                       {QStringLiteral("isReply"), a.isReply},
                       {QStringLiteral("smsSize"), a.smsSize},
                       {QStringLiteral("smsSizeT"), a.smsSizeT},
                       {QStringLiteral("longSmsSize"), a.longSmsSize},
                       {QStringLiteral("smsPrice"), a.smsPrice},
                       {QStringLiteral("feeRule"), a.feeRule},
                       {QStringLiteral("mmsSize"), a.mmsSize},
                       {QStringLiteral("mmsPrice"), a.mmsPrice},
                       {QStringLiteral("profile"), profile},
                       {QStringLiteral("inbox"), inbox}};
}

int State::Pages(const QString& text, int size) const
{
    if (size <= 0)
        size = 70;
    const int len = int(text.size());
    return qMax(1, (len + size - 1) / size);
}

QByteArray State::Xml(int code, const QString& msg, const QList<QPair<QString, QString>>& fields,
                      const QList<Incoming>* infos) const
{
    QList<QPair<QString, QString>> all;
    all << qMakePair(QStringLiteral("replyCode"), QString::number(code));
    all << qMakePair(QStringLiteral("replyMsg"), msg);
    all += fields;
    for (auto it = fault_.set.begin(); it != fault_.set.end(); ++it) {
        bool found = false;
        for (auto& f : all)
            if (f.first == it.key()) {
                f.second = it.value();
                found = true;
            }
        if (!found)
            all << qMakePair(it.key(), it.value());
    }
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("response"));
    for (const auto& f : all)
        if (!fault_.omit.contains(f.first))
            w.writeTextElement(f.first, f.second);
    if (infos && !fault_.omit.contains(QStringLiteral("replyInfos"))) {
        w.writeStartElement(QStringLiteral("replyInfos"));
        for (const Incoming& m : *infos) {
            w.writeStartElement(QStringLiteral("replyInfo"));
            w.writeTextElement(QStringLiteral("mobno"), m.mobno);
            w.writeTextElement(QStringLiteral("content"), m.content);
            w.writeTextElement(QStringLiteral("recvDate"), m.recvDate);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

Account* State::Auth(const QByteArray& prefix, const QHash<QByteArray, QByteArray>& p, QString& why)
{
    const auto name = p.constFind(prefix + ".acName");
    const auto pwd = p.constFind(prefix + ".pwd");
    if (name == p.constEnd() || pwd == p.constEnd()) {
        why = QStringLiteral("缺少账号或密码");
        return nullptr;
    }
    const QString acName = FromGbk(*name);
    auto it = accounts_.find(acName);
    if (it == accounts_.end()) {
        why = QStringLiteral("账号不存在");
        return nullptr;
    }
    if (QString::fromLatin1(*pwd) != it->digest) {
        why = QStringLiteral("密码错误");
        return nullptr;
    }
    return &*it;
}

Reply State::HandleGateway(const QString& method, const QString& path, const QByteArray& query,
                           const QByteArray& body, const QByteArray& contentType, const QList<Upload>& files)
{
    std::unique_lock lk(mu_);
    Recorded rec;
    rec.seq = ++seq_;
    rec.method = method;
    rec.path = path;
    rec.query = query;
    rec.body = body;
    rec.contentType = contentType;
    rec.time = Now();
    requests_ << rec;
    if (verbose) {
        std::fprintf(stderr, "%s %s %s\n", qPrintable(method), qPrintable(path), body.constData());
        std::fflush(stderr);
    }

    const bool isSend = SendPaths().contains(path);
    const QString mode = StrikeMode(path, isSend);
    const std::uint64_t gen = gen_;

    if (mode == QLatin1String("garbage")) {
        Reply r = Text(200, "<html><body>502 Bad Gateway");
        r.contentType = "text/html";
        return r;
    }
    if (mode == QLatin1String("http500"))
        return Text(500, "Internal Server Error");
    if (mode == QLatin1String("error")) {
        Reply r;
        r.body = Xml(0, fault_.message, {});
        return r;
    }

    QHash<QByteArray, QByteArray> p;
    if (!contentType.startsWith("multipart/"))
        ParseForm(body, p);
    ParseForm(query, p);
    Reply r = Dispatch(path, p, files, query);
    if (isSend && r.status == 200 && r.body.contains("<replyCode>1</replyCode>"))
        ++goodSends_;
    if (mode == QLatin1String("hang") || mode == QLatin1String("refuse")) {
        // Processed (and billed) like a real gateway that then never answers in time.
        r.hangMs = mode == QLatin1String("hang") ? fault_.hangMs : 0;
        r.drop = mode == QLatin1String("refuse");
    } else if (mode == QLatin1String("drop")) {
        r.drop = true;
    } else if (mode == QLatin1String("trickle")) {
        // Processed (and billed), then answered so slowly that no read time-out strikes.
        r.trickleMs = fault_.trickleMs;
    }
    r.gen = gen;
    return r;
}

QString State::StrikeMode(const QString& path, bool isSend)
{
    bool strikes = fault_.mode != QLatin1String("none") && fault_.times != 0 &&
                   (fault_.paths.isEmpty() || fault_.paths.contains(path));
    if (strikes && fault_.failAfterSends >= 0)
        strikes = isSend && goodSends_ >= fault_.failAfterSends;
    const QString mode = strikes ? fault_.mode : QString();
    if (strikes && fault_.times > 0 && --fault_.times == 0)
        fault_.mode = QStringLiteral("none");  // a counted fault ends with its last strike
    return mode;
}

Reply State::Dispatch(const QString& path, const QHash<QByteArray, QByteArray>& p, const QList<Upload>& files,
                      const QByteArray& query)
{
    auto val = [&](const QByteArray& name) { return FromGbk(p.value(name)); };
    auto utf8 = [&](const QByteArray& name) { return QString::fromUtf8(p.value(name)); };
    auto num = [&](const QByteArray& name) { return p.value(name).trimmed().toInt(); };
    Reply r;
    QString why;

    if (path == QLatin1String("/sys/checkUpdate")) {
        if (!p.contains("checkUpdate.clientVer")) {
            r.body = Xml(0, QStringLiteral("参数错误"), {});
            return r;
        }
        r.body = Xml(1, QStringLiteral("获取升级信息成功"),
                     {{QStringLiteral("nowVersion"), nowVersion_},
                      {QStringLiteral("updateMsg"), updateMsg_},
                      {QStringLiteral("updateUrl"), QString(updateUrl_).replace(QStringLiteral("{self}"), ownAddress_)}});
        return r;
    }

    static const QHash<QString, QByteArray> prefixes = {
        {QStringLiteral("/sys/login"), "login"},
        {QStringLiteral("/sys/qryBalance"), "qryBalance"},
        {QStringLiteral("/sms/sendSms"), "sendSms"},
        {QStringLiteral("/mms/sendMms"), "sendMms"},
        {QStringLiteral("/sms/receiveSms"), "receiveSms"},
        {QStringLiteral("/sys/modifyPwd"), "modifyPwd"},
        {QStringLiteral("/sys/register"), "register"},
        {QStringLiteral("/sms/qrySmsConf"), "qrySmsConf"},
        {QStringLiteral("/mms/qryMmsConf"), "qryMmsConf"},
        {QStringLiteral("/sms/checkBlackDict"), "checkBlackDict"},
        {QStringLiteral("/sys/qryServiceInfo"), "qryServiceInfo"},
        {QStringLiteral("/sys/qryServers"), "qryServers"},
        {QStringLiteral("/sms/readySendSms"), "readySendSms"},
        {QStringLiteral("/mms/uploadMmsFile"), "uploadMms"},
    };
    const auto pre = prefixes.constFind(path);
    if (pre == prefixes.constEnd())
        return Text(404, "Not Found");
    const QByteArray x = *pre + '.';

    Account* a = Auth(*pre, p, why);
    if (!a) {
        r.body = Xml(0, why, {});
        return r;
    }

    if (path == QLatin1String("/sys/login")) {
        if (!p.contains(x + "clientVer")) {
            r.body = Xml(0, QStringLiteral("参数错误"), {});
            return r;
        }
        const int status = a->disabled ? 3 : a->accStatus;
        r.body = Xml(1, QStringLiteral("登录成功"),
                     {{QStringLiteral("isReply"), QString::number(a->isReply)},
                      {QStringLiteral("accStatus"), QString::number(status)}});
        return r;
    }
    if (a->disabled) {
        r.body = Xml(0, QStringLiteral("账号已停用"), {});
        return r;
    }

    if (path == QLatin1String("/sys/qryBalance")) {
        r.body = Xml(1, QStringLiteral("查询成功"), {{QStringLiteral("balance"), QString::number(a->balance)}});
    } else if (path == QLatin1String("/sms/sendSms") || path == QLatin1String("/mms/sendMms")) {
        const bool mms = path == QLatin1String("/mms/sendMms");
        SentRecord s;
        s.account = a->name;
        s.op = QString::fromLatin1(*pre);
        s.smsContent = utf8(x + "smsContent");
        s.mobiles = val(x + "mobiles");
        s.schTime = val(x + "schTime");
        s.effectTime = val(x + "effectTime");
        s.batchNum = val(x + "batchNum");
        s.pkgCount = num(x + "pkgCount");
        s.pkgNum = num(x + "PkgNum");
        s.sendType = num(x + "sendType");
        QStringList numbers;
        for (const QString& n : s.mobiles.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                numbers << n.trimmed();
        QStringList found;
        for (const QString& w : blackWords_)
            if (!w.isEmpty() && s.smsContent.contains(w))
                found << w;
        int valid = 0;
        qint64 cost = 0;
        for (const QString& n : numbers) {
            if (!ValidNumber(n))
                continue;
            ++valid;
            cost += mms ? a->mmsPrice
                        : qint64(Pages(s.smsContent, n.startsWith(QLatin1Char('0')) ? a->smsSizeT : a->smsSize)) *
                              a->smsPrice;
        }
        QString msg;
        if (mms && !a->mmsEnabled)
            msg = QStringLiteral("未开通彩信业务");
        else if (s.smsContent.isEmpty())
            msg = QStringLiteral("短信内容不能为空");
        else if (numbers.isEmpty())
            msg = QStringLiteral("手机号码不能为空");
        else if (!found.isEmpty())
            msg = QStringLiteral("短信内容含有非法字词：") + found.join(QLatin1Char(','));
        else if (valid == 0)
            msg = QStringLiteral("没有有效的手机号码");
        else if (cost > a->balance)
            msg = QStringLiteral("余额不足");
        if (!msg.isEmpty()) {
            s.replyCode = 0;
            s.failedNum = int(numbers.size());
            r.body = Xml(0, msg,
                         {{QStringLiteral("succeedNum"), QStringLiteral("0")},
                          {QStringLiteral("failedNum"), QString::number(numbers.size())},
                          {QStringLiteral("deduction"), QStringLiteral("0")},
                          {QStringLiteral("balance"), QString::number(a->balance)},
                          {QStringLiteral("pkgId"), QStringLiteral("0")}});
        } else {
            a->balance -= cost;
            s.replyCode = 1;
            s.succeedNum = valid;
            s.failedNum = int(numbers.size()) - valid;
            s.deduction = int(cost);
            s.pkgId = nextPkgId_++;
            r.body = Xml(1, QStringLiteral("发送成功"),
                         {{QStringLiteral("succeedNum"), QString::number(s.succeedNum)},
                          {QStringLiteral("failedNum"), QString::number(s.failedNum)},
                          {QStringLiteral("deduction"), QString::number(s.deduction)},
                          {QStringLiteral("balance"), QString::number(a->balance)},
                          {QStringLiteral("pkgId"), QString::number(s.pkgId)}});
        }
        sent_ << s;
    } else if (path == QLatin1String("/sms/receiveSms")) {
        QList<Incoming> batch;
        while (!a->inbox.isEmpty() && batch.size() < receiveBatch_)
            batch << a->inbox.takeFirst();
        r.body = Xml(1, QStringLiteral("接收成功"),
                     {{QStringLiteral("hasNext"), a->inbox.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")},
                      {QStringLiteral("receiveCount"), QString::number(batch.size())}},
                     &batch);
    } else if (path == QLatin1String("/sys/modifyPwd")) {
        const QString np = QString::fromLatin1(p.value(x + "newPwd"));
        static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{32}$"));
        if (!hex.match(np).hasMatch()) {
            r.body = Xml(0, QStringLiteral("新密码格式错误"), {});
        } else {
            a->digest = np;
            a->password.clear();
            r.body = Xml(1, QStringLiteral("修改密码成功"), {});
        }
    } else if (path == QLatin1String("/sys/register")) {
        static const char* keys[] = {"accInst", "accAddr", "accContact", "accTel", "accMob",
                                     "accFax",  "accEmail", "ACCPOST",   "accWorks"};
        if (utf8(x + "accInst").trimmed().isEmpty()) {
            r.body = Xml(0, QStringLiteral("企业名称不能为空"), {});
        } else {
            for (const char* k : keys)
                a->profile.insert(QLatin1String(k), utf8(x + k));
            if (a->accStatus == 1)
                a->accStatus = 2;
            r.body = Xml(1, QStringLiteral("注册成功"), {});
        }
    } else if (path == QLatin1String("/sms/qrySmsConf")) {
        r.body = Xml(1, QStringLiteral("获取短信计费信息成功"),
                     {{QStringLiteral("smsSize"), QString::number(a->smsSize)},
                      {QStringLiteral("smsSizeT"), QString::number(a->smsSizeT)},
                      {QStringLiteral("longSmsSize"), QString::number(a->longSmsSize)},
                      {QStringLiteral("feeRule"), a->feeRule},
                      {QStringLiteral("smsPrice"), QString::number(a->smsPrice)}});
    } else if (path == QLatin1String("/mms/qryMmsConf")) {
        QList<QPair<QString, QString>> f = {{QStringLiteral("mmsSize"), QString::number(a->mmsSize)},
                                            {QStringLiteral("mmsPrice"), QString::number(a->mmsPrice)}};
        r.body = a->mmsEnabled ? Xml(1, QStringLiteral("获取彩信计费信息成功"), f)
                               : Xml(0, QStringLiteral("未开通彩信业务"), f);
    } else if (path == QLatin1String("/sms/checkBlackDict")) {
        const QString text = utf8(x + "smsContent");
        QStringList found;
        for (const QString& w : blackWords_)
            if (!w.isEmpty() && text.contains(w))
                found << w;
        r.body = Xml(1, QStringLiteral("检测完成"), {{QStringLiteral("blackDict"), found.join(QLatin1Char(','))}});
    } else if (path == QLatin1String("/sys/qryServiceInfo")) {
        r.body = Xml(1, QStringLiteral("获取代理商信息成功"), {{QStringLiteral("serviceInfo"), serviceInfo_}});
    } else if (path == QLatin1String("/sys/qryServers")) {
        r.body = Xml(1, QStringLiteral("获取服务器列表成功"),
                     {{QStringLiteral("ipAdd"), servers_.isEmpty() ? ownAddress_ : servers_}});
    } else if (path == QLatin1String("/sms/readySendSms")) {
        const int telCount = num(x + "telCount");
        const QString text = utf8(x + "smsContent");
        const int feeNum = telCount * Pages(text, a->smsSize);
        r.body = Xml(1, QStringLiteral("获取扣费信息成功"),
                     {{QStringLiteral("willFeeNum"), QString::number(feeNum)},
                      {QStringLiteral("willFeePoint"), QString::number(qint64(feeNum) * a->smsPrice)}});
    } else if (path == QLatin1String("/mms/uploadMmsFile")) {
        const QString filePath = QString::fromUtf8(p.value(x + "filePath"));
        if (files.isEmpty() || filePath.isEmpty()) {
            r.body = Xml(0, QStringLiteral("没有上传文件"), {});
        } else {
            for (Upload u : files) {
                u.account = a->name;
                u.filePath = filePath;
                uploads_ << u;
            }
            r.body = Xml(1, QStringLiteral("上传成功"), {});
        }
    }
    (void)query;
    return r;
}

} // namespace sim
