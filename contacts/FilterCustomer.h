// pFilterCustomer logic: sets of contacts sharing the values of chosen fields,
// and their thinning out to one contact each.
#pragma once

#include "contacts/GridViews.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

enum class TKeepOrder {
    KeepLastModified,     // 对所有重复记录只保留最后修改
    KeepEarliestModified, // 对所有重复记录只保留最早修改
};

struct TDuplicateSet {
    QVariantList values;  // one per chosen column
    QList<qint64> members; // by FLastModifyDate, then FCID (oldest first)
    // A chosen value is missing (null, empty text or the empty date): the set
    // is listed but never thinned.
    bool spared = false;
    int count() const { return int(members.size()); }
};

struct TFilterRunResult {
    int setsDone = 0;
    int deleted = 0;
    bool stopped = false;
    QString error; // empty when every set went through
};

// Columns of the detail list, in its order (FCID first, hidden).
const QList<TViewField>& FilterDetailColumns();

class TDuplicateFilter {
public:
    explicit TDuplicateFilter(QSqlDatabase db) : db_(std::move(db)) {}

    // Type 5 fields, then the user fields in use.
    QList<TViewField> OfferedFields() const;

    // Finds the sets among the contacts of the groups (any group when empty;
    // contacts without a group never take part). Unknown columns are dropped.
    // Throws ESqlError.
    void Find(const QStringList& columns, const QList<qint64>& groupIds);
    const QStringList& Columns() const { return columns_; }
    const QList<TDuplicateSet>& Sets() const { return sets_; }
    // The statement the sets came from (for the debugger output).
    const QString& Statement() const { return statement_; }

    // The contacts a keep order deletes from a set; none for a spared set.
    static QList<qint64> Surplus(const TDuplicateSet& set, TKeepOrder keep);

    // Thins every set out. Each set goes in one piece (contacts and their
    // memberships); a failure stops the run with the sets before it thinned.
    // Sets are committed in groups so a long run does not cost a disk flush
    // per set; progress(done, total) is called after each commit, outside any
    // transaction, and false stops the run there.
    TFilterRunResult Run(TKeepOrder keep, const std::function<bool(int, int)>& progress = {},
                         int setsPerCommit = DefaultSetsPerCommit);
    static constexpr int DefaultSetsPerCommit = 1000;

    // The detail rows of a set (FilterDetailColumns), by FCID.
    QList<QVariantList> Detail(int set) const;
    // Deletes one contact of a set with its memberships.
    void DeleteMember(int set, qint64 cid);

private:
    QSqlDatabase db_;
    QStringList columns_;
    QList<TDuplicateSet> sets_;
    QString statement_;
};

inline const QString FilterFieldExistsMsg = QStringLiteral("您选的字段已经存在！");
inline const QString FilterNoFieldMsg = QStringLiteral("您还没有选择要过滤的字段！");
inline const QString FilterAsk = QStringLiteral("您确定要过滤掉重复记录吗？");
