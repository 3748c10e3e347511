// The recipient list of the manager window without widgets: the filter, the
// text import, the multi-number entry and the contacts of Vemra's address book.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Zimbrel {

// The entries that pass the tool's mobile check, each once, in list order.
QStringList FilterMobiles(const QStringList& entries);
// "过滤": the filtered list, or the list as it was when nothing passes.
QStringList SiftTelList(const QStringList& entries);
// Lines of the multi-number entry that pass the check, once each.
QStringList InputTels(const QString& text);
// "txt文本导入": the first field of each line (first 15 characters), the first of
// each number kept, only mobile numbers (second digit 3, 4, 5 or 8). False with
// the user's message in error when the file cannot be read, is not a regular
// file, is not text or holds more numbers than a list takes.
bool ImportTelsFromText(const QString& path, QStringList& numbers, QString* error);
bool MatchesImportPattern(const QString& number);
inline const QString ImportOkText = QStringLiteral("导入成功！");
inline const QString SiftingText = QStringLiteral("正在过滤号码，请稍候... ...");
QString TelCountLabel(int count);

// A group and its sub-groups (every depth), from TCustomerGroupType.
QList<int> GroupWithSubGroups(QSqlDatabase db, int groupId);
// The statement and bound values for the contacts shown for a group: 0 is every
// active contact; otherwise the group's (and with subGroups its sub-groups')
// members, each once.
struct TContactQuery {
    QString Sql;
    QVariantList Values;
};
TContactQuery ContactsOfGroup(QSqlDatabase db, int groupId, bool subGroups);
// The picker's result: trimmed mobile numbers of the rows that pass the check,
// each followed by ",".
QString PickedNumbers(const QStringList& mobiles);

} // namespace Zimbrel
