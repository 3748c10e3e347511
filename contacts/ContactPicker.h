// pSmsChooseCustomer logic: the hand-over of picked contacts to the window
// that opened the picker.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TPickedRow {
    QString number; // trimmed
    QString name;   // trimmed
    qint64 id = 0;
};

// Picker modes: who receives the rows.
enum TPickMode { pmSendForm = 1, pmForwardList = 2, pmTaskWizard = 3, pmLongSms = 4 };

// Personalised send form: the rows already there and the 500 rule.
struct TPersonalPickInput {
    int checkedRows = 0;
    QStringList mobileRows, mobileNumbers; // rows the form lists, and their numbers
    QStringList phsRows, phsNumbers;       // the same for PHS numbers
    bool allowRepeat = false;              // 允许重复
};
struct TPersonalPick {
    QString warning; // the 500 refusal; nothing is added then
    QList<TPickedRow> mobile, phs;
};
TPersonalPick PickPersonal(const TPersonalPickInput& in, const QList<TPickedRow>& picked);

// Standard send form and long-SMS form: the row list and the numbers the form
// reloads from "00.txt" and "01.txt" (repeats are removed by the form).
struct TStandardPick {
    QStringList rows, numbers;
};
TStandardPick PickStandard(const QStringList& rows, const QStringList& numbers, const QList<TPickedRow>& picked);
// Writes both files whole (each through a temporary file); false with the reason.
bool WritePickerHandOver(const QString& folder, const TStandardPick& pick, QString* error);

// Settings dialog's forwarding list: normalised numbers not beginning with "0".
QStringList PickForwardNumbers(const QList<TPickedRow>& picked);

// Task wizard: normalised numbers split into mobile and "0" lists; the display
// row is name + ":" + number.
struct TWizardPick {
    QList<TPickedRow> phones, tels;
};
TWizardPick PickForWizard(const QList<TPickedRow>& picked);
QString WizardDisplayRow(const TPickedRow& row);

inline constexpr int PersonalPickLimit = 500;
