#include "mainwindow/MainDb.h"

#include "core/Public.h"
#include "core/Schema.h"

// Until the data module exists these fall back to the named connections.
QSqlDatabase MainDb()
{
    return QSqlDatabase::database(QStringLiteral("MainCon"), false);
}

void CloseMainConnections()
{
    for (const char* n : {"MainCon", "ReadMainCon"}) {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(n), false);
        if (db.isValid())
            db.close();
    }
}

void CompactMainDatabase()
{
    CompactDatabase(AppPath() + DataFileName);
}

void SetSysErrorFlag(int) {}

TSms_API* GatewayApi()
{
    return nullptr;
}
