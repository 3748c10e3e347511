/*
 * Carries received SMS batches and forward records into the database through the pending journal.
 * StoreReceivedBatch journals a batch first, then has ReplayPendingSmsRecords write it behind
 * older owed entries. When the journal cannot take the batch, it falls back to WriteOrOwe and to a
 * hold inside the process. InboxApply and ForwardApply replay the two journal kinds, turning an
 * entry's field map back into rows. RoomToReceive is checked before a batch is taken from the
 * gateway, and the text functions word the outcomes for the user.
 */
#include "messaging/SmsInbox.h"

#include "core/DiskRoom.h"
#include "core/Public.h"
#include "messaging/SmsSend.h"
#include "messaging/SmsStore.h"

#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

namespace {
// Forward send times go into the journal as text in this format and are parsed back with the same
// format.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QVariantMap inboxFields(const TReceivedBatch& b)
{
    // Lists longer than the shortest are cut to Size(), so the three lists in the entry have equal
    // length.
    const int n = b.Size();
    return {{QStringLiteral("service"), b.ServiceCode},
            {QStringLiteral("numbers"), QStringList(b.Numbers.mid(0, n))},
            {QStringLiteral("texts"), QStringList(b.Texts.mid(0, n))},
            {QStringLiteral("times"), QStringList(b.Times.mid(0, n))}};
}

// What RunWhenDbFree reads as a busy database, to try again.
QSqlError busyError()
{
    // Built to be read as a busy database, so RunWhenDbFree runs step again instead of giving up.
    return QSqlError(QStringLiteral("database is locked"), QString(), QSqlError::StatementError, QStringLiteral("5"));
}
} // namespace

TOwedApply InboxApply()
{
    // Inserts one unread TRecSmsList row per message, in list order. On the first failed insert it
    // returns that error, with rows counting the inserts made before it.
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        const QStringList numbers = f.value(QStringLiteral("numbers")).toStringList();
        const QStringList texts = f.value(QStringLiteral("texts")).toStringList();
        const QStringList times = f.value(QStringLiteral("times")).toStringList();
        // The shortest list bounds the loop, so an entry whose lists differ in length is not
        // indexed past its end.
        const qsizetype n = std::min({numbers.size(), texts.size(), times.size()});
        const QString service = f.value(QStringLiteral("service")).toString();
        for (qsizetype i = 0; i < n; ++i) {
            const QSqlError e = OwedExec(
                db,
                QStringLiteral("insert into TRecSmsList(FServiceCode,FMobilephone,FContactName,FMobileProvince,"
                               "FMobileCity,FSmsText,FRecTime,FIsRead,FRuleSign,FSequenceId,FIsDynamic,FDynSchTime,"
                               "FSMSIDFrom,FMobListCount) values(?,?,'','','',?,?,?,0,'',0,'',0,0)"),
                {service, numbers[i], texts[i], times[i], false});
            if (e.isValid())
                return e;
            ++rows;
        }
        return QSqlError();
    };
}

TOwedApply ForwardApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        // The row writer joins the transaction the caller holds.
        try {
            // TSmsRowWriter writes the list row and its numbers; any exception it throws becomes a
            // statement error for the replay.
            TSmsRowWriter w(db);
            TListRowValues v;
            v.Folder = f.value(QStringLiteral("folder")).toInt();
            v.ServiceCode = f.value(QStringLiteral("service")).toString();
            v.Text = f.value(QStringLiteral("text")).toString();
            v.SchTime = QString();
            v.SequenceId = QStringLiteral("1");
            v.MobListCount = 0;
            v.SendTime = QDateTime::fromString(f.value(QStringLiteral("sendTime")).toString(), TimeFormat);
            w.Write(v, f.value(QStringLiteral("numbers")).toStringList());
            w.Commit();
        } catch (const std::exception& e) {
            return QSqlError(QString::fromUtf8(e.what()), QString(), QSqlError::StatementError);
        }
        // A forward counts as one row, whatever its number count.
        rows = 1;
        return QSqlError();
    };
}

TInboxStore StoreReceivedBatch(QSqlDatabase db, const TReceivedBatch& batch, const TDbWaitHooks* wait)
{
    TInboxStore r;
    const int n = batch.Size();
    // An empty batch touches neither the journal nor the database.
    if (n == 0)
        return r;
    const QVariantMap fields = inboxFields(batch);
    TPendingJournal& journal = SmsPendingJournal();
    // A seq of 0 means the journal did not take the entry.
    const qint64 seq = journal.Add(InboxKind, fields);
    if (seq == 0) {
        // The journal cannot keep it (a full disk): stored straight, or else held by this
        // process until the retry of owed writes gets it into the journal or the inbox.
        const TOwedWrite w = WriteOrOwe(db, journal, InboxKind, fields, InboxApply(), wait);
        r.Busy = w.Busy;
        r.Error = w.Error;
        // A batch neither written nor owed is held in memory by the journal. Each outcome puts the
        // whole batch size into its one counter.
        if (w.Outcome == TOwedWrite::Lost)
            journal.Hold(InboxKind, fields);
        (w.Outcome == TOwedWrite::Written ? r.Stored : w.Outcome == TOwedWrite::Owed ? r.Owed : r.Held) = n;
        return r;
    }
    // Stored by the replay: behind every batch still owed from before, each once.
    bool stored = false;
    // Replays everything owed, oldest first. The batch counts as stored when this replay wrote its
    // entry or the journal no longer holds it.
    auto step = [&] {
        const TOwedReplay rep = ReplayPendingSmsRecords(db);
        if (rep.Rows.contains(seq) || !journal.Contains(seq)) {
            stored = true;
            return QSqlError();
        }
        // A busy replay is reported as a busy error so that RunWhenDbFree waits and runs step
        // again; any other miss returns a non-busy error.
        if (rep.Busy)
            return busyError();
        return QSqlError(QStringLiteral("not stored"), QString(), QSqlError::StatementError);
    };
    // Without wait hooks, step runs once.
    const QSqlError err = wait ? RunWhenDbFree(db, step, *wait) : step();
    if (stored) {
        r.Stored = n;
        return r;
    }
    // The batch is still in the journal, so it is owed; an error text is given only when the
    // database was busy.
    r.Owed = n;
    r.Busy = IsDbBusy(err);
    r.Error = r.Busy ? DbErrorText(err) : QString();
    return r;
}

bool RoomToReceive(QString* shown)
{
    const TPendingJournal& journal = SmsPendingJournal();
    QString why;
    QString text;
    // Refuses when the journal could not grow by the largest batch without passing its size limit;
    // otherwise the disk of the data folder is checked.
    if (journal.FileBytes() + ReceivedBatchMaxBytes > TPendingJournal::MaxFileBytes) {
        why = journal.FilePath() + QStringLiteral(" holds ") + QString::number(journal.FileBytes()) + QStringLiteral(" bytes");
        text = QStringLiteral("待存入数据库的记录过多，未从网关接收短信，请等数据库空闲后再接收");
    } else if (!DataDiskHasReceiveRoom(&why)) {
        text = ReceiveRoomShortText() + QStringLiteral("，未从网关接收短信，腾出磁盘空间后再接收");
    } else {
        return true;
    }
    WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton7Click Error no room to keep a batch: ") + why);
    // shown may be null when only the answer is wanted.
    if (shown)
        *shown = text;
    return false;
}

TOwedWrite StoreForwardRecord(QSqlDatabase db, int folder, const QString& serviceCode, const QString& text,
                              const QStringList& numbers, const QDateTime& sendTime)
{
    // No wait hooks are passed to WriteOrOwe.
    return WriteOrOwe(db, SmsPendingJournal(), ForwardKind,
                      {{QStringLiteral("folder"), folder},
                       {QStringLiteral("service"), serviceCode},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("numbers"), numbers},
                       {QStringLiteral("sendTime"), sendTime.toString(TimeFormat)}},
                      ForwardApply());
}

QString InboxOwedText(int n, bool busy)
{
    return QString::number(n)
           + (busy ? QStringLiteral("条短信已接收，因数据库正忙尚未存入收件箱，将在数据库空闲时存入")
                   : QStringLiteral("条短信已接收，暂未能存入收件箱，已保留，将在下次接收或启动时存入"));
}

QString InboxHeldText(int n)
{
    return QString::number(n)
           + QStringLiteral("条短信已接收，因磁盘已满或数据文件无法写入，暂存于程序中，腾出磁盘空间后将自动存入收件箱，"
                            "请勿在此之前退出程序");
}
