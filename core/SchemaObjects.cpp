#include "core/SchemaObjects.h"

#include "core/Public.h"
#include "core/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>

namespace {

QString kindText(const QString& type)
{
    if (type == QLatin1String("table"))
        return QStringLiteral("数据表");
    if (type == QLatin1String("index"))
        return QStringLiteral("索引");
    if (type == QLatin1String("trigger"))
        return QStringLiteral("触发器");
    return QStringLiteral("视图");
}

QString said(const TSchemaObject& o) { return kindText(o.type) + QLatin1Char(' ') + o.name; }

// A table's columns and constraints, in any order: a file of an older build got its
// later columns appended by the upgrade, a new one has them in place.
QStringList tableParts(const TSchemaObject& t)
{
    const QString sql = t.sql.simplified();
    const qsizetype open = sql.indexOf(QLatin1Char('('));
    if (open < 0 || !sql.endsWith(QLatin1Char(')')))
        return {};
    const QString head = sql.left(open).trimmed();
    if (head.compare(QStringLiteral("CREATE TABLE ") + t.name, Qt::CaseSensitive) != 0)
        return {};
    QStringList parts = sql.mid(open + 1, sql.size() - open - 2).split(QStringLiteral(", "));
    for (QString& p : parts)
        p = p.trimmed();
    std::sort(parts.begin(), parts.end());
    return parts;
}

bool sameObject(const TSchemaObject& a, const TSchemaObject& b)
{
    if (a.type != b.type || a.name.compare(b.name, Qt::CaseInsensitive) != 0)
        return false;
    if (a.type == QLatin1String("table")) {
        const QStringList pa = tableParts(a);
        return !pa.isEmpty() && pa == tableParts(b);
    }
    return a.table.compare(b.table, Qt::CaseInsensitive) == 0 && a.sql.simplified() == b.sql.simplified();
}

const TSchemaObject* findOwn(const QString& type, const QString& name)
{
    for (const TSchemaObject& o : ProgramSchemaObjects())
        if (o.type == type && o.name.compare(name, Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

bool isOwn(const TSchemaObject& o)
{
    const TSchemaObject* own = findOwn(o.type, o.name);
    return own && sameObject(*own, o);
}

struct TProgramSchema {
    QList<TSchemaObject> objects;
    QStringList stepTables;  // the tables Vemra's schema step makes
};

TProgramSchema buildProgramObjects()
{
    const QString conn = QStringLiteral("ownschema-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    TProgramSchema out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open())
            throw EDbError(DbErrorText(db.lastError()));
        // What each program makes in a file: Vemra's schema step, its scratch table and
        // its replay's keys, Zimbrel's tables with their indexes.
        EnsureMainSchema(db);
        for (const TSchemaObject& o : ReadSchemaObjects(db))
            if (o.type == QLatin1String("table"))
                out.stepTables << o.name;
        CreateTempTable(db);
        for (const QString& sql : {OwedWrittenTableSql, OwedPassesTableSql, ToolVersionTableSql, ToolSendLogTableSql, ToolTelLstTableSql,
                                   ToolTelLstIndexSql, ToolSendLogIndexSql})
            ExecSql(db, sql);
        out.objects = ReadSchemaObjects(db);
    }
    QSqlDatabase::removeDatabase(conn);
    return out;
}

void dropObject(QSqlDatabase db, const TSchemaObject& o)
{
    // The name comes from the file: quoted as an identifier, never pasted raw.
    QString quoted = o.name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    ExecSql(db, QStringLiteral("DROP ") + o.type.toUpper() + QStringLiteral(" IF EXISTS \"") + quoted +
                    QLatin1Char('"'));
}

bool hasTable(const QList<TSchemaObject>& objects, const QString& table)
{
    return std::any_of(objects.begin(), objects.end(), [&](const TSchemaObject& o) {
        return o.type == QLatin1String("table") && o.name.compare(table, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QList<TSchemaObject> ReadSchemaObjects(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select type,name,tbl_name,sql from sqlite_master")))
        throw EDbError(DbErrorText(q.lastError()));
    QList<TSchemaObject> out;
    while (q.next()) {
        TSchemaObject o{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
        // SQLite's own: the indexes of keys and unique columns (no text of their own:
        // they go and come with their table's definition), its key counter and its
        // statistics. Only these: a file may carry anything under a reserved name.
        if (o.type == QLatin1String("index") && q.value(3).isNull())
            continue;
        if (o.type == QLatin1String("table") &&
            QStringList{QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_stat1"), QStringLiteral("sqlite_stat4")}
                .contains(o.name, Qt::CaseInsensitive))
            continue;
        out << o;
    }
    if (q.lastError().isValid())
        throw EDbError(DbErrorText(q.lastError()));
    return out;
}

namespace {
const TProgramSchema& programSchema()
{
    static const TProgramSchema schema = buildProgramObjects();
    return schema;
}
} // namespace

const QList<TSchemaObject>& ProgramSchemaObjects() { return programSchema().objects; }

QString MissingTableText(const QString& table)
{
    return QStringLiteral("不是本系统的数据库文件（缺少数据表 %1）").arg(table);
}

TSchemaCleanup KeepOnlyProgramSchema(QSqlDatabase db)
{
    TSchemaCleanup r;
    const int version = MainSchemaVersion(db);
    if (version > SchemaVersion) {
        r.Refusal = QStringLiteral("数据库文件由更新版本的程序创建（版本 ") + QString::number(version) +
                    QStringLiteral("），本程序无法使用。");
        return r;
    }
    // Code of a stranger's goes before the program writes anything that could start it.
    for (const TSchemaObject& o : ReadSchemaObjects(db))
        if ((o.type == QLatin1String("trigger") || o.type == QLatin1String("view")) && !isOwn(o)) {
            dropObject(db, o);
            r.Dropped << said(o);
        }
    QList<TSchemaObject> objects = ReadSchemaObjects(db);
    for (const TTableDef& t : MainTables())
        if (TableDueAt(t.name, version) && !hasTable(objects, t.name)) {
            r.Refusal = MissingTableText(t.name);
            return r;
        }
    EnsureMainSchema(db);
    // A table an upgrade step made that the file's version says it has.
    objects = ReadSchemaObjects(db);
    for (const QString& table : programSchema().stepTables)
        if (!hasTable(objects, table)) {
            r.Refusal = MissingTableText(table);
            return r;
        }
    // Tables first: their indexes and triggers go with them.
    for (const TSchemaObject& o : ReadSchemaObjects(db)) {
        if (o.type != QLatin1String("table") || isOwn(o))
            continue;
        if (findOwn(o.type, o.name)) {
            r.Refusal = QStringLiteral("不是本系统的数据库文件（数据表 %1 的结构与本程序的不同）").arg(o.name);
            return r;
        }
        dropObject(db, o);
        r.Dropped << said(o);
    }
    for (const TSchemaObject& o : ReadSchemaObjects(db))
        if (o.type != QLatin1String("table") && !isOwn(o)) {
            dropObject(db, o);
            r.Dropped << said(o);
        }
    // The program's own indexes and triggers, where a stranger's stood in their place or
    // none was: made as the program makes them.
    objects = ReadSchemaObjects(db);
    for (const TSchemaObject& own : ProgramSchemaObjects()) {
        if (own.type == QLatin1String("table") || !hasTable(objects, own.table))
            continue;
        const bool there = std::any_of(objects.begin(), objects.end(), [&](const TSchemaObject& o) {
            return o.type == own.type && o.name.compare(own.name, Qt::CaseInsensitive) == 0;
        });
        if (!there)
            ExecSql(db, own.sql);
    }
    r.Dropped.removeDuplicates();
    return r;
}
