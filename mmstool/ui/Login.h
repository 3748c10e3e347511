// Login: the tool's login dialog with the saved account, the saved password and
// the automatic login.
#pragma once

#include "core/ui/Basic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace Zimbrel {

class TFrmLogin : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget* parent = nullptr);

    QLineEdit* edtUserName = nullptr;
    QLineEdit* EdtPassWord = nullptr;
    QCheckBox* CRBSavePassWord = nullptr;
    QCheckBox* CRBAutoLogin = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnNetSet = nullptr;
    QLabel* imgLogo = nullptr;
    QTimer* Timer1 = nullptr;

    void btnLoginClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void LoadLoginSettings();
    void Timer1Timer();
    bool shown_ = false;
};

bool ShowLogin();

} // namespace Zimbrel
