// The main window's task commands.
#pragma once

class Tfrm_Main;

// "新任务" opens the task wizard; condition tasks read the advanced query's rows.
void InstallTaskCommands(Tfrm_Main* main);
