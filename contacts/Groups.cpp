#include "contacts/Groups.h"

#include "contacts/ContactsSql.h"

TGroupSelection& CurrentGroup()
{
    static TGroupSelection selection;
    return selection;
}

void ResetCurrentGroup()
{
    CurrentGroup() = TGroupSelection();
}

QList<TGroupRow> TGroupStore::Groups() const
{
    QSqlQuery q = RunSql(db_, "select FCGTID,FParentID,FName from TCustomerGroupType order by FCGTID");
    QList<TGroupRow> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString().trimmed()});
    return out;
}

qint64 TGroupStore::Add(const QString& name, qint64 parentId) const
{
    QSqlQuery q = RunSql(db_, "insert into TCustomerGroupType(FName,FParentID) values(:a1,:a2)",
                         {{":a1", name}, {":a2", parentId}});
    return q.lastInsertId().toLongLong();
}

void TGroupStore::Rename(qint64 id, const QString& name) const
{
    RunSql(db_, "update TCustomerGroupType set FName=:a2 where FCGTID=:a1", {{":a1", id}, {":a2", name}});
}

void TGroupStore::Delete(qint64 id) const
{
    TTransaction tr(db_);
    RunSql(db_, "delete from TCustomerGroupType where FCGTID=:a1", {{":a1", id}});
    RunSql(db_, "delete from TCustomerGroupInfo where FGroupID=:a1", {{":a1", id}});
    tr.Commit();
}

void TGroupStore::MoveOrCopy(int mode, const QList<qint64>& contactIds, const QList<qint64>& tickedGroups,
                             qint64 sourceGroup) const
{
    TTransaction tr(db_);
    for (qint64 g : tickedGroups) {
        if (g == 0)
            continue; // the root stands for all contacts, not a group
        for (qint64 c : contactIds) {
            QSqlQuery q = RunSql(db_, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                                 {{":a1", c}, {":a2", g}});
            const bool there = q.next() && q.value(0).toLongLong() > 0;
            q.finish();
            if (!there)
                RunSql(db_, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", c}, {":a2", g}});
        }
        if (mode == gmMove && g != sourceGroup) {
            for (qint64 c : contactIds)
                RunSql(db_, "delete from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                       {{":a1", c}, {":a2", sourceGroup}});
        }
    }
    tr.Commit();
}

QList<qint64> ParseIdLines(const QString& lines)
{
    QList<qint64> out;
    for (const QString& l : lines.split(QLatin1Char('\n'))) {
        bool ok = false;
        const qint64 v = l.trimmed().toLongLong(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}
