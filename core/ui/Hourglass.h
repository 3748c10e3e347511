#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

// Hourglass cursor for the lifetime of the object.
class THourglass {
public:
    THourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QGuiApplication::restoreOverrideCursor(); }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

// For long work on the window's thread (a file read, an import): the windows
// paint and timers run, while clicks and keys wait until the work is done.
inline void PaintWhileBusy() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
