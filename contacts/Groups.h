// pAddCustomerGroup logic: the group tree in TCustomerGroupType and moving or
// copying contacts between groups.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

struct TGroupRow {
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
};

inline const QString NewGroupName = QStringLiteral("新建分组");
inline const QString RootGroupName = QStringLiteral("所有联系人");

// The group last clicked in the main window's contact tree (Id 0: all contacts);
// the tree sets it, the address book files new contacts under it.
struct TGroupSelection {
    int Id = 0;
    QString Name;
};
TGroupSelection& CurrentGroup();
void ResetCurrentGroup();

enum TGroupMode { gmEditTree = 1, gmMove = 2, gmCopy = 3 };

class TGroupStore {
public:
    explicit TGroupStore(QSqlDatabase db) : db_(std::move(db)) {}

    // Every group in id order (parents before their children as the ids go).
    QList<TGroupRow> Groups() const;
    // Adds a group under parentId (0 for the top level); returns its id.
    qint64 Add(const QString& name, qint64 parentId) const;
    void Rename(qint64 id, const QString& name) const;
    // Deletes the group and its memberships in one transaction; sub-groups keep their rows.
    void Delete(qint64 id) const;
    // The same, and the group's contacts go too, with their memberships in other groups.
    void DeleteWithContacts(qint64 id) const;
    bool HasChildren(qint64 id) const;

    // Adds each contact to each ticked group it is not yet in; with gmMove, then
    // removes the memberships of the source group (unless the ticked group is the
    // source). All of it in one transaction: on failure nothing changes.
    void MoveOrCopy(int mode, const QList<qint64>& contactIds, const QList<qint64>& tickedGroups,
                    qint64 sourceGroup) const;

private:
    QSqlDatabase db_;
};

// Contact ids given one per line; blank and non-numeric lines are skipped.
QList<qint64> ParseIdLines(const QString& lines);

// Fills the empty pinyin initials of named contacts in one transaction;
// progress(done, total) runs between rows. Returns how many were filled.
int RefillNameInitials(QSqlDatabase db, const std::function<void(int, int)>& progress = {});
