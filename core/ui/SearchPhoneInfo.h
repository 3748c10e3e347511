// pSearchPhoneInfo: province and city of a mobile number from the location database.
#pragma once

#include "core/ui/Basic.h"

class QLineEdit;
class QPushButton;

class Tfrm_SearchPhoneInfo : public Tfrm_Basic {
    Q_OBJECT
public:
    // mode 1 looks the number up when shown.
    Tfrm_SearchPhoneInfo(int mode, const QString& number, QWidget* parent = nullptr);
    ~Tfrm_SearchPhoneInfo() override;

    QLineEdit* cxTextEdit1 = nullptr;
    QLineEdit* cxTextEdit2 = nullptr;
    QLineEdit* cxTextEdit3 = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnCancel = nullptr;
    bool DatabaseOpen() const { return open_; }

    void btnFindClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int mode_;
    QString number_;
    bool open_ = false;
    bool shown_ = false;
};

void ShowSearchPhoneInfo(int mode, const QString& number);
