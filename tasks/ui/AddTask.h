// pAddTask: "任务定义向导", the six-page wizard that defines or edits a task.
#pragma once

#include "core/ui/Basic.h"
#include "messaging/SmsTemplate.h"
#include "tasks/AddTaskLogic.h"
#include "tasks/TaskPeriod.h"

#include <QList>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;
class TTaskFinish;

class Tfrm_AddTask : public Tfrm_Basic {
    Q_OBJECT
public:
    // mode 1 new, 2 edit the task of that id.
    Tfrm_AddTask(int mode, int taskId, QWidget* parent = nullptr);
    ~Tfrm_AddTask() override;

    void FormShow();
    void btnNextClick();
    void btnPriorClick();
    void btnOverClick();
    void btnEditTextClick();  // 编辑个性短信...
    void btnPickerClick();    // 通讯录
    void btnEditConditionClick(); // 编辑 (the condition)
    void btnNewNumbersClick();// 新号码
    void btnDeleteAllClick(); // 删除全部
    void btnDeleteClick();    // 删除
    void btnFilterClick();    // 过滤
    void btnPeriodClick();    // 周期执行设置

    int Step() const { return step_; }
    int TaskType() const { return taskType_; }
    bool Personalised() const { return personalised_; }
    const TRecipientList& Phones() const { return phones_; }
    const TRecipientList& Tels() const { return tels_; }
    const TTaskPeriod& Period() const { return period_; }
    const TTemplateFields& Fields() const { return fields_; }
    // The definition as the finish step receives it.
    TTaskDef Definition() const;
    // Takes rows from the contact picker (mode 3).
    void TakePicked(const TRecipientList& phones, const TRecipientList& tels);
    bool Finishing() const;

    QStackedWidget* Notebook1 = nullptr;
    QGroupBox *gbType = nullptr, *gbSchedule = nullptr;
    QRadioButton *rbType1 = nullptr, *rbType2 = nullptr, *rbType3 = nullptr;
    QLabel* cxLabel1 = nullptr;
    QRadioButton *rbOnce = nullptr, *rbPeriodic = nullptr;
    QDateEdit* cxDateEdit1 = nullptr;
    QTimeEdit* cxTimeEdit1 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QLabel* cxLabel2 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QPushButton* btnEditText = nullptr;
    QRadioButton *rbByCondition = nullptr, *rbDirect = nullptr;
    QStackedWidget* Notebook2 = nullptr;
    QPlainTextEdit* cxMemo2 = nullptr;
    QPushButton* btnEditCondition = nullptr;
    QListWidget *ListBox1 = nullptr, *ListBox2 = nullptr;
    QPushButton *btnPicker = nullptr, *btnNewNumbers = nullptr, *btnDeleteAll = nullptr, *btnDelete = nullptr,
                *btnFilter = nullptr;
    QCheckBox *cxCheckBox1 = nullptr, *cxCheckBox2 = nullptr;
    QComboBox *cxComboBox1 = nullptr, *cxComboBox2 = nullptr;
    QLineEdit* cxTextEdit2 = nullptr;
    QLabel* lblWakePhones = nullptr;  // the number field's caption
    QLabel* cxLabel12 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QPlainTextEdit* cxMemo3 = nullptr;
    QComboBox* cxColorComboBox1 = nullptr;
    QLabel* cxLabel17 = nullptr;
    QGroupBox* cxGroupBox10 = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* cxProgressBar1 = nullptr;
    QPushButton *btnPrior = nullptr, *btnNext = nullptr, *btnOver = nullptr, *btnCancel = nullptr;

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showStep(int step);
    void enableReminders(bool on);
    void refreshLists();
    void showTotals();
    void selectColor(unsigned int rgb);
    unsigned int chosenColor() const;
    TTaskFinish& finish();

    int mode_;
    int taskId_;
    int step_ = 1;
    int taskType_ = 1;
    bool personalised_ = false;
    int oldSeries_ = 0;
    TTaskPeriod period_;
    TRecipientList phones_, tels_;
    QStringList conditionData_;
    QString conditionSql_;
    TTemplateFields fields_;
    QListWidget* activeList_ = nullptr;
    std::unique_ptr<TTaskFinish> finish_;
};

// The open wizard, which the picker and the other dialogs write into; null when none is open.
Tfrm_AddTask* frm_AddTask();

// Runs the wizard; true only when it closed with OK (finishing closes without OK,
// so callers refresh their task views in any case).
bool ShowAddTask(int mode, int taskId);
