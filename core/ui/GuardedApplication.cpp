/*
 * Delivers every event inside a try block; any exception is logged, with its text when it is a
 * std::exception, and the event reports unhandled.
 */
#include "core/ui/GuardedApplication.h"

#include "core/Public.h"

#include <exception>

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Application.notify Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(QStringLiteral("Application.notify Error "));
    }
    return false;
}
