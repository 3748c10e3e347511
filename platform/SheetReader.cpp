/*
 * Reads spreadsheet files into cells and rows, and turns stored numbers, dates and formats into
 * the display text each cell carries. TSheetReader looks at the file's first bytes to pick a
 * source. It then either loads a whole sheet into TSheetCells, or scans every row once: that scan
 * finds the used range, keeps the first rows as a preview and stores the rows aside. readRows
 * later replays those stored rows when the file's size and modification time are unchanged.
 * Otherwise it reads the file again, into the store or straight to the caller in ascending order.
 * open or openForRows must succeed before readRows; every failure closes the reader and leaves
 * only errorText().
 */
#include "platform/SheetReader.h"
#include "platform/PickedFile.h"
#include "platform/SheetReaderSource.h"
#include "platform/SheetRowStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <functional>

QString SheetMsgDamaged() { return QStringLiteral("文件已损坏或不是电子表格文件"); }
QString SheetCellPlace(int row, int col) { return QStringLiteral("第 %1 行第 %2 列").arg(row).arg(col); }
QString SheetMsgRowTooLong(int row)
{
    return QStringLiteral("文件已损坏：第 %1 行的文字超过 %2 个字符").arg(row).arg(kSheetMaxRowChars);
}
QString SheetMsgEncrypted() { return QStringLiteral("文件设有密码保护，请先取消密码后再导入"); }
QString SheetMsgOldExcel()
{
    return QStringLiteral("该文件是旧版本的Excel格式（Excel 2.x-4.0），请用Excel 97-2003或更新的格式另存后再导入。");
}
QString SheetMsgZipMethod()
{
    return QStringLiteral("该文件使用了电子表格程序不使用的压缩方式，无法读取，请用电子表格程序另存后再导入。");
}
QString SheetMsgMarkup()
{
    return QStringLiteral("文件已损坏：工作表中没有内容的标记远多于有内容的单元格");
}
QString SheetMsgCannotOpen(const QString& path)
{
    return QStringLiteral("无法打开文件：") + path;
}

// Bijective base 26 with no zero digit, built from the last letter forward: 28 gives r=1 ('B') and
// then col=1 ('A'), so "AB". Zero or a negative column gives an empty string.
QString SheetColumnName(int col)
{
    QString s;
    while (col > 0) {
        const int r = (col - 1) % 26;
        s.prepend(QChar(u'A' + r));
        col = (col - 1) / 26;
    }
    return s;
}

int SheetColumnNumber(const QString& letters)
{
    // Three letters cap the result at "ZZZ" = 18278. Letters are case-blind, so "ab" gives 1*26+2
    // = 28.
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        n = n * 26 + (u - u'A' + 1);
    }
    return n;
}

QString SheetNumberText(double v)
{
    if (!std::isfinite(v))
        return QString();
    // Also catches -0, so it never reads "-0".
    if (v == 0)
        return QStringLiteral("0");
    // Fixed notation keeps long phone numbers readable as numbers; the
    // exponent form only for values no phone number or amount reaches.
    const double a = std::fabs(v);
    // 13800138000 stays "13800138000" here; 1e21 and above, or values below 1e-6, take the
    // shortest exponent form.
    if (a >= 1e-6 && a < 1e21)
        return QString::number(v, 'f', QLocale::FloatingPointShortest);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QDateTime TSheetCell::toDateTime() const
{
    switch (kind) {
    case TCellKind::Date:
        // The display text is parsed back; text in any other layout gives an invalid QDateTime.
        return QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    case TCellKind::DateTime:
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case TCellKind::Time:
        // A Time cell has no day of its own, so it is placed on the day that serial 0 means in the
        // 1900 system (see SheetSerialToDateTime).
        return QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    default:
        return QDateTime();
    }
}

QString TUsedRange::address() const
{
    // An empty range still answers with a one-cell address. A one-cell range such as B3 collapses
    // to "$B$3" instead of "$B$3:$B$3".
    if (isEmpty())
        return QStringLiteral("$A$1");
    const QString a = QStringLiteral("$%1$%2").arg(SheetColumnName(firstCol)).arg(firstRow);
    const QString b = QStringLiteral("$%1$%2").arg(SheetColumnName(lastCol)).arg(lastRow);
    return a == b ? a : a + QLatin1Char(':') + b;
}

void TSheetCells::set(int row, int col, const TSheetCell& cell)
{
    // The same filter as SheetCellHolds, so the range only ever covers cells that hold something.
    // The range only grows: overwriting a position never shrinks it.
    if (row < 1 || col < 1 || cell.isEmpty())
        return;
    if (cell.kind == TCellKind::Text && cell.text.isEmpty())
        return;
    if (cells_.isEmpty()) {
        range_ = {row, col, row, col};
    } else {
        range_.firstRow = std::min(range_.firstRow, row);
        range_.firstCol = std::min(range_.firstCol, col);
        range_.lastRow = std::max(range_.lastRow, row);
        range_.lastCol = std::max(range_.lastCol, col);
    }
    cells_.insert(key(row, col), cell);
}

const TSheetCell& TSheetCells::at(int row, int col) const
{
    // Missing positions share this one static empty cell, so the caller always gets a reference it
    // can read.
    static const TSheetCell empty;
    const auto it = cells_.constFind(key(row, col));
    return it == cells_.constEnd() ? empty : *it;
}

void TSheetCells::anchorAtA1()
{
    // Only the first row and column move to 1; the last stay, so a CSV whose cells start at C3
    // still counts rows and columns from A1.
    if (cells_.isEmpty())
        return;
    range_.firstRow = 1;
    range_.firstCol = 1;
}

bool SheetCellHolds(const TSheetCell& cell)
{
    return !cell.isEmpty() && !(cell.kind == TCellKind::Text && cell.text.isEmpty());
}

const TSheetCell& TSheetRow::cell(int col) const
{
    static const TSheetCell empty;
    // cells_ can be longer than used_ because set() doubles it; slots past used_ read as empty
    // either way.
    return col >= 1 && col <= used_ ? cells_[col - 1] : empty;
}

void TSheetRow::reset(int row, double share)
{
    // Only the slots set last time are blanked, so a reset costs as much as the previous row's
    // cells, not the buffer's length. The buffer keeps its size for the next row.
    for (int c : cols_)
        cells_[c - 1] = TSheetCell();
    cols_.clear();
    used_ = 0;
    row_ = row;
    share_ = share;
}

void TSheetRow::set(int col, TSheetCell cell)
{
    if (col < 1 || !SheetCellHolds(cell))
        return;
    // Grows to at least double: with 4 slots, setting column 10 resizes to max(10, 8) = 10.
    if (col > cells_.size())
        cells_.resize(std::max<qsizetype>(col, cells_.size() * 2));
    // A column is listed once even when it is set twice.
    if (!SheetCellHolds(cells_[col - 1]))
        cols_ << col;
    cells_[col - 1] = std::move(cell);
    used_ = std::max(used_, col);
}

QVector<quint64> TSheetCells::positions() const
{
    QVector<quint64> keys;
    keys.reserve(cells_.size());
    for (auto it = cells_.keyBegin(); it != cells_.keyEnd(); ++it)
        keys << *it;
    // The row sits in the high 32 bits, so numeric order is row order, then column order within a
    // row.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// With withEmptyRows false, r jumps straight to the next row holding a cell; with true, every row
// from first to last is handed on. The share is the row's place in the range: for rows 3..6, row 3
// gets 1/4. A sink returning false ends the loop, and the result is still true.
bool SheetRowsOfCells(const TSheetCells& cells, const TSheetRowSink& sink, bool withEmptyRows)
{
    const TUsedRange u = cells.usedRange();
    if (u.isEmpty())
        return true;
    const QVector<quint64> keys = cells.positions();
    TSheetRow row;
    qsizetype k = 0;
    int r = u.firstRow;
    while (r <= u.lastRow) {
        // The row of the next unused key, or one past the range once the keys are used up, which
        // ends the loop.
        const int next = k < keys.size() ? int(keys[k] >> 32) : u.lastRow + 1;
        if (!withEmptyRows)
            r = next;
        if (r > u.lastRow)
            break;
        row.reset(r, double(r - u.firstRow + 1) / u.rowCount());
        for (; k < keys.size() && int(keys[k] >> 32) == r; ++k) {
            const int c = int(quint32(keys[k]));
            row.set(c, cells.at(r, c));
        }
        if (!sink(row))
            break;
        ++r;
    }
    return true;
}

// The source's rows, refused as damaged when they do not ascend.
static bool ReadAscending(TSheetSource& source, int index, const TSheetRowSink& sink, QString& error)
{
    // A row equal to the previous one counts as out of order too, so a repeated row number is
    // refused. A source failure keeps its own message.
    int last = 0;
    bool disordered = false;
    const bool ok = source.readRows(
        index,
        [&](const TSheetRow& row) {
            if (row.row() <= last) {
                disordered = true;
                return false;
            }
            last = row.row();
            return sink(row);
        },
        error);
    if (ok && disordered)
        error = SheetMsgDamaged();
    return ok && !disordered;
}

bool TSheetSource::readRows(int index, const TSheetRowSink& sink, QString& error)
{
    // This default builds the whole sheet in memory first, then hands on only the rows holding
    // cells.
    TSheetCells cells;
    if (!loadSheet(index, cells, error))
        return false;
    return SheetRowsOfCells(cells, sink, false);
}

// The reverse of SheetRowsOfCells: streamed rows are gathered into cells, then anchored at A1 when
// the source asks for it.
bool SheetCellsFromRows(TSheetSource& source, int index, TSheetCells& cells, QString& error)
{
    const bool ok = source.readRows(
        index,
        [&cells](const TSheetRow& row) {
            for (int c : row.columns())
                cells.set(row.row(), c, row.cell(c));
            return true;
        },
        error);
    if (ok && source.anchoredAtA1())
        cells.anchorAtA1();
    return ok;
}

void TSheetCells::clear()
{
    cells_.clear();
    range_ = TUsedRange();
}

TSheetCell SheetNumberCell(double v, int zeros)
{
    TSheetCell c;
    c.kind = TCellKind::Number;
    c.number = v;
    // Padding needs at least two zeros and a finite value below 1e15: 10000 with 6 zeros gives
    // "010000", and a larger value falls back to plain number text.
    c.text = zeros > 1 && std::isfinite(v) && std::fabs(v) < 1e15 ? SheetZeroPadded(v, zeros) : SheetNumberText(v);
    return c;
}

QString SheetZeroPadded(double v, int zeros)
{
    // -4.5 becomes -5, and with 3 zeros gives "-005": the sign goes before the zeros.
    const double whole = std::round(v);  // half away from zero
    QString t = QString::number(std::fabs(whole), 'f', 0).rightJustified(zeros, u'0');
    if (whole < 0)
        t.prepend(u'-');
    return t;
}

int SheetFormatZeros(const QString& code)
{
    // Only a format of zeros alone: one with text, decimals or separators
    // around its digits is shown as the plain number.
    const QString first = code.section(u';', 0, 0).trimmed();
    // A lone "0" returns 0, so no padding; "000000" returns 6; "00.0" fails the loop and returns
    // 0.
    if (first.size() < 2 || first.size() > 30)
        return 0;
    for (QChar c : first)
        if (c != u'0')
            return 0;
    return int(first.size());
}

void TSheetStrings::clear()
{
    chars_.clear();
    from_.clear();
    size_.clear();
    own_.clear();
    ownChars_ = 0;
}

// Each string gets one from_/size_ pair, in order of appending, in one of three forms. It may be a
// too-long marker, its own list entry (size flagged with kOwn, from_ indexing own_), or a slice of
// the shared chars_ buffer at from_.
void TSheetStrings::append(const QString& s)
{
    if (s.size() > kSheetMaxCellChars) {
        from_ << 0;
        size_ << kTooLong;
    } else if (s.size() >= kOwnBlockChars) {
        from_ << quint32(own_.size());
        size_ << (quint32(s.size()) | kOwn);
        own_ << s;
        ownChars_ += s.size();
    } else {
        from_ << quint32(chars_.size());
        size_ << quint32(s.size());
        chars_ += s;
    }
}

QString TSheetStrings::at(int i) const
{
    // Too-long strings read as empty, matching what longTextCells() reports.
    return tooLong(i) ? QString() : size_[i] & kOwn ? own_[from_[i]] : chars_.mid(from_[i], size_[i]);
}

TSheetCell SheetTextCell(const QString& text)
{
    TSheetCell c;
    // An empty text makes an Empty cell, so it does not count toward a range.
    if (!text.isEmpty()) {
        c.kind = TCellKind::Text;
        c.text = text;
    }
    return c;
}

TSheetCell SheetBoolCell(bool value)
{
    TSheetCell c;
    c.kind = TCellKind::Bool;
    c.number = value ? 1 : 0;
    c.text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return c;
}

QDateTime SheetSerialToDateTime(double serial, bool date1904)
{
    // Negative, non-finite and over-range serials give an invalid value, which SheetDateCell turns
    // into a plain number.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)  // up to 9999-12-31
        return QDateTime();
    double days = std::floor(serial);
    // A fraction just below one day, such as 0.99999999, rounds to 86400 s and carries into the
    // next day.
    qint64 ms = std::llround((serial - days) * 86400000.0);
    // Round to the second, as spreadsheets show it.
    qint64 secs = (ms + 500) / 1000;
    if (secs >= 86400) {
        secs -= 86400;
        days += 1;
    }
    QDate base;
    if (date1904) {
        base = QDate(1904, 1, 1);
    } else {
        // Serial 60 is the non-existent 1900-02-29 of the 1900 system.
        base = days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
        if (days == 60)
            days = 59;
    }
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0).addSecs(int(secs)));
}

// Scans only the first section, dropping quoted text, the character after \, _ or *, and bracketed
// parts. A bracket starting with h, m or s counts as time. "m" means month only when no h or s is
// present. So "mm:ss" and "[h]:mm" are Time, "yyyy-mm-dd hh:mm" is DateTime, and "0 \"days\""
// stays Number.
TCellKind SheetFormatKind(const QString& code)
{
    QString s;
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const int end = code.indexOf(u']', i);
            // An unclosed bracket ends the scan with what was gathered so far.
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // Elapsed-time sections count as time; colours and locales do not.
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
                s += u'h';
            i = end;
        } else if (c == u';') {
            break;  // the first section decides
        } else {
            s += c.toLower();
        }
    }
    const bool date = s.contains(u'y') || s.contains(u'd') ||
                      (s.contains(u'm') && !s.contains(u'h') && !s.contains(u's'));
    const bool time = s.contains(u'h') || s.contains(u's');
    // Checked before the date tests, which it would otherwise never reach on its own letters.
    if (s.contains(QLatin1String("general")))
        return TCellKind::Number;
    if (date && time)
        return TCellKind::DateTime;
    if (date)
        return TCellKind::Date;
    if (time)
        return TCellKind::Time;
    return TCellKind::Number;
}

TCellKind SheetBuiltinFormatKind(int id)
{
    // Ids outside these lists, unknown ones included, read as numbers.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return TCellKind::Date;
    if (id == 22)
        return TCellKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47))
        return TCellKind::Time;
    return TCellKind::Number;
}

TSheetCell SheetDateCell(double serial, bool date1904, TCellKind kind)
{
    const QDateTime dt = SheetSerialToDateTime(serial, date1904);
    // A serial no date can show keeps its number, so its value is not lost.
    if (!dt.isValid())
        return SheetNumberCell(serial);
    TSheetCell c;
    c.kind = kind;
    c.number = serial;
    // A date format over a value with a time of day is shown with the time, rather than dropping
    // it.
    if (kind == TCellKind::Date && dt.time() != QTime(0, 0))
        c.kind = TCellKind::DateTime;
    switch (c.kind) {
    case TCellKind::Date:
        c.text = dt.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case TCellKind::Time:
        c.text = dt.toString(QStringLiteral("HH:mm:ss"));
        break;
    default:
        c.text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        break;
    }
    return c;
}

void TSheetPumpClock::pumpIfDue()
{
    const qint64 now = QDeadlineTimer::current().deadline();
    // The first call pumps at once because last_ starts at -1.
    if (pumping_ || (last_ >= 0 && now - last_ < kEveryMs))
        return;
    last_ = now;
    pumping_ = true;  // a pump that reads again does not pump in itself
    pump_();
    pumping_ = false;
}

TSheetReader::TSheetReader() : rows_(std::make_unique<TSheetRowStore>()) {}
TSheetReader::~TSheetReader() = default;

bool TSheetReader::isOpen() const { return source_ != nullptr; }
int TSheetReader::unknownCells() const { return unknown_; }
QStringList TSheetReader::unknownCellNames() const { return unknownNames_; }
int TSheetReader::longTextCells() const { return long_; }
QStringList TSheetReader::longTextCellNames() const { return longNames_; }

void TSheetReader::takeUnknownCells() const
{
    // Copied from the source after each read; fileReads_ adds the further passes the source itself
    // made over the file.
    unknown_ = source_ ? source_->unknownCells() : 0;
    unknownNames_ = source_ ? source_->unknownCellNames() : QStringList();
    long_ = source_ ? source_->longTextCells() : 0;
    longNames_ = source_ ? source_->longTextCellNames() : QStringList();
    fileReads_ += source_ ? source_->readsAgain() : 0;
}

void TSheetReader::setPump(TSheetPump pump)
{
    pump_ = std::move(pump);
    // Kept so that openSource hands it to each new source, and so that readRows ticks it while
    // replaying.
    rowPump_.set(pump_);
    if (source_)
        source_->setPump(pump_);
}

QString TSheetReader::stamp() const
{
    const QFileInfo f(path_);
    // Size and modification time together; readRows trusts the kept rows only while both match the
    // value taken when they were kept.
    return QString::number(f.size()) + u'@' + QString::number(f.lastModified().toMSecsSinceEpoch());
}

void TSheetReader::close()
{
    // path_, error_ and load_ survive, so fail() can set its message after closing.
    source_.reset();
    format_ = TSheetFormat::None;
    sheets_.clear();
    active_ = -1;
    cells_.clear();
    range_ = TUsedRange();
    whole_ = false;
    rows_->clear();
    unknown_ = 0;
    unknownNames_.clear();
    long_ = 0;
    longNames_.clear();
    fileReads_ = 0;
}

void TSheetReader::fail(const QString& text)
{
    close();
    error_ = text;
}

bool TSheetReader::open(const QString& path, TSheetLoad load)
{
    if (!openSource(path))
        return false;
    load_ = load;
    // active_ is -1 after close, so selectSheet really loads sheet 0 instead of returning early.
    return selectSheet(0);
}

bool TSheetReader::openForRows(const QString& path, int sheet)
{
    if (!openSource(path))
        return false;
    if (sheet < 0 || sheet >= sheets_.size()) {
        fail(SheetMsgDamaged());
        return false;
    }
    // Head with whole_ false, so the first readRows reads the file instead of a preview.
    load_ = TSheetLoad::Head;
    active_ = sheet;
    return true;
}

bool TSheetReader::openSource(const QString& path)
{
    close();
    error_.clear();
    path_ = path;

    QFile f;
    QString refusal;
    if (!OpenPickedFile(f, path, &refusal)) {
        fail(refusal);
        return false;
    }
    // Only the first eight bytes decide the format; the extension matters only when they match
    // nothing known.
    const QByteArray head = f.read(8);
    f.close();

    static const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::unique_ptr<TSheetSource> src;
    if (head == ole) {
        // An encrypted .xlsx is an OLE2 file too; the .xls reader tells it apart.
        format_ = TSheetFormat::Xls;
        src = NewXlsSource();
    } else if (head.startsWith("PK\x03\x04")) {
        format_ = TSheetFormat::Xlsx;
        src = NewXlsxSource();
    } else if (SheetIsOldExcel(head)) {
        fail(SheetMsgOldExcel());
        return false;
    } else if (suffix.startsWith(QLatin1String("xls"))) {
        fail(SheetMsgDamaged());
        return false;
    } else {
        format_ = TSheetFormat::Csv;
        src = NewCsvSource();
    }

    src->setPump(pump_);
    QStringList sheets;
    QString err;
    if (!src->open(path, sheets, err)) {
        fail(err.isEmpty() ? SheetMsgDamaged() : err);
        return false;
    }
    source_ = std::move(src);
    sheets_ = sheets;
    // A source that opens but lists no sheet is refused; fail() also drops the source just stored.
    if (sheets_.isEmpty()) {
        fail(SheetMsgDamaged());
        return false;
    }
    return true;
}

bool TSheetReader::selectSheet(int index)
{
    if (!source_ || index < 0 || index >= sheets_.size())
        return false;
    // Selecting the active sheet again reads nothing.
    if (index == active_)
        return true;
    cells_.clear();
    range_ = TUsedRange();
    whole_ = false;
    QString err;
    ++fileReads_;
    const bool ok = load_ == TSheetLoad::Whole ? source_->loadSheet(index, cells_, err) : scanHead(index, err);
    // Counters are taken even when the read failed, though fail() then clears them.
    takeUnknownCells();
    if (!ok) {
        fail(err.isEmpty() ? SheetMsgDamaged() : err);
        return false;
    }
    if (load_ == TSheetLoad::Whole)
        range_ = cells_.usedRange();
    active_ = index;
    return true;
}

bool TSheetReader::keepRows(int index, QString& err, const TSheetRowSink& also) const
{
    rows_->clear();
    // Taken before the read, so a change during the read makes the next comparison fail.
    stamp_ = stamp();
    bool keep = true;
    const bool ok = source_->readRows(
        index,
        [&](const TSheetRow& row) {
            // Once the store refuses a row, no more are kept, but `also` still sees every row. A
            // partial store is then cleared, since whole_ is false.
            if (keep && !row.columns().isEmpty())
                keep = rows_->add(row);
            return !also || also(row);
        },
        err);
    whole_ = ok && keep;
    if (!whole_)
        rows_->clear();
    return ok;
}

bool TSheetReader::scanHead(int index, QString& err)
{
    // Every row of the sheet is read to find the range of the whole sheet, while keepRows stores
    // the rows aside.
    const bool anchored = source_->anchoredAtA1();
    bool any = false;
    const bool ok = keepRows(index, err, [&](const TSheetRow& row) {
        const int r = row.row();
        for (int c : row.columns()) {
            if (!any) {
                range_ = {r, c, r, c};
                any = true;
            } else {
                range_.firstRow = std::min(range_.firstRow, r);
                range_.firstCol = std::min(range_.firstCol, c);
                range_.lastRow = std::max(range_.lastRow, r);
                range_.lastCol = std::max(range_.lastCol, c);
            }
        }
        return true;
    });
    if (!ok)
        return false;
    if (any && anchored) {
        range_.firstRow = 1;
        range_.firstCol = 1;
    }
    // The preview's cells: the first rows of the range, from the rows kept
    // (the file's rows need not come in order).
    if (any) {
        // For a range starting at row 3 this keeps rows 3 and 4; the first row at or past headEnd
        // stops the pass.
        const int headEnd = range_.firstRow + kSheetHeadRows;
        auto head = [&](const TSheetRow& row) {
            if (row.row() >= headEnd)
                return false;
            for (int c : row.columns())
                cells_.set(row.row(), c, row.cell(c));
            return true;
        };
        if (whole_) {
            rows_->replay(head);
        } else {
            QString again;
            ++fileReads_;
            // The store could not hold the sheet, so the head is read from the file again; this
            // pass's error is not reported.
            source_->readRows(index, head, again);
        }
    }
    return true;
}

namespace {

// Rows with a cell handed on with the empty rows between them, from the first
// such row (from row 1 for text files, which count their range from A1).
class TRowsWithGaps {
public:
    // A next_ of 0 means "start at the first row holding a cell". From row 1, a first row 3 yields
    // empty rows 1 and 2, then row 3. Empty rows are only ever sent before a row holding a cell,
    // so trailing ones never appear. sink_ is a reference: the sink must outlive this object.
    TRowsWithGaps(const TSheetRowSink& sink, bool fromRow1) : sink_(sink), next_(fromRow1 ? 1 : 0) {}
    bool operator()(const TSheetRow& row)
    {
        if (row.columns().isEmpty())
            return true;
        if (!next_)
            next_ = row.row();
        for (; next_ < row.row(); ++next_) {
            // The empty row borrows the share of the row that follows it.
            blank_.reset(next_, row.readShare());
            if (!sink_(blank_))
                return false;
        }
        next_ = row.row() + 1;
        return sink_(row);
    }

private:
    const TSheetRowSink& sink_;
    int next_;
    TSheetRow blank_;
};

}  // namespace

bool TSheetReader::readRows(const TSheetRowSink& sink) const
{
    if (!source_ || active_ < 0)
        return false;
    if (load_ == TSheetLoad::Whole)
        return SheetRowsOfCells(cells_, [&](const TSheetRow& row) { return rowPump_.tick(), sink(row); }, true);
    TRowsWithGaps withGaps(sink, source_->anchoredAtA1());
    auto replay = [&] {
        // The rows kept, in order of their numbers: the range starts at the
        // first row with a cell, gaps are handed over as empty rows, trailing
        // ones dropped.
        if (rows_->replay([&](const TSheetRow& row) { return rowPump_.tick(), withGaps(row); }))
            return true;
        error_ = SheetMsgCannotOpen(path_);
        return false;
    };
    // What the preview holds, as the file gave it then.
    if (whole_ && stamp() == stamp_)
        return replay();
    QString err;
    ++fileReads_;
    // A second pass into the store: the file may have changed, or this may be the first read after
    // openForRows.
    bool ok = keepRows(active_, err, {});
    takeUnknownCells();
    if (ok && whole_)
        return replay();
    // No room aside for the rows: straight from the file, which must keep them in order.
    if (ok) {
        ++fileReads_;
        // std::ref hands this very withGaps object to the std::function rather than a copy.
        ok = ReadAscending(*source_, active_, std::ref(withGaps), err);
        takeUnknownCells();
    }
    if (!ok) {
        error_ = err.isEmpty() ? SheetMsgDamaged() : err;
        return false;
    }
    return true;
}
