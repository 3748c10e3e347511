/*
 * Tests for the SMS folder pager and folder actions: addSendRows seeds sent-message rows and their
 * recipient rows in blocks of 100, and each test opens a folder with TSmsFolderPager and walks it
 * with Next, Previous and Jump. Pages are checked against newest(), which cuts the oldest-first
 * keys returned by addSendRows into newest-first windows of 500 rows. Paging state lives in a
 * TSmsPaging that Open fills and the tests keep updated between jumps. Other tests cover search
 * filters, the inbox join with contacts, deleting into folder 4, a message's numbers and the label
 * texts.
 */
#include "messaging/SmsFolders.h"

#include "FixtureDb.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "core/Schema.h"
#include "QtPrint.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Adds `count` recipient rows to folder (one message per 100 numbers); returns
// the FSSPIds in insertion order (oldest first).
QList<qint64> addSendRows(QSqlDatabase db, int folder, int count, const QString& sendTime = "2026-12-01 10:00:00",
                          const QString& numberPrefix = "138")
{
    QList<qint64> keys;
    // All inserts share one transaction committed at the end, so thousands of rows go in under a
    // single commit.
    db.transaction();
    QSqlQuery list(db), phone(db);
    list.prepare("insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FSequenceId,"
                 "FMobListCount) values(?,?,?,?,?,?,?,?)");
    phone.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) values(?,0,'',?)");
    qint64 msg = 0;
    for (int i = 0; i < count; ++i) {
        // Every 100th recipient starts a new message: a count of 250 creates messages at i = 0,
        // 100 and 200 with 100, 100 and 50 recipients.
        if (i % 100 == 0) {
            list.addBindValue(folder);
            list.addBindValue("SC");
            list.addBindValue(QStringLiteral("文本%1").arg(i / 100));
            list.addBindValue(sendTime);
            list.addBindValue(QStringLiteral("短信"));
            list.addBindValue("");
            list.addBindValue("1");
            list.addBindValue(0);
            EXPECT_TRUE(list.exec()) << list.lastError().text().toStdString();
            // The new message's id becomes FSmsId for the recipient rows that follow, until the
            // next message is created.
            msg = list.lastInsertId().toLongLong();
        }
        phone.addBindValue(msg);
        // Numbers are the prefix plus i padded to eight digits, e.g. prefix 139 and i = 5 give
        // 13900000005.
        phone.addBindValue(numberPrefix + QString::number(i).rightJustified(8, '0'));
        EXPECT_TRUE(phone.exec()) << phone.lastError().text().toStdString();
        keys << phone.lastInsertId().toLongLong();
    }
    db.commit();
    return keys;
}

QList<qint64> pageKeys(const TSmsPage& p, const QString& keyField)
{
    QList<qint64> k;
    // The key column is found by name, so the check does not depend on the column order of the
    // page.
    const int c = p.column(keyField);
    for (const auto& r : p.Rows)
        k << r[c].toLongLong();
    return k;
}

// Keys newest first, rows [from, to) of that order.
QList<qint64> newest(const QList<qint64>& oldestFirst, int from, int to)
{
    QList<qint64> out;
    // With 10 keys, from 0 and to 3, i runs 9, 8, 7 and stops at 6, giving the three newest; i >=
    // 0 stops the walk when to runs past the oldest key.
    for (int i = int(oldestFirst.size()) - 1 - from; i >= 0 && i > int(oldestFirst.size()) - 1 - to; --i)
        out << oldestFirst[i];
    return out;
}

class FoldersTest : public ::testing::Test {
protected:
    TempHome home;
    FixtureDb fx{home};
    TSmsFolderPager pager{fx.db()};
};

// The expected paging for a seeded row count; for zero rows the last page still counts as 500
// rows, as the first case shows.
struct PagingCase {
    int rows;
    int pages;
    int lastPageRows;
    const char* countLabel;
    int firstPageRows;
};

class PagingTable : public FoldersTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingTable, OpenCountsLabelsAndWalksEveryPage)
{
    const PagingCase c = GetParam();
    // Another folder's rows never show.
    addSendRows(fx.db(), sfDrafts, 7);
    const QList<qint64> keys = addSendRows(fx.db(), sfSent, c.rows);
    TSmsPaging p;
    // Open fills p and returns page 1; Mode is 1 without a search and 2 with one, as the search
    // test shows.
    TSmsPage page = pager.Open(sfSent, {}, p);
    EXPECT_EQ(p.PageCount, c.pages) << c.rows;
    EXPECT_EQ(p.LastPageRows, c.lastPageRows) << c.rows;
    EXPECT_EQ(p.TotalRows, c.rows);
    EXPECT_EQ(p.CurrentPage, 1);
    EXPECT_EQ(p.Mode, 1);
    EXPECT_EQ(SmsCountLabel(p.TotalRows, p.PageCount), QString::fromUtf8(c.countLabel));
    EXPECT_EQ(SmsPageLabel(p.CurrentPage), QStringLiteral("当前第1页"));
    EXPECT_EQ(page.Rows.size(), c.firstPageRows);
    EXPECT_EQ(pageKeys(page, "FSSPId"), newest(keys, 0, 500));
    // Next through every page: each holds the next 500 newest rows.
    for (int n = 2; n <= p.PageCount; ++n) {
        // Next continues from the lowest key shown, so each page holds the next 500 older rows.
        page = pager.Next(sfSent, {}, page.LastKey);
        EXPECT_EQ(pageKeys(page, "FSSPId"), newest(keys, (n - 1) * 500, n * 500)) << "page " << n;
    }
    if (p.PageCount > 1) {
        EXPECT_EQ(page.Rows.size(), p.LastPageRows);
        // One step back from the last page is the page before it, newest first.
        const TSmsPage prev = pager.Previous(sfSent, {}, page.FirstKey);
        EXPECT_EQ(pageKeys(prev, "FSSPId"), newest(keys, (p.PageCount - 2) * 500, (p.PageCount - 1) * 500));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PagingTable,
                         ::testing::Values(PagingCase{0, 0, 500, "当前共有0条数据，共分0页", 0},
                                           PagingCase{500, 1, 500, "当前共有500条数据，共分1页", 500},
                                           PagingCase{501, 2, 1, "当前共有501条数据，共分2页", 500},
                                           PagingCase{1001, 3, 1, "当前共有1001条数据，共分3页", 500}),
                         [](const auto& info) { return "rows" + std::to_string(info.param.rows); });

TEST_F(FoldersTest, JumpsAcrossPagesAndToTheEnds)
{
    // 2300 rows give four full pages of 500 and a fifth of 300.
    const QList<qint64> keys = addSendRows(fx.db(), sfSent, 2300);  // 5 pages, the last with 300
    addSendRows(fx.db(), sfDrafts, 150);  // interleaved rows of another folder
    addSendRows(fx.db(), sfSent, 0);
    // Both reading orders (through the messages, along the recipient key) give the same pages.
    for (int hint : {-1, TSmsFolderPager::DenseFolderRows})
    {
    pager.SetRowsHint(hint);
    TSmsPaging p;
    TSmsPage page = pager.Open(sfSent, {}, p);
    pager.SetRowsHint(hint);
    ASSERT_EQ(p.PageCount, 5);
    ASSERT_EQ(p.LastPageRows, 300);

    // Target page, the newest-first slice [from, toRow) it should show, and whether that page
    // comes oldest first.
    struct Step {
        int to;
        int from, toRow;  // newest-first rows expected
        bool oldestFirst;
    };
    const Step steps[] = {
        {4, 1500, 2000, false},  // 1 -> 4: the 1501st to 2000th newest
        {2, 500, 1000, false},   // 4 -> 2: the 501st to 1000th newest
        {3, 1000, 1500, false},  // 2 -> 3, one page forward
        {5, 2000, 2300, true},   // the last page, oldest first
        {1, 0, 500, false},      // page 1
        {5, 2000, 2300, true},
        {2, 500, 1000, false},   // back from the last page
    };
    for (const Step& s : steps) {
        // Jump reads the current page and its keys from p, so the test copies the reached page and
        // its end keys back into p before the next jump.
        page = pager.Jump(sfSent, {}, p, s.to);
        p.CurrentPage = s.to;
        p.FirstKey = page.FirstKey;
        p.LastKey = page.LastKey;
        QList<qint64> want = newest(keys, s.from, s.toRow);
        // Reaching the last page by a jump lists it oldest first, so the expected keys are
        // reversed.
        if (s.oldestFirst)
            std::reverse(want.begin(), want.end());
        EXPECT_EQ(pageKeys(page, "FSSPId"), want) << "jump to " << s.to;
        // Whatever the row order, FirstKey is the highest key on the page and LastKey the lowest.
        EXPECT_EQ(page.FirstKey, *std::max_element(want.begin(), want.end())) << s.to;
        EXPECT_EQ(page.LastKey, *std::min_element(want.begin(), want.end())) << s.to;
    }
    // Reaching the last page with "next" lists it newest first.
    page = pager.Jump(sfSent, {}, p, 4);
    // Arriving at the last page by Next lists it newest first, unlike a jump.
    page = pager.Next(sfSent, {}, page.LastKey);
    EXPECT_EQ(pageKeys(page, "FSSPId"), newest(keys, 2000, 2300)) << hint;
    }
}

TEST_F(FoldersTest, SearchFiltersEveryFetchAndTheCount)
{
    addSendRows(fx.db(), sfSent, 700, "2026-12-01 10:00:00", "150");
    addSendRows(fx.db(), sfSent, 600, "2026-12-02 23:59:59", "139");
    // Three batches: 700 with numbers starting 150 on the first day, 600 starting 139 late on the
    // second day, and 50 starting 139 at the start of the third day.
    addSendRows(fx.db(), sfSent, 50, "2026-12-03 00:00:00", "139");
    TSmsFilter f;
    f.Search = true;
    f.From = QDate(2026, 12, 1);
    f.To = QDate(2026, 12, 2);
    f.Column = 1;
    // The spaces around the number must be trimmed for any row to match.
    f.Text = QStringLiteral(" 13900 ");
    TSmsPaging p;
    TSmsPage page = pager.Open(sfSent, f, p);
    EXPECT_EQ(p.Mode, 2);
    // Only the 600 second-day rows match: the first batch fails the number and the third falls
    // after the To day; 600 rows give 2 pages, the last holding 100.
    EXPECT_EQ(p.TotalRows, 600);
    EXPECT_EQ(p.PageCount, 2);
    EXPECT_EQ(p.LastPageRows, 100);
    auto allMatch = [&](const TSmsPage& pg) {
        for (const auto& r : pg.Rows)
            if (!r[pg.column("FMobilephone")].toString().startsWith("139")
                || r[pg.column("FSendTime")].toString() != "2026-12-02 23:59:59")
                return false;
        return true;
    };
    EXPECT_TRUE(allMatch(page));
    page = pager.Jump(sfSent, f, p, 2);
    EXPECT_EQ(page.Rows.size(), 100);
    EXPECT_TRUE(allMatch(page));
    // A text search: the text's wildcard characters and quotes are data, never statement text.
    f.Column = 0;
    f.Text = QStringLiteral("文本' or '1'='1");
    EXPECT_EQ(pager.Count(sfSent, f), 0);
    f.Text = QStringLiteral("文本5");
    // Texts are 文本0 to 文本6 in the first batch and 文本0 to 文本5 in the second, so 文本5 matches 100
    // rows in each, 200 in all; the third batch is all 文本0.
    EXPECT_EQ(pager.Count(sfSent, f), 200);  // the 6th message of the first two batches
}

TEST_F(FoldersTest, InboxJoinsContactsAndSearchesByDate)
{
    QSqlDatabase db = fx.db();
    ExecSql(db, "insert into TCustomer(FName,FMobilePhone1) values('张三','13800000001')");
    // Two contacts share one number, so that number's message joins to two contact rows.
    ExecSql(db, "insert into TCustomer(FName,FMobilePhone1) values('李四','13800000001')");
    auto rec = [&](const QString& num, const QString& time) {
        ExecSql(db, "insert into TRecSmsList(FServiceCode,FMobilephone,FSmsText,FRecTime,FIsRead) "
                    "values('SC',:a1,'hi',:a2,0)", {num, time});
    };
    rec("13800000001", "2026-12-01 09:00:00");
    rec("13900000002", "2026-12-05 09:00:00");
    TSmsPaging p;
    const TSmsPage page = pager.Open(sfInbox, {}, p);
    EXPECT_EQ(p.TotalRows, 2);  // received messages, not joined rows
    ASSERT_EQ(page.Rows.size(), 3);  // a number of two contacts gives two rows
    QStringList names;
    for (const auto& r : page.Rows)
        names << r[page.column("FName")].toString();
    names.sort();
    // The second message's number has no contact, so its name is empty.
    EXPECT_EQ(names, (QStringList{"", "张三", "李四"}));
    TSmsFilter f;
    f.Search = true;
    // A one-day range matches a message sent that morning; the day before (below) matches none.
    f.From = f.To = QDate(2026, 12, 5);
    f.Column = 1;
    f.Text = "139";
    EXPECT_EQ(pager.Count(sfInbox, f), 1);
    EXPECT_EQ(pager.First(sfInbox, f).Rows.size(), 1);
    f.From = f.To = QDate(2026, 12, 4);
    EXPECT_EQ(pager.Count(sfInbox, f), 0);
}

TEST_F(FoldersTest, DeleteMovesWholeMessagesEmptiesTrashAndDropsInboxRows)
{
    QSqlDatabase db = fx.db();
    // 1000 rows make ten messages of 100; sent[250] belongs to the third, whose rows are 200 to
    // 299.
    const QList<qint64> sent = addSendRows(db, sfSent, 1000);  // ten messages of 100 numbers
    addSendRows(db, sfTrash, 30);
    const qint64 msg = fx.scalar("select FSmsId from TSendSmsPhoneList where FSSPId=:a1", {sent[250]}).toLongLong();
    // Deleting from Sent moves the whole message, all 100 recipients, to folder 4: 30 already
    // there plus 100 gives 130.
    DeleteSms(db, sfSent, {msg});
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                        "where l.FFolderId=4").toInt(), 130);
    EXPECT_EQ(fx.scalar("select FFolderId from TSendSmsList where FSSLId=:a1", {msg}).toInt(), 4);
    // Emptying the trash takes every message of it, whatever was selected.
    DeleteSms(db, sfTrash, {msg});
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=4").toInt(), 0);
    // The emptied trash took both its messages and their 130 recipients, leaving 900 recipient
    // rows and nine messages.
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsPhoneList").toInt(), 900);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 9);

    ExecSql(db, "insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13800000009','a',0)");
    ExecSql(db, "insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13800000008','b',0)");
    const qint64 first = fx.scalar("select min(FRSLId) from TRecSmsList").toLongLong();
    // Marking the first received message read leaves one unread.
    MarkSmsRead(db, first);
    EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList where FIsRead=:a1", {false}).toInt(), 1);
    // A received message is removed outright, not moved to folder 4.
    DeleteSms(db, sfInbox, {first});
    EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 1);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=4").toInt(), 0);  // never via the trash
}

TEST_F(FoldersTest, MessageNumbersAreTheWholeMessageInStoredOrder)
{
    ExecSql(fx.db(), "insert into TSendSmsList(FFolderId,FSmsText) values(2,'x')");
    const qint64 id = fx.scalar("select max(FSSLId) from TSendSmsList").toLongLong();
    // Numbers come back with their spaces trimmed and in stored order, not sorted.
    for (const char* n : {" 13800000003 ", "05512345678", "13800000001"})
        ExecSql(fx.db(), "insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(:a1,:a2)", {id, QString(n)});
    EXPECT_EQ(SmsMessageNumbers(fx.db(), id), (QStringList{"13800000003", "05512345678", "13800000001"}));
}

TEST(SmsPagingArithmetic, Labels)
{
    TSmsPaging p;
    // 1000 rows at 500 a page give 2 pages, and the last page holds a full 500, not 0.
    SmsPageArithmetic(p, 1000, 500);
    EXPECT_EQ(p.PageCount, 2);
    EXPECT_EQ(p.LastPageRows, 500);
    EXPECT_EQ(SmsSelectionLabel(3), QStringLiteral("共选择3行"));
}

} // namespace

TEST_F(FoldersTest, TextSearchTakesTypedWildcardsAsText)
{
    QSqlDatabase db = fx.db();
    // Each text holds one of the LIKE wildcard or escape characters, plus one plain text.
    for (const char* text : {"打八折100%", "a_b", "c\\d", "普通"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,"
                              "FSequenceId,FMobListCount) values(?,'SC',?,'2026-12-01 10:00:00','短信','','1',1)"));
        q.addBindValue(sfSent);
        q.addBindValue(QString::fromUtf8(text));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ExecSql(db, "insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) values(:a1,0,'',:a2)",
                {q.lastInsertId(), "13800000001"});
    }
    TSmsFilter f;
    f.Search = true;
    f.From = f.To = QDate(2026, 12, 1);
    f.Column = 0;
    const struct {
        QString typed;
        int count;
    } cases[] = {{"%", 1}, {"_", 1}, {"\\", 1}, {"0%", 1}, {"a_", 1}, {"%_", 0}, {"", 4}};
    for (const auto& c : cases) {
        f.Text = c.typed;
        EXPECT_EQ(pager.Count(sfSent, f), c.count) << c.typed.toStdString();
    }
}
