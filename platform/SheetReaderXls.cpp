// .xls: the workbook stream of the OLE2 compound file (libgsf) and its BIFF
// records, read here: BIFF8 (Excel 97 and later, and every current writer)
// and BIFF5 ("Book" stream, byte strings in the workbook's code page).
// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "platform/SheetReaderSource.h"
#include "platform/XlsFormula.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QVector>
#include <QtEndian>
#include <cstring>
#include <memory>

namespace {

enum : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kArray = 0x0221,
    kTable = 0x0236,
    kRk = 0x027E,
    kFormat = 0x041E,
    kSharedFormula = 0x04BC,
    kBof = 0x0809,
};

enum : quint16 { kBiff5 = 0x0500, kBiff8 = 0x0600, kBofGlobals = 0x0005, kBofWorksheet = 0x0010 };

struct TGObjectDeleter {
    void operator()(void* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using TGPtr = std::unique_ptr<T, TGObjectDeleter>;

enum class TRead { Ok, Damaged, Encrypted };

// The workbook stream ("Workbook", or "Book" before Excel 97), whole.
TRead ReadWorkbookStream(const QString& path, QByteArray& out)
{
    gsf_init();
    GError* err = nullptr;
    TGPtr<GsfInput> in(gsf_input_stdio_new(QFile::encodeName(path).constData(), &err));
    if (err)
        g_error_free(err);
    if (!in)
        return TRead::Damaged;
    err = nullptr;
    TGPtr<GsfInfile> ole(gsf_infile_msole_new(in.get(), &err));
    if (err)
        g_error_free(err);
    if (!ole)
        return TRead::Damaged;
    // An encrypted .xlsx is an OLE2 file holding the package.
    const int n = gsf_infile_num_children(ole.get());
    int workbook = -1;
    int book = -1;
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        if (g_ascii_strcasecmp(name, "EncryptedPackage") == 0)
            return TRead::Encrypted;
        if (g_ascii_strcasecmp(name, "Workbook") == 0)
            workbook = i;
        else if (g_ascii_strcasecmp(name, "Book") == 0)
            book = i;
    }
    const int index = workbook >= 0 ? workbook : book;
    if (index < 0)
        return TRead::Damaged;
    TGPtr<GsfInput> child(gsf_infile_child_by_index(ole.get(), index));
    if (!child)
        return TRead::Damaged;
    const gsf_off_t size = gsf_input_size(child.get());
    if (size <= 0 || size > kSheetMaxPartBytes)
        return TRead::Damaged;
    // In pieces: the size a damaged directory states is no promise of data.
    out.clear();
    gsf_off_t left = size;
    while (left > 0) {
        const size_t chunk = size_t(std::min<gsf_off_t>(left, 1 << 20));
        const guint8* p = gsf_input_read(child.get(), chunk, nullptr);
        if (!p) {
            out.clear();
            return TRead::Damaged;
        }
        out.append(reinterpret_cast<const char*>(p), qsizetype(chunk));
        left -= gsf_off_t(chunk);
    }
    return TRead::Ok;
}

// One record: its type and where its data lies in the stream.
struct TRecord {
    quint16 type = 0;
    qsizetype pos = 0;
    int len = 0;
};

// Little-endian reads inside one record's data; every read is bounds-checked.
class TData {
public:
    TData(const QByteArray& stream, const TRecord& r) : p_(stream.constData() + r.pos), n_(r.len) {}
    int size() const { return n_; }
    bool has(int off, int bytes) const { return off >= 0 && bytes >= 0 && off <= n_ - bytes; }
    quint8 u8(int off) const { return has(off, 1) ? quint8(p_[off]) : 0; }
    quint16 u16(int off) const { return has(off, 2) ? qFromLittleEndian<quint16>(p_ + off) : 0; }
    quint32 u32(int off) const { return has(off, 4) ? qFromLittleEndian<quint32>(p_ + off) : 0; }
    double f64(int off) const
    {
        if (!has(off, 8))
            return 0;
        const quint64 bits = qFromLittleEndian<quint64>(p_ + off);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QByteArrayView bytes(int off, int count) const
    {
        return has(off, count) ? QByteArrayView(p_ + off, count) : QByteArrayView();
    }

private:
    const char* p_;
    int n_;
};

// The record stream. next() fails on a record that runs past the end.
class TRecords {
public:
    explicit TRecords(const QByteArray& s, qsizetype pos = 0) : s_(s), pos_(pos) {}
    bool next(TRecord& r)
    {
        if (pos_ < 0 || pos_ > s_.size() - 4)
            return false;
        const char* p = s_.constData() + pos_;
        r.type = qFromLittleEndian<quint16>(p);
        r.len = qFromLittleEndian<quint16>(p + 2);
        r.pos = pos_ + 4;
        if (r.len > s_.size() - r.pos)
            return false;
        pos_ = r.pos + r.len;
        return true;
    }
    // Data of a record and of the CONTINUE records after it, piece by piece.
    QVector<QByteArrayView> withContinues(const TRecord& first)
    {
        QVector<QByteArrayView> pieces{QByteArrayView(s_.constData() + first.pos, first.len)};
        for (;;) {
            const qsizetype save = pos_;
            TRecord r;
            if (!next(r) || r.type != kContinue) {
                pos_ = save;
                return pieces;
            }
            pieces << QByteArrayView(s_.constData() + r.pos, r.len);
        }
    }
private:
    const QByteArray& s_;
    qsizetype pos_;
};

// Text of the workbook's code page, for the byte strings of BIFF5.
class TCodePage {
public:
    void set(quint16 cp)
    {
        const QByteArray name = Name(cp);
        decoder_ = name.isEmpty() ? QStringDecoder() : QStringDecoder(name.constData());
    }
    QString decode(QByteArrayView bytes) const
    {
        if (!decoder_.isValid())
            return QString::fromLatin1(bytes);
        decoder_.resetState();
        return decoder_.decode(bytes);
    }

private:
    static QByteArray Name(quint16 cp)
    {
        switch (cp) {
        case 367: return "US-ASCII";
        case 874: return "windows-874";
        case 932: return "Shift_JIS";
        case 936: return "GBK";
        case 949: return "windows-949";
        case 950: return "Big5";
        case 1361: return "Johab";
        case 10000:
        case 32768: return "macintosh";
        case 32769: return "windows-1252";
        case 65001: return "UTF-8";
        default: break;
        }
        if (cp >= 1250 && cp <= 1258)
            return "windows-" + QByteArray::number(cp);
        if (cp >= 437 && cp <= 869)
            return "IBM" + QByteArray::number(cp);
        return "windows-1252";
    }

    mutable QStringDecoder decoder_{"windows-1252"};
};

// Reads across a record and its CONTINUE records. Characters of a string that
// runs over into a CONTINUE record start there with a fresh flags byte saying
// whether they are 8-bit or 16-bit.
class TPieces {
public:
    explicit TPieces(QVector<QByteArrayView> pieces) : pieces_(std::move(pieces)) {}

    bool atEnd() { return !toData(); }
    bool u8(quint8& v)
    {
        if (!toData())
            return false;
        v = quint8(pieces_[piece_][pos_++]);
        return true;
    }
    bool u16(quint16& v)
    {
        quint8 a, b;
        if (!u8(a) || !u8(b))
            return false;
        v = quint16(a | (b << 8));
        return true;
    }
    bool u32(quint32& v)
    {
        quint16 a, b;
        if (!u16(a) || !u16(b))
            return false;
        v = quint32(a) | (quint32(b) << 16);
        return true;
    }
    bool skip(qint64 n)
    {
        while (n > 0) {
            if (!toData())
                return false;
            const qint64 step = std::min<qint64>(n, pieces_[piece_].size() - pos_);
            pos_ += int(step);
            n -= step;
        }
        return true;
    }

    // A BIFF8 string: character count (8 or 16 bits), flags, the optional
    // rich-text and phonetic sizes, the characters, then those extras.
    bool unicodeString(QString& out, bool shortCount)
    {
        quint16 count = 0;
        if (shortCount) {
            quint8 c;
            if (!u8(c))
                return false;
            count = c;
        } else if (!u16(count)) {
            return false;
        }
        quint8 flags;
        if (!u8(flags))
            return false;
        quint16 runs = 0;
        quint32 extra = 0;
        if ((flags & 0x08) && !u16(runs))
            return false;
        if ((flags & 0x04) && !u32(extra))
            return false;
        bool wide = flags & 0x01;
        out.clear();
        out.reserve(count);
        int left = count;
        while (left > 0) {
            if (pos_ >= pieces_[piece_].size()) {
                quint8 f;
                if (!nextPiece() || !u8(f))
                    return false;
                wide = f & 0x01;
            }
            const QByteArrayView p = pieces_[piece_];
            const int width = wide ? 2 : 1;
            const int take = std::min<qsizetype>(left, (p.size() - pos_) / width);
            if (take == 0)
                return false;  // half a character before the piece ends
            const char* c = p.constData() + pos_;
            if (wide) {
                for (int i = 0; i < take; ++i)
                    out += QChar(qFromLittleEndian<quint16>(c + 2 * i));
            } else {
                out += QString::fromLatin1(c, take);
            }
            pos_ += take * width;
            left -= take;
        }
        return skip(qint64(runs) * 4 + extra);
    }

private:
    // Steps over the end of a piece; false at the end of the last one.
    bool toData()
    {
        while (pos_ >= pieces_[piece_].size())
            if (!nextPiece())
                return false;
        return true;
    }
    bool nextPiece()
    {
        if (piece_ + 1 >= pieces_.size())
            return false;
        ++piece_;
        pos_ = 0;
        return true;
    }

    QVector<QByteArrayView> pieces_;
    int piece_ = 0;
    int pos_ = 0;
};

double RkValue(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

class TXlsSource : public TSheetSource {
public:
    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        switch (ReadWorkbookStream(path, stream_)) {
        case TRead::Encrypted:
            error = SheetMsgEncrypted();
            return false;
        case TRead::Damaged:
            error = SheetMsgDamaged();
            return false;
        case TRead::Ok:
            break;
        }
        if (!readGlobals(error))
            return false;
        for (const TSheet& s : sheets_) {
            // Each listed sheet must begin where the workbook says.
            TRecords recs(stream_, s.offset);
            TRecord bof;
            if (!recs.next(bof) || bof.type != kBof) {
                error = SheetMsgDamaged();
                return false;
            }
            sheets << s.name;
        }
        return true;
    }

    bool loadSheet(int index, TSheetCells& cells, QString& error) override
    {
        if (index < 0 || index >= sheets_.size() || !readSheet(sheets_[index].offset, cells)) {
            cells.clear();
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

private:
    struct TSheet {
        QString name;
        qsizetype offset = 0;
    };

    bool readGlobals(QString& error)
    {
        error = SheetMsgDamaged();
        TRecords recs(stream_);
        TRecord r;
        if (!recs.next(r) || r.type != kBof)
            return false;
        const TData bof(stream_, r);
        version_ = bof.u16(0);
        if ((version_ != kBiff8 && version_ != kBiff5) || bof.u16(2) != kBofGlobals)
            return false;
        QHash<int, TCellKind> formats;
        QVector<quint16> xfFormats;
        for (;;) {
            if (!recs.next(r))
                return false;  // cut before the end of the globals
            if (r.type == kEof)
                break;
            const TData d(stream_, r);
            switch (r.type) {
            case kFilePass:
                error = SheetMsgEncrypted();
                return false;
            case kCodePage:
                codePage_.set(d.u16(0));
                break;
            case kDateMode:
                date1904_ = d.u16(0) == 1;
                break;
            case kFormat: {
                QString code;
                if (!readString(d, 2, code, version_ != kBiff8))
                    return false;
                formats.insert(d.u16(0), SheetFormatKind(code));
                break;
            }
            case kXf:
                if (!d.has(2, 2))
                    return false;
                xfFormats << d.u16(2);
                break;
            case kBoundSheet: {
                if (!d.has(0, 6))
                    return false;
                TSheet s;
                s.offset = qsizetype(d.u32(0));
                QString name;
                if (!readString(d, 6, name, true))
                    return false;
                s.name = name;
                // Worksheets only: charts, macro sheets and modules hold no cells.
                if (d.u8(5) == 0)
                    sheets_ << s;
                break;
            }
            case kSst:
                if (version_ == kBiff8 && !readSharedStrings(recs, r))
                    return false;
                break;
            default:
                break;
            }
        }
        xfKinds_.reserve(xfFormats.size());
        for (quint16 f : xfFormats)
            xfKinds_ << formats.value(f, SheetBuiltinFormatKind(f));
        error.clear();
        return true;
    }

    // A string inside one record at off: BIFF8 with its flags, BIFF5 as bytes
    // of the code page. shortCount: an 8-bit length instead of 16.
    bool readString(const TData& d, int off, QString& out, bool shortCount) const
    {
        const int countBytes = shortCount ? 1 : 2;
        if (!d.has(off, countBytes))
            return false;
        if (version_ == kBiff8) {
            TPieces p({d.bytes(off, d.size() - off)});
            return p.unicodeString(out, shortCount);
        }
        const int count = shortCount ? d.u8(off) : d.u16(off);
        if (!d.has(off + countBytes, count))
            return false;
        out = codePage_.decode(d.bytes(off + countBytes, count));
        return true;
    }

    // The string table; strings run over into CONTINUE records.
    bool readSharedStrings(TRecords& recs, const TRecord& sst)
    {
        TPieces p(recs.withContinues(sst));
        quint32 total, unique;
        if (!p.u32(total) || !p.u32(unique))
            return false;
        strings_.clear();
        // Some writers state more strings than they store.
        for (quint32 i = 0; i < unique && !p.atEnd(); ++i) {
            QString s;
            if (!p.unicodeString(s, false))
                return false;
            strings_ << s;
        }
        return true;
    }

    TSheetCell numberCell(quint16 xf, double v) const
    {
        const TCellKind kind = xf < xfKinds_.size() ? xfKinds_[xf] : TCellKind::Number;
        return kind == TCellKind::Number ? SheetNumberCell(v) : SheetDateCell(v, date1904_, kind);
    }

    bool readSheet(qsizetype offset, TSheetCells& cells) const
    {
        TRecords recs(stream_, offset);
        TRecord r;
        if (!recs.next(r) || r.type != kBof)
            return false;
        int depth = 1;
        // A formula with a text result: the text follows in a STRING record.
        int textRow = -1;
        int textCol = -1;
        // Formulas whose stored result is a number where the formula gives
        // text: worked out once every cell is read.
        struct TPending {
            int row, col;
            TXlsFormula formula;
        };
        QVector<TPending> pending;
        auto put = [&cells](int row, int col, const TSheetCell& cell) {
            if (row >= kSheetMaxRows || col >= kSheetMaxCols)
                return false;
            cells.set(row + 1, col + 1, cell);
            return true;
        };
        while (depth > 0) {
            if (!recs.next(r))
                return false;
            if (r.type == kBof) {
                ++depth;  // a chart inside the sheet: its records are no cells
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            const TData d(stream_, r);
            const int row = d.u16(0);
            const int col = d.u16(2);
            const quint16 xf = d.u16(4);
            if (r.type != kString && r.type != kSharedFormula && r.type != kArray && r.type != kTable &&
                r.type != kContinue)
                textRow = textCol = -1;
            switch (r.type) {
            case kLabelSst: {
                if (!d.has(6, 4))
                    return false;
                const quint32 i = d.u32(6);
                if (i >= quint32(strings_.size()))
                    return false;
                if (!put(row, col, SheetTextCell(strings_[int(i)])))
                    return false;
                break;
            }
            case kLabel:
            case kRString: {
                QString s;
                if (version_ == kBiff8 && r.type == kLabel) {
                    TPieces p(recs.withContinues(r));
                    if (!p.skip(6) || !p.unicodeString(s, false))
                        return false;
                } else if (!readString(d, 6, s, false)) {
                    return false;
                }
                if (!put(row, col, SheetTextCell(s)))
                    return false;
                break;
            }
            case kNumber:
                if (!d.has(6, 8) || !put(row, col, numberCell(xf, d.f64(6))))
                    return false;
                break;
            case kRk:
                if (!d.has(6, 4) || !put(row, col, numberCell(xf, RkValue(d.u32(6)))))
                    return false;
                break;
            case kMulRk: {
                // First column, then format and value per cell, then the last column.
                const int n = (d.size() - 6) / 6;
                for (int i = 0; i < n; ++i) {
                    const int off = 4 + 6 * i;
                    if (!put(row, col + i, numberCell(d.u16(off), RkValue(d.u32(off + 2)))))
                        return false;
                }
                break;
            }
            case kBoolErr:
                if (!d.has(6, 2))
                    return false;
                if (d.u8(7) == 0 && !put(row, col, SheetBoolCell(d.u8(6) != 0)))  // errors stay empty
                    return false;
                break;
            case kFormula: {
                if (!d.has(6, 8))
                    return false;
                if (d.u16(12) != 0xFFFF) {
                    const double v = d.f64(6);
                    // Some writers store 0 for a text result and 1 or 0 for a
                    // comparison: the formula's own kind says what it gives.
                    TXlsFormula f;
                    const int size = d.u16(20);
                    const TCellKind kind = version_ == kBiff8 && d.has(22, size) && f.parse(d.bytes(22, size))
                                               ? f.resultKind()
                                               : TCellKind::Empty;
                    if (kind == TCellKind::Text) {
                        if (row >= kSheetMaxRows || col >= kSheetMaxCols)
                            return false;
                        pending.push_back({row, col, std::move(f)});
                    } else if (!put(row, col, kind == TCellKind::Bool ? SheetBoolCell(v != 0) : numberCell(xf, v))) {
                        return false;
                    }
                } else if (d.u8(6) == 0) {
                    if (row >= kSheetMaxRows || col >= kSheetMaxCols)
                        return false;
                    textRow = row;
                    textCol = col;
                } else if (d.u8(6) == 1) {
                    if (!put(row, col, SheetBoolCell(d.u8(8) != 0)))
                        return false;
                }
                break;  // an error or empty text leaves the cell empty
            }
            case kString: {
                if (textRow < 0)
                    break;
                QString s;
                if (version_ == kBiff8) {
                    TPieces p(recs.withContinues(r));
                    if (!p.unicodeString(s, false))
                        return false;
                } else if (!readString(d, 0, s, false)) {
                    return false;
                }
                put(textRow, textCol, SheetTextCell(s));
                textRow = textCol = -1;
                break;
            }
            default:
                break;
            }
        }
        const auto cellAt = [&cells](int row, int col) { return cells.at(row + 1, col + 1); };
        for (const TPending& p : pending)
            put(p.row, p.col, p.formula.evaluate(cellAt));
        return true;
    }

    QByteArray stream_;
    quint16 version_ = kBiff8;
    TCodePage codePage_;
    bool date1904_ = false;
    QVector<TSheet> sheets_;
    QStringList strings_;
    QVector<TCellKind> xfKinds_;
};

}  // namespace

std::unique_ptr<TSheetSource> NewXlsSource() { return std::make_unique<TXlsSource>(); }
