// Login state: filled by the login, read everywhere. The password stays in memory only.
#pragma once

#include <QString>

inline QString CurrentUser;
inline QString CurrentPassword;
inline int Balance = 0;
inline QString ServiceCode;
inline QString ServiceInfo;
inline int SmsSize = 0;
inline int SmsSizeT = 0;
inline int LongSmsSize = 0;
inline QString FeeRule;
inline int SmsPrice = 0;
inline bool MmsEnabled = false;
inline QString UpdateUrl;

inline void ResetLoginState()
{
    CurrentUser.clear();
    CurrentPassword.clear();
    Balance = 0;
    ServiceCode.clear();
    ServiceInfo.clear();
    SmsSize = SmsSizeT = LongSmsSize = SmsPrice = 0;
    FeeRule.clear();
    MmsEnabled = false;
    UpdateUrl.clear();
}
