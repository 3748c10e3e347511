// The data module's pieces the main window uses: its connections and the
// compaction at exit.
#pragma once

#include <QSqlDatabase>

QSqlDatabase MainDb();
// Closes both connections of the main database (read-write and read-only).
void CloseMainConnections();
// Compacts the main database file (failures are silent, the file stays as it was).
void CompactMainDatabase();
