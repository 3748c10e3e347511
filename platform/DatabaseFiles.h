// Files only SQLite opens: the database files the programs use and the logs SQLite
// keeps beside them. SQLite's locks are POSIX record locks, and closing any
// descriptor of a file drops every such lock the process holds on it: one open and
// close by anything else (a file dialog telling the file's type, a copy, a hash)
// leaves the connections unguarded, and the next program to open the file rebuilds
// its shared memory under them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The logs SQLite keeps beside a database file, as suffixes of its name.
const QStringList& SqliteLogSuffixes();
// The database file's name followed by its logs' names.
QStringList WithSqliteLogs(const QString& file);

// The database files in use (without their logs): set by the layer that opens them.
using TDatabaseFilesSource = std::function<QStringList()>;
void SetDatabaseFilesSource(TDatabaseFilesSource source);

// True when path names a database file in use or one of its logs, whether that log
// exists now or not, under any name: through a link, another spelling of a folder
// on the way, or a second hard link.
bool IsDatabaseFile(const QString& path);
// What the user reads when a file picked to be read or written is one.
QString DatabaseFileRefusalText(const QString& path);
