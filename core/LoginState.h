// Login state: filled by the login, read everywhere. The password stays in memory only.
#pragma once

#include <QString>

struct TLoginState {
    QString CurrentUser;
    QString CurrentPassword;
    int Balance = 0;
    QString ServiceCode;
    QString ServiceInfo;
    int SmsSize = 0;
    int SmsSizeT = 0;
    int LongSmsSize = 0;
    QString FeeRule;
    int SmsPrice = 0;
    bool MmsEnabled = false;
    QString UpdateUrl;
};

inline TLoginState& LoginState()
{
    static TLoginState state;
    return state;
}

// At logout and between tests.
inline void ResetLoginState()
{
    LoginState() = TLoginState();
}
