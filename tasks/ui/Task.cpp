/*
 * Builds the task page: a vertical splitter with the task grid above and the holiday list below,
 * and two popup menus that share one table of captions and handlers. One menu opens on the frame
 * and the other on the grid. Just before either menu appears, PopupMenuPopup enables Run, Edit and
 * Complete according to the grid's current row. Each handler acts on that row, writes through
 * UserWriteOrThrow, and then asks the task filter hook to reload. Clicking a holiday reopens the
 * grid on the tasks of that date.
 */
#include "tasks/ui/Task.h"

#include "core/Guard.h"
#include "core/ui/GroupTitle.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "tasks/TaskActions.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/RunTask.h"
#include "tasks/ui/TaskGrid.h"

#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// EntryCaptions and EntryHandlers are parallel arrays indexed by TEntry, and the constructor pairs
// caption e with handler e, so both must keep the enum's order.
const char* const EntryCaptions[Tfram_task::EntryCount] = {"新建任务", "编辑任务", "删除任务",
                                                           "标记完成", "执行任务", "清空历史任务"};
using THandler = void (Tfram_task::*)();
// These are pointers to member functions so that one loop can wire every entry, each called as
// (this->*h)().
const THandler EntryHandlers[Tfram_task::EntryCount] = {&Tfram_task::NewTask,      &Tfram_task::EditTask,
                                                        &Tfram_task::DeleteTask,   &Tfram_task::CompleteTask,
                                                        &Tfram_task::RunTask,      &Tfram_task::ClearHistory};
} // namespace

Tfram_task::Tfram_task(QWidget* parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("fram_task1"));
    setAlignment(Qt::AlignRight);
    KeepGroupTitleWhole(this);
    auto* lay = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    lay->addWidget(split);
    // The grid is added to the splitter first, so stretch index 0 below is the grid and index 1
    // the holiday list. The 3:1 stretch gives the grid three quarters of any extra height.
    cxGridDBTableView1 = new TTaskGrid(split);
    cxListView1 = new THolidayListView(split);
    cxListView1->setColumnWidth(0, 260);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    // Pass m 0 builds PopupMenu1 for the frame and pass m 1 builds PopupMenu2 for the grid; both
    // get the same six entries.
    for (int m = 0; m < 2; ++m) {
        auto* menu = new QMenu(this);
        menu->setObjectName(m == 0 ? QStringLiteral("PopupMenu1") : QStringLiteral("PopupMenu2"));
        for (int e = 0; e < EntryCount; ++e) {
            // Separators before eEdit, eRun and eClearHistory give the groups: new | edit, delete,
            // complete | run | clear history.
            if (e == eEdit || e == eRun || e == eClearHistory)
                menu->addSeparator();
            QAction* a = menu->addAction(QString::fromUtf8(EntryCaptions[e]));
            // N1..N6 in the frame's menu, N7..N12 in the grid's.
            const QByteArray name = "N" + QByteArray::number(m * EntryCount + e + 1);
            a->setObjectName(QString::fromLatin1(name));
            // Keeping each action lets Entry find it by menu and TEntry when enabled states
            // change.
            entries_[m][e] = a;
            const THandler h = EntryHandlers[e];
            // The label is built for each action. For example, eDelete in the grid's menu (m=1,
            // e=2) gives 1*6+2+1 = 9, name N9 and label "Tfram_task.N9Click". It is captured by
            // value because the local name dies at the end of the loop.
            const QByteArray where = "Tfram_task." + name + "Click";
            connect(a, &QAction::triggered, this,
                    [this, h, where] { Guarded(where.constData(), [&] { (this->*h)(); }); });
        }
        const char* where = m == 0 ? "Tfram_task.PopupMenu1Popup" : "Tfram_task.PopupMenu2Popup";
        // aboutToShow fires just before the menu opens, so the enabled states follow the row that
        // is current at that moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, where] { Guarded(where, [&] { PopupMenuPopup(menu); }); });
        (m == 0 ? PopupMenu1 : PopupMenu2) = menu;
    }
    // The frame maps the click point from its own coordinates. The grid maps it from its
    // viewport's, because an item view reports context-menu positions in viewport coordinates.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    connect(cxGridDBTableView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(cxGridDBTableView1->viewport()->mapToGlobal(p)); });
    connect(cxListView1, &QTreeWidget::itemClicked, this,
            [this] { Guarded("Tfram_task.cxListView1Click", [&] { cxListView1Click(); }); });
}

QAction* Tfram_task::Entry(QMenu* menu, TEntry e) const
{
    // Any pointer other than PopupMenu1, including one to a foreign menu, selects the grid menu's
    // actions.
    return entries_[menu == PopupMenu1 ? 0 : 1][e];
}

void Tfram_task::SetHolidayItems(const QList<THolidayItem>& items)
{
    cxListView1->SetItems(items);
}

void Tfram_task::OpenTaskQuery(const TTaskQuery& query)
{
    // Open throws if the statement fails, leaving the grid empty; FocusFirstRow then does not run.
    cxGridDBTableView1->Open(TaskDb(), query);
    cxGridDBTableView1->FocusFirstRow();
}

void Tfram_task::CloseTaskQuery()
{
    // Clearing the model drops its statement and rows, so the grid no longer holds anything read
    // from the database.
    cxGridDBTableView1->Model()->clear();
}

void Tfram_task::refresh()
{
    // The reload goes through the launcher hook rather than the grid; with no hook set, nothing is
    // rerun.
    if (const auto& f = TaskLaunchers().RefreshTaskFilter)
        f();
}

void Tfram_task::NewTask()
{
    ShowAddTask(1, 0);
    // The reload runs after the dialog returns, whatever the user did in it.
    refresh();
}

void Tfram_task::EditTask()
{
    if (!cxGridDBTableView1->HasCurrentRow())
        return;
    ShowAddTask(2, int(cxGridDBTableView1->CurrentTaskId()));
    refresh();
}

void Tfram_task::DeleteTask()
{
    if (!cxGridDBTableView1->HasCurrentRow())
        return;
    // If the write throws, the exception leaves the method and the reload is skipped.
    UserWriteOrThrow(this, [&] { DeleteTaskSeries(TaskDb(), cxGridDBTableView1->CurrentTaskId()); });
    refresh();
}

void Tfram_task::CompleteTask()
{
    if (!cxGridDBTableView1->HasCurrentRow())
        return;
    // The :: prefix calls the free function; an unqualified call would resolve to this member and
    // recurse.
    UserWriteOrThrow(this, [&] { ::CompleteTask(TaskDb(), cxGridDBTableView1->CurrentTaskId()); });
    refresh();
}

void Tfram_task::RunTask()
{
    // Running a task writes nothing here, so no reload follows.
    if (cxGridDBTableView1->HasCurrentRow())
        ::RunTask(cxGridDBTableView1->CurrentTaskId());
}

void Tfram_task::ClearHistory()
{
    // Only OK goes on; Cancel leaves the history as it is.
    if (ShowMsg(TaskListClearHistoryAskText, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    // The cutoff passed is today's date taken from TaskNow.
    UserWriteOrThrow(this, [&] { ClearTaskHistory(TaskDb(), TaskNow().date()); });
    refresh();
}

void Tfram_task::PopupMenuPopup(QMenu* menu)
{
    // With no current row, the entries keep the states left by the previous popup, or their
    // default enabled state before any popup.
    if (!cxGridDBTableView1->HasCurrentRow())
        return;
    // TaskMenuRules decides from the row's type and completion flag. Only Run, Edit and Complete
    // are changed here; New, Delete and Clear history are never disabled.
    const TTaskMenuState s = TaskMenuRules(cxGridDBTableView1->CurrentTaskType(), cxGridDBTableView1->CurrentTaskComp());
    Entry(menu, eRun)->setEnabled(s.Run);
    Entry(menu, eEdit)->setEnabled(s.Edit);
    Entry(menu, eComplete)->setEnabled(s.Complete);
}

void Tfram_task::cxListView1Click()
{
    const QString date = cxListView1->SelectedDate();
    // A click that yields no date leaves the grid as it was.
    if (date.isEmpty())
        return;
    // The date is the single positional value for :a1. The grid keeps this statement, so its
    // Reopen reruns the same date filter.
    cxGridDBTableView1->Open(TaskDb(), {TaskListSelect + QStringLiteral("where FtaskCompDate = :a1"), {date}});
    cxGridDBTableView1->FocusFirstRow();
    // selectRow also highlights the first row; FocusFirstRow only makes it current.
    if (cxGridDBTableView1->RowCount() > 0)
        cxGridDBTableView1->selectRow(0);
}
