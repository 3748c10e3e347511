// A 64 MB file in 10 Range parts through the downloader (digest included)
// against one bare libcurl GET to a file, both from the gateway simulator.
// The counter gap_ms is the longest pause of the event loop during the download.
// Checked: the download succeeded (its digest confirmed) and the file has every byte.
// BENCH_BREAK_PATH=1 points the downloader at a file the simulator does not serve.
//
//     bench_download [--quick]
#include "BenchSupport.h"
#include "GatewaySim.h"

#include "core/MultipartDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {
qint64 kSize = 64LL * 1024 * 1024;
std::unique_ptr<GatewaySim> sim;
QTemporaryDir* dir = nullptr;
QByteArray digest;

QString Url() { return sim->Url("/bench/big.bin"); }
// Broken: a file the simulator does not serve.
QString PathUrl() { return BreakPath() ? sim->Url("/bench/gone.bin") : Url(); }

void BM_Multipart(benchmark::State& state)
{
    double worstGap = 0;
    for (auto _ : state) {
        TMultipartDownload dl;
        dl.ExpectedSha256 = digest;
        QEventLoop loop;
        QElapsedTimer tick;
        tick.start();
        double gap = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            gap = qMax(gap, double(tick.elapsed()));
            tick.restart();
        });
        QObject::connect(&dl, &TMultipartDownload::Finished, &loop, &QEventLoop::quit);
        beat.start();
        dl.Start(PathUrl(), int(state.range(0)), dir->filePath("multi.bin"));
        loop.exec();
        if (!dl.Succeeded()) {
            state.SkipWithError(dl.ErrorText().toUtf8().constData());
            break;
        }
        state.PauseTiming();
        BenchExpectCount(QFileInfo(dir->filePath("multi.bin")).size(), kSize, QStringLiteral("bytes downloaded"));
        state.ResumeTiming();
        worstGap = qMax(worstGap, gap);
    }
    state.counters["gap_ms"] = worstGap;
    state.SetBytesProcessed(state.iterations() * kSize);
}

size_t ToFile(char* p, size_t s, size_t n, void* f) { return std::fwrite(p, s, n, static_cast<FILE*>(f)); }

void BM_BareGet(benchmark::State& state)
{
    const QByteArray url = Url().toUtf8();
    const QByteArray path = dir->filePath("bare.bin").toLocal8Bit();
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "wb");
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        const CURLcode rc = curl_easy_perform(h);
        curl_easy_cleanup(h);
        std::fclose(f);
        if (rc != CURLE_OK)
            state.SkipWithError(curl_easy_strerror(rc));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (QuickRun())
        kSize = 4LL * 1024 * 1024;
    QTemporaryDir tmp;
    dir = &tmp;
    sim = std::make_unique<GatewaySim>();
    sim->Control("POST", "file",
                 QStringLiteral(R"({"path":"/bench/big.bin","size":%1,"seed":5})").arg(kSize).toUtf8());
    // The digest the list would carry, read back once through a plain GET.
    {
        CURL* h = curl_easy_init();
        const QByteArray url = Url().toUtf8();
        QByteArray body;
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* b) {
            static_cast<QByteArray*>(b)->append(p, qsizetype(s * n));
            return s * n;
        });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(h);
        curl_easy_cleanup(h);
        digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    }
    benchmark::Initialize(&argc, argv);
    const int iterations = QuickRun() ? 1 : 3;
    benchmark::RegisterBenchmark("BM_Multipart", BM_Multipart)
        ->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareGet", BM_BareGet)
        ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    sim.reset();
    return BenchExit();
}
