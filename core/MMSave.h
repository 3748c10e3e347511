// UnitMMSave: hands freed heap pages back to the system every 5000 ms for the
// whole life of the program.
#pragma once

int StartWorkingSetTimer();   // returns the timer's id
void StopWorkingSetTimer();   // stops it by that id
void TrimWorkingSet();
int WorkingSetTrimCount();    // how many trims ran (for tests)
