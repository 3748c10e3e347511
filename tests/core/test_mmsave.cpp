#include "core/MMSave.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(WorkingSetTimer, TrimsEveryFiveSecondsUntilStopped)
{
    const int id = StartWorkingSetTimer();
    EXPECT_NE(id, 0);
    EXPECT_EQ(StartWorkingSetTimer(), id); // started once
    const int before = WorkingSetTrimCount();
    QElapsedTimer t;
    t.start();
    // A loaded machine may deliver the first trim late, never early.
    const QDeadlineTimer deadline(60000);
    while (WorkingSetTrimCount() == before && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(WorkingSetTrimCount(), before + 1);
    EXPECT_GE(t.elapsed(), 4700); // a coarse timer may run 5% early
    StopWorkingSetTimer();
    // No event marks a trim that does not come: a stopped timer stays silent past its next turn.
    t.restart();
    while (t.elapsed() < 5200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(WorkingSetTrimCount(), before + 1);
}
