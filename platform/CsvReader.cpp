#include "platform/CsvReader.h"
#include "platform/Gbk.h"
#include "platform/PickedFile.h"
#include "platform/SheetReaderSource.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool IsValidUtf8(const QByteArray& b)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = dec.decode(b);  // decoding runs on conversion
    Q_UNUSED(s);
    return !dec.hasError();
}

}  // namespace

bool LooksLikeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    return !bytes.contains('\0');
}

QString DecodeLocalText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec.decode(bytes.mid(2));
    }
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return FromLocalCodePage(bytes);
}

namespace {

// The CSV field rules as a state machine fed in pieces, so a file is parsed
// as it is read. Lines are counted as a text editor shows them.
class TCsvParser {
public:
    // bounded: fields past the sheet's last column are dropped, and a field
    // or record longer than a sheet holds stops the parse (failure()).
    explicit TCsvParser(QChar delimiter, bool bounded = false) : delim_(delimiter), bounded_(bounded) {}

    template <class F>
    void feed(QStringView text, F&& onRecord)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n && failure_.isEmpty()) {
            const QChar c = text[i];
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == u'\n') {
                    see(c);
                    ++i;
                    continue;
                }
            }
            if (quoted_) {
                if (pendingQuote_) {
                    pendingQuote_ = false;
                    if (c == u'"') {
                        append(u"\"");
                        prevCr_ = false;
                        ++i;
                        continue;
                    }
                    quoted_ = false;  // the quote closed the quoted part
                    continue;
                }
                // Up to the next quote in one piece; line breaks are counted.
                qsizetype j = i;
                while (j < n && text[j] != u'"') {
                    see(text[j]);
                    ++j;
                }
                append(text.mid(i, j - i));
                if (j < n) {
                    pendingQuote_ = true;
                    prevCr_ = false;
                }
                i = j + 1;
                continue;
            }
            if (c == u'"' && field_.isEmpty()) {
                quoted_ = true;
                quoteLine_ = line_;
                any_ = true;
                prevCr_ = false;
                ++i;
            } else if (c == delim_) {
                endField();
                any_ = true;
                prevCr_ = false;
                ++i;
            } else if (c == u'\r' || c == u'\n') {
                see(c);
                pendingCr_ = c == u'\r';
                endField();
                onRecord(std::as_const(record_));
                endRecord();
                ++i;
            } else {
                // Plain text up to the next special character; a quote inside
                // an unquoted field is kept as it stands.
                qsizetype j = i + 1;
                while (j < n) {
                    const QChar d = text[j];
                    if (d == delim_ || d == u'\r' || d == u'\n')
                        break;
                    ++j;
                }
                append(text.mid(i, j - i));
                any_ = true;
                prevCr_ = false;
                i = j;
            }
        }
    }

    // The last record; false when the file ends inside a quoted field.
    template <class F>
    bool finish(F&& onRecord)
    {
        if (pendingQuote_) {
            pendingQuote_ = false;
            quoted_ = false;
        }
        const bool closed = !quoted_;
        if (failure_.isEmpty() && (any_ || !field_.isEmpty())) {
            endField();
            onRecord(std::as_const(record_));
        }
        endRecord();
        return closed;
    }

    int quoteLine() const { return quoteLine_; }
    // The user's message for a bound passed; empty while none is.
    const QString& failure() const { return failure_; }

private:
    void append(QStringView part)
    {
        if (bounded_ && field_.size() + part.size() > kSheetMaxCellChars) {
            failure_ = quoted_ ? QStringLiteral("文件已损坏：第 %1 行开始的带引号字段超过 %2 个字符（可能缺少结束的引号）")
                                     .arg(quoteLine_)
                                     .arg(kSheetMaxCellChars)
                               : QStringLiteral("文件已损坏：第 %1 行有超过 %2 个字符的字段").arg(line_).arg(kSheetMaxCellChars);
            return;
        }
        if (bounded_ && recordChars_ + part.size() > kSheetMaxRowChars) {
            failure_ = SheetMsgRowTooLong(line_);
            return;
        }
        recordChars_ += part.size();
        if (!bounded_ || record_.size() < kSheetMaxCols)
            field_ += part;
    }

    void endField()
    {
        if (!bounded_ || record_.size() < kSheetMaxCols)
            record_ << field_;
        field_.clear();
    }

    void endRecord()
    {
        record_.clear();
        field_.clear();
        any_ = false;
        recordChars_ = 0;
    }

    // Every character that may end a line passes here; CR LF is one break.
    void see(QChar c)
    {
        if (c == u'\r') {
            ++line_;
            prevCr_ = true;
            return;
        }
        if (c == u'\n' && !prevCr_)
            ++line_;
        prevCr_ = false;
    }

    QChar delim_;
    bool bounded_;
    QString failure_;
    qsizetype recordChars_ = 0;
    QStringList record_;
    QString field_;
    bool quoted_ = false;
    bool pendingQuote_ = false;  // a quote inside a quoted part, maybe doubled
    bool pendingCr_ = false;     // CR ended a record; a following LF belongs to it
    bool prevCr_ = false;
    bool any_ = false;           // the record has started
    int line_ = 1;
    int quoteLine_ = 0;
};

}  // namespace

QList<QStringList> ParseCsv(const QString& text, QChar delimiter, int* openQuoteLine)
{
    QList<QStringList> records;
    TCsvParser p(delimiter);
    auto add = [&records](const QStringList& r) { records << r; };
    p.feed(text, add);
    const bool closed = p.finish(add);
    if (openQuoteLine)
        *openQuoteLine = closed ? 0 : p.quoteLine();
    return records;
}

QString CsvMsgOpenQuote(int line)
{
    return QStringLiteral("文件已损坏：第 %1 行开始的带引号字段没有结束的引号").arg(line);
}

namespace {

// A text file's bytes in pieces, decoded as DecodeLocalText decides over the
// whole file, so no reader holds the file or its text whole.
class TTextPieces {
public:
    enum class Check { Text, CannotOpen, TooLarge, Binary, ReadError };

    // One pass over the bytes: text or not, and the encoding; tick runs
    // between the pieces of that pass. CannotOpen with the user's message in
    // error().
    Check open(const QString& path, qint64 maxBytes, const std::function<void()>& tick = {})
    {
        tick_ = tick;
        path_ = path;
        QFile f;
        if (!OpenPickedFile(f, path, &error_))
            return Check::CannotOpen;
        if (f.size() > maxBytes)
            return Check::TooLarge;
        size_ = f.size();
        return detect(f);
    }

    // Reads from the start again; false when the file cannot be opened.
    bool rewind()
    {
        file_.close();
        done_ = skip_;
        tail_.clear();
        dec_ = local_ ? QStringDecoder(kLocalTextCodec) : QStringDecoder(fixed_);
        if (!OpenPickedFile(file_, path_, &error_))
            return false;
        if (file_.seek(skip_))
            return true;
        error_ = SheetMsgCannotOpen(path_);
        return false;
    }

    // The next decoded piece; false at the end or when a read fails (failed()).
    bool next(QString& piece)
    {
        buf_.resize(kCsvReadPiece);
        const qint64 got = file_.read(buf_.data(), buf_.size());
        failed_ = got < 0;
        if (got < 0)
            return false;
        if (got == 0) {
            // The decoder still holds a character cut off by the end of the
            // file: it reads as the whole-file decoder reads it.
            piece = flush();
            return !piece.isEmpty();
        }
        done_ += got;
        const QByteArrayView bytes(buf_.constData(), got);
        tail_ = (tail_ + bytes.last(std::min<qsizetype>(4, bytes.size())).toByteArray()).right(4);
        piece = latin1_ ? QString::fromLatin1(bytes) : QString(dec_.decode(bytes));
        return true;
    }

    bool failed() const { return failed_; }
    const QString& error() const { return error_; }
    double share() const { return size_ > 0 ? double(done_) / double(size_) : 1.0; }

private:
    Check detect(QFile& f)
    {
        QByteArray buf(kCsvReadPiece, Qt::Uninitialized);
        qint64 got = f.read(buf.data(), buf.size());
        if (got < 0)
            return Check::ReadError;
        const QByteArray head = buf.left(got);
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            skip_ = 2;
            fixed_ = head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
            return Check::Text;
        }
        const bool bom = head.startsWith("\xEF\xBB\xBF");
        skip_ = bom ? 3 : 0;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QByteArray tail;  // the last bytes, for a sequence cut off at the end
        bool valid = true;
        while (got > 0) {
            const QByteArrayView bytes(buf.constData(), got);
            if (bytes.contains('\0'))
                return Check::Binary;
            if (!bom && valid) {
                const QString s = utf8.decode(bytes);
                valid = !utf8.hasError();
            }
            tail = (tail + bytes.last(std::min<qsizetype>(4, bytes.size())).toByteArray()).right(4);
            if (tick_)
                tick_();
            got = f.read(buf.data(), buf.size());
        }
        if (got < 0)
            return Check::ReadError;
        if (bom || (valid && !EndsInsideUtf8Sequence(tail)))
            return Check::Text;
        local_ = QStringDecoder(kLocalTextCodec).isValid();
        latin1_ = !local_;
        return Check::Text;
    }

    // Bytes at the end of tail that begin a UTF-8 sequence they do not finish.
    static int CutUtf8Bytes(const QByteArray& tail)
    {
        for (int back = 1; back <= tail.size(); ++back) {
            const uchar c = uchar(tail[tail.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;  // continuation byte
            const int need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            return back < need ? back : 0;
        }
        return 0;
    }
    static bool EndsInsideUtf8Sequence(const QByteArray& tail) { return CutUtf8Bytes(tail) > 0; }

    // What the decoder holds back at the end of the file, as DecodeLocalText
    // gives it: a cut UTF-8 sequence shows as replacement characters; the
    // other decoders it uses drop a cut character.
    QString flush()
    {
        if (local_ || latin1_ || fixed_ != QStringConverter::Utf8)
            return QString();
        const QByteArray cut = tail_.right(CutUtf8Bytes(tail_));
        tail_.clear();
        return QString::fromUtf8(cut);
    }

    QString path_;
    qint64 size_ = 0;
    qint64 done_ = 0;
    int skip_ = 0;  // byte-order mark
    QStringConverter::Encoding fixed_ = QStringConverter::Utf8;
    bool local_ = false;  // not Unicode: the local code page
    bool latin1_ = false;
    QFile file_;
    QStringDecoder dec_;
    QByteArray buf_;
    QByteArray tail_;  // the last bytes read
    bool failed_ = false;
    std::function<void()> tick_;
    QString error_;
};

}  // namespace

QString TextMsgLineTooLong(int line)
{
    return QStringLiteral("文件已损坏：第 %1 行超过 %2 个字符").arg(line).arg(kTextMaxLineChars);
}

bool ForEachTextLine(const QString& path, const std::function<bool(const QString&)>& onLine, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    TTextPieces in;
    switch (in.open(path, kSheetMaxPartBytes)) {
    case TTextPieces::Check::Text:
        break;
    case TTextPieces::Check::CannotOpen:
        return fail(in.error());
    case TTextPieces::Check::Binary:
        return fail(QStringLiteral("文件不是文本文件"));
    default:
        return fail(SheetMsgDamaged());
    }
    if (!in.rewind())
        return fail(in.error());
    QString line;
    int lineNo = 0;
    bool afterCr = false;
    bool heldEmptyFirst = false;  // a file of one line break alone holds no line
    bool stop = false;
    auto endLine = [&] {
        ++lineNo;
        if (lineNo == 1 && line.isEmpty()) {
            heldEmptyFirst = true;
            return;
        }
        if (heldEmptyFirst) {
            heldEmptyFirst = false;
            stop = !onLine(QString());
        }
        if (!stop)
            stop = !onLine(line);
        line.clear();
    };
    QString piece;
    while (!stop && in.next(piece)) {
        qsizetype i = 0;
        const qsizetype n = piece.size();
        while (i < n && !stop) {
            const QChar c = piece[i];
            if (c == u'\r' || c == u'\n') {
                if (!(c == u'\n' && afterCr))
                    endLine();
                afterCr = c == u'\r';
                ++i;
                continue;
            }
            afterCr = false;
            if (heldEmptyFirst) {
                heldEmptyFirst = false;
                stop = !onLine(QString());
                if (stop)
                    break;
            }
            qsizetype j = i + 1;
            while (j < n && piece[j] != u'\r' && piece[j] != u'\n')
                ++j;
            if (line.size() + (j - i) > kTextMaxLineChars)
                return fail(TextMsgLineTooLong(lineNo + 1));
            line += QStringView(piece).mid(i, j - i);
            i = j;
        }
    }
    if (in.failed())
        return fail(SheetMsgDamaged());
    if (!stop && !line.isEmpty())
        onLine(line);
    return true;
}

bool ReadTextLines(const QString& path, QStringList& lines, QString* error)
{
    lines.clear();
    const bool ok = ForEachTextLine(path, [&lines](const QString& l) { return lines << l, true; }, error);
    if (!ok)
        lines.clear();
    return ok;
}

namespace {

class TCsvSource : public TSheetSource {
public:
    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        switch (in_.open(path, kSheetMaxStreamBytes, [this] { pump(); })) {
        case TTextPieces::Check::Text:
            break;
        case TTextPieces::Check::CannotOpen:
            error = in_.error();
            return false;
        default:
            error = SheetMsgDamaged();
            return false;
        }
        path_ = path;
        sheets << QFileInfo(path).completeBaseName();
        return true;
    }

    bool loadSheet(int index, TSheetCells& cells, QString& error) override
    {
        return SheetCellsFromRows(*this, index, cells, error);
    }

    bool anchoredAtA1() const override { return true; }

    bool readRows(int, const TSheetRowSink& sink, QString& error) override
    {
        if (!in_.rewind()) {
            error = in_.error();
            return false;
        }
        TCsvParser parser(u',', true);
        TSheetRow row;
        int records = 0;
        bool stop = false;
        bool tooMany = false;
        double share = 0;
        auto onRecord = [&](const QStringList& fields) {
            pump();
            if (stop)
                return;
            if (++records > kSheetMaxRows) {
                tooMany = stop = true;
                return;
            }
            row.reset(records, share);
            for (int c = 0; c < fields.size() && c < kSheetMaxCols; ++c)
                row.set(c + 1, SheetTextCell(fields[c]));
            if (!sink(row))
                stop = true;
        };
        QString piece;
        while (!stop && parser.failure().isEmpty() && in_.next(piece)) {
            pump();
            share = in_.share();
            parser.feed(piece, onRecord);
        }
        if (in_.failed()) {
            error = SheetMsgDamaged();
            return false;
        }
        if (!parser.failure().isEmpty()) {
            error = parser.failure();
            return false;
        }
        if (!stop && !parser.finish(onRecord)) {
            error = CsvMsgOpenQuote(parser.quoteLine());
            return false;
        }
        if (tooMany) {
            error = SheetMsgDamaged();
            return false;
        }
        return true;
    }

private:
    QString path_;
    TTextPieces in_;
};

}  // namespace

std::unique_ptr<TSheetSource> NewCsvSource() { return std::make_unique<TCsvSource>(); }
