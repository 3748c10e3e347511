// How long a window's timers stood still: a 10 ms timer from construction on,
// and the longest stretch between its ticks up to the last look().
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

struct TTickGaps {
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0, longest = 0;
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
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        return longest;
    }
};
