// The small window a start shows while its database keeps it waiting.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class TWaitNoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit TWaitNoticeWindow(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// Fills the wait notice of core (core/StartWait.h) with this window; called once at start-up.
void InstallWaitNotice();
// Shows (or updates) the notice, or closes it.
void ShowWaitNotice(const QString& text);
void HideWaitNotice();
// The notice while it is up; null otherwise.
TWaitNoticeWindow* WaitNoticeWindow();
