// pTaskSendSmsCon: "编辑个性短信", the task wizard's text editor: the send
// form's text side in personalised mode, with no recipients and no sending.
#pragma once

#include "messaging/ui/SendSms.h"

class Tfrm_TaskSendSmsCon : public Tfrm_SendSms {
    Q_OBJECT
public:
    explicit Tfrm_TaskSendSmsCon(QWidget* parent = nullptr);

    // "确定": keeps the text and the field lists and closes.
    void cxButton2Click();
    QString ResultText;
    TTemplateFields ResultFields;

protected:
    void showEvent(QShowEvent* e) override;
};

// Opens the editor on the text; true on "确定", which writes the text and the
// insert menu's field lists back. "关闭" leaves both alone.
bool ShowTaskSendSmsCon(QString& text, TTemplateFields& fields);
