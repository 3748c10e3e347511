#include "core/ui/WaitNotice.h"

#include "core/StartWait.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QPointer<TWaitNoticeWindow> g_window;
}

TWaitNoticeWindow::TWaitNoticeWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("WaitNotice"));
    setWindowTitle(QStringLiteral("提示"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setMinimumWidth(320);
    // Nothing to count: the bar only shows the program is alive.
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    lay->addWidget(text_);
    lay->addWidget(bar_);
}

void TWaitNoticeWindow::SetText(const QString& text)
{
    text_->setText(text);
    // As tall as the wrapped text needs, so no text is cut off, the first or a later one.
    QLayout* l = layout();
    const int w = qMax(width(), l->totalMinimumSize().width());
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
    resize(w, h);
}

QString TWaitNoticeWindow::Text() const
{
    return text_->text();
}

TWaitNoticeWindow* WaitNoticeWindow()
{
    return g_window.data();
}

void ShowWaitNotice(const QString& text)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const bool fresh = !g_window;
    if (fresh) {
        g_window = new TWaitNoticeWindow;
        g_window->adjustSize();
    }
    g_window->SetText(text);
    // Centred once its first text has set its height.
    if (fresh)
        if (const QScreen* s = QGuiApplication::primaryScreen())
            g_window->move(s->availableGeometry().center() - g_window->rect().center());
    g_window->show();
    g_window->raise();
}

void HideWaitNotice()
{
    if (g_window)
        g_window->close();
}

void InstallWaitNotice()
{
    SetWaitNotice(TWaitNotice{ShowWaitNotice, HideWaitNotice});
}
