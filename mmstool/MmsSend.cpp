/*
 * Sends one MMS package to a list of numbers through the gateway and keeps its send log in step
 * with what the gateway answered. Send replays journaled answers, reads the blacklist, cuts the
 * numbers into packets, zips a package copy under SendLog, stores every packet as an outbox row in
 * one transaction and uploads the package. It then claims each packet as handed over before its
 * request goes out. Answers wait in settles_ until a later claim or the final settle commits them.
 * An answer the database cannot take goes to a journal, which is replayed at the next send or
 * start; settledOk_ and settledFailed_ count only committed answers.
 */
#include "mmstool/MmsSend.h"

#include "core/DbWait.h"
#include "core/OwedWrites.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "platform/Gbk.h"
#include "platform/FileModes.h"
#include "platform/PickedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace Zimbrel {

// An empty name and NewMmsName both read as DefaultMmsTitle; any other name is its own title.
QString MmsTitle(const QString& mmsName)
{
    return mmsName.isEmpty() || mmsName == NewMmsName ? DefaultMmsTitle : mmsName;
}

// The user, then the moment as fourteen digits down to the second, each followed by a slash; two
// sends by one user within one second share a folder.
QString RemoteFolder(const QString& user, const QDateTime& at)
{
    return user + QLatin1Char('/') + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('/');
}

namespace {
// Any exception from the gateway call counts as a failed upload, so callers only ever see true or
// false.
bool upload(TSms_API& api, const QString& remote, const QString& file)
{
    try {
        return api.UploadMmsFile(remote, file);
    } catch (...) {
        return false;
    }
}
} // namespace

// Binds the gateway to the uploader form, so every file goes through the exception-catching upload
// above.
bool UploadMmsPackage(TSms_API& api, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content)
{
    return UploadMmsPackage([&api](const QString& remote, const QString& file) { return upload(api, remote, file); },
                            folder, user, at, content);
}

bool UploadMmsPackage(const TMmsUploader& upload, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content)
{
    // Every file of one package lands in the same user-and-moment folder; the zip and the returned
    // content name that folder too.
    const QString remote = RemoteFolder(user, at);
    // Only the document and what the manifest names leave: nothing else in the folder is sent or billed.
    QString smil;
    const QStringList uploads = PackageUploadFiles(folder, &smil);
    const QString ini = FindFileNoCase(folder, ManifestFileName);
    // The title is empty when the folder holds no manifest, and MmsTitle then gives the default.
    const QString title = ini.isEmpty() ? QString() : TMmsManifest::Load(ini).Value(QStringLiteral("MmsName"));
    // A package without its document cannot be shown by any phone.
    if (smil.isEmpty())
        return false;
    // Files go up one by one before any zip is built; the first failure returns with the document
    // still untouched.
    for (const QString& f : uploads)
        if (!upload(remote, f))
            return false;

    // The document is read as UTF-8 first so that the GBK rewrite below can be undone. The zip
    // sits beside it, named with .smil replaced by .zip in any case, e.g. a.SMIL gives a.zip.
    const QString text = LoadUtf8File(smil);
    const QString zip = QFileInfo(smil).absolutePath() + QLatin1Char('/') +
                        QFileInfo(smil).fileName().replace(QStringLiteral(".smil"), QStringLiteral(".zip"),
                                                           Qt::CaseInsensitive);
    // The zip is built while the document is held in GBK. The document is written back as UTF-8
    // whatever the write, zip or upload did, and a failed write-back fails the whole upload.
    bool ok = WriteFileWhole(smil, ToGbk(text));
    if (ok && ZipFiles(zip, uploads))
        ok = upload(remote, zip);
    // The zip is removed in every case; only the remote copy is kept.
    QFile::remove(zip);
    if (!SaveUtf8File(text, smil))
        ok = false;
    if (!ok)
        return false;
    // The content handed to the gateway is the remote folder, the document's name, a tilde, then
    // the title.
    if (content)
        *content = remote + QFileInfo(smil).fileName() + QLatin1Char('~') + MmsTitle(title);
    return true;
}

// Returns the first refusal in this order, otherwise whatever PackageShowRefusal gives. The size
// test comes before the near-empty test: with a limit of 50, a 51 KB folder is refused as too big,
// and a 1 KB one as no MMS.
QString CheckBeforeSend(int recipients, const QString& folder, int mmsSizeKb)
{
    if (recipients <= 0)
        return NoRecipientsText;
    if (!QFileInfo(folder).isDir())
        return NoMmsText;
    const int size = GetMmsSize(folder);
    if (size > mmsSizeKb)
        return QStringLiteral("彩信大小大于") + QString::number(mmsSizeKb) + QStringLiteral("K！请重新编辑彩信！");
    if (size <= 1)
        return NoMmsText;
    // What no phone can show would be billed as an empty slide.
    return PackageShowRefusal(folder);
}

// An empty refusal means the file may be sent. gbk is cleared first and is set only by a text
// read, so it may still hold bytes when the later size or content test refuses.
TRefusal CheckSingleResource(TResourceKind kind, const QString& file, int mmsSizeKb, QByteArray* gbk)
{
    gbk->clear();
    // Typed past the dialog's filter: what the package cannot show is never sent.
    if (const QString r = SingleResourceRefusal(kind, file); !r.isEmpty())
        return TRefusal{r};
    if (const QString r = PickedFileRefusal(file); !r.isEmpty())
        return TRefusal{r};
    // The package the send measures: this file under its name in the working folder, and its document.
    const QString name = QStringLiteral("1.") + QFileInfo(file).suffix();
    const auto fits = [&](qint64 bytes) { return PackageSizeKb(bytes + SingleResourceSmilBytes(name)) <= mmsSizeKb; };
    const qint64 size = QFileInfo(file).size();
    // A picture's size is tested before it is decoded, so an oversized file is refused without
    // opening it.
    if (kind == TResourceKind::Picture) {
        if (!fits(size))
            return TRefusal{ResourceTooBigText(mmsSizeKb)};
        if (!PictureDecodes(file))
            return TRefusal{OpenPictureFailedText + QStringLiteral("“%1”不是可以显示的图片，请重新选择图片文件！")
                                                        .arg(QFileInfo(file).fileName())};
        return {};
    }
    // A text is kept in GBK, never longer than its UTF-8 or UTF-16 form is by half.
    if (size > (qint64(mmsSizeKb) * 1024) * 2 + 2)
        return TRefusal{ResourceTooBigText(mmsSizeKb)};
    // The raw cap above refuses a file before it is read: with a limit of 50, anything over 102402
    // bytes goes at once. The exact test is the GBK size below.
    QString text;
    if (TRefusal r = ReadTextAsGbk(file, &text, gbk))
        return r;
    if (!fits(gbk->size()))
        return TRefusal{ResourceTooBigText(mmsSizeKb)};
    // Emptiness is judged on the decoded text, after the size test.
    if (!TextHasContent(text))
        return TRefusal{ResourceTextEmptyText};
    return {};
}

// The first stage that failed picks the message: not stored, all blocked, then not uploaded. Only
// a send that reached its packets reports counts. The total adds every number a request went out
// for: Ok 180, Failed 10, Unknown 5 and Unsaved 5 read as 200.
QString TMmsSendSummary::Text() const
{
    const QString nl = QStringLiteral("\r\n");
    if (!Stored)
        return (Busy ? DbBusyStopText + nl : QString()) + SendStoreFailedText;
    if (AllBlocked())
        return AllBlockedText;
    if (!Uploaded)
        return UploadFailedText + (Unsent > 0 ? nl + QString::number(Unsent) + QStringLiteral("条未发送保存在发件箱中。")
                                              : QString());
    QString t = QStringLiteral("发送完毕,共发送") + QString::number(Ok + Failed + Unknown + Unsaved) +
                QStringLiteral("条。成功") + QString::number(Ok) + QStringLiteral("条，失败") + QString::number(Failed) +
                QStringLiteral("条。");
    if (Unknown > 0)
        t += nl + UnknownSummaryPart(Unknown) + QStringLiteral("（网关未答复，可能已发出），不会自动重发。");
    if (Unsaved > 0)
        t += nl + QString::number(Unsaved) + QStringLiteral("条已有网关答复，因数据库正忙尚未保存，将在下次发送或启动时保存。");
    if (Busy)
        t += nl + DbBusyStopText;
    if (Unsent > 0)
        t += nl + QString::number(Unsent) + QStringLiteral("条未发送保存在发件箱中。");
    if (Blocked > 0)
        t += nl + QString::number(Blocked) + QStringLiteral("个号码在黑名单中，未发送。");
    return t;
}

// Milliseconds are padded to two digits but never cut. 7 ms gives a stem ending in 07 and 250 ms
// one ending in 250, so the stem before .Tms has eight or nine digits.
QString SendLogRelativePath(const QDateTime& at)
{
    return QStringLiteral("SendLog/") + at.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') +
           at.toString(QStringLiteral("HHmmss")) + QString::number(at.time().msec()).rightJustified(2, QLatin1Char('0')) +
           QStringLiteral(".Tms");
}

// journal_ opens the same named journal that ReplayPendingSettles and KeepReplayingPendingSettles
// read.
TMmsSender::TMmsSender(TSms_API& api, QSqlDatabase db, TMmsSendHooks hooks)
    : api_(api), db_(std::move(db)), hooks_(std::move(hooks)), journal_(MmsPendingJournalName)
{
}

namespace {
const QString SettleKind = QStringLiteral("settle");

// A packet's answer onto its log rows, only while they are still claimed: one cleared
// meanwhile is not brought back.
QSqlError settleApply(QSqlDatabase db, const QVariantMap& f, int& rows)
{
    // Only a sent or failed answer is applied. rows reports 0 when no row is still handed over.
    const int to = f.value(QStringLiteral("to")).toInt();
    if (to != SignSent && to != SignFailed)
        return QSqlError();  // nothing of ours to write
    return OwedExec(db, QStringLiteral("update Vemra_MmsSendLog set SendSign=? where TelPacketSign=? and SendSign=?"),
                    {to, f.value(QStringLiteral("sign")).toString(), int(SignHandedOver)}, &rows);
}

// What the replay at start and the retry write of the journal.
const TOwedKinds SettleKinds{{SettleKind, settleApply}};
} // namespace

// Writes every settle entry of the journal through settleApply and returns how many were written.
// A busy database only ends the replay with a log line; nothing is reported to the caller.
int ReplayPendingSettles(QSqlDatabase db)
{
    TPendingJournal journal(MmsPendingJournalName);
    const TOwedReplay r = ReplayOwedWrites(db, journal, SettleKinds);
    if (r.Busy)
        DebugOut(QStringLiteral("Replay of MMS settles stopped: the database is busy"));
    return r.Written;
}

// Hands the journal and settleApply to the owed-write retry, with the two callbacks passed on as
// given.
void KeepReplayingPendingSettles(QObject* context, std::function<QSqlDatabase()> db, std::function<bool()> hold)
{
    TPendingJournal journal(MmsPendingJournalName);
    TOwedRetryHooks h;
    h.Db = std::move(db);
    h.Hold = std::move(hold);
    KeepReplayingOwedWrites(journal, SettleKinds, context, std::move(h));
}

// Lets the caller's Pump hook run between long steps; without a hook nothing happens.
void TMmsSender::pump()
{
    if (hooks_.Pump)
        hooks_.Pump();
}

namespace {
// Rolls back and always returns a valid error, so callers can test isValid alone. An error the
// driver left empty becomes an unknown one.
QSqlError failed(QSqlDatabase db, const QSqlError& e)
{
    db.rollback();
    return e.isValid() ? e : QSqlError(QString(), QStringLiteral("unknown"), QSqlError::UnknownError);
}

// A failed commit is rolled back as well, through failed.
QSqlError commit(QSqlDatabase db)
{
    if (db.commit())
        return QSqlError();
    return failed(db, db.lastError());
}

// Binds by position from 0, so the values must follow the placeholders' order.
bool exec(QSqlQuery& q, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    return q.exec();
}
} // namespace

// Runs step through RunWhenDbFree, waiting up to boundMs, or BusyBoundMs when boundMs is 0 or
// less. The first time the database reads busy, the pending answers go to the journal, so they
// outlive a wait that never ends. The status line is cleared afterwards only if a wait was shown.
QSqlError TMmsSender::whenFree(const std::function<QSqlError()>& step, int boundMs)
{
    TDbWaitHooks h;
    h.BoundMs = boundMs > 0 ? boundMs : BusyBoundMs;
    h.Pump = [this] { pump(); };
    h.FirstBusy = [this] { journalSettles(); };
    bool waited = false;
    h.Waiting = [&](int ms, int bound) {
        waited = true;
        if (hooks_.Status)
            hooks_.Status(DbWaitingText(ms, bound));
    };
    const QSqlError e = RunWhenDbFree(db_, step, h);
    if (waited && hooks_.Status)
        hooks_.Status(QString());
    return e;
}

// An answer is journaled at most once: a Seq above 0 marks one already added, so a later busy
// spell adds nothing twice.
void TMmsSender::journalSettles()
{
    for (TSettle& s : settles_) {
        if (s.Seq > 0)
            continue;
        // 0 when the journal cannot take it (the error log names it): tried again later.
        s.Seq = journal_.Add(SettleKind, {{QStringLiteral("sign"), s.Sign}, {QStringLiteral("to"), s.To}});
    }
}

// Inside the caller's transaction, moves to this send the numbers of an outbox packet that the
// send also carries. It returns false only on a database error. taken stays false when an
// unblocked number is missing from the send, when nothing moves, or when the packet is no longer
// SignOutbox. Example: old numbers A, B and C, with C blacklisted and the send holding A and B. A
// and B leave the list, and the row keeps TelCount 1 with MobilePhone C. Had the send held only A,
// the packet would be left whole.
bool TMmsSender::takeOver(const QString& sign, const QSet<QString>& numbers, bool* taken, TTakenRow* old)
{
    *taken = false;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select MobilePhone from Vemra_MmsTelLst where TelPacketSign=? order by ID")))
        return false;
    q.bindValue(0, sign);
    if (!q.exec())
        return false;
    QStringList had;
    QStringList moved;
    QStringList kept;
    while (q.next()) {
        const QString n = q.value(0).toString();
        had << n;
        // Blacklisted ones are not sent by the new rows: they keep waiting here.
        if (black_.Blocks(n))
            kept << n;
        // A number left out of this send still waits for the old row.
        else if (!numbers.contains(n))
            return true;
        else
            moved << n;
    }
    if (moved.isEmpty())
        return true;
    QSqlQuery row(db_);
    row.setForwardOnly(true);
    if (!row.prepare(QStringLiteral("select ID, TelCount, MobilePhone, ClientName, TMmsPath, SendTime, TelPacketSign, "
                                    "SendSign from Vemra_MmsSendLog where TelPacketSign=? and SendSign=?")))
        return false;
    row.bindValue(0, sign);
    row.bindValue(1, int(SignOutbox));
    if (!row.exec())
        return false;
    // Only a packet still waiting: one claimed, sent or deleted meanwhile is not ours to take.
    if (!row.next())
        return true;
    // All eight columns and every old number are kept, so unstore can put the packet back exactly,
    // under its old ID.
    TTakenRow was;
    for (int i = 0; i < 8; ++i)
        was.Row << row.value(i);
    was.Numbers = had;
    row.finish();
    QSqlQuery change(db_);
    if (kept.isEmpty()) {
        if (!change.prepare(QStringLiteral("delete from Vemra_MmsSendLog where TelPacketSign=? and SendSign=?")) ||
            !exec(change, {sign, int(SignOutbox)}))
            return false;
    } else {
        // A single kept number goes into MobilePhone, cut to 15 characters as new single rows are;
        // with more than one, it is null.
        const QVariant single = kept.size() == 1 ? QVariant(kept.first().left(15)) : QVariant(QMetaType(QMetaType::QString));
        if (!change.prepare(QStringLiteral("update Vemra_MmsSendLog set TelCount=?, MobilePhone=? "
                                           "where TelPacketSign=? and SendSign=?")) ||
            !exec(change, {int(kept.size()), single, sign, int(SignOutbox)}))
            return false;
    }
    // No row changed means the packet left the outbox between the read and the write, so nothing
    // is taken.
    if (change.numRowsAffected() < 1)
        return true;
    QSqlQuery tels(db_);
    if (kept.isEmpty()) {
        if (!tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?")) || !exec(tels, {sign}))
            return false;
    } else {
        // Only the moved numbers leave the list; blacklisted ones stay under the old sign.
        if (!tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=? and MobilePhone=?")))
            return false;
        for (const QString& n : moved)
            if (!exec(tels, {sign, n}))
                return false;
    }
    *taken = true;
    *old = was;
    return true;
}

// In one transaction, writes each packet's numbers and one log row per packet. It then takes over
// each outbox packet named in TakeOver, checked against every number of this send. releasedPaths
// gathers the taken rows' package paths, trimmed, which are removed only after the commit. Any
// error rolls back everything.
QSqlError TMmsSender::storeAll(const QList<TPacket>& packets, const QString& path, QStringList* releasedPaths,
                               QList<TTakenRow>* taken)
{
    releasedPaths->clear();
    taken->clear();
    if (!db_.transaction())
        return db_.lastError();
    QSqlQuery tel(db_);
    QSqlQuery one(db_);
    QSqlQuery many(db_);
    bool ok = tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)")) &&
              one.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, MobilePhone, TMmsPath, TelPacketSign) "
                                         "values (1, ?, ?, ?)")) &&
              many.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign) "
                                          "values (?, ?, ?)"));
    QSqlError error;
    for (const TPacket& p : packets) {
        if (!ok)
            break;
        tel.bindValue(1, p.Sign);
        for (const QString& n : p.Numbers) {
            tel.bindValue(0, n);
            if (!tel.exec()) {
                ok = false;
                error = tel.lastError();
                break;
            }
        }
        // A one-number packet gets TelCount 1 and the number cut to 15 characters; a larger one
        // gets its count and no number.
        QSqlQuery& log = p.Numbers.size() == 1 ? one : many;
        if (p.Numbers.size() == 1) {
            log.bindValue(0, p.Numbers.first().left(15));
        } else {
            log.bindValue(0, int(p.Numbers.size()));
        }
        log.bindValue(1, path);
        log.bindValue(2, p.Sign);
        // A failed number insert skips the row insert and keeps the first error for the caller.
        if (ok && !log.exec()) {
            ok = false;
            error = log.lastError();
        }
        pump();
    }
    if (ok && !TakeOver.isEmpty()) {
        // A taken packet is tested against the union of all packets, not one packet's numbers.
        QSet<QString> all;
        for (const TPacket& p : packets)
            for (const QString& n : p.Numbers)
                all.insert(n);
        for (const QString& sign : TakeOver) {
            bool was = false;
            TTakenRow old;
            if (!takeOver(sign, all, &was, &old)) {
                DebugOut(QStringLiteral("Take over of outbox packet ") + sign + QStringLiteral(" error"));
                ok = false;
                break;
            }
            if (!was)
                continue;
            *taken << old;
            const QString oldPath = old.Row.value(4).toString().trimmed();
            if (!oldPath.isEmpty())
                *releasedPaths << oldPath;
        }
    }
    if (!ok) {
        DebugOut(QStringLiteral("Insert into Vemra_MmsSendLog error ") + tel.lastError().text() + one.lastError().text() +
                 many.lastError().text());
        return failed(db_, error.isValid() ? error : db_.lastError());
    }
    return commit(db_);
}

// Undoes storeAll after a failed upload, in one transaction. The new packets' numbers go, along
// with those of their rows still in the outbox. Each taken packet is deleted by ID and reinserted
// with its eight saved columns in select order, plus all its old numbers. A packet that kept
// blacklisted numbers is therefore not left twice.
QSqlError TMmsSender::unstore(const QList<TPacket>& packets, const QList<TTakenRow>& taken)
{
    if (!db_.transaction())
        return db_.lastError();
    QSqlQuery tels(db_);
    QSqlQuery row(db_);
    if (!tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?")) ||
        !row.prepare(QStringLiteral("delete from Vemra_MmsSendLog where TelPacketSign=? and SendSign=?")))
        return failed(db_, tels.lastError().isValid() ? tels.lastError() : row.lastError());
    for (const TPacket& p : packets)
        if (!exec(tels, {p.Sign}) || !exec(row, {p.Sign, int(SignOutbox)}))
            return failed(db_, tels.lastError().isValid() ? tels.lastError() : row.lastError());
    // The outbox packets a resend took over wait again as they were.
    QSqlQuery gone(db_);
    QSqlQuery back(db_);
    QSqlQuery number(db_);
    if (!taken.isEmpty() &&
        (!gone.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID=?")) ||
         !back.prepare(QStringLiteral("insert into Vemra_MmsSendLog (ID, TelCount, MobilePhone, ClientName, TMmsPath, "
                                      "SendTime, TelPacketSign, SendSign) values (?, ?, ?, ?, ?, ?, ?, ?)")) ||
         !number.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"))))
        return failed(db_, gone.lastError().isValid() ? gone.lastError()
                           : back.lastError().isValid() ? back.lastError() : number.lastError());
    for (const TTakenRow& t : taken) {
        // One that kept its blacklisted numbers is still there: it goes back whole.
        if (!exec(gone, {t.Row.value(0)}) || !exec(tels, {t.Row.value(6)}))
            return failed(db_, gone.lastError().isValid() ? gone.lastError() : tels.lastError());
        if (!exec(back, t.Row))
            return failed(db_, back.lastError());
        for (const QString& n : t.Numbers)
            if (!exec(number, {n, t.Row.value(6)}))
                return failed(db_, number.lastError());
    }
    return commit(db_);
}

// Writes every pending answer and, when claimSign is given, moves that packet from SignOutbox to
// SignHandedOver, all in one commit. Each answer touches only rows still handed over. Its count of
// changed rows decides, after the commit, whether its numbers join settledOk_ or settledFailed_.
// On any failure settles_ is kept for the next try.
QSqlError TMmsSender::settleAndClaim(const QString& claimSign, bool* claimed)
{
    *claimed = false;
    if (!db_.transaction())
        return db_.lastError();
    QList<int> rows;
    if (!settles_.isEmpty()) {
        const QString sql =
            QStringLiteral("update Vemra_MmsSendLog set SendSign=:a1 where TelPacketSign=:a2 and SendSign=:a3");
        QSqlQuery q(db_);
        if (!q.prepare(sql))
            return failed(db_, q.lastError());
        for (const TSettle& s : settles_) {
            DebugOut(sql);
            q.bindValue(QStringLiteral(":a1"), s.To);
            q.bindValue(QStringLiteral(":a2"), s.Sign);
            q.bindValue(QStringLiteral(":a3"), int(SignHandedOver));
            if (!q.exec())
                return failed(db_, q.lastError());
            rows << q.numRowsAffected();
        }
    }
    bool claim = false;
    if (!claimSign.isEmpty()) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("update Vemra_MmsSendLog set SendSign=:a1 where TelPacketSign=:a2 and SendSign=:a3"));
        q.bindValue(QStringLiteral(":a1"), int(SignHandedOver));
        q.bindValue(QStringLiteral(":a2"), claimSign);
        q.bindValue(QStringLiteral(":a3"), int(SignOutbox));
        if (!q.exec())
            return failed(db_, q.lastError());
        // Exactly one row is a claim; zero means the packet no longer waits in the outbox.
        claim = q.numRowsAffected() == 1;
    }
    const QSqlError e = commit(db_);
    if (e.isValid())
        return e;
    // Only what the rows now hold is counted.
    for (int i = 0; i < settles_.size(); ++i) {
        if (rows[i] < 1)
            continue;
        (settles_[i].To == SignSent ? settledOk_ : settledFailed_) += settles_[i].Numbers;
    }
    // One left in the journal is replayed later: a row no longer claimed is left as it is.
    for (const TSettle& s : settles_)
        if (s.Seq > 0)
            journal_.Remove(s.Seq);
    settles_.clear();
    *claimed = claim;
    return QSqlError();
}

// True when nothing waits or the pending answers were committed within the usual bound; on failure
// they stay pending.
bool TMmsSender::Settle()
{
    if (settles_.isEmpty())
        return true;
    bool claimed = false;
    return !whenFree([&] { return settleAndClaim(QString(), &claimed); }).isValid();
}

// Returns Busy when a busy database blocked the claim. It returns NotClaimed for any other claim
// failure or for a packet no longer in the outbox. In both cases no request goes out. An empty
// sign skips the claim and records no answer.
TMmsSender::TOutcome TMmsSender::SendPacket(const QString& content, const QString& numbersText, const QString& sign,
                                            int pkgNum, int pkgCount, int numbers)
{
    // The claim is committed before the request: after a crash the packet reads as handed over.
    if (!sign.isEmpty()) {
        bool claimed = false;
        const QSqlError e = whenFree([&] { return settleAndClaim(sign, &claimed); });
        if (IsDbBusy(e))
            return TOutcome::Busy;
        if (!claimed)
            return TOutcome::NotClaimed;
    }
    TOutcome outcome = TOutcome::Refused;
    try {
        TSend_Re re;
        api_.SendSms(content, numbersText, re, 1, 1, BatchNum, pkgNum, pkgCount, QString(), QString());
        // Only reply code 1 is a success; any other code is a refusal and sends the rows to the
        // failed box.
        outcome = re.replyCode == 1 ? TOutcome::Sent : TOutcome::Refused;
    } catch (const ESms_Unknown& e) {
        DebugOut(e.Message() + QLatin1Char(' ') + UnknownOutcomeText + QStringLiteral(" TelPacketSign=") + sign);
        outcome = TOutcome::Unknown;
    } catch (const ESms_Error& e) {
        // No gateway took the request.
        DebugOut(e.Message());
        outcome = TOutcome::Refused;
    } catch (...) {
        // Whether it left is not known: the safe reading.
        outcome = TOutcome::Unknown;
    }
    // Kept until a commit holds: the next claim or the final settle writes it.
    if (outcome != TOutcome::Unknown && !sign.isEmpty())
        settles_ << TSettle{sign, outcome == TOutcome::Sent ? int(SignSent) : int(SignFailed), numbers};
    return outcome;
}

// A fixed content counts as already uploaded: the callback always succeeds.
TMmsSendSummary TMmsSender::Send(const QStringList& numbers, const QString& content, const QDateTime& at)
{
    return Send(numbers, at, [content](QString* c) {
        *c = content;
        return true;
    });
}

// Returns a summary whose fields show how far the send got. Each failure stage cleans up what it
// wrote before returning.
TMmsSendSummary TMmsSender::Send(const QStringList& numbers, const QDateTime& at, const TMmsUpload& upload)
{
    // An earlier send's answers the database did not take go first.
    ReplayPendingSettles(db_);
    TMmsSendSummary sum;
    sum.TMmsPath = SendLogRelativePath(at);
    // Typed, imported or kept numbers alike: without the list nothing goes.
    try {
        black_ = TBlackList(TBlackList::Read(db_));
    } catch (const EDbError& e) {
        DebugOut(QStringLiteral("Select black list error ") + e.Message());
        sum.Stored = false;
        return sum;
    }
    const int count = int(numbers.size());
    QList<TPacket> packets;
    packets.reserve((count + SmsPackageSize - 1) / SmsPackageSize);
    // A number listed twice is sent (and billed) once: a later entry counts as empty.
    QSet<QString> seen;
    seen.reserve(count);
    // Entries are cut by position. Were SmsPackageSize 100, 250 entries would give slices 0 to 99,
    // 100 to 199 and 200 to 249. Skipped entries shrink a packet but never move a cut.
    for (int p = 0; p < count; p += SmsPackageSize) {
        TPacket packet;
        const int end = qMin(count, p + SmsPackageSize);
        for (int i = p; i < end; ++i) {
            const QString& n = numbers[i];
            // A number enters seen before the blacklist test, so a blocked number listed twice
            // counts once in Blocked.
            if (n.isEmpty() || seen.contains(n))
                continue;
            seen.insert(n);
            if (black_.Blocks(n)) {
                ++sum.Blocked;
                continue;
            }
            packet.Text += n + QLatin1Char(',');
            packet.Numbers << n;
        }
        // A packet of empty entries has nobody to reach and takes no packet number.
        if (packet.Numbers.isEmpty())
            continue;
        packet.Sign = QUuid::createUuid().toString(QUuid::WithBraces);
        // The end of the slice in the input list drives progress, so skipped entries count as
        // done.
        packet.LastPosition = end;
        packets << packet;
    }
    // Example: entries A, empty, A, B and blocked C leave seen holding three numbers, one of them
    // blocked, so Numbers is 2.
    sum.Numbers = int(seen.size()) - sum.Blocked;
    // With no one to reach, no package copy and no rows are written.
    if (packets.isEmpty())
        return sum;

    // The package first, then every row: an outbox row always has its package.
    const QString target = AppPath() + sum.TMmsPath;
    MakeFolders(QFileInfo(target).absolutePath());
    // The copy zips every file of TempPath; its folder is made first.
    if (!ZipFiles(target, ListFiles(TempPath()))) {
        sum.Stored = false;
        return sum;
    }
    DebugOut(QStringLiteral("彩信发送记录文件保存成功！"));
    QStringList released;
    QList<TTakenRow> taken;
    const QSqlError stored = whenFree([&] { return storeAll(packets, sum.TMmsPath, &released, &taken); });
    if (stored.isValid()) {
        DebugOut(QStringLiteral("Insert into Vemra_MmsSendLog error ") + DbErrorText(stored));
        QFile::remove(target);
        sum.Stored = false;
        sum.Busy = IsDbBusy(stored);
        return sum;
    }
    // Only now does anything leave: a kill from here on leaves the rows waiting.
    QString content;
    // Nothing has left yet, so the new rows and the taken packets are put back as before the send.
    if (!upload(&content)) {
        sum.Uploaded = false;
        const QSqlError e = whenFree([&] { return unstore(packets, taken); });
        if (e.isValid()) {
            // They stay waiting in the outbox, with their package.
            DebugOut(QStringLiteral("Delete from Vemra_MmsSendLog error ") + DbErrorText(e));
            // The rollback failed, so every new row still waits with its package: all numbers
            // count as unsent and the copy is kept.
            sum.Unsent = sum.Numbers;
            sum.Busy = IsDbBusy(e);
        } else {
            QFile::remove(target);
        }
        return sum;
    }
    sum.TakenOver = int(taken.size());
    // An old copy goes only once no row of its send names it.
    for (const QString& old : released)
        RemoveUnnamedPackage(db_, old);

    const int pkgCount = int(packets.size());
    for (int k = 0; k < pkgCount; ++k) {
        const TPacket& p = packets[k];
        pump();
        const int n = int(p.Numbers.size());
        // Packets are numbered from 1 for the gateway. Each request's claim also commits the
        // answers gathered so far.
        const TOutcome outcome = SendPacket(content, p.Text, p.Sign, k + 1, pkgCount, n);
        if (outcome == TOutcome::Busy) {
            // Not sent unclaimed: this packet and the ones after it wait in the outbox.
            sum.Busy = true;
            // The busy packet and every later one are counted as unsent; their rows stay in the
            // outbox.
            for (int r = k; r < pkgCount; ++r)
                sum.Unsent += int(packets[r].Numbers.size());
            break;
        }
        if (outcome == TOutcome::Unknown)
            sum.Unknown += n;
        else if (outcome == TOutcome::NotClaimed)
            sum.Unsent += n;
        if (hooks_.Progress)
            hooks_.Progress(p.LastPosition, count);
    }
    // After a wait that ran out, one more try: what stays pending is kept for later.
    if (sum.Busy) {
        // After a busy stop, the last commit gets a bound of 1 ms: one short try instead of a
        // second long wait.
        bool claimed = false;
        if (!settles_.isEmpty())
            whenFree([&] { return settleAndClaim(QString(), &claimed); }, 1);
    } else {
        Settle();
    }
    // What the database did not take is written at the next send or start.
    journalSettles();
    // Ok and Failed are read from the counters settleAndClaim raises only for committed rows.
    // Unsaved counts the numbers whose answers are still pending.
    sum.Ok = settledOk_;
    sum.Failed = settledFailed_;
    for (const TSettle& s : settles_)
        sum.Unsaved += s.Numbers;
    return sum;
}

} // namespace Zimbrel
