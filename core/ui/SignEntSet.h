// pSignEntSet: the enterprise signature the send forms append to every SMS.
#pragma once

#include "core/ui/Basic.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class Tfrm_SignEntSet : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SignEntSet(QWidget* parent = nullptr);
    QLineEdit* cxTextEdit1 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnSaveClick();
};

bool ShowSignEntSet();
