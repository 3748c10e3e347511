// What the task form tests share: a fixture database the send form reaches, the sizes it
// counts with, and every seam put back afterwards.
#pragma once

#include "FixtureDb.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendSms.h"
#include "tasks/TaskClock.h"
#include "tasks/TaskFinish.h"
#include "tasks/TaskFrames.h"

#include <gtest/gtest.h>

class TaskFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendSmsEnv() = TSendSmsEnv();
        SendSmsEnv().Db = [this] { return fx.db(); };
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
    }
    void TearDown() override
    {
        SetDialogHook({});
        SetShowMsgResponder({});
        SetTaskClock({});
        SetBuildQueryCondition({});
        TaskLaunchers() = TTaskLaunchers{};
        SendSmsEnv() = TSendSmsEnv();
        ResetLoginState();
        SendSmsMode = 3;
    }

    TempHome home;
    FixtureDb fx{home};
};
