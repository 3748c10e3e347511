// The phone-location file Vemramaddr.mdb: the one way it is opened, checked and
// read. It comes from outside, so every use of it is bounded: MobileInfo must be a
// plain table with its three columns, no value may be longer than a location
// needs, and no statement on it runs longer than a look-up may take.
#pragma once

#include <QSqlDatabase>
#include <QString>

// Longest value (text or blob, in bytes) the file may hold; far above any location.
inline constexpr int PhoneDbMaxValueBytes = 4096;
// Longest one look-up may take.
inline constexpr int PhoneLookupMs = 500;
// Longest the download's check of a whole file may take.
inline constexpr int PhoneDbCheckMs = 30000;

// Why the file open on db may not serve look-ups, empty when it may: MobileInfo is
// a table (no view, no virtual table) with segment, province and city as plain
// columns (none generated), and the file holds no view and no trigger.
QString PhoneDbShapeRefusal(QSqlDatabase db);
// Opens the location file read-only on the named connection, bounded and checked
// as above; throws EDbError with the reason when it is refused.
QSqlDatabase OpenPhoneDb(const QString& path, const QString& connectionName);
// The download's check: opened as above, integrity "ok", no value past the bound.
bool CheckPhoneDbFile(const QString& path, QString* why = nullptr);
// Checks tmp, closes the location connection and puts tmp in place (the old
// file kept as ".bak"). On failure tmp is removed and the old file stays.
bool InstallPhoneDb(const QString& tmp, const QString& target, QString* why = nullptr);
// Province and city of a number's 7-digit segment; false when the segment is
// unknown. Throws EDbError when the file does not answer within the bounds.
bool LookupPhoneSegment(QSqlDatabase db, const QString& number, QString& province, QString& city);
