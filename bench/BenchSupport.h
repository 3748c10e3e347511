// Pieces every benchmark uses: a fresh database file per run, a statement check, a
// console reporter that keeps each run's real time (ms) by benchmark name for the ratios,
// and the check that a measured path did its work.
//
// Every benchmark checks what its path must have done (rows stored, numbers sent, rows
// read, files written) with BenchExpect; a path that did not do it is told at once on the
// error output ("FAILED: ...") and main ends with BenchExit(), non-zero. Run with
// BENCH_BREAK_PATH=1 in the environment, each benchmark breaks its own path the way its
// header says (a database that refuses writes, a gateway or file that is not there): the
// run must then fail, which shows the checks can. --quick runs every table at a small size.
#pragma once

#include "core/Schema.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

// The exit of a run in which some measured path did not do its work.
constexpr int BenchFailedExit = 3;

inline int& BenchFailures()
{
    static int n = 0;
    return n;
}

// Records that the measured path did (or did not do) its work; returns did.
inline bool BenchExpect(bool did, const QString& what)
{
    if (!did) {
        ++BenchFailures();
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
        std::fflush(stderr);
    }
    return did;
}

// The same for a count the path must have reached.
inline bool BenchExpectCount(qint64 got, qint64 expected, const QString& what)
{
    return BenchExpect(got == expected, QStringLiteral("%1: %2, expected %3").arg(what).arg(got).arg(expected));
}

// Runs a measured path; one that throws did not do its work: told, and the run goes on.
template <class F>
void BenchRun(const QString& what, F&& path)
{
    try {
        path();
    } catch (const std::exception& e) {
        BenchExpect(false, what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        BenchExpect(false, what + QStringLiteral(": failed"));
    }
}

// What main returns: 0 when every check held, BenchFailedExit otherwise.
inline int BenchExit()
{
    if (BenchFailures() == 0)
        return 0;
    std::fprintf(stderr, "benchmark FAILED: %d check(s) of the measured paths did not hold\n", BenchFailures());
    std::fflush(stderr);
    return BenchFailedExit;
}

// BENCH_BREAK_PATH=1: the benchmark breaks its own path (see its header).
inline bool BreakPath()
{
    return qEnvironmentVariableIntValue("BENCH_BREAK_PATH") == 1;
}

// --quick on the command line: every table at a small size, one run a side.
inline bool QuickRun()
{
    const QStringList args = QCoreApplication::arguments();
    return args.contains(QStringLiteral("--quick"));
}

// The first of the given sizes when quick, else the rest.
inline QList<int> Sizes(std::initializer_list<int> quickThenFull)
{
    QList<int> all(quickThenFull);
    return QuickRun() ? all.mid(0, 1) : all.mid(1);
}

// A fresh database file at that path on the connection, for every run.
inline QSqlDatabase FreshBenchDb(const QString& path, const QString& connection)
{
    CloseDatabase(connection);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
    QSqlDatabase db = OpenDatabase(path, connection, false);
    EnsureMainSchema(db);
    return db;
}

// A value of /proc/self/status in kB ("VmHWM:", "VmRSS:").
inline long StatusKb(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts the peak (VmHWM) afresh at the present size; returns that size in kB.
inline long ResetPeakMemory()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return StatusKb("VmRSS:");
}

// Wall time of one run, in seconds.
template <class F>
double Seconds(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

inline void Check(bool ok, const QSqlQuery& q)
{
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // A run its path stopped with an error did not do its work.
            if (r.error_occurred)
                BenchExpect(false, QString::fromStdString(r.benchmark_name() + ": " + r.error_message));
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Median run times (ms) of a measured path and of its baseline, run in turn.
struct TPairMs {
    double path = 0, base = 0;
    double Ratio() const { return base > 0 ? path / base : 0.0; }
};

inline double MedianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The path and its baseline alternately, runs times each, so a machine whose load
// changes meanwhile weighs on both alike; before every run setup(path?) prepares what
// that run works on (a fresh copy of the same file, say), and after it check(path?)
// looks at what it did, both outside the timing.
inline TPairMs Interleave(int runs, const std::function<void(bool)>& setup, const std::function<void()>& path,
                          const std::function<void()>& base, const std::function<void(bool)>& check = {})
{
    std::vector<double> p, b;
    for (int i = 0; i < runs; ++i)
        for (const bool measured : {true, false}) {
            if (setup)
                setup(measured);
            QElapsedTimer t;
            t.start();
            (measured ? path : base)();
            (measured ? p : b).push_back(t.nsecsElapsed() / 1e6);
            if (check)
                check(measured);
        }
    return {MedianOf(p), MedianOf(b)};
}

// One line of a bench's table: what, at which size, both medians and their ratio.
inline void PrintPair(const char* what, const QString& size, const TPairMs& t, double goal = 0)
{
    std::printf("%-34s %-24s path %9.1f ms  baseline %9.1f ms  ratio %5.2f", what, qPrintable(size), t.path, t.base,
                t.Ratio());
    if (goal > 0)
        std::printf("  (goal <= %.2f: %s)", goal, t.Ratio() <= goal ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// The peak resident size of this process so far, in kB.
inline long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs this program again with the arguments and reads the number it prints last
// on its standard output: a child per measurement, so each starts from nothing.
inline long ChildNumber(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(1800000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const QList<QByteArray> words = p.readAllStandardOutput().simplified().split(' ');
    bool ok = false;
    const long n = words.isEmpty() ? -1 : words.last().toLong(&ok);
    return ok ? n : -1;
}

// A gateway client on the simulator's bench account (name "bench", password "pw").
inline void BenchAccountApi(TSms_API& api, const QString& hostPort)
{
    api.DomainName = hostPort;
    api.DomainNameList = QStringList{hostPort};
    api.UserName = QStringLiteral("bench");
    api.Password = QStringLiteral("pw");
}

// --runs=N of the command line (at least 1; 1 when quick), printed as the line every table starts with.
inline int RunsArgument(int fallback = 3)
{
    int runs = QuickRun() ? 1 : fallback;
    for (const QString& a : QCoreApplication::arguments())
        if (a.startsWith(QStringLiteral("--runs=")))
            runs = std::max(1, a.mid(7).toInt());
    std::printf("median of %d runs a side, taken in turn\n", runs);
    return runs;
}
