// Exception guard for every handler: nothing crosses the event loop; the
// failure goes to the error log as "Class.Method Error <what>".
#pragma once

#include "core/Public.h"

#include <exception>
#include <utility>

template <class F>
bool Guarded(const char* where, F&& f)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(where) + QStringLiteral(" Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(QString::fromUtf8(where) + QStringLiteral(" Error "));
    }
    return false;
}
