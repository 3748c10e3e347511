// Watches the waits of the user's writes (core/UserWrite.h) while it lives: how often the
// events were pumped, the longest stretch of the thread's own work between two pumps, and
// every status told.
#pragma once

#include "CpuClock.h"
#include "core/UserWrite.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

struct TUserWriteWatch {
    int pumps = 0;
    qint64 lastPump = -1, longestCpu = 0;
    QStringList status;

    TUserWriteWatch()
    {
        TUserWriteUi ui;
        ui.Pump = [this] {
            ++pumps;
            const qint64 now = ThreadCpuMs();
            if (lastPump >= 0)
                longestCpu = std::max(longestCpu, now - lastPump);
            lastPump = now;
            QCoreApplication::processEvents();
        };
        ui.Status = [this](const QString& t) { status << t; };
        SetUserWriteUi(ui);
    }
    ~TUserWriteWatch() { SetUserWriteUi({}); }
    TUserWriteWatch(const TUserWriteWatch&) = delete;
    TUserWriteWatch& operator=(const TUserWriteWatch&) = delete;
};
