// The main window's task commands.
#pragma once

class Tfrm_Main;

// "新任务" opens the task wizard.
void InstallTaskCommands(Tfrm_Main* main);
