// pDM's file, folder, process and settings routines of the MMS tool.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Zimbrel {

// The tool's folders and files, all in AppPath().
QString ConfigIniPath();  // Config.ini
QString TempPath();       // Temp/ (the working folder)
QString MmsDepotPath();   // MmsDepot/
QString TmsTempPath();    // TmsTemp/
QString SendLogPath();    // SendLog/

// The tool keeps no error log: what the user need not see goes to stderr.
void DebugOut(const QString& text);

// Removes the folder with everything in it; a link is removed, never followed.
// Failures are ignored.
void DeleteDirTree(const QString& folder);
// Full paths of the regular files directly in the folder, in name order; empty
// when the folder does not exist.
QStringList ListFiles(const QString& folder);
// Bare names of the sub-folders, in name order.
QStringList ListSubDirs(const QString& folder);
qint64 FileSizeOf(const QString& path);
// A digest of the names and bytes of the folder's files: equal only for the same files.
QByteArray FolderDigest(const QString& folder);
// The entry of the folder whose name equals name without regard to case (the
// exact name first); empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);
// The tool's one copy of a file (platform/FileModes.h, CopyFileBounded): a failed
// copy leaves the old target as it was, only a regular file is copied and opening
// it never waits. A file of more than maxBytes (what a file of its kind can be) is
// refused before anything is written, and the disk keeps the reserve downloads
// keep. The user's message in *error (may be null).
bool CopyFileOver(const QString& from, const QString& to, qint64 maxBytes, QString* error);
// "文件“x”大小为…，超过…，未复制！" and the disk-full refusal of a copy.
QString CopyTooBigText(const QString& from, qint64 size, qint64 maxBytes);
QString CopyNoSpaceText(const QString& to);
// "1.5MB", "48KB", "900字节"
QString ByteSizeText(qint64 bytes);
// Runs the program with its arguments (no shell) in the current folder and waits
// for its end; its exit code, or 0 when it could not be started.
int RunAndWait(const QString& program, const QStringList& arguments);

// Config.ini and other INI files by path: one operation per call.
QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def);
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);
int IniReadInteger(const QString& file, const QString& section, const QString& key, int def);
void IniWriteInteger(const QString& file, const QString& section, const QString& key, int value);
bool IniReadBool(const QString& file, const QString& section, const QString& key, bool def);
void IniWriteBool(const QString& file, const QString& section, const QString& key, bool value);
void IniDeleteKey(const QString& file, const QString& section, const QString& key);

} // namespace Zimbrel
