#include "DbLockHolder.h"

#include "core/Schema.h"

#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

DbLockHolder::DbLockHolder(const QString& path, int busyMs)
    : conn_(QStringLiteral("Holder")), db_(OpenDatabase(path, conn_, false, busyMs))
{
}

DbLockHolder::~DbLockHolder()
{
    Release();
    db_ = QSqlDatabase();
    CloseDatabase(conn_);
}

void DbLockHolder::Take(int releaseAfterMs)
{
    if (taken_)
        return;
    taken_ = true;
    held_ = QSqlQuery(db_).exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (held_ && releaseAfterMs >= 0)
        QTimer::singleShot(releaseAfterMs, &timers_, [this] { Release(); });
}

void DbLockHolder::Release()
{
    if (held_)
        QSqlQuery(db_).exec(QStringLiteral("COMMIT"));
    held_ = false;
}

int DbLockHolder::Scalar(const QString& sql) const
{
    QSqlQuery q(db_);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

bool DbLockHolder::Exec(const QString& sql) const
{
    return QSqlQuery(db_).exec(sql);
}
