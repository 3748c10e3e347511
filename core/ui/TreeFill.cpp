#include "core/ui/TreeFill.h"

#include "core/DM.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <exception>

QList<TTreeRow> ReadTreeRows(QSqlDatabase db, const QString& sql, const QString& parentColumn,
                             const QString& nameColumn, const QString& idColumn)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw EDbError(DbErrorText(q.lastError()).trimmed());
    const QSqlRecord rec = q.record();
    const int ci = rec.indexOf(idColumn), cp = rec.indexOf(parentColumn), cn = rec.indexOf(nameColumn);
    if (ci < 0 || cp < 0 || cn < 0)
        throw EDbError(QStringLiteral("column not found: ") + (ci < 0 ? idColumn : cp < 0 ? parentColumn : nameColumn));
    QList<TTreeRow> rows;
    while (q.next())
        rows.append({q.value(ci).toInt(), q.value(cp).toInt(), q.value(cn).toString().trimmed()});
    return rows;
}

namespace {

QTreeWidgetItem* findNode(QTreeWidget* tree, int id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, TreeIdRole).toInt() == id)
            return *it;
    return nullptr;
}

QTreeWidgetItem* makeItem(const QString& name, int id, int image, bool checkable)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setData(0, TreeIdRole, id);
    item->setData(0, TreeImageRole, image);
    if (checkable) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    } else {
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    return item;
}

void fillGuarded(const char* where, const QString& sql, const QString& parentColumn, QTreeWidget* tree,
                 const QString& rootCaption, const QString& nameColumn, const QString& idColumn, bool checkable)
{
    if (!tree)
        return;
    tree->clear();
    try {
        if (!rootCaption.isEmpty())
            tree->addTopLevelItem(makeItem(rootCaption, 0, 0, checkable));
        const QList<TTreeRow> rows =
            ReadTreeRows(DM ? DM->MainCon : QSqlDatabase(), sql, parentColumn, nameColumn, idColumn);
        FillTree(tree, rows, QString(), checkable);
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(where) + QStringLiteral(" Error ") + QString::fromUtf8(e.what()));
    }
    tree->setItemsExpandable(true);
}

} // namespace

void FillTree(QTreeWidget* tree, const QList<TTreeRow>& rows, const QString& rootCaption, bool checkable)
{
    if (!rootCaption.isEmpty())
        tree->addTopLevelItem(makeItem(rootCaption, 0, 0, checkable));
    for (const TTreeRow& r : rows) {
        QTreeWidgetItem* parent = r.parentId != 0 ? findNode(tree, r.parentId) : nullptr;
        if (parent)
            parent->addChild(makeItem(r.name, r.id, 1, checkable));
        else
            tree->addTopLevelItem(makeItem(r.name, r.id, r.parentId != 0 ? 1 : 0, checkable));
    }
}

void ReadTree(const QString& sql, const QString& parentColumn, QTreeWidget* tree, const QString& rootCaption,
              const QString& nameColumn, const QString& idColumn)
{
    fillGuarded("TDM.ReadTree", sql, parentColumn, tree, rootCaption, nameColumn, idColumn, true);
}

void ReadTree2(const QString& sql, const QString& parentColumn, QTreeWidget* tree, const QString& rootCaption,
               const QString& nameColumn, const QString& idColumn)
{
    fillGuarded("TDM.ReadTree2", sql, parentColumn, tree, rootCaption, nameColumn, idColumn, false);
}

QTreeWidgetItem* FindNodeByID(QTreeWidget* tree, int id) { return tree ? findNode(tree, id) : nullptr; }
QTreeWidgetItem* FindNodeByID2(QTreeWidget* tree, int id) { return tree ? findNode(tree, id) : nullptr; }
