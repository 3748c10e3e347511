// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>
#include "platform/FileModes.h"

#include "platform/XlsWriter.h"

#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kMaxRecord = 8224;  // BIFF8 record data limit
constexpr int kMaxText = TXlsRowWriter::MaxText;
constexpr quint16 kCellXf = 15;   // first cell format after the 15 style formats
constexpr quint16 kIntegerXf = 16; // number format "0" for long integers
constexpr qsizetype kSpoolChunk = 1 << 20;

class TBuf {
public:
    QByteArray data;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v)
    {
        u8(quint8(v));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v)
    {
        u16(quint16(v));
        u16(quint16(v >> 16));
    }
    void f64(double v)
    {
        quint64 bits;
        static_assert(sizeof bits == sizeof v);
        memcpy(&bits, &v, sizeof v);
        u32(quint32(bits));
        u32(quint32(bits >> 32));
    }
    void chars16(QStringView s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    // Short string: 8-bit length, flags (uncompressed UTF-16), characters.
    void shortString(const QString& s)
    {
        u8(quint8(s.size()));
        u8(0x01);
        chars16(s);
    }
};

// Where the workbook's bytes go: the compound file's stream, or memory.
using TSink = std::function<bool(const char*, qsizetype)>;

bool Put(const TSink& sink, const QByteArray& b) { return sink(b.constData(), b.size()); }

void Record(QByteArray& out, quint16 type, const QByteArray& payload)
{
    TBuf b;
    b.u16(type);
    b.u16(quint16(payload.size()));
    out += b.data;
    out += payload;
}

QByteArray Bof(quint16 kind)
{
    TBuf b;
    b.u16(0x0600);  // BIFF8
    b.u16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0x00000000);
    b.u32(0x00000006);
    return b.data;
}

QByteArray Font()
{
    TBuf b;
    b.u16(200);     // 10 pt
    b.u16(0);       // attributes
    b.u16(0x7FFF);  // automatic colour
    b.u16(400);     // normal weight
    b.u16(0);       // no super/subscript
    b.u8(0);        // no underline
    b.u8(0);        // family
    b.u8(0x86);     // GB2312 character set
    b.u8(0);
    b.shortString(QStringLiteral("宋体"));
    return b.data;
}

QByteArray Xf(bool style, quint16 format)
{
    TBuf b;
    b.u16(0);                          // font 0
    b.u16(format);                     // number format
    b.u16(style ? 0xFFF5 : 0x0001);    // locked; style formats have no parent
    b.u8(0x20);                        // aligned to the bottom
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0xF4 : (format ? 0x04 : 0x00));
    b.u32(0);                          // no borders
    b.u32(0);
    b.u16(0x20C0);                     // default pattern colours
    return b.data;
}

QString LegalSheetName(QString name)
{
    static const QString bad = QStringLiteral("[]:*?/\\");
    for (QChar& c : name)
        if (bad.contains(c) || c.unicode() < 0x20)
            c = u'_';
    name = name.trimmed();
    if (name.startsWith(u'\''))
        name[0] = u'_';
    return name.left(31);
}

// A legal name for a new sheet, unique among the taken ones.
QString NewSheetName(const QString& name, const QStringList& taken)
{
    QString base = LegalSheetName(name);
    if (base.isEmpty())
        base = QStringLiteral("Sheet%1").arg(taken.size() + 1);
    QString unique = base;
    for (int k = 2; taken.contains(unique, Qt::CaseInsensitive); ++k) {
        const QString suffix = QStringLiteral("(%1)").arg(k);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    return unique;
}

bool IsNumberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The shared strings in order of first use, each distinct text kept once as
// UTF-16 in one block, found again through an open-addressing table.
class TStringTable {
public:
    quint32 count() const { return quint32(starts_.size()); }
    quint32 uses() const { return uses_; }

    quint32 indexOf(const QString& s)
    {
        ++uses_;
        if ((count() + 1) * 2 > slots_.size())
            grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = qHash(s) & mask;; i = (i + 1) & mask) {
            const quint32 slot = slots_[i];
            if (slot == 0) {
                const quint32 index = count();
                starts_.push_back(text_.size());
                text_.append(reinterpret_cast<const char16_t*>(s.constData()), s.size());
                slots_[i] = index + 1;
                return index;
            }
            if (at(slot - 1) == QStringView(s))
                return slot - 1;
        }
    }

    QStringView at(quint32 i) const
    {
        const size_t from = starts_[i];
        const size_t to = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
        return QStringView(text_.data() + from, qsizetype(to - from));
    }

private:
    void grow()
    {
        std::vector<quint32> table(std::max<size_t>(1024, slots_.size() * 2), 0);
        const size_t mask = table.size() - 1;
        for (quint32 k = 0; k < count(); ++k) {
            size_t i = qHash(at(k)) & mask;
            while (table[i])
                i = (i + 1) & mask;
            table[i] = k + 1;
        }
        slots_.swap(table);
    }

    std::u16string text_;
    std::vector<size_t> starts_;
    std::vector<quint32> slots_;
    quint32 uses_ = 0;
};

// The SST record with its CONTINUE records: a string may run over into the
// next record, which then begins with the string's flags byte again. Each
// record goes out as soon as it is full.
bool SharedStrings(const TSink& sink, const TStringTable& strings)
{
    bool first = true;
    TBuf cur;
    auto closeRecord = [&]() {
        QByteArray rec;
        Record(rec, first ? 0x00FC : 0x003C, cur.data);
        first = false;
        cur.data.clear();
        return Put(sink, rec);
    };
    cur.u32(strings.uses());
    cur.u32(strings.count());
    for (quint32 k = 0; k < strings.count(); ++k) {
        QStringView t = strings.at(k);
        // Cut at the limit, but never between the halves of a character.
        if (t.size() > kMaxText)
            t = t.left(t[kMaxText - 1].isHighSurrogate() ? kMaxText - 1 : kMaxText);
        if (cur.data.size() + 3 + 2 > kMaxRecord && !closeRecord())
            return false;
        cur.u16(quint16(t.size()));
        cur.u8(0x01);
        for (QChar c : t) {
            if (cur.data.size() + 2 > kMaxRecord) {
                if (!closeRecord())
                    return false;
                cur.u8(0x01);
            }
            cur.u16(c.unicode());
        }
    }
    return closeRecord();
}

}  // namespace

// ---------------------------------------------------------------- row writer

struct TXlsRowWriter::TImpl {
    struct TSheet {
        QString name;
        qint64 size = 0;  // bytes of its cell records; the sheets follow each other in the spool
        quint32 r0 = 0xFFFFFFFF, r1 = 0;
        quint16 c0 = 0xFFFF, c1 = 0;
        qint64 lastKey = -1;
    };
    std::vector<TSheet> sheets;
    TStringTable strings;
    QTemporaryFile spool;
    bool spoolOpen = false;
    bool failed = false;
    QByteArray pending;  // cell records not yet in the spool

    bool flush()
    {
        if (pending.isEmpty())
            return true;
        if (!spoolOpen) {
            spoolOpen = spool.open();
            if (!spoolOpen)
                return false;
        }
        if (spool.write(pending) != pending.size())
            return false;
        pending.clear();
        return true;
    }

    bool cell(int row, int col, bool isNumber, double number, const QString& text)
    {
        if (sheets.empty() || row < 1 || row > MaxRows || col < 1 || col > MaxCols)
            return false;
        TSheet& sh = sheets.back();
        const qint64 key = (qint64(row - 1) << 8) | (col - 1);
        if (key <= sh.lastKey)
            return false;
        sh.lastKey = key;
        const quint32 r = quint32(row - 1);
        const quint16 c = quint16(col - 1);
        sh.r0 = std::min(sh.r0, r);
        sh.r1 = std::max(sh.r1, r + 1);
        sh.c0 = std::min(sh.c0, c);
        sh.c1 = std::max<quint16>(sh.c1, c + 1);
        TBuf b;
        b.u16(quint16(r));
        b.u16(c);
        if (isNumber) {
            const bool longInteger =
                std::fabs(number) >= 1e11 && std::fabs(number) < 1e15 && number == std::floor(number);
            b.u16(longInteger ? kIntegerXf : kCellXf);
            b.f64(number);
            Record(pending, 0x0203, b.data);
        } else {
            b.u16(kCellXf);
            b.u32(strings.indexOf(text));
            Record(pending, 0x00FD, b.data);
        }
        sh.size += 4 + b.data.size();
        if (pending.size() >= kSpoolChunk && !flush())
            failed = true;
        return true;
    }

    QByteArray globalsHead(QList<int>& plyPos) const
    {
        QByteArray globals;
        Record(globals, 0x0809, Bof(0x0005));
        {
            TBuf b;
            b.u16(1200);  // text is UTF-16
            Record(globals, 0x0042, b.data);
        }
        {
            TBuf b;  // WINDOW1
            b.u16(0);
            b.u16(0);
            b.u16(0x4000);
            b.u16(0x2000);
            b.u16(0x0038);
            b.u16(0);
            b.u16(0);
            b.u16(1);
            b.u16(0x0258);
            Record(globals, 0x003D, b.data);
        }
        {
            TBuf b;
            b.u16(0);  // 1900 date system
            Record(globals, 0x0022, b.data);
        }
        for (int i = 0; i < 5; ++i)  // font 4 is never referenced by the format
            Record(globals, 0x0031, Font());
        for (int i = 0; i < 15; ++i)
            Record(globals, 0x00E0, Xf(true, 0));
        Record(globals, 0x00E0, Xf(false, 0));
        Record(globals, 0x00E0, Xf(false, 1));
        {
            TBuf b;  // built-in style "Normal"
            b.u16(0x8000);
            b.u8(0);
            b.u8(0xFF);
            Record(globals, 0x0293, b.data);
        }
        for (const auto& sh : sheets) {
            TBuf b;
            b.u32(0);
            b.u16(0);  // visible worksheet
            b.shortString(sh.name);
            plyPos << int(globals.size()) + 4;
            Record(globals, 0x0085, b.data);
        }
        return globals;
    }

    static QByteArray sheetHead(const TSheet& sh, bool selected)
    {
        QByteArray s;
        Record(s, 0x0809, Bof(0x0010));
        {
            const bool empty = sh.lastKey < 0;
            TBuf b;
            b.u32(empty ? 0 : sh.r0);
            b.u32(empty ? 0 : sh.r1);
            b.u16(empty ? 0 : sh.c0);
            b.u16(empty ? 0 : sh.c1);
            b.u16(0);
            Record(s, 0x0200, b.data);
        }
        {
            TBuf b;  // WINDOW2; the first sheet is the selected one
            b.u16(selected ? 0x06B6 : 0x00B6);
            b.u16(0);
            b.u16(0);
            b.u16(64);
            b.u16(0);
            b.u16(0);
            b.u16(0);
            b.u32(0);
            Record(s, 0x023E, b.data);
        }
        return s;
    }

    // The whole Workbook stream into the sink, its size known beforehand.
    bool write(const TSink& sink)
    {
        if (sheets.empty())
            sheets.push_back({QStringLiteral("Sheet1")});
        if (failed || !flush())
            return false;
        QList<int> plyPos;
        QByteArray globals = globalsHead(plyPos);
        qint64 sstSize = 0;
        SharedStrings([&sstSize](const char*, qsizetype n) { return sstSize += n, true; }, strings);
        QByteArray eof;
        Record(eof, 0x000A, QByteArray());
        std::vector<QByteArray> heads;
        qint64 offset = globals.size() + sstSize + eof.size();
        for (size_t si = 0; si < sheets.size(); ++si) {
            qToLittleEndian<quint32>(quint32(offset), reinterpret_cast<uchar*>(globals.data()) + plyPos[int(si)]);
            heads.push_back(sheetHead(sheets[si], si == 0));
            offset += heads.back().size() + sheets[si].size + eof.size();
        }
        if (!Put(sink, globals) || !SharedStrings(sink, strings) || !Put(sink, eof))
            return false;
        if (spoolOpen && !spool.seek(0))
            return false;
        QByteArray buf;
        for (size_t si = 0; si < sheets.size(); ++si) {
            if (!Put(sink, heads[si]))
                return false;
            for (qint64 left = sheets[si].size; left > 0;) {
                buf = spool.read(std::min(left, kSpoolChunk));
                if (buf.isEmpty() || !Put(sink, buf))
                    return false;
                left -= buf.size();
            }
            if (!Put(sink, eof))
                return false;
        }
        // Below 4096 bytes a stream would go to the compound file's mini stream,
        // which some older readers do not follow for the workbook.
        if (offset < 4096 && !Put(sink, QByteArray(4096 - offset, '\0')))
            return false;
        return true;
    }
};

TXlsRowWriter::TXlsRowWriter() : d_(std::make_unique<TImpl>()) {}
TXlsRowWriter::~TXlsRowWriter() = default;

int TXlsRowWriter::addSheet(const QString& name)
{
    QStringList taken;
    for (const auto& s : d_->sheets)
        taken << s.name;
    d_->sheets.push_back({NewSheetName(name, taken)});
    return int(d_->sheets.size()) - 1;
}

int TXlsRowWriter::sheetCount() const { return int(d_->sheets.size()); }

bool TXlsRowWriter::setText(int row, int col, const QString& text)
{
    if (text.isEmpty())
        return !d_->sheets.empty() && row >= 1 && row <= MaxRows && col >= 1 && col <= MaxCols;
    const bool ok = d_->cell(row, col, false, 0, text);
    cut_ += ok && text.size() > MaxText;
    return ok;
}

bool TXlsRowWriter::setNumber(int row, int col, double value)
{
    if (!std::isfinite(value))
        return setText(row, col, QString());
    return d_->cell(row, col, true, value, QString());
}

bool TXlsRowWriter::setValue(int row, int col, const QVariant& value)
{
    if (IsNumberValue(value))
        return setNumber(row, col, value.toDouble());
    return setText(row, col, value.isNull() ? QString() : value.toString());
}

QByteArray TXlsRowWriter::workbookStream()
{
    QByteArray out;
    d_->write([&out](const char* p, qsizetype n) {
        out.append(p, n);
        return true;
    });
    return out;
}

bool TXlsRowWriter::save(const QString& path, QString* error)
{
    gsf_init();
    // libgsf's own file output writes through a link at the name: it gets a file
    // of ours to write into, which replaces the name once it is whole.
    TFileWriter out(path);
    FILE* file = nullptr;
    if (out.Open()) {
        const int fd = ::dup(out.File().handle());
        file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
        if (!file && fd >= 0)
            ::close(fd);
    }
    GsfOutput* sink = file ? gsf_output_stdio_new_FILE(QFile::encodeName(path).constData(), file, FALSE) : nullptr;
    if (!sink) {
        if (file)
            ::fclose(file);
        if (error)
            *error = QStringLiteral("无法写入文件：") + path;
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = child && d_->write([child](const char* p, qsizetype n) {
        return gsf_output_write(child, size_t(n), reinterpret_cast<const guint8*>(p)) != FALSE;
    });
    if (child) {
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    ok = ok && out.Commit();
    if (!ok && error)
        *error = QStringLiteral("无法写入文件：") + path;
    return ok;
}

// ---------------------------------------------------------------- random-access writer

int TXlsWriter::addSheet(const QString& name)
{
    QStringList taken;
    for (const auto& s : sheets_)
        taken << s.name;
    sheets_.push_back({NewSheetName(name, taken), {}});
    return int(sheets_.size()) - 1;
}

QString TXlsWriter::sheetName(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? sheets_[sheet].name : QString();
}

bool TXlsWriter::put(int sheet, int row, int col, TCell cell)
{
    if (sheet < 0 || sheet >= sheetCount() || row < 1 || row > MaxRows || col < 1 || col > MaxCols)
        return false;
    const quint32 key = (quint32(row - 1) << 8) | quint32(col - 1);
    sheets_[sheet].cells[key] = std::move(cell);
    return true;
}

bool TXlsWriter::setText(int sheet, int row, int col, const QString& text)
{
    if (text.isEmpty()) {
        if (!put(sheet, row, col, TCell()))
            return false;
        sheets_[sheet].cells.erase((quint32(row - 1) << 8) | quint32(col - 1));
        return true;
    }
    TCell c;
    c.text = text;
    return put(sheet, row, col, c);
}

bool TXlsWriter::setNumber(int sheet, int row, int col, double value)
{
    if (!std::isfinite(value))
        return setText(sheet, row, col, QString());
    TCell c;
    c.isNumber = true;
    c.number = value;
    return put(sheet, row, col, c);
}

bool TXlsWriter::setValue(int sheet, int row, int col, const QVariant& value)
{
    if (IsNumberValue(value))
        return setNumber(sheet, row, col, value.toDouble());
    return setText(sheet, row, col, value.isNull() ? QString() : value.toString());
}

// The cells handed to the row writer in row order, sheet after sheet.
void TXlsWriter::feed(TXlsRowWriter& w) const
{
    for (const auto& sh : sheets_) {
        w.addSheet(sh.name);
        for (const auto& [key, cell] : sh.cells) {
            const int row = int(key >> 8) + 1;
            const int col = int(key & 0xFF) + 1;
            if (cell.isNumber)
                w.setNumber(row, col, cell.number);
            else
                w.setText(row, col, cell.text);
        }
    }
}

QByteArray TXlsWriter::workbookStream() const
{
    TXlsRowWriter w;
    feed(w);
    return w.workbookStream();
}

bool TXlsWriter::save(const QString& path, QString* error) const
{
    TXlsRowWriter w;
    feed(w);
    return w.save(path, error);
}

int TXlsWriter::cutCells() const
{
    int n = 0;
    for (const auto& sh : sheets_)
        for (const auto& [key, cell] : sh.cells)
            n += !cell.isNumber && cell.text.size() > MaxText;
    return n;
}

bool ExportGridToXls(const QString& path, const QStringList& captions, const TGridRowFeed& rows, QString* error,
                     const QString& sheetName, int* cutCells)
{
    TXlsRowWriter w;
    const int perSheet = TXlsRowWriter::MaxRows - (captions.isEmpty() ? 0 : 1);
    int row = 0;
    auto newSheet = [&]() {
        w.addSheet(w.sheetCount() == 0 ? sheetName : sheetName + QStringLiteral("_%1").arg(w.sheetCount() + 1));
        row = 0;
        if (!captions.isEmpty()) {
            ++row;
            for (int c = 0; c < captions.size() && c < TXlsRowWriter::MaxCols; ++c)
                w.setText(row, c + 1, captions[c]);
        }
    };
    newSheet();
    int onSheet = 0;
    rows([&](const QVariantList& r) {
        if (onSheet == perSheet) {
            newSheet();
            onSheet = 0;
        }
        ++row;
        ++onSheet;
        for (int c = 0; c < r.size() && c < TXlsRowWriter::MaxCols; ++c)
            w.setValue(row, c + 1, r[c]);
    });
    if (cutCells)
        *cutCells = w.cutCells();
    return w.save(path, error);
}

bool ExportGridToXls(const QString& path, const QStringList& captions, const QList<QVariantList>& rows,
                     QString* error, const QString& sheetName, int* cutCells)
{
    return ExportGridToXls(
        path, captions,
        [&rows](const std::function<void(const QVariantList&)>& put) {
            for (const QVariantList& r : rows)
                put(r);
        },
        error, sheetName, cutCells);
}
