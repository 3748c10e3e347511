#include "messaging/SmsInbox.h"

#include "core/Public.h"
#include "messaging/SmsSend.h"
#include "messaging/SmsStore.h"

#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

namespace {
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QVariantMap inboxFields(const TReceivedBatch& b)
{
    const int n = b.Size();
    return {{QStringLiteral("service"), b.ServiceCode},
            {QStringLiteral("numbers"), QStringList(b.Numbers.mid(0, n))},
            {QStringLiteral("texts"), QStringList(b.Texts.mid(0, n))},
            {QStringLiteral("times"), QStringList(b.Times.mid(0, n))}};
}

// What RunWhenDbFree reads as a busy database, to try again.
QSqlError busyError()
{
    return QSqlError(QStringLiteral("database is locked"), QString(), QSqlError::StatementError, QStringLiteral("5"));
}
} // namespace

TOwedApply InboxApply()
{
    return [](QSqlDatabase db, const QVariantMap& f, int& rows) {
        const QStringList numbers = f.value(QStringLiteral("numbers")).toStringList();
        const QStringList texts = f.value(QStringLiteral("texts")).toStringList();
        const QStringList times = f.value(QStringLiteral("times")).toStringList();
        const qsizetype n = std::min({numbers.size(), texts.size(), times.size()});
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral(
                "insert into TRecSmsList(FServiceCode,FMobilephone,FContactName,FMobileProvince,FMobileCity,FSmsText,"
                "FRecTime,FIsRead,FRuleSign,FSequenceId,FIsDynamic,FDynSchTime,FSMSIDFrom,FMobListCount) "
                "values(:a1,:a2,'','','',:a3,:a4,:a5,0,'',0,'',0,0)")))
            return q.lastError();
        for (qsizetype i = 0; i < n; ++i) {
            q.bindValue(QStringLiteral(":a1"), f.value(QStringLiteral("service")).toString());
            q.bindValue(QStringLiteral(":a2"), numbers[i]);
            q.bindValue(QStringLiteral(":a3"), texts[i]);
            q.bindValue(QStringLiteral(":a4"), times[i]);
            q.bindValue(QStringLiteral(":a5"), false);
            if (!q.exec())
                return q.lastError();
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
        rows = 1;
        return QSqlError();
    };
}

TInboxStore StoreReceivedBatch(QSqlDatabase db, const TReceivedBatch& batch, const TDbWaitHooks* wait)
{
    TInboxStore r;
    const int n = batch.Size();
    if (n == 0)
        return r;
    const QVariantMap fields = inboxFields(batch);
    TPendingJournal& journal = SmsPendingJournal();
    const qint64 seq = journal.Add(InboxKind, fields);
    if (seq == 0) {
        // The journal cannot keep it: stored straight, or at least named in the error log.
        const TOwedWrite w = WriteOrOwe(db, journal, InboxKind, fields, InboxApply(), wait);
        r.Busy = w.Busy;
        r.Error = w.Error;
        (w.Outcome == TOwedWrite::Written ? r.Stored : w.Outcome == TOwedWrite::Owed ? r.Owed : r.Lost) = n;
        if (w.Outcome == TOwedWrite::Lost)
            WriteErrorLog(QStringLiteral("Tfrm_Main.SaveRecSms Error ") + w.Error + QLatin1Char(' ')
                          + InboxLostText(n));
        return r;
    }
    // Stored by the replay: behind every batch still owed from before, each once.
    bool stored = false;
    auto step = [&] {
        const TOwedReplay rep = ReplayPendingSmsRecords(db);
        if (rep.Rows.contains(seq) || !journal.Contains(seq)) {
            stored = true;
            return QSqlError();
        }
        if (rep.Busy)
            return busyError();
        return QSqlError(QStringLiteral("not stored"), QString(), QSqlError::StatementError);
    };
    const QSqlError err = wait ? RunWhenDbFree(db, step, *wait) : step();
    if (stored) {
        r.Stored = n;
        return r;
    }
    r.Owed = n;
    r.Busy = IsDbBusy(err);
    r.Error = r.Busy ? DbErrorText(err) : QString();
    return r;
}

TOwedWrite StoreForwardRecord(QSqlDatabase db, int folder, const QString& serviceCode, const QString& text,
                              const QStringList& numbers, const QDateTime& sendTime)
{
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

QString InboxLostText(int n)
{
    return QString::number(n) + QStringLiteral("条短信未能存入收件箱，内容已记入错误日志");
}
