#include "messaging/ui/LongSmsSend.h"

#include "core/ui/ShowMsg.h"
#include "messaging/ui/Sms.h"

#include <QPlainTextEdit>

Tfrm_LongSmsSend::Tfrm_LongSmsSend(QWidget* parent) : Tfrm_SendSms(TLongMode{}, parent)
{
    cxButton11 = btnSaveToDraft;
    cxButton9 = btnClose;
    btnSiftTel = btnSiftTelPhone;
    cxGroupBox10 = gbPhs;
}

void ShowLongSmsSend(const QStringList& mobileRows, const QStringList& phsRows, const QString& text)
{
    Tfrm_LongSmsSend form;
    LongSmsMode = 1;
    form.AddRows(mobileRows, phsRows);
    if (!text.isEmpty())
        form.cxMemo2->setPlainText(text);  // its change signal recounts
    ExecDialog(form);
}

void InstallLongSmsForm()
{
    SendSmsEnv().OpenLongSms = [](const QString& text, const QStringList& mobileRows) {
        ShowLongSmsSend(mobileRows, {}, text);
    };
    SmsFrameEnv().OpenLongSms = [](const QString& text, const QStringList& mobiles) {
        ShowLongSmsSend(mobiles, {}, text);
    };
}
