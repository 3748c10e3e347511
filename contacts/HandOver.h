// Hand-over of chosen contacts to the send forms: the recipient rows, their
// numbers and the duplicate rules of each form.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The three values of a grid row that every command reads.
struct TContactKey {
    qint64 id = 0;
    QString name;
    QString mobile;
};

// "number    name".
QString RecipientRow(const QString& number, const QString& name);

// Standard SMS: numbers normalised, unusable ones skipped, a repeated number
// keeps its last occurrence; numbers beginning with "0" go to the PHS side.
struct TStandardHandOver {
    QStringList mobileRows, mobileNumbers; // rows the form lists, and their numbers
    QStringList phsRows, phsNumbers;       // the same for PHS numbers
};
TStandardHandOver BuildStandardHandOver(const QList<TContactKey>& rows);

// Long SMS: as the standard hand-over, mobile numbers only. With keepPhs the
// PHS rows are handed in as well (the long form keeps them aside, never sends them).
TStandardHandOver BuildLongHandOver(const QList<TContactKey>& rows, bool keepPhs);

// Personalised SMS: appended to what the form already holds; numbers taken as
// stored; the first occurrence of a number stays.
struct TPersonalLists {
    QStringList mobileRows, phsRows;     // rows the form lists
    QStringList phoneList, telList;      // their numbers
    QStringList phoneCid, telCid;        // contact id per number
};
inline constexpr int PersonalSmsLimit = 500;
// False (and the warning text) when the rows plus the already checked entries exceed 500.
bool AppendPersonalHandOver(TPersonalLists& lists, int checkedAlready, const QList<TContactKey>& rows,
                            QString* message);

// "手机号码 （数量%s，选中%s）" filled with n and n.
QString MobileBoxCaption(int n);
QString PhsBoxCaption(int n);
