// Backup, compaction and restore of the main database, and the number-location look-up.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// DataBak in the data folder, with a trailing '/'.
QString BackupFolder();
// BackupFolder() + "YYYYMMDDHHMM.MDB" of now.
QString DefaultBackupName();

// Copies the database file, committed rows still in its WAL included (VACUUM INTO
// on a read-only connection of its own, so whatever the program's connections are
// doing does not matter), into a temporary name beside target, then renames it over
// target. The live database and its -wal/-shm are refused as targets. why is Chinese;
// the driver's words go to the error log.
// pump, when given, runs while the copy is written (it must not use the database).
bool BackupDatabase(const QString& liveFile, const QString& target, QString* why,
                    const std::function<void()>& pump = {});

// Whether the name is a database file name the restore takes (".mdb" or ".MDB").
bool IsRestoreName(const QString& name);

// Restore in two halves. First, while everything still runs, a copy of the file in
// the data folder made ready to stand in for the user's: refused when a newer build
// wrote it or it lacks the program's tables, upgraded when an older one did, brought
// to the program's schema objects alone (what went is said in dropped: a trigger of a
// stranger's would run with the program's writes), then checked page by page. Then
// the swap once the connections are closed: the replaced database goes to DataBak,
// the copy is renamed in; when it will not open the old one is put back and why says so.
// pump, when given, runs while the copy is written and checked.
QString PrepareRestore(const QString& source, QString* why, QStringList* dropped = nullptr,
                       const std::function<void()>& pump = {});
bool SwapInRestore(const QString& copy, const QString& liveFile, QString* why, QString* keptAs = nullptr);
// Test seam: runs inside a restore's swap just after the restored file took its name.
void SetRestoreSwapHook(std::function<void()> hook);
// After a swap whose file the program could not open: the database that was replaced
// (kept, in DataBak) goes back in its place.
bool UndoRestore(const QString& liveFile, const QString& kept, QString* why);

// The check of the look-up: empty when the number can be looked up.
QString CheckLookupNumber(const QString& number);
