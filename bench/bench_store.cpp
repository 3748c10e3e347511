// Store of big bulk sends against a plain loop doing the same work, and the send of
// a bulk message to the gateway simulator.
#include "messaging/SmsSend.h"

#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace {
const QString Conn = QStringLiteral("BenchCon");
const QString TwoPageText = QString(70, QChar(0x4E2D)) + QString(10, QChar(0x6587));

TempHome& Home()
{
    static TempHome home;
    return home;
}

QString Number(int i)
{
    return QStringLiteral("138") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}

TComposeInput BulkInput(int n, const QString& text)
{
    TComposeInput in;
    in.Text = text;
    in.SaveNumberFile = false;
    in.Pages.SmsSize = 70;
    in.Pages.SmsSizeT = 58;
    in.MobileRows.reserve(n);
    for (int i = 0; i < n; ++i)
        in.MobileRows.append(TRecipientRow{Number(i) + QStringLiteral("    客户"), true, 0});
    return in;
}

QSqlDatabase FreshDb()
{
    return FreshBenchDb(Home().file(QStringLiteral("Bench.mdb")), Conn);
}

// The same work as the store, by a plain prepared loop: the same recipient row texts
// cut to their numbers, the same packages joined once, the same rows (for a big send
// the placeholder and the package's numbers kept beside it) in one transaction.
void BareLoop(QSqlDatabase db, const TComposeInput& in)
{
    QSqlQuery list(db), phone(db), kept(db);
    Check(list.prepare(QStringLiteral(
              "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FRuleSign,"
              "FSequenceId,FIsDynamic,FDynSchTime,FSMSIDFrom,FMobListCount) values(?,?,?,?,?,?,?,?,?,?,?,?)")),
          list);
    Check(phone.prepare(QStringLiteral("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,"
                                       "FFolderId) values(?,?,?,?,?)")),
          phone);
    Check(kept.prepare(QStringLiteral("insert into TSendSmsNumbers(FSmsId,FNumbers) values(?,?)")), kept);
    QStringList numbers;
    numbers.reserve(in.MobileRows.size());
    for (const TRecipientRow& r : in.MobileRows) {
        const QString t = r.Text.trimmed();
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        numbers << (blank < 0 ? t : t.left(blank));
    }
    const int n = int(numbers.size());
    QStringList joined;
    for (int p = 0; p < n; p += SmsPackageSize)
        joined << QStringList(numbers.mid(p, SmsPackageSize)).join(QLatin1Char(','));
    const QStringList pages{QString(70, QChar(0x4E2D)), QString(10, QChar(0x6587))};
    const bool big = n >= BigSendThreshold;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    db.transaction();
    for (const QString& page : pages) {
        for (int p = 0; p < n; p += SmsPackageSize) {
            const int count = std::min(SmsPackageSize, n - p);
            const QVariantList v{1, QString(), page, now, QStringLiteral("短信"), QString(), 0,
                                 big ? QString::number(count) : QStringLiteral("1"), 0, QString(), 0, 0};
            for (int i = 0; i < v.size(); ++i)
                list.bindValue(i, v[i]);
            Check(list.exec(), list);
            const qint64 id = list.lastInsertId().toLongLong();
            phone.bindValue(0, id);
            phone.bindValue(1, 0);
            phone.bindValue(2, QString());
            phone.bindValue(4, 1);
            if (big) {
                phone.bindValue(3, QStringLiteral("0"));
                Check(phone.exec(), phone);
                kept.bindValue(0, id);
                kept.bindValue(1, joined.at(p / SmsPackageSize));
                Check(kept.exec(), kept);
            } else {
                for (int i = p; i < p + count; ++i) {
                    phone.bindValue(3, numbers.at(i));
                    Check(phone.exec(), phone);
                }
            }
        }
    }
    db.commit();
}

void BM_Store(benchmark::State& state)
{
    const int n = int(state.range(0));
    const TComposeInput in = BulkInput(n, TwoPageText);
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb();
        auto res = std::make_unique<TStoreResult>();
        state.ResumeTiming();
        // The recipient rows as the form hands them over; collecting them is part of the step.
        if (!StoreMessage(db, in, 1, QString(), TStoreUi{}, *res) || res->ExpectedCount != 2 * n)
            state.SkipWithError("store failed");
        state.PauseTiming();
        res.reset();
        state.ResumeTiming();
    }
}

void BM_BareLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    const TComposeInput in = BulkInput(n, TwoPageText);
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb();
        state.ResumeTiming();
        BareLoop(db, in);
    }
}

void BM_SendSim(benchmark::State& state)
{
    const int n = int(state.range(0));
    static std::unique_ptr<GatewaySim> sim;
    if (!sim)
        sim = std::make_unique<GatewaySim>(
            QStringList{QStringLiteral("--account"), QStringLiteral("name=bench,password=pw,balance=2000000000")});
    TSms_API api;
    api.DomainName = sim->HostPort();
    api.DomainNameList = QStringList{sim->HostPort()};
    api.UserName = QStringLiteral("bench");
    api.Password = QStringLiteral("pw");
    std::int64_t packages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim->Reset();
        TPipelineHooks h;
        h.Db = FreshDb();
        h.Api = &api;
        h.Ask = [](const TMsgRecord&) { return int(mrOk); };
        TSmsPipeline p(h);
        p.BatchNum = QStringLiteral("20301231000000");
        if (!p.SendSmsStoreData(BulkInput(n, QString(60, QChar(0x4E2D))), 1, QString()))
            state.SkipWithError("store failed");
        state.ResumeTiming();
        if (!p.SendSmss() || p.LastSummary().Succeeded != n)
            state.SkipWithError("send failed");
        packages += p.Stored().Mobile.size();
    }
    state.counters["packages_per_s"] = benchmark::Counter(double(packages), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Store)->Arg(29999)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareLoop)->Arg(29999)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SendSim)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Home();
    LoginState().CurrentUser = QStringLiteral("bench");
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (const char* n : {"29999", "100000"}) {
        const std::string s = std::string("BM_Store/") + n + "/iterations:5/real_time";
        const std::string b = std::string("BM_BareLoop/") + n + "/iterations:5/real_time";
        if (rep.ms.count(s) && rep.ms.count(b) && rep.ms[b] > 0)
            std::printf("store/plain-loop ratio for %s numbers: %.2f (store %.1f ms, plain loop %.1f ms; goal <= 1.5)\n", n,
                        rep.ms[s] / rep.ms[b], rep.ms[s], rep.ms[b]);
    }
    CloseDatabase(Conn);
    benchmark::Shutdown();
    return 0;
}
