// The application object of both programs: a last guard so that no exception
// ever crosses the event loop, whatever handler it came from.
#pragma once

#include <QApplication>

class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
