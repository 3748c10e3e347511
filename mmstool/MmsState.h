// Zimbrel's login state and settings held in memory. The account name, the
// password (memory only) and the balance are core's login state (core/LoginState.h).
#pragma once

#include "core/LoginState.h"

#include <QString>

namespace Zimbrel {

inline int MmsSize = 0;  // KB, the largest MMS the gateway accepts (set by the login)
inline int MmsPrice = 0; // points per MMS (set by the login)
inline QString OpenPath;
inline QString SavePath;
inline int ImgWidth = 220;
inline int ImgHeight = 180;
inline bool ImgStretch = false;

} // namespace Zimbrel
