// The holiday list of the task and calendar frames (cxListView1): "节日名称", "节日日期";
// a click on a column header sorts by it, the first click descending, without regard to case.
#pragma once

#include "tasks/Holidays.h"

#include <QTreeWidget>

class THolidayListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit THolidayListView(QWidget* parent = nullptr);

    void SetItems(const QList<THolidayItem>& items);
    QList<THolidayItem> Items() const;
    // Date ("yyyy-MM-dd") of the selected item, empty when none.
    QString SelectedDate() const;
    // The header click: toggles the descending flag, remembers the column and sorts.
    void ColumnClick(int column);
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }

private:
    void sortItems();

    int sortColumn_ = -1;
    bool descending_ = false;
};
