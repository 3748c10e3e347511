#include "core/PendingJournal.h"

#include "core/Public.h"
#include "platform/FileModes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

TPendingJournal::TPendingJournal(const QString& name, const QString& folder)
{
    QString dir = folder.isEmpty() ? AppPath() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    path_ = dir + name;
}

TPendingJournal::TState TPendingJournal::load() const
{
    TState s;
    QFile f(path_);
    if (!f.exists())
        return s;
    QString why;
    QJsonDocument doc;
    if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else if (f.size() > MaxFileBytes) {
        why = QStringLiteral("larger than ") + QString::number(MaxFileBytes) + QStringLiteral(" bytes");
    } else {
        QJsonParseError pe;
        doc = QJsonDocument::fromJson(f.read(MaxFileBytes), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject())
            why = QStringLiteral("not a journal: ") + pe.errorString();
    }
    if (!why.isEmpty()) {
        // Kept aside, not deleted: a person can still read what it held.
        f.close();
        const QString aside = path_ + QStringLiteral(".damaged-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        QFile::rename(path_, aside);
        WriteErrorLog(QStringLiteral("TPendingJournal Error ") + QDir::toNativeSeparators(path_) + QLatin1Char(' ')
                      + why + QStringLiteral(", moved to ") + QDir::toNativeSeparators(aside));
        return s;
    }
    const QJsonObject root = doc.object();
    s.Next = std::max<qint64>(1, root.value(QStringLiteral("next")).toInteger(1));
    for (const QJsonValue& v : root.value(QStringLiteral("records")).toArray()) {
        const QJsonObject o = v.toObject();
        TJournalRecord r;
        r.Seq = o.value(QStringLiteral("seq")).toInteger(0);
        r.Kind = o.value(QStringLiteral("kind")).toString();
        r.Fields = o.value(QStringLiteral("fields")).toObject().toVariantMap();
        if (r.Seq <= 0)
            continue;
        s.Next = std::max(s.Next, r.Seq + 1);
        s.Records << r;
    }
    return s;
}

void TPendingJournal::save(const TState& s) const
{
    if (s.Records.isEmpty()) {
        // Nothing pending: no file, so a glance at the folder tells.
        if (QFile::exists(path_) && !QFile::remove(path_))
            throw std::runtime_error(("cannot remove " + path_).toStdString());
        return;
    }
    QJsonArray records;
    for (const TJournalRecord& r : s.Records)
        records.append(QJsonObject{{QStringLiteral("seq"), r.Seq},
                                   {QStringLiteral("kind"), r.Kind},
                                   {QStringLiteral("fields"), QJsonObject::fromVariantMap(r.Fields)}});
    const QByteArray data =
        QJsonDocument(QJsonObject{{QStringLiteral("next"), s.Next}, {QStringLiteral("records"), records}})
            .toJson(QJsonDocument::Compact);
    if (data.size() > MaxFileBytes)
        throw std::runtime_error(("journal full: " + path_).toStdString());
    QString why;
    if (!MakeFolders(QFileInfo(path_).absolutePath()) || !WriteFileWhole(path_, data, &why))
        throw std::runtime_error(why.isEmpty() ? ("cannot write " + path_).toStdString() : why.toStdString());
}

qint64 TPendingJournal::Add(const QString& kind, const QVariantMap& fields)
{
    TState s = load();
    TJournalRecord r{s.Next, kind, fields};
    ++s.Next;
    s.Records << r;
    save(s);
    return r.Seq;
}

bool TPendingJournal::Remove(qint64 seq)
{
    TState s = load();
    const qsizetype before = s.Records.size();
    s.Records.removeIf([seq](const TJournalRecord& r) { return r.Seq == seq; });
    if (s.Records.size() == before)
        return false;
    save(s);
    return true;
}

QList<TJournalRecord> TPendingJournal::Records() const
{
    return load().Records;
}

int TPendingJournal::Replay(const std::function<bool(const TJournalRecord&)>& apply)
{
    int removed = 0;
    for (const TJournalRecord& r : Records())
        if (apply(r) && Remove(r.Seq))
            ++removed;
    return removed;
}
