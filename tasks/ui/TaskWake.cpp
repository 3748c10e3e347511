/*
 * Shows the due reminders of one check in a list whose hidden columns carry each task's type and
 * id as text. Choosing a row fills the topic and time labels; 打开项目 is enabled only for tasks of
 * type ttSmsManual. Snooze, clear and complete each write for the selected row. Only when the
 * write succeeds is the row deleted and the first remaining row selected, so its labels are filled
 * again. Clear all writes every listed id and closes the dialog. ShowTaskWake fills a dialog on
 * the stack and runs it modally.
 */
#include "tasks/ui/TaskWake.h"

#include "core/CodeSets.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "tasks/TaskActions.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/RunTask.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The column order matches AddItem's string list and the header labels.
enum { ColTitle, ColWhen, ColType, ColId };
}

Tfrm_TaskWake::Tfrm_TaskWake(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_TaskWake"));
    setWindowTitle(QStringLiteral("任务提醒"));
    auto* lay = new QVBoxLayout(this);

    auto* box = new QGroupBox(QStringLiteral("任务信息"), this);
    auto* g = new QGridLayout(box);
    cxListView1 = new QTreeWidget(box);
    cxListView1->setObjectName(QStringLiteral("cxListView1"));
    cxListView1->setRootIsDecorated(false);
    cxListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxListView1->setHeaderLabels({QStringLiteral("主题"), QStringLiteral("时间"), QStringLiteral("任务类型"),
                                  QStringLiteral("FTaskID")});
    cxListView1->header()->setStretchLastSection(false);
    // Columns have fixed widths and the last one does not stretch.
    cxListView1->header()->setSectionResizeMode(QHeaderView::Fixed);
    cxListView1->setColumnWidth(ColTitle, 190);
    cxListView1->setColumnWidth(ColWhen, 130);
    // Type and id are hidden but are read back as text by the handlers.
    cxListView1->setColumnHidden(ColType, true);
    cxListView1->setColumnHidden(ColId, true);
    g->addWidget(cxListView1, 0, 0, 1, 4);

    g->addWidget(new QLabel(QStringLiteral("任务主题"), box), 1, 0);
    cxLabel2 = new QLabel(box);
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    g->addWidget(cxLabel2, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("任务时间"), box), 2, 0);
    cxLabel4 = new QLabel(box);
    cxLabel4->setObjectName(QStringLiteral("cxLabel4"));
    g->addWidget(cxLabel4, 2, 1, 1, 3);

    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // Buttons do not become the default when focused, so Enter does not trigger them.
        b->setAutoDefault(false);
        return b;
    };
    cxButton1 = button("cxButton1", "清除提醒");
    cxButton2 = button("cxButton2", "全部清除");
    cxButton3 = button("cxButton3", "打开项目");
    cxButton5 = button("cxButton5", "标记完成");
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {cxButton1, cxButton2, cxButton3, cxButton5})
        row->addWidget(b);
    g->addLayout(row, 3, 0, 1, 4);
    lay->addWidget(box);

    lay->addWidget(new QLabel(QStringLiteral("单击“再次提醒”按钮在此时间后再次提醒："), this));
    auto* snooze = new QHBoxLayout;
    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    // The handler of 再次提醒 passes the combo's index to SnoozeMinutes, so the order of SnoozeChoices
    // must match it; the first choice is preselected.
    cxComboBox1->addItems(SnoozeChoices);
    cxComboBox1->setCurrentIndex(0);
    snooze->addWidget(cxComboBox1, 1);
    cxButton4 = button("cxButton4", "再次提醒");
    snooze->addWidget(cxButton4);
    lay->addLayout(snooze);

    // Every button handler runs inside Guarded under a label naming that handler.
    auto wire = [this](QPushButton* b, const char* where, void (Tfrm_TaskWake::*h)()) {
        connect(b, &QPushButton::clicked, this, [this, where, h] { Guarded(where, [&] { (this->*h)(); }); });
    };
    wire(cxButton4, "Tfrm_TaskWake.cxButton4Click", &Tfrm_TaskWake::cxButton4Click);
    wire(cxButton1, "Tfrm_TaskWake.cxButton1Click", &Tfrm_TaskWake::cxButton1Click);
    wire(cxButton2, "Tfrm_TaskWake.cxButton2Click", &Tfrm_TaskWake::cxButton2Click);
    wire(cxButton5, "Tfrm_TaskWake.cxButton5Click", &Tfrm_TaskWake::cxButton5Click);
    wire(cxButton3, "Tfrm_TaskWake.cxButton3Click", &Tfrm_TaskWake::cxButton3Click);
    connect(cxListView1, &QTreeWidget::itemClicked, this,
            [this] { Guarded("Tfrm_TaskWake.cxListView1Click", [&] { cxListView1Click(); }); });
    // The button stays disabled until a row of type ttSmsManual is chosen.
    cxButton3->setEnabled(false);
}

void Tfrm_TaskWake::AddItem(const TDueTask& t)
{
    // Id is stored as text; the handlers parse it with toLongLong, which yields 0 for text that is
    // not a number.
    cxListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{t.Title, t.When, t.Type, t.Id}));
}

void Tfrm_TaskWake::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    // FormShow runs on every show, after the base class has handled the event.
    Guarded("Tfrm_TaskWake.FormShow", [&] { FormShow(); });
}

void Tfrm_TaskWake::FormShow()
{
    selectFirst();
}

void Tfrm_TaskWake::selectFirst()
{
    cxListView1->setFocus();
    QTreeWidgetItem* first = cxListView1->topLevelItem(0);
    // An empty list clears the labels and disables 打开项目, so nothing of a removed reminder stays on
    // screen.
    if (!first) {
        // Nothing left to describe.
        cxLabel2->clear();
        cxLabel4->clear();
        cxButton3->setEnabled(false);
        return;
    }
    cxListView1->setCurrentItem(first);
    // The item is also selected because cxListView1Click reads selectedItems, not the current
    // item.
    first->setSelected(true);
    // Setting the selection in code emits no itemClicked, so the labels are filled by a direct
    // call.
    cxListView1Click();
}

QTreeWidgetItem* Tfrm_TaskWake::selected() const
{
    const QList<QTreeWidgetItem*> s = cxListView1->selectedItems();
    return s.isEmpty() ? nullptr : s.first();
}

void Tfrm_TaskWake::cxListView1Click()
{
    QTreeWidgetItem* item = selected();
    if (!item)
        return;
    cxLabel2->setText(item->text(ColTitle).trimmed());
    cxLabel4->setText(item->text(ColWhen).trimmed());
    // The type is compared as trimmed text against the number of ttSmsManual.
    cxButton3->setEnabled(item->text(ColType).trimmed() == QString::number(ttSmsManual));
}

bool Tfrm_TaskWake::warnWithout(QTreeWidgetItem* item, const QString& text)
{
    // Returns true, after the warning, when the caller must stop because nothing is selected.
    if (item)
        return false;
    ShowMsg(text, QStringLiteral("提示"), mtWarning, mbOK, this);
    return true;
}

void Tfrm_TaskWake::removeItem(QTreeWidgetItem* item)
{
    // Deleting a QTreeWidgetItem takes it out of its tree.
    delete item;
    selectFirst();
}

void Tfrm_TaskWake::cxButton4Click()
{
    QTreeWidgetItem* item = selected();
    if (warnWithout(item, QStringLiteral("请先选择您要暂停的提醒！")))
        return;
    const qint64 id = item->text(ColId).toLongLong();
    // The wake time is now plus the minutes of the chosen combo entry.
    const QString wake = SnoozeWakeTime(TaskNow(), SnoozeMinutes(cxComboBox1->currentIndex()));
    // A refused write keeps the reminder in the list, chosen as it was.
    if (UserWriteDone("Tfrm_TaskWake.cxButton4Click", this, [&] { SnoozeTask(TaskDb(), id, wake); }))
        removeItem(item);
}

void Tfrm_TaskWake::cxButton1Click()
{
    QTreeWidgetItem* item = selected();
    if (warnWithout(item, QStringLiteral("请先选择您要清除的提醒！")))
        return;
    const qint64 id = item->text(ColId).toLongLong();
    // ClearTaskReminders takes a list; here it gets one id, while 全部清除 passes them all.
    if (UserWriteDone("Tfrm_TaskWake.cxButton1Click", this, [&] { ClearTaskReminders(TaskDb(), {id}); }))
        removeItem(item);
}

void Tfrm_TaskWake::cxButton2Click()
{
    QList<qint64> ids;
    // This collects every item, selected or not.
    for (int i = 0; i < cxListView1->topLevelItemCount(); ++i)
        ids << cxListView1->topLevelItem(i)->text(ColId).toLongLong();
    // If the write is refused, the list and the dialog stay as they were.
    if (!UserWriteDone("Tfrm_TaskWake.cxButton2Click", this, [&] { ClearTaskReminders(TaskDb(), ids); }))
        return;
    cxListView1->clear();
    // Closing ends the modal run started by ShowTaskWake.
    close();
}

void Tfrm_TaskWake::cxButton5Click()
{
    QTreeWidgetItem* item = selected();
    if (warnWithout(item, QStringLiteral("请先选择您要标记完成的提醒！")))
        return;
    const qint64 id = item->text(ColId).toLongLong();
    if (UserWriteDone("Tfrm_TaskWake.cxButton5Click", this, [&] { CompleteTask(TaskDb(), id); }))
        removeItem(item);
}

void Tfrm_TaskWake::cxButton3Click()
{
    QTreeWidgetItem* item = selected();
    // The type is checked again here rather than trusting the button's enabled state.
    if (!item || item->text(ColType).trimmed() != QString::number(ttSmsManual))
        return;
    // Running writes nothing, so the reminder stays in the list.
    RunTask(item->text(ColId).toLongLong());
}

void ShowTaskWake(const QList<TDueTask>& due)
{
    // The dialog lives on the stack and is destroyed when ExecDialog returns.
    Tfrm_TaskWake form;
    for (const TDueTask& t : due)
        form.AddItem(t);
    ExecDialog(form);
}
