// The template depot's groups (folders directly in MmsDepot) and the phrase
// library of Vemra as the MMS tool reads it.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Zimbrel {

inline const QString GroupNameEmptyText = QStringLiteral("分组名不能为空！");
inline const QString GroupExistsText = QStringLiteral("分组已存在！请重新输入分组名！");
inline const QString GroupNameBadText = QStringLiteral("分组名不能包含“/”、“\\”、“..”或控制字符！");

// The group names, in name order.
QStringList MmsGroups();
// The packages (".Tms", any case) directly in a folder: full paths, in name order.
QStringList ListPackages(const QString& folder);
// Why a new group of this (trimmed) name is refused, or empty. A name that
// differs from an existing group only in case is taken: the depot is copied to
// and from file systems that ignore case.
QString CheckNewMmsGroup(const QString& name);
// Makes the group's folder (a name the check took); false with the reason.
bool AddMmsGroup(const QString& name, QString* error);

// Deletes a template of the depot; false with the user's reason in why (the
// system's words go to the debug output). One already gone counts as deleted.
bool DeletePackageFile(const QString& path, QString* why);
// "无法删除彩信模板“春节.Tms”：没有删除该文件的权限。"
QString DeletePackageFailedText(const QString& path, int error);

// One phrase of the library, its text trimmed.
struct TLibSmsRow {
    qint64 Id = 0;
    QString Content;
};
inline const QString AllPhrasesCaption = QStringLiteral("所有短语");
inline const QString LibSmsTypeSql = QStringLiteral("select * from TLibSmsType order by FLSTID");
// The phrases directly in the category, or every phrase for category 0.
// Throws std::runtime_error with the database's text.
QList<TLibSmsRow> ReadLibSms(const QSqlDatabase& db, qint64 typeId);

} // namespace Zimbrel
