/*
 * Shows holidays as a flat two-column list of caption and date, built on QTreeWidget with no
 * expansion. Clicking a header reads the items back from their cell texts, sorts them with
 * SortHolidayItems and rebuilds the list.
 */
#include "tasks/ui/HolidayListView.h"

#include "tasks/TaskActions.h"

#include <QHeaderView>

THolidayListView::THolidayListView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("cxListView1"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("节日名称"), QStringLiteral("节日日期")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &THolidayListView::ColumnClick);
}

// Replaces every row, adding all new items in one call.
void THolidayListView::SetItems(const QList<THolidayItem>& items)
{
    clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(items.size());
    for (const THolidayItem& i : items)
        rows << new QTreeWidgetItem(QStringList{i.Caption, i.Date});
    addTopLevelItems(rows);
}

QList<THolidayItem> THolidayListView::Items() const
{
    QList<THolidayItem> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        out << THolidayItem{topLevelItem(i)->text(0), topLevelItem(i)->text(1)};
    return out;
}

// Gives the trimmed date of the first selected row, or an empty string when nothing is selected.
QString THolidayListView::SelectedDate() const
{
    const QList<QTreeWidgetItem*> s = selectedItems();
    return s.isEmpty() ? QString() : s.first()->text(1).trimmed();
}

// The direction flips on every click, even when a different column is clicked than last time.
void THolidayListView::ColumnClick(int column)
{
    descending_ = !descending_;
    sortColumn_ = column;
    sortItems();
}

// Because SetItems clears the widget, re-sorting drops the current selection.
void THolidayListView::sortItems()
{
    QList<THolidayItem> items = Items();
    SortHolidayItems(items, sortColumn_, descending_);
    SetItems(items);
}
