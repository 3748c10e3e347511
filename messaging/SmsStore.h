// Storing composed messages as outgoing rows: one TSendSmsList row per page and
// package of numbers, its numbers in TSendSmsPhoneList.
#pragma once

#include "core/BlackList.h"
#include "core/DbWait.h"
#include "messaging/PageSplit.h"
#include "messaging/SmsTemplate.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One row of a recipient list: the number alone or number, four blanks, name.
struct TRecipientRow {
    QString Text;
    bool Checked = true;
    int ContactId = 0;  // LS_PhoneCID / LS_TelCID, personalised mode
};

// What a send form reads from its controls before it stores.
struct TComposeInput {
    int SendSmsMode = 1;                    // 1 standard (bulk), 3 personalised
    QString Text;                           // cxMemo2 as typed
    QList<TRecipientRow> MobileRows;        // the form's mobile list
    QList<TRecipientRow> PhsRows;           // the form's PHS list
    bool SaveNumberFile = true;             // cxCheckBox1 "将手机号码保存为Text文件"
    TPageOptions Pages;                     // tag, signature, page sizes
    TBlackList BlackList;                   // built once by the caller
    TTemplateFields Fields;                 // LS_All / LS_AllDisp, personalised mode
    QString ServiceCode;
    // Twins of the send form.
    QString SequenceId;                     // when set, FSequenceId of every row (long SMS units)
    int MobListCount = 0;                   // FMobListCount: 2 for long SMS
    int PersonalLimit = 500;
    QString PersonalLimitText = QStringLiteral("个性短信每次发送不能超出500条！");
    // Personalised messages built by the caller (the task sends); the limit then counts its entries.
    std::optional<QList<TPersonalSms>> PersonalList;
};

// Collect: the checked numbers split into sendable and blocked ones.
struct TCollected {
    QStringList Mobile, Phs, Blocked, NumberFile;
    int Sendable = 0;
};
TCollected Collect(const TComposeInput& in);

// Number file: AppPath + "Phone/" + yyyyMMddhhmmss + ".txt", one number a line; returns its path.
QString SaveNumberFile(const QStringList& numbers, const QDateTime& now = QDateTime::currentDateTime());

// A stored row as the send needs it.
struct TStoredRow {
    qint64 Id = 0;
    QString Text;
    QString Numbers;       // the package's numbers joined by ","
    int NumberCount = 0;
    bool Sent = false;     // handed to the gateway by this pipeline already
    QString SchTime;       // the row's own schedule for the gateway (spreadsheet SMS)
};

// Results of one store run (PersonalRow*, MobileRow*, PhsRow*, ExpectedCount).
struct TStoreResult {
    QList<TStoredRow> Personal, Mobile, Phs;
    int ExpectedCount = 0;
    int SendableCount = 0;
    qint64 BlockedRowId = 0;
    QString NumberFilePath;
    bool PersonalMode = false;
    // Why the last store kept nothing though it was not refused ('' when it stored), and
    // whether the database stayed busy past the bound.
    QString StoreError;
    bool StoreBusy = false;
    void Clear() { *this = TStoreResult{}; }
};

// One outgoing row's own columns.
struct TListRowValues {
    int Folder = 1;
    QString ServiceCode;
    QString Text;
    QString SchTime;
    QString SequenceId = QStringLiteral("1");
    int MobListCount = 0;
    QDateTime SendTime = QDateTime::currentDateTime();
};

// Writes messages (a list row and its number rows) in one transaction that the
// caller commits: a store run is kept whole or not at all (a crash or an unhandled
// failure leaves nothing). A failed message is undone by itself and reported.
// Events are pumped every few thousand rows, inside the transaction: while a send
// pipeline runs, the jobs that write the same tables wait (SmsSendRunning).
class TSmsRowWriter {
public:
    explicit TSmsRowWriter(const QSqlDatabase& db, std::function<void()> pump = {});
    ~TSmsRowWriter();  // undoes what was not committed
    TSmsRowWriter(const TSmsRowWriter&) = delete;
    TSmsRowWriter& operator=(const TSmsRowWriter&) = delete;

    // Returns the new FSSLId. Throws std::runtime_error after undoing this message.
    qint64 Write(const TListRowValues& row, const QStringList& numbers, const QString& customerName = QString());
    // The same for numbers[from, from + count).
    qint64 Write(const TListRowValues& row, const QStringList& numbers, qsizetype from, qsizetype count,
                 const QString& customerName = QString());
    // A big send's row: the placeholder number "0", its package's numbers kept in TSendSmsNumbers.
    qint64 WritePlaceholder(const TListRowValues& row, const QString& joinedNumbers, int numberCount);
    // Commits what is pending; throws when the commit fails (then nothing is kept).
    void Commit();
    // The transaction takes the write lock at its start; with a wait set, a busy database
    // is waited for there (the write then cannot meet it halfway).
    void SetWait(const TDbWaitHooks& wait) { wait_ = wait; waits_ = true; }

private:
    void begin();
    qint64 write(const TListRowValues& row, const QStringList& numbers, qsizetype from, qsizetype count,
                 const QString& customerName, const QString* kept, int keptCount = 0);
    QSqlDatabase db_;
    std::function<void()> pump_;
    TDbWaitHooks wait_;
    bool waits_ = false;
    QSqlQuery list_, phone_, numbers_, savepoint_, release_;
    bool ownTxn_ = false;
    bool inTxn_ = false;
    // A row's writes could not be undone: the run must not be committed.
    bool broken_ = false;
    int pending_ = 0;
};

// Per-store observer: progress, messages and the log class of the form.
struct TStoreUi {
    TAskFn Ask;
    std::function<void(const QString& caption, int pos, int max)> Progress;
    std::function<void()> HideProgress;
    std::function<void()> Pump;
    QString LogClass = QStringLiteral("Tfrm_SendSms");
    bool LogPackageFailures = true;  // the long form only shows them
    // A store that keeps nothing says so with NotStoredText; a caller that stores many
    // messages in a row (the task sends) tells the user once, from TStoreResult.
    bool SayNotStored = true;
    // Log texts of a failed page or package, after the log class.
    QString PersonalLogText = QStringLiteral(".SendSmsStoreData 保存个性短信分页 Error ");
    QString MobileLogText = QStringLiteral(".SendSmsStoreData 保存行业短信分页 Error ");
    QString PhsLogText = QStringLiteral(".SendSmsStoreData 保存行业短信小灵通分页 Error ");
};

// The messages of a personalised send, one per contact however often its row is listed: the
// caller's list, else those built for the checked rows' contacts. A contact whose row or
// whose number is blacklisted gets none; its number goes to blocked when given. The quote
// counts these too.
QList<TPersonalSms> PersonalMessages(const QSqlDatabase& db, const TComposeInput& in, const QString& logClass,
                                     QStringList* blocked = nullptr);

// The rows a send will reach: the checked ones (every one when none is checked, as the
// counters count) that are not blacklisted. The quote and the form's counters count these.
int SendableRowCount(const QList<TRecipientRow>& rows, const TBlackList& black);

// What a store run writes, worked out before anything is written: every refusal of a
// store comes from here, so a send can refuse before it asks the user anything.
struct TStorePlan {
    TCollected Collected;
    QStringList Blocked;               // the blocked row's numbers, blacklisted contacts' included
    QList<TPersonalSms> Personal;      // personalised mode: the messages, one per contact
    QList<QStringList> PersonalPages;  // their pages, in the same order
    QStringList MobilePages, PhsPages; // bulk mode
    bool PersonalMode = false;
    // Numbers were chosen, and every one of them is in the black list: nothing can go out.
    bool AllBlocked() const;
};
inline const QString AllBlockedSmsText = QStringLiteral("接收者号码均在黑名单中，短信未发送！");
// The personalised checks (template, pages, the limit of folder 1) and the bulk page split;
// false when the store would refuse, the refusal said through ui. Nothing is written.
bool PlanStore(const QSqlDatabase& db, const TComposeInput& in, int folder, const TStoreUi& ui, TStorePlan& plan);

// SendSmsStoreData: Collect, the personalised checks, Number file, Blocked row, then
// Personal store or Bulk store. True when the caller may go on to send. The store is
// whole or nothing: when the database stays busy past the bound or a package cannot be
// written, nothing is kept, the user is told how many numbers were neither stored nor
// sent, and false leaves them in the form.
// "本次N个号码未能保存，均未发送，号码仍在列表中，请稍后重新发送。" (a draft: "...重新保存。")
QString NotStoredText(int numbers, bool send);
// With a plan from PlanStore for the same input and folder, its checks are not made again.
bool StoreMessage(const QSqlDatabase& db, const TComposeInput& in, int folder, const QString& schTime,
                  const TStoreUi& ui, TStoreResult& out, const TStorePlan* plan = nullptr);

// An outbox row about to be sent again: its blacklisted numbers go, with the row's text,
// into a row of the failed folder of their own (the whole row goes there when every
// number is blocked), in one transaction waited for like a store. Sendable is what is
// left to send; when the change could not be written (Done false) nothing changed and
// the row must not be sent now.
struct TBlockedAside {
    bool Done = false;
    bool Busy = false;      // not written: the database stayed busy
    QStringList Sendable;
    qint64 BlockedRowId = 0;
};
TBlockedAside SetBlockedAside(QSqlDatabase db, qint64 rowId, const QStringList& numbers, const TBlackList& black,
                              const TDbWaitHooks& wait);
