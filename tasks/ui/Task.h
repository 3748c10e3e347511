// ptask: the task page of the main window: the occurrences the task filter selects, the
// holidays of the task pane, and the task actions of its two menus.
#pragma once

#include "tasks/TaskFrames.h"

#include <QGroupBox>
#include <array>

class QAction;
class QMenu;
class TTaskGrid;
class THolidayListView;

class Tfram_task : public QGroupBox, public ITaskListFrame {
    Q_OBJECT
public:
    explicit Tfram_task(QWidget* parent = nullptr);

    void SetHolidayItems(const QList<THolidayItem>& items) override;
    void OpenTaskQuery(const TTaskQuery& query) override;
    // Closes QTask (before the database is emptied).
    void CloseTaskQuery();

    // The entries of a menu, in this order.
    enum TEntry { eNew, eEdit, eDelete, eComplete, eRun, eClearHistory, EntryCount };
    QAction* Entry(QMenu* menu, TEntry e) const;

    TTaskGrid* cxGridDBTableView1 = nullptr;   // cxGrid2 over QTask
    THolidayListView* cxListView1 = nullptr;
    QMenu* PopupMenu1 = nullptr;               // the frame
    QMenu* PopupMenu2 = nullptr;               // the grid

    // Handlers; each acts on the grid's current row and does nothing without one
    // (except 新建任务 and 清空历史任务).
    void NewTask();
    void EditTask();
    void DeleteTask();
    void CompleteTask();
    void RunTask();
    void ClearHistory();
    void PopupMenuPopup(QMenu* menu);
    void cxListView1Click();

private:
    void refresh();

    std::array<std::array<QAction*, EntryCount>, 2> entries_{};
};
