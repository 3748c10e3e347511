// .xlsx: the workbook, its relationships, shared strings, styles (to tell
// date cells) and the sheet parts, read with libzip and QXmlStreamReader.
#include "platform/FormulaText.h"
#include "platform/SheetReaderSource.h"
#include "platform/SheetRowStore.h"
#include "platform/XlsFormula.h"

#include <QBitArray>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>
#include <zip.h>

namespace {

const QString kRelDoc = QStringLiteral("/officeDocument");
const QString kRelSheet = QStringLiteral("/worksheet");
const QString kRelStrings = QStringLiteral("/sharedStrings");
const QString kRelStyles = QStringLiteral("/styles");

// "_x000D_" escapes of OOXML strings.
QString DecodeXString(const QString& s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Resolves a relationship target against the folder of the part that names it.
QString ResolvePart(const QString& fromPart, const QString& target)
{
    QString t = target;
    if (t.startsWith(u'/'))
        return t.mid(1);
    const int slash = fromPart.lastIndexOf(u'/');
    QString base = slash >= 0 ? fromPart.left(slash + 1) : QString();
    QStringList parts = (base + t).split(u'/', Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& p : parts) {
        if (p == QLatin1String(".."))
            if (!out.isEmpty())
                out.removeLast();
            else
                continue;
        else if (p != QLatin1String("."))
            out << p;
    }
    return out.join(u'/');
}

QString RelsPartOf(const QString& part)
{
    const int slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// The XML reader keeps a tag's attributes and its open elements, and checks
// each attribute against the ones before it: the bytes of a part are watched
// for what no spreadsheet writes before the reader sees them. A document
// type (and with it every entity of one's own) is refused too.
class TXmlBounds {
public:
    static constexpr int kMaxAttributes = 512;
    static constexpr int kMaxDepth = 256;

    // False once the bytes pass a bound; stays false.
    bool feed(const char* data, qint64 n)
    {
        for (qint64 i = 0; i < n && ok_; ++i)
            if (data[i] != '\0')  // markup of UTF-16 text is seen in its ASCII bytes
                step(data[i]);
        return ok_;
    }

private:
    enum class State { Text, Open, Tag, Bang, Comment, CData, Pi };

    void step(char c)
    {
        switch (state_) {
        case State::Text:
            if (c == '<')
                state_ = State::Open;
            break;
        case State::Open:
            if (c == '!') {
                state_ = State::Bang;
                bang_.clear();
            } else if (c == '?') {
                state_ = State::Pi;
                prev_ = 0;
            } else {
                state_ = State::Tag;
                closing_ = c == '/';
                attributes_ = 0;
                quote_ = 0;
                prev_ = c;
            }
            break;
        case State::Tag:
            if (quote_) {
                if (c == quote_)
                    quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '=') {
                ok_ = ++attributes_ <= kMaxAttributes;
            } else if (c == '>') {
                if (closing_)
                    --depth_;
                else if (prev_ != '/')
                    ok_ = ++depth_ <= kMaxDepth;
                state_ = State::Text;
            }
            prev_ = c;
            break;
        case State::Bang:
            bang_ += c;
            if (bang_ == "--") {
                state_ = State::Comment;
                tail_ = 0;
            } else if (bang_ == "[CDATA[") {
                state_ = State::CData;
                tail_ = 0;
            } else if (!QByteArrayView("--").startsWith(bang_) && !QByteArrayView("[CDATA[").startsWith(bang_)) {
                ok_ = false;  // a document type or other declaration
            }
            break;
        case State::Comment:
        case State::CData:
            // The last two characters before '>' close it: "--" or "]]".
            if (c == '>' && tail_ == (state_ == State::Comment ? ('-' << 8 | '-') : (']' << 8 | ']')))
                state_ = State::Text;
            tail_ = ((tail_ << 8) | uchar(c)) & 0xFFFF;
            break;
        case State::Pi:
            if (c == '>' && prev_ == '?')
                state_ = State::Text;
            prev_ = c;
            break;
        }
    }

    State state_ = State::Text;
    bool ok_ = true;
    bool closing_ = false;
    char quote_ = 0;
    char prev_ = 0;
    int attributes_ = 0;
    int depth_ = 0;
    int tail_ = 0;
    QByteArray bang_;
};

// An inflating zip entry as a device, so the XML reader pulls it in pieces.
// The reader gathers a token, or an element's text, whole: between two calls
// of step() at most kStepBytes are handed over.
class TZipPartDevice : public QIODevice {
public:
    static constexpr qint64 kStepBytes = 8 * 1024 * 1024;

    TZipPartDevice(zip_file_t* f, qint64 limit, qint64 stepBytes = kStepBytes) : f_(f), limit_(limit), stepBytes_(stepBytes)
    {
        open(QIODevice::ReadOnly);
    }
    ~TZipPartDevice() override
    {
        close();
        zip_fclose(f_);
    }
    bool isSequential() const override { return true; }
    qint64 done() const { return done_; }
    bool failed() const { return failed_; }
    void step() { sinceStep_ = 0; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (failed_)
            return -1;
        const zip_int64_t got = zip_fread(f_, data, zip_uint64_t(max));
        if (got < 0 || done_ + got > limit_ || sinceStep_ + got > stepBytes_ || !bounds_.feed(data, got)) {
            failed_ = true;
            return -1;
        }
        done_ += got;
        sinceStep_ += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* f_;
    qint64 limit_;
    qint64 stepBytes_;
    qint64 done_ = 0;
    qint64 sinceStep_ = 0;
    bool failed_ = false;
    TXmlBounds bounds_;
};

// What a part may hold beyond what its items with a value (cells, runs of
// shared strings) need: a free allowance, then so much for each such item
// and for each character of its texts. Styled blanks, empty rows and the rest
// of a sheet's markup come out of it; markup without cells cannot keep a read
// going, whatever it is compressed to.
class TMarkupBudget {
public:
    static constexpr qint64 kPerChar = 16;

    explicit TMarkupBudget(qint64 perItem) : perItem_(perItem) {}
    void earn(qsizetype items, qsizetype chars) { allowed_ += perItem_ * items + kPerChar * chars; }
    void earnBytes(qint64 bytes) { allowed_ += bytes; }
    bool holds(qint64 bytesRead) const { return bytesRead <= allowed_; }

private:
    qint64 perItem_;
    qint64 allowed_ = kSheetFreeMarkupBytes;
};
constexpr qint64 kMarkupPerCell = 512;
// Writers format whole rows of a template (LibreOffice writes a dozen
// attributes for each) and border empty cells (XlsxWriter): a row of its own
// number, and the first blank cells of each row, pay for what they are
// written in. The format bounds the rows; a row repeated earns nothing.
constexpr qint64 kMarkupPerRow = 320;
constexpr qint64 kMarkupPerBlank = 48;
constexpr int kBlanksEarningPerRow = 64;
// A run formatted on its own carries a dozen settings.
constexpr qint64 kMarkupPerRun = 192;

// Parts other than the sheets and their strings are small: read whole.
constexpr qint64 kMaxSmallPartBytes = 32LL * 1024 * 1024;
// Shared strings: at most this many, and this many characters in all.
constexpr qsizetype kMaxSharedStrings = qsizetype(1) << 23;
constexpr qsizetype kMaxSharedChars = qsizetype(1) << 26;
// The fewest bytes of sheet text a cell taking a shared string is written in: <c t="s"><v>0</v></c>.
constexpr qint64 kSharedCellBytes = 22;
// The longest shared string read before it is found too long for a cell.
constexpr qint64 kMaxStringBytes = 64LL * 1024 * 1024;
// Texts of shared formulas a sheet read keeps.
constexpr qint64 kMaxSharedFormulaChars = 16LL << 20;

class TXlsxSource : public TSheetSource {
public:
    ~TXlsxSource() override
    {
        if (zip_)
            zip_close(zip_);
    }

    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        int zerr = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &zerr);
        if (!zip_) {
            error = SheetMsgDamaged();
            return false;
        }
        // The workbook part, as the package relationships name it.
        QString workbook = QStringLiteral("xl/workbook.xml");
        QByteArray data;
        if (readPart(QStringLiteral("_rels/.rels"), data, error)) {
            const auto rels = readRels(data);
            for (const auto& r : rels)
                if (r.type.endsWith(kRelDoc))
                    workbook = ResolvePart(QString(), r.target);
        } else if (!error.isEmpty()) {
            return false;
        }
        if (!readPart(workbook, data, error)) {
            if (error.isEmpty())
                error = SheetMsgDamaged();
            return false;
        }
        struct TSheetRef {
            QString name, rid;
        };
        QVector<TSheetRef> refs;
        {
            QXmlStreamReader x(data);
            while (!x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                if (x.name() == QLatin1String("workbookPr")) {
                    const QString d = x.attributes().value(QLatin1String("date1904")).toString();
                    date1904_ = d == QLatin1String("1") || d == QLatin1String("true");
                } else if (x.name() == QLatin1String("calcPr")) {
                    // The writer asks for every formula to be worked out again:
                    // what it stored is no result (XlsxWriter stores 0 for all).
                    const QString full = x.attributes().value(QLatin1String("fullCalcOnLoad")).toString();
                    recalc_ = full == QLatin1String("1") || full == QLatin1String("true");
                } else if (x.name() == QLatin1String("sheet")) {
                    TSheetRef ref;
                    ref.name = x.attributes().value(QLatin1String("name")).toString();
                    for (const auto& a : x.attributes())
                        if (a.name() == QLatin1String("id"))
                            ref.rid = a.value().toString();
                    refs << ref;
                }
            }
            if (x.hasError()) {
                error = SheetMsgDamaged();
                return false;
            }
        }
        QByteArray relsData;
        QHash<QString, QString> sheetParts;
        QString stringsPart, stylesPart;
        if (!readPart(RelsPartOf(workbook), relsData, error)) {
            if (error.isEmpty())
                error = SheetMsgDamaged();
            return false;
        }
        for (const auto& r : readRels(relsData)) {
            const QString target = ResolvePart(workbook, r.target);
            if (r.type.endsWith(kRelSheet))
                sheetParts.insert(r.id, target);
            else if (r.type.endsWith(kRelStrings))
                stringsPart = target;
            else if (r.type.endsWith(kRelStyles))
                stylesPart = target;
        }
        // Only worksheets: chart sheets hold no cells.
        for (const auto& ref : refs) {
            const auto it = sheetParts.constFind(ref.rid);
            if (it == sheetParts.constEnd())
                continue;
            sheets << ref.name;
            sheetNames_ << ref.name;
            parts_ << *it;
        }
        if (!stringsPart.isEmpty() && !loadStrings(stringsPart, sharedStringRoom(), error))
            return false;
        if (!stylesPart.isEmpty() && !loadStyles(stylesPart, error))
            return false;
        return true;
    }

    bool loadSheet(int index, TSheetCells& cells, QString& error) override
    {
        return SheetCellsFromRows(*this, index, cells, error);
    }

    // The worksheet part is parsed as it is inflated. Rows go to the sink as
    // they come until a formula has to be worked out; from there rows are
    // held to the end of the part, where the sheet's formulas are worked out
    // together. A sheet too big to hold so is read again for what it needs.
    bool readRows(int index, const TSheetRowSink& sink, QString& error) override
    {
        clearUnknown();
        if (index < 0 || index >= parts_.size()) {
            error = SheetMsgDamaged();
            return false;
        }
        sheet_ = index;
        TRead read(sink);
        read.net.setPump([this] { pump(); });
        // Pass 1: every cell; the values of those known are kept for formulas.
        TRow cur;
        bool stopped = false;
        int ordinal = 0;  // of the row in the part, which need not be its number's order
        bool ok = walk(index, error, [&](const TRawCell& raw) {
            if (raw.row != cur.row) {
                if (!finishRow(read, cur, error, stopped))
                    return false;
                cur.row = raw.row;
                cur.share = raw.share;
                ++ordinal;
            }
            TSheetCell cell;
            TXlsFormula formula;
            // Once the net is full a formula is not even read.
            quint8 how = settle(raw, cell, formula, read.net.full());
            if (how == kNet) {
                how = read.net.add(raw.row - 1, raw.col - 1, formula) ? kNet : kUnknown;
                if (!read.holdFrom)
                    read.holdFrom = ordinal;
            }
            // Once the net takes no more formulas, only the cells its own read
            // are of use to it.
            if (read.net.full() && !read.net.reads(raw.row - 1, raw.col - 1))
                ;
            else if (how == kKnown && SheetCellHolds(cell))
                read.keepValue(raw.row, raw.col, TXlsValue::FromCell(cell), cell.text.size());
            else if (how == kUnknown || how == kTooLong)
                read.keepValue(raw.row, raw.col, notKnown(how), 0);
            cur.add(raw, std::move(cell), how);
            return true;
        });
        ok = ok && error.isEmpty();  // no row refused on the way
        if (ok && !stopped)
            ok = finishRow(read, cur, error, stopped);
        if (!ok || stopped || !read.holdFrom)
            return ok || stopped;

        // The values the formulas read; pass 2 for those the first could not keep.
        for (auto it = read.values.cbegin(); it != read.values.cend(); ++it) {
            const int r = int(it.key() >> 32) - 1, c = int(quint32(it.key())) - 1;
            if (read.net.reads(r, c) && !read.net.contains(r, c))
                read.net.setValue(r, c, *it);
        }
        read.values = {};
        if (read.valuesFull)
            readAgain();
        if (read.valuesFull && !walk(index, error, [&](const TRawCell& raw) {
                const int r = raw.row - 1, c = raw.col - 1;
                TSheetCell cell;
                TXlsFormula formula;
                if (read.net.reads(r, c) && !read.net.contains(r, c)) {
                    const quint8 how = settle(raw, cell, formula);
                    read.net.setValue(r, c, how == kKnown ? TXlsValue::FromCell(cell) : notKnown(how));
                }
                return true;
            }))
            return false;
        if (!read.heldFull) {
            for (const TRow& held : std::as_const(read.held))
                if (!handRow(read, held, error))
                    return error.isEmpty();
            bool handed = true;
            const bool replayed = read.aside.replay([&](const TSheetRow& kept) {
                handed = handRow(read, FromKept(kept), error);
                return handed;
            });
            if (replayed)
                return handed || error.isEmpty();
            error = SheetMsgDamaged();
            return false;
        }
        // Pass 3: the rows not handed over yet, with the formulas' results.
        readAgain();
        read.held = {};
        cur = TRow();
        int seen = 0, seenRow = 0;
        ok = walk(index, error, [&](const TRawCell& raw) {
            if (raw.row != seenRow) {
                seenRow = raw.row;
                ++seen;
            }
            if (seen < read.holdFrom)
                return true;
            if (raw.row != cur.row && cur.row && !handRow(read, cur, error)) {
                stopped = error.isEmpty();
                return false;
            }
            if (raw.row != cur.row)
                cur = TRow{raw.row, raw.share, {}, {}};
            TSheetCell cell;
            TXlsFormula formula;
            quint8 how = settle(raw, cell, formula);
            if (how == kNet && !read.net.contains(raw.row - 1, raw.col - 1))
                how = kUnknown;
            cur.add(raw, std::move(cell), how);
            return true;
        });
        if (!ok || !error.isEmpty())
            return false;
        if (stopped)
            return true;
        return !cur.row || handRow(read, cur, error) || error.isEmpty();
    }

private:
    // How a cell's value is known: as read, from the sheet's formulas worked
    // out together, or not at all (counted and named).
    static constexpr quint8 kKnown = 0, kNet = 1, kUnknown = 2, kTooLong = 3;

    // Shared formulas of one read by their index: the first cell's text and
    // place, and the text read as a formula once it was needed.
    struct TShared {
        QString text;
        int row = 0, col = 0;
        bool parsed = false;
        bool valid = false;
        TFormulaText formula;
    };

    // A cell as the sheet part writes it, 1-based.
    struct TRawCell {
        int row = 0, col = 0;
        double share = 0;
        QString type;
        int style = 0;
        bool hasValue = false;  // a <v> element
        QString v;
        bool hasInline = false;
        QString inlineText;
        bool hasFormula = false;
        QString formulaKind;
        QString formula;           // its own text
        TShared* shared = nullptr;  // a shared formula's first cell, for the others
        bool tooLong = false;       // its text passes a cell's length (not kept)
    };

    // One row's cells: those known, and those that the formulas give or
    // that are not known.
    struct TRow {
        int row = 0;
        double share = 0;
        QVector<QPair<int, TSheetCell>> cells;
        struct TLater {
            int col;
            quint8 how;
            int style;
        };
        QVector<TLater> later;
        void add(const TRawCell& raw, TSheetCell cell, quint8 how)
        {
            if (how != kKnown)
                later.push_back({raw.col, how, raw.style});
            else if (SheetCellHolds(cell))
                cells.push_back({raw.col, std::move(cell)});
        }
        qint64 bytes() const
        {
            qint64 b = 64 + 12 * later.size();
            for (const auto& c : cells)
                b += 48 + 2 * c.second.text.size();
            return b;
        }
    };

    // What one read holds beside the row under way, within bounds of bytes.
    struct TRead {
        static constexpr qint64 kMaxValueBytes = 16LL << 20;
        static constexpr qint64 kMaxHeldBytes = 32LL << 20;
        static constexpr qint64 kMaxNetBytes = 48LL << 20;

        explicit TRead(const TSheetRowSink& s) : sink(s) {}
        const TSheetRowSink& sink;
        TFormulaNet net{kMaxNetBytes};
        int holdFrom = 0;  // the first row held (its place in the part, from 1), once a formula is to be worked out
        QHash<quint64, TXlsValue> values;
        qint64 valueBytes = 0;
        bool valuesFull = false;
        QVector<TRow> held;
        qint64 heldBytes = 0;
        // Rows held past kMaxHeldBytes, aside in a compact form; heldFull
        // when even that fails (the rows are then read again).
        TSheetRowStore aside;
        bool heldFull = false;

        void keepValue(int row, int col, const TXlsValue& v, qsizetype chars)
        {
            if (valuesFull)
                return;
            valueBytes += 64 + 2 * chars;
            if (valueBytes > kMaxValueBytes) {
                valuesFull = true;
                values = {};
                return;
            }
            values.insert((quint64(quint32(row)) << 32) | quint32(col), v);
        }
    };

    // The row under way is done: handed over, or held once formulas are to be
    // worked out; a new one begins. False with an error when the row is
    // refused, or with stopped set when the sink stopped the read.
    bool finishRow(TRead& read, TRow& row, QString& error, bool& stopped)
    {
        if (row.row) {
            if (!read.holdFrom) {
                if (!handRow(read, row, error)) {
                    stopped = error.isEmpty();
                    return false;
                }
            } else if (!read.heldFull) {
                read.heldBytes += row.bytes();
                if (read.heldBytes <= read.kMaxHeldBytes) {
                    read.held.push_back(std::move(row));
                } else if (!read.aside.add(ToKept(row))) {
                    read.heldFull = true;
                    read.held = {};
                    read.aside.clear();
                }
            }
        }
        row = TRow();
        return true;
    }

    // A held row as the store keeps it: the cells whose value is to come are
    // marks of their own kind, their style as the number.
    static constexpr int kLaterKind = 0x40;
    static TSheetRow ToKept(const TRow& r)
    {
        TSheetRow out;
        out.reset(r.row, r.share);
        for (const auto& [col, cell] : r.cells)
            out.set(col, cell);
        for (const TRow::TLater& l : r.later) {
            TSheetCell mark;
            mark.kind = TCellKind(kLaterKind + l.how);
            mark.number = l.style;
            out.set(l.col, std::move(mark));
        }
        return out;
    }
    static TRow FromKept(const TSheetRow& kept)
    {
        TRow r;
        r.row = kept.row();
        r.share = kept.readShare();
        for (int col : kept.columns()) {
            const TSheetCell& cell = kept.cell(col);
            if (int(cell.kind) >= kLaterKind)
                r.later.push_back({col, quint8(int(cell.kind) - kLaterKind), int(cell.number)});
            else
                r.cells.push_back({col, cell});
        }
        return r;
    }

    // The row to the sink, with what the formulas gave; false with an error
    // when its texts pass what a row holds, or with none when the sink stopped.
    bool handRow(TRead& read, const TRow& r, QString& error)
    {
        out_.reset(r.row, r.share);
        qsizetype chars = 0;
        for (const auto& [col, cell] : r.cells) {
            chars += cell.text.size();
            out_.set(col, cell);
        }
        for (const TRow::TLater& l : r.later) {
            TSheetCell cell;
            const TXlsValue v = l.how == kNet ? read.net.value(r.row - 1, l.col - 1) : notKnown(l.how);
            if (v.isTooLong()) {
                sayTooLong(r.row, l.col);
                continue;
            }
            if (v.kind == TXlsValue::Number)
                cell = numberCell(l.style, v.number);
            else
                cell = v.toCell();
            if (v.kind == TXlsValue::Unknown || (v.kind == TXlsValue::Number && cell.isEmpty())) {
                sayUnknown(sheetNames_.value(sheet_), r.row, l.col);
                continue;
            }
            chars += cell.text.size();
            out_.set(l.col, std::move(cell));
        }
        if (chars > kSheetMaxRowChars) {
            error = SheetMsgRowTooLong(r.row);
            return false;
        }
        return read.sink(out_);
    }

    // What a formula reading a cell not known takes.
    static TXlsValue notKnown(quint8 how)
    {
        return how == kTooLong ? TXlsValue{TXlsValue::Error, TXlsValue::TooLong, {}} : TXlsValue{TXlsValue::Unknown, 0, {}};
    }

    // A number in the cell's format; a date the workbook's date system cannot
    // show is no value.
    TSheetCell numberCell(int style, double d) const
    {
        const TCellKind kind = formats_.kind(style);
        if (kind == TCellKind::Number)
            return SheetNumberCell(d, formats_.zeros(style));
        return SheetSerialToDateTime(d, date1904_).isValid() ? SheetDateCell(d, date1904_, kind) : TSheetCell();
    }

    // The cell as read, or how its value is to be known. A formula is worked
    // out (kNet, with its tokens in formula) when its writer stored no result,
    // or stored what writers that work nothing out store: a number or boolean
    // for a formula that gives text, 0 for one that gives a cell's value (a
    // bare reference, IF). A formula that cannot be worked out goes to the
    // net too, so what reads it is not known either.
    quint8 settle(const TRawCell& raw, TSheetCell& cell, TXlsFormula& formula, bool netFull = false) const
    {
        if (raw.tooLong || (raw.type == QLatin1String("s") && sharedTooLong(raw.v))) {
            cell = TSheetCell();
            return kTooLong;
        }
        const bool numeric = raw.type.isEmpty() || raw.type == QLatin1String("n");
        const bool textual = raw.type == QLatin1String("str") || raw.type == QLatin1String("inlineStr");
        cell = makeCell(raw.type, raw.style, raw.v, raw.hasInline ? raw.inlineText : QString());
        // A date-styled number the date system cannot show.
        const bool lost = numeric && cell.isEmpty() && !raw.v.trimmed().isEmpty();
        if (!raw.hasFormula)
            return lost ? kUnknown : kKnown;
        if (recalc_) {
            if (!netFull)
                formulaTokens(raw, formula);
            return kNet;
        }
        const bool noResult = raw.hasValue ? raw.v.isEmpty() && !textual : !raw.hasInline;
        const bool zero = numeric && !noResult && raw.v.trimmed().toDouble() == 0;
        const bool placeholder = !noResult && (zero || raw.type == QLatin1String("b"));
        if (!noResult && !placeholder)
            return lost ? kUnknown : kKnown;
        if (noResult && netFull)
            return kNet;  // not known: the net takes no more
        const bool parsed = formulaTokens(raw, formula);
        if (noResult)
            return kNet;
        const TCellKind kind = parsed ? formula.resultKind() : TCellKind::Number;
        if (kind == TCellKind::Text || (zero && kind == TCellKind::Empty))
            return kNet;
        return lost ? kUnknown : kKnown;
    }

    // The formula of a cell as the evaluator takes it; false (and formula not
    // valid) when it is not one worked out here.
    bool formulaTokens(const TRawCell& raw, TXlsFormula& formula) const
    {
        const bool plain = raw.formulaKind.isEmpty() || raw.formulaKind == QLatin1String("normal") ||
                           raw.formulaKind == QLatin1String("shared");
        if (!plain)
            return false;
        if (!raw.shared) {
            TFormulaText f;
            return ParseFormulaText(raw.formula, sheetNames_.value(sheet_), f) && formula.setTokens(f.tokens);
        }
        TShared& s = *raw.shared;
        if (!s.parsed) {
            s.parsed = true;
            s.valid = ParseFormulaText(s.text, sheetNames_.value(sheet_), s.formula);
        }
        QVector<TFormulaToken> moved;
        return s.valid && MoveFormula(s.formula, raw.row - s.row, raw.col - s.col, moved) && formula.setTokens(moved);
    }

    // Every cell of a sheet part to onCell in the part's order, within the
    // bounds of the format and of markup; false with the error when the part
    // is damaged, or with none when onCell stopped the walk.
    bool walk(int index, QString& error, const std::function<bool(const TRawCell&)>& onCell)
    {
        error.clear();
        qint64 size = 0;
        zip_file_t* f = openPart(parts_.value(index), kSheetMaxStreamBytes, &size, error);
        if (!f) {
            if (error.isEmpty())
                error = SheetMsgDamaged();
            return false;
        }
        TZipPartDevice dev(f, kSheetMaxStreamBytes);
        QXmlStreamReader x(&dev);
        TMarkupBudget markup(kMarkupPerCell);
        QHash<int, TShared> shared;
        qint64 sharedChars = 0;
        int rowNo = 0;
        int lastRow = 0, lastCol = 0;
        // Rows may come in any order (LibreOffice reads a sheet stored
        // bottom up), but each row once and its cells in order.
        QBitArray rowTags(kSheetMaxRows + 1), cellRows(kSheetMaxRows + 1);
        int blanks = 0;
        TRawCell raw;
        while (!x.atEnd()) {
            dev.step();
            pump();
            if (!markup.holds(dev.done())) {
                error = SheetMsgMarkup();
                return false;
            }
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("row")) {
                const int r = x.attributes().value(QLatin1String("r")).toInt();
                rowNo = r > 0 ? r : rowNo + 1;
                if (rowNo > kSheetMaxRows) {
                    error = SheetMsgDamaged();
                    return false;
                }
                if (!rowTags.testBit(rowNo)) {
                    rowTags.setBit(rowNo);
                    markup.earnBytes(kMarkupPerRow);
                }
                blanks = 0;
                continue;
            }
            if (x.name() != QLatin1String("c"))
                continue;
            const auto attrs = x.attributes();
            raw = TRawCell();
            raw.row = std::max(rowNo, 1);
            raw.col = raw.row == lastRow ? lastCol + 1 : 1;
            parseRef(attrs.value(QLatin1String("r")), raw.row, raw.col);
            raw.type = attrs.value(QLatin1String("t")).toString();
            raw.style = attrs.value(QLatin1String("s")).toInt();
            int si = -1;
            while (x.readNextStartElement()) {
                if (x.name() == QLatin1String("v")) {
                    raw.hasValue = true;
                    raw.v = x.readElementText();
                } else if (x.name() == QLatin1String("is")) {
                    raw.inlineText = readRichText(x);
                    raw.hasInline = true;
                } else if (x.name() == QLatin1String("f")) {
                    raw.hasFormula = true;
                    raw.formulaKind = x.attributes().value(QLatin1String("t")).toString();
                    bool ok = false;
                    si = x.attributes().value(QLatin1String("si")).toInt(&ok);
                    si = ok ? si : -1;
                    raw.formula = x.readElementText();
                } else {
                    x.skipCurrentElement();
                }
            }
            if (x.hasError())
                break;
            // Each cell in a place of its own: a row's cells in order, a row once.
            if (raw.row < 1 || raw.row > kSheetMaxRows || raw.col < 1 || raw.col > kSheetMaxCols ||
                (raw.row == lastRow && raw.col <= lastCol) || (raw.row != lastRow && cellRows.testBit(raw.row))) {
                error = SheetMsgDamaged();
                return false;
            }
            cellRows.setBit(raw.row);
            lastRow = raw.row;
            lastCol = raw.col;
            const qsizetype written = raw.v.size() + raw.inlineText.size() + raw.formula.size();
            // A text longer than a cell holds is said, not kept; the rest is read.
            if (raw.v.size() > kSheetMaxCellChars || raw.inlineText.size() > kSheetMaxCellChars) {
                raw.tooLong = true;
                raw.v.clear();
                raw.inlineText.clear();
            }
            if (raw.formulaKind == QLatin1String("shared") && si >= 0) {
                auto it = shared.find(si);
                if (!raw.formula.isEmpty() && it == shared.end() && sharedChars + raw.formula.size() <= kMaxSharedFormulaChars) {
                    // Kept within a bound; past it the cells filled from it are not known.
                    sharedChars += raw.formula.size();
                    it = shared.insert(si, TShared{raw.formula, raw.row, raw.col, false, false, {}});
                }
                raw.shared = it != shared.end() ? &*it : nullptr;
            }
            // What the part writes of a cell with a value earns it markup.
            if (written > 0)
                markup.earn(1, written);
            else if (++blanks <= kBlanksEarningPerRow)
                markup.earnBytes(kMarkupPerBlank);
            raw.share = size > 0 ? std::min(1.0, double(dev.done()) / double(size)) : 1.0;
            if (!onCell(raw))
                return true;
        }
        if (x.hasError() || dev.failed()) {
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

    struct TRel {
        QString id, type, target;
    };

    static QVector<TRel> readRels(const QByteArray& data)
    {
        QVector<TRel> out;
        QXmlStreamReader x(data);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
                const auto a = x.attributes();
                if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    continue;
                out.push_back({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                               a.value(QLatin1String("Target")).toString()});
            }
        }
        return out;
    }

    // The part opened for reading; null with an empty error when it is
    // missing, with an error when the archive is damaged or the part too large.
    zip_file_t* openPart(const QString& name, qint64 limit, qint64* size, QString& error)
    {
        if (name.isEmpty())
            return nullptr;
        const QByteArray n = name.toUtf8();
        zip_int64_t idx = zip_name_locate(zip_, n.constData(), ZIP_FL_NOCASE);
        if (idx < 0)
            return nullptr;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(idx), 0, &st) != 0) {
            error = SheetMsgDamaged();
            return nullptr;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            error = SheetMsgEncrypted();
            return nullptr;
        }
        // Spreadsheet programs store or deflate; other methods are refused
        // before anything is inflated.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
            error = SheetMsgZipMethod();
            return nullptr;
        }
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit)) {
            error = SheetMsgDamaged();
            return nullptr;
        }
        if (size)
            *size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(idx), 0);
        if (!f)
            error = SheetMsgDamaged();
        return f;
    }

    // False with an empty error when the part is missing; with an error when
    // the archive is damaged or the part too large.
    bool readPart(const QString& name, QByteArray& out, QString& error)
    {
        out.clear();
        zip_file_t* f = openPart(name, kMaxSmallPartBytes, nullptr, error);
        if (!f)
            return false;
        char buf[65536];
        zip_int64_t got;
        TXmlBounds bounds;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0) {
            out.append(buf, int(got));
            if (out.size() > kMaxSmallPartBytes || !bounds.feed(buf, got)) {
                got = -1;
                break;
            }
        }
        zip_fclose(f);
        if (got < 0) {
            out.clear();
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

    // Text of <si> or <is>: plain <t>, or the <t> of each run; phonetic runs
    // left out. runs: how many pieces of it held text.
    static QString readRichText(QXmlStreamReader& x, int* runs = nullptr)
    {
        QString text;
        auto piece = [&] {
            const QString t = x.readElementText();
            if (runs && !t.isEmpty())
                ++*runs;
            text += t;
        };
        while (x.readNextStartElement()) {
            if (x.name() == QLatin1String("t")) {
                piece();
            } else if (x.name() == QLatin1String("r")) {
                while (x.readNextStartElement()) {
                    if (x.name() == QLatin1String("t"))
                        piece();
                    else
                        x.skipCurrentElement();
                }
            } else {
                x.skipCurrentElement();
            }
        }
        return DecodeXString(text);
    }

    // Streamed as the sheets are; no more strings than the sheets have room
    // to take, kept in one table.
    bool loadStrings(const QString& part, qint64 maxStrings, QString& error)
    {
        zip_file_t* f = openPart(part, kSheetMaxPartBytes, nullptr, error);
        if (!f)
            return error.isEmpty();
        // A string is read whole, however long, before it is found too long.
        TZipPartDevice dev(f, kSheetMaxPartBytes, kMaxStringBytes);
        QXmlStreamReader x(&dev);
        TMarkupBudget markup(kMarkupPerRun);
        while (!x.atEnd()) {
            dev.step();
            pump();
            if (!markup.holds(dev.done())) {
                error = SheetMsgMarkup();
                return false;
            }
            x.readNext();
            if (!x.isStartElement() || x.name() != QLatin1String("si"))
                continue;
            int runs = 0;
            const QString text = readRichText(x, &runs);
            // One longer than a cell holds keeps no characters: its cells are said.
            strings_.append(text);
            if (strings_.size() > maxStrings || strings_.chars() > kMaxSharedChars) {
                error = SheetMsgDamaged();
                return false;
            }
            markup.earn(runs, text.size());
        }
        if (x.hasError() || dev.failed()) {
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

    // Whether a cell's shared string index names one too long for a cell.
    bool sharedTooLong(const QString& v) const
    {
        bool ok = false;
        const int i = v.toInt(&ok);
        return ok && i >= 0 && i < strings_.size() && strings_.tooLong(i);
    }

    // How many shared strings the sheets could take at most, by their size.
    qint64 sharedStringRoom() const
    {
        qint64 bytes = 0;
        for (const QString& part : parts_) {
            const zip_int64_t idx = zip_name_locate(zip_, part.toUtf8().constData(), ZIP_FL_NOCASE);
            zip_stat_t st;
            zip_stat_init(&st);
            if (idx < 0 || zip_stat_index(zip_, zip_uint64_t(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                return kMaxSharedStrings;
            bytes += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(kSheetMaxStreamBytes)));
        }
        return std::min<qint64>(kMaxSharedStrings, bytes / kSharedCellBytes);
    }

    bool loadStyles(const QString& part, QString& error)
    {
        QByteArray data;
        if (!readPart(part, data, error))
            return error.isEmpty();
        QXmlStreamReader x(data);
        bool inCellXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement() && x.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("numFmt")) {
                formats_.define(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                x.attributes().value(QLatin1String("formatCode")).toString());
            } else if (x.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                formats_.addStyle(x.attributes().value(QLatin1String("numFmtId")).toInt());
            }
        }
        if (x.hasError()) {
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

    static void parseRef(QStringView ref, int& row, int& col)
    {
        if (ref.isEmpty())
            return;
        int i = 0;
        while (i < ref.size() && ref[i].isLetter())
            ++i;
        const int c = SheetColumnNumber(ref.left(i).toString());
        bool ok = false;
        const int r = ref.mid(i).toInt(&ok);
        if (c > 0 && ok) {
            row = r;
            col = c;
        } else {
            row = -1;  // refused by the caller
        }
    }

    TSheetCell makeCell(const QString& type, int style, const QString& v, const QString& inlineText) const
    {
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = v.toInt(&ok);
            return ok && i >= 0 && i < strings_.size() ? SheetTextCell(strings_.at(i)) : TSheetCell();
        }
        if (type == QLatin1String("inlineStr"))
            return SheetTextCell(inlineText);
        if (type == QLatin1String("str"))
            return SheetTextCell(DecodeXString(v));
        // An error value holds nothing, as in every reader.
        if (type == QLatin1String("e"))
            return TSheetCell();
        if (type == QLatin1String("b")) {
            TSheetCell c;
            if (v.isEmpty())
                return c;
            c.kind = TCellKind::Bool;
            c.number = v.trimmed() == QLatin1String("1") ? 1 : 0;
            c.text = c.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            return c;
        }
        if (type == QLatin1String("d")) {
            QDateTime dt = QDateTime::fromString(v, Qt::ISODate);
            if (!dt.isValid())
                return SheetTextCell(v);
            TSheetCell c;
            c.kind = dt.time() == QTime(0, 0) ? TCellKind::Date : TCellKind::DateTime;
            c.number = QDate(1899, 12, 30).daysTo(dt.date()) + QTime(0, 0).msecsTo(dt.time()) / 86400000.0;
            c.text = dt.toString(c.kind == TCellKind::Date ? QStringLiteral("yyyy-MM-dd")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            return c;
        }
        if (v.isEmpty())
            return TSheetCell();
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        if (!ok)
            return SheetTextCell(v);
        return numberCell(style, d);
    }

    zip_t* zip_ = nullptr;
    QStringList parts_;
    QStringList sheetNames_;
    // Of the read under way and the last one.
    int sheet_ = 0;
    TSheetRow out_;
    TSheetStrings strings_;
    TSheetNumberFormats formats_;
    bool date1904_ = false;
    bool recalc_ = false;  // stored results are no results
};

}  // namespace

std::unique_ptr<TSheetSource> NewXlsxSource() { return std::make_unique<TXlsxSource>(); }
