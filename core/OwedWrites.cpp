#include "core/OwedWrites.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SchemaObjects.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <memory>
#include <sqlite3.h>

namespace {

// The error of a statement that did not run: the driver's, or ours when it gave none.
QSqlError failure(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    if (e.isValid())
        return e;
    return QSqlError(QStringLiteral("the statement did not run"), QString(), QSqlError::UnknownError);
}

QSqlError exec(QSqlQuery& q, const QString& sql)
{
    return q.exec(sql) ? QSqlError() : failure(q);
}

QSqlError run(QSqlQuery& q, const QVariantList& values, int* rows)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        return failure(q);
    if (rows)
        *rows = q.numRowsAffected();
    return QSqlError();
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

// What SQLite said, as the driver would have put it.
QSqlError sqliteError(sqlite3* h, int rc, const char* what)
{
    return QSqlError(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                     QString::number(rc));
}

// The values SQLite takes as they are; any other the driver turns into text its own way.
bool plainValues(const QVariantList& values)
{
    return std::all_of(values.begin(), values.end(), [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::UnknownType: case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt:
        case QMetaType::LongLong: case QMetaType::Double: case QMetaType::QString: case QMetaType::QByteArray:
            return true;
        case QMetaType::ULongLong:
            return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
        default:
            return false;
        }
    });
}

// The statements of one replay or write, each prepared once and run on SQLite itself (a
// replay at start writes tens of thousands of records); OwedExec runs through the
// innermost that serves its connection.
class TOwedStatements {
public:
    explicit TOwedStatements(QSqlDatabase db) : db_(db), h_(handleOf(db)), outer_(current_) { current_ = this; }
    ~TOwedStatements()
    {
        current_ = outer_;
        for (QSqlQuery* q : std::as_const(queries_))
            delete q;
        for (sqlite3_stmt* st : std::as_const(raw_))
            sqlite3_finalize(st);
    }
    TOwedStatements(const TOwedStatements&) = delete;
    TOwedStatements& operator=(const TOwedStatements&) = delete;

    static TOwedStatements* For(const QSqlDatabase& db)
    {
        for (TOwedStatements* s = current_; s; s = s->outer_)
            if (s->db_.connectionName() == db.connectionName())
                return s;
        return nullptr;
    }
    QSqlError Run(const QString& sql, const QVariantList& values, int* rows)
    {
        if (!h_ || !db_.isOpen() || !plainValues(values))
            return viaDriver(sql, values, rows);
        sqlite3_stmt* st = raw_.value(sql);
        if (!st) {
            const int rc = sqlite3_prepare16_v2(h_, sql.utf16(), int(sql.size() * sizeof(QChar)), &st, nullptr);
            if (rc != SQLITE_OK || !st) {
                sqlite3_finalize(st);
                return sqliteError(h_, rc, "Unable to execute statement");
            }
            raw_.insert(sql, st);
        }
        if (values.size() != sqlite3_bind_parameter_count(st))
            return QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values.at(i);
            int rc = SQLITE_OK;
            // As the driver: a null text or blob is NULL.
            switch (v.typeId()) {
            case QMetaType::UnknownType:
                rc = sqlite3_bind_null(st, i + 1);
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(st, i + 1, v.toDouble());
                break;
            case QMetaType::QString: {
                const QString* t = static_cast<const QString*>(v.constData());
                rc = t->isNull() ? sqlite3_bind_null(st, i + 1)
                                 : sqlite3_bind_text16(st, i + 1, t->utf16(), int(t->size() * sizeof(QChar)),
                                                       SQLITE_STATIC);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray* b = static_cast<const QByteArray*>(v.constData());
                rc = b->isNull() ? sqlite3_bind_null(st, i + 1)
                                 : sqlite3_bind_blob(st, i + 1, b->constData(), int(b->size()), SQLITE_STATIC);
                break;
            }
            default:
                rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
                break;
            }
            if (rc != SQLITE_OK) {
                sqlite3_clear_bindings(st);
                return sqliteError(h_, rc, "Unable to bind parameters");
            }
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(st);
        QSqlError e;
        if (rc != SQLITE_DONE)
            e = sqliteError(h_, rc, "Unable to execute statement");
        else if (rows)
            *rows = sqlite3_changes(h_);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return e;
    }

private:
    QSqlError viaDriver(const QString& sql, const QVariantList& values, int* rows)
    {
        QSqlQuery* q = queries_.value(sql);
        if (!q) {
            auto made = std::make_unique<QSqlQuery>(db_);
            made->setForwardOnly(true);
            if (!made->prepare(sql))
                return failure(*made);
            q = made.release();
            queries_.insert(sql, q);
        }
        return run(*q, values, rows);
    }
    QSqlDatabase db_;
    sqlite3* h_;
    TOwedStatements* outer_;
    QHash<QString, QSqlQuery*> queries_;
    QHash<QString, sqlite3_stmt*> raw_;
    static inline TOwedStatements* current_ = nullptr;
};

// Keys of records a writer still holds, waiting with them: never pruned, though the
// journal may have forgotten their records (a replay inside the wait wrote them).
QHash<QString, int>& heldKeys()
{
    static QHash<QString, int> keys;
    return keys;
}

class THeldKey {
public:
    THeldKey() = default;
    ~THeldKey() { Release(); }
    THeldKey(const THeldKey&) = delete;
    THeldKey& operator=(const THeldKey&) = delete;
    void Hold(const QString& key)
    {
        Release();
        key_ = key;
        if (!key_.isEmpty())
            ++heldKeys()[key_];
    }
    void Release()
    {
        if (key_.isEmpty())
            return;
        auto it = heldKeys().find(key_);
        if (it != heldKeys().end() && --*it <= 0)
            heldKeys().erase(it);
        key_.clear();
    }

private:
    QString key_;
};

// Keys written one at a time (a write, a record rolled back alone), and those a replay
// wrote together: one row for each replay.
const QString& KeysTable = OwedWrittenTableSql;
const QString& PassesTable = OwedPassesTableSql;

QSqlError makeKeyTables(QSqlQuery& q)
{
    QSqlError e = exec(q, KeysTable);
    if (!e.isValid())
        e = exec(q, PassesTable);
    return e;
}

// Marks the record's key as written, in the caller's transaction; before: it was already,
// alone or with the others of a replay.
QSqlError claimKey(QSqlDatabase db, const QString& journal, const QString& key, bool& before)
{
    int rows = 0;
    const QSqlError e = OwedExec(
        db,
        QStringLiteral("insert or ignore into TOwedWritten(FKey,FJournal) select ?1,?2 where not exists "
                       "(select 1 from TOwedPasses p, json_each(p.FKeys) k where p.FJournal=?2 and k.value=?1)"),
        {key, journal}, &rows);
    before = rows == 0;
    return e;
}

// The keys of the journal the database holds, less those no record of the journal and no
// waiting writer holds any more: those are not needed and go (a replay's row once none of
// its keys is needed).
QSqlError knownKeys(QSqlDatabase db, const TPendingJournal& journal, QSet<QString>& written)
{
    written.clear();
    QStringList single;
    QList<std::pair<QString, QStringList>> passes;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("select FKey from TOwedWritten where FJournal=?")))
            return failure(q);
        q.bindValue(0, journal.Name());
        if (!q.exec())
            return failure(q);
        while (q.next())
            single << q.value(0).toString();
        if (!q.prepare(QStringLiteral("select FId, FKeys from TOwedPasses where FJournal=?")))
            return failure(q);
        q.bindValue(0, journal.Name());
        if (!q.exec())
            return failure(q);
        while (q.next()) {
            QStringList keys;
            for (const QJsonValue& k : QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array())
                keys << k.toString();
            passes.append({q.value(0).toString(), keys});
        }
    }
    if (single.isEmpty() && passes.isEmpty())
        return QSqlError();
    const QStringList keys = journal.Keys();
    const QSet<QString> live(keys.begin(), keys.end());
    auto needed = [&live](const QString& k) { return live.contains(k) || heldKeys().contains(k); };
    for (const QString& k : std::as_const(single)) {
        if (needed(k)) {
            written.insert(k);
            continue;
        }
        const QSqlError e = OwedExec(db, QStringLiteral("delete from TOwedWritten where FKey=?"), {k});
        if (e.isValid())
            return e;
    }
    for (const auto& [id, pass] : std::as_const(passes)) {
        if (std::any_of(pass.begin(), pass.end(), needed)) {
            for (const QString& k : pass)
                written.insert(k);
            continue;
        }
        const QSqlError e = OwedExec(db, QStringLiteral("delete from TOwedPasses where FId=?"), {id});
        if (e.isValid())
            return e;
    }
    return QSqlError();
}

// Marks the keys as written, all in one row, in the caller's transaction.
QSqlError claimKeys(QSqlDatabase db, const QString& journal, const QStringList& keys)
{
    if (keys.isEmpty())
        return QSqlError();
    QByteArray list;
    list.reserve(keys.size() * (keys.first().size() + 3) + 2);
    list += '[';
    for (const QString& k : keys) {
        if (list.size() > 1)
            list += ',';
        list += JsonStringText(k);
    }
    list += ']';
    return OwedExec(db, QStringLiteral("insert into TOwedPasses(FId,FJournal,FKeys) values(?,?,?)"),
                    {QUuid::createUuid().toString(QUuid::WithoutBraces), journal, QString::fromUtf8(list)});
}

// A record that keeps failing is named in the error log once per failure, not at every try.
void logFailure(const QString& journal, const TJournalRecord& r, const QSqlError& e)
{
    static QHash<QString, QString> said;
    const QString text = DbErrorText(e);
    QString& last = said[journal + QLatin1Char('|') + r.Key];
    if (last == text)
        return;
    last = text;
    WriteErrorLog(QStringLiteral("ReplayOwedWrites Error ") + journal + QLatin1Char(' ') + text + QLatin1Char(' ')
                  + JournalRecordText(r.Kind, r.Fields));
}

// One record inside the caller's transaction: its key, then (unless written before) its statements.
QSqlError applyOne(QSqlDatabase db, const QString& journal, const QString& key, const QVariantMap& fields,
                   const TOwedApply& apply, int& rows, bool& before)
{
    rows = 0;
    before = false;
    QSqlError e;
    if (!key.isEmpty())
        e = claimKey(db, journal, key, before);
    if (!e.isValid() && !before)
        e = apply(db, fields, rows);
    return e;
}

QSqlError savepoint(QSqlDatabase db, const char* how)
{
    return OwedExec(db, QLatin1String(how) + QStringLiteral(" owed_record"), {});
}

// One record in a transaction of its own, behind the older records of its kind the journal
// still owes (olderDone: those it wrote too).
QSqlError writeOne(QSqlDatabase db, TPendingJournal& journal, const QString& kind, qint64 seq, const QString& key,
                   const QVariantMap& fields, const TOwedApply& apply, int& rows, bool& before,
                   QList<qint64>& olderDone)
{
    rows = 0;
    before = false;
    olderDone.clear();
    // No event may write through this connection inside the transaction.
    const TLogWithoutEvents quiet;
    QSqlQuery q(db);
    QSqlError e = exec(q, QStringLiteral("BEGIN IMMEDIATE"));
    if (e.isValid())
        return e;
    {
        const TOwedStatements statements(db);
        QList<TJournalRecord> older;
        for (const TJournalRecord& r : journal.Records(kind))
            if (r.Key != key && (seq == 0 || r.Seq < seq))
                older << r;
        if (!older.isEmpty())
            e = makeKeyTables(q);
        for (const TJournalRecord& r : std::as_const(older)) {
            if (e.isValid())
                break;
            e = savepoint(db, "SAVEPOINT");
            if (e.isValid())
                break;
            int n = 0;
            bool was = false;
            const QSqlError one = applyOne(db, journal.Name(), r.Key, r.Fields, apply, n, was);
            if (one.isValid()) {
                // A busy database stops everything; another failure leaves that record owed.
                e = IsDbBusy(one) ? one : savepoint(db, "ROLLBACK TO");
                if (!e.isValid())
                    e = savepoint(db, "RELEASE");
                if (!IsDbBusy(one))
                    logFailure(journal.Name(), r, one);
                continue;
            }
            e = savepoint(db, "RELEASE");
            olderDone << r.Seq;
        }
        if (!e.isValid() && !key.isEmpty())
            e = makeKeyTables(q);
        if (!e.isValid())
            e = applyOne(db, journal.Name(), key, fields, apply, rows, before);
    }
    if (!e.isValid()) {
        e = exec(q, QStringLiteral("COMMIT"));
        if (!e.isValid())
            return e;
    }
    exec(q, QStringLiteral("ROLLBACK"));
    olderDone.clear();
    return e;
}

struct TPass {
    TOwedReplay out;
    bool retrySingly = false;  // a record failed with nothing to roll it back alone
};

// One go over the journal in one transaction. singly: each record in a savepoint of its own
// with its key claimed at once, so one that fails is rolled back alone; otherwise the keys
// the database holds are read once, the records not written before are applied, and their
// keys are claimed together before the commit: the first failure undoes the whole pass.
TPass replayPass(QSqlDatabase db, TPendingJournal& journal, const TOwedKinds& kinds, bool singly)
{
    TPass pass;
    TOwedReplay& out = pass.out;
    QSqlQuery q(db);
    const TOwedStatements statements(db);
    bool began = false;
    bool failed = false;  // the transaction must not be committed
    QSet<QString> written;  // keys written before (fast pass)
    QStringList claimed;    // keys to mark written at the end (fast pass)
    auto stop = [&](const QSqlError& e) {
        out.Busy = IsDbBusy(e);
        failed = true;
        if (!out.Busy)
            WriteErrorLog(QStringLiteral("ReplayOwedWrites Error ") + journal.Name() + QLatin1Char(' ')
                          + DbErrorText(e));
        return TPendingJournal::TStep::Stop;
    };
    auto apply = [&](const TJournalRecord& r) {
        if (!began) {
            QSqlError e = exec(q, QStringLiteral("BEGIN IMMEDIATE"));
            if (e.isValid())
                return stop(e);
            began = true;
            out.Rows.reserve(journal.Count());
            e = makeKeyTables(q);
            if (!e.isValid())
                e = knownKeys(db, journal, written);
            if (e.isValid())
                return stop(e);
        }
        const auto kind = kinds.constFind(r.Kind);
        if (kind == kinds.constEnd())
            return TPendingJournal::TStep::Keep;  // not this program's to judge
        bool before = false;
        int rows = 0;
        if (!singly) {
            before = !r.Key.isEmpty() && written.contains(r.Key);
            if (!before) {
                const QSqlError e = (*kind)(db, r.Fields, rows);
                if (e.isValid()) {
                    pass.retrySingly = true;
                    failed = true;
                    return TPendingJournal::TStep::Stop;
                }
                if (!r.Key.isEmpty())
                    claimed << r.Key;
            }
            out.Rows.insert(r.Seq, before ? -1 : rows);
            return TPendingJournal::TStep::Done;
        }
        QSqlError e = savepoint(db, "SAVEPOINT");
        if (e.isValid())
            return stop(e);
        e = applyOne(db, journal.Name(), r.Key, r.Fields, *kind, rows, before);
        if (e.isValid()) {
            const QSqlError back = savepoint(db, "ROLLBACK TO");
            const QSqlError released = back.isValid() ? back : savepoint(db, "RELEASE");
            if (released.isValid()) {
                // The transaction did not survive the failure: nothing of it holds.
                out.Busy = IsDbBusy(e) || IsDbBusy(released);
                failed = true;
                if (!out.Busy)
                    logFailure(journal.Name(), r, e);
                return TPendingJournal::TStep::Stop;
            }
            if (IsDbBusy(e)) {
                out.Busy = true;
                return TPendingJournal::TStep::Stop;
            }
            logFailure(journal.Name(), r, e);
            return TPendingJournal::TStep::Keep;
        }
        const QSqlError released = savepoint(db, "RELEASE");
        if (released.isValid())
            return stop(released);
        out.Rows.insert(r.Seq, before ? -1 : rows);
        return TPendingJournal::TStep::Done;
    };
    auto commit = [&] {
        if (!began)
            return false;
        if (!failed) {
            QSqlError e = claimKeys(db, journal.Name(), claimed);
            if (e.isValid() && !IsDbBusy(e))
                pass.retrySingly = true;  // one at a time tells which record it is
            if (!e.isValid())
                e = exec(q, QStringLiteral("COMMIT"));
            if (!e.isValid())
                return true;
            out.Busy = IsDbBusy(e);
            if (!pass.retrySingly)
                WriteErrorLog(QStringLiteral("ReplayOwedWrites Error ") + journal.Name() + QLatin1Char(' ')
                              + DbErrorText(e));
        }
        exec(q, QStringLiteral("ROLLBACK"));
        out.Rows.clear();
        return false;
    };
    out.Written = journal.Replay(apply, commit, &out.Left);
    return pass;
}

// Once the journal and every writer are done with them, its keys go.
void forgetKeys(QSqlDatabase db, const TPendingJournal& journal)
{
    if (!heldKeys().isEmpty() || !journal.IsEmpty())
        return;
    // A table not made yet or a busy database: the next replay prunes them.
    for (const char* sql : {"delete from TOwedWritten where FJournal=?", "delete from TOwedPasses where FJournal=?"}) {
        QSqlQuery q(db);
        if (q.prepare(QLatin1String(sql))) {
            q.bindValue(0, journal.Name());
            q.exec();
        }
    }
}

} // namespace

QSqlError OwedExec(QSqlDatabase db, const QString& sql, const QVariantList& values, int* rows)
{
    if (TOwedStatements* s = TOwedStatements::For(db))
        return s->Run(sql, values, rows);
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return failure(q);
    return run(q, values, rows);
}

TOwedWrite WriteOrOwe(QSqlDatabase db, TPendingJournal& journal, const QString& kind, const QVariantMap& fields,
                      const TOwedApply& apply, const TDbWaitHooks* wait)
{
    TOwedWrite r;
    QString key;
    THeldKey held;
    auto keep = [&] {
        if (r.Seq != 0)
            return;
        r.Seq = journal.Add(kind, fields, &key);
        // Known as this writer's until it returns, whatever a replay inside its wait forgets.
        held.Hold(key);
    };
    int rows = 0;
    bool before = false;
    QList<qint64> olderDone;
    auto step = [&] { return writeOne(db, journal, kind, r.Seq, key, fields, apply, rows, before, olderDone); };
    QSqlError err;
    if (wait) {
        TDbWaitHooks w = *wait;
        w.FirstBusy = [&keep, first = wait->FirstBusy] {
            keep();
            if (first)
                first();
        };
        err = RunWhenDbFree(db, step, w);
    } else {
        err = TryOnceWhenDbFree(db, step);
    }
    if (!err.isValid()) {
        // Should the journal not take the removals, the keys tell the replay they are written.
        for (qint64 s : std::as_const(olderDone))
            journal.Remove(s);
        if (r.Seq > 0)
            journal.Remove(r.Seq);
        r.Seq = 0;
        r.Outcome = TOwedWrite::Written;
        r.Rows = before ? -1 : rows;
        return r;
    }
    keep();
    r.Busy = IsDbBusy(err);
    r.Error = DbErrorText(err);
    r.Outcome = r.Seq > 0 ? TOwedWrite::Owed : TOwedWrite::Lost;
    return r;
}

TOwedReplay ReplayOwedWrites(QSqlDatabase db, TPendingJournal& journal, const TOwedKinds& kinds)
{
    TOwedReplay out;
    // Nothing owed: the database is not touched.
    if (journal.IsEmpty())
        return out;
    // A closed database (a reopen that failed) takes nothing: every record stays.
    if (!db.isValid() || !db.isOpen()) {
        if (journal.HeldCount() > 0)
            journal.Flush();
        out.Left = journal.Count();
        return out;
    }
    // Nothing may run between the journal's read and its rewrite, nor inside the transaction.
    const TLogWithoutEvents quiet;
    // What this process holds goes into the file first, should the disk have room again.
    if (journal.HeldCount() > 0)
        journal.Flush();
    TryOnceWhenDbFree(db, [&] {
        TPass pass = replayPass(db, journal, kinds, false);
        if (pass.retrySingly)
            pass = replayPass(db, journal, kinds, true);
        out = pass.out;
        if (out.Left == 0 && out.Written > 0)
            forgetKeys(db, journal);
        return QSqlError();
    });
    return out;
}

namespace {
int g_retryMs = OwedRetryMs;

struct TRetry {
    TPendingJournal Journal;
    TOwedKinds Kinds;
    QPointer<QObject> Context;
    TOwedRetryHooks Hooks;
    bool Due = false;

    TRetry(const TPendingJournal& j, TOwedKinds k, QObject* c, TOwedRetryHooks h)
        : Journal(j), Kinds(std::move(k)), Context(c), Hooks(std::move(h))
    {
    }
};

QHash<QString, std::shared_ptr<TRetry>>& retries()
{
    static QHash<QString, std::shared_ptr<TRetry>> all;
    return all;
}

void schedule(const std::shared_ptr<TRetry>& r)
{
    if (r->Due || !r->Context)
        return;
    r->Due = true;
    std::weak_ptr<TRetry> weak = r;
    QTimer::singleShot(g_retryMs, r->Context.data(), [weak] {
        const std::shared_ptr<TRetry> r = weak.lock();
        if (!r)
            return;
        r->Due = false;
        // A job that writes them itself runs just now: looked at again afterwards.
        if (r->Hooks.Hold && r->Hooks.Hold()) {
            schedule(r);
            return;
        }
        const QSqlDatabase db = r->Hooks.Db ? r->Hooks.Db() : QSqlDatabase();
        const TOwedReplay out = ReplayOwedWrites(db, r->Journal, r->Kinds);
        if (r->Hooks.Replayed)
            r->Hooks.Replayed(out);
        if (!r->Journal.IsEmpty())
            schedule(r);
    });
}
} // namespace

void KeepReplayingOwedWrites(TPendingJournal& journal, const TOwedKinds& kinds, QObject* context,
                             TOwedRetryHooks hooks)
{
    auto r = std::make_shared<TRetry>(journal, kinds, context, std::move(hooks));
    retries().insert(journal.FilePath(), r);
    std::weak_ptr<TRetry> weak = r;
    journal.Watch([weak] {
        if (const std::shared_ptr<TRetry> r = weak.lock())
            schedule(r);
    });
    if (!journal.IsEmpty())
        schedule(r);
}

bool OwedRetryDue(const TPendingJournal& journal)
{
    const std::shared_ptr<TRetry> r = retries().value(journal.FilePath());
    return r && r->Due && r->Context;
}

void SetOwedRetryMs(int ms)
{
    g_retryMs = ms > 0 ? ms : OwedRetryMs;
}

TPendingJournal& SmsPendingJournal()
{
    // Re-made when the data folder changes (tests give each case its own).
    static QString folder;
    static std::unique_ptr<TPendingJournal> j;
    if (!j || folder != AppPath()) {
        folder = AppPath();
        j = std::make_unique<TPendingJournal>(SmsPendingJournalName, folder);
    }
    return *j;
}

namespace {
// A row of the program's own, written or kept in the journal; the error log says which,
// and a row lost altogether is named there (lostTail: what names it).
TOwedWrite writeLogged(QSqlDatabase db, const QString& kind, const QVariantMap& fields, const TOwedApply& apply,
                       const QString& who, const QString& lostTail)
{
    const TOwedWrite r = WriteOrOwe(db, SmsPendingJournal(), kind, fields, apply);
    if (r.Outcome == TOwedWrite::Owed)
        WriteErrorLog(who + QStringLiteral(" Error ") + r.Error
                      + QStringLiteral(" (kept, written once the database is free)"));
    else if (r.Outcome == TOwedWrite::Lost)
        WriteErrorLog(who + QStringLiteral(" Error ") + r.Error + lostTail);
    return r;
}
} // namespace

TOwedApply SysLogApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        return OwedExec(db,
                        QStringLiteral("insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(?,?,?,?)"),
                        {f.value(QStringLiteral("date")).toString(), f.value(QStringLiteral("text")).toString(),
                         f.value(QStringLiteral("op")).toString(), f.value(QStringLiteral("type")).toString()},
                        &rows);
    };
}

TOwedWrite AddSysLogRow(QSqlDatabase db, const QString& text, const QString& logType)
{
    const QVariantMap fields{
        {QStringLiteral("date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("text"), text},
        {QStringLiteral("op"), LoginState().CurrentUser},
        {QStringLiteral("type"), logType}};
    return writeLogged(db, SysLogKind, fields, SysLogApply(), QStringLiteral("TDM.AddLog"),
                       QLatin1Char(' ') + logType + QLatin1Char(' ') + text);
}

TOwedApply ErrorFlagApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        // An empty text, never NULL, whatever the journal made of it.
        const QString value = f.value(QStringLiteral("value")).toString();
        return OwedExec(db, QStringLiteral("update TSysVer set FErrorFlag=? "),
                        {value.isNull() ? QStringLiteral("") : value}, &rows);
    };
}

TOwedWrite SetErrorFlagRow(QSqlDatabase db, const QString& value)
{
    return writeLogged(db, ErrorFlagKind, {{QStringLiteral("value"), value}}, ErrorFlagApply(),
                       QStringLiteral("TDM.SysErrorFlag"), QString());
}
