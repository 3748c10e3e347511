/*
 * Reads, writes and sends the reminder SMS owed by task occurrences, kept as TTaskWakeSms rows.
 * ReadWakeMarks queries the rows, and ReadOwedWakes groups the unstored ones into one reminder per
 * occurrence and text, each with its numbers and row ids. SendWake takes the write lock, stores
 * one reminder's message through TSmsPipeline, sets FSmsId of its rows in the same transaction,
 * commits and only then sends. SendOwedWakes runs SendWake for each owed reminder unless another
 * send is running, and stops trying after a busy database. WakeLines and OwedWakeReportText turn
 * its TOwedWakeReport into the text the user reads.
 */
#include "tasks/TaskWakeSms.h"

#include "core/CodeSets.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "messaging/PageSplit.h"
#include "tasks/TaskClock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <stdexcept>

namespace {
// Cap on the reminder lines WakeLines lists; the rest are counted in a single tail line.
constexpr int WakeLineCount = 10;

// Marked [[noreturn]] so callers can use it as the whole failure branch; the message comes from
// DbErrorText of the query's last error.
[[noreturn]] void sqlFail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

QString num(int n)
{
    return QString::number(n);
}
} // namespace

// The statement starts with "where 1=1" so each optional filter can be appended as " and ...". The
// bind of :a1 repeats the seriesId > 0 test, so the placeholder is bound exactly when it was added
// to the SQL.
QList<TWakeMark> ReadWakeMarks(QSqlDatabase db, int seriesId, bool owedOnly)
{
    QString sql = QStringLiteral(
        "select w.FTWSId,w.FSeriesId,w.FTaskDate,w.FTaskTime,w.FSchTime,w.FNumber,w.FTitle,w.FSmsText,w.FSmsId,"
        "l.FFolderId from TTaskWakeSms w left join TSendSmsList l on l.FSSLId=w.FSmsId where 1=1");
    if (seriesId > 0)
        sql += QStringLiteral(" and w.FSeriesId=:a1");
    if (owedOnly)
        sql += QStringLiteral(" and w.FSmsId is null");
    // ReadOwedWakes depends on this order: rows of one series and time come next to each other,
    // and ids keep their insert order within them.
    sql += QStringLiteral(" order by w.FSeriesId,w.FTaskTime,w.FTWSId");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlFail(q);
    if (seriesId > 0)
        q.bindValue(QStringLiteral(":a1"), seriesId);
    if (!q.exec())
        sqlFail(q);
    QList<TWakeMark> out;
    while (q.next()) {
        TWakeMark m;
        m.Id = q.value(0).toLongLong();
        m.SeriesId = q.value(1).toInt();
        m.Date = q.value(2).toString();
        m.Time = q.value(3).toString();
        m.SchTime = q.value(4).toString();
        m.Number = q.value(5).toString();
        m.Title = q.value(6).toString();
        m.Text = q.value(7).toString();
        // A null FSmsId marks a row as owed, and toLongLong turns that null into SmsId 0. A row
        // written with 0 counts as stored but has no known outbox row.
        m.Owed = q.value(8).isNull();
        m.SmsId = q.value(8).toLongLong();
        // The left join gives a null folder when no TSendSmsList row matches, and toInt turns it
        // into 0.
        m.Folder = q.value(9).toInt();
        out << m;
    }
    return out;
}

// Each row is compared only with the last group, so grouping relies on the series, time, id order
// of ReadWakeMarks. Example: rows (s1, 09:00, text A, n1), (s1, 09:00, text A, n2), (s1, 10:00,
// text A, n1) give two reminders, the first with Numbers {n1, n2} and their two ids. seriesId 0
// reads every series.
QList<TOwedWake> ReadOwedWakes(QSqlDatabase db, int seriesId)
{
    QList<TOwedWake> out;
    for (const TWakeMark& m : ReadWakeMarks(db, seriesId, true)) {
        if (out.isEmpty() || out.last().SeriesId != m.SeriesId || out.last().Time != m.Time
            || out.last().SchTime != m.SchTime || out.last().Text != m.Text)
            out << TOwedWake{m.SeriesId, m.Title, m.Time, m.SchTime, m.Text, {}, {}};
        out.last().Numbers << m.Number;
        out.last().Ids << m.Id;
    }
    return out;
}

// Returns nullopt only when the query fails to run. Otherwise it returns whether one owed row
// exists; "limit 1" stops the search at the first.
std::optional<bool> HasOwedWakes(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select 1 from TTaskWakeSms where FSmsId is null limit 1")))
        return std::nullopt;
    return q.next();
}

// The insert is prepared once here and reused by each Add call; a failed prepare throws from the
// constructor.
TWakeMarkWriter::TWakeMarkWriter(QSqlDatabase db) : ins_(db)
{
    if (!ins_.prepare(QStringLiteral("insert into TTaskWakeSms(FSeriesId,FTaskDate,FTaskTime,FSchTime,FNumber,FTitle,"
                                     "FSmsText,FSmsId) values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8)")))
        sqlFail(ins_);
}

// Values shared by all numbers are bound once by position (0-based, following :a1 to :a8). Only
// FNumber at index 4 changes per number, and one row is inserted for each. The ids come back in
// the order of numbers; an empty list inserts nothing and returns an empty list.
QList<qint64> TWakeMarkWriter::Add(int seriesId, const QString& date, const QString& time, const QString& schTime,
                                   const QString& title, const QString& text, const QStringList& numbers, bool stored)
{
    QList<qint64> ids;
    ins_.bindValue(0, seriesId);
    ins_.bindValue(1, date);
    ins_.bindValue(2, time);
    ins_.bindValue(3, schTime);
    ins_.bindValue(5, title);
    ins_.bindValue(6, text);
    // Owed: no row yet. A reminder an earlier build stored is known only to have gone.
    ins_.bindValue(7, stored ? QVariant(qint64(0)) : QVariant(QMetaType::fromType<qint64>()));
    for (const QString& n : numbers) {
        ins_.bindValue(4, n);
        if (!ins_.exec())
            sqlFail(ins_);
        ids << ins_.lastInsertId().toLongLong();
    }
    return ids;
}

// Starts from a default TPageOptions and takes only the two SMS sizes from LoginState.
TPageOptions TaskPageOptions()
{
    TPageOptions o;  // no page tags, no signature
    o.SmsSize = LoginState().SmsSize;
    o.SmsSizeT = LoginState().SmsSizeT;
    return o;
}

// Builds the compose input for a reminder's message: the reminder text, the caller's black list
// and service code, and one TRecipientRow per number. The number file is not saved, and WithPhs is
// switched off.
TComposeInput WakeSmsInput(const QString& text, const QStringList& numbers, const TBlackList& black,
                           const QString& serviceCode)
{
    TComposeInput in;
    in.SendSmsMode = 1;
    in.Text = text;
    in.SaveNumberFile = false;
    in.Pages = TaskPageOptions();
    // One message: the text whole, every number in its one row.
    in.Pages.SmsSize = std::max(in.Pages.SmsSize, GetLen(SmsTrim(text)));
    in.Pages.WithPhs = false;
    in.BlackList = black;
    in.ServiceCode = serviceCode;
    for (const QString& n : numbers)
        in.MobileRows << TRecipientRow{n, true, 0};
    return in;
}

namespace {
// Inside the store's transaction: each owed row is set to the message that now holds its number.
bool markStored(QSqlDatabase db, const TOwedWake& w, const TStoreResult& s, const TBlackList& black)
{
    const qint64 message = s.Mobile.isEmpty() ? 0 : s.Mobile.first().Id;
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("update TTaskWakeSms set FSmsId=:a1 where FTWSId=:a2 and FSmsId is null")))
        sqlFail(q);
    for (int i = 0; i < w.Ids.size(); ++i) {
        const bool blocked = black.Blocks(w.Numbers.value(i));
        q.bindValue(0, blocked && s.BlockedRowId > 0 ? s.BlockedRowId : message);
        q.bindValue(1, w.Ids.at(i));
        if (!q.exec())
            sqlFail(q);
        if (q.numRowsAffected() != 1)
            return false;  // stored by another occasion, or its task is gone
    }
    return true;
}
} // namespace

// Works on a copy of the hooks with TaskSms set, and uses waitMs as the bound of the pipeline's
// database wait. step reports 20 before the lock, 40 after the commit, then 60 and 100 around the
// send.
TWakeSend SendWake(const TPipelineHooks& hooks, const TOwedWake& w, const TBlackList& black,
                   const QString& serviceCode, const std::function<void(bool, int)>& step, int waitMs)
{
    TWakeSend r;
    TPipelineHooks ph = hooks;
    ph.TaskSms = true;
    TSmsPipeline pipe(ph);
    QSqlDatabase db = ph.Db;
    TDbWaitHooks wait = pipe.DbWait();
    wait.BoundMs = waitMs;
    if (step)
        step(false, 20);
    // The write lock first: the message and the marks that it is stored go in together or not at all.
    const QSqlError begun = BeginWriteWhenDbFree(db, wait);
    // A valid error means no transaction was opened, so the function returns without a rollback;
    // Busy tells a busy database from other failures.
    if (begun.isValid()) {
        r.Busy = IsDbBusy(begun);
        r.Error = DbErrorText(begun);
        return r;
    }
    // Each failure below sets Busy and Error where it has them, then throws so that all failures
    // pass through the single rollback. A reminder found Gone keeps an empty Error; any other
    // throw, such as one from sqlFail, leaves its message in Error.
    try {
        // The store joins the transaction just opened; its commit is ours.
        if (!pipe.SendSmsStoreData(WakeSmsInput(w.Text, w.Numbers, black, serviceCode), sfOutbox, w.SchTime)) {
            r.Busy = pipe.Stored().StoreBusy;
            r.Error = pipe.Stored().StoreError;
            throw std::runtime_error("not stored");
        }
        if (!markStored(db, w, pipe.Stored(), black)) {
            r.Gone = true;
            throw std::runtime_error("gone");
        }
        if (!db.commit()) {
            r.Busy = IsDbBusy(db.lastError());
            r.Error = DbErrorText(db.lastError());
            throw std::runtime_error("not committed");
        }
    } catch (const std::exception& e) {
        db.rollback();
        if (r.Error.isEmpty() && !r.Gone)
            r.Error = QString::fromUtf8(e.what());
        return r;
    }
    // Stored is set only after the commit. The send below runs outside the transaction, so a
    // failed send leaves the message stored and the rows marked.
    r.Stored = true;
    if (step)
        step(false, 40);
    pipe.ScheduleText = w.SchTime;
    // The batch number is the task clock's current time as a 14-digit yyyyMMddHHmmss text, set
    // with ScheduleText before SendSmss reads them.
    pipe.BatchNum = TaskNow().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (step)
        step(true, 60);
    pipe.SendSmss();
    r.Counts.Add(pipe.Counts());
    r.StoppedBusy = pipe.StoppedBusy();
    // Unsent is filled only when the send stopped on a busy database.
    if (r.StoppedBusy)
        r.Unsent = pipe.UnsentCount();
    if (step)
        step(true, 100);
    return r;
}

// Stores and sends every owed reminder. Ran stays false only when another send is running, and
// then the owed reminders are listed as Waiting without any attempt. Any exception, such as one
// from ReadOwedWakes, is logged and kept as Error unless an earlier error is already there.
TOwedWakeReport SendOwedWakes(const TOwedWakeHooks& h)
{
    TOwedWakeReport r;
    const QString logName = h.LogClass + QStringLiteral(".SendOwedWakes Error ");
    try {
        // A send that runs owns its rows until it has sent them: the reminders wait for the next occasion.
        if (SmsSendRunning()) {
            r.Waiting = ReadOwedWakes(h.Db);
            return r;
        }
        // The claim object lives until this function returns, covering the whole loop below.
        TSmsSendClaim claim;
        r.Ran = true;
        const QList<TOwedWake> owed = ReadOwedWakes(h.Db);
        if (owed.isEmpty())
            return r;
        // The black list callback is asked once here, and the result is used for every reminder of
        // this run.
        const TBlackList black(h.BlackList ? h.BlackList() : QStringList());
        const QString service = h.ServiceCode.isEmpty() ? LoginState().ServiceCode : h.ServiceCode;
        TPipelineHooks ph;
        ph.Db = h.Db;
        ph.Api = h.Api;
        ph.Pump = h.Pump;
        ph.LogClass = h.LogClass;
        // Keeps only the caption of the pipeline's progress. h is captured by reference, and that
        // is valid because ph does not outlive this call.
        ph.Progress = [&h](const QString& caption, int, int) {
            if (h.Progress)
                h.Progress(caption);
        };
        bool stop = false;
        // After a stop, the remaining reminders go to Waiting untried. A Gone reminder is dropped
        // from both lists. A reminder that failed to store waits, and only the first non-busy
        // error is kept for the report.
        for (const TOwedWake& w : owed) {
            if (stop) {
                r.Waiting << w;
                continue;
            }
            const TWakeSend s = SendWake(ph, w, black, service, {}, h.WaitMs);
            if (s.Gone)
                continue;
            if (!s.Stored) {
                WriteErrorLog(logName + s.Error);
                r.Waiting << w;
                r.Busy = r.Busy || s.Busy;
                if (!s.Busy && r.Error.isEmpty())
                    r.Error = s.Error;
                // Past the bound nothing more waits for the database.
                stop = s.Busy;
                continue;
            }
            r.Went << w;
            r.Counts.Add(s.Counts);
            r.Unsent += s.Unsent;
            // A send that met a busy database stops the rest, though this reminder still counts as
            // Went.
            stop = s.StoppedBusy;
            r.Busy = r.Busy || s.StoppedBusy;
        }
        // Runs only when there was something to send; the empty case returned above.
        r.Counts.CountPendingWritten(h.Db);
    } catch (const std::exception& e) {
        WriteErrorLog(logName + QString::fromUtf8(e.what()));
        if (r.Error.isEmpty())
            r.Error = QString::fromUtf8(e.what());
    }
    return r;
}

// One SMS per number, so the count is the sum of Numbers sizes over all reminders.
int WakeSmsCount(const QList<TOwedWake>& wakes)
{
    int n = 0;
    for (const TOwedWake& w : wakes)
        n += int(w.Numbers.size());
    return n;
}

// Example: for 13 reminders this gives 10 lines plus a tail line with 3, all joined by '\r'.
QString WakeLines(const QList<TOwedWake>& wakes)
{
    QStringList lines;
    for (const TOwedWake& w : wakes) {
        if (lines.size() == WakeLineCount)
            break;
        lines << QStringLiteral("事务“") + w.Title + QStringLiteral("”时间") + w.Time + QStringLiteral("的提醒短信（")
                     + w.Numbers.join(QLatin1Char(',')) + QStringLiteral("）");
    }
    if (wakes.size() > WakeLineCount)
        lines << QStringLiteral("……另有") + num(int(wakes.size()) - WakeLineCount) + QStringLiteral("项");
    return lines.join(QLatin1Char('\r'));
}

// Builds up to two parts: what was stored and sent, with the optional counts added only when
// positive, and what still waits. The waiting part is prefixed by the busy text, by the error and
// '\r', or by nothing. With both lists empty the result is an empty string.
QString OwedWakeReportText(const TOwedWakeReport& r)
{
    QStringList parts;
    if (!r.Went.isEmpty()) {
        QString s = QStringLiteral("上次未能保存的") + num(WakeSmsCount(r.Went)) + QStringLiteral("条提醒短信现已保存并发送：\r")
                    + WakeLines(r.Went) + QStringLiteral("\r发送成功") + num(r.Counts.Succeeded)
                    + QStringLiteral("条，发送失败") + num(r.Counts.Failed);
        if (r.Counts.Unknown > 0)
            s += QStringLiteral("，") + UnknownSummaryPart(r.Counts.Unknown);
        if (r.Counts.Pending() > 0)
            s += QStringLiteral("，") + PendingSettleSummaryPart(r.Counts.Pending());
        if (r.Counts.Moved > 0)
            s += QStringLiteral("，") + MovedSummaryPart(r.Counts.Moved);
        if (r.Unsent > 0)
            s += QStringLiteral("，") + num(r.Unsent) + QStringLiteral("条未发送保存在发件箱中");
        parts << s;
    }
    if (!r.Waiting.isEmpty())
        parts << (r.Busy ? QStringLiteral("数据库正忙，") : r.Error.isEmpty() ? QString() : r.Error + QLatin1Char('\r'))
                     + num(WakeSmsCount(r.Waiting))
                     + QStringLiteral("条提醒短信尚未保存，均未发送：\r") + WakeLines(r.Waiting)
                     + QStringLiteral("\r将在数据库空闲时自动保存并发送，每条只发一次。");
    return parts.join(QLatin1Char('\r'));
}
