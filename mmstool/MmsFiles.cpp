/*
 * Gives the MMS tool its folder paths under the application folder, a stderr debug line, and its
 * file helpers: a recursive removal that deletes links instead of following them, sorted listings
 * that skip links, a digest over a folder's file names and bytes, a case-insensitive lookup, a
 * size-bounded copy that turns each failure into a user message, a blocking process runner and
 * one-call INI access. ListFiles, ListSubDirs, FolderDigest and FindFileNoCase all list through
 * entries(), so they share its filters and its name order. Each INI function builds a fresh
 * TIniFile on the path for its single read, write or delete.
 */
#include "mmstool/MmsFiles.h"

#include "core/IniFile.h"
#include "core/Public.h"
#include "platform/DiskSpace.h"
#include "platform/FileModes.h"
#include "platform/PickedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace Zimbrel {

QString ConfigIniPath() { return AppPath() + ToolIniFileName; }
QString TempPath() { return AppPath() + QStringLiteral("Temp/"); }
QString MmsDepotPath() { return AppPath() + QStringLiteral("MmsDepot/"); }
QString TmsTempPath() { return AppPath() + QStringLiteral("TmsTemp/"); }
QString SendLogPath() { return AppPath() + QStringLiteral("SendLog/"); }

// The text and its line break go out in one fwrite and are flushed at once, so the line reaches
// stderr even when the process ends right after.
void DebugOut(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

namespace {
// Trims blanks and adds "/" when it is missing, so "Temp" and "Temp/ " both become "Temp/" and a
// name can be appended directly.
QString withSlash(QString folder)
{
    folder = folder.trimmed();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The link test comes first because isDir() follows links: a link to a folder is removed as a file
// and never descended into. Children go depth-first before rmdir, which simply fails if anything
// is left.
void removeTree(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isDir()) {
        QFile::remove(path);
        return;
    }
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        removeTree(e.filePath());
    QDir().rmdir(path);
}

// A missing folder gives an empty list; Hidden makes dot-files count, NoSymLinks drops links and
// QDir::Name sorts the result.
QFileInfoList entries(const QString& folder, QDir::Filters filters)
{
    const QDir dir(withSlash(folder));
    if (!dir.exists())
        return {};
    return dir.entryInfoList(filters | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}
} // namespace

// Trailing slashes are chopped so that the path names the entry itself and not what a link points
// to; a lone "/" is kept as it is. An empty path does nothing.
void DeleteDirTree(const QString& folder)
{
    QString p = folder.trimmed();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return;
    const QFileInfo fi(p);
    // A dangling link does not "exist", yet it is still removed.
    if (!fi.exists() && !fi.isSymLink())
        return;
    removeTree(p);
}

QStringList ListFiles(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& e : entries(folder, QDir::Files))
        out << e.absoluteFilePath();
    return out;
}

QStringList ListSubDirs(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& e : entries(folder, QDir::Dirs))
        out << e.fileName();
    return out;
}

// Each file adds "<name length>:<name><size>:" before its bytes, so a byte cannot move between one
// file's name or contents and the next; "1.jpg" of 300 bytes adds "5:1.jpg300:" and then those 300
// bytes. Files come in ListFiles' name order, so the order is fixed.
QByteArray FolderDigest(const QString& folder)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& f : ListFiles(folder)) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray(); // unreadable: equal to no digest taken
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        h.addData(QByteArray::number(name.size()) + ':' + name + QByteArray::number(file.size()) + ':');
        h.addData(&file);
    }
    return h.result();
}

// 0 for a folder, a missing path or anything else that is not a regular file.
qint64 FileSizeOf(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() ? fi.size() : 0;
}

// An empty name finds nothing. The exact name is tried first with one lookup; only then is the
// folder scanned, and in name order the first case-insensitive match wins.
QString FindFileNoCase(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return QString();
    const QString dir = withSlash(folder);
    if (QFileInfo(dir + name).isFile())
        return dir + name;
    for (const QFileInfo& e : entries(dir, QDir::Files))
        if (e.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return e.absoluteFilePath();
    return QString();
}

// 1572864 gives "1.5MB" (one decimal), 49152 gives "48KB", and KB is truncated, so 2047 gives
// "1KB"; below 1024 the bytes are shown as they are.
QString ByteSizeText(qint64 bytes)
{
    const qint64 KiB = 1024, MiB = 1024 * 1024;
    if (bytes >= MiB)
        return QString::number(double(bytes) / double(MiB), 'f', 1) + QStringLiteral("MB");
    if (bytes >= KiB)
        return QString::number(bytes / KiB) + QStringLiteral("KB");
    return QString::number(bytes) + QStringLiteral("字节");
}

QString CopyTooBigText(const QString& from, qint64 size, qint64 maxBytes)
{
    return QStringLiteral("文件“%1”大小为%2，超过此类文件的最大大小%3，未复制！")
        .arg(QDir::toNativeSeparators(from), ByteSizeText(size), ByteSizeText(maxBytes));
}

QString CopyNoSpaceText(const QString& to)
{
    return NoDiskSpaceText + QStringLiteral("，无法复制文件到：") + QDir::toNativeSeparators(to);
}

// NotRead passes the copier's own text to the user; every other failure logs the copier's reason
// with DebugOut and shows a shorter message.
bool CopyFileOver(const QString& from, const QString& to, qint64 maxBytes, QString* error)
{
    QString why;
    const TCopyResult r = CopyFileBounded(from, to, maxBytes, kDiskReserveBytes, &why);
    if (r == TCopyResult::Copied)
        return true;
    QString text;
    switch (r) {
    case TCopyResult::NotRead:
        text = why;
        break;
    case TCopyResult::TooBig:
        DebugOut(why);
        // The size shown is at least maxBytes + 1, so the message never names a size within the
        // limit, even when the file now reads smaller or has gone (0).
        text = CopyTooBigText(from, qMax(FileSizeOf(from), maxBytes + 1), maxBytes);
        break;
    case TCopyResult::NoSpace:
        DebugOut(why);
        text = CopyNoSpaceText(to);
        break;
    default:
        DebugOut(why);
        text = QStringLiteral("无法复制文件：") + QDir::toNativeSeparators(from) + QStringLiteral(" → ") +
               QDir::toNativeSeparators(to);
    }
    if (error)
        *error = text;
    return false;
}

// The child's output goes straight to this process's channels, and both waits have no time limit.
int RunAndWait(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(-1))
        return 0;
    p.waitForFinished(-1);
    return p.exitCode();
}

// Each of these wrappers opens the INI file for its single operation.
QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    return TIniFile(file).ReadString(section, key, def);
}
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    TIniFile(file).WriteString(section, key, value);
}
int IniReadInteger(const QString& file, const QString& section, const QString& key, int def)
{
    return TIniFile(file).ReadInteger(section, key, def);
}
void IniWriteInteger(const QString& file, const QString& section, const QString& key, int value)
{
    TIniFile(file).WriteInteger(section, key, value);
}
bool IniReadBool(const QString& file, const QString& section, const QString& key, bool def)
{
    return TIniFile(file).ReadBool(section, key, def);
}
void IniWriteBool(const QString& file, const QString& section, const QString& key, bool value)
{
    TIniFile(file).WriteBool(section, key, value);
}
void IniDeleteKey(const QString& file, const QString& section, const QString& key)
{
    TIniFile(file).DeleteKey(section, key);
}

} // namespace Zimbrel
