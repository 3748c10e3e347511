/*
 * Sends start-up wait messages to one process-wide notice, or to the debug output when no Show is
 * installed. A TStartWait hides the notice when it is destroyed, but only once it has said
 * something. The hooks it returns capture this, so they must not outlive the object.
 */
#include "core/StartWait.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
TWaitNotice& notice()
{
    static TWaitNotice n;
    return n;
}
} // namespace

void SetWaitNotice(TWaitNotice n)
{
    notice() = std::move(n);
}

QString DbSwapWaitingText(int waitedMs, int boundMs)
{
    // Waited time rounds down and the bound rounds up: 2500 of 10001 ms reads 2 of 11 seconds.
    return QStringLiteral("数据库正在压缩或还原，正在等待……（已等待") + QString::number(waitedMs / 1000)
           + QStringLiteral("秒，最多") + QString::number((boundMs + 999) / 1000) + QStringLiteral("秒）");
}

TStartWait::~TStartWait()
{
    if (shown_ && notice().Hide)
        notice().Hide();
}

void TStartWait::Waiting(const QString& text)
{
    Say(text);
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TStartWait::Say(const QString& text)
{
    // Without a notice the text is logged only on the first call, not on every try.
    if (notice().Show)
        notice().Show(text);
    else if (!shown_)
        qInfo().noquote() << text;
    shown_ = true;
}

std::function<void(int, int)> TStartWait::SwapWaiting()
{
    return [this](int waited, int bound) { Waiting(DbSwapWaitingText(waited, bound)); };
}

TDbWaitHooks TStartWait::DbHooks()
{
    TDbWaitHooks h;
    h.Waiting = [this](int waited, int bound) { Waiting(DbWaitingText(waited, bound)); };
    h.Pump = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    return h;
}
