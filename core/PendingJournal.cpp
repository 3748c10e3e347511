#include "core/PendingJournal.h"

#include "core/Public.h"
#include "platform/FileModes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

QString JournalRecordText(const QString& kind, const QVariantMap& fields)
{
    return kind + QLatin1Char(' ')
           + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact));
}

namespace {
constexpr qint64 MaxSeq = std::numeric_limits<qint64>::max();

// The highest Seq handed out per file in this process: a file removed with its last
// record starts again above it, so a caller still holding an old Seq never meets it twice.
QHash<QString, qint64>& highWater()
{
    static QHash<QString, qint64> marks;
    return marks;
}

void raiseMark(const QString& path, qint64 seq)
{
    qint64& m = highWater()[path];
    m = std::max(m, seq);
}

// Records of an older build carry no key: one derived from what they hold is the same at every read.
QString derivedKey(const QString& name, qint64 seq, const QString& kind, const QVariantMap& fields)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(
        (name + QLatin1Char('|') + QString::number(seq) + QLatin1Char('|') + JournalRecordText(kind, fields)).toUtf8());
    return QStringLiteral("r-") + QString::fromLatin1(h.result().toHex());
}

enum class TRead { Missing, Ok, Unreadable };

// The file's bytes, read as every file the programs keep in the data folder is: a link
// at the name is no journal of ours (the next write replaces it). Unreadable: it is
// there but cannot be read just now (EACCES, EMFILE, EIO).
TRead readFile(const QString& path, QByteArray& data, QString& why)
{
    switch (ReadOwnFile(path, TPendingJournal::MaxFileBytes, data, &why)) {
    case TOwnRead::Missing:
        return TRead::Missing;
    case TOwnRead::Ok:
        return TRead::Ok;
    case TOwnRead::Unreadable:
        break;
    }
    return TRead::Unreadable;
}

// Keeps a copy of a damaged file beside it for a person to read; false when none could be made.
bool keepAside(const QString& path, QString& aside)
{
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int i = 0; i < 100; ++i) {
        aside = i == 0 ? base : base + QLatin1Char('-') + QString::number(i);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        return CopyFileWhole(path, aside);
    }
    return false;
}
} // namespace

TPendingJournal::TPendingJournal(const QString& name, const QString& folder) : name_(name)
{
    QString dir = folder.isEmpty() ? AppPath() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    path_ = dir + name;
}

TPendingJournal::TState TPendingJournal::load() const
{
    TState s;
    QByteArray data;
    QString why;
    switch (readFile(path_, data, why)) {
    case TRead::Missing:
        s.Next = highWater().value(path_) + 1;
        return s;
    case TRead::Unreadable:
        // Not damage: the file stays as it is and is read again at the next occasion.
        WriteErrorLog(QStringLiteral("TPendingJournal Error ") + QDir::toNativeSeparators(path_)
                      + QStringLiteral(" cannot be read now: ") + why);
        s.Readable = false;
        return s;
    case TRead::Ok:
        break;
    }

    QString damage;  // the file as a whole
    QStringList bad; // single records
    QJsonObject root;
    if (data.size() > MaxFileBytes) {
        damage = QStringLiteral("larger than ") + QString::number(MaxFileBytes) + QStringLiteral(" bytes");
    } else {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
        if (pe.error != QJsonParseError::NoError)
            damage = QStringLiteral("not a journal: ") + pe.errorString();
        else if (!doc.isObject() || !doc.object().value(QStringLiteral("records")).isArray())
            damage = QStringLiteral("not a journal");
        else
            root = doc.object();
    }
    qint64 last = 0;
    if (damage.isEmpty()) {
        for (const QJsonValue& v : root.value(QStringLiteral("records")).toArray()) {
            const QJsonObject o = v.toObject();
            TJournalRecord r;
            // toInteger refuses what is no exact integer (2^63 read back as a double included).
            r.Seq = o.value(QStringLiteral("seq")).toInteger(0);
            r.Kind = o.value(QStringLiteral("kind")).toString();
            const QJsonValue fields = o.value(QStringLiteral("fields"));
            const QJsonValue key = o.value(QStringLiteral("key"));
            // Sequences only grow, and the last one must leave room for a next.
            const bool shaped = v.isObject() && r.Seq > last && r.Seq < MaxSeq && !r.Kind.isEmpty()
                                && (fields.isObject() || fields.isUndefined()) && (key.isString() || key.isUndefined());
            if (shaped) {
                r.Fields = fields.toObject().toVariantMap();
                r.Key = key.isString() ? key.toString() : derivedKey(name_, r.Seq, r.Kind, r.Fields);
            }
            if (!shaped || r.Key.isEmpty()) {
                bad << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)).left(500);
                continue;
            }
            last = r.Seq;
            s.Records << r;
        }
        // The next Seq must lie above every record and leave room for one more.
        const qint64 next = root.value(QStringLiteral("next")).toInteger(0);
        const bool nextSound = next > last && next < MaxSeq;
        if (!nextSound)
            bad << QStringLiteral("next ") + root.value(QStringLiteral("next")).toVariant().toString();
        s.Next = std::max(nextSound ? next : last + 1, highWater().value(path_) + 1);
        raiseMark(path_, s.Next - 1);
    }
    if (damage.isEmpty() && bad.isEmpty())
        return s;

    const QString what = QStringLiteral("TPendingJournal Error ") + QDir::toNativeSeparators(path_) + QLatin1Char(' ')
                         + (damage.isEmpty() ? QStringLiteral("damaged records dropped: ") + bad.join(QStringLiteral("; "))
                                             : damage);
    // Kept aside, not deleted: a person can still read what it held. The sound records go
    // on in the journal; should it not take them, everything stays as it was for later.
    QString aside;
    const bool keptAside = keepAside(path_, aside);
    if (!damage.isEmpty()) {
        s = TState{};
        s.Next = highWater().value(path_) + 1;
    }
    if (!keptAside || !save(s)) {
        if (keptAside)
            QFile::remove(aside);
        WriteErrorLog(what + QStringLiteral(", cannot be set aside now: left as it is"));
        return TState{false, 1, {}};
    }
    WriteErrorLog(what + QStringLiteral(", a copy kept as ") + QDir::toNativeSeparators(aside));
    return s;
}

bool TPendingJournal::save(const TState& s) const
{
    if (s.Records.isEmpty()) {
        // Nothing pending: no file, so a glance at the folder tells. The mark stays.
        if ((QFileInfo::exists(path_) || QFileInfo(path_).isSymLink()) && !QFile::remove(path_)) {
            WriteErrorLog(QStringLiteral("TPendingJournal Error cannot remove ") + QDir::toNativeSeparators(path_));
            return false;
        }
        return true;
    }
    QJsonArray records;
    for (const TJournalRecord& r : s.Records)
        records.append(QJsonObject{{QStringLiteral("seq"), r.Seq},
                                   {QStringLiteral("key"), r.Key},
                                   {QStringLiteral("kind"), r.Kind},
                                   {QStringLiteral("fields"), QJsonObject::fromVariantMap(r.Fields)}});
    const QByteArray data =
        QJsonDocument(QJsonObject{{QStringLiteral("next"), s.Next}, {QStringLiteral("records"), records}})
            .toJson(QJsonDocument::Compact);
    if (data.size() > MaxFileBytes) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error journal full: ") + QDir::toNativeSeparators(path_));
        return false;
    }
    QString why;
    if (!MakeFolders(QFileInfo(path_).absolutePath()) || !WriteFileWhole(path_, data, &why)) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error cannot write ") + QDir::toNativeSeparators(path_)
                      + QStringLiteral(": ") + why);
        return false;
    }
    return true;
}

qint64 TPendingJournal::Add(const QString& kind, const QVariantMap& fields, QString* key)
{
    const TLogWithoutEvents quiet;
    TState s = load();
    TJournalRecord r{s.Next, QUuid::createUuid().toString(QUuid::WithoutBraces), kind, fields};
    // A file that cannot be read now would lose its records if written over.
    bool kept = s.Readable && r.Seq < MaxSeq;
    if (kept) {
        s.Records << r;
        s.Next = r.Seq + 1;
        kept = save(s);
    }
    if (!kept) {
        WriteErrorLog(QStringLiteral("TPendingJournal Error ") + QDir::toNativeSeparators(path_)
                      + QStringLiteral(" could not keep ") + JournalRecordText(kind, fields));
        return 0;
    }
    raiseMark(path_, r.Seq);
    if (key)
        *key = r.Key;
    return r.Seq;
}

bool TPendingJournal::Remove(qint64 seq)
{
    const TLogWithoutEvents quiet;
    TState s = load();
    const qsizetype before = s.Records.size();
    s.Records.removeIf([seq](const TJournalRecord& r) { return r.Seq == seq; });
    return s.Records.size() != before && save(s);
}

QList<TJournalRecord> TPendingJournal::Records() const
{
    const TLogWithoutEvents quiet;
    return load().Records;
}

bool TPendingJournal::Contains(qint64 seq) const
{
    const QList<TJournalRecord> records = Records();
    return std::any_of(records.begin(), records.end(), [seq](const TJournalRecord& r) { return r.Seq == seq; });
}

int TPendingJournal::Replay(const std::function<TStep(const TJournalRecord&)>& apply,
                            const std::function<bool()>& commit, int* left)
{
    // Nothing may touch the file between its read and its rewrite.
    const TLogWithoutEvents quiet;
    TState s = load();
    if (left)
        *left = int(s.Records.size());
    if (s.Records.isEmpty())
        return 0;
    QList<TJournalRecord> kept;
    int done = 0;
    bool stopped = false;
    for (const TJournalRecord& r : s.Records) {
        const TStep step = stopped ? TStep::Stop : apply(r);
        if (step == TStep::Stop)
            stopped = true;
        if (step == TStep::Done)
            ++done;
        else
            kept << r;
    }
    // The caller's writes hold before the file forgets them.
    if ((commit && !commit()) || done == 0)
        return 0;
    s.Records = kept;
    if (!save(s))
        return 0;
    if (left)
        *left = int(kept.size());
    return done;
}
