// The control API under /__sim/: the gateway itself never uses that prefix.
#include "tools/gatewaysim/Sim.h"

#include <QJsonDocument>
#include <QDateTime>
#include <QUrlQuery>

namespace sim {

namespace {

Reply TextReply(int status, const QByteArray& body)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain; charset=UTF-8";
    return r;
}

Reply JsonReply(const QJsonValue& v)
{
    Reply r;
    r.body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    r.contentType = "application/json";
    return r;
}

bool ParseObject(const QByteArray& body, QJsonObject& out, QString& err)
{
    if (body.trimmed().isEmpty()) {
        out = {};
        return true;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        err = QStringLiteral("body is not a JSON object: ") + pe.errorString();
        return false;
    }
    out = doc.object();
    return true;
}

} // namespace

Reply State::HandleControl(const QString& method, const QString& path, const QByteArray& query,
                           const QByteArray& body)
{
    const QUrlQuery q(QString::fromUtf8(query));
    const QString op = path.mid(QStringLiteral("/__sim/").size());
    QJsonObject in;
    QString err;
    if (method == QLatin1String("POST") && !ParseObject(body, in, err))
        return TextReply(400, err.toUtf8());

    if (op == QLatin1String("ping"))
        return TextReply(200, "ok");

    if (method == QLatin1String("POST")) {
        if (op == QLatin1String("fault")) {
            err = ApplyFault(in);
        } else if (op == QLatin1String("account")) {
            err = ApplyAccount(in);
        } else if (op == QLatin1String("config")) {
            err = ApplyConfig(in);
        } else if (op == QLatin1String("file")) {
            err = ApplyFile(in);
        } else if (op == QLatin1String("updatelist")) {
            err = ApplyUpdateList(in);
        } else if (op == QLatin1String("reset")) {
            std::lock_guard lk(mu_);
            requests_.clear();
            sent_.clear();
            uploads_.clear();
            fault_ = Fault{};
            goodSends_ = 0;
            ++gen_;
            cv_.notify_all();
        } else if (op == QLatin1String("incoming")) {
            std::lock_guard lk(mu_);
            QString name = in.value(QStringLiteral("account")).toString();
            if (name.isEmpty() && !accountOrder_.isEmpty())
                name = accountOrder_.first();
            auto it = accounts_.find(name);
            if (it == accounts_.end())
                return TextReply(404, "no such account");
            for (const QJsonValue& v : in.value(QStringLiteral("messages")).toArray()) {
                const QJsonObject m = v.toObject();
                QString date = m.value(QStringLiteral("recvDate")).toString();
                if (date.isEmpty())
                    date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                it->inbox << Incoming{m.value(QStringLiteral("mobno")).toString(),
                                      m.value(QStringLiteral("content")).toString(), date};
            }
        } else {
            return TextReply(404, "unknown control path");
        }
        if (!err.isEmpty())
            return TextReply(400, err.toUtf8());
        if (!WaitListenerSettled(10000))
            return TextReply(503, "the gateway listener did not switch");
        return TextReply(200, "ok");
    }

    std::lock_guard lk(mu_);
    const QString onlyPath = q.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    if (op == QLatin1String("requests")) {
        if (q.queryItemValue(QStringLiteral("format")) == QLatin1String("text")) {
            QByteArray out;
            for (const Recorded& r : requests_)
                if (onlyPath.isEmpty() || r.path == onlyPath)
                    out += r.path.toUtf8() + ' ' + r.body + '\n';
            return TextReply(200, out);
        }
        QJsonArray arr;
        for (const Recorded& r : requests_) {
            if (!onlyPath.isEmpty() && r.path != onlyPath)
                continue;
            const bool multipart = r.contentType.startsWith("multipart/");
            arr.append(QJsonObject{{QStringLiteral("seq"), double(r.seq)},
                                   {QStringLiteral("method"), r.method},
                                   {QStringLiteral("path"), r.path},
                                   {QStringLiteral("query"), QString::fromLatin1(r.query)},
                                   {QStringLiteral("contentType"), QString::fromLatin1(r.contentType)},
                                   {QStringLiteral("body"), multipart ? QString() : QString::fromLatin1(r.body)},
                                   {QStringLiteral("time"), r.time}});
        }
        return JsonReply(arr);
    }
    if (op == QLatin1String("accounts")) {
        QJsonArray arr;
        for (const QString& n : accountOrder_)
            arr.append(AccountJson(accounts_[n]));
        return JsonReply(arr);
    }
    if (op == QLatin1String("account")) {
        auto it = accounts_.find(q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
        if (it == accounts_.end())
            return TextReply(404, "no such account");
        return JsonReply(AccountJson(*it));
    }
    if (op == QLatin1String("sent")) {
        QJsonArray arr;
        for (const SentRecord& s : sent_)
            arr.append(QJsonObject{{QStringLiteral("account"), s.account},
                                   {QStringLiteral("op"), s.op},
                                   {QStringLiteral("smsContent"), s.smsContent},
                                   {QStringLiteral("mobiles"), s.mobiles},
                                   {QStringLiteral("schTime"), s.schTime},
                                   {QStringLiteral("effectTime"), s.effectTime},
                                   {QStringLiteral("batchNum"), s.batchNum},
                                   {QStringLiteral("pkgCount"), s.pkgCount},
                                   {QStringLiteral("pkgNum"), s.pkgNum},
                                   {QStringLiteral("sendType"), s.sendType},
                                   {QStringLiteral("replyCode"), s.replyCode},
                                   {QStringLiteral("succeedNum"), s.succeedNum},
                                   {QStringLiteral("failedNum"), s.failedNum},
                                   {QStringLiteral("deduction"), s.deduction},
                                   {QStringLiteral("pkgId"), s.pkgId}});
        return JsonReply(arr);
    }
    if (op == QLatin1String("uploads")) {
        QJsonArray arr;
        for (const Upload& u : uploads_)
            arr.append(QJsonObject{{QStringLiteral("account"), u.account},
                                   {QStringLiteral("filePath"), u.filePath},
                                   {QStringLiteral("fileName"), u.fileName},
                                   {QStringLiteral("contentType"), u.contentType},
                                   {QStringLiteral("size"), double(u.data.size())},
                                   {QStringLiteral("data"), QString::fromLatin1(u.data.toBase64())}});
        return JsonReply(arr);
    }
    if (op == QLatin1String("fault")) {
        QJsonObject set;
        for (auto it = fault_.set.begin(); it != fault_.set.end(); ++it)
            set.insert(it.key(), it.value());
        return JsonReply(QJsonObject{{QStringLiteral("mode"), fault_.mode},
                                     {QStringLiteral("message"), fault_.message},
                                     {QStringLiteral("hangMs"), fault_.hangMs},
                                     {QStringLiteral("trickleMs"), fault_.trickleMs},
                                     {QStringLiteral("declared"), double(fault_.declared)},
                                     {QStringLiteral("failAfterSends"), fault_.failAfterSends},
                                     {QStringLiteral("times"), fault_.times},
                                     {QStringLiteral("paths"), QJsonArray::fromStringList(fault_.paths)},
                                     {QStringLiteral("omit"), QJsonArray::fromStringList(fault_.omit)},
                                     {QStringLiteral("set"), set}});
    }
    return TextReply(404, "unknown control path");
}

} // namespace sim
