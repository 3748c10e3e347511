// Files over HTTP for the self-update and the support downloads: in-memory
// files, a served folder, generated update lists, Range answers and faults.
#include "tools/gatewaysim/Sim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace sim {

namespace {
QByteArray Generated(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}
} // namespace

QString State::ApplyFile(const QJsonObject& o)
{
    const QString path = o.value(QStringLiteral("path")).toString();
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("/__sim/")))
        return QStringLiteral("file needs a path beginning with / (not /__sim/)");
    QByteArray data;
    if (o.contains(QStringLiteral("base64")))
        data = QByteArray::fromBase64(o.value(QStringLiteral("base64")).toString().toLatin1());
    else if (o.contains(QStringLiteral("size")))
        data = Generated(qint64(o.value(QStringLiteral("size")).toDouble()), quint32(o.value(QStringLiteral("seed")).toInt(1)));
    else
        data = o.value(QStringLiteral("text")).toString().toUtf8();
    std::lock_guard lk(mu_);
    if (o.value(QStringLiteral("remove")).toBool())
        files_.remove(path);
    else
        files_.insert(path, data);
    return {};
}

QString State::ApplyUpdateList(const QJsonObject& o)
{
    const QString path = o.value(QStringLiteral("path")).toString();
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("/__sim/")))
        return QStringLiteral("updatelist needs a path beginning with / (not /__sim/)");
    QList<ListEntry> entries;
    int n = 0;
    for (const QJsonValue& v : o.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = v.toObject();
        ListEntry le;
        le.section = e.value(QStringLiteral("section")).toString(QStringLiteral("File%1").arg(++n));
        le.name = e.value(QStringLiteral("name")).toString();
        le.file = e.value(QStringLiteral("file")).toString();
        le.url = e.value(QStringLiteral("url")).toString();
        le.date = e.value(QStringLiteral("date")).toString();
        le.remark = e.value(QStringLiteral("remark")).toString();
        le.digest = e.value(QStringLiteral("digest")).toString(QStringLiteral("ok"));
        le.size = e.value(QStringLiteral("size")).toString(QStringLiteral("auto"));
        entries << le;
    }
    std::lock_guard lk(mu_);
    lists_.insert(path, entries);
    return {};
}

void State::SetFilesDir(const QString& dir) { filesDir_ = dir; }

QByteArray State::RenderList(const QList<ListEntry>& entries) const
{
    QByteArray out;
    for (const ListEntry& e : entries) {
        const QByteArray data = files_.value(e.file);
        out += "[" + e.section.toUtf8() + "]\r\n";
        out += "Name=" + e.name.toUtf8() + "\r\n";
        if (!e.date.isEmpty())
            out += "Date=" + e.date.toUtf8() + "\r\n";
        if (e.size == QLatin1String("auto"))
            out += "Size=" + QByteArray::number(data.size()) + "\r\n";
        else if (e.size != QLatin1String("none"))
            out += "Size=" + e.size.toUtf8() + "\r\n";
        out += "Remark=" + e.remark.toUtf8() + "\r\n";
        const QString url = e.url.isEmpty() ? QStringLiteral("http://") + ownAddress_ + e.file : e.url;
        out += "URL=" + url.toUtf8() + "\r\n";
        if (e.digest == QLatin1String("ok"))
            out += "SHA256=" + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "\r\n";
        else if (e.digest == QLatin1String("bad"))
            out += "SHA256=" + QCryptographicHash::hash(data + "x", QCryptographicHash::Sha256).toHex() + "\r\n";
        out += "\r\n";
    }
    return out;
}

FileReply State::HandleFile(const QString& path, const QByteArray& range)
{
    std::unique_lock lk(mu_);
    FileReply r;
    QByteArray data;
    if (lists_.contains(path)) {
        data = RenderList(lists_.value(path));
    } else if (files_.contains(path)) {
        data = files_.value(path);
    } else if (!filesDir_.isEmpty() && !path.contains(QLatin1String(".."))) {
        QFile f(QDir(filesDir_).filePath(path.mid(1)));
        if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
            return r;
        data = f.readAll();
    } else {
        return r;
    }
    r.found = true;
    Recorded rec;
    rec.seq = ++seq_;
    rec.method = QStringLiteral("GET");
    rec.path = path;
    rec.body = range;
    rec.time = Now();
    requests_ << rec;

    const QString mode = StrikeMode(path, false);
    r.gen = gen_;
    r.total = data.size();
    if (mode == QLatin1String("http500") || mode == QLatin1String("error")) {
        r.status = 500;
        r.body = "Internal Server Error";
        return r;
    }
    if (mode == QLatin1String("garbage")) {
        r.body = "<html><body>502 Bad Gateway";
        return r;
    }
    if (mode == QLatin1String("whole206")) {
        // The whole file as if it were a range, whatever was asked.
        r.status = 206;
        r.contentRange = "bytes 0-" + QByteArray::number(data.size() - 1) + "/" + QByteArray::number(data.size());
        r.body = data;
        return r;
    }
    if (!data.isEmpty() && (mode == QLatin1String("bigtotal") || mode == QLatin1String("biglength") ||
                            mode == QLatin1String("endless") || mode == QLatin1String("longpart"))) {
        StreamFile(r, data, mode, range);
        return r;
    }
    r.drop = mode == QLatin1String("drop") || mode == QLatin1String("refuse");
    r.cut = mode == QLatin1String("cut") || mode == QLatin1String("cutnolength");
    r.noLength = mode == QLatin1String("nolength") || mode == QLatin1String("cutnolength");
    r.trickle = mode == QLatin1String("trickle");
    r.hangMs = mode == QLatin1String("hang") ? fault_.hangMs : 0;
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = re.match(QString::fromLatin1(range.trimmed()));
    r.acceptRanges = !noRange_ && mode != QLatin1String("norange") && !r.noLength;
    if (!r.acceptRanges || range.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
        r.body = data;
        return r;
    }
    qint64 a, b;
    if (m.captured(1).isEmpty()) {  // the last N bytes
        const qint64 last = m.captured(2).toLongLong();
        a = qMax<qint64>(0, data.size() - last);
        b = data.size() - 1;
    } else {
        a = m.captured(1).toLongLong();
        b = m.captured(2).isEmpty() ? data.size() - 1 : qMin<qint64>(m.captured(2).toLongLong(), data.size() - 1);
    }
    if (a >= data.size() || a > b) {
        r.status = 416;
        r.contentRange = "bytes */" + QByteArray::number(data.size());
        r.body.clear();
        return r;
    }
    r.status = 206;
    r.contentRange = "bytes " + QByteArray::number(a) + "-" + QByteArray::number(b) + "/" + QByteArray::number(data.size());
    r.body = data.mid(a, b - a + 1);
    return r;
}

void State::StreamFile(FileReply& r, const QByteArray& data, const QString& mode, const QByteArray& range)
{
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
    const auto m = re.match(QString::fromLatin1(range.trimmed()));
    const bool ranged = m.hasMatch() && (mode == QLatin1String("bigtotal") || mode == QLatin1String("longpart"));
    r.stream = true;
    r.streamData = data;
    r.acceptRanges = ranged;
    if (!ranged) {
        // endless and longpart: no length at all; bigtotal and biglength: a huge one.
        r.noLength = mode == QLatin1String("endless") || mode == QLatin1String("longpart");
        r.streamLength = r.noLength ? -1 : fault_.declared;
        return;
    }
    const qint64 a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong();
    r.status = 206;
    r.streamFrom = a;
    if (mode == QLatin1String("bigtotal")) {
        // The asked range of a file that claims to be huge.
        r.contentRange = "bytes " + QByteArray::number(a) + "-" + QByteArray::number(b) + "/" +
                         QByteArray::number(fault_.declared);
        r.streamLength = b - a + 1;
    } else {
        // The range asked for, then more and more.
        r.contentRange = "bytes " + QByteArray::number(a) + "-" + QByteArray::number(b) + "/" +
                         QByteArray::number(data.size());
        r.noLength = true;
        r.streamLength = -1;
    }
}

QByteArray State::MakePhoneDb(int segments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vemramaddr.mdb"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("simphone"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE MobileInfo (segment TEXT, province TEXT, city TEXT)"));
            q.exec(QStringLiteral("CREATE INDEX IX_MobileInfo_Segment ON MobileInfo(segment)"));
            static const char* const places[][2] = {
                {"北京", "北京"}, {"上海", "上海"}, {"广东", "广州"}, {"广东", "深圳"},
                {"浙江", "杭州"}, {"江苏", "南京"}, {"四川", "成都"}, {"湖北", "武汉"},
                {"陕西", "西安"}, {"山东", "济南"}, {"福建", "厦门"}, {"天津", "天津"},
            };
            db.transaction();
            for (int i = 0; i < segments; ++i) {
                q.prepare(QStringLiteral("INSERT INTO MobileInfo(segment,province,city) VALUES(?,?,?)"));
                q.addBindValue(QStringLiteral("13%1").arg(800000 + i * 1000 + 138, 5, 10, QLatin1Char('0')).left(7));
                q.addBindValue(QString::fromUtf8(places[i % 12][0]));
                q.addBindValue(QString::fromUtf8(places[i % 12][1]));
                q.exec();
            }
            db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("simphone"));
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void State::AddDemoFiles()
{
    const QByteArray phone = MakePhoneDb(12);
    const QByteArray note = QStringLiteral("维姆拉 3.0.3.1 升级说明：修正了若干问题。\r\n").toUtf8();
    std::lock_guard lk(mu_);
    files_.insert(QStringLiteral("/Vemra/Vemramaddr.x"), phone);
    files_.insert(QStringLiteral("/Vemra/update/UpdateNote.txt"), note);
    ListEntry e;
    e.section = QStringLiteral("UpdateNote");
    e.name = QStringLiteral("UpdateNote.txt");
    e.file = QStringLiteral("/Vemra/update/UpdateNote.txt");
    e.date = QStringLiteral("2026-12-01");
    e.remark = QStringLiteral("升级说明");
    lists_.insert(QStringLiteral("/Vemra/update/UpdateConfig.ini"), {e});
    nowVersion_ = QStringLiteral("3.0.3.1");
    updateMsg_ = QStringLiteral("发现新版本 3.0.3.1");
    updateUrl_ = QStringLiteral("http://{self}/Vemra/update/UpdateConfig.ini");
}

} // namespace sim
