// The start of the MMS tool from the main window: the account name as its one
// argument, the password on its standard input, and the main window held while
// the tool runs.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class Tfrm_Main;

// Where the tool is: ExePath() + "Zimbrel" unless a test names a stand-in.
std::function<QString()>& MmsToolPath();
// True while a tool started by RunMmsProgram runs.
bool MmsToolRunning();
// Starts the tool and returns when it has ended, keeping events (and timers)
// running every 10 ms. Throws std::runtime_error with the texts of a missing
// program or a failed start.
void RunMmsProgram();
// "彩信": nothing when the tool is missing; otherwise the tool runs behind an
// invisible application-modal blocker, and the balance is asked for afterwards.
void btnMmsClick(Tfrm_Main* main);
// Plugs the command into the main window.
void InstallMmsStart(Tfrm_Main* main);
