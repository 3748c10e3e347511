// What another program finds of SQLite's locks on a database this process has open.
#pragma once

#include <QString>

// Whether this process still holds the dead-man lock of the database's WAL index:
// byte 128 of "<database>-shm", held shared by every connection that has the index
// mapped. A program that finds it free takes the index for abandoned and rebuilds it
// under the live connections. Asked from a forked child with F_GETLK, as another
// program would: a process never conflicts with its own locks.
bool DeadManLockHeld(const QString& database);
