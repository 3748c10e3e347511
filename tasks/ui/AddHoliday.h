// pAddHoliday: "添加自定义节日".
#pragma once

#include "core/ui/Basic.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class Tfrm_AddHoliday : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_AddHoliday(QWidget* parent = nullptr);

    QLineEdit* cxTextEdit1 = nullptr;   // 节日名称
    QComboBox* cxComboBox1 = nullptr;   // 阳历, 阴历
    QComboBox* cxComboBox2 = nullptr;   // month
    QComboBox* cxComboBox3 = nullptr;   // day
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnSaveClick();
};

// True when a holiday was saved.
bool ShowAddHoliday();
