#include "core/OwedWrites.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SchemaObjects.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

namespace {

QSqlError exec(QSqlQuery& q, const QString& sql)
{
    return q.exec(sql) ? QSqlError() : q.lastError();
}

// Marks the record's key as written, in the caller's transaction; before: it was already.
QSqlError claimKey(QSqlDatabase db, const QString& journal, const QString& key, bool& before)
{
    QSqlQuery q(db);
    QSqlError e = exec(q, OwedWrittenTableSql);
    if (e.isValid())
        return e;
    if (!q.prepare(QStringLiteral("insert or ignore into TOwedWritten(FKey,FJournal) values(:a1,:a2)")))
        return q.lastError();
    q.bindValue(QStringLiteral(":a1"), key);
    q.bindValue(QStringLiteral(":a2"), journal);
    if (!q.exec())
        return q.lastError();
    before = q.numRowsAffected() == 0;
    return QSqlError();
}

// The keys of records no longer in the journal are not needed any more.
void pruneKeys(QSqlDatabase db, const QString& journal, const QSet<QString>& live)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select FKey from TOwedWritten where FJournal=:a1")))
        return;
    q.bindValue(QStringLiteral(":a1"), journal);
    if (!q.exec())
        return;
    QStringList stale;
    while (q.next())
        if (!live.contains(q.value(0).toString()))
            stale << q.value(0).toString();
    q.finish();
    QSqlQuery del(db);
    if (stale.isEmpty() || !del.prepare(QStringLiteral("delete from TOwedWritten where FKey=:a1")))
        return;
    for (const QString& k : stale) {
        del.bindValue(QStringLiteral(":a1"), k);
        del.exec();
    }
}

// One record in a transaction of its own: its key (once it has one), then its statements.
QSqlError writeOne(QSqlDatabase db, const QString& journal, const QString& key, const QVariantMap& fields,
                   const TOwedApply& apply, int& rows, bool& before)
{
    rows = 0;
    before = false;
    // No event may write through this connection inside the transaction.
    const TLogWithoutEvents quiet;
    QSqlQuery q(db);
    QSqlError e = exec(q, QStringLiteral("BEGIN IMMEDIATE"));
    if (e.isValid())
        return e;
    if (!key.isEmpty())
        e = claimKey(db, journal, key, before);
    if (!e.isValid() && !before)
        e = apply(db, fields, rows);
    if (!e.isValid()) {
        e = exec(q, QStringLiteral("COMMIT"));
        if (!e.isValid())
            return e;
    }
    exec(q, QStringLiteral("ROLLBACK"));
    return e;
}

} // namespace

TOwedWrite WriteOrOwe(QSqlDatabase db, TPendingJournal& journal, const QString& kind, const QVariantMap& fields,
                      const TOwedApply& apply, const TDbWaitHooks* wait)
{
    TOwedWrite r;
    QString key;
    auto keep = [&] {
        if (r.Seq == 0)
            r.Seq = journal.Add(kind, fields, &key);
    };
    int rows = 0;
    bool before = false;
    auto step = [&] { return writeOne(db, journal.Name(), key, fields, apply, rows, before); };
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
        // Should the journal not take the removal, the key tells the replay it is written.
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
    if (!QFileInfo::exists(journal.FilePath()))
        return out;
    // Nothing may run between the journal's read and its rewrite, nor inside the transaction.
    const TLogWithoutEvents quiet;
    TryOnceWhenDbFree(db, [&] {
        QSqlQuery q(db);
        bool began = false;
        bool seenAll = true;
        QSet<QString> live;
        auto apply = [&](const TJournalRecord& r) {
            live << r.Key;
            if (!began) {
                const QSqlError e = exec(q, QStringLiteral("BEGIN IMMEDIATE"));
                if (e.isValid()) {
                    out.Busy = IsDbBusy(e);
                    if (!out.Busy)
                        WriteErrorLog(QStringLiteral("ReplayOwedWrites Error ") + journal.Name() + QLatin1Char(' ')
                                      + DbErrorText(e));
                    seenAll = false;
                    return TPendingJournal::TStep::Stop;
                }
                began = true;
            }
            const auto kind = kinds.constFind(r.Kind);
            if (kind == kinds.constEnd())
                return TPendingJournal::TStep::Keep;  // not this program's to judge
            exec(q, QStringLiteral("SAVEPOINT owed_record"));
            bool before = false;
            int rows = 0;
            QSqlError e = claimKey(db, journal.Name(), r.Key, before);
            if (!e.isValid() && !before)
                e = (*kind)(db, r.Fields, rows);
            if (e.isValid()) {
                exec(q, QStringLiteral("ROLLBACK TO owed_record"));
                exec(q, QStringLiteral("RELEASE owed_record"));
                if (IsDbBusy(e)) {
                    out.Busy = true;
                    seenAll = false;
                    return TPendingJournal::TStep::Stop;
                }
                WriteErrorLog(QStringLiteral("ReplayOwedWrites Error ") + journal.Name() + QLatin1Char(' ')
                              + DbErrorText(e) + QLatin1Char(' ') + JournalRecordText(r.Kind, r.Fields));
                return TPendingJournal::TStep::Keep;
            }
            exec(q, QStringLiteral("RELEASE owed_record"));
            out.Rows.insert(r.Seq, before ? -1 : rows);
            return TPendingJournal::TStep::Done;
        };
        auto commit = [&] {
            if (!began)
                return false;
            if (seenAll)
                pruneKeys(db, journal.Name(), live);
            const QSqlError e = exec(q, QStringLiteral("COMMIT"));
            if (!e.isValid())
                return true;
            out.Busy = IsDbBusy(e);
            DbErrorText(e);
            exec(q, QStringLiteral("ROLLBACK"));
            out.Rows.clear();
            return false;
        };
        out.Written = journal.Replay(apply, commit, &out.Left);
        return QSqlError();
    });
    return out;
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
                       const TDbWaitHooks* wait, const QString& who, const QString& lostTail)
{
    const TOwedWrite r = WriteOrOwe(db, SmsPendingJournal(), kind, fields, apply, wait);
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
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) "
                                      "values(:P_FAddDate,:P_FLogContent,:P_FOp,:P_FLogType)")))
            return q.lastError();
        q.bindValue(QStringLiteral(":P_FAddDate"), f.value(QStringLiteral("date")).toString());
        q.bindValue(QStringLiteral(":P_FLogContent"), f.value(QStringLiteral("text")).toString());
        q.bindValue(QStringLiteral(":P_FOp"), f.value(QStringLiteral("op")).toString());
        q.bindValue(QStringLiteral(":P_FLogType"), f.value(QStringLiteral("type")).toString());
        if (!q.exec())
            return q.lastError();
        rows = q.numRowsAffected();
        return QSqlError();
    };
}

TOwedWrite AddSysLogRow(QSqlDatabase db, const QString& text, const QString& logType, const TDbWaitHooks* wait)
{
    const QVariantMap fields{
        {QStringLiteral("date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("text"), text},
        {QStringLiteral("op"), LoginState().CurrentUser},
        {QStringLiteral("type"), logType}};
    return writeLogged(db, SysLogKind, fields, SysLogApply(), wait, QStringLiteral("TDM.AddLog"),
                       QLatin1Char(' ') + logType + QLatin1Char(' ') + text);
}

TOwedApply ErrorFlagApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("update TSysVer set FErrorFlag=:a1 ")))
            return q.lastError();
        // An empty text, never NULL, whatever the journal made of it.
        const QString value = f.value(QStringLiteral("value")).toString();
        q.bindValue(QStringLiteral(":a1"), value.isNull() ? QStringLiteral("") : value);
        if (!q.exec())
            return q.lastError();
        rows = q.numRowsAffected();
        return QSqlError();
    };
}

TOwedWrite SetErrorFlagRow(QSqlDatabase db, const QString& value)
{
    return writeLogged(db, ErrorFlagKind, {{QStringLiteral("value"), value}}, ErrorFlagApply(), nullptr,
                       QStringLiteral("TDM.SysErrorFlag"), QString());
}
