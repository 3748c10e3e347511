/*
 * Validates and converts the values of a contact's fields: identity-card numbers yield a birthday
 * and sex, number and date texts are turned into their stored forms and back, and typed keys are
 * filtered. CheckBeforeSave runs the editor's save checks in a fixed order and returns the first
 * failure. CheckCellEdit checks one grid cell by its column's kind from CustomerColumns and
 * returns the value to store. Date cells pass through DateFromStore and DateToStore, and number
 * cells through NumberFromText.
 */
#include "contacts/CustomerRules.h"

#include "contacts/CustomerColumns.h"
#include "core/Pinyin.h"
#include "core/Routines.h"

#include <QDir>
#include <QLocale>

namespace {

// False on empty text; only the ASCII digits 0 to 9 count, so digits from other scripts fail.
bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString sexOfDigit(QChar c)
{
    // An odd digit gives 男 and an even one gives 女; the sex digit always lies in the part already
    // checked to be all digits.
    return (c.digitValue() % 2 == 1) ? QStringLiteral("男") : QStringLiteral("女");
}

} // namespace

TIdentityCard CheckIdentityCard(const QString& raw)
{
    TIdentityCard r;
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return r;
    // An 18-character number needs 17 digits before its last character, and a 15-character number
    // must be all digits; any other length sets valid to false.
    const bool ok18 = t.size() == 18 && allDigits(t.left(17));
    const bool ok15 = t.size() == 15 && allDigits(t);
    if (!ok18 && !ok15) {
        r.valid = false;
        return r;
    }
    for (QChar c : t)
        if (!c.isDigit() && c != QLatin1Char('X') && c != QLatin1Char('x'))
            return r;
    // Worked example: 110105199003071234 gives birthday 1990-03-07 and sex digit 3, so 男; the
    // 15-digit 110105900307123 gives the same, with 19 put before its two-digit year.
    if (ok18) {
        r.birthday = t.mid(6, 4) + QLatin1Char('-') + t.mid(10, 2) + QLatin1Char('-') + t.mid(12, 2);
        r.sex = sexOfDigit(t.at(16));
    } else {
        r.birthday = QStringLiteral("19") + t.mid(6, 2) + QLatin1Char('-') + t.mid(8, 2) + QLatin1Char('-') + t.mid(10, 2);
        r.sex = sexOfDigit(t.at(14));
    }
    // An impossible date derives nothing.
    r.derived = QDate::fromString(r.birthday, QStringLiteral("yyyy-MM-dd")).isValid();
    return r;
}

// Parses base 10 into 64 bits, so a value past the qint64 range fails; a space anywhere makes it
// false even when the conversion succeeds.
bool IsWholeNumber(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok && !text.contains(QLatin1Char(' '));
}

bool IsPhoneKeyChar(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('(') || c == QLatin1Char(')')
           || c == QLatin1Char('-') || c == QLatin1Char('X') || c == QLatin1Char('x');
}

bool IsNumberKeyChar(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
}

QString DateToStore(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : EmptyDateText;
}

// '.' and '/' separators become '-', so 2020/01/05 reads as 5 January 2020 and 0000.00.00 counts
// as the empty form; only the first ten characters are parsed, so a trailing time part is ignored.
QDate DateFromStore(const QString& stored)
{
    QString t = stored.trimmed();
    if (t.isEmpty())
        return {};
    t.replace(QLatin1Char('.'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('-'));
    if (t == EmptyDateText)
        return {};
    return QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
}

// Uses the C locale, so the decimal point is '.' whatever the user's locale; on failure *value is
// left unchanged.
bool NumberFromText(const QString& text, double* value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *value = 0;
        return true;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok)
        *value = v;
    return ok;
}

// A null stored value shows as 0; a numeric one is printed with up to 15 significant digits, so
// 12.50 shows as 12.5; a non-numeric one shows as its trimmed text.
QString NumberToText(const QVariant& stored)
{
    if (stored.isNull())
        return QStringLiteral("0");
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok ? QLocale::c().toString(v, 'g', 15) : stored.toString().trimmed();
}

QString NameInitial(const QString& name)
{
    // An empty text, never a missing value: the A-Z panel and the editor store ''.
    const QString initial = GetNameIMCode(name.trimmed(), 0, 1).toUpper();
    return initial.isNull() ? QStringLiteral("") : initial;
}

// Stops at the first failure: empty name, empty mobile, a mobile that passes neither IsMobilePhone
// nor IsPhsPhone, then empty group names; a default TSaveCheck with field None means every check
// passed.
TSaveCheck CheckBeforeSave(const QString& name, const QString& mobile, const QString& groupNames)
{
    if (name.trimmed().isEmpty())
        return {TSaveField::Name, NameEmptyMsg};
    const QString m = mobile.trimmed();
    if (m.isEmpty())
        return {TSaveField::Mobile, MobileEmptyMsg};
    if (!IsMobilePhone(m) && !IsPhsPhone(m))
        return {TSaveField::Mobile, MobileWrongMsg};
    if (groupNames.trimmed().isEmpty())
        return {TSaveField::Groups, GroupEmptyMsg};
    return {};
}

TCellValue CheckCellEdit(const QString& columnName, const QVariant& typed)
{
    const TCustomerColumn* col = FindCustomerColumn(columnName);
    // Names not in CustomerColumns are refused, and so is the name initial, which is only ever
    // written from FName.
    if (!col || col->name == QLatin1String("FFistAlphabet"))
        return {QStringLiteral("该字段不能修改！"), {}};
    const QString raw = typed.toString();
    const QString t = raw.trimmed();
    const QString& n = col->name;
    switch (col->kind) {
    case TColumnKind::YesNo:
        // Yes/no cells take the typed variant's own truth value, not its text.
        return {{}, typed.toBool()};
    case TColumnKind::Number: {
        double v = 0;
        if (!NumberFromText(t, &v))
            return {QStringLiteral("“%1”不是有效的数字！").arg(t), {}};
        return {{}, v};
    }
    case TColumnKind::Date: {
        // Date example: 2020.01.05 is stored as 2020-01-05; an empty cell stores 0000-00-00.
        if (t.isEmpty() || t == EmptyDateText)
            return {{}, EmptyDateText};
        const QDate d = DateFromStore(t);
        if (!d.isValid())
            return {QStringLiteral("“%1”不是有效的日期！").arg(t), {}};
        return {{}, DateToStore(d)};
    }
    case TColumnKind::Text:
        break;
    }
    if (n == QLatin1String("FName") && t.isEmpty())
        return {NameEmptyMsg, {}};
    if (n == QLatin1String("FMobilePhone1")) {
        if (t.isEmpty())
            return {MobileEmptyMsg, {}};
        if (!IsWholeNumber(t))
            return {MobileCharsMsg, {}};
        if (!IsMobilePhone(t) && !IsPhsPhone(t))
            return {MobileWrongMsg, {}};
    }
    if (n == QLatin1String("FMobilePhone2") && !t.isEmpty() && !IsWholeNumber(t))
        return {MobileCharsMsg, {}};
    if (n == QLatin1String("FIdentityCard") && !CheckIdentityCard(t).valid)
        return {IdentityCardMsg, {}};
    // FSex admits only the two exact values, so an empty sex is refused; FIdentityCard above
    // passes when empty because CheckIdentityCard treats empty text as valid.
    if (n == QLatin1String("FSex") && t != QStringLiteral("男") && t != QStringLiteral("女"))
        return {QStringLiteral("性别只能是“男”或“女”！"), {}};
    static const QStringList phoneKeyed = {"FBusinessPhone1", "FBusinessPhone2", "FBusinessFax", "FBusinessPostalCode"};
    // FMemo keeps the typed text untrimmed; the four phone-style fields silently drop every
    // character the editor's key filter would block, so '010 8888' becomes '0108888'.
    QString v = n == QLatin1String("FMemo") ? raw : t;
    if (phoneKeyed.contains(n)) {
        QString kept;
        for (QChar c : v)
            if (IsPhoneKeyChar(c))
                kept += c;
        v = kept;
    }
    // Text longer than the column's limit is cut, so 300 characters in a 255 column keep the first
    // 255; a limit of 0 keeps all.
    if (col->maxLength > 0 && v.size() > col->maxLength)
        v.truncate(col->maxLength);
    return {{}, v};
}

QString LocationFileNeededText(const QString& path)
{
    return QStringLiteral("号码归属地需要号码归属地文件，未能打开：%1\n请把该文件放入数据文件夹；在此之前不显示号码归属地。")
        .arg(QDir::toNativeSeparators(path));
}
