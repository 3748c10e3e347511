// pBirthHintChType: "请选择发送短信类型", the greeting of today's birthday contacts.
#pragma once

#include "core/ui/Basic.h"

class QPushButton;
class QRadioButton;

class Tfrm_BirthHintChType : public Tfrm_Basic {
    Q_OBJECT
public:
    // count: the number of birthday numbers the notice gave.
    explicit Tfrm_BirthHintChType(int count, QWidget* parent = nullptr);

    QRadioButton* cxRadioButton1 = nullptr;  // 个性短信
    QRadioButton* cxRadioButton2 = nullptr;  // 短信
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Opens the send form prefilled with BirthdayRecipients and closes with OK, unless a
    // personalised greeting has too many numbers.
    void btnOKClick();
    int Count() const { return count_; }

private:
    int count_ = 0;
};

bool ShowBirthHintChType(int count);
