// pMoveSms: moving or copying one message between the message folders.
#pragma once

#include <QSqlDatabase>

enum TMoveSmsMode { msMove = 1, msCopy = 2 };

// Moves or copies the message (send side: its FSSLId and the acted-on FSSPId;
// inbox: its FRSLId and 0) from folder source to folder target, as one user's write
// (core/UserWrite.h): on failure nothing is changed. Throws EUserWriteRefused.
void MoveOrCopySms(QSqlDatabase db, int mode, int source, int target, int messageId, int recipientId);
