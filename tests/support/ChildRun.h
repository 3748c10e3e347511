// Runs a piece of work in a forked child, so a reader fed a hostile file is
// measured on its own: its peak memory growth, its time, and what it said.
#pragma once

#include <QString>
#include <functional>

struct TChildRun {
    bool finished = false;    // ended by itself within the time given
    qint64 peakGrowthMB = -1; // peak resident size above the child's size at the start
    qint64 elapsedMs = -1;
    // What the work cost the processor: unlike elapsedMs, a loaded machine
    // does not inflate it, so bounds of a reader's work are checked on it.
    qint64 cpuMs = -1;
    QString outcome;          // what the work returned
};

// The child may not grow its address space by more than capMB (a reader
// that would exhaust the machine fails instead) and is killed after timeoutSec.
TChildRun RunInChild(const std::function<QString()>& work, int timeoutSec = 30, int capMB = 2048);
