// Rules of a contact's fields shared by the contact editor, the address-book
// grid's in-place edit and the import: identity cards, number checks, stored
// date and number forms, key filters, the save checks and the name initial.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

struct TIdentityCard {
    bool valid = true;     // false: show IdentityCardMsg
    bool derived = false;  // birthday and sex were derived
    QString birthday;      // "yyyy-MM-dd" text as cut from the number
    QString sex;           // "男" or "女"
};
// Empty text: valid, nothing derived.
TIdentityCard CheckIdentityCard(const QString& text);

// The whole text is a decimal integer that fits 64 bits (the mobile fields' check).
bool IsWholeNumber(const QString& text);

// Key filters of the editor: phone fields and number fields (printable characters only;
// Backspace, Enter, Ctrl+C and Ctrl+V are let through by the form).
bool IsPhoneKeyChar(QChar c);
bool IsNumberKeyChar(QChar c);

// Stored date forms: an empty date is "0000-00-00"; reading gives a null date for
// an empty text, the empty form or a text that is not a date.
inline const QString EmptyDateText = QStringLiteral("0000-00-00");
QString DateToStore(const QDate& d);
QDate DateFromStore(const QString& stored);

// A number editor's text: empty gives 0; false when it is not a decimal number.
bool NumberFromText(const QString& text, double* value);
// The text a number editor shows for a stored value.
QString NumberToText(const QVariant& stored);

// Upper-case pinyin initial of the name's first letter or syllable.
QString NameInitial(const QString& name);

// The save checks, in order. Field tells the form where to put the focus.
enum class TSaveField { None, Name, Mobile, Groups };
struct TSaveCheck {
    TSaveField field = TSaveField::None;
    QString message;
    bool ok() const { return field == TSaveField::None; }
};
TSaveCheck CheckBeforeSave(const QString& name, const QString& mobile, const QString& groupNames);

// One cell of the address-book grid in edit mode: checks the typed text as the
// editor would and gives the value to store; message empty when accepted.
struct TCellValue {
    QString message;
    QVariant value;
    bool ok() const { return message.isEmpty(); }
};
TCellValue CheckCellEdit(const QString& column, const QVariant& typed);

inline const QString NameEmptyMsg = QStringLiteral("联系人姓名不能为空！");
inline const QString MobileEmptyMsg = QStringLiteral("联系人手机不能为空！");
inline const QString MobileWrongMsg = QStringLiteral("请输入正确的手机号码！");
inline const QString GroupEmptyMsg = QStringLiteral("联系人分组不能为空！");
// Told once when the number-location file cannot be opened.
QString LocationFileNeededText(const QString& path);
inline const QString MobileCharsMsg = QStringLiteral("您输入的手机号码为非法字符！");
inline const QString IdentityCardMsg = QStringLiteral("您输入的身份证号号码为非法字符！");
