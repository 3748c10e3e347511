// The main window's task commands.
#pragma once

class Tfrm_Main;

// "新任务" opens the task wizard; condition tasks read the advanced query's rows;
// "自定义字段提醒" and "节日管理" open their dialogs.
void InstallTaskCommands(Tfrm_Main* main);
