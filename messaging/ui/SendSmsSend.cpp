// The send buttons of the form: everything goes through the send pipeline.
#include "messaging/ui/SendSms.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/SendDialogs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QGroupBox>

Tfrm_SendSms::~Tfrm_SendSms()
{
    // Runs FormClose when the form is destroyed without having been closed, so its close-time work
    // is not skipped.
    if (!closed_)
        FormClose();
}

TPipelineHooks EnvPipelineHooks()
{
    const TSendSmsEnv& env = SendSmsEnv();
    TPipelineHooks h;
    // Db and Api are factories called once here. Each hook is copied only when the environment
    // provides it.
    if (env.Db)
        h.Db = env.Db();
    h.Api = env.Api ? env.Api() : nullptr;
    if (env.CheckBlackDict)
        h.CheckBlackDict = env.CheckBlackDict;
    h.RefreshInfoCount = env.RefreshInfoCount;
    h.StatusText = env.StatusText;
    return h;
}

TComposeInput Tfrm_SendSms::ComposeInput() const
{
    TComposeInput in;
    // The long form always composes in mode 1, whatever SendSmsMode holds.
    in.SendSmsMode = long_ ? 1 : SendSmsMode;
    in.Text = cxMemo2->toPlainText();
    // Text, check mark and contact id are copied, so the pipeline sees the rows exactly as they
    // were when the button was clicked.
    for (const auto& r : mobile_.rows())
        in.MobileRows.push_back({r.Text, r.Checked, r.ContactId});
    // The long form's PHS rows are kept aside only: never stored or sent.
    if (!long_)
        for (const auto& r : phs_.rows())
            in.PhsRows.push_back({r.Text, r.Checked, r.ContactId});
    in.SaveNumberFile = cxCheckBox1->isChecked();
    in.Pages = options_;
    // A fresh black list is built for each send when a provider exists.
    if (SendSmsEnv().BlackList)
        in.BlackList = TBlackList(SendSmsEnv().BlackList());
    in.Fields = fields_;
    in.ServiceCode = LoginState().ServiceCode;
    return in;
}

TSmsPipeline& Tfrm_SendSms::pipeline()
{
    // Built on first use and then reused. The environment hooks are copied only at that moment, so
    // later changes to SendSmsEnv do not reach this pipeline.
    if (!pipeline_) {
        TPipelineHooks h = EnvPipelineHooks();
        h.Ask = [this](const TMsgRecord& m) { return ask(m); };
        h.Progress = [this](const QString& caption, int pos, int max) {
            cxLabel14->setText(caption);
            // The maximum is raised to at least 1 and the position clamped to it. For example, max
            // 0 and pos 0 give range 0..1 and value 0.
            cxProgressBar1->setRange(0, std::max(1, max));
            cxProgressBar1->setValue(std::min(pos, std::max(1, max)));
            cxGroupBox4->show();
        };
        h.HideProgress = [this] { cxGroupBox4->hide(); };
        h.EnableSendButtons = [this](bool on) {
            btnSendSms->setEnabled(on);
            btnSendTimeSms->setEnabled(on);
        };
        h.ShowSmsTime = [](QString& timeText, int& mode) { return ShowSmsTime(timeText, mode); };
        h.LogClass = long_ ? QStringLiteral("Tfrm_LongSmsSend") : QStringLiteral("Tfrm_SendSms");
        h.LongSms = long_;
        pipeline_ = std::make_unique<TSmsPipeline>(std::move(h));
    }
    return *pipeline_;
}

void Tfrm_SendSms::afterSend(int outcome)
{
    // The int comes from the pipeline's TSendOutcome. Values not listed leave the form as it is.
    switch (TSendOutcome(outcome)) {
    case TSendOutcome::FocusText:
        cxMemo2->setFocus();
        break;
    case TSendOutcome::LongSmsHandOver: {
        QStringList rows;
        for (const auto& r : mobile_.rows())
            rows << r.Text;
        const QString text = cxMemo2->toPlainText();
        // Checked before close(), so without a long-SMS form nothing the user typed is lost.
        if (!SendSmsEnv().OpenLongSms) {
            // No long-SMS form to take the text: the form stays open with everything the user typed.
            ShowMsg(LongSmsFormMissingText, QStringLiteral("提示"), mtInformation, mbOK, this);
            cxMemo2->setFocus();
            break;
        }
        // The text and rows were gathered before close(), then handed to the long-SMS form.
        close();
        Guarded(where("cxButton2Click").constData(), [&] { SendSmsEnv().OpenLongSms(text, rows); });
        break;
    }
    case TSendOutcome::SendFailed:
        close();
        break;
    case TSendOutcome::Done:
        emptyText();
        cxLabel10->setText(AccountLineText());
        break;
    default:
        break;
    }
}

bool Tfrm_SendSms::longUnits(TComposeInput& in)
{
    in.MobListCount = 2;
    if (SmsTrim(in.Text).isEmpty())
        return true;  // the pipeline refuses the empty text
    // SmsSize is the divisor below, so zero or a negative size stops the send with a message.
    if (LoginState().SmsSize <= 0) {
        ShowMsg(PageSizeInvalidText, QStringLiteral("提示"), mtWarning, mbOK, this);
        return false;
    }
    // A signature set once counts towards the units, as in the recount.
    TPageState st;
    if (!st.Recount(in.Text, in.Pages, int(in.MobileRows.size()), 0))
        return true;  // the store refuses with the page-room message
    // Ceiling division: with TextLength 150 and SmsSize 70, 150/70 = 2 plus a remainder gives 3
    // units; 140 gives exactly 2.
    LongSmsUnits = st.TextLength / LoginState().SmsSize + (st.TextLength % LoginState().SmsSize > 0 ? 1 : 0);
    in.SequenceId = QString::number(LongSmsUnits);
    return true;
}

void Tfrm_SendSms::btnSendSmsClick()
{
    Guarded(where("cxButton2Click", "btnSendSmsClick").constData(), [&] {
        THourglass wait;
        TComposeInput in = ComposeInput();
        // A false return means the message was already shown, and nothing is sent.
        if (long_ && !longUnits(in))
            return;
        afterSend(int(pipeline().SendNow(in)));
    });
}

void Tfrm_SendSms::btnSendTimeSmsClick()
{
    Guarded(where("btnSendTimeSmsClick").constData(), [&] {
        TComposeInput in = ComposeInput();
        if (long_ && !longUnits(in))
            return;
        afterSend(int(pipeline().TimedSend(in)));
    });
}

void Tfrm_SendSms::btnSaveToDraftClick()
{
    Guarded(where("cxButton11Click").constData(), [&] {
        THourglass wait;
        TComposeInput in = ComposeInput();
        if (long_ && !longUnits(in))
            return;
        afterSend(int(pipeline().Draft(in)));
    });
}
