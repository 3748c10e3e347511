// pHoliday: "节日管理", the holidays by kind; custom holidays are added and deleted here.
#pragma once

#include "core/ui/Basic.h"
#include "tasks/HolidayManage.h"

class QPushButton;
class QTabWidget;
class QTableWidget;

class Tfrm_Holiday : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_Holiday(QWidget* parent = nullptr);

    // Custom tab's columns: FHID hidden, 节日名称, 日期类型, 节日日期.
    enum { ColId, ColName, ColType, ColDate, ColCount };

    QTabWidget* cxPageControl1 = nullptr;
    QTableWidget* cxGrid[4] = {};          // one grid per tab over the shared rows
    QPushButton* cxButton2 = nullptr;      // 添加
    QPushButton* cxButton3 = nullptr;      // 删除
    QPushButton* btnCancel = nullptr;      // 关闭[&C]

    void FormCreate();
    void cxPageControl1Change(int index);
    void cxButton2Click();
    void cxButton3Click();
    // Fills the grid of kind 1 to 4 (tab index + 1).
    void ShowData(int kind);

protected:
    void FormClose() override;

private:
    QList<THolidayRow> rows_;
};

// Runs the manager; its only close button gives Cancel.
bool ShowHoliday();
