// While a program starts and its database keeps it waiting (another program holds the
// write lock, a compaction or restore is swapping the file), a small notice says so and
// the window system keeps painting, until the wait ends or its bound has passed.
#pragma once

#include "core/DbWait.h"

#include <QString>
#include <functional>

struct TWaitNotice {
    std::function<void(const QString& text)> Show;  // shows or updates the notice
    std::function<void()> Hide;
};
// The forms library installs the window; without one the text only reaches the debug output.
void SetWaitNotice(TWaitNotice notice);

// "数据库正在压缩或还原，正在等待……（已等待N秒，最多M秒）"
QString DbSwapWaitingText(int waitedMs, int boundMs);

// One waiting step of the start: its notice goes when the scope ends, however the step ended.
class TStartWait {
public:
    TStartWait() = default;
    ~TStartWait();
    TStartWait(const TStartWait&) = delete;
    TStartWait& operator=(const TStartWait&) = delete;

    // Shows (or updates) the notice and lets events through.
    void Waiting(const QString& text);
    // Shows (or updates) the notice only: the caller lets the events through.
    void Say(const QString& text);
    // For a step that waits for a busy database: each try says how long it has waited.
    TDbWaitHooks DbHooks();
    // For a step that waits for a compaction or restore to swap the file (TDatabaseUseLock::LockShared).
    std::function<void(int waitedMs, int boundMs)> SwapWaiting();

private:
    bool shown_ = false;
};
