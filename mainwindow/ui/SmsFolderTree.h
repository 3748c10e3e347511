// The SMS pane of the main window: the folder tree with its counts, the folder
// frame fram_Sms1, the folder popup and the outbox-send and receive jobs on
// their commands and timers.
#pragma once

#include "mainwindow/SmsJobs.h"

class Tfrm_Main;
class Tfram_Sms;
class QTreeWidgetItem;

// The hooks the jobs get from the window (message boxes, status panel 2, counters, notice).
TSmsJobHooks MainJobHooks(Tfrm_Main* main);

// Plugs the pane into the window: creates fram_Sms1 in the SMS slot, binds the
// pane and folder clicks, the folder popup, "发送短信" (dxBarButton6Click),
// "接收短信" (dxBarButton7Click) and both job timers. Returns the frame.
Tfram_Sms* InstallSmsFolders(Tfrm_Main* main);

// The handlers, for the window and for tests.
void SmsPaneClick(Tfrm_Main* main);                       // brings the SMS pane up, its dates set to today
void SmsFolderClick(Tfrm_Main* main, QTreeWidgetItem* node);  // shows the picked folder's messages
void SmsFolderPopup(Tfrm_Main* main);                     // receive only on the inbox, send only on the outbox
void OutboxSendCommand(Tfrm_Main* main);                  // "发送短信": the outbox job
// The receive job; a gateway failure is shown from the menu and logged from the timer.
void ReceiveCommand(Tfrm_Main* main, bool fromTimer);     // "接收短信" and the receive timer
