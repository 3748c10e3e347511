#include "platform/FileModes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool g_umaskSet = false;
mode_t g_userUmask = 022;
QString g_root;

bool ChangeMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QString Clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

void UsePrivateUmask()
{
    if (g_umaskSet)
        return;
    g_userUmask = ::umask(077);
    g_umaskSet = true;
}

void SetPrivateRoot(const QString& dir)
{
    g_root = dir.isEmpty() ? QString() : Clean(dir);
}

bool IsUnderPrivateRoot(const QString& path)
{
    if (g_root.isEmpty())
        return false;
    const QString p = Clean(path);
    return p == g_root || p.startsWith(g_root + QLatin1Char('/'));
}

bool FixFileMode(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isSymLink() || fi.ownerId() != ::getuid())
        return false;
    if (IsUnderPrivateRoot(path))
        return ChangeMode(path, fi.isDir() ? 0700 : 0600);
    return ChangeMode(path, fi.isDir() ? (0777 & ~g_userUmask) : mode_t(UserFileMode()));
}

int UserFileMode()
{
    return int(0666 & ~g_userUmask);
}

void MakePrivateTree(const QString& dir)
{
    const QFileInfo top(dir);
    if (!top.isDir() || top.ownerId() != ::getuid())
        return;
    ChangeMode(dir, 0700);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        if (f.isSymLink() || f.ownerId() != ::getuid())
            continue;
        ChangeMode(f.absoluteFilePath(), f.isDir() ? 0700 : 0600);
    }
}
