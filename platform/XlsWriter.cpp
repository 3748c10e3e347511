// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "platform/XlsWriter.h"

#include <QFile>
#include <QHash>
#include <QtEndian>
#include <cmath>

namespace {

constexpr int kMaxRecord = 8224;  // BIFF8 record data limit
constexpr int kMaxText = 32767;   // characters in one cell
constexpr quint16 kCellXf = 15;   // first cell format after the 15 style formats
constexpr quint16 kIntegerXf = 16; // number format "0" for long integers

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
    void chars16(const QString& s)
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

// The SST record with its CONTINUE records: a string may run over into the
// next record, which then begins with the string's flags byte again.
void SharedStrings(QByteArray& out, const QStringList& strings, quint32 total)
{
    QList<QByteArray> records;
    TBuf cur;
    cur.u32(total);
    cur.u32(quint32(strings.size()));
    for (const QString& s : strings) {
        const QString t = s.left(kMaxText);
        if (cur.data.size() + 3 + 2 > kMaxRecord) {
            records << cur.data;
            cur.data.clear();
        }
        cur.u16(quint16(t.size()));
        cur.u8(0x01);
        int i = 0;
        while (i < t.size()) {
            if (cur.data.size() + 2 > kMaxRecord) {
                records << cur.data;
                cur.data.clear();
                cur.u8(0x01);
            }
            cur.u16(t[i].unicode());
            ++i;
        }
    }
    records << cur.data;
    Record(out, 0x00FC, records.first());
    for (int i = 1; i < records.size(); ++i)
        Record(out, 0x003C, records[i]);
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

}  // namespace

int TXlsWriter::addSheet(const QString& name)
{
    QString base = LegalSheetName(name);
    if (base.isEmpty())
        base = QStringLiteral("Sheet%1").arg(sheets_.size() + 1);
    auto taken = [this](const QString& n) {
        for (const auto& s : sheets_)
            if (s.name.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString unique = base;
    for (int k = 2; taken(unique); ++k) {
        const QString suffix = QStringLiteral("(%1)").arg(k);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    sheets_.push_back({unique, {}});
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
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return setNumber(sheet, row, col, value.toDouble());
    default:
        return setText(sheet, row, col, value.isNull() ? QString() : value.toString());
    }
}

QByteArray TXlsWriter::workbookStream() const
{
    // Shared strings, in order of first use.
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 total = 0;
    for (const auto& sh : sheets_)
        for (const auto& [key, cell] : sh.cells)
            if (!cell.isNumber) {
                ++total;
                if (!index.contains(cell.text)) {
                    index.insert(cell.text, quint32(strings.size()));
                    strings << cell.text;
                }
            }

    std::vector<TSheet> sheets = sheets_;
    if (sheets.empty())
        sheets.push_back({QStringLiteral("Sheet1"), {}});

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
    QList<int> plyPos;  // where each BOUNDSHEET keeps its stream offset
    for (const auto& sh : sheets) {
        TBuf b;
        b.u32(0);
        b.u16(0);  // visible worksheet
        b.shortString(sh.name);
        plyPos << int(globals.size()) + 4;
        Record(globals, 0x0085, b.data);
    }
    SharedStrings(globals, strings, total);
    Record(globals, 0x000A, QByteArray());

    QByteArray stream = globals;
    for (size_t si = 0; si < sheets.size(); ++si) {
        const TSheet& sh = sheets[si];
        const quint32 offset = quint32(stream.size());
        uchar* p = reinterpret_cast<uchar*>(stream.data()) + plyPos[int(si)];
        qToLittleEndian<quint32>(offset, p);

        QByteArray s;
        Record(s, 0x0809, Bof(0x0010));
        {
            quint32 r0 = 0, r1 = 0;
            quint16 c0 = 0, c1 = 0;
            if (!sh.cells.empty()) {
                r0 = 0xFFFFFFFF;
                c0 = 0xFFFF;
                for (const auto& [key, cell] : sh.cells) {
                    const quint32 r = key >> 8;
                    const quint16 c = quint16(key & 0xFF);
                    r0 = std::min(r0, r);
                    r1 = std::max(r1, r + 1);
                    c0 = std::min(c0, c);
                    c1 = std::max<quint16>(c1, c + 1);
                }
            }
            TBuf b;
            b.u32(r0);
            b.u32(r1);
            b.u16(c0);
            b.u16(c1);
            b.u16(0);
            Record(s, 0x0200, b.data);
        }
        {
            TBuf b;  // WINDOW2; the first sheet is the selected one
            b.u16(si == 0 ? 0x06B6 : 0x00B6);
            b.u16(0);
            b.u16(0);
            b.u16(64);
            b.u16(0);
            b.u16(0);
            b.u16(0);
            b.u32(0);
            Record(s, 0x023E, b.data);
        }
        for (const auto& [key, cell] : sh.cells) {
            TBuf b;
            b.u16(quint16(key >> 8));
            b.u16(quint16(key & 0xFF));
            if (cell.isNumber) {
                const bool longInteger = std::fabs(cell.number) >= 1e11 && std::fabs(cell.number) < 1e15 &&
                                         cell.number == std::floor(cell.number);
                b.u16(longInteger ? kIntegerXf : kCellXf);
                b.f64(cell.number);
                Record(s, 0x0203, b.data);
            } else {
                b.u16(kCellXf);
                b.u32(index.value(cell.text));
                Record(s, 0x00FD, b.data);
            }
        }
        Record(s, 0x000A, QByteArray());
        stream += s;
    }
    // Below 4096 bytes a stream would go to the compound file's mini stream,
    // which some older readers do not follow for the workbook.
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    return stream;
}

bool TXlsWriter::save(const QString& path, QString* error) const
{
    const QByteArray stream = workbookStream();
    gsf_init();
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
    if (!sink) {
        if (error)
            *error = QStringLiteral("无法写入文件：") + path;
        if (err)
            g_error_free(err);
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = child && gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
    if (child) {
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (!ok && error)
        *error = QStringLiteral("无法写入文件：") + path;
    return ok;
}

bool ExportGridToXls(const QString& path, const QStringList& captions, const QList<QVariantList>& rows,
                     QString* error, const QString& sheetName)
{
    TXlsWriter w;
    const int perSheet = TXlsWriter::MaxRows - (captions.isEmpty() ? 0 : 1);
    int sheet = -1;
    int row = 0;
    auto newSheet = [&]() {
        sheet = w.addSheet(sheet < 0 ? sheetName : sheetName + QStringLiteral("_%1").arg(w.sheetCount() + 1));
        row = 0;
        if (!captions.isEmpty()) {
            ++row;
            for (int c = 0; c < captions.size() && c < TXlsWriter::MaxCols; ++c)
                w.setText(sheet, row, c + 1, captions[c]);
        }
    };
    newSheet();
    int onSheet = 0;
    for (const QVariantList& r : rows) {
        if (onSheet == perSheet) {
            newSheet();
            onSheet = 0;
        }
        ++row;
        ++onSheet;
        for (int c = 0; c < r.size() && c < TXlsWriter::MaxCols; ++c)
            w.setValue(sheet, row, c + 1, r[c]);
    }
    return w.save(path, error);
}
