// The MMS send of 100,000 numbers (100 packets) through the real send step
// against the simulator, beside the bare work: the same sendMms calls and the
// prepared inserts, one transaction per packet. And the manager's filter and
// text import of 100,000 numbers beside a bare parse with a hash set.
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecipients.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsTables.h"

#include "BenchSupport.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/Schema.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <cstdio>

#include <memory>

using namespace Zimbrel;

namespace {
const QString Conn = QStringLiteral("BenchMmsCon");
constexpr int kNumbers = 100000;
const QString kContent = QStringLiteral("bench/20261215000000/1.smil~Vemra播报");

TempHome& Home()
{
    static TempHome home;
    return home;
}

QStringList Numbers(int n)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0'));
    return out;
}

GatewaySim& Sim()
{
    static std::unique_ptr<GatewaySim> sim;
    if (!sim) {
        sim = std::make_unique<GatewaySim>(
            QStringList{QStringLiteral("--account"), QStringLiteral("name=bench,password=pw,balance=2000000000,mmsEnabled=1")});
    }
    return *sim;
}

void Api(TSms_API& api)
{
    api.DomainName = Sim().HostPort();
    api.DomainNameList = QStringList{Sim().HostPort()};
    api.UserName = QStringLiteral("bench");
    api.Password = QStringLiteral("pw");
}

QSqlDatabase FreshDb()
{
    CloseDatabase(Conn);
    const QString path = Home().file(QStringLiteral("BenchMms.mdb"));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
    QSqlDatabase db = OpenDatabase(path, Conn, false);
    UpgradeDataBase(db);
    return db;
}

void SmallPackage()
{
    Home(); // the data folder first: Temp lies in it
    QDir().mkpath(TempPath());
    QFile f(TempPath() + QStringLiteral("1.txt"));
    f.open(QIODevice::WriteOnly);
    f.write("hello");
}

void BM_MmsSend(benchmark::State& state)
{
    const QStringList numbers = Numbers(kNumbers);
    SmallPackage();
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb();
        Sim().Reset();
        TSms_API api;
        Api(api);
        TMmsSender sender(api, db);
        sender.BatchNum = QStringLiteral("20261215000000");
        state.ResumeTiming();
        const TMmsSendSummary sum = sender.Send(numbers, kContent, QDateTime::currentDateTime());
        if (sum.Ok != kNumbers)
            state.SkipWithError("send failed");
    }
}

void BM_MmsBare(benchmark::State& state)
{
    const QStringList numbers = Numbers(kNumbers);
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb();
        Sim().Reset();
        TSms_API api;
        Api(api);
        state.ResumeTiming();
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
        for (int p = 0; p < kNumbers; p += 1000) {
            db.transaction();
            QString text;
            for (int i = p; i < p + 1000; ++i) {
                ins.bindValue(0, numbers[i]);
                ins.bindValue(1, QStringLiteral("{bench}"));
                ins.exec();
                text += numbers[i] + QLatin1Char(',');
            }
            db.commit();
            TSend_Re re;
            api.SendSms(kContent, text, re, 1, 1, QStringLiteral("20261215000000"), p / 1000 + 1, 100, QString(), QString());
        }
    }
}

QString NumberFile()
{
    const QString path = Home().file(QStringLiteral("tels.txt"));
    if (!QFile::exists(path)) {
        QByteArray data;
        const QStringList n = Numbers(kNumbers);
        for (const QString& s : n)
            data += s.toLatin1() + ",客户\r\n";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    return path;
}

void BM_MmsFilter(benchmark::State& state)
{
    QStringList list = Numbers(kNumbers);
    list += list.mid(0, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(SiftTelList(list));
}

void BM_MmsImport(benchmark::State& state)
{
    const QString path = NumberFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImportTelsFromText(path));
}

// The bare parse: the file's lines, the first field, a hash set.
void BM_BareParse(benchmark::State& state)
{
    const QString path = NumberFile();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        QSet<QString> seen;
        QStringList out;
        for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            const QString n = line.left(line.indexOf(QLatin1Char(','))).trimmed().toString();
            if (!seen.contains(n)) {
                seen.insert(n);
                out << n;
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
} // namespace

BENCHMARK(BM_MmsSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MmsBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MmsFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmsImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const std::string send = "BM_MmsSend/iterations:3/real_time";
    const std::string bare = "BM_MmsBare/iterations:3/real_time";
    if (rep.ms.count(send) && rep.ms.count(bare) && rep.ms[bare] > 0)
        std::printf("send/bare ratio for %d numbers: %.2f (send %.1f ms, bare %.1f ms; goal <= 1.5)\n", kNumbers,
                    rep.ms[send] / rep.ms[bare], rep.ms[send], rep.ms[bare]);
    CloseDatabase(Conn);
    benchmark::Shutdown();
    return 0;
}
