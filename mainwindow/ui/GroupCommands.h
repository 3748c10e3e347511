// The contacts pane's group tree: editing groups in place, the group sends,
// export and import of a group, and the pinyin index refill.
#pragma once

class Tfrm_Main;

void InstallGroupCommands(Tfrm_Main* main);
