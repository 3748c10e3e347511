// Pieces every benchmark uses: a fresh database file per run, a statement check, and a
// console reporter that keeps each run's real time (ms) by benchmark name for the ratios.
#pragma once

#include "core/Schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>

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
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
