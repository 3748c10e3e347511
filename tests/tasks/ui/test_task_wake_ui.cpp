// "任务提醒": the due reminders of one check and what each button writes.
#include "tests/tasks/ui/TaskFormsTest.h"
#include "core/Public.h"
#include "tasks/TaskLists.h"
#include "tasks/ui/TaskWake.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class TaskWakeTest : public TaskFormsTest {
protected:
    void SetUp() override
    {
        TaskFormsTest::SetUp();
        setNow(QDateTime(QDate(2024, 3, 3), QTime(23, 58, 20)));
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m.text;
            return int(mrOk);
        });
        SetDialogHook([this](QDialog& d) {
            if (auto* w = qobject_cast<Tfrm_TaskWake*>(&d)) {
                EXPECT_TRUE(w->isVisible());
                if (scenario)
                    scenario(*w);
                stillOpen = w->isVisible();
                left = items(*w);
            } else if (qobject_cast<Tfrm_SendSms*>(&d)) {
                sends << SendSmsMode;
            }
            return int(QDialog::Rejected);
        });
    }
    void setNow(const QDateTime& t)
    {
        now = t;
        SetTaskClock([this] { return now; });
    }
    qint64 due(const char* title, int type, const char* wake = "2024-03-03 23:50")
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,"
                                 "FTaskClear,FWakeSkin,FWakeDateTime,FRevSmsCon,FRevSmsType,FRevPhone) "
                                 "values(?,'2024-03-04','00:00',?,0,0,1,?,'提醒内容',2,'13800000001\r\n')"));
        q.addBindValue(QString::fromUtf8(title));
        q.addBindValue(type);
        q.addBindValue(QString::fromLatin1(wake));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }
    static QStringList items(const Tfrm_TaskWake& w)
    {
        QStringList out;
        for (int i = 0; i < w.cxListView1->topLevelItemCount(); ++i)
            out << w.cxListView1->topLevelItem(i)->text(0);
        return out;
    }
    void show() { ShowTaskWake(ReadDueTasks(fx.db(), now)); }
    QVariant col(qint64 id, const char* c)
    {
        return fx.scalar(QStringLiteral("select %1 from TTaskInfo where FTaskID=:a1").arg(QLatin1String(c)), {id});
    }
    QStringList dueIds(const QDateTime& at)
    {
        QStringList ids;
        for (const TDueTask& t : ReadDueTasks(fx.db(), at))
            ids << t.Id;
        return ids;
    }

    QDateTime now;
    std::function<void(Tfrm_TaskWake&)> scenario;
    bool stillOpen = false;
    QStringList left, msgs;
    QList<int> sends;
};

TEST_F(TaskWakeTest, ShowSelectsTheFirstAndDescribesIt)
{
    due("会议", 3);
    due("回访", 2);
    scenario = [&](Tfrm_TaskWake& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("任务提醒"));
        EXPECT_EQ(w.cxListView1->currentItem(), w.cxListView1->topLevelItem(0));
        EXPECT_EQ(w.cxLabel2->text(), QStringLiteral("会议"));
        EXPECT_EQ(w.cxLabel4->text(), QStringLiteral("2024-03-04 00:00"));
        EXPECT_EQ(w.cxComboBox1->currentText(), QStringLiteral("5 分钟"));
        EXPECT_EQ(w.cxListView1->columnWidth(0), 190);
        EXPECT_EQ(w.cxListView1->columnWidth(1), 130);
        EXPECT_TRUE(w.cxListView1->isColumnHidden(2));
    };
    show();
    EXPECT_EQ(left, (QStringList{QStringLiteral("会议"), QStringLiteral("回访")}));
}

TEST_F(TaskWakeTest, SnoozeAtTwoMinutesToMidnightComesBackAfterIt)
{
    const qint64 id = due("会议", 3);
    scenario = [&](Tfrm_TaskWake& w) { w.cxButton4->click(); };
    show();
    EXPECT_EQ(col(id, "FWakeDateTime").toString(), QStringLiteral("2024-03-04 00:03"));
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(dueIds(QDateTime(QDate(2024, 3, 3), QTime(23, 59, 59))).isEmpty());
    EXPECT_TRUE(dueIds(QDateTime(QDate(2024, 3, 4), QTime(0, 2, 59))).isEmpty());
    EXPECT_EQ(dueIds(QDateTime(QDate(2024, 3, 4), QTime(0, 3))), QStringList{QString::number(id)});
}

TEST_F(TaskWakeTest, SnoozeByTheChosenTime)
{
    const qint64 id = due("会议", 3);
    scenario = [&](Tfrm_TaskWake& w) {
        w.cxComboBox1->setCurrentIndex(7);
        w.cxButton4->click();
    };
    show();
    EXPECT_EQ(col(id, "FWakeDateTime").toString(), QStringLiteral("2024-03-04 23:58"));
}

TEST_F(TaskWakeTest, ClearAndCompleteRemoveTheirItemAndSelectTheNext)
{
    const qint64 a = due("甲", 3);
    const qint64 b = due("乙", 2);
    const qint64 c = due("丙", 1);
    scenario = [&](Tfrm_TaskWake& w) {
        w.cxButton1->click();  // 清除提醒 on 甲
        EXPECT_EQ(w.cxLabel2->text(), QStringLiteral("乙"));
        EXPECT_TRUE(w.cxButton3->isEnabled());
        w.cxButton5->click();  // 标记完成 on 乙
        EXPECT_EQ(w.cxLabel2->text(), QStringLiteral("丙"));
        EXPECT_FALSE(w.cxButton3->isEnabled());
    };
    show();
    EXPECT_EQ(left, QStringList{QStringLiteral("丙")});
    EXPECT_TRUE(col(a, "FTaskClear").toBool());
    EXPECT_FALSE(col(a, "FTaskComp").toBool());
    EXPECT_TRUE(col(b, "FTaskComp").toBool());
    EXPECT_FALSE(col(b, "FTaskClear").toBool());
    EXPECT_FALSE(col(c, "FTaskClear").toBool() || col(c, "FTaskComp").toBool());
    EXPECT_EQ(dueIds(now), QStringList{QString::number(c)});
}

TEST_F(TaskWakeTest, ClearAllWithOneItemClosesTheDialog)
{
    const qint64 id = due("会议", 3);
    scenario = [&](Tfrm_TaskWake& w) { w.cxButton2->click(); };
    show();
    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(col(id, "FTaskClear").toBool());
}

TEST_F(TaskWakeTest, OpenProjectOnlyForTasksSentByHandAndTheReminderStays)
{
    due("自动", 1);
    due("手动", 2);
    due("界面", 3);
    scenario = [&](Tfrm_TaskWake& w) {
        struct {
            int Row;
            bool Enabled;
        } rows[] = {{0, false}, {1, true}, {2, false}};
        for (const auto& r : rows) {
            QTreeWidgetItem* it = w.cxListView1->topLevelItem(r.Row);
            w.cxListView1->setCurrentItem(it);
            emit w.cxListView1->itemClicked(it, 0);
            EXPECT_EQ(w.cxButton3->isEnabled(), r.Enabled) << r.Row;
        }
        w.cxListView1->setCurrentItem(w.cxListView1->topLevelItem(1));
        emit w.cxListView1->itemClicked(w.cxListView1->topLevelItem(1), 0);
        w.cxButton3->click();
    };
    show();
    EXPECT_EQ(sends, QList<int>{1});
    EXPECT_EQ(left.size(), 3);
    EXPECT_TRUE(stillOpen);
}

TEST_F(TaskWakeTest, RemovingTheLastItemLeavesTheDialogOpenAndEmpty)
{
    due("会议", 2);
    scenario = [&](Tfrm_TaskWake& w) {
        w.cxButton1->click();
        EXPECT_TRUE(w.cxLabel2->text().isEmpty());
        EXPECT_FALSE(w.cxButton3->isEnabled());
        // Nothing selected now: each button says so.
        w.cxButton4->click();
        w.cxButton1->click();
        w.cxButton5->click();
    };
    show();
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(msgs, (QStringList{QStringLiteral("请先选择您要暂停的提醒！"), QStringLiteral("请先选择您要清除的提醒！"),
                                 QStringLiteral("请先选择您要标记完成的提醒！")}));
}

TEST_F(TaskWakeTest, AFailingUpdateKeepsTheListAsItWas)
{
    const qint64 a = due("甲", 3);
    const qint64 b = due("乙", 3);
    QSqlQuery(fx.db()).exec(QStringLiteral("create trigger refuse before update on TTaskInfo when new.FTaskID=%1 "
                                           "begin select raise(abort,'refused'); end")
                                .arg(b));
    scenario = [&](Tfrm_TaskWake& w) {
        w.cxButton2->click();  // 全部清除: 乙 fails, so 甲 is not cleared either
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(items(w).size(), 2);
        w.cxListView1->setCurrentItem(w.cxListView1->topLevelItem(1));
        w.cxButton4->click();  // 再次提醒 on 乙 fails
        EXPECT_EQ(items(w).size(), 2);
    };
    show();
    EXPECT_FALSE(col(a, "FTaskClear").toBool());
    EXPECT_FALSE(col(b, "FTaskClear").toBool());
    EXPECT_EQ(col(b, "FWakeDateTime").toString(), QStringLiteral("2024-03-03 23:50"));
    EXPECT_EQ(left.size(), 2);
    // Each failure logs the database's words, then the handler's line.
    ASSERT_GE(ErrorLogLines().size(), 4);
    const QStringList tail = ErrorLogLines().mid(ErrorLogLines().size() - 4);
    EXPECT_TRUE(tail[0].contains(QStringLiteral("refused")));
    EXPECT_TRUE(tail[1].contains(QStringLiteral("Tfrm_TaskWake.cxButton2Click Error ")));
    EXPECT_TRUE(tail[2].contains(QStringLiteral("refused")));
    EXPECT_TRUE(tail[3].contains(QStringLiteral("Tfrm_TaskWake.cxButton4Click Error ")));
}

} // namespace
