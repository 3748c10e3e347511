#include "mainwindow/SmsJobs.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "core/WallClock.h"
#include "mainwindow/MainState.h"
#include "mainwindow/WakeJobs.h"
#include "messaging/PageSplit.h"
#include "messaging/SmsInbox.h"
#include "messaging/SmsSend.h"
#include "messaging/SmsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <optional>
#include <stdexcept>

namespace {

bool g_outbox = false;
bool g_receive = false;
// The hooks of an outbox job asked for while another job held the gateway.
std::optional<TSmsJobHooks> g_outboxWanted;
// The same for a receive asked for while a send or the outbox job ran.
std::optional<TSmsJobHooks> g_receiveWanted;
constexpr int OutboxRetryMs = 500;

class TFlag {
public:
    explicit TFlag(bool& f) : f_(f) { f_ = true; }
    ~TFlag() { f_ = false; }

private:
    bool& f_;
};

QString num(int n)
{
    return QString::number(n);
}

void pump(const TSmsJobHooks& h)
{
    if (h.Pump)
        h.Pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void status(const TSmsJobHooks& h, const QString& text)
{
    if (h.Status)
        h.Status(text);
}

// A busy database is waited for with the job's pump, its wait told in the status bar.
TDbWaitHooks jobWait(const TSmsJobHooks& h)
{
    TDbWaitHooks wait;
    wait.Pump = [hp = &h] { pump(*hp); };
    wait.Waiting = [hp = &h](int waited, int bound) { status(*hp, DbWaitingText(waited, bound)); };
    return wait;
}

int ask(const TSmsJobHooks& h, const QString& text, int type, int buttons)
{
    if (!h.Ask)
        return buttons == mbOK ? int(mrOk) : int(mrCancel);
    return h.Ask(TMsgRecord{text, QStringLiteral("提示"), type, buttons});
}

TSms_API* api(const TSmsJobHooks& h)
{
    return h.Api ? h.Api() : nullptr;
}

QString now14()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// A stored schedule re-formatted for the gateway; throws when it is no date and time.
QString scheduleText(const QString& stored)
{
    const QString t = stored.trimmed();
    if (t.isEmpty())
        return QString();
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-M-d H:m:s",
                                          "yyyy-M-d H:m",        "yyyy/M/d H:m:s",   "yyyy/M/d H:m"};
    for (const char* f : formats) {
        // Read as written: a time the local clock skips is still the user's time.
        const QDateTime d = WallClockFromText(t, QString::fromLatin1(f));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    throw std::runtime_error(("'" + t + "' is not a valid date and time").toStdString());
}

struct TOutboxRow {
    qint64 Id = 0;
    QString Text, SchTime;
    int MobListCount = 0;
};

} // namespace

QSqlDatabase JobDb(const TSmsJobHooks& h)
{
    return h.Db ? h.Db() : QSqlDatabase::database(QStringLiteral("MainCon"), false);
}

void AddJobLog(const TSmsJobHooks& h, const QString& text, const QString& type)
{
    if (h.AddLog)
        h.AddLog(text, type);
    else if (DM)
        DM->AddLog(text, type);
    else
        AddSysLogRow(JobDb(h), text, type);
}

// --- outbox --------------------------------------------------------------------

QString OutboxQuestion(int n)
{
    return QStringLiteral("发件箱里有") + num(n) + QStringLiteral("条短信，您确定要发送吗？");
}

QString OutboxSummaryText(int s, int f)
{
    return QStringLiteral("本次共发送短信") + num(s + f) + QStringLiteral("条，成功") + num(s) + QStringLiteral("条，失败")
           + num(f) + QStringLiteral("条。");
}

QString OutboxLogText(int s, int f)
{
    return QStringLiteral("发送成功") + num(s) + QStringLiteral("条，发送失败") + num(f);
}

QString OutboxStatusText(int s, int f)
{
    return QStringLiteral("短信发送成功") + num(s) + QStringLiteral("条，发送失败") + num(f);
}

bool OutboxSendRunning()
{
    return g_outbox;
}

bool OutboxSendWaiting()
{
    return g_outboxWanted.has_value();
}

namespace {
bool outboxMustWait()
{
    return g_receive || SmsSendRunning() || MainDatabaseAway();
}

// Runs a job asked for meanwhile, from the event loop, once nothing holds it back.
void runWanted(std::optional<TSmsJobHooks>& wanted, bool (*mustWait)(), void (*run)(const TSmsJobHooks&))
{
    if (!wanted)
        return;
    if (mustWait()) {
        QTimer::singleShot(OutboxRetryMs, QCoreApplication::instance(),
                           [&wanted, mustWait, run] { runWanted(wanted, mustWait, run); });
        return;
    }
    const TSmsJobHooks h = std::move(*wanted);
    wanted.reset();
    run(h);
}

void runWantedOutbox()
{
    runWanted(
        g_outboxWanted, [] { return outboxMustWait() || g_outbox; }, [](const TSmsJobHooks& h) { RunOutboxSend(h); });
}

void kickWantedOutbox(int delayMs)
{
    if (!g_outboxWanted)
        return;
    if (QCoreApplication::instance())
        QTimer::singleShot(delayMs, QCoreApplication::instance(), runWantedOutbox);
    else if (!outboxMustWait())
        runWantedOutbox();
}

// Ends a receive: a job asked for during it runs once the event loop is back.
struct TReceiveEnd {
    ~TReceiveEnd() { kickWantedOutbox(0); }
};
} // namespace

QString OutboxUnknownText(int k)
{
    return UnknownSummaryPart(k) + QStringLiteral("（网关未答复，可能已发出），保存在发件箱中，不会自动重发。");
}

namespace {
// The numbers of one outbox row: its phone rows, or for a big send's placeholder
// row the numbers kept beside it (empty when an older build kept none).
QStringList outboxNumbers(QSqlDatabase d, qint64 id)
{
    QStringList numbers;
    QSqlQuery q(d);
    q.prepare(QStringLiteral("select FMobilephone from TSendSmsPhoneList where FSmsId=:a1 order by FSSPId"));
    q.bindValue(QStringLiteral(":a1"), id);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
    while (q.next())
        numbers << q.value(0).toString().trimmed();
    if (numbers.isEmpty() || numbers.first() != QLatin1String("0"))
        return numbers;
    numbers.clear();
    q.prepare(QStringLiteral("select FNumbers from TSendSmsNumbers where FSmsId=:a1"));
    q.bindValue(QStringLiteral(":a1"), id);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
    if (q.next())
        for (const QString& n : q.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            numbers << n.trimmed();
    return numbers;
}
} // namespace

TOutboxResult RunOutboxSend(const TSmsJobHooks& h)
{
    TOutboxResult r;
    if (g_outbox || (MainState().OutboxCount == 0 && !MainState().OwedWakes))
        return r;
    // A send form's pipeline owns its outbox rows until it has sent them; a receive
    // that pumps while it waits is let finish first. The job is kept, not dropped.
    if (outboxMustWait()) {
        const bool kick = !g_outboxWanted;
        g_outboxWanted = h;
        if (kick && !g_receive)
            kickWantedOutbox(OutboxRetryMs);  // a send's end is not told here: look again
        status(h, OutboxWaitingText);
        r.Waiting = true;
        return r;
    }
    TFlag running(g_outbox);
    try {
        // Task reminders a busy database kept from being stored go first: they were asked for at 完成.
        RunOwedWakes(h, false);
        if (MainState().OutboxCount == 0)
            return r;
        if (ask(h, OutboxQuestion(MainState().OutboxCount), mtConfirmation, mbOKCancel) != mrOk)
            return r;
        pump(h);
        status(h, OutboxSendingText);
        QSqlDatabase d = JobDb(h);
        // Results an earlier send could not write go in before anything is sent again.
        WritePendingSmsRecords(d);
        const TDbWaitHooks wait = jobWait(h);
        QList<TOutboxRow> rows;
        {
            // A claimed row was handed over already (its outcome is unknown): never again from here.
            QSqlQuery q(d);
            if (!q.exec(QStringLiteral("select FSSLId,FSmsText,FSmsType,FSchTime,FMobListCount from TSendSmsList "
                                       "where FFolderId=1 and (FSendState=0 or FSendState is null)")))
                throw EDbError(DbErrorText(q.lastError()));
            while (q.next())
                rows << TOutboxRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(3).toString(),
                                   q.value(4).toInt()};
        }
        const TBlackList black(TBlackList::Read(d));
        const bool longOffered = LoginState().LongSmsSize > LoginState().SmsSize;
        TSmsApiPump apiPump(api(h), [&h] { pump(h); });
        // Counted by what the folders hold, as every send is.
        TSendCounts counts;
        bool busyStop = false;
        QStringList refusals;
        auto updateError = [](const QString& err) {
            WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton6Click update Error") + err);
        };
        // A row whose settle the database refused stops the loop; one not claimed is logged.
        auto afterRow = [&](const TRowSendResult& res) {
            if (res.Kind == TRowSendResult::NotClaimed)
                updateError(res.Error);
            if (res.PendingSeq != 0 || (res.Kind == TRowSendResult::NotClaimed && res.Busy))
                busyStop = true;
        };
        // A row that is not sent goes to the failed folder through the settle every send uses.
        auto failUnsent = [&](qint64 id) {
            pump(h);
            const TRowSendResult res = SettleUnsentRow(d, id, 5, updateError, &wait);
            afterRow(res);
            return res;
        };
        for (const TOutboxRow& row : rows) {
            if (busyStop)
                break;  // the rest stays waiting in the outbox
            pump(h);
            const QString batchNum = now14();
            if (row.MobListCount == 2 && !longOffered)
                continue;  // stays in the outbox
            const QString text = SmsTrim(row.Text);
            const QString schedule = scheduleText(row.SchTime);
            const QStringList stored = outboxNumbers(d, row.Id);
            if (stored.isEmpty()) {
                // A placeholder row without its numbers, or a row without numbers: failed unsent, counted nowhere.
                failUnsent(row.Id);
                continue;
            }
            // Numbers blacklisted since the row was stored are never sent: set aside, counted nowhere.
            const TBlockedAside aside = SetBlockedAside(d, row.Id, stored, black, wait);
            if (!aside.Done) {
                busyStop = aside.Busy;
                continue;  // stays in the outbox
            }
            const QStringList& numbers = aside.Sendable;
            if (numbers.isEmpty())
                continue;
            const int n = int(numbers.size());
            QString words;
            if (h.CheckBlackDict)
                words = h.CheckBlackDict(text);
            else if (TSms_API* a = api(h))
                words = CheckBlackDict(*a, text);
            else
                throw std::runtime_error(BlackDictFailedText);
            if (!words.isEmpty()) {
                counts.Add(failUnsent(row.Id), n, true);
                continue;
            }
            const TRowSendResult res = SendClaimedRow(d, api(h), row.Id, text, numbers.join(QLatin1Char(',')),
                                                      batchNum, 1, 1, schedule, updateError, &wait);
            afterRow(res);
            if (res.Kind == TRowSendResult::Replied && res.Reply.replyCode != 1)
                AddRefusal(refusals, res.Reply.replyMsg);
            counts.Add(res, n, true);
        }
        // Results the database refused during the loop: written now if it is free again.
        counts.CountPendingWritten(d);
        if (h.RefreshInfoCount)
            h.RefreshInfoCount();
        const int s = counts.Succeeded, f = counts.Failed, k = counts.Unknown;
        QString log = OutboxLogText(s, f), msg = OutboxSummaryText(s, f), st = OutboxStatusText(s, f);
        if (k > 0) {
            log += QStringLiteral("，") + UnknownSummaryPart(k);
            st += QStringLiteral("，") + UnknownSummaryPart(k);
            msg += QLatin1Char('\r') + OutboxUnknownText(k);
        }
        AppendSettleParts(log, st, msg, counts.Pending(), counts.Moved);
        if (busyStop)
            msg = BusyStopText + QLatin1Char('\r') + msg;
        if (!refusals.isEmpty()) {
            msg += QLatin1Char('\r') + RefusalSummaryPart(refusals);
            WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton6Click ") + RefusalSummaryPart(refusals));
        }
        // A log row the database does not take at once is kept and written later.
        if (h.AddLog)
            h.AddLog(log, QStringLiteral("发送短信"));
        else
            AddSysLogRow(d, log, QStringLiteral("发送短信"));
        ask(h, msg, mtInformation, mbOK);
        status(h, st);
        if (busyStop)
            RetryOwedWrites(h);
        r.Ran = true;
        r.Succeeded = s;
        r.Failed = f;
        r.Unknown = k;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton6Click all Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton6Click all Error "));
    }
    return r;
}

// --- receive -------------------------------------------------------------------

QString ForwardHeader()
{
    return IniFile().ReadString(QStringLiteral("SysSet"), QStringLiteral("GoPhoneCon"), DefaultGoPhoneCon);
}

QString ForwardText(const QString& header, const QString& number, const QString& time, const QString& text)
{
    return FillSlots(header, {number, time}) + text;
}

TForwardCount SaveRecSms(const TSmsJobHooks& h, const QStringList& numbers, const QStringList& texts,
                         const QStringList& times, const QStringList& forwardNumbers)
{
    TForwardCount c;
    const TReceivedBatch batch{numbers, texts, times, LoginState().ServiceCode};
    const int n = batch.Size();
    if (n == 0)
        return c;
    QSqlDatabase d = JobDb(h);
    // The gateway hands a batch over only once: it is kept before anything else happens,
    // and a busy database is waited for as a send's store is.
    const TDbWaitHooks wait = jobWait(h);
    const TInboxStore stored = StoreReceivedBatch(d, batch, &wait);
    c.Received = stored.Stored;
    c.Owed = stored.Owed;
    c.Held = stored.Held;
    c.Busy = stored.Busy;
    if (forwardNumbers.isEmpty())
        return c;

    // Forwarded whether or not the inbox holds them yet: the texts are here.
    const QString recipients = forwardNumbers.join(QLatin1Char(','));
    const QString header = ForwardHeader();
    const QString batchNum = now14();
    for (int i = 0; i < n; ++i) {
        pump(h);
        status(h, QStringLiteral("成功接收短信") + num(n) + QStringLiteral("条!当前正在转发短信......"));
        const QString text = ForwardText(header, numbers[i], times[i], texts[i]);
        TSend_Re re;
        try {
            TSms_API* a = api(h);
            if (!a)
                throw ESms_Error(QStringLiteral("发送失败"));
            a->SendSms(text, recipients, re, 1, 0, batchNum, 1, 1, QString(), QString());
        } catch (const std::exception& e) {
            WriteErrorLog(QString::fromUtf8(e.what()));
            re.replyCode = 0;
        }
        const bool ok = re.replyCode == 1;
        ok ? ++c.Forwarded : ++c.Failed;
        // A record the database does not take now is written later, once.
        const TOwedWrite w = StoreForwardRecord(d, ok ? 2 : 5, LoginState().ServiceCode, text, forwardNumbers);
        if (w.Outcome != TOwedWrite::Written)
            WriteErrorLog(QStringLiteral("Tfrm_Main.SaveRecSms Error ") + w.Error
                          + (w.Outcome == TOwedWrite::Owed ? QStringLiteral(" (kept, written once the database is free)")
                                                          : QString()));
    }
    return c;
}

QString ReceiveStatusText(const TForwardCount& c, bool forwarding)
{
    QString t = QStringLiteral("成功接收短信") + num(c.Received) + QStringLiteral("条!");
    if (forwarding)
        t += QStringLiteral("同时转发短信成功") + num(c.Forwarded) + QStringLiteral("条,失败") + num(c.Failed)
             + QStringLiteral("条!");
    return t + ReceiveKeptText(c);
}

QString ReceiveKeptText(const TForwardCount& c)
{
    QString t;
    if (c.Owed > 0)
        t += InboxOwedText(c.Owed, c.Busy) + QStringLiteral("。");
    if (c.Held > 0)
        t += InboxHeldText(c.Held) + QStringLiteral("。");
    if (!c.NoRoom.isEmpty())
        t += c.NoRoom + QStringLiteral("。");
    return t;
}

void RetryOwedWrites(const TSmsJobHooks& h)
{
    if (!h.Context)
        return;
    TOwedRetryHooks r;
    r.Db = [h] { return JobDb(h); };
    // A job or send that runs writes them itself, a compaction or restore has the
    // database away; looked at again afterwards.
    r.Hold = [] { return g_receive || g_outbox || SmsSendRunning() || MainDatabaseAway(); };
    r.Replayed = [h](const TOwedReplay& out) {
        if (out.Written > 0 && h.RefreshInfoCount)
            h.RefreshInfoCount();
    };
    KeepReplayingOwedWrites(SmsPendingJournal(), SmsOwedKinds(), h.Context, std::move(r));
}

bool ReceiveRunning()
{
    return g_receive;
}

bool ReceiveWaiting()
{
    return g_receiveWanted.has_value();
}

namespace {
bool receiveMustWait()
{
    return SmsSendRunning() || g_outbox || MainDatabaseAway();
}

void runWantedReceive()
{
    runWanted(
        g_receiveWanted, [] { return receiveMustWait() || g_receive; },
        [](const TSmsJobHooks& h) {
            // From the event loop nothing above would catch it.
            try {
                RunReceive(h);
            } catch (const std::exception& e) {
                const QString msg = QString::fromUtf8(e.what());
                if (h.ReceiveFailed)
                    h.ReceiveFailed(msg);
                else
                    WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton7Click Error ") + msg);
            }
        });
}
} // namespace

TReceiveResult RunReceive(const TSmsJobHooks& h)
{
    TReceiveResult r;
    if (g_receive)
        return r;
    // A send holds its store open and pumps events; the inbox waits for it, and the
    // receive asked for is kept, not dropped.
    if (receiveMustWait()) {
        const bool kick = !g_receiveWanted;
        g_receiveWanted = h;
        if (kick && QCoreApplication::instance())
            QTimer::singleShot(OutboxRetryMs, QCoreApplication::instance(), runWantedReceive);
        status(h, ReceiveWaitingText);
        r.Waiting = true;
        return r;
    }
    TReceiveEnd end;
    TFlag running(g_receive);
    TSms_API* a = api(h);
    if (!a)
        throw ESms_Error(QStringLiteral("接收短信失败"));
    TSmsApiPump apiPump(a, [&h] { pump(h); });
    pump(h);
    status(h, ReceivingText);
    const QStringList forward = GoPhoneList;
    TForwardCount total;
    auto add = [&](const TForwardCount& c) {
        total.Received += c.Received;
        total.Forwarded += c.Forwarded;
        total.Failed += c.Failed;
        total.Owed += c.Owed;
        total.Held += c.Held;
        total.Busy = total.Busy || c.Busy;
    };
    // What earlier receives could not store goes in first, in the order received.
    ReplayPendingSmsRecords(JobDb(h));
    QStringList numbers, texts, times;
    try {
        for (;;) {
            numbers.clear();
            texts.clear();
            times.clear();
            // The gateway lets go of what it hands over: nothing is asked for that could not be kept.
            if (!RoomToReceive(&total.NoRoom))
                break;
            const bool last = a->ReceiveSms(numbers, texts, times);
            const TForwardCount c = SaveRecSms(h, numbers, texts, times, forward);
            add(c);
            // A batch the inbox did not take: the rest waits at the gateway for the next receive.
            if (last || c.Owed > 0 || c.Held > 0)
                break;
        }
    } catch (...) {
        // What was stored already shows in the counters.
        if (h.RefreshInfoCount)
            h.RefreshInfoCount();
        throw;
    }
    if (total.Owed > 0 || total.Held > 0)
        RetryOwedWrites(h);
    if (h.RefreshInfoCount)
        h.RefreshInfoCount();
    AddJobLog(h, QStringLiteral("成功接收短信") + num(total.Received) + QStringLiteral("条!") + ReceiveKeptText(total),
           QStringLiteral("接收短信"));
    if (!forward.isEmpty())
        AddJobLog(h,
               QStringLiteral("转发短信成功") + num(total.Forwarded) + QStringLiteral("条,失败") + num(total.Failed)
                   + QStringLiteral("条!"),
               QStringLiteral("转发短信"));
    r.StatusText = ReceiveStatusText(total, !forward.isEmpty());
    status(h, r.StatusText);
    if (SystemSettings.RevSmsHint && h.Notice)
        h.Notice(QStringLiteral("接收短信 提示"), r.StatusText);
    r.Ran = true;
    r.Count = total;
    return r;
}
