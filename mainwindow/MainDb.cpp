#include "mainwindow/MainDb.h"

#include "core/DM.h"
#include "core/Public.h"
#include "core/Schema.h"

QSqlDatabase MainDb()
{
    if (DM)
        return DM->MainCon;
    return QSqlDatabase::database(MainConName, false);
}

void CloseMainConnections()
{
    if (DM) {
        DM->CloseConnections();
        return;
    }
    for (const QString& n : {MainConName, ReadMainConName}) {
        QSqlDatabase db = QSqlDatabase::database(n, false);
        if (db.isValid())
            db.close();
    }
}

void CompactMainDatabase()
{
    // A database that could not be opened again is left as it is until the next start.
    if (MainDatabaseAway())
        return;
    CompactDatabase(AppPath() + DataFileName);
}
