// The send records: emptying a box through the clearing (100 packet rows holding
// 100,000 numbers; 3,000 and 30,000 rows of 10 numbers, ten rows to a package)
// beside bare deletes of the same rows, numbers and packages with the same
// commits, the two run in turn on fresh copies, medians of three (goal: within
// 1.5 times); and the resend of a 1000-number packet
// from the records page onto the send page (goal: under 100 ms).
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsTables.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsRecords.h"

#include "BenchSupport.h"
#include "tests/mmstool/MmsFixture.h"

#include "core/Public.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QElapsedTimer>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace Zimbrel;

namespace {
const QString Conn = QStringLiteral("BenchRecordsCon");
constexpr int kRows = 100;
constexpr int kPerRow = 1000;
// Rows that share one package, as the packets of one send do.
constexpr int kRowsPerPackage = 10;
const QString kPath = QStringLiteral("SendLog/20261215/10203045.Tms");

TempHome& Home()
{
    static TempHome home;
    return home;
}

struct TBox {
    QStringList signs;
    QStringList paths; // one per package
};

TBox Box(int rows)
{
    TBox b;
    for (int r = 0; r < rows; ++r)
        b.signs << QUuid::createUuid().toString(QUuid::WithBraces);
    if (rows == kRows)
        b.paths << kPath;
    else
        for (int p = 0; p < (rows + kRowsPerPackage - 1) / kRowsPerPackage; ++p)
            b.paths << QStringLiteral("SendLog/20261215/%1.Tms").arg(p, 8, 10, QLatin1Char('0'));
    return b;
}

QString PathOf(const TBox& b, int r)
{
    return b.paths.size() == 1 ? b.paths[0] : b.paths[r / kRowsPerPackage];
}

// A fresh file holding the failed box: rows of perRow numbers each, their packages
// on disk, and as many rows again in the sent box naming packages of their own.
QSqlDatabase SeededDb(const TBox& b, int perRow)
{
    QSqlDatabase db = FreshBenchDb(Home().file(QStringLiteral("BenchRecords.mdb")), Conn);
    UpgradeDataBase(db);
    db.transaction();
    QSqlQuery tel(db);
    tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
    QSqlQuery log(db);
    log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                               "values (?, ?, ?, ?)"));
    const int rows = int(b.signs.size());
    for (int r = 0; r < rows; ++r) {
        tel.bindValue(1, b.signs[r]);
        for (int i = 0; i < perRow; ++i) {
            tel.bindValue(0, QStringLiteral("139") + QString::number(r * perRow + i).rightJustified(8, QLatin1Char('0')));
            Check(tel.exec(), tel);
        }
        log.bindValue(0, perRow);
        log.bindValue(1, PathOf(b, r));
        log.bindValue(2, b.signs[r]);
        log.bindValue(3, 3);
        Check(log.exec(), log);
    }
    if (rows != kRows)
        for (int r = 0; r < rows; ++r) {
            log.bindValue(0, 0);
            log.bindValue(1, QStringLiteral("SendLog/20261214/%1.Tms").arg(r, 8, 10, QLatin1Char('0')));
            log.bindValue(2, QString());
            log.bindValue(3, 2);
            Check(log.exec(), log);
        }
    db.commit();
    for (const QString& p : b.paths)
        Home().writeFile(p, "PK");
    return db;
}

bool PackagesGone(const TBox& b)
{
    for (const QString& p : b.paths)
        if (QFile::exists(Home().file(p)))
            return false;
    return true;
}

bool Cleared(QSqlDatabase db, const TBox& b)
{
    const TClearResult r = ClearSendRecords(db, 3);
    return r.Cleared == int(b.signs.size()) && PackagesGone(b);
}

// The same rows, numbers and packages removed by bare statements: the box read
// once, the deletes committed about every 100 ms as the clearing commits, and
// the package files removed; no counting of who else names a package.
void BareDeletes(QSqlDatabase db, const TBox& b)
{
    std::vector<std::pair<qint64, QString>> rows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        Check(q.exec(QStringLiteral("select ID, TelPacketSign from Vemra_MmsSendLog where SendSign=3 order by ID")), q);
        while (q.next())
            rows.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
    }
    QSqlQuery tel(db);
    tel.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?"));
    QSqlQuery row(db);
    row.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID=?"));
    size_t i = 0;
    while (i < rows.size()) {
        db.transaction();
        QElapsedTimer chunk;
        chunk.start();
        do {
            tel.bindValue(0, rows[i].second);
            Check(tel.exec(), tel);
            row.bindValue(0, rows[i].first);
            Check(row.exec(), row);
            ++i;
        } while (i < rows.size() && chunk.elapsed() < 100);
        db.commit();
    }
    for (const QString& p : b.paths)
        QFile::remove(Home().file(p));
}

// The records page of a manager window over a data folder with one sent
// packet of 1000 numbers and its package.
void BM_Resend(benchmark::State& state)
{
    MmsFixture fx;
    QTemporaryDir src;
    TMmsManifest m;
    m.SetValue(QStringLiteral("MmsName"), QStringLiteral("春节"));
    m.SetValue(QStringLiteral("Txt0"), QStringLiteral("1.txt"));
    m.SetValue(QStringLiteral("FrameTime0"), QStringLiteral("5"));
    m.Save(src.filePath(QStringLiteral("Config.ini")));
    fx.home.writeFile(QStringLiteral("src.txt"), QByteArray(20000, 'a'));
    QFile::copy(fx.home.file(QStringLiteral("src.txt")), src.filePath(QStringLiteral("1.txt")));
    SaveUtf8File(TSmilWriter::Build(m), src.filePath(NewSmilName()));
    QDir().mkpath(QFileInfo(AppPath() + kPath).absolutePath());
    ZipFiles(AppPath() + kPath, ListFiles(src.path()));
    QSqlDatabase db = fx.dm->MainCon;
    const QString sign = QUuid::createUuid().toString(QUuid::WithBraces);
    db.transaction();
    QSqlQuery tel(db);
    tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
    for (int i = 0; i < kPerRow; ++i) {
        tel.bindValue(0, QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0')));
        tel.bindValue(1, sign);
        tel.exec();
    }
    ExecSql(db, QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                               "values (:a1, :a2, :a3, 2)"),
            {kPerRow, kPath, sign});
    db.commit();

    InstallMmsRecords();
    TfrmMmsManage w;
    w.show();
    auto* page = qobject_cast<TfrmMmsRecords*>(w.tsRecord);
    w.btnSendRecord->click();
    page->TabCtrlSendRecord->setCurrentIndex(2);
    for (auto _ : state) {
        page->btnResendClick();
        QCoreApplication::processEvents();
        if (w.Recipients().size() != kPerRow)
            state.SkipWithError("resend failed");
        state.PauseTiming();
        w.ShowPage(1);
        state.ResumeTiming();
    }
    MmsManageLaunchers() = TMmsManageLaunchers();
}
} // namespace

BENCHMARK(BM_Resend)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (auto [rows, per] : {std::pair{kRows, kPerRow}, std::pair{3000, 10}, std::pair{30000, 10}}) {
        const TBox b = Box(rows);
        QSqlDatabase db;
        bool ok = true;
        const TPairMs t = Interleave(
            3, [&](bool) {
                db = QSqlDatabase();
                db = SeededDb(b, per);
            }, [&] { ok = Cleared(db, b) && ok; }, [&] { BareDeletes(db, b); });
        PrintPair(ok ? "clearing / bare deletes" : "clearing FAILED / bare deletes",
                  QStringLiteral("%1 rows of %2 numbers").arg(rows).arg(per), t, 1.5);
    }
    const std::string r = "BM_Resend/iterations:20/real_time";
    if (rep.ms.count(r))
        std::printf("resend of a %d-number packet: %.1f ms (goal < 100 ms)\n", kPerRow, rep.ms[r]);
    CloseDatabase(Conn);
    benchmark::Shutdown();
    return 0;
}
