#include "PhoneDbFiles.h"

#include "core/Schema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

void MakePhoneDb(const QString& path, const QStringList& statements)
{
    QFile::remove(path);
    const QString conn = QStringLiteral("make-phone-db");
    {
        QSqlDatabase db = OpenDatabase(path, conn, false);
        QSqlQuery q(db);
        for (const QString& s : statements)
            EXPECT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
        // One file, no log beside it, as a download delivers it.
        q.exec(QStringLiteral("pragma journal_mode=delete"));
    }
    CloseDatabase(conn);
}

QStringList EndlessViewSchema()
{
    return {QStringLiteral("create view MobileInfo as with recursive n(x) as (select 1 union all select x+1 from n) "
                           "select 'x'||x as segment, 'p' as province, 'c' as city from n")};
}

QStringList SoundPhoneDbSchema()
{
    return {QStringLiteral("create table MobileInfo (segment text, province text, city text)"),
            QStringLiteral("create index IX_MobileInfo_Segment on MobileInfo(segment)"),
            QStringLiteral("insert into MobileInfo values('1380013','北京','北京')")};
}

QStringList TriggerPhoneDbSchema()
{
    return SoundPhoneDbSchema() << QStringLiteral("create table L (x)")
                                << QStringLiteral("create trigger t after insert on MobileInfo begin insert into L values(1); end");
}
