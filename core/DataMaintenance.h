// Backup, compaction and restore of the main database, and the number-location look-up.
#pragma once

#include <QSqlDatabase>
#include <QString>

// DataBak in the data folder, with a trailing '/'.
QString BackupFolder();
// BackupFolder() + "YYYYMMDDHHMM.MDB" of now.
QString DefaultBackupName();

// Copies the database file, committed rows still in its WAL included (VACUUM INTO
// on a read-only connection of its own, so whatever the program's connections are
// doing does not matter), into a temporary name beside target, then renames it over
// target. The live database and its -wal/-shm are refused as targets. why is Chinese;
// the driver's words go to the error log.
bool BackupDatabase(const QString& liveFile, const QString& target, QString* why);

// Whether the name is a database file name the restore takes (".mdb" or ".MDB").
bool IsRestoreName(const QString& name);

// Restore in two halves: first a checked copy of the file in the data folder
// (integrity "ok", every table of MainTables), then the swap once the
// connections are closed: the replaced database goes to DataBak, the copy is
// renamed in; when it will not open the old one is put back.
QString PrepareRestore(const QString& source, QString* why);
bool SwapInRestore(const QString& copy, const QString& liveFile, QString* why, QString* keptAs = nullptr);

// The check of the look-up: empty when the number can be looked up.
QString CheckLookupNumber(const QString& number);
