/*
 * Reads and writes the phrase library's categories (TLibSmsType) and phrases (TLibSms), and moves
 * phrases to and from spreadsheets. Each single write goes through write, which opens a
 * TUserWrite, runs one statement and commits. DeletePhrases and ImportPhrases hold one TUserWrite
 * over many statements. run prepares the statement, binds values[i] to :a(i+1) and throws EDbError
 * on any failure; insertedId turns a missing insert id into the same error.
 */
#include "messaging/PhraseLib.h"
#include "messaging/SmsSend.h"
#include "core/Public.h"
#include "core/UserWrite.h"

#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace {

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    // A statement that fails to prepare throws here rather than at exec.
    if (!q.prepare(sql))
        throw EDbError(DbErrorText(q.lastError()));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":a") + QString::number(i + 1), values[i]);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
    return q;
}

qint64 insertedId(const QSqlQuery& q)
{
    const QVariant id = q.lastInsertId();
    if (!id.isValid())
        throw EDbError(UserWriteFailedText);
    return id.toLongLong();
}

const QString InsertPhraseSql = QStringLiteral("insert into TLibSms(FLibContent,FLibTypeID) values(:a1,:a2)");

// One statement of the user's, written through the one path of the user's writes.
QSqlQuery write(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    TUserWrite w(db);
    QSqlQuery q = run(db, sql, values);
    // Commit is reached only when run returned; a throw from run leaves the write uncommitted.
    w.Commit();
    return q;
}

}  // namespace

qint64 AddPhraseCategory(const QSqlDatabase& db, const QString& name, qint64 parentId)
{
    return insertedId(write(db,
                          QStringLiteral("insert into TLibSmsType(FLibSmsTypeName,FLibSmsTypeParentID) values(:a1,:a2)"),
                          {name, parentId}));
}

void RenamePhraseCategory(const QSqlDatabase& db, qint64 id, const QString& name)
{
    // Placeholders bind by number, not by their place in the text: here :a1 is the id and :a2 the
    // name.
    write(db, QStringLiteral("update TLibSmsType set FLibSmsTypeName=:a2 where FLSTID=:a1"), {id, name});
}

void DeletePhraseCategory(const QSqlDatabase& db, qint64 id)
{
    write(db, QStringLiteral("delete from TLibSmsType where FLSTID=:a1"), {id});
}

QList<TPhrase> LoadPhrases(const QSqlDatabase& db, qint64 categoryId)
{
    // Category 0 selects every phrase; either way the rows come in FLSID order.
    QSqlQuery q = categoryId == 0
                      ? run(db, QStringLiteral("select FLSID,FLibContent from TLibSms order by FLSID"), {})
                      : run(db, QStringLiteral("select FLSID,FLibContent from TLibSms where FLibTypeID=:a1 order by FLSID"),
                            {categoryId});
    QList<TPhrase> out;
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

qint64 AddPhrase(const QSqlDatabase& db, const QString& content, qint64 categoryId)
{
    return insertedId(write(db, InsertPhraseSql, {content, categoryId}));
}

void UpdatePhrase(const QSqlDatabase& db, qint64 id, const QString& content)
{
    write(db, QStringLiteral("update TLibSms set FLibContent=:a1 where FLSID=:a2"), {content, id});
}

void DeletePhrases(const QSqlDatabase& db, const QList<qint64>& ids)
{
    TUserWrite w(db);
    // One TUserWrite covers every delete and is committed after the last one.
    for (qint64 id : ids)
        run(db, QStringLiteral("delete from TLibSms where FLSID=:a1"), {id});
    w.Commit();
}

QString PhraseExportPath(const QString& folder, const QDateTime& now)
{
    QString f = folder;
    // A separator is added only when missing, so "out" and "out/" give the same path.
    if (!f.endsWith(u'/'))
        f += u'/';
    return f + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".xls");
}

bool ExportPhrases(const QString& path, const QList<TPhrase>& phrases, QString* error, int* cutCells)
{
    QList<QVariantList> rows;
    rows.reserve(phrases.size());
    for (const TPhrase& p : phrases)
        rows.push_back({p.Content});
    return ExportGridToXls(path, {QStringLiteral("短语内容")}, rows, error, QStringLiteral("Sheet1"), cutCells);
}

QList<TPhraseColumn> PhraseColumns(const TSheetReader& reader)
{
    QList<TPhraseColumn> out;
    // Example: a range whose first column is C still lists A and B as F1 and F2 and C as F3, each
    // with the range's first two rows.
    const TUsedRange u = reader.usedRange();
    if (u.isEmpty())
        return out;
    // Columns count from A, so a range starting further right still names each column by its place.
    for (int c = 1; c <= u.lastCol; ++c)
        out.push_back({QStringLiteral("F%1").arg(c), reader.text(u.firstRow, c), reader.text(u.firstRow + 1, c), c});
    return out;
}

int ImportPhrases(const QSqlDatabase& db, const TSheetReader& reader, int column, bool titleRow, qint64 categoryId,
                  const std::function<void(int done, int total)>& progress, QString* error)
{
    const TUsedRange u = reader.usedRange();
    const int first = u.firstRow + (titleRow ? 1 : 0);
    // The total counts the range's rows after an optional title row; an empty range counts 0.
    const int total = u.isEmpty() ? 0 : std::max(0, u.lastRow - first + 1);
    QSqlDatabase con = db;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return -1;
    };
    // The reader's pump may run the window's events inside the transaction:
    // the jobs that write the same database wait meanwhile.
    const TSmsSendClaim jobsWait;
    // Held in an optional so it can be opened inside try; a refused start becomes -1 with the
    // reason instead of an exception.
    std::optional<TUserWrite> tr;
    try {
        tr.emplace(con);
    } catch (const EUserWriteRefused& e) {
        return fail(e.Message());
    }
    QSqlQuery q(con);
    // Prepared once; each row rebinds by position, with :a1 the text and :a2 the category.
    if (!q.prepare(InsertPhraseSql))
        return fail(DbErrorText(q.lastError()));
    int done = 0;
    bool title = titleRow;
    QString refused;
    const bool read = reader.readRows([&](const TSheetRow& r) {
        // The first row the reader hands over is taken as the title and skipped, uncounted.
        if (title) {
            title = false;
            return true;
        }
        const QString value = r.text(column);
        // Cells holding only blanks insert nothing but still count as done.
        if (!value.trimmed().isEmpty()) {
            q.bindValue(0, value);
            q.bindValue(1, categoryId);
            if (!q.exec()) {
                refused = DbErrorText(q.lastError());
                return false;
            }
        }
        ++done;
        // The total passed never falls below done, even when the reader yields more rows than the
        // range suggested.
        if (progress)
            progress(done, std::max(done, total));
        return true;
    });
    // Either failure returns -1 before Commit is reached.
    if (!read || !refused.isEmpty())
        return fail(read ? refused : reader.errorText());
    try {
        tr->Commit();
    } catch (const EUserWriteRefused& e) {
        return fail(e.Message());
    }
    return done;
}
