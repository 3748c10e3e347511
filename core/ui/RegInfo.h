// pRegInfo: the enterprise profile of the account, sent to the gateway and kept in TAccountInfo.
#pragma once

#include "core/RegInfo.h"
#include "core/ui/Basic.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class Tfrm_RegInfo : public Tfrm_Basic {
    Q_OBJECT
public:
    // mode 0: from the menu; 1: forced by the login.
    explicit Tfrm_RegInfo(int mode, QWidget* parent = nullptr);

    bool Registered() const { return registered_; }
    int Mode() const { return mode_; }

    QLineEdit* edtEpName = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtLinkMan = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtTel = nullptr;
    QLineEdit* edtFax = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtPostAlcode = nullptr;
    QComboBox* cbbTrade = nullptr;
    QLineEdit* edtManager = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    TRegProfile Profile() const;
    int mode_;
    bool registered_ = false;
    bool loaded_ = false;
};

// registered is set only when the dialog closed with OK.
bool ShowRegInfo(bool& registered, int mode);
