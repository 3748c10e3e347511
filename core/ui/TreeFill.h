// Trees of groups and phrase categories filled from a parent/id/name query.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

struct TTreeRow {
    int id = 0;
    int parentId = 0;
    QString name; // trimmed
};

// Rows of a query text of the program's own, read by column name. Throws EDbError.
QList<TTreeRow> ReadTreeRows(QSqlDatabase db, const QString& sql, const QString& parentColumn,
                             const QString& nameColumn, const QString& idColumn);

// Data roles of a tree node.
inline constexpr int TreeIdRole = 0x0100;    // Qt::UserRole: the row's id
inline constexpr int TreeImageRole = 0x0101; // image index (0 top level, 1 child)

// Fill a check tree (every node checkable and unticked) or a plain tree from the
// query on DM->MainCon. A root caption adds a first top-level node of id 0.
// A row whose parent is not (yet) in the tree goes to the top level. Failures
// are logged ("TDM.ReadTree Error " / "TDM.ReadTree2 Error "); the tree keeps
// what was added.
void ReadTree(const QString& sql, const QString& parentColumn, QTreeWidget* tree, const QString& rootCaption,
              const QString& nameColumn, const QString& idColumn);
void ReadTree2(const QString& sql, const QString& parentColumn, QTreeWidget* tree, const QString& rootCaption,
               const QString& nameColumn, const QString& idColumn);
// The same on a given connection and on rows already read.
void FillTree(QTreeWidget* tree, const QList<TTreeRow>& rows, const QString& rootCaption, bool checkable);

// The first node, in index order (pre-order), whose id is id; nullptr when none.
QTreeWidgetItem* FindNodeByID(QTreeWidget* tree, int id);
QTreeWidgetItem* FindNodeByID2(QTreeWidget* tree, int id);
