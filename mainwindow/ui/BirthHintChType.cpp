/*
 * A modal choice between a personalised greeting and a plain SMS for today's birthday contacts. OK
 * opens the send form prefilled with MainState().BirthdayRecipients and then closes the dialog;
 * Cancel only closes it.
 */
#include "mainwindow/ui/BirthHintChType.h"

#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/Reminders.h"
#include "messaging/ui/SendSms.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

Tfrm_BirthHintChType::Tfrm_BirthHintChType(int count, QWidget* parent) : Tfrm_Basic(parent), count_(count)
{
    setObjectName(QStringLiteral("frm_BirthHintChType"));
    setWindowTitle(QStringLiteral("请选择发送短信类型"));
    auto* box = new QGroupBox(QStringLiteral("发送短信类型"), this);
    cxRadioButton1 = new QRadioButton(QStringLiteral("个性短信"), box);
    cxRadioButton1->setObjectName(QStringLiteral("cxRadioButton1"));
    cxRadioButton1->setChecked(true);
    cxRadioButton2 = new QRadioButton(QStringLiteral("短信"), box);
    cxRadioButton2->setObjectName(QStringLiteral("cxRadioButton2"));
    auto* h = new QHBoxLayout(box);
    h->addWidget(cxRadioButton1);
    h->addWidget(cxRadioButton2);
    QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded("Tfrm_BirthHintChType.cxButton1Click", [this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void Tfrm_BirthHintChType::btnOKClick()
{
    const bool personal = cxRadioButton1->isChecked();
    // A personalised greeting to more than PersonalGreetingLimit numbers is refused with a
    // warning, and the dialog stays open so the plain choice can be taken.
    if (personal && count_ > PersonalGreetingLimit) {
        ShowMsg(PersonalGreetingRefusal(count_), QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    // One batch add: a day of a few thousand birthdays opens the form at once.
    const TGreetingForm f = BirthdayGreetingForm(MainState().BirthdayRecipients, personal);
    ShowSendSms(f.Mode, f.MobileRows, f.PhsRows, f.MobileIds, f.PhsIds);
    // Accepted only after the send form returned.
    accept();
}

bool ShowBirthHintChType(int count)
{
    Tfrm_BirthHintChType f(count);
    // True only when OK went through; Cancel or closing the window gives false.
    return ExecDialog(f) == QDialog::Accepted;
}
