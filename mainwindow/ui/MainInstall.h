// Plugs every pane and command of this build into a new main window, in the order
// the program's start uses.
#pragma once

class Tfrm_Main;

void InstallMainWindowParts(Tfrm_Main* main);
