/*
 * Builds and runs the SQL behind the message-folder frame. A send-side folder reads
 * TSendSmsPhoneList joined to TSendSmsList along the folder index, and the inbox reads TRecSmsList
 * with the sender's customer name. TSmsFolderPager::fetch is the one query builder: First, Next,
 * Previous, Last, Jump and All only choose its key condition, direction, limit, offset and whether
 * to reverse. Open pairs Count with First and SmsPageArithmetic to fill a TSmsPaging, whose
 * FirstKey, LastKey and CurrentPage the caller hands back for the next move. The free functions
 * below read a message's numbers and send state and run the user's read marks and deletes as one
 * write.
 */
#include "messaging/SmsFolders.h"

#include "core/CodeSets.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SqlLike.h"
#include "core/UserWrite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace {

// The twelve send-side columns in the order SmsPageColumns lists them, so fetch reads them by
// position; FSSPId comes last and is the paging key. The query is completed by appending
// FolderFrom.
const QString SendColumns = QStringLiteral(
    "select TSendSmsList.FSSLId,FMobListCount,TSendSmsList.FFolderId,FServiceCode,FSmsType,FSequenceId,FMobilephone,"
    "FSendTime,FSmsText,FSchTime,FSendState,FSSPId from ");
// Every send-side folder is read along the index that starts with the folder:
// a page stops after its rows whatever the other folders hold.
const QString FolderFrom = QStringLiteral(
    "TSendSmsPhoneList INDEXED BY IX_TSendSmsPhoneList_Folder cross join TSendSmsList "
    "on TSendSmsList.FSSLId=TSendSmsPhoneList.FSmsId where TSendSmsPhoneList.FFolderId=:a1");
// The left join keeps a message whose number matches no customer, with FName null. The always-true
// where lets filterSql and the key condition append clauses that each begin with and.
const QString InboxSelect = QStringLiteral(
    "select TRecSmsList.FRSLId,TRecSmsList.FMobListCount,TCustomer.FName,TRecSmsList.FServiceCode,"
    "TRecSmsList.FMobilephone,TRecSmsList.FRecTime,TRecSmsList.FSmsText,TRecSmsList.FIsRead "
    "from TRecSmsList left join TCustomer on TRecSmsList.FMobilephone=TCustomer.FMobilePhone1 where 1=1");

// Failures of prepare and exec in this file end here as EDbError carrying the driver's error text.
[[noreturn]] void fail(const QSqlQuery& q)
{
    throw EDbError(DbErrorText(q.lastError()));
}

void prepare(QSqlQuery& q, const QString& sql)
{
    if (!q.prepare(sql))
        fail(q);
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        fail(q);
}

// Only sfInbox reads TRecSmsList; every other folder code is treated as a send-side folder bound
// to :a1.
bool inbox(int folder)
{
    return folder == sfInbox;
}

// The search restriction and its values (bound after :a1 of the folder).
QString filterSql(int folder, const TSmsFilter& f, QVariantList& values)
{
    // Browse mode adds no restriction and no values, so bindFilter then binds nothing.
    if (!f.Search)
        return QString();
    // The inbox qualifies its columns with TRecSmsList and filters on receive time; the send side
    // filters on FSendTime unqualified.
    const QString table = inbox(folder) ? QStringLiteral("TRecSmsList.") : QString();
    const QString dateCol = inbox(folder) ? QStringLiteral("TRecSmsList.FRecTime") : QStringLiteral("FSendTime");
    const QString textCol = table + (f.Column == 1 ? QStringLiteral("FMobilephone") : QStringLiteral("FSmsText"));
    // The range covers whole days: a From and To of the same day give that day's 00:00:00 to
    // 23:59:59. Values are pushed in the order :f1, :f2, :f3.
    values << f.From.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")
           << f.To.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59")
           << LikeContains(f.Text.trimmed());
    return QStringLiteral(" and ") + dateCol + QStringLiteral(" between :f1 and :f2 and ") + textCol
           + QStringLiteral(" like :f3") + LikeEscape;
}

// Binds the i-th value to :f(i+1), so the order in which filterSql appended them is the order of
// the placeholders.
void bindFilter(QSqlQuery& q, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":f") + QString::number(i + 1), values[i]);
}

} // namespace

int SmsPageSize()
{
    // A PageSizeText that is not a number gives 0 through QString::toInt.
    return PageSizeText.toInt();
}

const QStringList& SmsPageColumns(int folder)
{
    static const QStringList send = {"FSSLId",   "FMobListCount", "FFolderId",  "FServiceCode",
                                     "FSmsType", "FSequenceId",   "FMobilephone", "FSendTime",
                                     "FSmsText", "FSchTime",      "FSendState",   "FSSPId"};
    static const QStringList rec = {"FRSLId",       "FMobListCount", "FName",    "FServiceCode",
                                    "FMobilephone", "FRecTime",      "FSmsText", "FIsRead"};
    // A reference to a function-local static, so the list outlives every page that copies it.
    return inbox(folder) ? rec : send;
}

QString SmsKeyColumn(int folder)
{
    // Matches the key position fetch reads: the first inbox column, or the last of the send
    // columns.
    return inbox(folder) ? QStringLiteral("TRecSmsList.FRSLId") : QStringLiteral("FSSPId");
}

QString SmsCountLabel(int total, int pages)
{
    return FillSlots(QStringLiteral("当前共有%s条数据，共分%s页"), {QString::number(total), QString::number(pages)});
}

QString SmsPageLabel(int page)
{
    return FillSlots(QStringLiteral("当前第%s页"), {QString::number(page)});
}

QString SmsSelectionLabel(int rows)
{
    return FillSlots(QStringLiteral("共选择%s行"), {QString::number(rows)});
}

TSmsFolderState& SmsFolderState()
{
    // One state shared by every caller in the process, created on first use.
    static TSmsFolderState state;
    return state;
}

void ResetSmsFolderState()
{
    // Assigning a default-constructed state clears the folder and every paging field at once.
    SmsFolderState() = TSmsFolderState();
}

void SmsPageArithmetic(TSmsPaging& p, int total, int pageSize)
{
    // Example with pageSize 500: total 1234 gives 2 full pages plus 234 rows, so PageCount becomes
    // 3. Total 1000 gives 2 pages and LastPageRows 500; total 0 gives PageCount 0 and LastPageRows
    // 500. pageSize must not be zero.
    p.PageCount = total / pageSize;
    p.LastPageRows = total % pageSize;
    if (p.LastPageRows == 0)
        p.LastPageRows = pageSize;
    else
        ++p.PageCount;
    // Any recount starts again from page 1.
    p.CurrentPage = 1;
    p.TotalRows = total;
}

TSmsPage TSmsFolderPager::fetch(int folder, const TSmsFilter& f, const QString& keyCond, qint64 key,
                                bool ascending, int limit, int offset, bool reverse) const
{
    // Filter values are gathered here while the SQL is built and bound only after prepare.
    QVariantList fv;
    const QString key_col = SmsKeyColumn(folder);
    QString sql = inbox(folder) ? InboxSelect
                                : SendColumns + FolderFrom;
    sql += filterSql(folder, f, fv);
    // keyCond is only an operator, " <" or " >"; the key itself is bound as :k.
    if (!keyCond.isEmpty())
        sql += QStringLiteral(" and ") + key_col + keyCond + QStringLiteral(" :k");
    // Descending key order puts the newest rows first; ascending order is used to reach rows above
    // a key or the oldest rows.
    sql += QStringLiteral(" order by ") + key_col + (ascending ? QStringLiteral(" asc") : QStringLiteral(" desc"));
    // A negative limit leaves the query unbounded, as All uses; a negative offset is clamped to 0.
    if (limit >= 0)
        sql += QStringLiteral(" limit ") + QString::number(limit) + QStringLiteral(" offset ")
               + QString::number(std::max(0, offset));
    QSqlQuery q(db_);
    // Forward-only: the rows are read once, in order.
    q.setForwardOnly(true);
    prepare(q, sql);
    // The inbox query has no :a1, so the folder is bound only on the send side.
    if (!inbox(folder))
        q.bindValue(QStringLiteral(":a1"), folder);
    bindFilter(q, fv);
    if (!keyCond.isEmpty())
        q.bindValue(QStringLiteral(":k"), key);
    exec(q);
    TSmsPage page;
    page.Columns = SmsPageColumns(folder);
    const int n = int(page.Columns.size());
    // FRSLId is the first inbox column and FSSPId the last of the twelve send columns.
    const int keyIndex = inbox(folder) ? 0 : n - 1;
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << q.value(i);
        page.Rows << row;
    }
    // Previous and backward jumps read in ascending order; reversing restores the newest-first
    // order of display.
    if (reverse)
        std::reverse(page.Rows.begin(), page.Rows.end());
    // FirstKey ends as the largest key and LastKey as the smallest, whatever the row order; an
    // empty page leaves both at 0.
    bool first = true;
    for (const QVariantList& r : page.Rows) {
        const qint64 k = r[keyIndex].toLongLong();
        if (first) {
            page.FirstKey = page.LastKey = k;
            first = false;
        } else {
            page.FirstKey = std::max(page.FirstKey, k);
            page.LastKey = std::min(page.LastKey, k);
        }
    }
    return page;
}

TSmsPage TSmsFolderPager::First(int folder, const TSmsFilter& f) const
{
    // Page 1: the newest p_ rows, with no key bound.
    return fetch(folder, f, QString(), 0, false, p_, 0, false);
}

TSmsPage TSmsFolderPager::Next(int folder, const TSmsFilter& f, qint64 lastKey) const
{
    // Rows strictly older than the smallest key shown, newest first.
    return fetch(folder, f, QStringLiteral(" <"), lastKey, false, p_, 0, false);
}

TSmsPage TSmsFolderPager::Previous(int folder, const TSmsFilter& f, qint64 firstKey) const
{
    // The p_ rows just newer than the largest key shown: read ascending so the limit takes the
    // nearest ones, then reversed.
    return fetch(folder, f, QStringLiteral(" >"), firstKey, true, p_, 0, true);
}

TSmsPage TSmsFolderPager::Last(int folder, const TSmsFilter& f, int lastPageRows) const
{
    // The oldest lastPageRows rows, in ascending key order and not reversed.
    return fetch(folder, f, QString(), 0, true, lastPageRows, 0, false);
}

TSmsPage TSmsFolderPager::Jump(int folder, const TSmsFilter& f, const TSmsPaging& s, int n) const
{
    // Page numbers out of range are clamped: n at or below 1 gives page 1, and n at or past
    // PageCount gives the last page.
    if (n <= 1)
        return First(folder, f);
    if (n >= s.PageCount)
        return Last(folder, f, s.LastPageRows);
    // Example with p_ 500, going from page 2 to page 5: offset 500*(5-2-1)=1000 skips pages 3 and
    // 4 below LastKey, and the next 500 rows are page 5. Going back from page 5 to page 2, offset
    // 1000 skips pages 4 and 3 above FirstKey.
    if (n > s.CurrentPage)  // the P oldest of the P*(n-cur) rows below the page shown
        return fetch(folder, f, QStringLiteral(" <"), s.LastKey, false, p_, p_ * (n - s.CurrentPage - 1), false);
    // the P newest of the P*(cur-n) rows above the page shown
    return fetch(folder, f, QStringLiteral(" >"), s.FirstKey, true, p_, p_ * (s.CurrentPage - n - 1), true);
}

TSmsPage TSmsFolderPager::All(int folder) const
{
    // Unfiltered and unlimited: every row of the folder, newest first.
    return fetch(folder, TSmsFilter{}, QString(), 0, false, -1, 0, false);
}

int TSmsFolderPager::Count(int folder, const TSmsFilter& f) const
{
    QVariantList fv;
    const QString filter = filterSql(folder, f, fv);
    // The inbox count needs no customer join, because the inbox filter names only TRecSmsList
    // columns.
    const QString sql = inbox(folder)
                            ? QStringLiteral("select count(*) from TRecSmsList where 1=1") + filter
                        : filter.isEmpty()
                            // The index alone holds the count: every recipient row carries its message's folder.
                            ? QStringLiteral("select count(*) from TSendSmsPhoneList INDEXED BY "
                                             "IX_TSendSmsPhoneList_Folder where FFolderId=:a1")
                            : QStringLiteral("select count(*) from ") + FolderFrom + filter;
    QSqlQuery q(db_);
    prepare(q, sql);
    if (!inbox(folder))
        q.bindValue(QStringLiteral(":a1"), folder);
    bindFilter(q, fv);
    exec(q);
    // An empty result counts as 0.
    return q.next() ? q.value(0).toInt() : 0;
}

TSmsPage TSmsFolderPager::Open(int folder, const TSmsFilter& f, TSmsPaging& paging) const
{
    // TotalRows is cleared first, so a Count or First that throws leaves it at 0.
    paging.TotalRows = 0;
    const int total = Count(folder, f);
    // The rows hint is set on a copy; this pager keeps its own hint.
    TSmsFolderPager counted(*this);
    counted.SetRowsHint(total);
    TSmsPage page = counted.First(folder, f);
    // Mode is 2 for a search and 1 for browsing. The arithmetic then sets page 1 and the total,
    // and the keys come from the page just fetched.
    paging.Mode = f.Search ? 2 : 1;
    SmsPageArithmetic(paging, total, p_);
    paging.FirstKey = page.FirstKey;
    paging.LastKey = page.LastKey;
    return page;
}

QStringList SmsMessageNumbers(QSqlDatabase db, qint64 messageId)
{
    QSqlQuery q(db);
    // Recipient rows in FSSPId order give the numbers in stored order.
    prepare(q, QStringLiteral("select FMobilephone from TSendSmsPhoneList where FSmsId=:a1 order by FSSPId"));
    q.bindValue(QStringLiteral(":a1"), messageId);
    exec(q);
    QStringList out;
    while (q.next())
        out << q.value(0).toString().trimmed();
    // A lone "0" stands for numbers kept in TSendSmsNumbers as one comma-separated field, whose
    // empty items are dropped. Without such a row the "0" is returned as it is.
    if (out.size() == 1 && out.first() == QLatin1String("0")) {
        // A big send's placeholder row: its numbers are kept beside it.
        prepare(q, QStringLiteral("select FNumbers from TSendSmsNumbers where FSmsId=:a1"));
        q.bindValue(QStringLiteral(":a1"), messageId);
        exec(q);
        if (q.next()) {
            out.clear();
            for (const QString& n : q.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                out << n.trimmed();
        }
    }
    return out;
}

bool SmsOutcomeUnknown(QSqlDatabase db, qint64 messageId)
{
    QSqlQuery q(db);
    prepare(q, QStringLiteral("select FSendState from TSendSmsList where FSSLId=:a1"));
    q.bindValue(QStringLiteral(":a1"), messageId);
    exec(q);
    // A missing message reads as false; state 1 is the state claimRow sets when a row is handed to
    // the gateway.
    return q.next() && q.value(0).toInt() == 1;
}

void MarkSmsRead(QSqlDatabase db, qint64 recId)
{
    // RunUserWrite wraps the update as one user's write.
    RunUserWrite(db, [&] {
        ExecSql(db, QStringLiteral("update TRecSmsList set FIsRead=:a1 where FRSLId=:a2"), {true, recId});
    });
}

void DeleteSms(QSqlDatabase db, int folder, const QList<qint64>& ids)
{
    RunUserWrite(db, [&] {
        // Emptying the trash ignores ids. Recipient rows go first, while their messages can still
        // be found by folder, and then the messages themselves.
        if (folder == sfTrash) {
            ExecSql(db, QStringLiteral("delete from TSendSmsPhoneList where FSmsId in "
                                       "(select FSSLId from TSendSmsList where FFolderId=:a1)"),
                    {int(sfTrash)});
            ExecSql(db, QStringLiteral("delete from TSendSmsList where FFolderId=:a1"), {int(sfTrash)});
        } else if (folder == sfInbox) {
            // One delete per id; an id that matches no row changes nothing.
            for (qint64 id : ids)
                ExecSql(db, QStringLiteral("delete from TRecSmsList where FRSLId=:a1"), {id});
        } else {
            // Other folders only move each message into the trash by changing its folder; nothing
            // is deleted.
            for (qint64 id : ids)
                ExecSql(db, QStringLiteral("update TSendSmsList set FFolderId=:a1 where FSSLId=:a2"),
                        {int(sfTrash), id});
        }
    });
}
