#include "mmstool/MmsSend.h"

#include "core/Public.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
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
    return QStringLiteral("发送完毕,共发送") + QString::number(Ok + Failed) + QStringLiteral("条。成功") +
           QString::number(Ok) + QStringLiteral("条，失败") + QString::number(Failed) + QStringLiteral("条。");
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

bool TMmsSender::storePacket(const QStringList& numbers, const QString& sign, const QString& path)
{
    if (!db_.transaction())
        return false;
    QSqlQuery tel(db_);
    tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
    tel.bindValue(1, sign);
    for (const QString& n : numbers) {
        tel.bindValue(0, n);
        if (!tel.exec()) {
            db_.rollback();
            return false;
        }
    }
    QSqlQuery log(db_);
    if (numbers.size() == 1) {
        log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, MobilePhone, TMmsPath, TelPacketSign) "
                                   "values (:a1, :a2, :a3, :a4)"));
        log.bindValue(QStringLiteral(":a1"), 1);
        log.bindValue(QStringLiteral(":a2"), numbers.first().left(15));
        log.bindValue(QStringLiteral(":a3"), path);
        log.bindValue(QStringLiteral(":a4"), sign);
    } else {
        log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign) "
                                   "values (:a1, :a2, :a3)"));
        log.bindValue(QStringLiteral(":a1"), int(numbers.size()));
        log.bindValue(QStringLiteral(":a2"), path);
        log.bindValue(QStringLiteral(":a3"), sign);
    }
    if (!log.exec()) {
        db_.rollback();
        return false;
    }
    return db_.commit();
}

bool TMmsSender::SendPacket(const QString& content, const QString& numbersText, const QString& sign, int pkgNum,
                            int pkgCount)
{
    bool ok = false;
    try {
        TSend_Re re;
        api_.SendSms(content, numbersText, re, 1, 1, BatchNum, pkgNum, pkgCount, QString(), QString());
        ok = re.replyCode == 1;
    } catch (...) {
        ok = false;
    }
    if (!sign.isEmpty()) {
        const QString sql = QStringLiteral("update Vemra_MmsSendLog set SendSign=:a1 where TelPacketSign=:a2");
        DebugOut(sql);
        QSqlQuery q(db_);
        q.prepare(sql);
        q.bindValue(QStringLiteral(":a1"), ok ? 2 : 3);
        q.bindValue(QStringLiteral(":a2"), sign);
        q.exec();
    }
    return ok;
}

TMmsSendSummary TMmsSender::Send(const QStringList& numbersIn, const QString& content, const QDateTime& at)
{
    const QStringList numbers = numbersIn; // the window's list may change while this runs
    TMmsSendSummary sum;
    sum.TMmsPath = SendLogRelativePath(at);
    const int count = int(numbers.size());
    const int pkgCount = (count + SmsPackageSize - 1) / SmsPackageSize;
    int pkgNum = 0;
    QStringList packet;
    QString text;
    auto flush = [&] {
        ++pkgNum;
        if (packet.isEmpty())
            return; // a packet of empty entries has nobody to reach
        const QString sign = QUuid::createUuid().toString(QUuid::WithBraces);
        // The rows are committed before the request, so a crash leaves them in the outbox.
        if (!storePacket(packet, sign, sum.TMmsPath))
            DebugOut(QStringLiteral("Insert into Vemra_MmsSendLog error"));
        if (SendPacket(content, text, sign, pkgNum, pkgCount))
            sum.Ok += int(packet.size());
        else
            sum.Failed += int(packet.size());
        packet.clear();
        text.clear();
    };
    for (int i = 0; i < count; ++i) {
        if (hooks_.Progress)
            hooks_.Progress(i + 1, count);
        if (hooks_.Pump)
            hooks_.Pump();
        const QString& n = numbers[i];
        if (!n.isEmpty()) {
            text += n + QLatin1Char(',');
            packet << n;
        }
        if ((i + 1) % SmsPackageSize == 0)
            flush();
    }
    if (!packet.isEmpty())
        flush();
    const QString target = AppPath() + sum.TMmsPath;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (ZipFiles(target, ListFiles(TempPath())))
        DebugOut(QStringLiteral("彩信发送记录文件保存成功！"));
    return sum;
}

} // namespace Zimbrel
