#include "platform/SheetReader.h"
#include "platform/SheetReaderSource.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

QString SheetMsgDamaged() { return QStringLiteral("文件已损坏或不是电子表格文件"); }
QString SheetMsgEncrypted() { return QStringLiteral("文件设有密码保护，请先取消密码后再导入"); }
QString SheetMsgCannotOpen(const QString& path)
{
    return QStringLiteral("无法打开文件：") + path;
}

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
    if (v == 0)
        return QStringLiteral("0");
    // Fixed notation keeps long phone numbers readable as numbers; the
    // exponent form only for values no phone number or amount reaches.
    const double a = std::fabs(v);
    if (a >= 1e-6 && a < 1e21)
        return QString::number(v, 'f', QLocale::FloatingPointShortest);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QDateTime TSheetCell::toDateTime() const
{
    switch (kind) {
    case TCellKind::Date:
        return QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    case TCellKind::DateTime:
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case TCellKind::Time:
        return QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    default:
        return QDateTime();
    }
}

QString TUsedRange::address() const
{
    if (isEmpty())
        return QStringLiteral("$A$1");
    const QString a = QStringLiteral("$%1$%2").arg(SheetColumnName(firstCol)).arg(firstRow);
    const QString b = QStringLiteral("$%1$%2").arg(SheetColumnName(lastCol)).arg(lastRow);
    return a == b ? a : a + QLatin1Char(':') + b;
}

void TSheetCells::set(int row, int col, const TSheetCell& cell)
{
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
    static const TSheetCell empty;
    const auto it = cells_.constFind(key(row, col));
    return it == cells_.constEnd() ? empty : *it;
}

void TSheetCells::anchorAtA1()
{
    if (cells_.isEmpty())
        return;
    range_.firstRow = 1;
    range_.firstCol = 1;
}

void TSheetCells::clear()
{
    cells_.clear();
    range_ = TUsedRange();
}

TSheetCell SheetNumberCell(double v)
{
    TSheetCell c;
    c.kind = TCellKind::Number;
    c.number = v;
    c.text = SheetNumberText(v);
    return c;
}

TSheetCell SheetTextCell(const QString& text)
{
    TSheetCell c;
    if (!text.isEmpty()) {
        c.kind = TCellKind::Text;
        c.text = text;
    }
    return c;
}

QDateTime SheetSerialToDateTime(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)  // up to 9999-12-31
        return QDateTime();
    double days = std::floor(serial);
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

TSheetCell SheetDateCell(double serial, bool date1904, TCellKind kind)
{
    const QDateTime dt = SheetSerialToDateTime(serial, date1904);
    if (!dt.isValid())
        return SheetNumberCell(serial);
    TSheetCell c;
    c.kind = kind;
    c.number = serial;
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

TSheetReader::TSheetReader() = default;
TSheetReader::~TSheetReader() = default;

bool TSheetReader::isOpen() const { return source_ != nullptr; }

void TSheetReader::close()
{
    source_.reset();
    format_ = TSheetFormat::None;
    sheets_.clear();
    active_ = -1;
    cells_.clear();
}

void TSheetReader::fail(const QString& text)
{
    close();
    error_ = text;
}

bool TSheetReader::open(const QString& path)
{
    close();
    error_.clear();
    path_ = path;

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(SheetMsgCannotOpen(path));
        return false;
    }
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
    } else if (suffix.startsWith(QLatin1String("xls"))) {
        fail(SheetMsgDamaged());
        return false;
    } else {
        format_ = TSheetFormat::Csv;
        src = NewCsvSource();
    }

    QStringList sheets;
    QString err;
    if (!src->open(path, sheets, err)) {
        fail(err.isEmpty() ? SheetMsgDamaged() : err);
        return false;
    }
    source_ = std::move(src);
    sheets_ = sheets;
    if (sheets_.isEmpty()) {
        fail(SheetMsgDamaged());
        return false;
    }
    return selectSheet(0);
}

bool TSheetReader::selectSheet(int index)
{
    if (!source_ || index < 0 || index >= sheets_.size())
        return false;
    if (index == active_)
        return true;
    cells_.clear();
    QString err;
    if (!source_->loadSheet(index, cells_, err)) {
        fail(err.isEmpty() ? SheetMsgDamaged() : err);
        return false;
    }
    active_ = index;
    return true;
}
