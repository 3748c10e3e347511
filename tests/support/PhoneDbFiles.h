// Location files (Vemramaddr.mdb) made for a test: the statements run on a new file.
#pragma once

#include <QString>
#include <QStringList>

void MakePhoneDb(const QString& path, const QStringList& statements);
// A MobileInfo that is a view running without end.
QStringList EndlessViewSchema();
// A sound MobileInfo with an index and one row, 1380013 北京 北京.
QStringList SoundPhoneDbSchema();
// The sound one with a trigger on MobileInfo beside it.
QStringList TriggerPhoneDbSchema();
