// The processor time the calling thread has used. Gaps of work measured on it
// stay what the code does when a loaded machine stretches the wall clock.
#pragma once

#include <QtGlobal>
#include <time.h>

inline qint64 ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The same in microseconds, for work of a few milliseconds.
inline qint64 ThreadCpuUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
