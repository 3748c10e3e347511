// The send records: emptying a box of 100 packet rows holding 100,000 numbers
// through the clearing, beside bare deletes of the same rows and numbers in one
// transaction (goal: within 2 times); and the resend of a 1000-number packet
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
#include <cstdio>

using namespace Zimbrel;

namespace {
const QString Conn = QStringLiteral("BenchRecordsCon");
constexpr int kRows = 100;
constexpr int kPerRow = 1000;
const QString kPath = QStringLiteral("SendLog/20261215/10203045.Tms");

TempHome& Home()
{
    static TempHome home;
    return home;
}

QStringList Signs()
{
    QStringList out;
    for (int r = 0; r < kRows; ++r)
        out << QUuid::createUuid().toString(QUuid::WithBraces);
    return out;
}

// A fresh file holding the failed box of one 100,000-number send.
QSqlDatabase SeededDb(const QStringList& signs)
{
    QSqlDatabase db = FreshBenchDb(Home().file(QStringLiteral("BenchRecords.mdb")), Conn);
    UpgradeDataBase(db);
    db.transaction();
    QSqlQuery tel(db);
    tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
    QSqlQuery log(db);
    log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                               "values (?, ?, ?, 3)"));
    for (int r = 0; r < kRows; ++r) {
        tel.bindValue(1, signs[r]);
        for (int i = 0; i < kPerRow; ++i) {
            tel.bindValue(0, QStringLiteral("139") + QString::number(r * kPerRow + i).rightJustified(8, QLatin1Char('0')));
            Check(tel.exec(), tel);
        }
        log.bindValue(0, kPerRow);
        log.bindValue(1, kPath);
        log.bindValue(2, signs[r]);
        Check(log.exec(), log);
    }
    db.commit();
    Home().writeFile(kPath, "PK");
    return db;
}

void BM_ClearBox(benchmark::State& state)
{
    const QStringList signs = Signs();
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = SeededDb(signs);
        state.ResumeTiming();
        const TClearResult r = ClearSendRecords(db, 3);
        if (r.Cleared != kRows || QFile::exists(Home().file(kPath)))
            state.SkipWithError("clearing failed");
    }
}

void BM_BareDeletes(benchmark::State& state)
{
    const QStringList signs = Signs();
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = SeededDb(signs);
        state.ResumeTiming();
        db.transaction();
        QSqlQuery tel(db);
        tel.prepare(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign=?"));
        QSqlQuery row(db);
        row.prepare(QStringLiteral("delete from Vemra_MmsSendLog where ID=?"));
        for (int r = 0; r < kRows; ++r) {
            tel.bindValue(0, signs[r]);
            Check(tel.exec(), tel);
            row.bindValue(0, r + 1);
            Check(row.exec(), row);
        }
        db.commit();
    }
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

BENCHMARK(BM_ClearBox)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareDeletes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Resend)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const std::string c = "BM_ClearBox/iterations:5/real_time";
    const std::string b = "BM_BareDeletes/iterations:5/real_time";
    const std::string r = "BM_Resend/iterations:20/real_time";
    if (rep.ms.count(c) && rep.ms.count(b) && rep.ms[b] > 0)
        std::printf("clearing/bare-delete ratio for %d rows of %d numbers: %.2f (clearing %.1f ms, bare %.1f ms; goal <= 2)\n",
                    kRows, kPerRow, rep.ms[c] / rep.ms[b], rep.ms[c], rep.ms[b]);
    if (rep.ms.count(r))
        std::printf("resend of a %d-number packet: %.1f ms (goal < 100 ms)\n", kPerRow, rep.ms[r]);
    CloseDatabase(Conn);
    benchmark::Shutdown();
    return 0;
}
