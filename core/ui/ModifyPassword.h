// ModifyPassword: changes the account password at the gateway.
#pragma once

#include "core/ui/Basic.h"

class QLineEdit;
class QPushButton;

class TfrmModifyPassword : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmModifyPassword(QWidget* parent = nullptr);

    QLineEdit* edtOldPW = nullptr;
    QLineEdit* edtNewPW = nullptr;
    QLineEdit* edtChkPw = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();
};

// True when the gateway took a new password.
bool ShowModifyPassword();
