#include "core/PhoneDbUpdate.h"

#include "core/DM.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SelfUpdate.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool CheckPhoneDbFile(const QString& path, QString* why)
{
    const QString name = QStringLiteral("phonecheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    try {
        QSqlDatabase db = OpenDatabase(path, name, true);
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("pragma integrity_check")) || !q.next() ||
                q.value(0).toString() != QLatin1String("ok"))
                reason = QStringLiteral("归属地数据文件已损坏");
            else if (!q.exec(QStringLiteral("select segment,province,city from MobileInfo limit 1")))
                reason = QStringLiteral("归属地数据文件缺少数据表：") + DbErrorText(q.lastError()).trimmed();
        }
        db = QSqlDatabase();
    } catch (const EDbError& e) {
        reason = QStringLiteral("归属地数据文件无法打开：") + e.Message();
    }
    CloseDatabase(name);
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool InstallPhoneDb(const QString& tmp, const QString& target, QString* why)
{
    QString reason;
    if (!CheckPhoneDbFile(tmp, &reason)) {
        QFile::remove(tmp);
        if (why)
            *why = reason;
        return false;
    }
    if (DM)
        DM->CloseTelAddr();
    if (!SwapInFile(tmp, target)) {
        QFile::remove(tmp);
        if (why)
            *why = QStringLiteral("无法替换文件：") + target;
        return false;
    }
    return true;
}
