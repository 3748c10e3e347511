// Rules of the SMS send form and its dialogs that need no window: the
// recipient lists with their contact ids, typed numbers, the filter, the
// number-file and spreadsheet imports, the contact picker's hand-over files,
// the multi-number input and the timed-send limits.
#pragma once

#include "core/DMText.h"
#include "messaging/SmsStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TSheetReader;

// The number of a recipient row: its text up to the first blank.
QString SendRowNumber(const QString& rowText);

// One check list of the form (mobile or PHS rows) with the contact id of
// each row (personalised mode) kept at the same position.
class TSendList {
public:
    // A row as the send reads it: text, check mark, contact id.
    using TRow = TRecipientRow;

    int count() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    const TRow& at(int i) const { return rows_[i]; }
    const QList<TRow>& rows() const { return rows_; }
    QString number(int i) const { return SendRowNumber(rows_[i].Text); }

    void append(const QString& text, bool checked = true, int contactId = 0);
    void removeAt(int i) { rows_.removeAt(i); }
    void clear() { rows_.clear(); }
    void setChecked(int i, bool on) { rows_[i].Checked = on; }
    void checkAll();
    void checkNone();
    void invert();
    int checkedCount() const;

    // SendPhoneList / SendTelList: the numbers of the rows, in row order.
    QStringList numbers() const;
    bool containsNumber(const QString& number) const;
    // Keeps, in order, each row whose number passes accept, once (a row equal
    // in full text to a kept row is dropped, unless keepRepeats); every kept row is checked.
    void filter(const std::function<bool(const QString&)>& accept, bool keepRepeats = false);

private:
    QList<TRow> rows_;
};

// Messages of the form and dialogs.
inline const QString NumberErrorText = QStringLiteral("号码错误，请重新输入！");
inline const QString NumberExistsText = QStringLiteral("手机号码已经存在！");

enum class TTypedOutcome { AddedMobile, AddedPhs, Refused };
// A number typed into the entry box, added with the add button or Enter: the
// outcome and, when refused, the message to show.
TTypedOutcome AddTypedNumber(const QString& entry, TSendList& mobile, TSendList& phs, QString* message);
// After each change of the entry: a trimmed entry beginning with "1" of at
// least 11 characters, or with "0" of at least 12, is added at once, unless
// the change shortened the entry (backspacing an entry that was too long).
bool TypedNumberComplete(const QString& entry, const QString& before = {});

// Numbers of a text file, one a line (first comma-separated field, trimmed,
// at most 15 characters): mobile numbers, and PHS numbers with "0" put in
// front of a landline written without it; a repeat of a number so completed
// is dropped, the first kept.
void ParseNumberLines(const QStringList& lines, QStringList& mobile, QStringList& phs);
// The same for a file, read line by line; false with the user's message in
// error when it cannot be read, is not a regular file, is not text, or holds
// more than kNumberFileMaxNumbers (core/DMText.h) numbers.
bool ReadNumberFile(const QString& path, QStringList& mobile, QStringList& phs, QString* error);
// A mobile number by the import pattern: "1", one of 3, 4, 5, 8, nine digits.
bool MatchesMobilePattern(const QString& value);

// The contact picker's hand-over through "00.txt" (rows) and "01.txt"
// (their numbers) in a folder: rows whose number is there more than once
// keep one row, rows failing both number tests go, numbers beginning with
// "0" move to the PHS list; every row ends checked; both files are deleted.
// The lists are replaced. False when 00.txt cannot be read.
bool ReadPickerHandOver(const QString& folder, TSendList& mobile, TSendList& phs);

// Multi-number input: the memo's lines, trimmed, into mobile and PHS numbers
// without repeats, in input order.
void ParseInputPhone(const QString& memo, QStringList& mobile, QStringList& phs);

// Timed send: the chosen minute must be later than now and the date no more
// than 365 days after today.
QDateTime SmsTimeOf(const QDate& date, int hour, int minute);
bool SmsTimeAllowed(const QDateTime& time, const QDateTime& now);

// Spreadsheet number import: one column of the shown sheet.
struct TExcelPhoneColumn {
    QString Caption;     // "F" + position from 1
    QString FieldName;   // the first row's content
    QString FirstValue;  // the first data row's value
    int Column = 0;      // real column of the sheet
};
QList<TExcelPhoneColumn> ExcelPhoneColumns(const TSheetReader& reader);
// Distinct mobile numbers of the column in sheet order, and the distinct
// digit-only values not beginning with "1" as PHS numbers ("0" put in front
// unless there). With titleRow the first row of the range is left out. False
// with both lists empty when the file turns out damaged (reader.errorText()).
bool ExcelPhoneNumbers(const TSheetReader& reader, int column, bool titleRow, QStringList& mobile,
                       QStringList& phs);
