/*
 * Tells whether a path names a database file in use or one of its SQLite logs, by comparing
 * link-resolved names and, when the path exists, device and inode numbers. The list comes from a
 * callback stored by SetDatabaseFilesSource. IsDatabaseFile copies it under g_mutex and calls the
 * copy after unlocking, so the callback may run long or set a new source without deadlocking.
 */
#include "platform/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>

namespace {
QMutex g_mutex;

TDatabaseFilesSource& source()
{
    static TDatabaseFilesSource s;
    return s;
}

// The name with its folder's links resolved; the file itself is never opened.
QString NameKey(const QString& path)
{
    // cleanPath drops "." and ".." as text and only the folder is made canonical, so a log that
    // does not exist yet still gets a comparable name; a missing folder falls back to its absolute
    // path.
    const QFileInfo fi(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
}

bool Identity(const QString& path, struct stat& st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

const QStringList& SqliteLogSuffixes()
{
    static const QStringList s{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    return s;
}

QStringList WithSqliteLogs(const QString& file)
{
    QStringList names{file};
    for (const QString& log : SqliteLogSuffixes())
        names << file + log;
    return names;
}

void SetDatabaseFilesSource(TDatabaseFilesSource s)
{
    QMutexLocker lock(&g_mutex);
    source() = std::move(s);
}

bool IsDatabaseFile(const QString& path)
{
    if (path.trimmed().isEmpty())
        return false;
    TDatabaseFilesSource named;
    {
        QMutexLocker lock(&g_mutex);
        named = source();
    }
    // No source set, or one returning only empty names, means nothing is refused.
    QStringList bases = named ? named() : QStringList();
    bases.removeAll(QString());
    bases.removeDuplicates();
    if (bases.isEmpty())
        return false;
    const QString key = NameKey(path);
    struct stat st {};
    const bool exists = Identity(path, st);
    for (const QString& base : bases) {
        // The name match covers logs not made yet; the inode match covers a second hard link.
        for (const QString& each : WithSqliteLogs(NameKey(base))) {
            if (each == key)
                return true;
            struct stat other {};
            if (exists && Identity(each, other) && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                return true;
        }
    }
    return false;
}

QString DatabaseFileRefusalText(const QString& path)
{
    return QStringLiteral("“%1”是程序正在使用的数据库文件，不能作为普通文件读写，请选择其他文件！")
        .arg(QDir::toNativeSeparators(path));
}
