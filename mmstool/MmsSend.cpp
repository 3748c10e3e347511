#include "mmstool/MmsSend.h"

#include "core/Public.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace Zimbrel {

QString MmsTitle(const QString& mmsName)
{
    return mmsName.isEmpty() || mmsName == NewMmsName ? DefaultMmsTitle : mmsName;
}

QString RemoteFolder(const QString& user, const QDateTime& at)
{
    return user + QLatin1Char('/') + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('/');
}

namespace {
bool writeBytes(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

bool upload(TSms_API& api, const QString& remote, const QString& file)
{
    try {
        return api.UploadMmsFile(remote, file);
    } catch (...) {
        return false;
    }
}
} // namespace

bool UploadMmsPackage(TSms_API& api, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content)
{
    return UploadMmsPackage([&api](const QString& remote, const QString& file) { return upload(api, remote, file); },
                            folder, user, at, content);
}

bool UploadMmsPackage(const TMmsUploader& upload, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content)
{
    const QString remote = RemoteFolder(user, at);
    const QStringList files = ListFiles(folder);
    QString smil;
    QString title;
    QStringList uploads;
    for (const QString& f : files) {
        const QString up = QFileInfo(f).fileName().toUpper();
        if (up.contains(QLatin1String(".SMIL")))
            smil = f;
        if (up.contains(QLatin1String(".WAV")))
            continue;
        if (up.contains(QLatin1String(".INI"))) {
            title = TMmsManifest::Load(f).Value(QStringLiteral("MmsName"));
            continue;
        }
        uploads << f;
    }
    // A package without its document cannot be shown by any phone.
    if (smil.isEmpty())
        return false;
    for (const QString& f : uploads)
        if (!upload(remote, f))
            return false;

    const QString text = LoadUtf8File(smil);
    const QString zip = QFileInfo(smil).absolutePath() + QLatin1Char('/') +
                        QFileInfo(smil).fileName().replace(QStringLiteral(".smil"), QStringLiteral(".zip"),
                                                           Qt::CaseInsensitive);
    bool ok = writeBytes(smil, ToGbk(text));
    if (ok && ZipFiles(zip, uploads))
        ok = upload(remote, zip);
    QFile::remove(zip);
    if (!SaveUtf8File(text, smil))
        ok = false;
    if (!ok)
        return false;
    if (content)
        *content = remote + QFileInfo(smil).fileName() + QLatin1Char('~') + MmsTitle(title);
    return true;
}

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
    return QString();
}

QString TMmsSendSummary::Text() const
{
    QString t = QStringLiteral("发送完毕,共发送") + QString::number(Ok + Failed + Unknown) + QStringLiteral("条。成功") +
                QString::number(Ok) + QStringLiteral("条，失败") + QString::number(Failed) + QStringLiteral("条。");
    if (Unknown > 0)
        t += QStringLiteral("\r\n") + UnknownSummaryPart(Unknown) +
             QStringLiteral("（网关未答复，可能已发出），不会自动重发。");
    if (Unsent > 0)
        t += QStringLiteral("\r\n") + QString::number(Unsent) + QStringLiteral("条未发送保存在发件箱中。");
    return t;
}

QString SendLogRelativePath(const QDateTime& at)
{
    return QStringLiteral("SendLog/") + at.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') +
           at.toString(QStringLiteral("HHmmss")) + QString::number(at.time().msec()).rightJustified(2, QLatin1Char('0')) +
           QStringLiteral(".Tms");
}

TMmsSender::TMmsSender(TSms_API& api, QSqlDatabase db, TMmsSendHooks hooks)
    : api_(api), db_(std::move(db)), hooks_(std::move(hooks))
{
}

void TMmsSender::pump()
{
    if (hooks_.Pump)
        hooks_.Pump();
}

bool TMmsSender::takeOver(const QString& sign, const QSet<QString>& numbers, bool* taken, QString* path)
{
    *taken = false;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select MobilePhone from Vemra_MmsTelLst where TelPacketSign=?")))
        return false;
    q.bindValue(0, sign);
    if (!q.exec())
        return false;
    int count = 0;
    while (q.next()) {
        // A number left out of this send still waits for the old row.
        if (!numbers.contains(q.value(0).toString()))
            return true;
        ++count;
    }
    if (count == 0)
        return true;
    QSqlQuery row(db_);
    row.setForwardOnly(true);
    if (!row.prepare(QStringLiteral("select TMmsPath from Vemra_MmsSendLog where TelPacketSign=? and SendSign=?")))
        return false;
    row.bindValue(0, sign);
    row.bindValue(1, int(SignOutbox));
    if (!row.exec())
        return false;
    const QString oldPath = row.next() ? row.value(0).toString().trimmed() : QString();
    row.finish();
    // Only a packet still waiting: one claimed, sent or deleted meanwhile is not ours to take.
    QSqlQuery del(db_);
    if (!del.prepare(QStringLiteral("delete from Vemra_MmsSendLog where TelPacketSign=? and SendSign=?")))
        return false;
    del.bindValue(0, sign);
    del.bindValue(1, int(SignOutbox));
    if (!del.exec())
        return false;
    if (del.numRowsAffected() < 1)
        return true;
    QSqlQuery tels(db_);
    if (!tels.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?")))
        return false;
    tels.bindValue(0, sign);
    if (!tels.exec())
        return false;
    *taken = true;
    *path = oldPath;
    return true;
}

bool TMmsSender::storeAll(const QList<TPacket>& packets, const QString& path, QStringList* releasedPaths,
                          int* takenOver)
{
    if (!db_.transaction())
        return false;
    QSqlQuery tel(db_);
    QSqlQuery one(db_);
    QSqlQuery many(db_);
    bool ok = tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)")) &&
              one.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, MobilePhone, TMmsPath, TelPacketSign) "
                                         "values (1, ?, ?, ?)")) &&
              many.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign) "
                                          "values (?, ?, ?)"));
    for (const TPacket& p : packets) {
        if (!ok)
            break;
        tel.bindValue(1, p.Sign);
        for (const QString& n : p.Numbers) {
            tel.bindValue(0, n);
            if (!tel.exec()) {
                ok = false;
                break;
            }
        }
        QSqlQuery& log = p.Numbers.size() == 1 ? one : many;
        if (p.Numbers.size() == 1) {
            log.bindValue(0, p.Numbers.first().left(15));
        } else {
            log.bindValue(0, int(p.Numbers.size()));
        }
        log.bindValue(1, path);
        log.bindValue(2, p.Sign);
        ok = ok && log.exec();
        pump();
    }
    if (ok && !TakeOver.isEmpty()) {
        QSet<QString> all;
        for (const TPacket& p : packets)
            for (const QString& n : p.Numbers)
                all.insert(n);
        for (const QString& sign : TakeOver) {
            bool taken = false;
            QString old;
            if (!takeOver(sign, all, &taken, &old)) {
                DebugOut(QStringLiteral("Take over of outbox packet ") + sign + QStringLiteral(" error"));
                ok = false;
                break;
            }
            if (!taken)
                continue;
            ++*takenOver;
            if (!old.isEmpty())
                *releasedPaths << old;
        }
    }
    if (!ok) {
        DebugOut(QStringLiteral("Insert into Vemra_MmsSendLog error ") + tel.lastError().text() + one.lastError().text() +
                 many.lastError().text());
        db_.rollback();
        return false;
    }
    return db_.commit();
}

bool TMmsSender::settleAndClaim(const QString& claimSign)
{
    const bool tx = db_.transaction();
    if (!settleSign_.isEmpty()) {
        const QString sql = QStringLiteral("update Vemra_MmsSendLog set SendSign=:a1 where TelPacketSign=:a2");
        DebugOut(sql);
        QSqlQuery q(db_);
        q.prepare(sql);
        q.bindValue(QStringLiteral(":a1"), settleTo_);
        q.bindValue(QStringLiteral(":a2"), settleSign_);
        q.exec(); // a row left claimed only reads as of unknown outcome
        settleSign_.clear();
    }
    bool claimed = false;
    if (!claimSign.isEmpty()) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("update Vemra_MmsSendLog set SendSign=:a1 where TelPacketSign=:a2 and SendSign=:a3"));
        q.bindValue(QStringLiteral(":a1"), int(SignHandedOver));
        q.bindValue(QStringLiteral(":a2"), claimSign);
        q.bindValue(QStringLiteral(":a3"), int(SignOutbox));
        claimed = q.exec() && q.numRowsAffected() == 1;
    }
    if (tx && !db_.commit()) {
        db_.rollback();
        return false;
    }
    return claimed;
}

TMmsSender::TOutcome TMmsSender::SendPacket(const QString& content, const QString& numbersText, const QString& sign,
                                            int pkgNum, int pkgCount)
{
    // The claim is committed before the request: after a crash the packet reads as handed over.
    if (!sign.isEmpty() && !settleAndClaim(sign))
        return TOutcome::NotClaimed;
    TOutcome outcome = TOutcome::Refused;
    try {
        TSend_Re re;
        api_.SendSms(content, numbersText, re, 1, 1, BatchNum, pkgNum, pkgCount, QString(), QString());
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
    if (outcome != TOutcome::Unknown && !sign.isEmpty()) {
        settleSign_ = sign;
        settleTo_ = outcome == TOutcome::Sent ? SignSent : SignFailed;
    }
    return outcome;
}

TMmsSendSummary TMmsSender::Send(const QStringList& numbers, const QString& content, const QDateTime& at)
{
    TMmsSendSummary sum;
    sum.TMmsPath = SendLogRelativePath(at);
    const int count = int(numbers.size());
    QList<TPacket> packets;
    packets.reserve((count + SmsPackageSize - 1) / SmsPackageSize);
    for (int p = 0; p < count; p += SmsPackageSize) {
        TPacket packet;
        const int end = qMin(count, p + SmsPackageSize);
        for (int i = p; i < end; ++i) {
            const QString& n = numbers[i];
            if (n.isEmpty())
                continue;
            packet.Text += n + QLatin1Char(',');
            packet.Numbers << n;
        }
        // A packet of empty entries has nobody to reach and takes no packet number.
        if (packet.Numbers.isEmpty())
            continue;
        packet.Sign = QUuid::createUuid().toString(QUuid::WithBraces);
        packet.LastPosition = end;
        packets << packet;
    }
    if (packets.isEmpty())
        return sum;

    // The package first, then every row: an outbox row always has its package.
    const QString target = AppPath() + sum.TMmsPath;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!ZipFiles(target, ListFiles(TempPath()))) {
        sum.Stored = false;
        return sum;
    }
    DebugOut(QStringLiteral("彩信发送记录文件保存成功！"));
    QStringList released;
    int takenOver = 0;
    if (!storeAll(packets, sum.TMmsPath, &released, &takenOver)) {
        QFile::remove(target);
        sum.Stored = false;
        return sum;
    }
    sum.TakenOver = takenOver;
    // An old copy goes only once no row of its send names it.
    for (const QString& old : released)
        RemoveUnnamedPackage(db_, old);

    const int pkgCount = int(packets.size());
    for (int k = 0; k < pkgCount; ++k) {
        const TPacket& p = packets[k];
        pump();
        const int n = int(p.Numbers.size());
        switch (SendPacket(content, p.Text, p.Sign, k + 1, pkgCount)) {
        case TOutcome::Sent:
            sum.Ok += n;
            break;
        case TOutcome::Refused:
            sum.Failed += n;
            break;
        case TOutcome::Unknown:
            sum.Unknown += n;
            break;
        case TOutcome::NotClaimed:
            sum.Unsent += n;
            break;
        }
        if (hooks_.Progress)
            hooks_.Progress(p.LastPosition, count);
    }
    settleAndClaim(QString());
    return sum;
}

} // namespace Zimbrel
