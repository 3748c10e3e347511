// pSetTaskTime: "周期执行设置", the repeat rule of a periodic task.
#pragma once

#include "core/ui/Basic.h"
#include "tasks/TaskPeriod.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QLabel;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

class Tfrm_SetTaskTime : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SetTaskTime(QWidget* parent = nullptr);

    QTimeEdit* cxTimeEdit1 = nullptr;
    QDateEdit* cxDateEdit1 = nullptr; // 开始日期
    QDateEdit* cxDateEdit2 = nullptr; // 结束日期
    QList<QRadioButton*> rgFrequency; // 按天, 按周, 按月, 按年
    QStackedWidget* cxPageControl1 = nullptr;
    QRadioButton* rbEveryDays = nullptr;
    QRadioButton* rbWorkingDays = nullptr;
    QSpinBox* seDays = nullptr;   // in the gap of "每 … 天"
    QLabel* lblDays = nullptr;    // "天"
    QSpinBox* seWeeks = nullptr;  // in the gap of "每 … 周的："
    QLabel* lblWeeks = nullptr;   // "周的："
    QList<QCheckBox*> cbWeekDays;     // 星期一 .. 星期日
    QComboBox* cbMonthDay = nullptr;
    QComboBox* cbMonth = nullptr;
    QComboBox* cbYearDay = nullptr;
    QPushButton* cxButton1 = nullptr; // 确定[&O]
    QPushButton* cxButton2 = nullptr; // 取消[&C]

    TTaskPeriodInput Input() const;
    void cxButton1Click();
    TTaskPeriod Result;
};

// True on OK; the rule is written into period then, left alone on Cancel.
bool ShowSetTaskTime(TTaskPeriod& period);
