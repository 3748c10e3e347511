#include "LinkTrap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
void put(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

void linkAt(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile::link(target, path);
}
} // namespace

LinkTrap::LinkTrap()
{
    put(dir_.filePath("user.txt"), "the user's own file");
    put(dir_.filePath("folder/inside.txt"), "the user's own folder");
    before_ = snapshot();
}

void LinkTrap::FileLinkAt(const QString& path) { linkAt(dir_.filePath("user.txt"), path); }

void LinkTrap::FolderLinkAt(const QString& path) { linkAt(dir_.filePath("folder"), path); }

void LinkTrap::DanglingLinkAt(const QString& path) { linkAt(dir_.filePath("made-through-a-link"), path); }

QStringList LinkTrap::snapshot() const
{
    QStringList out;
    QDirIterator it(dir_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        QString line = p.mid(dir_.path().size()) + QLatin1Char(' ') + QString::number(st.st_mode & 07777, 8);
        QFile f(p);
        if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        out << line;
    }
    out.sort();
    return out;
}

QString LinkTrap::Changes() const
{
    const QStringList now = snapshot();
    if (now == before_)
        return {};
    QStringList diff;
    for (const QString& l : now)
        if (!before_.contains(l))
            diff << QStringLiteral("+ ") + l;
    for (const QString& l : before_)
        if (!now.contains(l))
            diff << QStringLiteral("- ") + l;
    return diff.join(QStringLiteral("; "));
}
