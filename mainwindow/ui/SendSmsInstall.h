// The send form's ties to the main window.
#pragma once

class Tfrm_Main;
// Plugs the form into the main window: its commands "btnSendSmsClick" (standard
// mode) and "cxButton7Click" (personalised), the outbox timer, the folder counters, the status bar and
// the blocked numbers. The database is the connection "MainCon" unless Db is set.
void InstallSendSmsForm(Tfrm_Main* main);
