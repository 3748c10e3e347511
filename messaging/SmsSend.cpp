/*
 * Sends the messages the store has put in the outbox and records each row's outcome where the
 * database or the pending journal keeps it. For each row, SendClaimedRow first claims it
 * (FSendState 1 in folder 1), then calls the gateway, then settles it into the sent or failed
 * folder through WriteOrOwe. A settle the database does not take is left in the journal.
 * TSendCounts adds each result to the totals, to a moved count, or to a pending list that
 * CountPendingWritten later resolves by reading the rows themselves. TSmsPipeline runs the user's
 * send, timed send and draft in order: checks, plan, prompts, store, send loop and the summary
 * built by MakeSummary, with a busy flag that refuses a second run.
 */
#include "messaging/SmsSend.h"

#include "core/LoginState.h"
#include "core/OwedWrites.h"
#include "core/PendingJournal.h"
#include "messaging/SmsInbox.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSmsSend, "vemra.smssend", QtInfoMsg)

namespace {
// Counts running sends in this process. TRunning and TSmsSendClaim each add one for their
// lifetime, and SmsSendRunning reads the count.
int g_running = 0;

// Sets the pipeline's busy flag and counts a running send for one scope; the destructor undoes
// both, even when an exception leaves the scope.
class TRunning {
public:
    explicit TRunning(bool& busy) : busy_(busy)
    {
        busy_ = true;
        ++g_running;
    }
    ~TRunning()
    {
        busy_ = false;
        --g_running;
    }

private:
    bool& busy_;
};

QString num(int n)
{
    return QString::number(n);
}

int ceilDiv(int a, int b)
{
    // Rounds up for a positive b: 2500 rows in packages of 1000 give 2 + 1 = 3, and 0 rows give 0.
    return a / b + (a % b > 0 ? 1 : 0);
}

const QString SendingCaption = QStringLiteral("正在发送短信......");
const QString LogTypeSend = QStringLiteral("发送短信");

} // namespace

bool SmsSendRunning()
{
    return g_running > 0;
}

TSmsSendClaim::TSmsSendClaim()
{
    ++g_running;
}

TSmsSendClaim::~TSmsSendClaim()
{
    --g_running;
}

bool IsLowBalanceReply(const QString& replyMsg)
{
    return replyMsg.contains(LowBalanceReplyText);
}

QString RefusalSummaryPart(const QStringList& refusals)
{
    if (refusals.isEmpty())
        return QString();
    return QStringLiteral("网关拒绝发送：") + refusals.join(QStringLiteral("；"));
}

void AddRefusal(QStringList& refusals, const QString& replyMsg)
{
    // A blank reply is recorded as an unstated reason. Low-balance replies are left out because
    // the summary reports low balance separately, and a repeated reason is listed once.
    const QString why = replyMsg.trimmed().isEmpty() ? QStringLiteral("未说明原因") : replyMsg.trimmed();
    if (!IsLowBalanceReply(why) && !refusals.contains(why))
        refusals << why;
}

namespace {
QString pointsPart(int points)
{
    // A negative points value omits the charge part.
    return points >= 0 ? QStringLiteral("（扣费") + num(points) + QStringLiteral("点）") : QString();
}
} // namespace

QString PendingSettleSummaryPart(int n, int points)
{
    return num(n) + QStringLiteral("条已发出，发送结果因数据库正忙尚未记入，将在数据库空闲时记入，不会重发")
           + pointsPart(points);
}

QString MovedSummaryPart(int n, int points)
{
    return num(n) + QStringLiteral("条的发送结果未记入：短信在发送期间已被移出发件箱") + pointsPart(points);
}

void AppendSettleParts(QString& log, QString& status, QString& message, int pending, int moved, int pendingPoints,
                       int movedPoints)
{
    // The log and status lines call the parts with their default points; only the user's message
    // passes the points given.
    if (pending > 0) {
        log += QStringLiteral("，") + PendingSettleSummaryPart(pending);
        status += QStringLiteral("，") + PendingSettleSummaryPart(pending);
        message += QLatin1Char('\r') + PendingSettleSummaryPart(pending, pendingPoints) + QStringLiteral("。");
    }
    if (moved > 0) {
        log += QStringLiteral("，") + MovedSummaryPart(moved);
        status += QStringLiteral("，") + MovedSummaryPart(moved);
        message += QLatin1Char('\r') + MovedSummaryPart(moved, movedPoints) + QStringLiteral("。");
    }
}

TSendSummary MakeSummary(int s, int f, int d, int unsent, int unknown, const QString& scheduleText, bool longSms,
                         bool lowBalance, const QStringList& refusals, int pending, int moved, int pendingPoints,
                         int movedPoints)
{
    TSendSummary r;
    r.Succeeded = s;
    r.Failed = f;
    r.Deduction = d;
    r.Unsent = unsent;
    r.Unknown = unknown;
    r.LowBalance = lowBalance;
    r.Refusals = refusals;
    // With unsent rows, the texts name them as kept in the outbox; otherwise the log and status
    // lines share one text.
    if (r.Unsent > 0) {
        r.LogText = QStringLiteral("发送成功") + num(s) + QStringLiteral("条,发送失败") + num(f) + QStringLiteral("条,")
                    + num(r.Unsent) + QStringLiteral("条未发送保存在发件箱中。");
        r.StatusText = QStringLiteral("发送成功") + num(s) + QStringLiteral("条，发送失败") + num(f)
                       + QStringLiteral("条,") + num(r.Unsent) + QStringLiteral("条未发送保存在发件箱中");
    } else {
        r.LogText = QStringLiteral("发送成功") + num(s) + QStringLiteral("条，发送失败") + num(f);
        r.StatusText = r.LogText;
    }
    if (unknown > 0) {
        r.LogText += QStringLiteral("，") + UnknownSummaryPart(unknown);
        r.StatusText += QStringLiteral("，") + UnknownSummaryPart(unknown);
    }
    QString m;
    if (!scheduleText.isEmpty())
        m = QStringLiteral("定时时间：") + scheduleText + QLatin1Char('\r');
    // The message counts s + f as sent; unknown, pending and moved rows are reported in their own
    // parts below, not in this total.
    m += (longSms ? QStringLiteral("本次共发送长短信") : QStringLiteral("本次共发送短信")) + num(s + f)
         + QStringLiteral("条，成功") + num(s) + QStringLiteral("条，失败") + num(f) + QStringLiteral("条，扣费") + num(d)
         + QStringLiteral("点。");
    if (r.Unsent > 0)
        m += QLatin1Char('\r') + num(r.Unsent)
             + (longSms ? QStringLiteral("条未发送保存在发件箱中") : QStringLiteral("未发送保存在发件箱中！"));
    if (unknown > 0)
        m += QLatin1Char('\r') + UnknownSummaryPart(unknown)
             + QStringLiteral("（网关未答复，可能已发出），保存在发件箱中，不会自动重发。");
    // The pending and moved parts follow the unknown part; refusals and low balance close the
    // message.
    AppendSettleParts(r.LogText, r.StatusText, m, pending, moved, pendingPoints, movedPoints);
    if (!refusals.isEmpty())
        m += QLatin1Char('\r') + RefusalSummaryPart(refusals);
    if (lowBalance)
        m += QLatin1Char('\r') + LowBalanceSummaryText;
    r.MessageText = m;
    return r;
}

namespace {
const QString SettleKind = QStringLiteral("settle");

// Moves a row still claimed in the outbox to its folder; running it twice changes nothing.
QSqlError settleApply(QSqlDatabase db, const QVariantMap& f, int& rows)
{
    // The FFolderId=1 and FSendState=1 conditions make a replay match nothing once the row was
    // written or the user moved it; rows receives the affected count, which settleRow reads.
    return OwedExec(db,
                    QStringLiteral("update TSendSmsList set FFolderId=?,FSendState=0 where FSSLId=? "
                                   "and FFolderId=1 and FSendState=1"),
                    {f.value(QStringLiteral("folder")).toInt(), f.value(QStringLiteral("id")).toLongLong()}, &rows);
}

} // namespace

const TOwedKinds& SmsOwedKinds()
{
    // Maps each journal kind to the function that replays it; ReplayPendingSmsRecords hands this
    // table to ReplayOwedWrites.
    static const TOwedKinds kinds{{SettleKind, settleApply},
                                  {SysLogKind, SysLogApply()},
                                  {ErrorFlagKind, ErrorFlagApply()},
                                  {InboxKind, InboxApply()},
                                  {ForwardKind, ForwardApply()}};
    return kinds;
}

TOwedReplay ReplayPendingSmsRecords(QSqlDatabase db)
{
    return ReplayOwedWrites(db, SmsPendingJournal(), SmsOwedKinds());
}

int WritePendingSmsRecords(QSqlDatabase db)
{
    // Returns Left from the replay: the entries still owed after it.
    return ReplayPendingSmsRecords(db).Left;
}

namespace {
// Committed before the call: after a crash the row reads as handed over.
bool claimRow(QSqlDatabase db, qint64 rowId, const TDbWaitHooks* wait, TRowSendResult& r)
{
    QSqlQuery claim(db);
    // Only a row waiting in the outbox (folder 1, state 0 or null) is claimed. A row already
    // claimed, moved or deleted changes nothing and fails the count check below, so a second claim
    // of the same row fails.
    claim.prepare(QStringLiteral("update TSendSmsList set FSendState=1 where FSSLId=:a1 and FFolderId=1 "
                                 "and (FSendState=0 or FSendState is null)"));
    claim.bindValue(QStringLiteral(":a1"), rowId);
    // With wait hooks the update waits out a busy database; without them it runs once.
    const QSqlError err = wait ? ExecWhenDbFree(db, claim, *wait) : (claim.exec() ? QSqlError() : claim.lastError());
    if (err.isValid()) {
        // r.Busy tells the caller that the claim failed on a busy database rather than on the
        // row's state.
        r.Busy = IsDbBusy(err);
        r.Error = DbErrorText(err);
        return false;
    }
    if (claim.numRowsAffected() != 1) {
        r.Error = QStringLiteral("row ") + QString::number(rowId) + QStringLiteral(" is not waiting in the outbox");
        return false;
    }
    return true;
}

// Moves a claimed row to its folder, or keeps the move in the journal; a row the user took out
// of the outbox meanwhile is left where it is, and the result says so.
void settleRow(QSqlDatabase db, qint64 rowId, int folder, const TDbWaitHooks* wait,
               const std::function<void(const QString&)>& onSettleError, TRowSendResult& r)
{
    r.RowId = rowId;
    r.Folder = folder;
    const TOwedWrite w = WriteOrOwe(db, SmsPendingJournal(), SettleKind,
                                    {{QStringLiteral("id"), rowId}, {QStringLiteral("folder"), folder}}, settleApply,
                                    wait);
    if (w.Outcome != TOwedWrite::Written) {
        // Kept even when the journal could not take it: the caller still counts it as not written.
        r.PendingSeq = w.Seq > 0 ? w.Seq : -1;
        WriteErrorLog(QStringLiteral("FSSLId=") + QString::number(rowId) + QStringLiteral(" FFolderId=")
                      + QString::number(folder)
                      + (w.Seq > 0 ? QStringLiteral(" kept, written once the database is free")
                                   : QStringLiteral(" could not be kept")));
        // onSettleError gets the database's text so the caller logs it with its own prefix.
        if (onSettleError)
            onSettleError(w.Error);
        return;
    }
    // Rows -1: a replay wrote it while this waited.
    if (w.Rows == 0) {
        r.Moved = true;
        WriteErrorLog(QStringLiteral("FSSLId=") + QString::number(rowId) + QStringLiteral(" FFolderId=")
                      + QString::number(folder) + QStringLiteral(" not written: the row left the outbox meanwhile"));
    }
}
} // namespace

TRowSendResult SendClaimedRow(QSqlDatabase db, TSms_API* api, qint64 rowId, const QString& text,
                              const QString& numbers, const QString& batchNum, int pkgNum, int pkgCount,
                              const QString& schTime, const std::function<void(const QString&)>& onSettleError,
                              const TDbWaitHooks* wait)
{
    TRowSendResult r;
    // A row that cannot be claimed is returned without calling the gateway or settling.
    if (!claimRow(db, rowId, wait, r))
        return r;
    try {
        if (!api)
            throw ESms_Error(QStringLiteral("发送失败"));
        api->SendSms(text, numbers, r.Reply, 1, 0, batchNum, pkgNum, pkgCount, QString(), schTime);
        // Replied covers refusals too; the reply code chooses the folder below.
        r.Kind = TRowSendResult::Replied;
    } catch (const ESms_Unknown& e) {
        // An unknown outcome is not settled. The row stays claimed in folder 1 with state 1, so no
        // later claim takes it and SmsOutcomeUnknown reports it.
        r.Kind = TRowSendResult::Unknown;
        r.Error = e.Message();
        r.Reply = TSend_Re{};
        WriteErrorLog(r.Error + QLatin1Char(' ') + UnknownOutcomeText + QStringLiteral(" FSSLId=")
                      + QString::number(rowId));
        return r;  // stays claimed in the outbox
    } catch (const std::exception& e) {
        // Any other failure clears the reply and still settles the row.
        r.Kind = TRowSendResult::Failed;
        r.Error = QString::fromUtf8(e.what());
        r.Reply = TSend_Re{};
        WriteErrorLog(r.Error);
    }
    // replyCode 1 sends the row to folder 2, and any other code sends it to folder 5.
    settleRow(db, rowId, r.Reply.replyCode == 1 ? 2 : 5, wait, onSettleError, r);
    return r;
}

TRowSendResult SettleUnsentRow(QSqlDatabase db, qint64 rowId, int folder,
                               const std::function<void(const QString&)>& onSettleError, const TDbWaitHooks* wait)
{
    TRowSendResult r;
    if (!claimRow(db, rowId, wait, r))
        return r;
    // The row is claimed before the move, so a row already handed over by another send is not
    // moved; a moved row counts as failed.
    r.Kind = TRowSendResult::Failed;
    settleRow(db, rowId, folder, wait, onSettleError, r);
    return r;
}

void TSendCounts::Add(const TRowSendResult& r, int count, bool byReplyCode)
{
    int ok = 0, bad = 0;
    // Only a reply carries a deduction.
    const int points = r.Kind == TRowSendResult::Replied ? r.Reply.deduction : 0;
    switch (r.Kind) {
    case TRowSendResult::NotClaimed:
        return;
    case TRowSendResult::Unknown:
        Unknown += count;
        return;
    case TRowSendResult::Failed:
        bad = count;
        break;
    case TRowSendResult::Replied:
        // Example: a bulk row of 300 numbers answered with code 1, succeedNum 295 and failedNum 5
        // counts 295 and 5. With byReplyCode it counts 300 succeeded, and with any other code 300
        // failed.
        if (byReplyCode || r.Reply.replyCode != 1) {
            // A refused row went to the failed folder whole, whatever counts its reply carried.
            (r.Reply.replyCode == 1 ? ok : bad) = count;
        } else {
            ok = r.Reply.succeedNum;
            bad = r.Reply.failedNum;
        }
        break;
    }
    // A pending settle waits in pending_ with its counts, a moved row goes to Moved, and only a
    // settled row enters the totals.
    if (r.PendingSeq != 0) {
        pending_ << TPending{r.RowId, r.Folder, ok, bad, points};
    } else if (r.Moved) {
        Moved += ok + bad;
        MovedDeduction += points;
    } else {
        Succeeded += ok;
        Failed += bad;
        Deduction += points;
    }
}

void TSendCounts::Add(const TSendCounts& o)
{
    Succeeded += o.Succeeded;
    Failed += o.Failed;
    Unknown += o.Unknown;
    Moved += o.Moved;
    Deduction += o.Deduction;
    MovedDeduction += o.MovedDeduction;
    pending_ << o.pending_;
}

int TSendCounts::PendingDeduction() const
{
    int n = 0;
    for (const TPending& p : pending_)
        n += p.Deduction;
    return n;
}

// Pending counts messages and PendingDeduction counts points, both over the settles not yet
// resolved.
int TSendCounts::Pending() const
{
    int n = 0;
    for (const TPending& p : pending_)
        n += p.Succeeded + p.Failed;
    return n;
}

void TSendCounts::CountPendingWritten(QSqlDatabase db)
{
    if (pending_.isEmpty())
        return;
    // Replays the journal first, so settles the database now takes are written before the rows are
    // read.
    WritePendingSmsRecords(db);
    // Told by the row itself, not by the journal: a settle written later, or a row the user
    // moved before it could be, is known only there.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // If the query cannot be prepared, every entry stays pending.
    if (!q.prepare(QStringLiteral("select FFolderId,FSendState from TSendSmsList where FSSLId=:a1")))
        return;
    // Walks backwards so that removeAt does not shift entries still to be visited.
    for (qsizetype i = pending_.size() - 1; i >= 0; --i) {
        const TPending& p = pending_.at(i);
        q.bindValue(QStringLiteral(":a1"), p.RowId);
        if (!q.exec())
            continue;  // unknown for now: still pending
        const bool found = q.next();
        const int folder = found ? q.value(0).toInt() : 0;
        const int state = found ? q.value(1).toInt() : 0;
        // finish releases the result before the query is bound and run again.
        q.finish();
        if (found && folder == 1 && state == 1)
            continue;  // still owed
        // A row in the folder its settle chose counts as written. A row that is missing or in any
        // other folder counts as moved, with its points.
        if (found && folder == p.Folder) {
            Succeeded += p.Succeeded;
            Failed += p.Failed;
            Deduction += p.Deduction;
        } else {
            Moved += p.Succeeded + p.Failed;
            MovedDeduction += p.Deduction;
        }
        pending_.removeAt(i);
    }
}

QString AccountLineText()
{
    // The message count is the balance divided by 10: a balance of 1234 shows 123.
    return QStringLiteral("账号：") + LoginState().CurrentUser + QStringLiteral("  余额：") + num(LoginState().Balance)
           + QStringLiteral("点。可发短信：") + num(LoginState().Balance / 10) + QStringLiteral("条。");
}

TSmsPipeline::TSmsPipeline(TPipelineHooks hooks) : h_(std::move(hooks)) {}

int TSmsPipeline::ask(const QString& text, int type, int buttons, const QString& caption)
{
    // Without an Ask hook, a plain notice counts as acknowledged and any question as cancelled.
    if (!h_.Ask)
        return buttons == mbOK ? int(mrOk) : int(mrCancel);
    return h_.Ask(TMsgRecord{text, caption, type, buttons});
}

void TSmsPipeline::pump()
{
    // Without a Pump hook, events are processed directly, but only when a Qt application exists.
    if (h_.Pump)
        h_.Pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

TStoreUi TSmsPipeline::storeUi() const
{
    TStoreUi ui;
    ui.Ask = h_.Ask;
    ui.Progress = h_.Progress;
    ui.HideProgress = h_.HideProgress;
    // The pump captures this pipeline, so the returned TStoreUi must not be used after the
    // pipeline is gone.
    ui.Pump = [this] { const_cast<TSmsPipeline*>(this)->pump(); };
    ui.LogClass = h_.LogClass;
    // Long SMS sends do not log package failures. Task sends do not tell the user about rows not
    // stored, and they log under their own texts.
    ui.LogPackageFailures = !h_.LongSms;
    ui.SayNotStored = !h_.TaskSms;
    if (h_.TaskSms) {
        ui.PersonalLogText = QStringLiteral(".SendSmsStoreData 个性分页保存 Error ");
        ui.MobileLogText = QStringLiteral(".SendSmsStoreData 行业分包保存 Error ");
        ui.PhsLogText = QStringLiteral(".SendSmsStoreData 行业小灵通分包保存 Error ");
    }
    return ui;
}

QString TSmsPipeline::checkBlackDict(const QString& text)
{
    if (h_.CheckBlackDict)
        return h_.CheckBlackDict(text);
    // With neither a hook nor an API, the check throws BlackDictFailedText, which the callers
    // handle as a failed dictionary check.
    if (!h_.Api)
        throw std::runtime_error(BlackDictFailedText);
    return CheckBlackDict(*h_.Api, text);
}

void TSmsPipeline::addLog(const QString& text, const QString& type)
{
    if (h_.AddLog) {
        h_.AddLog(text, type);
        return;
    }
    // A row the database does not take at once is kept and written later: the summary does not wait for it.
    AddSysLogRow(h_.Db, text, type);
}

TDbWaitHooks TSmsPipeline::DbWait()
{
    TDbWaitHooks w;
    // Both hooks capture this: the wait keeps the window responsive and shows how long it has
    // waited against its bound.
    w.Pump = [this] { pump(); };
    w.Waiting = [this](int waited, int bound) {
        if (h_.Progress)
            h_.Progress(DbWaitingText(waited, bound), waited, bound);
    };
    return w;
}

void TSmsPipeline::resetCounts()
{
    counts_.Clear();
    lowBalance_ = stoppedBusy_ = false;
    refusals_.clear();
    // What an earlier send could not write goes in first.
    WritePendingSmsRecords(h_.Db);
}

int TSmsPipeline::unsentCount() const
{
    int unsent = 0;
    // Counts numbers, not rows, of every stored row not marked sent.
    for (const auto* list : {&stored_.Personal, &stored_.Mobile, &stored_.Phs})
        for (const TStoredRow& r : *list)
            if (!r.Sent)
                unsent += r.NumberCount;
    return unsent;
}

void TSmsPipeline::addBusyParts(TSendSummary& s) const
{
    AppendSettleParts(s.LogText, s.StatusText, s.MessageText, counts_.Pending(), counts_.Moved);
    // After a busy stop, the unsent count is recomputed from the stored rows and the stop text
    // goes first.
    if (stoppedBusy_) {
        s.Unsent = unsentCount();
        s.MessageText = BusyStopText + QLatin1Char('\r') + s.MessageText;
        if (s.Unsent > 0)
            s.MessageText += QLatin1Char('\r') + num(s.Unsent) + QStringLiteral("未发送保存在发件箱中！");
    }
}

void TSmsPipeline::queryBalance()
{
    if (h_.QueryBalance)
        h_.QueryBalance();
    else if (h_.Api)
        QueryBalance(*h_.Api);
}

void TSmsPipeline::balanceCheck(int before, const QString& method)
{
    // Logs when the balance did not go down over the send.
    if (LoginState().Balance >= before)
        WriteErrorLog(h_.LogClass + QLatin1Char('.') + method + QStringLiteral(" PblanceInt<=LblanceInt Error "));
}

bool TSmsPipeline::SendSmsStoreData(const TComposeInput& in, int folder, const QString& schTime)
{
    // A call while the pipeline is busy does nothing and returns false.
    if (busy_)
        return false;
    TRunning run(busy_);
    return StoreMessage(h_.Db, in, folder, schTime, storeUi(), stored_);
}

bool TSmsPipeline::SendSmss()
{
    if (busy_)
        return false;
    TRunning run(busy_);
    return sendStored();
}

bool TSmsPipeline::sendStored()
{
    const bool personal = stored_.PersonalMode;
    const int rows = int(personal ? stored_.Personal.size() : stored_.Mobile.size() + stored_.Phs.size());
    if (h_.Progress)
        h_.Progress(SendingCaption, 0, rows);
    resetCounts();
    // Packages of 1000 rows are numbered across the mobile and Phs lists together: 2500 rows give
    // pkgCount 3.
    const int pkgCount = ceilDiv(rows, 1000);
    int pkgNum = 0;
    // The window keeps painting while a gateway call waits; the send buttons are
    // off and this pipeline is busy, so nothing starts a second send meanwhile.
    TSmsApiPump apiPump(h_.Api, [this] { pump(); });
    bool ok;
    const bool task = h_.TaskSms;
    if (personal) {
        ok = sendRows(stored_.Personal, TRowsKind::Personal, pkgCount, pkgNum,
                      task ? QStringLiteral(".SendSmss 个性 ADOCommand1 Error ")
                           : QStringLiteral(".SendSmss ADOCommand1 Error 个性短信"));
    } else {
        // The Phs rows are sent only when the mobile rows returned true.
        ok = sendRows(stored_.Mobile, TRowsKind::Bulk, pkgCount, pkgNum,
                      task ? QStringLiteral(".SendSmss 行业 ADOCommand1 Error ")
                           : QStringLiteral(".SendSmss ADOCommand1 Error 行业"))
             && sendRows(stored_.Phs, TRowsKind::Bulk, pkgCount, pkgNum,
                         task ? QStringLiteral(".SendSmss 行业小灵通 ADOCommand1 Error ")
                              : QStringLiteral(".SendSmss ADOCommand1 Error 行业小灵通"));
    }
    // A failed loop returns without a summary, log row or prompt.
    if (!ok)
        return false;
    // Settles the database refused during the loop: written now if it is free again.
    counts_.CountPendingWritten(h_.Db);
    // Task sends end here without a summary, log row or prompt.
    if (task) {
        if (h_.HideProgress)
            h_.HideProgress();
        return true;
    }
    if (h_.RefreshInfoCount)
        h_.RefreshInfoCount();
    // Only rows that were never handed over are still waiting in the outbox.
    // The charge line counts the results the folders hold; the pending part names the rest.
    summary_ = MakeSummary(counts_.Succeeded, counts_.Failed, counts_.Deduction, unsentCount(), counts_.Unknown,
                           ScheduleText, h_.LongSms, lowBalance_, refusals_, counts_.Pending(), counts_.Moved,
                           counts_.PendingDeduction(), counts_.MovedDeduction);
    if (stoppedBusy_)
        summary_.MessageText = BusyStopText + QLatin1Char('\r') + summary_.MessageText;
    addLog(summary_.LogText, LogTypeSend);
    WriteErrorLog(summary_.LogText);
    if (!refusals_.isEmpty())
        WriteErrorLog(h_.LogClass + QStringLiteral(".SendSmss ") + RefusalSummaryPart(refusals_));
    if (h_.StatusText)
        h_.StatusText(summary_.StatusText);
    // The summary prompt is a warning when a refusal reported low balance.
    ask(summary_.MessageText, lowBalance_ ? mtWarning : mtInformation, mbOK);
    if (h_.HideProgress)
        h_.HideProgress();
    return true;
}

bool TSmsPipeline::sendRows(QList<TStoredRow>& rows, TRowsKind kind, int pkgCount, int& pkgNum,
                            const QString& updateLog)
{
    const bool personal = kind != TRowsKind::Bulk;
    int done = 0;
    const int total = int(rows.size());
    // Settle failures are logged with this list's prefix.
    auto settleError = [&](const QString& err) { WriteErrorLog(h_.LogClass + updateLog + err); };
    // One set of wait hooks serves every claim and settle in the loop.
    const TDbWaitHooks wait = DbWait();
    for (TStoredRow& row : rows) {
        // done counts rows visited, skipped ones included, so the progress reaches total.
        ++done;
        if (stoppedBusy_)
            break;  // the rest stays waiting in the outbox
        if (row.Sent)
            continue;
        pump();
        // Personal and Excel rows are trimmed before sending; bulk rows go as stored.
        const QString text = personal ? SmsTrim(row.Text) : row.Text;
        const QString numbers = personal ? SmsTrim(row.Numbers) : row.Numbers;
        if (kind == TRowsKind::Personal && !h_.TaskSms) {
            QString words;
            try {
                words = checkBlackDict(text);
            } catch (const std::exception& e) {
                WriteErrorLog(h_.LogClass + QStringLiteral(".SendSmss hint Error ") + QString::fromUtf8(e.what()));
                // A failed dictionary check stops the whole send; rows not yet reached stay unsent
                // in the outbox.
                return false;
            }
            if (!words.isEmpty())
                continue;  // held back: stays in the outbox, counted nowhere
        }
        // The package number is taken before the call and given back below if the row could not be
        // claimed, so numbers stay consecutive over the rows handed over.
        ++pkgNum;
        qCDebug(lcSmsSend) << numbers;
        // Excel rows carry their own schedule; other rows use the send's ScheduleText.
        const TRowSendResult r = SendClaimedRow(h_.Db, h_.Api, row.Id, text, numbers, BatchNum, pkgNum, pkgCount,
                                                kind == TRowsKind::Excel ? row.SchTime : ScheduleText, settleError,
                                                &wait);
        // A personal row is one message; a bulk row counts every number it holds.
        const int count = personal ? 1 : row.NumberCount;
        if (r.Kind == TRowSendResult::NotClaimed) {
            // Left as it is in the outbox; the claim's failure is logged like a folder update's.
            --pkgNum;
            WriteErrorLog(h_.LogClass + updateLog + r.Error);
            // A claim lost to a busy database stops the loop at the next row.
            if (r.Busy)
                stoppedBusy_ = true;
            continue;
        }
        // Counted where the folders hold the row: a settle still in the journal counts as pending.
        counts_.Add(r, count, h_.TaskSms || kind == TRowsKind::Excel);
        if (r.Kind == TRowSendResult::Replied) {
            if (r.Reply.replyCode != 1) {
                if (IsLowBalanceReply(r.Reply.replyMsg))
                    lowBalance_ = true;
                AddRefusal(refusals_, r.Reply.replyMsg);
            }
        }
        // Marked sent after any claimed outcome, unknown and failed included, so no row is handed
        // over twice in this send.
        row.Sent = true;
        // The database stayed busy past the bound: nothing more is handed over in this send.
        if (r.PendingSeq != 0)
            stoppedBusy_ = true;
        if (h_.Progress)
            h_.Progress(SendingCaption, done, total);
    }
    return true;
}

TSendOutcome TSmsPipeline::checkTextAndNumbers(const TComposeInput& in)
{
    if (SmsTrim(in.Text).isEmpty()) {
        ask(QStringLiteral("短信内容不能为空！"), mtWarning, mbOK);
        return TSendOutcome::FocusText;
    }
    // A long SMS send needs mobile rows; for other sends, Phs rows alone are enough.
    if (in.MobileRows.isEmpty() && (h_.LongSms || in.PhsRows.isEmpty())) {
        ask(QStringLiteral("手机号码不能为空！"), mtWarning, mbOK);
        return TSendOutcome::Stopped;
    }
    return TSendOutcome::Done;
}

TSendOutcome TSmsPipeline::longSmsOffer(const TComposeInput& in)
{
    const int len = GetLen(SmsTrim(in.Text));
    if (h_.LongSms) {
        // For a long SMS, text longer than one long message asks whether to go on, and any answer
        // but Yes stops.
        if (len > in.Pages.SmsSize
            && ask(QStringLiteral("长短信内容超过一条长短信！\r\n（是：继续发送；否：停止发送）是否继续？"), mtWarning,
                   mbYesNo)
                   != mrYes)
            return TSendOutcome::Stopped;
        return TSendOutcome::Done;
    }
    // A normal send longer than one page offers a long SMS only when the account allows longer
    // messages than a page. No hands over to the long SMS path, and Cancel stops.
    if (LoginState().LongSmsSize > in.Pages.SmsSize && len > in.Pages.SmsSize) {
        const int r = ask(QStringLiteral("短信内容超过一条短信，") + ProductName + QStringLiteral("提醒您发长信。")
                              + QStringLiteral("\r\n（是：不发长信，继续发送；否：直接转长信；取消：取消发送）是否继续？"),
                          mtConfirmation, mbYesNoCancel);
        if (r == mrNo)
            return TSendOutcome::LongSmsHandOver;
        if (r != mrYes)
            return TSendOutcome::Stopped;
    }
    return TSendOutcome::Done;
}

TSendOutcome TSmsPipeline::forbiddenWords(const QString& text, const QString& prefix)
{
    try {
        QString words;
        try {
            words = checkBlackDict(text);
        } catch (const std::exception& e) {
            // A failed dictionary lookup asks the user: OK sends anyway, and Cancel stops.
            const int r = ask(QString::fromUtf8(e.what()) + ProductName
                                  + QStringLiteral("提醒您取消发送（点取消），是否继续？"),
                              mtWarning, mbOKCancel, QStringLiteral("警告"));
            return r == mrOk ? TSendOutcome::Done : TSendOutcome::Stopped;
        }
        if (!words.isEmpty()) {
            ask(prefix + QStringLiteral("短信内容里包含非法字符！非法字符为：") + words, mtWarning, mbOK);
            // Forbidden words send the focus back to the text.
            return TSendOutcome::FocusText;
        }
    } catch (...) {
        // Any other exception shows the connection failure and lets the send go on.
        ask(QStringLiteral("连接黑字典失败！"), mtWarning, mbOK);
    }
    return TSendOutcome::Done;
}

bool TSmsPipeline::costQuote(const TComposeInput& in, const TStorePlan& plan)
{
    if (!h_.Api)
        return true;
    // What the store will write: a personalised send goes once per contact (a contact listed
    // twice gets one message), and never to a blacklisted number.
    const TBlackList& black = in.BlackList;
    // A long SMS send leaves the Phs rows out of the count.
    const int count = plan.PersonalMode ? int(plan.Personal.size())
                                        : SendableRowCount(in.MobileRows, black)
                                              + (h_.LongSms ? 0 : SendableRowCount(in.PhsRows, black));
    TReadySend_Re re;
    try {
        h_.Api->ReadySend(count, SmsTrim(in.Text), re);
    } catch (...) {
        return true;  // no quote: send without asking
    }
    // A quote the gateway refused also sends without asking.
    if (re.replyCode != 1)
        return true;
    return ask(QStringLiteral("本次将发送") + num(re.willFeeNum) + QStringLiteral("条，预计产生费用") + num(re.willFeePoint)
                   + QStringLiteral("点！！！\r\n是否确定发送？"),
               mtConfirmation, mbOKCancel)
           == mrOk;
}

TSendOutcome TSmsPipeline::planSend(const TComposeInput& in, int folder, TStorePlan& plan)
{
    // The plan is made for the folder the message will be stored in; a false from PlanStore stops
    // without a further prompt.
    if (!PlanStore(h_.Db, in, folder, storeUi(), plan))
        return TSendOutcome::Stopped;
    if (plan.AllBlocked()) {
        ask(AllBlockedSmsText, mtWarning, mbOK);
        return TSendOutcome::Stopped;
    }
    return TSendOutcome::Done;
}

TSendOutcome TSmsPipeline::guardedRun(const QString& method, const std::function<TSendOutcome()>& body,
                                      const std::function<void()>& onFailure)
{
    // Busy reports a run already in progress; nothing else happens.
    if (busy_)
        return TSendOutcome::Busy;
    TRunning run(busy_);
    try {
        return body();
    } catch (const std::exception& e) {
        // Exceptions are logged under the class and method name, then onFailure runs and the
        // outcome is Stopped.
        WriteErrorLog(h_.LogClass + QLatin1Char('.') + method + QStringLiteral(" Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(h_.LogClass + QLatin1Char('.') + method + QStringLiteral(" Error "));
    }
    if (onFailure)
        onFailure();
    return TSendOutcome::Stopped;
}

void TSmsPipeline::enableSendButtons(bool on)
{
    if (h_.EnableSendButtons)
        h_.EnableSendButtons(on);
}

TSendOutcome TSmsPipeline::SendNow(const TComposeInput& in)
{
    // The method name only labels the log lines.
    const QString method = h_.LongSms ? QStringLiteral("btnSendClick") : QStringLiteral("cxButton2Click");
    return guardedRun(
        method,
        [&] {
            TSendOutcome o = checkTextAndNumbers(in);
            if (o != TSendOutcome::Done)
                return o;
            // Whatever the store would refuse is refused before the user is asked anything.
            TStorePlan plan;
            o = planSend(in, 1, plan);
            if (o != TSendOutcome::Done)
                return o;
            o = longSmsOffer(in);
            if (o != TSendOutcome::Done)
                return o;
            // The forbidden-word check runs for long SMS and for SendSmsMode 1.
            if (h_.LongSms || in.SendSmsMode == 1) {
                o = forbiddenWords(SmsTrim(in.Text));
                if (o != TSendOutcome::Done)
                    return o;
            }
            if (!costQuote(in, plan))
                return TSendOutcome::Stopped;
            // A timestamp to the second names the batch handed to the gateway.
            BatchNum = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            ScheduleText.clear();
            const int before = LoginState().Balance;
            enableSendButtons(false);
            // The plan checked above is passed on, so the store writes what was quoted.
            if (!StoreMessage(h_.Db, in, 1, QString(), storeUi(), stored_, &plan)) {
                enableSendButtons(true);
                return TSendOutcome::StoreFailed;
            }
            if (!sendStored())
                return TSendOutcome::SendFailed;
            // The buttons come back and the balance is queried only after a send loop that
            // succeeded.
            enableSendButtons(true);
            queryBalance();
            balanceCheck(before, method);
            return TSendOutcome::Done;
        },
        [this] { enableSendButtons(true); });
}

TSendOutcome TSmsPipeline::TimedSend(const TComposeInput& in)
{
    const QString method = h_.LongSms ? QStringLiteral("cxButton8Click") : QStringLiteral("btnSendTimeSmsClick");
    return guardedRun(
        method,
        [&] {
            TSendOutcome o = checkTextAndNumbers(in);
            if (o != TSendOutcome::Done)
                return o;
            // Refused before the time is asked for. The limit of a send waits for the answer:
            // a timed draft has none.
            TStorePlan plan;
            o = planSend(in, 3, plan);
            if (o != TSendOutcome::Done)
                return o;
            o = longSmsOffer(in);
            if (o != TSendOutcome::Done)
                return o;
            o = forbiddenWords(SmsTrim(in.Text));
            if (o != TSendOutcome::Done)
                return o;
            ScheduleText.clear();
            // A normal timed send names its batch before the time dialog, and a long SMS send
            // after it.
            if (!h_.LongSms)
                BatchNum = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            const int before = LoginState().Balance;
            QString timeText;
            int mode = 0;
            // A missing dialog hook, a cancelled dialog, or a mode of 0 or less stops before
            // anything is stored.
            if (!h_.ShowSmsTime || !h_.ShowSmsTime(timeText, mode) || mode <= 0)
                return TSendOutcome::Stopped;
            if (h_.LongSms)
                BatchNum = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            enableSendButtons(false);
            const QDateTime t = QDateTime::fromString(SmsTrim(timeText), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // A time that parses is kept in canonical form; otherwise the trimmed text is kept as
            // entered.
            ScheduleText = t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : SmsTrim(timeText);
            // finish restores the buttons and clears the schedule on each return that goes through
            // it.
            auto finish = [&](TSendOutcome r) {
                enableSendButtons(true);
                ScheduleText.clear();
                return r;
            };
            // Only mode 3 reuses the plan made for folder 3; other modes store without it.
            if (!StoreMessage(h_.Db, in, mode, timeText, storeUi(), stored_, mode == 3 ? &plan : nullptr))
                return finish(TSendOutcome::StoreFailed);
            // Mode 1 sends now, with ScheduleText handed to the gateway as the schedule; other
            // modes only store.
            if (mode == 1) {
                if (!sendStored()) {
                    ScheduleText.clear();
                    return TSendOutcome::SendFailed;
                }
                queryBalance();
                balanceCheck(before, QStringLiteral("cxButton8Click"));
            } else {
                // The timed draft refreshes the folder counters at once, as the draft does.
                if (h_.RefreshInfoCount)
                    h_.RefreshInfoCount();
                if (h_.HideProgress)
                    h_.HideProgress();
            }
            return finish(TSendOutcome::Done);
        },
        [this] {
            ScheduleText.clear();
            enableSendButtons(true);
        });
}

TSendOutcome TSmsPipeline::Draft(const TComposeInput& in)
{
    // A draft only needs text and numbers; it is stored in folder 3 and the counters are
    // refreshed.
    return guardedRun(QStringLiteral("cxButton11Click"), [&] {
        const TSendOutcome o = checkTextAndNumbers(in);
        if (o != TSendOutcome::Done)
            return o;
        StoreMessage(h_.Db, in, 3, QString(), storeUi(), stored_);
        if (h_.RefreshInfoCount)
            h_.RefreshInfoCount();
        if (h_.HideProgress)
            h_.HideProgress();
        return TSendOutcome::Done;
    });
}
