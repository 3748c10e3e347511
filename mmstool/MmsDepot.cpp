#include "mmstool/MmsDepot.h"
#include "core/Public.h"

#include "mmstool/MmsFiles.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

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
    for (const QString& g : MmsGroups())
        if (g.compare(n, Qt::CaseInsensitive) == 0)
            return GroupExistsText;
    if (QFileInfo::exists(MmsDepotPath() + n))
        return GroupExistsText;
    return QString();
}

bool AddMmsGroup(const QString& name, QString* error)
{
    const QString n = name.trimmed();
    MakeFolders(MmsDepotPath());
    if (!QDir(MmsDepotPath()).mkdir(n)) {
        *error = QStringLiteral("无法创建分组【") + n + QStringLiteral("】！");
        return false;
    }
    return true;
}

QList<TLibSmsRow> ReadLibSms(const QSqlDatabase& db, qint64 typeId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(typeId == 0
                            ? QStringLiteral("select FLSID,FLibContent from TLibSms order by FLSID")
                            : QStringLiteral("select FLSID,FLibContent from TLibSms where FLibTypeID=:a1 order by FLSID"));
    if (ok && typeId != 0)
        q.bindValue(QStringLiteral(":a1"), typeId);
    if (!ok || !q.exec())
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    QList<TLibSmsRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString().trimmed()});
    return rows;
}

} // namespace Zimbrel
