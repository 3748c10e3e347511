/*
 * Opens, checks, installs and queries the phone-location SQLite file, keeping every use within a
 * cap on value length and a deadline on statements. OpenPhoneDb sets the length cap and a
 * progress-handler deadline before the connection's first read. It then removes that handler and
 * runs PhoneDbShapeRefusal, which refuses views, triggers, a MobileInfo that is not a plain table,
 * or missing plain columns. CheckPhoneDbFile adds a scan for oversize values and an integrity
 * check under the longer PhoneDbCheckMs. InstallPhoneDb runs that check before it touches the live
 * file. LookupPhoneSegment sets the cap and a fresh deadline on every call.
 */
#include "core/PhoneDbUpdate.h"

#include "core/DM.h"
#include "core/DbPump.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SelfUpdate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <sqlite3.h>

namespace {
// The reasons handed back when a statement was stopped by the deadline or by the length cap, in
// place of the database's own error text.
const QString kTimedOut = QStringLiteral("归属地数据文件查询超时");
const QString kTooLong = QStringLiteral("归属地数据文件中的数据过长");

// No value read from the connection may be longer than a location needs.
void LimitValues(const QSqlDatabase& db)
{
    // When SqliteHandle gives no handle, nothing is capped. The cap holds for the whole connection
    // from then on, not only for the next statement.
    if (sqlite3* h = SqliteHandle(db))
        sqlite3_limit(h, SQLITE_LIMIT_LENGTH, PhoneDbMaxValueBytes);
}

// Every statement on the connection stops once ms have passed, for as long as it lives.
class TTimeBound {
public:
    // The clock starts here, so ms is one budget for all statements run while this object lives,
    // not for each. SQLite calls tick about every 1000 steps, and a nonzero return aborts the
    // running statement.
    TTimeBound(const QSqlDatabase& db, int ms) : h_(SqliteHandle(db)), ms_(ms)
    {
        clock_.start();
        if (h_)
            sqlite3_progress_handler(h_, 1000, &TTimeBound::tick, this);
    }
    // Clears the handler so that no later statement calls tick on a destroyed object. This also
    // clears any other progress handler the connection had, since a connection holds only one.
    ~TTimeBound()
    {
        if (h_)
            sqlite3_progress_handler(h_, 0, nullptr, nullptr);
    }
    // Copies are refused because the handler holds this object's address.
    TTimeBound(const TTimeBound&) = delete;
    TTimeBound& operator=(const TTimeBound&) = delete;
    bool Expired() const { return clock_.hasExpired(ms_); }

    // Our own reason for a statement that failed: its time ran out, a value was too
    // long, or what the database said.
    QString Reason(const QSqlQuery& q) const
    {
        // Expiry is tested first, so a statement the handler aborted is reported as timed out
        // rather than with the interrupt error SQLite gives it.
        if (Expired())
            return kTimedOut;
        if (SqliteResultCode(q.lastError()) == SQLITE_TOOBIG)
            return kTooLong;
        return DbErrorText(q.lastError()).trimmed();
    }

private:
    static int tick(void* self) { return static_cast<TTimeBound*>(self)->Expired() ? 1 : 0; }
    sqlite3* h_;
    int ms_;
    QElapsedTimer clock_;
};

const QStringList kColumns = {QStringLiteral("segment"), QStringLiteral("province"), QStringLiteral("city")};
const QStringList kColumnNames = {QStringLiteral("号码段"), QStringLiteral("省份"), QStringLiteral("城市")};
} // namespace

QString PhoneDbShapeRefusal(QSqlDatabase db)
{
    TTimeBound bound(db, PhoneLookupMs);
    QSqlQuery q(db);
    // Only a plain table answers a look-up in the time of one read: a view can run
    // without end, a virtual table runs code of its own.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where type in ('view','trigger')")) || !q.next())
        return QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
    // Any view or trigger anywhere in the file refuses it, even one unrelated to MobileInfo.
    if (q.value(0).toLongLong() > 0)
        return QStringLiteral("归属地数据文件含有视图或触发器");
    // Names are matched in lower case, since SQLite compares them that way. Any entry of that name
    // that is not a table, an index included, refuses the file, and exactly one table must remain.
    if (!q.exec(QStringLiteral("select type,sql from sqlite_master where lower(name)='mobileinfo'")))
        return QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
    int tables = 0;
    while (q.next()) {
        const bool table = q.value(0).toString() == QLatin1String("table");
        const QString sql = q.value(1).toString().simplified();
        if (!table || sql.startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive))
            return QStringLiteral("归属地数据文件的号码段表不是普通数据表");
        ++tables;
    }
    // q.next() also returns false on an error such as the deadline; lastError tells that apart
    // from the plain end of the rows.
    if (q.lastError().isValid())
        return QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
    if (tables != 1)
        return QStringLiteral("归属地数据文件缺少号码段表");
    // table_xinfo also lists hidden and generated columns, and only those with hidden 0 count as
    // plain. Names are lowered because column names compare case-insensitively.
    if (!q.exec(QStringLiteral("pragma table_xinfo(MobileInfo)")))
        return QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
    QSet<QString> plain;
    while (q.next())
        if (q.value(QStringLiteral("hidden")).toInt() == 0)
            plain.insert(q.value(QStringLiteral("name")).toString().toLower());
    if (q.lastError().isValid())
        return QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
    // kColumns and kColumnNames run in parallel, so index i names the missing column i in the
    // message.
    for (int i = 0; i < kColumns.size(); ++i)
        if (!plain.contains(kColumns[i]))
            return QStringLiteral("归属地数据文件的号码段表缺少字段：") + kColumnNames[i];
    return {};
}

QSqlDatabase OpenPhoneDb(const QString& path, const QString& connectionName)
{
    // Started before the open, so reading the schema during the open already counts against
    // PhoneLookupMs.
    QElapsedTimer started;
    started.start();
    QSqlDatabase db = OpenDatabase(path, connectionName, true, 5000, [&started](const QSqlDatabase& opened) {
        // Before the first read: even the file's schema is read within the bounds.
        LimitValues(opened);
        if (sqlite3* h = SqliteHandle(opened))
            sqlite3_progress_handler(
                h, 1000, [](void* clock) { return static_cast<QElapsedTimer*>(clock)->hasExpired(PhoneLookupMs) ? 1 : 0; },
                &started);
    });
    // The handler set during the open points at the local clock started, so it is cleared as soon
    // as the open returns.
    if (sqlite3* h = SqliteHandle(db))
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
    // PhoneDbShapeRefusal makes its own TTimeBound, so its deadline starts afresh here.
    const QString why = PhoneDbShapeRefusal(db);
    if (!why.isEmpty()) {
        // The handle is dropped before CloseDatabase so that no copy of the connection is still in
        // use when it is removed.
        db = QSqlDatabase();
        CloseDatabase(connectionName);
        throw EDbError(why);
    }
    return db;
}

bool CheckPhoneDbFile(const QString& path, QString* why)
{
    // A fresh UUID in the name keeps this connection apart from the live location connection and
    // from any other check running at the same time.
    const QString name = QStringLiteral("phonecheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    try {
        QSqlDatabase db = OpenPhoneDb(path, name);
        {
            TTimeBound bound(db, PhoneDbCheckMs);
            QSqlQuery q(db);
            // Every value within the bound, so no later look-up meets one past it;
            // first, as a value past it stops the scan before it is read.
            q.prepare(QStringLiteral("select count(*) from MobileInfo where length(cast(segment as blob))>:a1 "
                                     "or length(cast(province as blob))>:a1 or length(cast(city as blob))>:a1"));
            // The three comparisons share the one placeholder. The cast to blob makes length count
            // bytes, matching the byte cap on the connection.
            q.bindValue(QStringLiteral(":a1"), PhoneDbMaxValueBytes);
            if (!q.exec() || !q.next())
                reason = bound.Reason(q);
            else if (q.value(0).toLongLong() > 0)
                reason = kTooLong;
            // The integrity check runs only once no value is oversize, and it shares the same
            // 30-second bound with the scan.
            if (reason.isEmpty()) {
                if (!q.exec(QStringLiteral("pragma integrity_check")) || !q.next())
                    reason = QStringLiteral("归属地数据文件无法读取：") + bound.Reason(q);
                else if (q.value(0).toString() != QLatin1String("ok"))
                    reason = QStringLiteral("归属地数据文件已损坏");
            }
        }
        db = QSqlDatabase();
    } catch (const EDbError& e) {
        // A refusal from OpenPhoneDb arrives here with its reason as the message.
        reason = e.Message();
    }
    // Reached on both paths, after db has been released, so the temporary connection never
    // outlives the check.
    CloseDatabase(name);
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool InstallPhoneDb(const QString& tmp, const QString& target, QString* why)
{
    QString reason;
    // Nothing on the live side is touched until tmp has passed. A refused tmp is deleted.
    if (!CheckPhoneDbFile(tmp, &reason)) {
        QFile::remove(tmp);
        if (why)
            *why = reason;
        return false;
    }
    if (DM)
        DM->CloseTelAddr();
    // tmp is deleted on this failure too, so no half-installed download is left behind.
    if (!SwapInFile(tmp, target)) {
        QFile::remove(tmp);
        if (why)
            *why = QStringLiteral("无法替换文件：") + target;
        return false;
    }
    return true;
}

bool LookupPhoneSegment(QSqlDatabase db, const QString& number, QString& province, QString& city)
{
    // The cap and the deadline are set on each call, because db need not have come from
    // OpenPhoneDb.
    LimitValues(db);
    TTimeBound bound(db, PhoneLookupMs);
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("select province,city from MobileInfo where segment=:a1")))
        throw EDbError(bound.Reason(q));
    // Only the first seven characters after trimming are matched: " 13800138000" looks up
    // "1380013". A shorter number is matched whole.
    q.bindValue(QStringLiteral(":a1"), number.trimmed().left(7));
    if (!q.exec())
        throw EDbError(bound.Reason(q));
    // No row and no error means an unknown segment. An error while stepping, such as the deadline
    // or an oversize value, throws instead.
    if (!q.next()) {
        if (q.lastError().isValid())
            throw EDbError(bound.Reason(q));
        return false;
    }
    province = q.value(0).toString().trimmed();
    city = q.value(1).toString().trimmed();
    return true;
}
