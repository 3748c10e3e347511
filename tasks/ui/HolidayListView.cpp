#include "tasks/ui/HolidayListView.h"

#include <QHeaderView>
#include <algorithm>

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

QString THolidayListView::SelectedDate() const
{
    const QList<QTreeWidgetItem*> s = selectedItems();
    return s.isEmpty() ? QString() : s.first()->text(1).trimmed();
}

void THolidayListView::ColumnClick(int column)
{
    descending_ = !descending_;
    sortColumn_ = column;
    sortItems();
}

void THolidayListView::sortItems()
{
    QList<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0)
        rows << takeTopLevelItem(0);
    const int c = sortColumn_;
    const bool desc = descending_;
    std::stable_sort(rows.begin(), rows.end(), [c, desc](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int r = a->text(c).compare(b->text(c), Qt::CaseInsensitive);
        return desc ? r > 0 : r < 0;
    });
    addTopLevelItems(rows);
}
