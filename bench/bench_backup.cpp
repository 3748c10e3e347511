// The backup of the database dialog against one bare VACUUM INTO of the same
// file through the SQLite C API, with 1,000,000 recipient rows, the last ones
// still in the WAL; and the restore of a file of 100,000 and of 1,000,000 rows
// against a bare copy, integrity check and rename of the same file through the
// C API (goal: within 1.5 times).
// Checked: the backup and the restored file hold every row. BENCH_BREAK_PATH=1 hands the
// backup and the restore a file that is not there.
//
//     bench_backup [--quick]
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/DataMaintenance.h"
#include "core/Public.h"
#include "core/Schema.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
int kRows = 1000000;
int kInWal = 20000;
int kSmallRows = 100000;

// The recipient rows of a database file, read through the C API; -1 when it cannot be read.
qint64 RowsOf(const QString& file)
{
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from TSendSmsPhoneList", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            n = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return n;
}

// Broken: the path is handed a file that is not there.
QString Given(const QString& file)
{
    return BreakPath() ? file + QStringLiteral(".gone") : file;
}

void Fill(QSqlDatabase db, int from, int to)
{
    db.transaction();
    QSqlQuery phone(db);
    phone.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) values(?,0,'',?)");
    for (int i = from; i < to; ++i) {
        phone.bindValue(0, i / 1000 + 1);
        phone.bindValue(1, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
        phone.exec();
    }
    db.commit();
}

struct Data {
    TempHome home;
    FixtureDb fx{home};
    QString small; // a closed file of kSmallRows rows
    Data()
    {
        QSqlDatabase db = fx.db();
        QSqlQuery q(db);
        Fill(db, 0, kRows - kInWal);
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        q.exec("PRAGMA wal_autocheckpoint=0");
        Fill(db, kRows - kInWal, kRows);
        small = home.file("DataBak/small.MDB");
        QDir().mkpath(home.file("DataBak"));
        {
            QSqlDatabase s = OpenDatabase(small, "SmallCon", false);
            EnsureMainSchema(s);
            Fill(s, 0, kSmallRows);
        }
        CloseDatabase("SmallCon");
    }
};
Data* g = nullptr;

void BM_DialogBackup(benchmark::State& st)
{
    const QString target = g->home.file("DataBak/bench.MDB");
    for (auto _ : st) {
        QString why;
        if (!BackupDatabase(Given(g->fx.path()), target, &why)) {
            st.SkipWithError(why.toUtf8().constData());
            break;
        }
        st.PauseTiming();
        BenchExpectCount(RowsOf(target), kRows, QStringLiteral("rows in the backup"));
        st.ResumeTiming();
    }
}

void BM_BareVacuumInto(benchmark::State& st)
{
    const QByteArray path = g->fx.path().toUtf8();
    const QByteArray target = g->home.file("bare.MDB").toUtf8();
    for (auto _ : st) {
        st.PauseTiming();
        QFile::remove(QString::fromUtf8(target));
        st.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray sql = "VACUUM INTO '" + target + "'";
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            st.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
    }
}

// The restore source of state.range(0) rows.
QString Source(benchmark::State& st)
{
    static QString big;
    if (st.range(0) == kSmallRows)
        return g->small;
    if (big.isEmpty()) {
        QString why;
        big = g->home.file("DataBak/source.MDB");
        BackupDatabase(g->fx.path(), big, &why);
    }
    return big;
}

void BM_RestoreCheck(benchmark::State& st)
{
    QString why;
    const QString source = Source(st);
    const QString live = g->home.file("restored.mdb");
    for (auto _ : st) {
        const QString copy = PrepareRestore(Given(source), &why);
        if (copy.isEmpty() || !SwapInRestore(copy, live, &why)) {
            st.SkipWithError(why.toUtf8().constData());
            break;
        }
        st.PauseTiming();
        BenchExpectCount(RowsOf(live), st.range(0), QStringLiteral("rows in the restored file"));
        st.ResumeTiming();
    }
}

// The same file copied by VACUUM INTO beside the target, checked once, renamed in.
void BM_BareRestore(benchmark::State& st)
{
    const QByteArray source = Source(st).toUtf8();
    const QByteArray copy = g->home.file(".bare-restore.tmp").toUtf8();
    const QByteArray live = g->home.file("bare-restored.mdb").toUtf8();
    for (auto _ : st) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const QByteArray sql = "VACUUM INTO '" + copy + "'";
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            st.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        sqlite3_open_v2(copy.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
        if (sqlite3_step(q) != SQLITE_ROW || qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "ok") != 0)
            st.SkipWithError("integrity");
        sqlite3_finalize(q);
        sqlite3_close(db);
        if (std::rename(copy.constData(), live.constData()) != 0)
            st.SkipWithError("rename");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QuickRun()) {
        kRows = 20000;
        kInWal = 2000;
        kSmallRows = 5000;
    }
    const int iterations = QuickRun() ? 1 : 3;
    benchmark::RegisterBenchmark("BM_DialogBackup", BM_DialogBackup)
        ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareVacuumInto", BM_BareVacuumInto)
        ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RestoreCheck", BM_RestoreCheck)
        ->Arg(kSmallRows)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareRestore", BM_BareRestore)
        ->Arg(kSmallRows)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    auto data = std::make_unique<Data>();
    g = data.get();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (int rows : {kSmallRows, kRows}) {
        const std::string a = "/" + std::to_string(rows) + "/iterations:" + std::to_string(iterations) + "/real_time";
        const double p = rep.ms["BM_RestoreCheck" + a], b = rep.ms["BM_BareRestore" + a];
        if (p > 0 && b > 0)
            std::printf("restore of %d rows: %.0f ms, bare copy + check + rename %.0f ms, ratio %.2f (goal 1.5 or less)\n",
                        rows, p, b, p / b);
    }
    benchmark::Shutdown();
    g = nullptr;
    return BenchExit();
}
