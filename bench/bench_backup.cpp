// The backup of the database dialog against one bare VACUUM INTO of the same
// file through the SQLite C API, with 1,000,000 recipient rows, the last ones
// still in the WAL; and the restore check (copy, integrity check, swap).
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/DataMaintenance.h"
#include "core/Public.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {
constexpr int kRows = 1000000;
constexpr int kInWal = 20000;

struct Data {
    TempHome home;
    FixtureDb fx{home};
    Data()
    {
        QSqlDatabase db = fx.db();
        QSqlQuery q(db);
        auto fill = [&](int from, int to) {
            db.transaction();
            QSqlQuery phone(db);
            phone.prepare("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone) values(?,0,'',?)");
            for (int i = from; i < to; ++i) {
                phone.bindValue(0, i / 1000 + 1);
                phone.bindValue(1, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
                phone.exec();
            }
            db.commit();
        };
        fill(0, kRows - kInWal);
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        q.exec("PRAGMA wal_autocheckpoint=0");
        fill(kRows - kInWal, kRows);
    }
};
Data* g = nullptr;

void BM_DialogBackup(benchmark::State& st)
{
    const QString target = g->home.file("DataBak/bench.MDB");
    for (auto _ : st) {
        QString why;
        if (!BackupDatabase(g->fx.db(), g->fx.path(), target, &why))
            st.SkipWithError(why.toUtf8().constData());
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

void BM_RestoreCheck(benchmark::State& st)
{
    QString why;
    const QString source = g->home.file("DataBak/source.MDB");
    BackupDatabase(g->fx.db(), g->fx.path(), source, &why);
    const QString live = g->home.file("restored.mdb");
    for (auto _ : st) {
        const QString copy = PrepareRestore(source, &why);
        if (copy.isEmpty() || !SwapInRestore(copy, live, &why))
            st.SkipWithError(why.toUtf8().constData());
    }
}

BENCHMARK(BM_DialogBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareVacuumInto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto data = std::make_unique<Data>();
    g = data.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
