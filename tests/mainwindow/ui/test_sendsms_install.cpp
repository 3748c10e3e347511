/*
 * Checks that once the send-SMS form is installed on the main window, both of its commands are
 * enabled, and that triggering one runs the form through the dialog hook. While the form is open,
 * the window's SendSms timer must be stopped. After the form closes, the timer is active again
 * because SystemSettings.SendSms is on. The send environment, settings and send mode are set back
 * at the end.
 */
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SendSmsInstall.h"
#include "messaging/ui/SendSms.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SendSmsInstall, MainWindowOpensTheFormAndItsTimerFollows)
{
    TempHome home;
    FixtureDb db(home);
    SendSmsEnv() = TSendSmsEnv();
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    SystemSettings.SendSms = true;
    {
        auto w = std::make_unique<Tfrm_Main>();
        InstallSendSmsForm(w.get());
        EXPECT_TRUE(w->Command("btnSendSmsClick")->isEnabled());
        EXPECT_TRUE(w->Command("cxButton7Click")->isEnabled());
        int shown = 0;
        SetDialogHook([&](QDialog& d) {
            auto* f = qobject_cast<Tfrm_SendSms*>(&d);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            ++shown;
            // Opening through this command leaves SendSmsMode at 1 while the form runs.
            EXPECT_EQ(SendSmsMode, 1);
            EXPECT_FALSE(w->SendSms->isActive()) << "off while the form is open";
            // Closing through the form's own button lets result() report what the form recorded.
            f->btnClose->click();
            return f->result();
        });
        w->Command("btnSendSmsClick")->trigger();
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(w->SendSms->isActive()) << "back on: the setting is on";
        SetDialogHook({});
    }
    SetShowMsgResponder({});
    SendSmsEnv() = TSendSmsEnv();
    SystemSettings.SendSms = false;
    SendSmsMode = 3;
}

}  // namespace
