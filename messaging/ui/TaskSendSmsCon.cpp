/*
 * Turns the SMS send form into a modal editor for a personalised text, with no recipients and no
 * sending. The constructor rewires the send and phrase-library buttons and hides the sending
 * controls. ShowTaskSendSmsCon loads the text into cxMemo2 and runs the dialog. It copies
 * ResultText and ResultFields back only when the dialog is accepted.
 */
#include "messaging/ui/TaskSendSmsCon.h"

#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

Tfrm_TaskSendSmsCon::Tfrm_TaskSendSmsCon(QWidget* parent) : Tfrm_SendSms(parent)
{
    setObjectName(QStringLiteral("frm_TaskSendSmsCon"));
    setWindowTitle(QStringLiteral("编辑个性短信"));
    // The send handler is replaced whole: nothing is stored, quoted or sent from here.
    btnSendSms->disconnect(this);
    btnSendSms->setText(QStringLiteral("确定"));
    connect(btnSendSms, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_TaskSendSmsCon.cxButton2Click", [this] { cxButton2Click(); }); });
    // The phrase library inserts into this editor in its own mode.
    cxButton20->disconnect(this);
    connect(cxButton20, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_TaskSendSmsCon.cxButton20Click", [this] {
            // Both tests are needed: the hook must be set, and only an insertion that returns true
            // calls cxMemo2PropertiesChange so the form reacts to the changed text.
            if (SendSmsEnv().ShowSmsLib && SendSmsEnv().ShowSmsLib(4, cxMemo2))
                cxMemo2PropertiesChange();
        });
    });
    btnSendTimeSms->hide();
    btnSaveToDraft->hide();
    cxGroupBox1->hide();
    cxGroupBox7->hide();
    cxGroupBox8->hide();
}

void Tfrm_TaskSendSmsCon::showEvent(QShowEvent* e)
{
    // The base handler runs first, so these hides come after anything it does to the buttons.
    Tfrm_SendSms::showEvent(e);
    Guarded("Tfrm_TaskSendSmsCon.FormShow", [this] {
        btnSaveToDraft->hide();
        btnPreview->hide();
    });
}

void Tfrm_TaskSendSmsCon::cxButton2Click()
{
    ResultText = cxMemo2->toPlainText();
    // The field lists are read when the button is pressed, so they match the text saved on the
    // line above.
    ResultFields = TemplateFields();
    accept();
}

bool ShowTaskSendSmsCon(QString& text, TTemplateFields& fields)
{
    Tfrm_TaskSendSmsCon f;
    f.cxMemo2->setPlainText(text);
    // Any result other than Accepted returns before text and fields are touched.
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    text = f.ResultText;
    fields = f.ResultFields;
    return true;
}
