// The task page: its grid, holiday list, menus and actions.
#include "tests/tasks/ui/TaskFormsTest.h"
#include "core/Public.h"
#include "core/DataMaintenance.h"
#include "core/ui/DataForm.h"
#include "tasks/TaskActions.h"
#include "tasks/TaskLists.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/Task.h"
#include "tasks/ui/TaskGrid.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class TaskFrameTest : public TaskFormsTest {
protected:
    void SetUp() override
    {
        TaskFormsTest::SetUp();
        SetTaskClock([] { return QDateTime(QDate(2024, 3, 4), QTime(10, 0)); });
        SetShowMsgResponder([this](const TMsgRecord& m) {
            asked << m.text;
            return answer;
        });
        SetDialogHook([this](QDialog& d) {
            if (auto* w = qobject_cast<Tfrm_AddTask*>(&d))
                dialogs << QStringLiteral("wizard %1 %2").arg(w->Definition().EditSeriesId).arg(w->Definition().Title);
            else if (auto* s = qobject_cast<Tfrm_SendSms*>(&d))
                dialogs << QStringLiteral("send %1 %2").arg(SendSmsMode).arg(s->cxMemo2->toPlainText());
            else
                dialogs << d.objectName();
            return int(QDialog::Rejected);
        });
        // The main window's task filter: reopen what the page shows.
        TaskLaunchers().RefreshTaskFilter = [this] {
            ++refreshes;
            frame.OpenTaskQuery(TaskFilterQuery(6, QDate(2024, 3, 4)));
        };
        frame.resize(800, 600);
        frame.show();
        frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
    qint64 task(const char* title, const char* date, int series, int type = 2, bool comp = false)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FTaskCon,FtaskCompDate,FTaskBeTime,FSendOnecCount,"
                                 "FTaskType,FTaskComp,FRevSmsCon,FRevSmsType,FRevPhone,FTaskBeDate,FtaskEndDate) "
                                 "values(?,'内容',?,'09:00',?,?,?,?,2,'13800000001\r\n',?,?)"));
        q.addBindValue(QString::fromUtf8(title));
        q.addBindValue(QString::fromLatin1(date));
        q.addBindValue(series);
        q.addBindValue(type);
        q.addBindValue(comp);
        q.addBindValue(QString::fromUtf8(title) + QStringLiteral("的短信"));
        q.addBindValue(QString::fromLatin1(date));
        q.addBindValue(QString::fromLatin1(date));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }
    void openAll() { frame.OpenTaskQuery(TaskFilterQuery(6, QDate(2024, 3, 4))); }
    QStringList gridTitles()
    {
        QStringList out;
        for (int r = 0; r < frame.cxGridDBTableView1->RowCount(); ++r)
            out << frame.cxGridDBTableView1->Model()->index(r, tgTitle).data().toString();
        return out;
    }
    void current(int row)
    {
        frame.cxGridDBTableView1->setCurrentIndex(frame.cxGridDBTableView1->Model()->index(row, tgTitle));
    }
    void trigger(Tfram_task::TEntry e, QMenu* menu = nullptr)
    {
        frame.Entry(menu ? menu : frame.PopupMenu2, e)->trigger();
    }

    Tfram_task frame;
    QStringList asked, dialogs;
    int answer = mrOk;
    int refreshes = 0;
};

TEST_F(TaskFrameTest, GridShowsTheFilterRowsUnderItsCaptions)
{
    openAll();
    EXPECT_TRUE(gridTitles().isEmpty());
    EXPECT_TRUE(frame.cxGridDBTableView1->NoDataLabel()->isVisible());
    task(" 拜访 ", "2024-03-04", 1, 2, true);
    openAll();
    EXPECT_FALSE(frame.cxGridDBTableView1->NoDataLabel()->isVisible());
    QStringList shown;
    const QHeaderView* h = frame.cxGridDBTableView1->horizontalHeader();
    for (int v = 0; v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            shown << frame.cxGridDBTableView1->Model()->headerData(h->logicalIndex(v), Qt::Horizontal).toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("主题"), QStringLiteral("完成状态"), QStringLiteral("执行日期"),
                                  QStringLiteral("执行时间"), QStringLiteral("内容")}));
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("拜访")});
    EXPECT_EQ(frame.cxGridDBTableView1->Model()->index(0, tgComp).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(frame.cxGridDBTableView1->Model()->index(0, tgDate).data().toString(), QStringLiteral("2024-03-04"));
    EXPECT_EQ(frame.cxGridDBTableView1->currentIndex().row(), 0);
    EXPECT_FALSE(frame.cxGridDBTableView1->Model()->flags(frame.cxGridDBTableView1->Model()->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(TaskFrameTest, MenuRulesFollowTypeAndCompletion)
{
    task("手动", "2024-03-04", 1, 2);
    task("自动", "2024-03-04", 2, 1);
    task("完成", "2024-03-04", 3, 2, true);
    task("界面", "2024-03-04", 4, 3);
    openAll();
    struct {
        int Row;
        bool Run, Edit, Complete;
    } rows[] = {{0, true, true, true}, {1, false, true, true}, {2, true, false, false}, {3, false, true, true}};
    for (QMenu* menu : {frame.PopupMenu1, frame.PopupMenu2})
        for (const auto& r : rows) {
            current(r.Row);
            emit menu->aboutToShow();
            EXPECT_EQ(frame.Entry(menu, Tfram_task::eRun)->isEnabled(), r.Run) << r.Row;
            EXPECT_EQ(frame.Entry(menu, Tfram_task::eEdit)->isEnabled(), r.Edit) << r.Row;
            EXPECT_EQ(frame.Entry(menu, Tfram_task::eComplete)->isEnabled(), r.Complete) << r.Row;
            EXPECT_TRUE(frame.Entry(menu, Tfram_task::eDelete)->isEnabled());
        }
    // Without a current row the entries keep their state.
    current(2);
    emit frame.PopupMenu2->aboutToShow();
    frame.cxGridDBTableView1->setCurrentIndex({});
    emit frame.PopupMenu2->aboutToShow();
    EXPECT_FALSE(frame.Entry(frame.PopupMenu2, Tfram_task::eEdit)->isEnabled());
    EXPECT_TRUE(frame.Entry(frame.PopupMenu2, Tfram_task::eRun)->isEnabled());
}

TEST_F(TaskFrameTest, DeleteTakesTheSeriesWithoutAskingAndRefreshes)
{
    task("甲1", "2024-03-04", 1);
    task("乙", "2024-03-04", 2);
    task("甲2", "2024-03-05", 1);
    openAll();
    current(2);
    trigger(Tfram_task::eDelete);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("乙")});
}

TEST_F(TaskFrameTest, CompleteMarksTheCurrentRow)
{
    task("甲", "2024-03-04", 1);
    const qint64 b = task("乙", "2024-03-04", 2);
    openAll();
    current(1);
    trigger(Tfram_task::eComplete, frame.PopupMenu1);
    EXPECT_TRUE(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {b}).toBool());
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TTaskInfo where FTaskComp=1")).toInt(), 1);
    EXPECT_EQ(frame.cxGridDBTableView1->Model()->index(1, tgComp).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

TEST_F(TaskFrameTest, ClearHistoryAsksAndKeepsToday)
{
    task("前天", "2024-03-02", 1, 2, true);
    task("昨天", "2024-03-03", 2);
    task("今天", "2024-03-04", 3);
    task("明天", "2024-03-05", 4);
    openAll();
    answer = mrCancel;
    trigger(Tfram_task::eClearHistory);
    EXPECT_EQ(asked, QStringList{TaskListClearHistoryAskText});
    EXPECT_EQ(gridTitles().size(), 4);
    EXPECT_EQ(refreshes, 0);
    answer = mrOk;
    trigger(Tfram_task::eClearHistory);
    EXPECT_EQ(gridTitles(), (QStringList{QStringLiteral("今天"), QStringLiteral("明天")}));
}

TEST_F(TaskFrameTest, NewEditAndRunOpenTheirForms)
{
    const qint64 id = task("拜访", "2024-03-04", 7);
    openAll();
    trigger(Tfram_task::eNew);
    current(0);
    trigger(Tfram_task::eEdit);
    trigger(Tfram_task::eRun);
    ASSERT_EQ(dialogs.size(), 3);
    EXPECT_EQ(dialogs[0], QStringLiteral("wizard 0 "));
    EXPECT_EQ(dialogs[1], QStringLiteral("wizard 7 拜访"));
    EXPECT_EQ(dialogs[2], QStringLiteral("send 1 拜访的短信"));
    EXPECT_EQ(refreshes, 2);
    // Running leaves the occurrence open.
    EXPECT_FALSE(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {id}).toBool());
}

TEST_F(TaskFrameTest, WithoutACurrentRowOnlyNewAndClearHistoryAct)
{
    task("旧", "2024-03-01", 1);
    openAll();
    frame.cxGridDBTableView1->setCurrentIndex({});
    for (auto e : {Tfram_task::eEdit, Tfram_task::eDelete, Tfram_task::eComplete, Tfram_task::eRun})
        trigger(e);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("旧")});
    trigger(Tfram_task::eNew);
    EXPECT_EQ(dialogs.size(), 1);
    trigger(Tfram_task::eClearHistory);
    EXPECT_TRUE(gridTitles().isEmpty());
}

TEST_F(TaskFrameTest, AFailingActionIsLoggedAndThePageStays)
{
    task("甲", "2024-03-04", 1);
    openAll();
    current(0);
    QSqlQuery(fx.db()).exec(QStringLiteral("create trigger refuse before delete on TTaskInfo "
                                           "begin select raise(abort,'refused'); end"));
    trigger(Tfram_task::eDelete);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("甲")});
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    EXPECT_TRUE(ErrorLogLines().last().contains(QStringLiteral("Tfram_task.N9Click Error ")));
}

TEST_F(TaskFrameTest, HolidayClickShowsThatDate)
{
    task("妇女节活动", "2024-03-08", 1);
    task("别的", "2024-03-09", 2);
    frame.SetHolidayItems({{QStringLiteral("植树节"), QStringLiteral("2024-03-12")},
                           {QStringLiteral("妇女节"), QStringLiteral("2024-03-08")}});
    QTreeWidgetItem* item = frame.cxListView1->topLevelItem(1);
    ASSERT_NE(item, nullptr);
    const QRect r = frame.cxListView1->visualItemRect(item);
    QTest::mouseClick(frame.cxListView1->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("妇女节活动")});
    EXPECT_EQ(QApplication::focusWidget(), frame.cxGridDBTableView1);
    EXPECT_TRUE(frame.cxGridDBTableView1->selectionModel()->isRowSelected(0, {}));
}

TEST_F(TaskFrameTest, HolidayHeaderClickSortsFirstDescending)
{
    frame.SetHolidayItems({{QStringLiteral("b节"), QStringLiteral("2024-05-01")},
                           {QStringLiteral("A节"), QStringLiteral("2024-10-01")},
                           {QStringLiteral("c节"), QStringLiteral("2024-01-01")}});
    auto order = [&] {
        QString s;
        for (int i = 0; i < frame.cxListView1->topLevelItemCount(); ++i)
            s += frame.cxListView1->topLevelItem(i)->text(0).left(1);
        return s;
    };
    auto click = [&](int column) {
        QHeaderView* h = frame.cxListView1->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    };
    click(0);
    EXPECT_EQ(order(), QStringLiteral("cbA"));
    click(0);
    EXPECT_EQ(order(), QStringLiteral("Abc"));
    click(1);
    EXPECT_EQ(order(), QStringLiteral("Abc"));  // descending by date
    click(1);
    EXPECT_EQ(order(), QStringLiteral("cbA"));
}

} // namespace

// 所有任务 showing more rows than one fetch: the backup still copies the database,
// and nothing of the grid stays open on the connection it reads.
TEST_F(TaskFrameTest, BackupRunsWhileAllTasksShowMoreThanOneFetch)
{
    ASSERT_TRUE(fx.db().transaction());
    for (int i = 0; i < 600; ++i)
        task("每日任务", QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate).toLatin1().constData(), 1);
    ASSERT_TRUE(fx.db().commit());
    openAll();
    QTest::qWait(50);  // painted, scrolled to the end
    frame.cxGridDBTableView1->scrollToBottom();
    QApplication::processEvents();
    ASSERT_EQ(frame.cxGridDBTableView1->RowCount(), 600);
    // VACUUM refuses to run beside a statement still in progress on its connection.
    const QString same = home.file("same-connection.MDB");
    QSqlQuery v(fx.db());
    ASSERT_TRUE(v.prepare(QStringLiteral("VACUUM INTO :a1")));
    v.bindValue(QStringLiteral(":a1"), same);
    EXPECT_TRUE(v.exec()) << v.lastError().text().toStdString();

    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{QStringLiteral("数据库备份成功！")});
    const QStringList made = QDir(BackupFolder()).entryList({QStringLiteral("*.MDB")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("taskbackup"));
        copy.setDatabaseName(BackupFolder() + made.first());
        ASSERT_TRUE(copy.open());
        QSqlQuery c(copy);
        ASSERT_TRUE(c.exec(QStringLiteral("select count(*) from TTaskInfo")) && c.next());
        EXPECT_EQ(c.value(0).toInt(), 600);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("taskbackup"));
}
