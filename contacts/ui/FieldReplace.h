// pFieldReplace: "替换".
#pragma once

#include "core/ui/Basic.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class Tfrm_FieldReplace : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_FieldReplace(QWidget* parent = nullptr);

    QComboBox* cxComboBox1 = nullptr; // 替换字段
    QLineEdit* cxTextEdit1 = nullptr; // 查找内容
    QLineEdit* cxTextEdit2 = nullptr; // 替换为
    QPushButton* cxButton1 = nullptr; // 确定
    QPushButton* cxButton2 = nullptr; // 取消

    void cxButton1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs the dialog; the address book reloads whatever it did.
void ShowFieldReplace();
