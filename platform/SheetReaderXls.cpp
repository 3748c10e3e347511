// .xls: the workbook stream of the OLE2 compound file (libgsf) and its BIFF
// records, read here: BIFF8 (Excel 97 and later, and every current writer)
// and BIFF5 ("Book" stream, byte strings in the workbook's code page).
// The stream is read through a window and a sheet's rows are handed on as
// they come, so memory does not grow with the file; only formulas whose
// writer stored no usable result, and the cells they read, are kept.
// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "platform/SheetReaderSource.h"
#include "platform/XlsFormula.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QVector>
#include <QtEndian>
#include <algorithm>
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

// What the format holds.
constexpr int kXlsRows = 65536;
constexpr int kXlsCols = 256;
// Bounds of one read: the formulas kept for working out and the cells they
// read (bytes, roughly), the characters their texts may build in all, how
// deep one formula may follow others, and the cells of a sheet whose rows
// are stored out of order (held whole).
constexpr qint64 kSideBytes = 96LL << 20;
constexpr qint64 kJoinChars = 400LL << 20;
constexpr int kMaxDepth = 64;
constexpr qint64 kMaxSteps = 20 * 1000 * 1000;
constexpr int kMaxUnorderedCells = 1 << 20;
constexpr int kUnknownNames = 20;
// The workbook stream is read in pieces of this size.
constexpr qint64 kChunk = 256 * 1024;

quint32 CellKey(int row, int col) { return (quint32(row) << 8) | quint32(col); }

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

// One record: its type, where its data begins in the stream, and the data.
struct TRecord {
    quint16 type = 0;
    qint64 pos = 0;
    QByteArray data;
};

// The workbook stream ("Workbook", or "Book" before Excel 97), record by
// record through a window; next() fails on a record that runs past the end
// or data the file does not have.
class TBiffStream {
public:
    TRead open(const QString& path)
    {
        gsf_init();
        GError* err = nullptr;
        in_.reset(gsf_input_stdio_new(QFile::encodeName(path).constData(), &err));
        if (err)
            g_error_free(err);
        if (!in_)
            return TRead::Damaged;
        err = nullptr;
        ole_.reset(gsf_infile_msole_new(in_.get(), &err));
        if (err)
            g_error_free(err);
        if (!ole_)
            return TRead::Damaged;
        // An encrypted .xlsx is an OLE2 file holding the package.
        const int n = gsf_infile_num_children(ole_.get());
        int workbook = -1;
        int book = -1;
        for (int i = 0; i < n; ++i) {
            const char* name = gsf_infile_name_by_index(ole_.get(), i);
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
        child_.reset(gsf_infile_child_by_index(ole_.get(), index));
        if (!child_)
            return TRead::Damaged;
        size_ = gsf_input_size(child_.get());
        if (size_ <= 0 || size_ > kSheetMaxPartBytes)
            return TRead::Damaged;
        return seek(0) ? TRead::Ok : TRead::Damaged;
    }

    qint64 size() const { return size_; }
    qint64 pos() const { return at_; }
    bool seek(qint64 pos)
    {
        if (pos < 0 || pos > size_ || gsf_input_seek(child_.get(), gsf_off_t(pos), G_SEEK_SET))
            return false;
        buf_.clear();
        bufAt_ = at_ = pos;
        return true;
    }
    // The first bytes of the stream, for telling old formats apart.
    QByteArray head(int bytes)
    {
        if (!seek(0) || !want(std::min<qint64>(bytes, size_)))
            return QByteArray();
        return buf_.left(bytes);
    }
    bool next(TRecord& r)
    {
        if (!want(4))
            return false;
        const char* p = buf_.constData() + (at_ - bufAt_);
        r.type = qFromLittleEndian<quint16>(p);
        const int len = qFromLittleEndian<quint16>(p + 2);
        if (!want(4 + len))
            return false;
        r.pos = at_ + 4;
        r.data.resize(len);
        std::memcpy(r.data.data(), buf_.constData() + (r.pos - bufAt_), size_t(len));
        at_ = r.pos + len;
        return true;
    }
    // The type of the next record, which stays unread.
    bool peek(quint16& type)
    {
        if (!want(4))
            return false;
        type = qFromLittleEndian<quint16>(buf_.constData() + (at_ - bufAt_));
        return true;
    }

private:
    // The window holds at least bytes from the current place on.
    bool want(qint64 bytes)
    {
        if (bufAt_ + buf_.size() - at_ >= bytes)
            return true;
        if (at_ + bytes > size_)
            return false;
        buf_.remove(0, at_ - bufAt_);
        bufAt_ = at_;
        while (buf_.size() < bytes) {
            const qint64 chunk = std::min<qint64>(kChunk, size_ - (bufAt_ + buf_.size()));
            // The size a damaged directory states is no promise of data.
            const guint8* p = chunk > 0 ? gsf_input_read(child_.get(), size_t(chunk), nullptr) : nullptr;
            if (!p)
                return false;
            buf_.append(reinterpret_cast<const char*>(p), qsizetype(chunk));
        }
        return true;
    }

    TGPtr<GsfInput> in_;
    TGPtr<GsfInfile> ole_;
    TGPtr<GsfInput> child_;
    qint64 size_ = 0;
    QByteArray buf_;
    qint64 bufAt_ = 0;  // stream offset of buf_[0]
    qint64 at_ = 0;     // stream offset of the next record
};

// Little-endian reads inside one record's data; every read is bounds-checked.
class TData {
public:
    explicit TData(const TRecord& r) : p_(r.data.constData()), n_(int(r.data.size())) {}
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

// Reads across a record and the CONTINUE records after it, taking each from
// the stream only when the one before is used up. Characters of a string
// that runs over into a CONTINUE record start there with a fresh flags byte
// saying whether they are 8-bit or 16-bit.
class TPieces {
public:
    // A record alone, or with its continuations from stream.
    TPieces(const TRecord& first, TBiffStream* stream) : piece_(first), stream_(stream) {}

    bool atEnd() { return !toData(); }
    bool u8(quint8& v)
    {
        if (!toData())
            return false;
        v = quint8(piece_.data[pos_++]);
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
            const qint64 step = std::min<qint64>(n, piece_.data.size() - pos_);
            pos_ += int(step);
            n -= step;
        }
        return true;
    }
    // count bytes (BIFF5 strings have no flags byte).
    bool bytes(int count, QByteArray& out)
    {
        out.clear();
        while (count > 0) {
            if (!toData())
                return false;
            const int take = int(std::min<qsizetype>(count, piece_.data.size() - pos_));
            out.append(piece_.data.constData() + pos_, take);
            pos_ += take;
            count -= take;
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
            if (pos_ >= piece_.data.size()) {
                quint8 f;
                if (!nextPiece() || !u8(f))
                    return false;
                wide = f & 0x01;
            }
            const QByteArray& p = piece_.data;
            const int width = wide ? 2 : 1;
            const int take = int(std::min<qsizetype>(left, (p.size() - pos_) / width));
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
        while (pos_ >= piece_.data.size())
            if (!nextPiece())
                return false;
        return true;
    }
    bool nextPiece()
    {
        quint16 type = 0;
        if (!stream_ || !stream_->peek(type) || type != kContinue || !stream_->next(piece_))
            return false;
        pos_ = 0;
        return true;
    }

    TRecord piece_;
    TBiffStream* stream_;
    int pos_ = 0;
};

// The shared strings, in one block of characters: a table of millions of
// short strings stays close to the size of its characters.
class TStringTable {
public:
    void clear()
    {
        chars_.clear();
        ends_.clear();
    }
    void append(const QString& s)
    {
        chars_ += s;
        ends_ << quint32(chars_.size());
    }
    int size() const { return int(ends_.size()); }
    QString at(int i) const
    {
        const quint32 from = i > 0 ? ends_[i - 1] : 0;
        return chars_.mid(from, ends_[i] - from);
    }

private:
    QString chars_;
    QVector<quint32> ends_;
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

// A formula whose stored result is of no use: LibreOffice stores 0 for every
// text result. Kept to be worked out from its tokens; a shared formula's
// tokens count their relative references from the cell.
struct TFormulaCell {
    quint16 xf = 0;
    QByteArray tokens;
    int baseRow = 0, baseCol = 0;
};

// What one read keeps beside the rows: the formulas to work out, the cells
// they read, and the results of those read by others.
struct TSide {
    QHash<quint32, TFormulaCell> formulas;
    QSet<quint32> read;
    QHash<quint32, TXlsValue> values;
    QHash<quint32, TXlsValue> memo;
    // Results cut short by depth, kept for one formula worked out from the
    // top, so a formula reading another twice does not double the work.
    QHash<quint32, TXlsValue> cutMemo;
    QSet<quint32> busy;
    qint64 steps = 0;
    qint64 bytes = 0;
    bool formulasFull = false;
    bool valuesFull = false;
    bool cut = false;  // a result depended on a formula too deep to follow
    qint64 chars = kJoinChars;
    bool ordered = true;
    qint64 end = 0;  // where the sheet's records end
};

using TCellFn = std::function<bool(int row, int col, TSheetCell cell)>;
using TFormulaFn = std::function<bool(int row, int col, const TFormulaCell& f)>;

class TXlsSource : public TSheetSource {
public:
    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        switch (stream_.open(path)) {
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
            TRecord bof;
            if (!stream_.seek(s.offset) || !stream_.next(bof) || bof.type != kBof) {
                error = SheetMsgDamaged();
                return false;
            }
            sheets << s.name;
        }
        return true;
    }

    bool loadSheet(int index, TSheetCells& cells, QString& error) override
    {
        if (!SheetCellsFromRows(*this, index, cells, error)) {
            cells.clear();
            return false;
        }
        return true;
    }

    bool readRows(int index, const TSheetRowSink& sink, QString& error) override
    {
        unknown_ = 0;
        unknownNames_.clear();
        error = SheetMsgDamaged();
        if (index < 0 || index >= sheets_.size())
            return false;
        TSide side;
        if (!prepare(index, side))
            return false;
        sheet_ = index;
        const qint64 start = sheets_[index].offset;
        auto share = [&] { return side.end > start ? double(stream_.pos() - start) / double(side.end - start) : 1.0; };
        TCellFn hand;
        const TFormulaFn formula = [&](int row, int col, const TFormulaCell&) {
            return hand(row, col, resultOf(side, row, col));
        };
        bool ok;
        if (side.ordered) {
            TSheetRow row;
            int at = -1;
            bool stopped = false;
            hand = [&](int r, int c, TSheetCell cell) {
                if (r != at) {
                    if (at >= 0 && !sink(row)) {
                        stopped = true;
                        return false;
                    }
                    row.reset(r + 1, std::min(1.0, share()));
                    at = r;
                }
                row.set(c + 1, std::move(cell));
                return true;
            };
            ok = walk(index, hand, formula) || stopped;
            if (ok && !stopped && at >= 0)
                sink(row);
        } else {
            // Rows out of order (no common writer stores them so): the sheet
            // is held, within a bound, and handed on sorted.
            TSheetCells cells;
            hand = [&](int r, int c, TSheetCell cell) {
                cells.set(r + 1, c + 1, cell);
                return cells.count() <= kMaxUnorderedCells;
            };
            ok = walk(index, hand, formula) && cells.count() <= kMaxUnorderedCells;
            if (ok)
                SheetRowsOfCells(cells, sink, false);
        }
        if (ok)
            error.clear();
        return ok;
    }

    int unknownCells() const override { return unknown_; }
    QStringList unknownCellNames() const override { return unknownNames_; }

private:
    struct TSheet {
        QString name;
        qint64 offset = 0;
    };

    bool readGlobals(QString& error)
    {
        error = SheetMsgDamaged();
        if (SheetIsOldExcel(stream_.head(8))) {
            error = SheetMsgOldExcel();
            return false;
        }
        TRecord r;
        if (!stream_.seek(0) || !stream_.next(r) || r.type != kBof)
            return false;
        const TData bof(r);
        version_ = bof.u16(0);
        if ((version_ != kBiff8 && version_ != kBiff5) || bof.u16(2) != kBofGlobals)
            return false;
        QHash<int, TCellKind> formats;
        QVector<quint16> xfFormats;
        for (;;) {
            if (!stream_.next(r))
                return false;  // cut before the end of the globals
            if (r.type == kEof)
                break;
            const TData d(r);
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
                s.offset = qint64(d.u32(0));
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
                if (version_ == kBiff8 && !readSharedStrings(r))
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
            TRecord one;
            one.data = d.bytes(off, d.size() - off).toByteArray();
            TPieces p(one, nullptr);
            return p.unicodeString(out, shortCount);
        }
        const int count = shortCount ? d.u8(off) : d.u16(off);
        if (!d.has(off + countBytes, count))
            return false;
        out = codePage_.decode(d.bytes(off + countBytes, count));
        return true;
    }

    // The string of a cell record at off; long ones run over into the CONTINUE
    // records after it (in BIFF8 each starts with its own flags byte).
    bool cellString(const TRecord& r, int off, QString& out)
    {
        TPieces p(r, &stream_);
        if (!p.skip(off))
            return false;
        if (version_ == kBiff8)
            return p.unicodeString(out, false);
        quint16 count;
        QByteArray bytes;
        if (!p.u16(count) || !p.bytes(count, bytes))
            return false;
        out = codePage_.decode(bytes);
        return true;
    }

    // The string table; strings run over into CONTINUE records.
    bool readSharedStrings(const TRecord& sst)
    {
        TPieces p(sst, &stream_);
        quint32 total, unique;
        if (!p.u32(total) || !p.u32(unique))
            return false;
        strings_.clear();
        // Some writers state more strings than they store.
        for (quint32 i = 0; i < unique && !p.atEnd(); ++i) {
            QString s;
            if (!p.unicodeString(s, false))
                return false;
            strings_.append(s);
        }
        return true;
    }

    TSheetCell numberCell(quint16 xf, double v) const
    {
        const TCellKind kind = xf < xfKinds_.size() ? xfKinds_[xf] : TCellKind::Number;
        return kind == TCellKind::Number ? SheetNumberCell(v) : SheetDateCell(v, date1904_, kind);
    }

    // Hands every cell of a sheet to cell in file order; a formula whose
    // stored result is no use goes to formula instead. False when the sheet
    // is damaged or a callback stopped it.
    // values: false when only where cells are counts (no value is built).
    bool walk(int index, const TCellFn& cell, const TFormulaFn& formula, bool values = true)
    {
        auto numberAt = [&](quint16 xf, double v) { return values ? numberCell(xf, v) : TSheetCell(); };
        TRecord r;
        if (!stream_.seek(sheets_[index].offset) || !stream_.next(r) || r.type != kBof)
            return false;
        int depth = 1;
        // A formula with a text result: the text follows in a STRING record.
        int textRow = -1;
        int textCol = -1;
        // Shared formulas by their first cell, and a cell waiting for the
        // SHRFMLA record that comes after the first cell of its range.
        struct TShared {
            QByteArray tokens;
            TCellKind kind;
        };
        QHash<quint32, TShared> shared;
        qint64 sharedBytes = 0;
        struct TWaiting {
            int row = -1, col = -1;
            quint16 xf = 0;
            double stored = 0;
            quint32 key = 0;
        } waiting;
        // A numeric stored result, taken or not by what the formula gives.
        auto numeric = [&](int row, int col, quint16 xf, double v, TCellKind kind, const QByteArray& tokens, int baseRow,
                           int baseCol) {
            if (version_ != kBiff8 || kind == TCellKind::Number || kind == TCellKind::Date)
                return cell(row, col, numberAt(xf, v));
            if (kind == TCellKind::Bool)
                return cell(row, col, SheetBoolCell(v != 0));
            // LibreOffice stores 0 for a text result; a number it stores is the result.
            if (kind == TCellKind::Empty && v != 0)
                return cell(row, col, numberAt(xf, v));
            return formula(row, col, TFormulaCell{xf, tokens, baseRow, baseCol});
        };
        auto settleWaiting = [&]() {
            if (waiting.row < 0)
                return true;
            const TWaiting w = waiting;
            waiting.row = -1;
            const auto it = shared.constFind(w.key);
            if (it == shared.constEnd())
                return numeric(w.row, w.col, w.xf, w.stored, TCellKind::Empty, QByteArray(), w.row, w.col);
            return numeric(w.row, w.col, w.xf, w.stored, it->kind, it->tokens, w.row, w.col);
        };
        auto inSheet = [](int row, int col) { return row >= 0 && row < kXlsRows && col >= 0 && col < kXlsCols; };
        while (depth > 0) {
            if (!stream_.next(r))
                return false;
            if (r.type == kBof) {
                ++depth;  // a chart inside the sheet: its records are no cells
                continue;
            }
            if (r.type == kEof) {
                --depth;
                if (depth == 0 && !settleWaiting())
                    return false;
                continue;
            }
            if (depth > 1)
                continue;
            const TData d(r);
            if (r.type == kSharedFormula && d.has(0, 10)) {
                // First and last row, first and last column, then the tokens.
                const quint32 key = CellKey(d.u16(0), d.u8(4));
                const int size = d.u16(8);
                if (d.has(10, size) && sharedBytes < kSideBytes / 4 && !shared.contains(key)) {
                    const QByteArray tokens = d.bytes(10, size).toByteArray();
                    shared.insert(key, {tokens, TXlsFormula::KindOf(tokens)});
                    sharedBytes += 64 + size;
                }
            }
            if (r.type != kContinue && !settleWaiting())
                return false;
            const int row = d.u16(0);
            const int col = d.u16(2);
            const quint16 xf = d.u16(4);
            if (r.type != kString && r.type != kSharedFormula && r.type != kArray && r.type != kTable &&
                r.type != kContinue)
                textRow = textCol = -1;
            switch (r.type) {
            case kLabelSst: {
                if (!d.has(6, 4) || !inSheet(row, col))
                    return false;
                const quint32 i = d.u32(6);
                if (i >= quint32(strings_.size()))
                    return false;
                if (!cell(row, col, values ? SheetTextCell(strings_.at(int(i))) : TSheetCell()))
                    return false;
                break;
            }
            case kLabel:
            case kRString: {
                QString s;
                if (!inSheet(row, col) || !cellString(r, 6, s) || !cell(row, col, SheetTextCell(s)))
                    return false;
                break;
            }
            case kNumber:
                if (!d.has(6, 8) || !inSheet(row, col) || !cell(row, col, numberAt(xf, d.f64(6))))
                    return false;
                break;
            case kRk:
                if (!d.has(6, 4) || !inSheet(row, col) || !cell(row, col, numberAt(xf, RkValue(d.u32(6)))))
                    return false;
                break;
            case kMulRk: {
                // First column, then format and value per cell, then the last column.
                const int n = (d.size() - 6) / 6;
                if (n < 1 || !inSheet(row, col + n - 1))
                    return false;
                for (int i = 0; i < n; ++i) {
                    const int off = 4 + 6 * i;
                    if (!cell(row, col + i, numberAt(d.u16(off), RkValue(d.u32(off + 2)))))
                        return false;
                }
                break;
            }
            case kBoolErr:
                if (!d.has(6, 2) || !inSheet(row, col))
                    return false;
                if (d.u8(7) == 0 && !cell(row, col, SheetBoolCell(d.u8(6) != 0)))  // errors stay empty
                    return false;
                break;
            case kFormula: {
                if (!d.has(6, 8) || !inSheet(row, col))
                    return false;
                if (d.u16(12) != 0xFFFF) {
                    const int size = d.u16(20);
                    const QByteArray tokens = d.has(22, size) ? d.bytes(22, size).toByteArray() : QByteArray();
                    const double v = d.f64(6);
                    // A shared formula's cells hold only where its tokens are.
                    if (tokens.size() == 5 && tokens[0] == 0x01) {
                        const quint32 key = CellKey(qFromLittleEndian<quint16>(tokens.constData() + 1),
                                                    qFromLittleEndian<quint16>(tokens.constData() + 3) & 0xFF);
                        const auto it = shared.constFind(key);
                        if (it == shared.constEnd()) {
                            waiting = {row, col, xf, v, key};
                            break;
                        }
                        if (!numeric(row, col, xf, v, it->kind, it->tokens, row, col))
                            return false;
                    } else if (!numeric(row, col, xf, v, TXlsFormula::KindOf(tokens), tokens, row, col)) {
                        return false;
                    }
                } else if (d.u8(6) == 0) {
                    textRow = row;
                    textCol = col;
                } else if (d.u8(6) == 1) {
                    if (!cell(row, col, SheetBoolCell(d.u8(8) != 0)))
                        return false;
                }
                break;  // an error or empty text leaves the cell empty
            }
            case kString: {
                if (textRow < 0)
                    break;
                QString s;
                if (!cellString(r, 0, s) || !cell(textRow, textCol, SheetTextCell(s)))
                    return false;
                textRow = textCol = -1;
                break;
            }
            default:
                break;
            }
        }
        return true;
    }

    // Before the rows are handed on: whether they come in order, and the
    // formulas to work out with the cells they read.
    bool prepare(int index, TSide& side)
    {
        int last = -1;
        auto order = [&](int row) {
            side.ordered = side.ordered && row >= last;
            last = std::max(last, row);
        };
        const bool scanned = walk(
            index,
            [&](int row, int, const TSheetCell&) {
                order(row);
                return true;
            },
            [&](int row, int col, const TFormulaCell& f) {
                order(row);
                if (side.formulasFull)
                    return true;
                TXlsFormula parsed;
                QVector<QPair<int, int>> refs;
                if (parsed.parse(f.tokens, f.baseRow, f.baseCol))
                    refs = parsed.references();
                const qint64 cost = 64 + f.tokens.size() + 24 * refs.size();
                if (side.bytes + cost > kSideBytes) {
                    side.formulasFull = true;
                    return true;
                }
                side.bytes += cost;
                side.formulas.insert(CellKey(row, col), f);
                for (const auto& [r, c] : refs)
                    if (r < kXlsRows && c < kXlsCols)
                        side.read.insert(CellKey(r, c));
                return true;
            },
            false);
        if (!scanned)
            return false;
        side.end = stream_.pos();
        if (side.read.isEmpty())
            return true;
        const bool valued = walk(
            index,
            [&](int row, int col, TSheetCell cell) {
                const quint32 key = CellKey(row, col);
                if (side.valuesFull || !side.read.contains(key))
                    return true;
                side.bytes += 48 + 2 * cell.text.size();
                if (side.bytes > kSideBytes)
                    side.valuesFull = true;
                else
                    side.values.insert(key, TXlsValue::FromCell(cell));
                return true;
            },
            [&](int row, int col, const TFormulaCell&) {
                // Read by a formula but not kept to be worked out: not known.
                const quint32 key = CellKey(row, col);
                if (side.read.contains(key) && !side.formulas.contains(key)) {
                    TXlsValue v;
                    v.kind = TXlsValue::Unknown;
                    side.values.insert(key, v);
                }
                return true;
            });
        if (!valued)
            return false;
        // The formulas others read, worked out first in both orders of the
        // sheet, so that a chain running up or down is followed one step at a time.
        QVector<quint32> keys;
        for (auto it = side.formulas.cbegin(); it != side.formulas.cend(); ++it)
            if (side.read.contains(it.key()))
                keys << it.key();
        std::sort(keys.begin(), keys.end());
        for (quint32 k : keys)
            valueOf(side, k, 0);
        for (auto it = keys.crbegin(); it != keys.crend(); ++it)
            valueOf(side, *it, 0);
        return true;
    }

    TXlsValue valueOf(TSide& side, quint32 key, int depth)
    {
        TXlsValue unknown;
        unknown.kind = TXlsValue::Unknown;
        const auto memo = side.memo.constFind(key);
        if (memo != side.memo.constEnd())
            return *memo;
        if (depth == 0)
            side.cutMemo.clear();
        const auto cutMemo = side.cutMemo.constFind(key);
        if (cutMemo != side.cutMemo.constEnd()) {
            side.cut = true;
            return *cutMemo;
        }
        const auto f = side.formulas.constFind(key);
        if (f == side.formulas.constEnd()) {
            const auto v = side.values.constFind(key);
            if (v != side.values.constEnd())
                return *v;
            return side.valuesFull && side.read.contains(key) ? unknown : TXlsValue();
        }
        if (side.busy.contains(key))
            return unknown;  // a formula that reads itself
        if (depth >= kMaxDepth || ++side.steps > kMaxSteps) {
            side.cut = true;
            return unknown;
        }
        const bool cutBefore = side.cut;
        side.cut = false;
        side.busy.insert(key);
        TXlsFormula parsed;
        TXlsValue v = unknown;
        if (parsed.parse(f->tokens, f->baseRow, f->baseCol))
            v = parsed.evaluate(
                [&](int row, int col) {
                    return row < kXlsRows && col < kXlsCols ? valueOf(side, CellKey(row, col), depth + 1) : TXlsValue();
                },
                &side.chars);
        side.busy.remove(key);
        if (v.kind == TXlsValue::Number)
            v.text.clear();
        // Kept for the formulas that read it, unless following it was cut short.
        if (!side.cut && side.read.contains(key) && side.bytes < kSideBytes) {
            side.bytes += 48 + 2 * v.text.size();
            side.memo.insert(key, v);
        } else if (side.cut) {
            side.cutMemo.insert(key, v);
        }
        side.cut = side.cut || cutBefore;
        return v;
    }

    // The cell a kept formula gives; one not known is counted and named.
    TSheetCell resultOf(TSide& side, int row, int col)
    {
        const quint32 key = CellKey(row, col);
        const auto f = side.formulas.constFind(key);
        const TXlsValue v = f == side.formulas.constEnd() ? TXlsValue{TXlsValue::Unknown, 0, {}} : valueOf(side, key, 0);
        switch (v.kind) {
        case TXlsValue::Unknown:
            if (++unknown_ <= kUnknownNames)
                unknownNames_ << sheets_[sheet_].name + u'!' + SheetColumnName(col + 1) + QString::number(row + 1);
            return TSheetCell();
        case TXlsValue::Number:
            return numberCell(f->xf, v.number);
        default:
            return v.toCell();
        }
    }

    TBiffStream stream_;
    quint16 version_ = kBiff8;
    TCodePage codePage_;
    bool date1904_ = false;
    QVector<TSheet> sheets_;
    TStringTable strings_;
    QVector<TCellKind> xfKinds_;
    // Of the read under way and the last one.
    int sheet_ = 0;
    int unknown_ = 0;
    QStringList unknownNames_;
};

}  // namespace

bool SheetIsOldExcel(QByteArrayView head)
{
    if (head.size() < 8)
        return false;
    const quint16 type = qFromLittleEndian<quint16>(head.data());
    const quint16 len = qFromLittleEndian<quint16>(head.data() + 2);
    // BOF of BIFF2, BIFF3 and BIFF4: version, then the kind of sheet.
    const quint16 kind = qFromLittleEndian<quint16>(head.data() + 6);
    return (type == 0x0009 || type == 0x0209 || type == 0x0409) && len >= 4 && len <= 16 &&
           (kind == 0x0010 || kind == 0x0020 || kind == 0x0040 || kind == 0x0100);
}

std::unique_ptr<TSheetSource> NewXlsSource() { return std::make_unique<TXlsSource>(); }
