// pTaskWake: "任务提醒", the due reminders of one due-task check: snooze, clear, clear all,
// complete, and for a task sent by hand the send form.
#pragma once

#include "core/ui/Basic.h"
#include "tasks/TaskLists.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class Tfrm_TaskWake : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_TaskWake(QWidget* parent = nullptr);

    // One list item: caption, sub-items When, Type and Id.
    void AddItem(const TDueTask& task);

    void FormShow();
    void cxListView1Click();
    void cxButton4Click();  // 再次提醒
    void cxButton1Click();  // 清除提醒
    void cxButton2Click();  // 全部清除
    void cxButton5Click();  // 标记完成
    void cxButton3Click();  // 打开项目

    QTreeWidget* cxListView1 = nullptr;
    QLabel* cxLabel2 = nullptr;  // 任务主题
    QLabel* cxLabel4 = nullptr;  // 任务时间
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton3 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QPushButton* cxButton4 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QTreeWidgetItem* selected() const;
    // Removes the item once its row is written, then selects the first one left.
    void removeItem(QTreeWidgetItem* item);
    void selectFirst();
    bool warnWithout(QTreeWidgetItem* item, const QString& text);
};

// Shows the dialog modally with the due reminders (the due-task check's launcher).
void ShowTaskWake(const QList<TDueTask>& due);
