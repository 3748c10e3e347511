// Writes the database owes: a settle, a log row, a received batch that a busy (or
// failing) database did not take. Each is tried now; what does not get through is
// kept in a journal of the data folder and written at the next occasion by the one
// replay both programs use. A record is applied at most once: once it is in the
// journal, its key goes into TOwedWritten in the same transaction as its statements,
// so a record written before its journal could be rewritten is recognised later.
#pragma once

#include "core/DbWait.h"
#include "core/PendingJournal.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantMap>
#include <functional>

// The statements of one kind of record, run inside the transaction the caller holds;
// rows: how many rows they touched.
using TOwedApply = std::function<QSqlError(QSqlDatabase db, const QVariantMap& fields, int& rows)>;
using TOwedKinds = QHash<QString, TOwedApply>;

struct TOwedWrite {
    enum Outcome { Written, Owed, Lost } Outcome = Lost;
    qint64 Seq = 0;     // Owed: its record in the journal
    int Rows = 0;       // Written: rows the statements touched (-1: written before, by a replay)
    QString Error;      // Owed, Lost: the user's text of the failure
    bool Busy = false;  // the database was busy
};

// Writes one record now, in a transaction of its own. With wait, a busy database is
// waited for (bounded, the window painting); without, it gets one short try. The record
// is journalled the moment the database is found busy, before any waiting (a kill then
// keeps it), and on any other failure; Lost only when the journal could not take it
// either (the error log names the record). A transaction already open on db is not
// joined: its fate is not ours to know, so the record is owed.
TOwedWrite WriteOrOwe(QSqlDatabase db, TPendingJournal& journal, const QString& kind, const QVariantMap& fields,
                      const TOwedApply& apply, const TDbWaitHooks* wait = nullptr);

struct TOwedReplay {
    int Written = 0;          // records written now (or found written before) and removed
    int Left = 0;             // records still owed
    bool Busy = false;        // stopped at a busy database
    QHash<qint64, int> Rows;  // Seq of each record written: rows its statements touched (-1: written before)
};
// The one replay: reads the journal once, writes its records in their order in one
// transaction with the short time-out, and rewrites the journal once. A busy database
// stops it at once (every record stays for the next occasion); a record that fails
// otherwise stays and the others go on. A kind without an entry in kinds stays. Never
// waits, never throws.
TOwedReplay ReplayOwedWrites(QSqlDatabase db, TPendingJournal& journal, const TOwedKinds& kinds);

// The journal of Vemra's owed writes, in the data folder (re-made when that changes).
inline const QString SmsPendingJournalName = QStringLiteral("SmsPending.jnl");
TPendingJournal& SmsPendingJournal();

// The system log's row (TDM.AddLog's); every log row of Vemra is written through here.
inline const QString SysLogKind = QStringLiteral("log");
TOwedApply SysLogApply();
// A TSysLog row with the current time and CurrentUser: written now (waiting through wait
// when given), else owed to the journal. A failure is written to the error log.
TOwedWrite AddSysLogRow(QSqlDatabase db, const QString& text, const QString& logType,
                        const TDbWaitHooks* wait = nullptr);

// The error flag of TSysVer (TDM.SysErrorFlag's): one short try, else owed like a log row.
inline const QString ErrorFlagKind = QStringLiteral("errorflag");
TOwedApply ErrorFlagApply();
TOwedWrite SetErrorFlagRow(QSqlDatabase db, const QString& value);
