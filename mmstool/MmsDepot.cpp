/*
 * Manages the template depot's group folders and package files, and reads phrase rows from the
 * database. Creating a group takes two calls: CheckNewMmsGroup checks a trimmed name, then
 * AddMmsGroup makes its folder. Deleting a package turns errno into a reason the user can read.
 * ReadLibSms returns the phrases of one category, or all of them.
 */
#include "mmstool/MmsDepot.h"
#include "core/Public.h"

#include "mmstool/MmsFiles.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace Zimbrel {

QStringList MmsGroups() { return ListSubDirs(MmsDepotPath()); }

QStringList ListPackages(const QString& folder)
{
    QStringList out;
    for (const QString& f : ListFiles(folder))
        if (QFileInfo(f).suffix().compare(QLatin1String("tms"), Qt::CaseInsensitive) == 0)
            out << f;
    return out;
}

QString CheckNewMmsGroup(const QString& name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return GroupNameEmptyText;
    // A group is one folder directly in the depot, never a path.
    bool control = false;
    for (const QChar c : n)
        control = control || c.category() == QChar::Other_Control;
    if (n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n.contains(QLatin1String("..")) ||
        n == QLatin1String(".") || control)
        return GroupNameBadText;
    // A name that differs only in case counts as taken: "News" is refused when "news" exists.
    for (const QString& g : MmsGroups())
        if (g.compare(n, Qt::CaseInsensitive) == 0)
            return GroupExistsText;
    // This also catches an entry of this exact name that the group list does not include.
    if (QFileInfo::exists(MmsDepotPath() + n))
        return GroupExistsText;
    return QString();
}

bool AddMmsGroup(const QString& name, QString* error)
{
    const QString n = name.trimmed();
    MakeFolders(MmsDepotPath());
    // mkdir fails when the folder already exists, so a name taken since the check is reported
    // here; error is dereferenced and must not be null.
    if (!QDir(MmsDepotPath()).mkdir(n)) {
        *error = QStringLiteral("无法创建分组【") + n + QStringLiteral("】！");
        return false;
    }
    return true;
}

QString DeletePackageFailedText(const QString& path, int error)
{
    QString why;
    switch (error) {
    case EACCES:
    case EPERM:
        why = QStringLiteral("没有删除该文件的权限（请检查所在文件夹的权限）");
        break;
    case EROFS:
        why = QStringLiteral("文件所在的磁盘是只读的");
        break;
    case EBUSY:
    case ETXTBSY:
        why = QStringLiteral("文件正被其他程序使用");
        break;
    case EISDIR:
        why = QStringLiteral("这是一个文件夹，不是彩信模板");
        break;
    case EIO:
        why = QStringLiteral("读写磁盘出错");
        break;
    default:
        why = QStringLiteral("系统错误（错误码%1）").arg(error);
    }
    return QStringLiteral("无法删除彩信模板“%1”：%2。").arg(QFileInfo(path).fileName(), why);
}

bool DeletePackageFile(const QString& path, QString* why)
{
    // A file that is already gone (ENOENT) counts as deleted.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    // errno is copied before DebugOut and strerror run, because either may change it.
    const int error = errno;
    DebugOut(QStringLiteral("unlink ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    if (why)
        *why = DeletePackageFailedText(path, error);
    return false;
}

QList<TLibSmsRow> ReadLibSms(const QSqlDatabase& db, qint64 typeId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Category 0 selects every phrase; any other id adds the FLibTypeID filter, and the value is
    // bound only in that case.
    bool ok = q.prepare(typeId == 0
                            ? QStringLiteral("select FLSID,FLibContent from TLibSms order by FLSID")
                            : QStringLiteral("select FLSID,FLibContent from TLibSms where FLibTypeID=:a1 order by FLSID"));
    if (ok && typeId != 0)
        q.bindValue(QStringLiteral(":a1"), typeId);
    if (!ok || !q.exec())
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    QList<TLibSmsRow> rows;
    // Rows come in FLSID order, with each content trimmed.
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString().trimmed()});
    return rows;
}

} // namespace Zimbrel
