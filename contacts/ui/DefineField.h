// pDefineField: "通讯录自定义字段设置".
#pragma once

#include "contacts/GridViews.h"
#include "core/ui/Basic.h"

class QPushButton;
class QTableWidget;

// The grid rows mirror the stored custom fields, and each edit is written as soon as it is made.
class Tfrm_DefineField : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_DefineField(QWidget* parent = nullptr);

    QTableWidget* cxGrid1 = nullptr; // 字段显示名称, 字段类型, 是否使用
    QPushButton* cxButton2 = nullptr; // 确定[&O]

    void FormShow();

private:
    void postRow(int row);
    // One entry per grid row, holding the values last written.
    QList<TUserField> fields_;
    // Set while FormShow fills the grid.
    bool loading_ = false;
};

bool ShowDefineField();
