// Sending stored rows through the gateway, moving them by the reply, the summary,
// and the three drivers of the send forms (send now, timed send, draft).
#pragma once

#include "core/DbWait.h"
#include "core/OwedWrites.h"
#include "core/SmsApi.h"
#include "messaging/SmsStore.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class TSms_API;
class TExcelSmsRows;

// What the pipeline needs from its surroundings; the form fills it once.
struct TPipelineHooks {
    QSqlDatabase Db;                 // the main database (read-write)
    TSms_API* Api = nullptr;         // the gateway client
    TAskFn Ask;                      // ShowMsg of the form
    // Forbidden words found in a text, trimmed ('' when clean); throws on failure.
    // Default: SmsApi.CheckBlackDict, failing with "黑字典检测失败！".
    std::function<QString(const QString&)> CheckBlackDict;
    // TDM.AddLog; default: a TSysLog row on Db.
    std::function<void(const QString& text, const QString& logType)> AddLog;
    std::function<void()> RefreshInfoCount;               // the main window's folder counters
    std::function<void(const QString&)> StatusText;       // third panel of the main status bar
    std::function<void(const QString& caption, int pos, int max)> Progress;
    std::function<void()> HideProgress;
    std::function<void(bool)> EnableSendButtons;          // "发送短信" and "定时发送"
    std::function<void()> QueryBalance;                   // default: SmsApi.QryBalance into Balance
    // ShowSmsTime: true on OK with the time "yyyy-MM-dd HH:mm:ss" and the mode (1 send, 3 timed draft).
    std::function<bool(QString& timeText, int& mode)> ShowSmsTime;
    std::function<void()> Pump;                           // default QCoreApplication::processEvents
    QString LogClass = QStringLiteral("Tfrm_SendSms");
    bool LongSms = false;                                 // the long-SMS form's texts and rules
    // The task wizard's twin: no page tags or signature (the caller's page options), no word
    // check per row, counts by the reply code (a personalised row 1, a bulk row its numbers),
    // and SendSmss ends without summary, log row or folder refresh, and a store that keeps
    // nothing says nothing: the finish step reports once.
    bool TaskSms = false;
};

// Texts of one summary. Unsent: numbers of the rows left unsent in the outbox;
// Unknown: numbers of the rows handed over whose outcome never came back.
struct TSendSummary {
    int Succeeded = 0, Failed = 0, Deduction = 0, Unsent = 0, Unknown = 0;
    bool LowBalance = false;  // the gateway refused a package for the balance
    QStringList Refusals;     // the gateway's reasons for the packages it refused, each once
    QString LogText;      // system log and error log
    QString StatusText;   // status bar
    QString MessageText;  // the information box
};
// Pending: numbers the gateway answered for whose result the database did not take yet.
// Moved: numbers whose row left the outbox (moved or deleted) before its result was written.
// The deduction is that of the succeeded and failed numbers; the points charged for the pending
// and the moved ones are said in their own parts.
TSendSummary MakeSummary(int succeeded, int failed, int deduction, int unsent, int unknown,
                         const QString& scheduleText, bool longSms = false, bool lowBalance = false,
                         const QStringList& refusals = {}, int pending = 0, int moved = 0, int pendingPoints = 0,
                         int movedPoints = 0);
// "N条已发出，发送结果因数据库正忙尚未记入，将在数据库空闲时记入，不会重发"; with points
// (0 or more) "（扣费M点）" follows.
QString PendingSettleSummaryPart(int n, int points = -1);
// "N条的发送结果未记入：短信在发送期间已被移出发件箱"; with points "（扣费M点）" follows.
QString MovedSummaryPart(int n, int points = -1);
// Adds the pending and moved parts a summary carries: after "，" in the log and status texts,
// on a line of their own in the message, which names their points when they are given.
void AppendSettleParts(QString& log, QString& status, QString& message, int pending, int moved,
                       int pendingPoints = -1, int movedPoints = -1);
inline const QString BusyStopText = QStringLiteral("数据库正忙，发送已停止。");

// Settles, log rows and received messages the database did not take (busy, failing) wait in
// the journal SmsPendingJournalName (core/OwedWrites.h) until they are written: later in the
// same send, by the next send, outbox or receive job, by the main window's retry every
// OwedRetryMs, or at the next start. This is their replay; it never waits for a busy database.
TOwedReplay ReplayPendingSmsRecords(QSqlDatabase db);
// The kinds of records that journal holds, with their statements.
const TOwedKinds& SmsOwedKinds();
// The same; returns how many records remain.
int WritePendingSmsRecords(QSqlDatabase db);
// The summary's line naming the gateway's reasons ('' when there are none).
QString RefusalSummaryPart(const QStringList& refusals);
// Adds a refused package's reason to the list once; the low-balance reason has a line of its own.
void AddRefusal(QStringList& refusals, const QString& replyMsg);
inline const QString LowBalanceReplyText = QStringLiteral("余额不足");
inline const QString LowBalanceSummaryText = QStringLiteral("账户余额不足，部分短信未能发送，请充值后重新发送。");
bool IsLowBalanceReply(const QString& replyMsg);

// One row through the gateway: claimed in the database (FSendState 1, committed)
// before the call, then settled into the sent or failed folder by the reply. A row
// whose outcome is unknown stays claimed in the outbox: no job sends it again.
// Failed and Unknown are written to the error log here.
// With wait, a busy database is waited for (claim and settle); a settle that still cannot
// be written is kept in the journal (PendingSeq) and onSettleError is told.
struct TRowSendResult {
    enum Kind { Replied, Failed, Unknown, NotClaimed } Kind = NotClaimed;
    TSend_Re Reply;   // Replied: the gateway's reply
    QString Error;    // Failed, Unknown, NotClaimed: the reason
    bool Busy = false;       // NotClaimed: the database stayed busy
    qint64 PendingSeq = 0;   // Replied, Failed: the settle waits in the journal under this record
    // Replied, Failed: the settle found the row no longer claimed in the outbox (the user moved
    // or deleted it meanwhile), so no folder holds this result.
    bool Moved = false;
    qint64 RowId = 0;
    int Folder = 0;          // Replied, Failed: the folder the settle puts the row in
};
TRowSendResult SendClaimedRow(QSqlDatabase db, TSms_API* api, qint64 rowId, const QString& text,
                              const QString& numbers, const QString& batchNum, int pkgNum, int pkgCount,
                              const QString& schTime, const std::function<void(const QString&)>& onSettleError,
                              const TDbWaitHooks* wait = nullptr);
// An outbox row that is not to be sent (its text holds forbidden words, its numbers are missing):
// claimed and settled into folder like a sent one, by the same statements, waiting and journalled
// alike; Kind is Failed once claimed.
TRowSendResult SettleUnsentRow(QSqlDatabase db, qint64 rowId, int folder,
                               const std::function<void(const QString&)>& onSettleError,
                               const TDbWaitHooks* wait = nullptr);

// What the rows of one send came to, counted by what the folders hold: a result counts as
// succeeded or failed once its row is in the sent or failed folder. One whose settle waits in
// the journal is pending until the folders hold it; one whose row left the outbox meanwhile
// counts as moved.
class TSendCounts {
public:
    // One row's result worth count numbers. byReplyCode: a reply with code 1 counts them all
    // succeeded; else the reply's own succeedNum and failedNum are taken. A refused or failed
    // call counts them all failed.
    void Add(const TRowSendResult& r, int count, bool byReplyCode);
    // Another send's counts, its pending results included.
    void Add(const TSendCounts& other);
    // Writes what the journal keeps, then counts every pending result the folders now hold.
    void CountPendingWritten(QSqlDatabase db);
    int Pending() const;
    int PendingDeduction() const;  // the points the gateway charged for the pending results
    void Clear() { *this = TSendCounts{}; }

    int Succeeded = 0, Failed = 0, Unknown = 0, Moved = 0;
    // Points the gateway charged, counted with the results they came with.
    int Deduction = 0, MovedDeduction = 0;

private:
    struct TPending {
        qint64 RowId = 0;
        int Folder = 0;
        int Succeeded = 0, Failed = 0;
        int Deduction = 0;
    };
    QList<TPending> pending_;
};

// "账号：%s  余额：%d点。可发短信：%d条。"
QString AccountLineText();

enum class TSendOutcome {
    Stopped,          // refused or cancelled before anything was stored
    FocusText,        // refused; the form focuses the text
    LongSmsHandOver,  // the user chose the long SMS: the form opens the long-SMS form with its text and mobile rows
    StoreFailed,      // nothing to send; buttons are enabled again
    SendFailed,       // the send ended early; the form closes
    Done,             // stored (and sent); the form empties the text and preview
    Busy,             // a send of this pipeline is already running
};

// True while any pipeline stores or sends; jobs that send outbox rows wait for it.
bool SmsSendRunning();
// Holds SmsSendRunning() true while it lives (a caller that stores and sends in several steps).
class TSmsSendClaim {
public:
    TSmsSendClaim();
    ~TSmsSendClaim();
    TSmsSendClaim(const TSmsSendClaim&) = delete;
    TSmsSendClaim& operator=(const TSmsSendClaim&) = delete;
};

class TSmsPipeline {
public:
    explicit TSmsPipeline(TPipelineHooks hooks);
    TPipelineHooks& Hooks() { return h_; }

    // Checks the input and stores the message and its recipient rows in the folder
    // before any gateway call; true when the caller may go on to send.
    bool SendSmsStoreData(const TComposeInput& in, int folder, const QString& schTime);
    // SendSmss: sends every stored row not yet sent, moves it by the reply, then the summary.
    bool SendSmss();

    TSendOutcome SendNow(const TComposeInput& in);
    TSendOutcome TimedSend(const TComposeInput& in);
    TSendOutcome Draft(const TComposeInput& in);

    // Spreadsheet SMS (ExcelSms.cpp): one text and schedule time per number; the input
    // gives the page options, the blocked numbers and the service code. FocusText names
    // the row to focus in FocusRow; Done after a send means the form closes.
    TSendOutcome ExcelSend(TExcelSmsRows& rows, const TComposeInput& in);
    TSendOutcome ExcelDraft(TExcelSmsRows& rows, const TComposeInput& in);
    int FocusRow = -1;

    const TStoreResult& Stored() const { return stored_; }
    const TSendSummary& LastSummary() const { return summary_; }
    bool Busy() const { return busy_; }
    // Counts of the last SendSmss (numbers of SMS).
    int SentOk() const { return counts_.Succeeded; }
    int SentFailed() const { return counts_.Failed; }
    int SentPending() const { return counts_.Pending(); }  // answered, result not yet in the folders
    const TSendCounts& Counts() const { return counts_; }
    // The last SendSmss stopped because the database stayed busy; UnsentCount numbers wait in the outbox.
    bool StoppedBusy() const { return stoppedBusy_; }
    int UnsentCount() const { return unsentCount(); }
    // How the pipeline waits for a busy database: pumping, the wait told through Progress.
    TDbWaitHooks DbWait();

    QString BatchNum;      // "yyyyMMddHHmmss" of the moment the user started the send
    QString ScheduleText;  // the gateway's schTime; '' for an immediate send

private:
    bool sendStored();
    enum class TRowsKind { Bulk, Personal, Excel };
    bool excelStore(TExcelSmsRows& rows, const TComposeInput& in, int folder);
    void excelSendStored();
    TSendOutcome checkTextAndNumbers(const TComposeInput& in);
    TSendOutcome longSmsOffer(const TComposeInput& in);
    // The message of words found begins with prefix.
    TSendOutcome forbiddenWords(const QString& text, const QString& prefix = QString());
    // Runs one send command: refused while another runs; a failure is logged
    // under the form's class and method, then onFailure tidies up.
    TSendOutcome guardedRun(const QString& method, const std::function<TSendOutcome()>& body,
                            const std::function<void()>& onFailure = {});
    void enableSendButtons(bool on);
    bool costQuote(const TComposeInput& in, const TStorePlan& plan);
    // The store's checks and the black list's refusal, before anything is asked.
    TSendOutcome planSend(const TComposeInput& in, int folder, TStorePlan& plan);
    bool sendRows(QList<TStoredRow>& rows, TRowsKind kind, int pkgCount, int& pkgNum, const QString& updateLog);
    QString checkBlackDict(const QString& text);
    void addLog(const QString& text, const QString& type);
    void queryBalance();
    void balanceCheck(int before, const QString& method);
    int ask(const QString& text, int type, int buttons, const QString& caption = QStringLiteral("提示"));
    TStoreUi storeUi() const;
    void pump();
    void resetCounts();
    int unsentCount() const;
    // Excel summary: the pending results, the stop and what it left in the outbox.
    void addBusyParts(TSendSummary& s) const;

    TPipelineHooks h_;
    TStoreResult stored_;
    TSendSummary summary_;
    bool busy_ = false;
    TSendCounts counts_;
    bool lowBalance_ = false;
    bool stoppedBusy_ = false;  // the database stayed busy: the rest waits in the outbox
    QStringList refusals_;
};
