// The tool's own tables in Vemra's database and their data-version upgrade.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct TDbWaitHooks;

namespace Zimbrel {

inline const QString DataVersionTable = QStringLiteral("Vemra_DataVersion");
inline const QString MmsSendLogTable = QStringLiteral("Vemra_MmsSendLog");
inline const QString MmsTelLstTable = QStringLiteral("Vemra_MmsTelLst");

// SendSign of a log row, also the index of its box on the records page. A row is
// stored in the outbox, claimed (handed over) just before its request, and
// settled by the reply; a claimed row whose reply never came stays claimed.
enum TMmsSendSign { SignOutbox = 0, SignDraft = 1, SignSent = 2, SignFailed = 3, SignHandedOver = 4 };

// Case-insensitive, system tables excluded.
bool TableExists(QSqlDatabase db, const QString& table);
// Whether one of the three tables of the tool holds no row; false on any error
// and for every other name.
bool TableIsEmpty(QSqlDatabase db, const QString& table);
// Creates the missing tables and brings DataVersion from 1 to 2. Throws
// EDbError when the version row cannot be read or is not a whole number.
void UpgradeDataBase(QSqlDatabase db);
// The same, at start-up: a file that needs no change is only read; one that does waits
// as wait says while another program holds the write lock, and past the bound throws
// EDbHeldError with nothing changed.
void UpgradeDataBase(QSqlDatabase db, const TDbWaitHooks& wait);
// The tool's tables the file lacks (empty when all three are there).
QStringList MissingToolTables(QSqlDatabase db);
// Drops Vemra_MmsTelLst and creates it anew (next ID 1), in one transaction.
bool RecreateTelLstTable(QSqlDatabase db);

} // namespace Zimbrel
