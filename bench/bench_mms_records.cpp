// The send records: emptying a box through the clearing (100 packet rows holding
// 100,000 numbers; 3,000 and 30,000 rows of 10 numbers, ten rows to a package)
// beside the set-based deletes of the same rows, numbers and packages in one
// transaction, the two run in turn on fresh copies, medians of three (goal, the
// 30,000-row box: within 1.5 times; and ten times the rows take the clearing about ten
// times the time, at most 12 or 1.2 times the set-based deletes' own growth);
// and the resend of a 1000-number packet from the records page onto the send page
// (goal: under 100 ms).
// Checked: the clearing empties the box and takes its packages, the resend puts the
// packet's numbers on the send page. BENCH_BREAK_PATH=1 gives the clearing a connection
// that refuses writes and takes the resent packet's package away.
//
//     bench_mms_records [--quick]
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsTables.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsRecords.h"

#include "BenchSupport.h"
#include "tests/mmstool/MmsFixture.h"

#include "core/Public.h"
#include "core/ui/ShowMsg.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QElapsedTimer>
#include <QSet>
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

qint64 Count(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// What a clearing of the box must have done: every row and its numbers gone, every
// package with them, the other box untouched.
void CheckCleared(QSqlDatabase db, const TBox& b, const TClearResult& r, int perRow, const QString& size)
{
    BenchExpectCount(r.Cleared, b.signs.size(), QStringLiteral("rows the clearing of %1 counted").arg(size));
    BenchExpectCount(Count(db, QStringLiteral("select count(*) from Vemra_MmsSendLog where SendSign=3")), 0,
                     QStringLiteral("rows left in the box after clearing %1").arg(size));
    BenchExpectCount(Count(db, QStringLiteral("select count(*) from Vemra_MmsTelLst")), 0,
                     QStringLiteral("numbers left after clearing %1 (%2 a row)").arg(size).arg(perRow));
    BenchExpect(PackagesGone(b), QStringLiteral("the packages of %1 removed by the clearing").arg(size));
    BenchExpectCount(Count(db, QStringLiteral("select count(*) from Vemra_MmsSendLog where SendSign=2")),
                     b.signs.size() == kRows ? 0 : b.signs.size(),
                     QStringLiteral("rows of the sent box kept while clearing %1").arg(size));
}

// The same rows, numbers and packages removed by set-based statements in one
// transaction: the box's numbers by the box's keys, then the box's rows, then the
// package files that no remaining row names, and the empty number table made anew.
void SetBasedDeletes(QSqlDatabase db)
{
    QSet<QString> boxPaths, named;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    Check(q.exec(QStringLiteral("select distinct TMmsPath from Vemra_MmsSendLog where SendSign=3")), q);
    while (q.next())
        boxPaths << q.value(0).toString().trimmed();
    db.transaction();
    Check(q.exec(QStringLiteral("delete from Vemra_MmsTelLst where TelPacketSign in "
                                "(select TelPacketSign from Vemra_MmsSendLog where SendSign=3)")),
          q);
    Check(q.exec(QStringLiteral("delete from Vemra_MmsSendLog where SendSign=3")), q);
    db.commit();
    Check(q.exec(QStringLiteral("select distinct TMmsPath from Vemra_MmsSendLog")), q);
    while (q.next())
        named << q.value(0).toString().trimmed();
    for (const QString& p : std::as_const(boxPaths))
        if (!named.contains(p))
            QFile::remove(Home().file(p));
    // An empty number table is made anew, as the clearing makes it.
    if (TableIsEmpty(db, MmsTelLstTable))
        RecreateTelLstTable(db);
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
    // Broken: the packet's package is no longer there.
    if (BreakPath())
        QFile::remove(AppPath() + kPath);
    for (auto _ : state) {
        page->btnResendClick();
        QCoreApplication::processEvents();
        if (w.Recipients().size() != kPerRow) {
            state.SkipWithError("the resend put no packet on the send page");
            break;
        }
        state.PauseTiming();
        w.ShowPage(1);
        state.ResumeTiming();
    }
    MmsManageLaunchers() = TMmsManageLaunchers();
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // No box waits for a click: what the pages would show is printed.
    SetShowMsgResponder([](const TMsgRecord& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return int(mrOk);
    });
    const int resends = QuickRun() ? 2 : 20;
    benchmark::RegisterBenchmark("BM_Resend", BM_Resend)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(resends)
        ->UseRealTime();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const int runs = RunsArgument();
    struct TSize {
        int rows, perRow;
    };
    const std::vector<TSize> sizes = QuickRun() ? std::vector<TSize>{{kRows, 10}, {300, 10}, {3000, 10}}
                                                : std::vector<TSize>{{kRows, kPerRow}, {3000, 10}, {30000, 10}};
    std::vector<double> clearMs, baseMs;
    for (const TSize& z : sizes) {
        const TBox b = Box(z.rows);
        const QString size = QStringLiteral("%1 rows of %2 numbers").arg(z.rows).arg(z.perRow);
        QSqlDatabase db;
        TClearResult r;
        const TPairMs t = Interleave(
            runs,
            [&](bool) {
                db = QSqlDatabase();
                db = SeededDb(b, z.perRow);
            },
            [&] {
                // Broken: the clearing meets a database that refuses every write.
                QSqlDatabase on = BreakPath() ? OpenDatabase(Home().file(QStringLiteral("BenchRecords.mdb")),
                                                             Conn + QStringLiteral("ReadOnly"), true)
                                              : db;
                r = ClearSendRecords(on, 3);
            },
            [&] { SetBasedDeletes(db); },
            [&](bool measured) {
                if (measured)
                    CheckCleared(db, b, r, z.perRow, size);
            });
        CloseDatabase(Conn + QStringLiteral("ReadOnly"));
        // The goal is the largest box's; a smaller one shows what the clearing does besides
        // the deletes (reading the box, counting who names each package, checking each file).
        PrintPair("clearing / set-based deletes", size, t, &z == &sizes.back() ? 1.5 : 0);
        clearMs.push_back(t.path);
        baseMs.push_back(t.base);
    }
    // Ten times the rows: the clearing grows as the set-based deletes do (a file past the
    // page cache costs both more than ten times).
    if (clearMs.size() == 3 && clearMs[1] > 0 && baseMs[1] > 0) {
        const double grew = clearMs[2] / clearMs[1], baseGrew = baseMs[2] / baseMs[1];
        std::printf("clearing %d rows / %d rows: %.1f times the time for %d times the rows; the set-based deletes "
                    "%.1f times (goal: about %d, as the set-based deletes grow: %s)\n",
                    sizes[2].rows, sizes[1].rows, grew, sizes[2].rows / sizes[1].rows, baseGrew,
                    sizes[2].rows / sizes[1].rows, grew <= std::max(12.0, 1.2 * baseGrew) ? "met" : "MISSED");
    }
    const std::string name = "BM_Resend/iterations:" + std::to_string(resends) + "/real_time";
    if (rep.ms.count(name))
        std::printf("resend of a %d-number packet: %.1f ms (goal < 100 ms)\n", kPerRow, rep.ms[name]);
    CloseDatabase(Conn);
    benchmark::Shutdown();
    return BenchExit();
}
