// Fills Vemra's phrase library through Vemra's own phrase logic, so a reader of
// the tables (the MMS tool) is tested against rows as Vemra writes them.
#pragma once

#include <QSqlDatabase>
#include <QString>

qint64 SeedPhraseCategory(const QSqlDatabase& db, const QString& name, qint64 parentId);
qint64 SeedPhrase(const QSqlDatabase& db, const QString& content, qint64 categoryId);
