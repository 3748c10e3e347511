// Paging the sent folder with 1,000,000 recipient rows, against a bare indexed
// query of the same rows on the same file; and the failed folder of 30,000 older rows.
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "messaging/SmsFolders.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kRows = 1000000;
constexpr int kPerMessage = 1000;
constexpr int kFailedRows = 30000;

struct Data {
    TempHome home;
    FixtureDb fx{home};
    qint64 midKey = 0;
    Data()
    {
        QSqlDatabase db = fx.db();
        db.transaction();
        QSqlQuery list(db), phone(db);
        list.prepare("insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,"
                     "FSequenceId,FMobListCount) values(?,'SC','基准测试短信','2026-12-15 10:00:00','短信','','1',0)");
        phone.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,FFolderId) "
                      "values(?,0,'',?,?)");
        // 30,000 failed rows, older than the 1,000,000 sent ones.
        auto add = [&](int folder, int rows, int from) {
            qint64 msg = 0;
            for (int i = 0; i < rows; ++i) {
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
        add(sfSent, kRows, kFailedRows);
        db.commit();
        midKey = kFailedRows + kRows / 2;
    }
};
Data* g_data = nullptr;

void BM_OpenSentFolder(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    TSmsPaging p;
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Open(sfSent, {}, p).Rows.size());
}

// A folder whose rows are older than another folder's many rows (goal under 50 ms).
void BM_OpenFailedFolderUnderTheSentOnes(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    TSmsPaging p;
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Open(sfFailed, {}, p).Rows.size());
    if (p.TotalRows != kFailedRows)
        st.SkipWithError("wrong failed count");
}

void BM_OpenSentCount(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Count(sfSent, {}));
}

void BM_JumpToLastPage(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    TSmsPaging p;
    pager.Open(sfSent, {}, p);
    pager.SetRowsHint(p.TotalRows);
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Jump(sfSent, {}, p, p.PageCount).Rows.size());
}

void BM_NextPage(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    pager.SetRowsHint(kRows);
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Next(sfSent, {}, g_data->midKey).Rows.size());
}

void BM_PreviousPage(benchmark::State& st)
{
    TSmsFolderPager pager(g_data->fx.db());
    pager.SetRowsHint(kRows);
    for (auto _ : st)
        benchmark::DoNotOptimize(pager.Previous(sfSent, {}, g_data->midKey).Rows.size());
}

// The same 500 rows by the primary key alone, no join and no folder test.
void BM_BareIndexedPage(benchmark::State& st)
{
    QSqlQuery q(g_data->fx.db());
    q.setForwardOnly(true);
    q.prepare("select FSSPId,FSmsId,FMobilephone from TSendSmsPhoneList where FSSPId<? order by FSSPId desc "
              "limit 500");
    for (auto _ : st) {
        q.bindValue(0, g_data->midKey);
        q.exec();
        int n = 0;
        while (q.next()) {
            benchmark::DoNotOptimize(q.value(2));
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_BareIndexedLastPage(benchmark::State& st)
{
    QSqlQuery q(g_data->fx.db());
    q.setForwardOnly(true);
    q.prepare("select FSSPId,FSmsId,FMobilephone from TSendSmsPhoneList order by FSSPId asc limit 500");
    for (auto _ : st) {
        q.exec();
        while (q.next())
            benchmark::DoNotOptimize(q.value(2));
    }
}

// The same page with its join and columns, read by a bare prepared query.
void BM_BareJoinedPage(benchmark::State& st)
{
    QSqlQuery q(g_data->fx.db());
    q.setForwardOnly(true);
    q.prepare("select l.FSSLId,FMobListCount,l.FFolderId,FServiceCode,FSmsType,FSequenceId,FMobilephone,FSendTime,"
              "FSmsText,FSchTime,FSSPId from TSendSmsPhoneList p cross join TSendSmsList l on l.FSSLId=p.FSmsId "
              "where l.FFolderId=2 and p.FSSPId<? order by p.FSSPId desc limit 500");
    for (auto _ : st) {
        q.bindValue(0, g_data->midKey);
        q.exec();
        while (q.next())
            for (int i = 0; i < 11; ++i)
                benchmark::DoNotOptimize(q.value(i));
    }
}

BENCHMARK(BM_OpenSentFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFailedFolderUnderTheSentOnes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSentCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviousPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareIndexedPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareIndexedLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJoinedPage)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto data = std::make_unique<Data>();
    g_data = data.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_data = nullptr;
    return 0;
}
