// Plugs the dialogs of core/ui into the main window's commands.
#pragma once

class Tfrm_Main;

void InstallCoreCommands(Tfrm_Main* main);
