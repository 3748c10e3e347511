// The data module's pieces the main window uses: its connections, the
// gateway client, the exit flag and the compaction at exit.
#pragma once

#include <QSqlDatabase>

class TSms_API;

QSqlDatabase MainDb();
// Closes both connections of the main database (read-write and read-only).
void CloseMainConnections();
// Compacts the main database file (failures are silent, the file stays as it was).
void CompactMainDatabase();
// TDM.SysErrorFlag: 1 after a good login, 2 on exit, cancel and refused registration.
void SetSysErrorFlag(int flag);
// The one gateway client; null before the data module exists.
TSms_API* GatewayApi();
