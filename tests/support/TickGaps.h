// How long a window's timers stood still: a 10 ms timer from construction on,
// and the longest stretch between its ticks up to the last look(). The stretch
// is the thread's own work (its processor clock), which a loaded machine does
// not stretch; clock keeps the wall time of the whole.
#pragma once

#include "CpuClock.h"
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

struct TTickGaps {
    QElapsedTimer clock;
    QTimer timer;
    qint64 start = ThreadCpuMs(), last = 0, longest = 0;
    qint64 wallLast = 0, wallLongest = 0;  // the same on the wall clock
    TTickGaps()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        clock.start();
        timer.start();
    }
    // The stretch up to now counts too.
    qint64 look()
    {
        const qint64 now = ThreadCpuMs() - start;
        longest = std::max(longest, now - last);
        last = now;
        const qint64 wall = clock.elapsed();
        wallLongest = std::max(wallLongest, wall - wallLast);
        wallLast = wall;
        return longest;
    }
};
