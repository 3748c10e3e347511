/*
 * A 5000 ms Qt timer calls malloc_trim(0) to hand freed heap pages back to the system, and counts
 * each trim. The timer object is created on the first start and lives until the program exits.
 * Stopping clears its id so a later start begins a new timer.
 */
#include "core/MMSave.h"

#include <QObject>
#include <QTimerEvent>
#include <malloc.h>
#include <memory>

namespace {
class TWorkingSetTimer : public QObject {
public:
    int id = 0;
    bool busy = false;
    int trims = 0;

protected:
    // Events of an old timer id are ignored, and busy skips a tick that arrives while a trim is
    // still running.
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != id || busy)
            return;
        busy = true;
        try {
            TrimWorkingSet();
            ++trims;
        } catch (...) {
        }
        busy = false;
    }
};
std::unique_ptr<TWorkingSetTimer> g_timer;
} // namespace

void TrimWorkingSet()
{
    malloc_trim(0);
}

int StartWorkingSetTimer()
{
    if (!g_timer)
        g_timer = std::make_unique<TWorkingSetTimer>();
    if (g_timer->id == 0)
        g_timer->id = g_timer->startTimer(5000);
    return g_timer->id;
}

void StopWorkingSetTimer()
{
    if (g_timer && g_timer->id != 0) {
        g_timer->killTimer(g_timer->id);
        g_timer->id = 0;
    }
}

int WorkingSetTrimCount()
{
    return g_timer ? g_timer->trims : 0;
}
