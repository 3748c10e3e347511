// The phone-location database as a download: a file replaces Vemramaddr.mdb
// only when it is a sound database with the table MobileInfo.
#pragma once

#include <QString>

// Opens the file read-only: integrity check "ok" and MobileInfo readable.
bool CheckPhoneDbFile(const QString& path, QString* why = nullptr);
// Checks tmp, closes the location connection and puts tmp in place (the old
// file kept as ".bak"). On failure tmp is removed and the old file stays.
bool InstallPhoneDb(const QString& tmp, const QString& target, QString* why = nullptr);
