// pWakeDefine: "自定义字段提醒", the date-field reminder rules.
#pragma once

#include "core/ui/Basic.h"
#include "tasks/WakeDefine.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class Tfrm_WakeDefine : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_WakeDefine(QWidget* parent = nullptr);

    // Grid columns: FDWID and FFieldName hidden, then what the user reads.
    enum { ColId, ColField, ColDispName, ColWakeCon, ColNoYear, ColNoMonth, ColDispSms, ColCount };

    QComboBox* cxComboBox1 = nullptr;     // 自定义字段 (column name in the item data)
    QPlainTextEdit* cxMemo1 = nullptr;    // 提醒内容
    QCheckBox* cxCheckBox1 = nullptr;     // 忽略年份
    QCheckBox* cxCheckBox2 = nullptr;     // 忽略月份
    QCheckBox* cxCheckBox3 = nullptr;     // 单击提醒内容显示短信发送窗口
    QPushButton* btnAddSet = nullptr;
    QTableWidget* cxGrid1 = nullptr;
    QLabel* lblNoData = nullptr;          // "无数据"
    QPushButton* btnDelSet = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void btnAddSetClick();
    void btnDelSetClick();
    void RefreshData();

private:
    TWakeDefineStore store() const;
    QList<TWakeRule> rules_;
};

// Runs the rules dialog; true when it closed with OK (its close button gives OK).
bool ShowWakeDefine();
