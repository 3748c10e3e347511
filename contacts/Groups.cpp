/*
 * Keeps the contact group tree: TCustomerGroupType rows (id, parent, name) form the tree and
 * TCustomerGroupInfo rows link contacts to groups. TGroupStore reads and edits both tables, and
 * each write runs under a TUserWrite that is committed only after its last statement. CurrentGroup
 * holds one selection for the whole process. ParseIdLines turns text into ids, and
 * RefillNameInitials fills TCustomer.FFistAlphabet from NameInitial.
 */
#include "contacts/Groups.h"
#include "core/Public.h"

#include "contacts/CustomerRules.h"
#include <QSqlError>

#include "contacts/ContactsSql.h"

TGroupSelection& CurrentGroup()
{
    // The function-local static is built on the first call and shared by every caller.
    static TGroupSelection selection;
    return selection;
}

void ResetCurrentGroup()
{
    // The selection is overwritten in place, so references returned earlier by CurrentGroup stay
    // valid.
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
    TUserWrite tr(db_);
    QSqlQuery q = RunSql(db_, "insert into TCustomerGroupType(FName,FParentID) values(:a1,:a2)",
                         {{":a1", name}, {":a2", parentId}});
    // The id comes from the driver's lastInsertId. If the driver reports none, the invalid
    // QVariant converts to 0.
    const qint64 id = q.lastInsertId().toLongLong();
    tr.Commit();
    return id;
}

void TGroupStore::Rename(qint64 id, const QString& name) const
{
    TUserWrite tr(db_);
    RunSql(db_, "update TCustomerGroupType set FName=:a2 where FCGTID=:a1", {{":a1", id}, {":a2", name}});
    tr.Commit();
}

void TGroupStore::Delete(qint64 id) const
{
    TUserWrite tr(db_);
    // Child groups are not touched and still point at this id; HasChildren lets a caller check for
    // them first.
    RunSql(db_, "delete from TCustomerGroupType where FCGTID=:a1", {{":a1", id}});
    RunSql(db_, "delete from TCustomerGroupInfo where FGroupID=:a1", {{":a1", id}});
    tr.Commit();
}

void TGroupStore::MoveOrCopy(int mode, const QList<qint64>& contactIds, const QList<qint64>& tickedGroups,
                             qint64 sourceGroup) const
{
    TUserWrite tr(db_);
    for (qint64 g : tickedGroups) {
        if (g == 0)
            continue; // the root stands for all contacts, not a group
        for (qint64 c : contactIds) {
            // Checking each contact and group pair first keeps membership rows unique. This costs
            // one count query per pair.
            QSqlQuery q = RunSql(db_, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                                 {{":a1", c}, {":a2", g}});
            const bool there = q.next() && q.value(0).toLongLong() > 0;
            // The count result is released before the insert runs on the same connection.
            q.finish();
            if (!there)
                RunSql(db_, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)", {{":a1", c}, {":a2", g}});
        }
        // For example, moving contacts out of group 3 with groups 0 and 5 ticked skips 0, adds the
        // contacts to 5, and removes their rows in group 3.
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
    // For example, "12\n abc\n\n 34 " yields [12, 34], because lines that fail toLongLong are
    // dropped.
    for (const QString& l : lines.split(QLatin1Char('\n'))) {
        bool ok = false;
        const qint64 v = l.trimmed().toLongLong(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

void TGroupStore::DeleteWithContacts(qint64 id) const
{
    TUserWrite tr(db_);
    // The subquery finds members through the group's own membership rows, so those rows are
    // deleted last. Deleting them earlier would leave the first two statements matching nothing.
    const QString members = QStringLiteral("select FCustomerID from TCustomerGroupInfo where FGroupID=:a1");
    RunSql(db_, "delete from TCustomer where FCID in (" + members + ")", {{":a1", id}});
    RunSql(db_, "delete from TCustomerGroupInfo where FCustomerID in (" + members + ") and FGroupID<>:a1", {{":a1", id}});
    RunSql(db_, "delete from TCustomerGroupType where FCGTID=:a1", {{":a1", id}});
    RunSql(db_, "delete from TCustomerGroupInfo where FGroupID=:a1", {{":a1", id}});
    tr.Commit();
}

bool TGroupStore::HasChildren(qint64 id) const
{
    QSqlQuery q = RunSql(db_, "select count(*) from TCustomerGroupType where FParentID=:a1", {{":a1", id}});
    // Only direct children are counted.
    return q.next() && q.value(0).toInt() > 0;
}

int RefillNameInitials(QSqlDatabase db, const std::function<void(int, int)>& progress)
{
    QList<QPair<qint64, QString>> todo;
    {
        // All candidates are gathered first, and the read query closes with this block before the
        // write transaction opens. Names that are blank only after trimming are filtered out here.
        QSqlQuery q = RunSql(db, "select FCID,FName,FFistAlphabet from TCustomer where FName<>:a1", {{":a1", QStringLiteral("")}});
        while (q.next())
            if (q.value(2).toString().trimmed().isEmpty() && !q.value(1).toString().trimmed().isEmpty())
                todo.append({q.value(0).toLongLong(), q.value(1).toString().trimmed()});
    }
    TUserWrite tr(db);
    QSqlQuery up(db);
    // A single prepared update is reused for every row.
    up.prepare(QStringLiteral("update TCustomer set FFistAlphabet=:a1 where FCID=:a2"));
    for (int i = 0; i < todo.size(); ++i) {
        up.bindValue(QStringLiteral(":a1"), NameInitial(todo[i].second));
        up.bindValue(QStringLiteral(":a2"), todo[i].first);
        // A failed row throws before Commit is reached.
        if (!up.exec())
            throw ESqlError(DbErrorText(up.lastError()));
        // For example, 3 rows report (1,3), (2,3) and (3,3).
        if (progress)
            progress(i + 1, int(todo.size()));
    }
    tr.Commit();
    return int(todo.size());
}
