#include "mmstool/MmsRecords.h"
#include "core/Public.h"

#include "core/Schema.h"
#include "core/SqlLike.h"
#include "core/UserWrite.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsTables.h"
#include "platform/XlsWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

namespace Zimbrel {

namespace {
// A clearing commits (and its window gets its events) about this often: another
// writer waits far less than its bound for the file.
constexpr qint64 kClearCommitMs = 2000;
// A chunk of statements is measured in rows and the numbers they count: the first
// has this many, each next one what the pace so far does in half the time the
// commit has left, at most kClearChunkMaxWeight (a chunk's list is one JSON text).
constexpr qint64 kClearChunkFirstWeight = 65536;
constexpr qint64 kClearChunkMaxWeight = qint64(1) << 20;

QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDbError(DbErrorText(q.lastError()));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
    return q;
}

bool exec(QSqlQuery& q, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    return q.exec();
}

void removePackage(const QString& tmmsPath)
{
    const QString file = ExistingSendLogFile(tmmsPath);
    if (!file.isEmpty() && !QFile::remove(file))
        DebugOut(QStringLiteral("Delete ") + file + QStringLiteral(" error"));
}
} // namespace

QList<TMmsRecord> OpenSendRecord(QSqlDatabase db, int box)
{
    QSqlQuery q = run(db,
                      QStringLiteral("select ID, TelCount, MobilePhone, ClientName, TMmsPath, SendTime, TelPacketSign, "
                                     "SendSign from Vemra_MmsSendLog where SendSign=? order by SendTime desc, ID desc"),
                      {box});
    QList<TMmsRecord> out;
    while (q.next()) {
        TMmsRecord r;
        r.ID = q.value(0).toLongLong();
        r.TelCount = q.value(1).toInt();
        r.MobilePhone = q.value(2).toString();
        r.ClientName = q.value(3).toString();
        r.TMmsPath = q.value(4).toString();
        r.SendTime = q.value(5).toString();
        r.TelPacketSign = q.value(6).toString();
        r.SendSign = q.value(7).toInt();
        out << r;
    }
    return out;
}

QString SendLogFile(const QString& tmmsPath)
{
    // Rows written on Windows use backslashes.
    QString p = tmmsPath.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || p.contains(QLatin1Char(':')))
        return QString();
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.first().compare(QLatin1String("SendLog"), Qt::CaseInsensitive) != 0)
        return QString();
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    return SendLogPath() + parts.mid(1).join(QLatin1Char('/'));
}

QString ExistingSendLogFile(const QString& tmmsPath)
{
    const QString file = SendLogFile(tmmsPath);
    if (file.isEmpty())
        return QString();
    const QFileInfo fi(file);
    if (!fi.isFile())
        return QString();
    const QString root = QFileInfo(SendLogPath()).canonicalFilePath();
    if (root.isEmpty() || !fi.canonicalFilePath().startsWith(root + QLatin1Char('/')))
        return QString();
    return file;
}

QString PackageKey(const QString& tmmsPath)
{
    const QString file = SendLogFile(tmmsPath);
    return file.isEmpty() ? QString() : QDir::cleanPath(file).toLower();
}

namespace {
// -1 when it cannot be counted.
qint64 rowsNaming(QSqlDatabase db, const QString& tmmsPath)
{
    const QString key = PackageKey(tmmsPath);
    if (key.isEmpty())
        return 0;
    // Every row naming the package holds its file name; which of them name it the key decides.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select TMmsPath from Vemra_MmsSendLog where TMmsPath like ?") + LikeEscape);
    q.bindValue(0, LikeContains(QFileInfo(key).fileName()));
    if (!q.exec())
        return -1;
    qint64 n = 0;
    while (q.next())
        if (PackageKey(q.value(0).toString()) == key)
            ++n;
    return q.lastError().isValid() ? -1 : n;
}
} // namespace

bool IsLastUseOfTms(QSqlDatabase db, const QString& tmmsPath)
{
    const qint64 n = rowsNaming(db, tmmsPath);
    return n >= 0 && n < 2;
}

void RemoveUnnamedPackage(QSqlDatabase db, const QString& tmmsPath)
{
    if (!tmmsPath.trimmed().isEmpty() && rowsNaming(db, tmmsPath) == 0)
        removePackage(tmmsPath);
}

int RemoveOrphanSendCopies(QSqlDatabase db, const QDateTime& writtenBefore)
{
    // Only the names a send gives its copy; anything else under SendLog/ is not ours to judge.
    static const QRegularExpression day(QStringLiteral("^\\d{8}$"));
    // The copy, its .part, and the temporary file the archive writer renames to the .part.
    static const QRegularExpression copy(QStringLiteral("^\\d{8,9}\\.Tms(\\.part(\\.[A-Za-z0-9]{1,16})?)?$"));
    QSet<QString> named; // as the rows' paths resolve, compared without case to keep more rather than less
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select distinct TMmsPath from Vemra_MmsSendLog")))
            return 0;
        while (q.next()) {
            const QString file = SendLogFile(q.value(0).toString());
            if (!file.isEmpty())
                named << QDir::cleanPath(file).toLower();
        }
        if (q.lastError().isValid())
            return 0;
    }
    int removed = 0;
    const QDir root(SendLogPath());
    for (const QFileInfo& d : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!day.match(d.fileName()).hasMatch())
            continue;
        for (const QFileInfo& f : QDir(d.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
            if (!copy.match(f.fileName()).hasMatch() || f.lastModified() >= writtenBefore)
                continue;
            const QString path = QDir::cleanPath(SendLogPath() + d.fileName() + QLatin1Char('/') + f.fileName());
            if (named.contains(path.toLower()))
                continue;
            if (QFile::remove(path)) {
                ++removed;
                DebugOut(QStringLiteral("Removed unrecorded send copy ") + path);
            }
        }
    }
    return removed;
}

QStringList PacketNumbers(QSqlDatabase db, const QString& sign, const QString& contains)
{
    QSqlQuery q =
        contains.isEmpty()
            ? run(db, QStringLiteral("select MobilePhone from Vemra_MmsTelLst where TelPacketSign=? order by ID"), {sign})
            : run(db,
                  QStringLiteral("select MobilePhone from Vemra_MmsTelLst where TelPacketSign=? and MobilePhone like ?")
                      + LikeEscape + QStringLiteral(" order by ID"),
                  {sign, LikeContains(contains)});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

bool DeleteSendRecord(QSqlDatabase db, const TMmsRecord& record, QString* refusal)
{
    const QString path = record.TMmsPath.trimmed();
    bool last = false;
    try {
        RunUserWrite(db, [&] {
            last = !path.isEmpty() && IsLastUseOfTms(db, path);
            QSqlQuery tels(db);
            QSqlQuery row(db);
            if (!record.TelPacketSign.trimmed().isEmpty()
                && !(tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?"))
                     && exec(tels, {record.TelPacketSign})))
                throw EDbError(DbErrorText(tels.lastError()));
            if (!(row.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID=?")) && exec(row, {record.ID})))
                throw EDbError(DbErrorText(row.lastError()));
        });
    } catch (const EDbError& e) {
        if (refusal)
            *refusal = e.Message();
        return false;
    }
    if (last)
        removePackage(path);
    return true;
}

namespace {
// A list of values bound as one JSON text: a chunk of rows goes in one statement per table.
QString jsonList(const QVariantList& values)
{
    QJsonArray a;
    for (const QVariant& v : values)
        a.append(QJsonValue::fromVariant(v));
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}
} // namespace

TClearResult ClearSendRecords(QSqlDatabase db, int box, const std::function<void(int, int)>& progress)
{
    struct TRow {
        qint64 id;
        QString path; // as the row names its package
        QString key;  // the package it names (PackageKey)
        QString sign;
        qint64 weight; // the row and the numbers it counts
    };
    std::vector<TRow> rows;
    QSet<QString> boxNames; // the file names of the box's packages
    {
        QSqlQuery q = run(db,
                          QStringLiteral("select ID, TMmsPath, TelPacketSign, TelCount from Vemra_MmsSendLog "
                                         "where SendSign=? order by ID"),
                          {box});
        QHash<QString, QString> keys; // the rows of a send share their path
        while (q.next()) {
            const QString path = q.value(1).toString();
            auto k = keys.constFind(path);
            if (k == keys.constEnd()) {
                k = keys.insert(path, PackageKey(path));
                if (!k->isEmpty())
                    boxNames << k->section(QLatin1Char('/'), -1);
            }
            rows.push_back({q.value(0).toLongLong(), path.trimmed(), *k, q.value(2).toString().trimmed(),
                            1 + std::max<qint64>(0, q.value(3).toLongLong())});
        }
    }
    // How many rows name each package of the box, counted once and kept up to date row by
    // row: a count per row has no index to use and made a large box quadratic. A path
    // whose file name no package of the box has cannot name one of them.
    QHash<QString, qint64> uses;
    {
        QSqlQuery q = run(db, QStringLiteral("select TMmsPath, count(*) from Vemra_MmsSendLog group by TMmsPath"), {});
        while (q.next()) {
            const QString path = q.value(0).toString();
            QString name = path.trimmed();
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (boxNames.contains(name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty).toLower()))
                uses[PackageKey(path)] += q.value(1).toLongLong();
        }
    }
    TClearResult result;
    const int total = int(rows.size());
    // A chunk of rows goes by two statements, its numbers and then its rows; a chunk that
    // fails goes back and runs again a row at a time, each in a savepoint of its own, so a
    // row goes with its numbers or stays with them.
    QSqlQuery chunkTels(db);
    QSqlQuery chunkRows(db);
    QSqlQuery tels(db);
    QSqlQuery row(db);
    QSqlQuery beginChunk(db);
    QSqlQuery releaseChunk(db);
    QSqlQuery undoChunk(db);
    QSqlQuery begin(db);
    QSqlQuery release(db);
    QSqlQuery undo(db);
    if (!chunkTels.prepare(QStringLiteral(
            "delete from Vemra_MmsTelLst where TelPacketSign in (select value from json_each(?))")) ||
        !chunkRows.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID in (select value from json_each(?))")) ||
        !tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?")) ||
        !row.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID=?")) ||
        !beginChunk.prepare(QStringLiteral("savepoint clear_chunk")) ||
        !releaseChunk.prepare(QStringLiteral("release clear_chunk")) ||
        !undoChunk.prepare(QStringLiteral("rollback to clear_chunk")) ||
        !begin.prepare(QStringLiteral("savepoint clear_row")) || !release.prepare(QStringLiteral("release clear_row")) ||
        !undo.prepare(QStringLiteral("rollback to clear_row")))
        throw EDbError(DbErrorText(chunkTels.lastError()) + DbErrorText(chunkRows.lastError()) +
                       DbErrorText(tels.lastError()) + DbErrorText(row.lastError()) +
                       DbErrorText(beginChunk.lastError()) + DbErrorText(releaseChunk.lastError()) +
                       DbErrorText(undoChunk.lastError()) + DbErrorText(begin.lastError()) +
                       DbErrorText(release.lastError()) + DbErrorText(undo.lastError()));
    // The rows' numbers sit in the packet-key index in no order of the rows, so each pass
    // over a chunk reads and writes again most index pages, and a commit every tenth of a
    // second made a large box cost several times its deletes in one go: a commit holds up
    // to kClearCommitMs of work in as few chunks as the pace allows. After each commit the
    // progress is told and the window gets its events.
    qint64 pacedWeight = 0; // what the chunks so far did, and in how long
    qint64 pacedMs = 0;
    int i = 0;
    while (i < total) {
        // Each chunk is a user's write: it waits for a busy database; refused, it and the rows
        // after it stay, with the reason.
        std::optional<TUserWrite> tx;
        try {
            tx.emplace(db);
        } catch (const EDbError& e) {
            result.LeftBehind += total - i;
            result.Refusal = e.Message();
            break;
        }
        QElapsedTimer window;
        window.start();
        QStringList unused;   // packages no row names once this commit holds
        QStringList goneKeys; // to count again when it does not hold
        int deleted = 0;
        int kept = 0;
        const int first = i;
        // A savepoint that would not open or go back: the transaction is gone, and what
        // followed would be committed row by row behind the count's back.
        bool stuck = false;
        // A row leaves: which packages then lose their last row.
        auto gone = [&](const TRow& r) {
            const bool last = !r.key.isEmpty() && uses.value(r.key) < 2;
            ++deleted;
            --uses[r.key];
            goneKeys << r.key;
            if (last)
                unused << r.path;
        };
        do {
            QElapsedTimer chunk;
            chunk.start();
            const qint64 left = kClearCommitMs - window.elapsed();
            const qint64 chunkWeight =
                pacedMs > 0 ? std::clamp<qint64>(pacedWeight * left / (2 * pacedMs), kClearChunkFirstWeight,
                                                 kClearChunkMaxWeight)
                            : kClearChunkFirstWeight;
            int end = i;
            for (qint64 w = 0; end < total && (end == i || w + rows[size_t(end)].weight <= chunkWeight); ++end)
                w += rows[size_t(end)].weight;
            QVariantList ids, signs;
            for (int k = i; k < end; ++k) {
                ids << rows[size_t(k)].id;
                if (!rows[size_t(k)].sign.isEmpty())
                    signs << rows[size_t(k)].sign;
            }
            if (!beginChunk.exec()) {
                stuck = true;
                break;
            }
            if ((signs.isEmpty() || exec(chunkTels, {jsonList(signs)})) && exec(chunkRows, {jsonList(ids)})) {
                if (!releaseChunk.exec()) {
                    stuck = true;
                    break;
                }
                for (int k = i; k < end; ++k)
                    gone(rows[size_t(k)]);
            } else {
                if (!undoChunk.exec() || !releaseChunk.exec()) {
                    stuck = true;
                    break;
                }
                for (int k = i; k < end; ++k) {
                    const TRow& r = rows[size_t(k)];
                    if (!begin.exec()) {
                        stuck = true;
                        break;
                    }
                    if ((r.sign.isEmpty() || exec(tels, {r.sign})) && exec(row, {r.id})) {
                        if (!release.exec()) {
                            stuck = true;
                            break;
                        }
                        gone(r);
                    } else if (!undo.exec() || !release.exec()) {
                        stuck = true;
                        break;
                    } else {
                        ++kept;
                    }
                }
                if (stuck)
                    break;
            }
            for (int k = i; k < end; ++k)
                pacedWeight += rows[size_t(k)].weight;
            pacedMs += std::max<qint64>(1, chunk.elapsed());
            i = end;
        } while (i < total && window.elapsed() < kClearCommitMs * 3 / 4);
        if (stuck) {
            tx.reset();
            result.LeftBehind += total - first;
            break;
        }
        result.LeftBehind += kept;
        try {
            tx->Commit();
            result.Cleared += deleted;
            for (const QString& p : unused)
                removePackage(p);
        } catch (const EDbError& e) {
            result.LeftBehind += deleted;
            result.Refusal = e.Message();
            for (const QString& k : goneKeys)
                ++uses[k];
        }
        tx.reset();
        if (progress)
            progress(i, total);
    }
    if (TableIsEmpty(db, MmsTelLstTable))
        RecreateTelLstTable(db);
    return result;
}

QString LeftBehindText(int rows)
{
    return QStringLiteral("有") + QString::number(rows) + QStringLiteral("条记录未能删除！");
}

QString WithExtension(const QString& name, const QString& extension)
{
    return name.toUpper().contains(extension.toUpper()) ? name : name + extension;
}

bool ExportSendList(const QString& path, const QList<TMmsRecord>& rows, QString* error, int* cutCells)
{
    QList<QVariantList> cells;
    cells.reserve(rows.size());
    // Numbers stay text, so a leading 0 survives.
    for (const TMmsRecord& r : rows)
        cells << QVariantList{r.TelCount, r.MobilePhone.trimmed(), r.ClientName, r.SendTime};
    return ExportGridToXls(path, RecordColumnCaptions, cells, error, QStringLiteral("Sheet1"), cutCells);
}

} // namespace Zimbrel
