// Writes the database owes: a settle, a log row, a received batch that a busy (or
// failing) database did not take. Each is tried now; what does not get through is
// kept in a journal of the data folder and written at the next occasion by the one
// replay both programs use, and by a retry every OwedRetryMs while the journal holds
// anything. A record is applied at most once: once it is in the journal, its key goes
// into TOwedWritten in the same transaction as its statements, so a record written
// before its journal could be rewritten is recognised later; a key stays there for as
// long as the journal or a writer still waiting with it may hand the record over again.
#pragma once

#include "core/DbWait.h"
#include "core/PendingJournal.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class QObject;

// The statements of one kind of record, run inside the transaction the caller holds;
// rows: how many rows they touched.
using TOwedApply = std::function<QSqlError(QSqlDatabase db, const QVariantMap& fields, int& rows)>;
using TOwedKinds = QHash<QString, TOwedApply>;

// Runs one statement of a kind's writes with its values in order ('?' placeholders). Inside
// a replay or a write the statement is prepared once and run again for every record; rows
// (may be null) gets the rows it touched. A statement that did not run is an error, even
// when the driver gave no words for it (a closed database).
QSqlError OwedExec(QSqlDatabase db, const QString& sql, const QVariantList& values, int* rows = nullptr);

struct TOwedWrite {
    enum Outcome { Written, Owed, Lost } Outcome = Lost;
    qint64 Seq = 0;     // Owed: its record in the journal
    int Rows = 0;       // Written: rows the statements touched (-1: written before, by a replay)
    QString Error;      // Owed, Lost: the user's text of the failure
    bool Busy = false;  // the database was busy
};

// Writes one record now, in a transaction of its own, behind the records of its kind the
// journal still owes from before (they go in first, in the same transaction). With wait,
// a busy database is waited for (bounded, the window painting); without, it gets one short
// try. The record is journalled the moment the database is found busy, before any waiting
// (a kill then keeps it), and on any other failure; Lost only when the journal could not
// take it either (the error log names the record). A transaction already open on db is not
// joined: its fate is not ours to know, so the record is owed.
TOwedWrite WriteOrOwe(QSqlDatabase db, TPendingJournal& journal, const QString& kind, const QVariantMap& fields,
                      const TOwedApply& apply, const TDbWaitHooks* wait = nullptr);

struct TOwedReplay {
    int Written = 0;          // records written now (or found written before) and removed
    int Left = 0;             // records still owed
    bool Busy = false;        // stopped at a busy database
    QHash<qint64, int> Rows;  // Seq of each record written: rows its statements touched (-1: written before)
};
// The one replay: writes the journal's records in their order in one transaction with the
// short time-out, each statement prepared once, and rewrites the journal once. A busy
// database stops it at once (every record stays for the next occasion); a record that
// fails otherwise stays and the others go on. A kind without an entry in kinds stays. A
// closed database is not touched. Never waits, never throws.
TOwedReplay ReplayOwedWrites(QSqlDatabase db, TPendingJournal& journal, const TOwedKinds& kinds);

// How often the journal is tried again while it holds records, in ms.
inline constexpr int OwedRetryMs = 10000;
struct TOwedRetryHooks {
    std::function<QSqlDatabase()> Db;
    // True while a job of the program is under way that writes them itself: looked at again later.
    std::function<bool()> Hold;
    std::function<void(const TOwedReplay&)> Replayed;  // after every try
};
// While context lives, the journal is replayed every OwedRetryMs from the event loop for as
// long as it holds records: from now on if it holds any, and from whenever a record is added
// or held on it, whatever path added it. A later call for the same journal takes its place.
void KeepReplayingOwedWrites(TPendingJournal& journal, const TOwedKinds& kinds, QObject* context,
                             TOwedRetryHooks hooks);
// True while a try of the journal is due.
bool OwedRetryDue(const TPendingJournal& journal);
// Tests: another interval (0 or less: OwedRetryMs again).
void SetOwedRetryMs(int ms);

// The journal of Vemra's owed writes, in the data folder (re-made when that changes).
inline const QString SmsPendingJournalName = QStringLiteral("SmsPending.jnl");
TPendingJournal& SmsPendingJournal();

// The system log's row (TDM.AddLog's); every log row of Vemra is written through here.
inline const QString SysLogKind = QStringLiteral("log");
TOwedApply SysLogApply();
// A TSysLog row with the current time and CurrentUser: one short try, else owed to the
// journal, whoever writes it (a row never holds up what follows it). A failure is written
// to the error log.
TOwedWrite AddSysLogRow(QSqlDatabase db, const QString& text, const QString& logType);

// The error flag of TSysVer (TDM.SysErrorFlag's): one short try, else owed like a log row.
inline const QString ErrorFlagKind = QStringLiteral("errorflag");
TOwedApply ErrorFlagApply();
TOwedWrite SetErrorFlagRow(QSqlDatabase db, const QString& value);
