// pAddView: "添加新视图".
#pragma once

#include "core/ui/Basic.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class Tfrm_AddView : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_AddView(QWidget* parent = nullptr);

    QLineEdit* cxTextEdit1 = nullptr;   // 视图名称
    QCheckBox* cxCheckBox1 = nullptr;   // 默认视图
    QPushButton* cxButton1 = nullptr;   // 保存[&S]
    QPushButton* cxButton2 = nullptr;   // 取消[&C]

    bool IsDefault = false;
    int NewViewId = 0;

private:
    void cxButton1Click();
};

// True when the dialog closed with OK; isDefault tells whether the new view became the default.
bool ShowAddView(bool& isDefault);
