/*
 * Finds sets of contacts whose chosen columns hold equal values and deletes all but one member of
 * each set. Find reads the group-scoped contacts sorted by the chosen columns, so equal rows come
 * out adjacent, and each run of two or more becomes a TDuplicateSet with its members oldest first.
 * Surplus picks the members a keep order removes, and Run deletes them set by set. Detail and
 * DeleteMember work on the sets Find left in sets_, so Find must run first.
 */
#include "contacts/FilterCustomer.h"
#include "core/Public.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "core/CodeSets.h"

#include <QElapsedTimer>
#include <QSqlError>

#include <algorithm>

namespace {

// Null, empty text and the empty date 0000-00-00 all count as missing; a set holding any such
// value is spared.
bool NoValue(const QVariant& v)
{
    if (v.isNull())
        return true;
    const QString s = v.toString();
    return s.isEmpty() || s == EmptyDateText;
}

// Values of one row compare as the database groups them: missing apart from
// empty text, text by its exact characters, numbers by value.
bool SameValues(const QVariantList& a, const QVariantList& b)
{
    // Both lists hold one entry per chosen column. A non-text value is compared numerically, so 5
    // and 5.0 match, while the text 5 and the number 5 do not.
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].isNull() != b[i].isNull())
            return false;
        if (a[i].isNull())
            continue;
        const bool an = a[i].typeId() != QMetaType::QString, bn = b[i].typeId() != QMetaType::QString;
        if (an != bn)
            return false;
        if (an ? a[i].toDouble() != b[i].toDouble() : a[i].toString() != b[i].toString())
            return false;
    }
    return true;
}

// Placeholders restart at :i0 for each batch, so one TBinds serves one statement; a from plus n
// past the end just stops the list early. Example: from 500 and n 500 over 1200 ids binds ids 500
// to 999 as :i0 to :i499.
QString IdList(const QList<qint64>& ids, int from, int n, TBinds& binds)
{
    QStringList marks;
    for (int i = from; i < from + n && i < ids.size(); ++i) {
        const QString m = QStringLiteral(":i%1").arg(i - from);
        marks << m;
        binds.append({m, ids[i]});
    }
    return marks.join(',');
}

// The most ids per IN list in Detail, which bounds the placeholder count of each statement.
constexpr int IdBatch = 500;

} // namespace

const QList<TViewField>& FilterDetailColumns()
{
    static const QList<TViewField> cols = {
        {"FCID", "FCID"},
        {"FLastModifyDate", "最后修改日期"},
        {"FName", "姓名"},
        {"FSex", "性别"},
        {"FIdentityCard", "身份证号"},
        {"FCompany", "公司名称"},
        {"FMobilePhone1", "手机"},
        {"FBusinessPhone1", "公司电话"},
        {"FBusinessFax", "公司传真"},
        {"FDepartment", "公司部门"},
        {"FCarrer", "公司职务"},
        {"FBusinessEmail", "公司邮箱"},
        {"FBusinessPostalCode", "公司邮编"},
        {"FBusinessAddress", "公司地址"},
    };
    return cols;
}

QList<TViewField> TDuplicateFilter::OfferedFields() const
{
    return TGridViewStore(db_).OfferedFields(cftFilterField);
}

void TDuplicateFilter::Find(const QStringList& columns, const QList<qint64>& groupIds)
{
    columns_.clear();
    sets_.clear();
    // Each name is checked against CustomerColumns and duplicates are dropped, so only listed
    // names are quoted into the statement; with no valid column there are no sets.
    for (const QString& c : columns) {
        const QString name = CheckedCustomerColumn(c);
        if (!name.isEmpty() && !columns_.contains(name))
            columns_ << name;
    }
    if (columns_.isEmpty())
        return;
    QStringList quoted;
    for (const QString& c : columns_)
        quoted << '"' + c + '"';
    const QString f = quoted.join(',');
    TBinds binds;
    // The subquery limits the search to contacts with at least one membership, and to the given
    // groups when some are given.
    QString scope = QStringLiteral("FCID in (select FCustomerID from TCustomerGroupInfo");
    if (!groupIds.isEmpty())
        scope += " where FGroupID in(" + IdList(groupIds, 0, int(groupIds.size()), binds) + ')';
    scope += ')';
    // One pass in value order: a set is a run of equal values, its members in keep order.
    statement_ = "select FCID," + f + " from TCustomer where " + scope + " order by " + f +
                 ",FLastModifyDate,FCID";
    QSqlQuery q = RunSql(db_, statement_, binds);
    q.setForwardOnly(true);
    TDuplicateSet cur;
    auto flush = [&] {
        // A run of one contact is not a set; a set with a missing value is kept but marked spared.
        if (cur.members.size() > 1) {
            cur.spared = std::any_of(cur.values.begin(), cur.values.end(), NoValue);
            sets_.append(cur);
        }
    };
    const int n = int(columns_.size());
    while (q.next()) {
        QVariantList values;
        values.reserve(n);
        for (int i = 0; i < n; ++i)
            values << q.value(i + 1);
        // A new run starts when the values differ from the current run's; because rows are sorted
        // by these columns, equal values are adjacent.
        if (cur.members.isEmpty() || !SameValues(values, cur.values)) {
            flush();
            cur = TDuplicateSet{values, {}, false};
        }
        cur.members << q.value(0).toLongLong();
    }
    flush();
}

QList<qint64> TDuplicateFilter::Surplus(const TDuplicateSet& set, TKeepOrder keep)
{
    // Spared sets and sets of fewer than two lose nothing. Example: members 7, 3, 9 (oldest first)
    // lose 7 and 3 when keeping the last modified, and 3 and 9 when keeping the earliest.
    if (set.spared || set.members.size() < 2)
        return {};
    // Members run oldest first: keeping the last modified drops all but the
    // last; keeping the earliest drops all but the first.
    return keep == TKeepOrder::KeepLastModified ? set.members.mid(0, set.members.size() - 1) : set.members.mid(1);
}

TFilterRunResult TDuplicateFilter::Run(TKeepOrder keep, const std::function<bool(int, int)>& progress,
                                       int setsPerCommit)
{
    TFilterRunResult r;
    const int total = int(sets_.size());
    QSqlQuery delCustomer(db_), delGroups(db_);
    delCustomer.prepare(QStringLiteral("delete from TCustomer where FCID=:a1"));
    delGroups.prepare(QStringLiteral("delete from TCustomerGroupInfo where FCustomerID=:a1"));
    auto exec = [](QSqlQuery& q, qint64 id) {
        q.bindValue(QStringLiteral(":a1"), id);
        if (!q.exec())
            throw ESqlError(DbErrorText(q.lastError()));
    };
    QSqlQuery savepoint(db_), release(db_);
    savepoint.prepare(QStringLiteral("savepoint filterset"));
    release.prepare(QStringLiteral("release filterset"));
    auto run = [](QSqlQuery& q) {
        if (!q.exec())
            throw ESqlError(DbErrorText(q.lastError()));
    };
    // A savepoint keeps each set whole inside its group's transaction; a group
    // also ends after a tenth of a second so progress keeps moving.
    const int perCommit = std::max(1, setsPerCommit);
    // A setsPerCommit of 0 or less counts as 1. Example: 2500 quick sets at 1000 per commit give
    // three commits, with progress called as (1000, 2500), (2000, 2500) and (2500, 2500).
    int i = 0;
    while (i < total && !r.stopped && r.error.isEmpty()) {
        TUserWrite tr(db_);
        QElapsedTimer clock;
        clock.start();
        const int first = i, end = std::min(total, i + perCommit);
        // A group always takes one set, then takes more only while under 100 ms and within
        // setsPerCommit.
        for (; i < end && (i == first || clock.elapsed() < 100); ++i) {
            TDuplicateSet& set = sets_[i];
            const QList<qint64> surplus = Surplus(set, keep);
            try {
                run(savepoint);
                for (qint64 id : surplus) {
                    exec(delCustomer, id);
                    exec(delGroups, id);
                }
                run(release);
            } catch (const std::exception& e) {
                r.error = ErrorText(e);
                // Rolling back to the savepoint undoes the failed set's partial deletes; the sets
                // before it in this group are still committed below, and the outer loop ends
                // because error is set.
                QSqlQuery(db_).exec(QStringLiteral("rollback to filterset"));
                QSqlQuery(db_).exec(QStringLiteral("release filterset"));
                break;
            }
            // The in-memory members change only after the set's deletes have succeeded.
            for (qint64 id : surplus)
                set.members.removeOne(id);
            r.deleted += int(surplus.size());
            ++r.setsDone;
        }
        tr.Commit();
        // Progress is not called after an error; a false answer stops the run and keeps every set
        // already committed.
        if (r.error.isEmpty() && progress && !progress(r.setsDone, total))
            r.stopped = true;
    }
    return r;
}

QList<QVariantList> TDuplicateFilter::Detail(int set) const
{
    QList<QVariantList> rows;
    if (set < 0 || set >= sets_.size())
        return rows;
    QStringList cols;
    for (const TViewField& c : FilterDetailColumns())
        cols << c.fieldName;
    const QList<qint64>& ids = sets_[set].members;
    // Members are read in batches of IdBatch, so 1200 members take three queries of 500, 500 and
    // 200 ids; rows are ordered by FCID within each batch.
    for (int from = 0; from < ids.size(); from += IdBatch) {
        TBinds binds;
        const QString marks = IdList(ids, from, IdBatch, binds);
        QSqlQuery q = RunSql(db_, "select " + cols.join(',') + " from TCustomer where FCID in (" + marks +
                                      ") order by FCID", binds);
        while (q.next()) {
            QVariantList r;
            for (int c = 0; c < cols.size(); ++c)
                r << q.value(c);
            rows << r;
        }
    }
    return rows;
}

void TDuplicateFilter::DeleteMember(int set, qint64 cid)
{
    TUserWrite tr(db_);
    // The rows are deleted even when set is out of range, since only the in-memory list needs a
    // valid index; a set left with one member stays in the list.
    RunSql(db_, "delete from TCustomer where FCID=:a1", {{":a1", cid}});
    RunSql(db_, "delete from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", cid}});
    tr.Commit();
    if (set >= 0 && set < sets_.size())
        sets_[set].members.removeOne(cid);
}
