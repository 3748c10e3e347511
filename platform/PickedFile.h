// Files a user picks to be read. Only a regular file is read: a FIFO, a device
// or a folder under a file's name would hold the program until someone writes
// to it, or never end. Opening never waits.
#pragma once

#include <QString>

class QFile;

// The user's message for a path that names no regular file.
QString PickedFileNotRegularText(const QString& path);
// Empty when path names a regular file (a link to one counts) that is no database
// file in use (platform/DatabaseFiles.h); else the user's message.
QString PickedFileRefusal(const QString& path);
// Opens path for reading, without waiting on it; false with the user's message
// in error when it is not a regular file or cannot be opened.
bool OpenPickedFile(QFile& file, const QString& path, QString* error = nullptr);
