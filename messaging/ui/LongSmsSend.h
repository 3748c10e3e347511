// pLongSmsSend: the long-SMS form, the send form in its long mode.
//
// One text to mobile numbers only, counted on LongSmsSize; every stored row
// carries FMobListCount 2 and the units of the text as FSequenceId. PHS rows an
// opener hands in stay in the hidden CheckListBox2 and are never stored or sent.
#pragma once

#include "messaging/ui/SendSms.h"

// Openers set 1 before showing the form; the form has no other mode.
inline int LongSmsMode = 1;

class Tfrm_LongSmsSend : public Tfrm_SendSms {
    Q_OBJECT
public:
    explicit Tfrm_LongSmsSend(QWidget* parent = nullptr);

    // The long form's names for the twin's controls.
    QPushButton* cxButton11 = nullptr;  // 草稿
    QPushButton* cxButton9 = nullptr;   // 关闭
    QPushButton* btnSiftTel = nullptr;  // 过滤
    QGroupBox* cxGroupBox10 = nullptr;  // hidden PHS group

    QStringList LongPhoneList() const { return SendPhoneList(); }
    QStringList LongTelList() const { return SendTelList(); }
    // LongReloadFlag: 1 the picker added its rows itself, 2 it wrote 00.txt and 01.txt.
    using Tfrm_SendSms::LongPickedNumbers;
    using Tfrm_SendSms::LongReloadFlag;
    // Standard SMS the text amounts to, stored as FSequenceId; set by the send commands.
    using Tfrm_SendSms::LongSmsUnits;

    void cxButton11Click() { btnSaveToDraftClick(); }
    void cxButton9Click() { close(); }
    void btnSiftTelClick() { btnSiftTelPhoneClick(); }
};

// Creates the form in mode 1 with the rows (mobile rows checked; PHS rows kept
// aside) and the text, recounts and shows it modally.
void ShowLongSmsSend(const QStringList& mobileRows, const QStringList& phsRows = {}, const QString& text = {});

// Plugs the form into its openers of this folder: the send form's hand-over
// ("否：直接转长信") and forward and resend of a long row in the folders.
void InstallLongSmsForm();
