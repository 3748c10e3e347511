/*
 * Holds the form's recipient rows in TSendList and turns typed entries, memo text, number files,
 * spreadsheet columns and the contact picker's hand-over files into mobile and PHS lists. A row's
 * number is its text up to the first blank, so number lookups compare that leading token, while
 * filter's repeat test compares the whole text. The file and sheet imports test each value with
 * MatchesMobilePattern first, then try a PHS reading, putting "0" in front where it is missing.
 * TNumberLines holds that rule for both ParseNumberLines and ReadNumberFile. ReadPickerHandOver
 * reads the picker's two files and then deletes them.
 */
#include "messaging/ui/SendSmsLists.h"

#include "core/DMText.h"
#include "core/Routines.h"
#include "platform/CsvReader.h"
#include "platform/SheetReader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

bool AllDigits(const QString& s)
{
    // An empty string counts as not all digits, so callers refuse or skip empty entries.
    if (s.isEmpty())
        return false;
    // Only ASCII 0-9 pass, so a "+", a dash or a full-width digit makes the value fail.
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

}  // namespace

QString SendRowNumber(const QString& rowText)
{
    // "13812345678 name" gives "13812345678". Text without a blank is returned whole, and text
    // with a leading blank gives an empty number.
    const int blank = int(rowText.indexOf(u' '));
    return blank < 0 ? rowText : rowText.left(blank);
}

void TSendList::append(const QString& text, bool checked, int contactId)
{
    // Repeats are not checked here; callers that must refuse them test containsNumber first.
    rows_.push_back({text, checked, contactId});
}

void TSendList::checkAll()
{
    for (auto& r : rows_)
        r.Checked = true;
}

void TSendList::checkNone()
{
    for (auto& r : rows_)
        r.Checked = false;
}

void TSendList::invert()
{
    for (auto& r : rows_)
        r.Checked = !r.Checked;
}

int TSendList::checkedCount() const
{
    int n = 0;
    for (const auto& r : rows_)
        n += r.Checked ? 1 : 0;
    return n;
}

QStringList TSendList::numbers() const
{
    QStringList out;
    out.reserve(rows_.size());
    for (const auto& r : rows_)
        out << SendRowNumber(r.Text);
    return out;
}

bool TSendList::containsNumber(const QString& number) const
{
    // Linear scan comparing only the leading numbers, so two rows with different names but the
    // same number match.
    for (const auto& r : rows_)
        if (SendRowNumber(r.Text) == number)
            return true;
    return false;
}

void TSendList::filter(const std::function<bool(const QString&)>& accept, bool keepRepeats)
{
    QList<TRow> kept;
    QSet<QString> seen;
    for (const auto& r : rows_) {
        // The repeat test uses the full row text, so two rows with one number but different names
        // both survive. keepRepeats turns the test off.
        if ((!keepRepeats && seen.contains(r.Text)) || !accept(SendRowNumber(r.Text)))
            continue;
        seen.insert(r.Text);
        // Every kept row is re-checked. Its contact id moves with it, so ids stay at their rows'
        // positions.
        kept.push_back({r.Text, true, r.ContactId});
    }
    rows_ = kept;
}

TTypedOutcome AddTypedNumber(const QString& entry, TSendList& mobile, TSendList& phs, QString* message)
{
    const QString n = entry.trimmed();
    auto refuse = [&](const QString& text) {
        if (message)
            *message = text;
        return TTypedOutcome::Refused;
    };
    if (!AllDigits(n))
        return refuse(NumberErrorText);
    // For entries longer than 10 characters, the mobile list is searched before classifying. This
    // means "13800000000" already listed is refused with NumberExistsText rather than appended
    // twice.
    if (n.size() > 10 && mobile.containsNumber(n))
        return refuse(NumberExistsText);
    // A mobile number needs exactly 11 characters starting with "1", and IsMobilePhone must agree.
    if (n.size() == 11 && n.startsWith(u'1') && IsMobilePhone(n)) {
        mobile.append(n);
        return TTypedOutcome::AddedMobile;
    }
    // Anything else starting with "0" goes to IsPhsPhone. Its repeat test searches only the PHS
    // list.
    if (n.startsWith(u'0') && IsPhsPhone(n)) {
        if (phs.containsNumber(n))
            return refuse(NumberExistsText);
        phs.append(n);
        return TTypedOutcome::AddedPhs;
    }
    return refuse(NumberErrorText);
}

bool TypedNumberComplete(const QString& entry, const QString& before)
{
    const QString n = entry.trimmed();
    // An entry shorter than before means characters were deleted. For example, backspacing
    // "0101234567890" to "010123456789" returns false, so it is not added again.
    if (n.size() < before.trimmed().size())
        return false;
    // "0" numbers need 12 characters because they carry an area code. An 11-character "0…" entry
    // is not yet complete.
    return (n.startsWith(u'1') && n.size() >= 11) || (n.startsWith(u'0') && n.size() >= 12);
}

bool MatchesMobilePattern(const QString& value)
{
    // value[1] is read only after the size check has proved 11 characters.
    if (value.size() != 11 || value[0] != u'1' || !AllDigits(value))
        return false;
    const QChar second = value[1];
    return second == u'3' || second == u'4' || second == u'5' || second == u'8';
}

namespace {

// The numbers of a number file's lines, each once as it is complete, in their order.
class TNumberLines {
public:
    void add(const QString& line)
    {
        // First comma field, trimmed, cut at its first blank, then at most 15 characters. For
        // example, "13812345678 name,x" gives "13812345678".
        const QString tel = SendRowNumber(line.section(u',', 0, 0).trimmed()).left(15);
        if (MatchesMobilePattern(tel)) {
            mobile_.add(tel);
            return;
        }
        if (!AllDigits(tel))
            return;
        // A 10- or 11-digit value starting with neither "0" nor "1", or starting with "10", gets
        // "0" in front without an IsPhsPhone test. For example, "2112345678" becomes
        // "02112345678".
        if ((tel.size() == 10 || tel.size() == 11) &&
            ((tel[0] != u'0' && tel[0] != u'1') || tel.startsWith(QLatin1String("10"))))
            phs_.add(QLatin1Char('0') + tel);
        else if (tel.startsWith(u'0') && IsPhsPhone(tel))
            phs_.add(tel);  // written with its area code already
    }
    // The sum of both lists is what ReadNumberFile compares against its limit.
    qsizetype count() const { return mobile_.size() + phs_.size(); }

    void finish(QStringList& mobile, QStringList& phs) const
    {
        mobile = mobile_.numbers();
        phs = phs_.numbers();
    }

private:
    TNumberList mobile_;
    TNumberList phs_;
};

} // namespace

void ParseNumberLines(const QStringList& lines, QStringList& mobile, QStringList& phs)
{
    TNumberLines numbers;
    for (const QString& line : lines)
        numbers.add(line);
    numbers.finish(mobile, phs);
}

bool ReadNumberFile(const QString& path, QStringList& mobile, QStringList& phs, QString* error)
{
    TNumberLines numbers;
    bool tooMany = false;
    // The callback's return value is passed back to ForEachTextLine; it turns false once the limit
    // is passed.
    const bool ok = ForEachTextLine(
        path,
        [&](const QString& line) {
            numbers.add(line);
            // The limit is exceeded only when the count is strictly greater than
            // kNumberFileMaxNumbers.
            tooMany = numbers.count() > kNumberFileMaxNumbers;
            return !tooMany;
        },
        error);
    // On any failure both lists are cleared, so no partial import reaches the caller. The reader's
    // own error text stays unless the too-many message replaces it.
    if (!ok || tooMany) {
        if (tooMany && error)
            *error = NumberFileTooManyText();
        mobile.clear();
        phs.clear();
        return false;
    }
    numbers.finish(mobile, phs);
    return true;
}

bool ReadPickerHandOver(const QString& folder, TSendList& mobile, TSendList& phs)
{
    // Accepts the folder with or without a trailing slash.
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    QStringList rows;
    if (!ReadTextLines(dir + QStringLiteral("00.txt"), rows))
        return false;
    QStringList numbers;  // 01.txt; the rows' own numbers when it is missing
    // 01.txt is used only when it is readable and has one line per row. Otherwise each row's own
    // number is used, so numbers[i] always belongs to rows[i].
    if (!ReadTextLines(dir + QStringLiteral("01.txt"), numbers) || numbers.size() != rows.size()) {
        numbers.clear();
        for (const QString& r : rows)
            numbers << SendRowNumber(r.trimmed());
    }
    for (QString& n : numbers)
        n = n.trimmed();

    // A number there n times loses its first n - 1 rows.
    QHash<QString, int> times;
    for (const QString& n : numbers)
        times[n] += 1;
    QList<bool> keep(rows.size(), true);
    // Repeats keep their last row. With numbers [A,B,A,A], times[A] is 3: row 0 is dropped (count
    // 2), row 2 is dropped (count 1), and row 3 is kept.
    for (int i = 0; i < numbers.size(); ++i) {
        int& t = times[numbers[i]];
        if (t > 1) {
            keep[i] = false;
            --t;
        }
    }
    // The lists are replaced only after 00.txt was read, so a failed read leaves them untouched.
    mobile.clear();
    phs.clear();
    for (int i = 0; i < rows.size(); ++i) {
        if (!keep[i])
            continue;
        const QString n = numbers[i];
        if (!IsMobilePhone(n) && !IsPhsPhone(n))
            continue;
        (n.startsWith(u'0') ? phs : mobile).append(rows[i]);
    }
    // Both files are removed even when 01.txt was missing or did not match.
    QFile::remove(dir + QStringLiteral("00.txt"));
    QFile::remove(dir + QStringLiteral("01.txt"));
    return true;
}

void ParseInputPhone(const QString& memo, QStringList& mobile, QStringList& phs)
{
    TNumberList mobiles, phses;
    QString text = memo;
    // CRLF is replaced first, then any lone CR, so every line ending splits the same way.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    for (const QString& raw : text.split(u'\n')) {
        const QString n = raw.trimmed();
        // The two tests are independent, so a number passing both lands in both lists.
        if (IsMobilePhone(n))
            mobiles.add(n);
        if (IsPhsPhone(n))
            phses.add(n);
    }
    mobile = mobiles.numbers();
    phs = phses.numbers();
}

QDateTime SmsTimeOf(const QDate& date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute, 0));
}

bool SmsTimeAllowed(const QDateTime& time, const QDateTime& now)
{
    // An invalid time, such as one built from an out-of-range hour, is refused, and so is a time
    // equal to now.
    if (!time.isValid() || time <= now)
        return false;
    // Only dates are compared, so any minute on the 365th day after today passes.
    return time.date() <= now.date().addDays(365);
}

QList<TExcelPhoneColumn> ExcelPhoneColumns(const TSheetReader& reader)
{
    QList<TExcelPhoneColumn> out;
    const TUsedRange u = reader.usedRange();
    if (u.isEmpty())
        return out;
    for (int c = u.firstCol; c <= u.lastCol; ++c) {
        TExcelPhoneColumn col;
        // Captions count from the first used column: a range starting at sheet column 3 labels it
        // "F1".
        col.Caption = QStringLiteral("F%1").arg(c - u.firstCol + 1);
        col.FieldName = reader.text(u.firstRow, c);
        col.FirstValue = reader.text(u.firstRow + 1, c);
        col.Column = c;
        out << col;
    }
    return out;
}

bool ExcelPhoneNumbers(const TSheetReader& reader, int column, bool titleRow, QStringList& mobile,
                       QStringList& phs)
{
    mobile.clear();
    phs.clear();
    TNumberList mobiles, phses;
    // A local copy lets the title row be skipped exactly once.
    bool title = titleRow;
    const bool read = reader.readRows([&](const TSheetRow& r) {
        if (title) {
            title = false;
            return true;
        }
        const QString v = r.text(column).trimmed();
        if (v.isEmpty())
            return true;
        // A value starting with "1" that fails the mobile pattern is dropped and is never tried as
        // PHS.
        if (MatchesMobilePattern(v)) {
            mobiles.add(v);
        } else if (!v.startsWith(u'1') && AllDigits(v)) {
            // Digits that stay no PHS number with their "0" ("0", "5") are none.
            const QString tel = v.startsWith(u'0') ? v : QLatin1Char('0') + v;
            if (IsPhsPhone(tel))
                phses.add(tel);
        }
        return true;
    });
    // On a failed read the lists stay as cleared at the top.
    if (read) {
        mobile = mobiles.numbers();
        phs = phses.numbers();
    }
    return read;
}
