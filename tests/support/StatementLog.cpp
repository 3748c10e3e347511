#include "StatementLog.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace {
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}
} // namespace

StatementLog::StatementLog(QSqlDatabase db) : db_(db), con_(handleOf(db))
{
    if (con_) {
        sqlite3_trace_v2(static_cast<sqlite3*>(con_), SQLITE_TRACE_STMT, &StatementLog::trace, this);
        // SQLite asks the authorizer while it compiles a statement, never while it runs one.
        sqlite3_set_authorizer(static_cast<sqlite3*>(con_), &StatementLog::authorize, this);
    }
}

StatementLog::~StatementLog()
{
    if (con_ && db_.isOpen() && handleOf(db_) == con_) {
        sqlite3_trace_v2(static_cast<sqlite3*>(con_), 0, nullptr, nullptr);
        sqlite3_set_authorizer(static_cast<sqlite3*>(con_), nullptr, nullptr);
    }
}

int StatementLog::authorize(void* self, int action, const char* a, const char*, const char*, const char* trigger)
{
    const bool writes = action == SQLITE_INSERT || action == SQLITE_DELETE || action == SQLITE_UPDATE;
    if (writes && a && !trigger)
        ++static_cast<StatementLog*>(self)->prepared_[QString::fromUtf8(a).toLower()];
    return SQLITE_OK;
}

int StatementLog::trace(unsigned type, void* self, void* statement, void* text)
{
    // Statements of triggers come as comments: the statement that fired them is logged.
    if (type == SQLITE_TRACE_STMT && text && qstrncmp(static_cast<const char*>(text), "--", 2) != 0)
        static_cast<StatementLog*>(self)->statements_
            << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}

int StatementLog::Count(const QString& contains) const
{
    int n = 0;
    for (const QString& s : statements_)
        if (s.contains(contains, Qt::CaseInsensitive))
            ++n;
    return n;
}

QString StatementLog::Plan(const QString& sql) const
{
    auto* con = db_.isOpen() ? handleOf(db_) : nullptr;
    if (!con)
        return QStringLiteral("no SQLite connection");
    sqlite3_stmt* st = nullptr;
    const QByteArray text = ("explain query plan " + sql).toUtf8();
    if (sqlite3_prepare_v2(con, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        return QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(con));
    QStringList steps;
    while (sqlite3_step(st) == SQLITE_ROW)
        steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return steps.join(QLatin1Char('\n'));
}
