#include "core/MMSave.h"

#include <QCoreApplication>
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
    while (t.elapsed() < 5600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(WorkingSetTrimCount(), before + 1);
    StopWorkingSetTimer();
    t.restart();
    while (t.elapsed() < 5200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(WorkingSetTrimCount(), before + 1);
}
