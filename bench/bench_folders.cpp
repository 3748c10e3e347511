// Paging the sent folder of 100,000 and of 1,000,000 recipient rows (with 30,000
// older failed rows beneath them) through the folder pager, each step against a
// baseline doing the same work by bare prepared queries on the same file: the same
// page of 500 rows with its join and columns, and for an opening the same count of
// the folder's rows along its index. The two run in turn, medians of fifteen.
// Checked: every step shows a whole page of the folder and the openings count the
// folder's rows. BENCH_BREAK_PATH=1 gives the pager a connection that is not open.
//
//     bench_folders [--rows=N,M] [--quick]
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "messaging/SmsFolders.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

namespace {
constexpr int kPerMessage = 1000;
int kFailedRows = 30000;
constexpr int kPage = 500;
int kRuns = 15;

struct Data {
    TempHome home;
    FixtureDb fx{home};
    qint64 midKey = 0;
    explicit Data(int rows)
    {
        QSqlDatabase db = fx.db();
        db.transaction();
        QSqlQuery list(db), phone(db);
        list.prepare("insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,"
                     "FSequenceId,FMobListCount) values(?,'SC','基准测试短信','2026-12-15 10:00:00','短信','','1',0)");
        phone.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,FFolderId) "
                      "values(?,0,'',?,?)");
        auto add = [&](int folder, int count, int from) {
            qint64 msg = 0;
            for (int i = 0; i < count; ++i) {
                if (i % kPerMessage == 0) {
                    list.bindValue(0, folder);
                    list.exec();
                    msg = list.lastInsertId().toLongLong();
                }
                phone.bindValue(0, msg);
                phone.bindValue(1, QStringLiteral("138%1").arg(from + i, 8, 10, QLatin1Char('0')));
                phone.bindValue(2, folder);
                phone.exec();
            }
        };
        add(sfFailed, kFailedRows, 0);
        add(sfSent, rows, kFailedRows);
        db.commit();
        midKey = kFailedRows + rows / 2;
    }
};

const char* const kColumns = "l.FSSLId,FMobListCount,l.FFolderId,FServiceCode,FSmsType,FSequenceId,FMobilephone,"
                             "FSendTime,FSmsText,FSchTime,FSSPId";

// One page of the folder by a bare prepared query: below the key (newest first),
// above it (read ascending), or the oldest rows.
int BarePage(QSqlDatabase db, int folder, qint64 key, bool below, bool oldest = false)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The recipient rows carry their folder, along whose index the page is found.
    QString where = QStringLiteral("p.FFolderId=?");
    if (!oldest)
        where += below ? QStringLiteral(" and p.FSSPId<?") : QStringLiteral(" and p.FSSPId>?");
    q.prepare(QStringLiteral("select %1 from TSendSmsPhoneList p cross join TSendSmsList l on l.FSSLId=p.FSmsId "
                             "where %2 order by p.FSSPId %3 limit %4")
                  .arg(QLatin1String(kColumns), where, below && !oldest ? "desc" : "asc")
                  .arg(kPage));
    q.bindValue(0, folder);
    if (!oldest)
        q.bindValue(1, key);
    q.exec();
    int n = 0;
    while (q.next()) {
        for (int i = 0; i < 11; ++i)
            benchmark::DoNotOptimize(q.value(i));
        ++n;
    }
    return n;
}

int BareCount(QSqlDatabase db, int folder)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select count(*) from TSendSmsPhoneList where FFolderId=?"));
    q.bindValue(0, folder);
    q.exec();
    return q.next() ? q.value(0).toInt() : -1;
}

void Table(int rows)
{
    Data d(rows);
    QSqlDatabase db = d.fx.db();
    const QString size = QStringLiteral("%1 sent rows").arg(rows);
    // Broken: the pager reads through a connection that is not open.
    const QSqlDatabase pagerDb = BreakPath() ? QSqlDatabase() : db;
    TSmsFolderPager pager(pagerDb);
    TSmsPaging p;
    int sink = 0;
    int shown = 0;
    // Each step must show a whole page: the folders hold more rows than a page.
    auto page = [&](const char* what, int expected = kPage) {
        return [&shown, what, expected, &size](bool measured) {
            if (measured)
                BenchExpectCount(shown, expected, QStringLiteral("%1 of %2: rows shown").arg(what, size));
        };
    };
    auto show = [&](const char* what, const std::function<TSmsPage()>& f) {
        return [&shown, what, f] {
            shown = -1;
            BenchRun(QString::fromLatin1(what), [&] { shown = int(f().Rows.size()); });
        };
    };
    PrintPair("open the sent folder / count + page", size,
              Interleave(
                  kRuns, nullptr, show("open the sent folder", [&] { return pager.Open(sfSent, {}, p); }),
                  [&] { sink += BareCount(db, sfSent) + BarePage(db, sfSent, qint64(1) << 62, true); },
                  page("open the sent folder")));
    BenchExpectCount(p.TotalRows, rows, QStringLiteral("rows the sent folder counted"));
    TSmsPaging f;
    PrintPair("open the failed folder beneath", size,
              Interleave(
                  kRuns, nullptr, show("open the failed folder", [&] { return pager.Open(sfFailed, {}, f); }),
                  [&] { sink += BareCount(db, sfFailed) + BarePage(db, sfFailed, qint64(1) << 62, true); },
                  page("open the failed folder")));
    BenchExpectCount(f.TotalRows, kFailedRows, QStringLiteral("rows the failed folder counted"));
    TSmsFolderPager hinted(pagerDb);
    hinted.SetRowsHint(rows);
    PrintPair("next page / the same page", size,
              Interleave(
                  kRuns, nullptr, show("next page", [&] { return hinted.Next(sfSent, {}, d.midKey); }),
                  [&] { sink += BarePage(db, sfSent, d.midKey, true); }, page("next page")));
    PrintPair("previous page / the same page", size,
              Interleave(
                  kRuns, nullptr, show("previous page", [&] { return hinted.Previous(sfSent, {}, d.midKey); }),
                  [&] { sink += BarePage(db, sfSent, d.midKey, false); }, page("previous page")));
    BenchRun(QStringLiteral("open the sent folder"), [&] { pager.Open(sfSent, {}, p); });
    TSmsFolderPager last(pagerDb);
    last.SetRowsHint(p.TotalRows);
    PrintPair("jump to the last page / oldest rows", size,
              Interleave(
                  kRuns, nullptr, show("jump to the last page", [&] { return last.Jump(sfSent, {}, p, p.PageCount); }),
                  [&] { sink += BarePage(db, sfSent, 0, true, true); },
                  page("jump to the last page", rows % kPage == 0 ? kPage : rows % kPage)));
    benchmark::DoNotOptimize(sink);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = Sizes({2000, 100000, 1000000});
    if (QuickRun()) {
        kFailedRows = 1000;
        kRuns = 1;
    }
    for (const QString& a : app.arguments())
        if (a.startsWith(QStringLiteral("--rows="))) {
            sizes.clear();
            for (const QString& n : a.mid(7).split(QLatin1Char(',')))
                sizes << n.toInt();
        }
    std::printf("median of %d runs a side, taken in turn\n", kRuns);
    for (const int rows : sizes)
        Table(rows);
    return BenchExit();
}
