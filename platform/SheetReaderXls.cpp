// .xls: the workbook stream of the OLE2 compound file (libgsf) and its BIFF
// records, read here: BIFF8 (Excel 97 and later, and every current writer)
// and BIFF5 ("Book" stream, byte strings in the workbook's code page).
// The stream is read through a window and a sheet's rows are handed on as
// they come, so memory does not grow with the file; only formulas whose
// writer stored no usable result, and the cells they read, are kept, and the
// cells of a sheet whose rows are out of order, as small as their records.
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
// read (bytes, roughly), and the cells of a sheet whose rows are stored out
// of order, held until the sheet is read (bytes).
constexpr qint64 kSideBytes = TFormulaNet::DefaultBytes;
constexpr qint64 kHeldBytes = 64LL << 20;
// A cell's string with its continuations: the most characters a cell holds,
// the flags of each continuation, and an RSTRING's runs.
constexpr qint64 kMaxCellStringBytes = 512 * 1024;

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

// 16 and 32 bits, little-endian, from a reader of bytes.
template <typename TBytes>
class TLittleEndian {
public:
    bool u16(quint16& v)
    {
        quint8 a, b;
        if (!self().u8(a) || !self().u8(b))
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

private:
    TBytes& self() { return static_cast<TBytes&>(*this); }
};

// Reads across a record and the CONTINUE records after it, taking each from
// the stream only when the one before is used up. Characters of a string
// that runs over into a CONTINUE record start there with a fresh flags byte
// saying whether they are 8-bit or 16-bit.
class TPieces : public TLittleEndian<TPieces> {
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

// The bytes of a record and its CONTINUE records, read across their ends.
class TPieceBytes : public TLittleEndian<TPieceBytes> {
public:
    explicit TPieceBytes(const QVector<QByteArray>& pieces) : pieces_(pieces)
    {
        for (const QByteArray& p : pieces)
            left_ += p.size();
    }
    // Bytes left in the piece read now, and in all.
    int inPiece() const { return int(pieces_[at_].size()) - pos_; }
    qint64 left() const { return left_; }
    const char* here() const { return pieces_[at_].constData() + pos_; }
    void advance(int n)
    {
        pos_ += n;
        left_ -= n;
    }
    // To the start of the next piece; false after the last.
    bool nextPiece()
    {
        if (at_ + 1 >= pieces_.size())
            return false;
        left_ -= inPiece();
        ++at_;
        pos_ = 0;
        return true;
    }
    bool u8(quint8& v)
    {
        while (inPiece() == 0)
            if (!nextPiece())
                return false;
        v = quint8(*here());
        advance(1);
        return true;
    }
    bool skip(qint64 n)
    {
        quint8 b;
        for (; n > 0; --n)
            if (!u8(b))
                return false;
        return true;
    }

private:
    const QVector<QByteArray>& pieces_;
    qsizetype at_ = 0;
    int pos_ = 0;
    qint64 left_ = 0;
};

QString Chars(const char* p, int count, bool wide)
{
    if (!wide)
        return QString::fromLatin1(p, count);
    QString s(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    return s;
}

// count characters. flagged: each piece the characters run on into starts
// with a flags byte saying 8-bit or UTF-16, and no character is cut by a
// piece's end; otherwise the bytes simply go on.
bool ReadChars(TPieceBytes& in, int count, bool wide, bool flagged, QString& out)
{
    out.clear();
    out.reserve(count);
    if (flagged) {
        int left = count;
        while (left > 0) {
            if (in.inPiece() == 0) {
                quint8 f;
                if (!in.nextPiece() || !in.u8(f) || (f & 0xFE) != 0)
                    return false;
                wide = f & 0x01;
            }
            const int width = wide ? 2 : 1;
            const int take = std::min(left, in.inPiece() / width);
            if (take == 0)
                return false;
            out += Chars(in.here(), take, wide);
            in.advance(take * width);
            left -= take;
        }
        return true;
    }
    QByteArray bytes;
    int need = count * (wide ? 2 : 1);
    while (need > 0) {
        while (in.inPiece() == 0)
            if (!in.nextPiece())
                return false;
        const int take = std::min(need, in.inPiece());
        bytes.append(in.here(), take);
        in.advance(take);
        need -= take;
    }
    out = Chars(bytes.constData(), count, wide);
    return true;
}

enum class TCellText { Ok, Damaged, TooLong };

// A BIFF8 string of a cell record (LABEL, RSTRING, STRING) at the start of
// pieces. Writers continue long ones two ways: Excel starts each CONTINUE
// holding characters with a flags byte, as in the string table; Gnumeric goes
// on with the bytes alone, even inside a character, and puts an RSTRING's
// runs after them. Both readings are tried; the one that ends where the
// records end (the runs counted) is taken, else one that reads at all.
TCellText ReadCellString8(const QVector<QByteArray>& pieces, bool runsAfter, QString& out)
{
    {
        TPieceBytes in(pieces);
        quint16 count;
        if (!in.u16(count))
            return TCellText::Damaged;
        if (count > kSheetMaxCellChars)
            return TCellText::TooLong;
    }
    struct TTry {
        bool ok = false;
        bool exact = false;
        QString text;
    };
    auto attempt = [&](bool flagged) {
        TTry t;
        TPieceBytes in(pieces);
        quint16 count, runs = 0;
        quint8 flags;
        quint32 extra = 0;
        if (!in.u16(count) || !in.u8(flags) || ((flags & 0x08) && !in.u16(runs)) ||
            ((flags & 0x04) && !in.u32(extra)))
            return t;
        if (!ReadChars(in, count, flags & 0x01, flagged, t.text))
            return t;
        t.ok = true;
        const qint64 extras = qint64(runs) * 4 + extra;
        const qint64 left = in.left();
        quint16 after = 0;
        if (!runsAfter)
            t.exact = left == extras;
        else if (left >= extras + 2 && in.skip(extras) && in.u16(after))
            t.exact = left == extras + 2 + 4 * qint64(after);
        return t;
    };
    TTry a = attempt(true);
    if (!(a.ok && a.exact) && pieces.size() > 1) {
        TTry b = attempt(false);
        if ((b.ok && b.exact) || (b.ok && !a.ok))
            a = std::move(b);
    }
    if (!a.ok)
        return TCellText::Damaged;
    out = std::move(a.text);
    return TCellText::Ok;
}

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

// A cell as its record gives it, before its value is built: a shared
// string stays its index in the table.
struct TRawCell {
    enum Kind : quint8 { Number, Shared, Text, Bool } kind = Number;
    quint16 xf = 0;
    double number = 0;  // Number, Bool
    quint32 shared = 0;
    QString text;
};

// A cell held while the rows of a sheet stored out of order are sorted.
struct THeldCell {
    enum Kind : quint8 { Number, Shared, Text, Bool, Formula };
    quint32 key = 0;  // row << 8 | column: sorts by row, then column
    Kind kind = Number;
    quint16 xf = 0;
    double number = 0;
    quint32 a = 0, b = 0;  // Shared: the index; Text: where in the held characters, how many
};

// What one read keeps beside the rows: the formulas to work out with the
// cells they read, whether the rows come in order, and where they end.
struct TSide {
    TFormulaNet net{kSideBytes};
    bool ordered = true;
    qint64 end = 0;
};

using TCellFn = std::function<bool(int row, int col, const TRawCell& cell)>;
using TFormulaFn = std::function<bool(int row, int col, const TFormulaCell& f)>;

QString MsgUnorderedTooBig()
{
    return QStringLiteral("该工作表的行未按顺序存放且内容过多，无法读取。请用电子表格程序另存后再导入。");
}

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
        clearUnknown();
        failure_.clear();
        error = SheetMsgDamaged();
        if (index < 0 || index >= sheets_.size())
            return false;
        TSide side;
        side.net.setPump([this] { pump(); });
        sheet_ = index;
        bool ok = prepare(index, side);
        // Dates that cannot be shown are said only once, as the rows are handed on.
        sayUnknown_ = true;
        if (ok)
            ok = side.ordered ? handOrdered(index, side, sink) : handUnordered(index, side, sink);
        sayUnknown_ = false;
        if (!ok) {
            if (!failure_.isEmpty())
                error = failure_;
            return false;
        }
        error.clear();
        return true;
    }

private:
    struct TSheet {
        QString name;
        qint64 offset = 0;
    };

    // Rows in order: each handed on as soon as the next begins.
    bool handOrdered(int index, TSide& side, const TSheetRowSink& sink)
    {
        const qint64 start = sheets_[index].offset;
        auto share = [&] { return side.end > start ? double(stream_.pos() - start) / double(side.end - start) : 1.0; };
        TSheetRow row;
        int at = -1;
        qint64 rowChars = 0;
        bool stopped = false;
        auto hand = [&](int r, int c, TSheetCell cell) {
            if (r != at) {
                if (at >= 0 && !sink(row)) {
                    stopped = true;
                    return false;
                }
                row.reset(r + 1, std::min(1.0, share()));
                at = r;
                rowChars = 0;
            }
            if (!rowWithin(r, rowChars, cell))
                return false;
            row.set(c + 1, std::move(cell));
            return true;
        };
        const bool ok = walk(
            index, [&](int r, int c, const TRawCell& raw) { return hand(r, c, cellOf(r, c, raw)); },
            [&](int r, int c, const TFormulaCell& f) { return hand(r, c, resultOf(side, r, c, f.xf)); });
        if (!ok && !stopped)
            return false;
        if (!stopped && at >= 0)
            sink(row);
        return true;
    }

    // Rows out of order (no common writer stores them so): the cells are held
    // as their records give them, within a bound of bytes, and handed on sorted.
    bool handUnordered(int index, TSide& side, const TSheetRowSink& sink)
    {
        QVector<THeldCell> held;
        QString chars;
        auto hold = [&](int r, int c, THeldCell h) {
            h.key = CellKey(r, c);
            if (qint64(held.size() + 1) * qint64(sizeof(THeldCell)) + 2 * chars.size() > kHeldBytes) {
                failure_ = MsgUnorderedTooBig();
                return false;
            }
            held << h;
            return true;
        };
        const bool ok = walk(
            index,
            [&](int r, int c, const TRawCell& raw) {
                THeldCell h;
                h.xf = raw.xf;
                h.number = raw.number;
                switch (raw.kind) {
                case TRawCell::Number: h.kind = THeldCell::Number; break;
                case TRawCell::Bool: h.kind = THeldCell::Bool; break;
                case TRawCell::Shared:
                    h.kind = THeldCell::Shared;
                    h.a = raw.shared;
                    break;
                case TRawCell::Text:
                    h.kind = THeldCell::Text;
                    h.a = quint32(chars.size());
                    h.b = quint32(raw.text.size());
                    chars += raw.text;
                    break;
                }
                return hold(r, c, h);
            },
            [&](int r, int c, const TFormulaCell& f) {
                THeldCell h;
                h.kind = THeldCell::Formula;
                h.xf = f.xf;
                return hold(r, c, h);
            });
        if (!ok)
            return false;
        // Sorted by place; of two records for one cell the later stands.
        std::stable_sort(held.begin(), held.end(), [](const THeldCell& x, const THeldCell& y) { return x.key < y.key; });
        TSheetRow row;
        int at = -1;
        qint64 rowChars = 0;
        for (qsizetype i = 0; i < held.size(); ++i) {
            const THeldCell& h = held[i];
            const int r = int(h.key >> 8);
            const int c = int(h.key & 0xFF);
            if (r != at) {
                if (at >= 0 && !sink(row))
                    return true;
                row.reset(r + 1, double(i) / double(held.size()));
                at = r;
                rowChars = 0;
                pump();
            }
            TSheetCell cell;
            switch (h.kind) {
            case THeldCell::Number: cell = numberCell(r, c, h.xf, h.number); break;
            case THeldCell::Bool: cell = SheetBoolCell(h.number != 0); break;
            case THeldCell::Shared: cell = sharedCell(r, c, h.a); break;
            case THeldCell::Text: cell = SheetTextCell(chars.mid(h.a, h.b)); break;
            case THeldCell::Formula: cell = resultOf(side, r, c, h.xf); break;
            }
            if (!rowWithin(r, rowChars, cell))
                return false;
            row.set(c + 1, std::move(cell));
        }
        if (at >= 0)
            sink(row);
        return true;
    }

    // A row holds no more text than any reader takes.
    bool rowWithin(int row, qint64& rowChars, const TSheetCell& cell)
    {
        rowChars += cell.text.size();
        if (rowChars <= kSheetMaxRowChars)
            return true;
        failure_ = SheetMsgRowTooLong(row + 1);
        return false;
    }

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
                formats_.define(d.u16(0), code);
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
        for (quint16 f : xfFormats)
            formats_.addStyle(f);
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

    // The string of a cell record at off, with the CONTINUE records after it.
    // runsAfter: an RSTRING, whose font runs follow its characters.
    bool cellString(const TRecord& r, int off, int row, int col, bool runsAfter, QString& out)
    {
        if (version_ != kBiff8) {
            TPieces p(r, &stream_);
            quint16 count;
            QByteArray bytes;
            if (!p.skip(off) || !p.u16(count) || !p.bytes(count, bytes))
                return false;
            out = codePage_.decode(bytes);
            if (out.size() <= kSheetMaxCellChars)
                return true;
            out.clear();
            return tooLong(row, col);
        }
        if (r.data.size() < off)
            return false;
        QVector<QByteArray> pieces{r.data.mid(off)};
        qint64 total = pieces[0].size();
        quint16 type = 0;
        while (stream_.peek(type) && type == kContinue) {
            TRecord c;
            if (!stream_.next(c))
                return false;
            total += c.data.size();
            if (total > kMaxCellStringBytes)
                return false;
            pieces << c.data;
        }
        switch (ReadCellString8(pieces, runsAfter, out)) {
        case TCellText::Ok: return true;
        case TCellText::TooLong: out.clear(); return tooLong(row, col);
        default: return false;
        }
    }
    // A text longer than a cell holds reads as empty and is said once, as
    // the rows are handed on; the rest of the sheet is read.
    bool tooLong(int row, int col)
    {
        if (sayUnknown_)
            sayTooLong(row + 1, col + 1);
        return true;
    }
    TSheetCell sharedCell(int row, int col, quint32 index)
    {
        if (strings_.tooLong(int(index))) {
            tooLong(row, col);
            return TSheetCell();
        }
        return SheetTextCell(strings_.at(int(index)));
    }

    // The string table; strings run over into CONTINUE records. One longer
    // than a cell holds is kept as such, without its characters.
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

    // A number in its cell's format. A date the format cannot show (before
    // the first day of the file's date system, or past 9999) is no date: as
    // the rows are handed on it is said with the cells not known; formulas
    // reading it take the number.
    TSheetCell numberCell(int row, int col, quint16 xf, double v)
    {
        const TCellKind kind = formats_.kind(xf);
        if (kind == TCellKind::Number)
            return SheetNumberCell(v, formats_.zeros(xf));
        if (SheetSerialToDateTime(v, date1904_).isValid())
            return SheetDateCell(v, date1904_, kind);
        if (!sayUnknown_)
            return SheetNumberCell(v);
        sayUnknown(sheets_[sheet_].name, row + 1, col + 1);
        return TSheetCell();
    }

    TSheetCell cellOf(int row, int col, const TRawCell& raw)
    {
        switch (raw.kind) {
        case TRawCell::Number: return numberCell(row, col, raw.xf, raw.number);
        case TRawCell::Shared: return sharedCell(row, col, raw.shared);
        case TRawCell::Text: return SheetTextCell(raw.text);
        case TRawCell::Bool: return SheetBoolCell(raw.number != 0);
        }
        return TSheetCell();
    }

    // Hands every cell of a sheet to cell in file order; a formula whose
    // stored result is no use goes to formula instead. False when the sheet
    // is damaged or a callback stopped it.
    bool walk(int index, const TCellFn& cell, const TFormulaFn& formula)
    {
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
            bool isBool = false;
            quint32 key = 0;
        } waiting;
        auto number = [](quint16 xf, double v) {
            TRawCell c;
            c.xf = xf;
            c.number = v;
            return c;
        };
        auto boolean = [](bool v) {
            TRawCell c;
            c.kind = TRawCell::Bool;
            c.number = v ? 1 : 0;
            return c;
        };
        // A stored result, taken or not by what the formula gives.
        auto stored = [&](int row, int col, quint16 xf, double v, bool isBool, TCellKind kind, const QByteArray& tokens,
                          int baseRow, int baseCol) {
            if (isBool) {
                // LibreOffice stores FALSE for some text results too.
                if (version_ == kBiff8 && kind == TCellKind::Text)
                    return formula(row, col, TFormulaCell{xf, tokens, baseRow, baseCol});
                return cell(row, col, boolean(v != 0));
            }
            if (version_ != kBiff8 || kind == TCellKind::Number || kind == TCellKind::Date)
                return cell(row, col, number(xf, v));
            if (kind == TCellKind::Bool)
                return cell(row, col, boolean(v != 0));
            // LibreOffice stores 0 for a text result; a number it stores is the result.
            if (kind == TCellKind::Empty && v != 0)
                return cell(row, col, number(xf, v));
            return formula(row, col, TFormulaCell{xf, tokens, baseRow, baseCol});
        };
        auto settleWaiting = [&]() {
            if (waiting.row < 0)
                return true;
            const TWaiting w = waiting;
            waiting.row = -1;
            const auto it = shared.constFind(w.key);
            if (it == shared.constEnd())
                return stored(w.row, w.col, w.xf, w.stored, w.isBool, TCellKind::Empty, QByteArray(), w.row, w.col);
            return stored(w.row, w.col, w.xf, w.stored, w.isBool, it->kind, it->tokens, w.row, w.col);
        };
        auto inSheet = [](int row, int col) { return row >= 0 && row < kXlsRows && col >= 0 && col < kXlsCols; };
        while (depth > 0) {
            pump();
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
                TRawCell c;
                c.kind = TRawCell::Shared;
                c.shared = d.u32(6);
                if (c.shared >= quint32(strings_.size()) || !cell(row, col, c))
                    return false;
                break;
            }
            case kLabel:
            case kRString: {
                TRawCell c;
                c.kind = TRawCell::Text;
                if (!inSheet(row, col) || !cellString(r, 6, row, col, r.type == kRString, c.text) || !cell(row, col, c))
                    return false;
                break;
            }
            case kNumber:
                if (!d.has(6, 8) || !inSheet(row, col) || !cell(row, col, number(xf, d.f64(6))))
                    return false;
                break;
            case kRk:
                if (!d.has(6, 4) || !inSheet(row, col) || !cell(row, col, number(xf, RkValue(d.u32(6)))))
                    return false;
                break;
            case kMulRk: {
                // First column, then format and value per cell, then the last column.
                const int n = (d.size() - 6) / 6;
                if (n < 1 || !inSheet(row, col + n - 1))
                    return false;
                for (int i = 0; i < n; ++i) {
                    const int off = 4 + 6 * i;
                    if (!cell(row, col + i, number(d.u16(off), RkValue(d.u32(off + 2)))))
                        return false;
                }
                break;
            }
            case kBoolErr:
                if (!d.has(6, 2) || !inSheet(row, col))
                    return false;
                if (d.u8(7) == 0 && !cell(row, col, boolean(d.u8(6) != 0)))  // errors stay empty
                    return false;
                break;
            case kFormula: {
                if (!d.has(6, 8) || !inSheet(row, col))
                    return false;
                // A special result: 0 a text (in the STRING record that
                // follows), 1 a boolean, 2 an error, 3 an empty text.
                const bool special = d.u16(12) == 0xFFFF;
                if (special && d.u8(6) == 0) {
                    textRow = row;
                    textCol = col;
                    break;
                }
                if (special && d.u8(6) != 1)
                    break;  // an error or empty text leaves the cell empty
                const double v = special ? (d.u8(8) != 0 ? 1 : 0) : d.f64(6);
                const int size = d.u16(20);
                const QByteArray tokens = d.has(22, size) ? d.bytes(22, size).toByteArray() : QByteArray();
                // A shared formula's cells hold only where its tokens are.
                if (tokens.size() == 5 && tokens[0] == 0x01) {
                    const quint32 key = CellKey(qFromLittleEndian<quint16>(tokens.constData() + 1),
                                                qFromLittleEndian<quint16>(tokens.constData() + 3) & 0xFF);
                    const auto it = shared.constFind(key);
                    if (it == shared.constEnd()) {
                        waiting = {row, col, xf, v, special, key};
                        break;
                    }
                    if (!stored(row, col, xf, v, special, it->kind, it->tokens, row, col))
                        return false;
                } else if (!stored(row, col, xf, v, special, TXlsFormula::KindOf(tokens), tokens, row, col)) {
                    return false;
                }
                break;
            }
            case kString: {
                if (textRow < 0)
                    break;
                TRawCell c;
                c.kind = TRawCell::Text;
                if (!cellString(r, 0, textRow, textCol, false, c.text) || !cell(textRow, textCol, c))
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
    // formulas to work out, each parsed once, with the cells they read.
    bool prepare(int index, TSide& side)
    {
        int last = -1;
        auto order = [&](int row) {
            side.ordered = side.ordered && row >= last;
            last = std::max(last, row);
        };
        const bool scanned = walk(
            index,
            [&](int row, int, const TRawCell&) {
                order(row);
                return true;
            },
            [&](int row, int col, const TFormulaCell& f) {
                order(row);
                // One not handled here stays in the net as not known.
                TXlsFormula parsed;
                parsed.parse(f.tokens, f.baseRow, f.baseCol);
                side.net.add(row, col, parsed);
                return true;
            });
        if (!scanned)
            return false;
        side.end = stream_.pos();
        if (!side.net.readsAny())
            return true;
        return walk(
            index,
            [&](int row, int col, const TRawCell& raw) {
                if (side.net.reads(row, col))
                    side.net.setValue(row, col, TXlsValue::FromCell(cellOf(row, col, raw)));
                return true;
            },
            [&](int row, int col, const TFormulaCell&) {
                // Read by a formula but not kept to be worked out: not known.
                if (side.net.reads(row, col) && !side.net.contains(row, col))
                    side.net.setValue(row, col, TXlsValue{TXlsValue::Unknown, 0, {}});
                return true;
            });
    }

    // The cell a kept formula gives; one not known is counted and named.
    TSheetCell resultOf(TSide& side, int row, int col, quint16 xf)
    {
        const TXlsValue v =
            side.net.contains(row, col) ? side.net.value(row, col) : TXlsValue{TXlsValue::Unknown, 0, {}};
        if (v.isTooLong()) {
            tooLong(row, col);
            return TSheetCell();
        }
        switch (v.kind) {
        case TXlsValue::Unknown:
            sayUnknown(sheets_[sheet_].name, row + 1, col + 1);
            return TSheetCell();
        case TXlsValue::Number:
            return numberCell(row, col, xf, v.number);
        default:
            return v.toCell();
        }
    }

    TBiffStream stream_;
    quint16 version_ = kBiff8;
    TCodePage codePage_;
    bool date1904_ = false;
    QVector<TSheet> sheets_;
    TSheetStrings strings_;
    TSheetNumberFormats formats_;
    // Of the read under way and the last one.
    int sheet_ = 0;
    bool sayUnknown_ = false;
    // Why a read stopped, when the file is not just damaged.
    QString failure_;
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
