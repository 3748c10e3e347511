/*
 * Checks that the application object, when an event handler throws, catches the exception inside
 * notify, writes it to the error log and returns normally to the caller instead of letting it
 * escape.
 */
#include "TempHome.h"
#include "core/Public.h"
#include "core/ui/GuardedApplication.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(GuardedApplication, ExceptionInAHandlerIsLoggedNotPropagated)
{
    TempHome home;
    // The test runner must have created a TGuardedApplication; any other application object fails
    // this check and ends the test.
    auto* app = dynamic_cast<TGuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    struct Thrower : QObject {
        bool event(QEvent*) override { throw std::runtime_error("boom"); }
    } obj;
    QEvent ev(QEvent::User);
    bool threw = false;
    try {
        app->notify(&obj, &ev);
    } catch (...) {
        threw = true;
    }
    // Reaching the catch block would mean the exception left notify.
    EXPECT_FALSE(threw);
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    EXPECT_TRUE(ErrorLogLines().last().endsWith("Application.notify Error boom"));
}
