#include "platform/CsvReader.h"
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
    QStringDecoder gbk("GBK");
    if (!gbk.isValid())
        return QString::fromLatin1(bytes);
    return gbk.decode(bytes);
}

namespace {

// The CSV field rules as a state machine fed in pieces, so a file is parsed
// as it is read. Lines are counted as a text editor shows them.
class TCsvParser {
public:
    explicit TCsvParser(QChar delimiter) : delim_(delimiter) {}

    template <class F>
    void feed(QStringView text, F&& onRecord)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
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
                        field_ += u'"';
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
                field_ += text.mid(i, j - i);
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
                record_ << field_;
                field_.clear();
                any_ = true;
                prevCr_ = false;
                ++i;
            } else if (c == u'\r' || c == u'\n') {
                see(c);
                pendingCr_ = c == u'\r';
                record_ << field_;
                onRecord(std::as_const(record_));
                record_.clear();
                field_.clear();
                any_ = false;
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
                field_ += text.mid(i, j - i);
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
        if (any_ || !field_.isEmpty()) {
            record_ << field_;
            onRecord(std::as_const(record_));
        }
        record_.clear();
        field_.clear();
        any_ = false;
        return closed;
    }

    int quoteLine() const { return quoteLine_; }

private:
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

bool ReadTextLines(const QString& path, QStringList& lines, QString* error)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = SheetMsgCannotOpen(path);
        return false;
    }
    if (f.size() > kSheetMaxPartBytes) {
        if (error)
            *error = SheetMsgDamaged();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (!LooksLikeText(bytes)) {
        if (error)
            *error = QStringLiteral("文件不是文本文件");
        return false;
    }
    QString text = DecodeLocalText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    return true;
}

namespace {

// How a CSV file's bytes are read, decided once over the whole file as
// DecodeLocalText decides it.
struct TCsvEncoding {
    int skip = 0;  // byte-order mark
    QStringConverter::Encoding fixed = QStringConverter::Utf8;
    bool gbk = false;
    bool latin1 = false;
};

class TCsvSource : public TSheetSource {
public:
    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            error = SheetMsgCannotOpen(path);
            return false;
        }
        if (f.size() > kSheetMaxStreamBytes) {
            error = SheetMsgDamaged();
            return false;
        }
        if (!detect(f, error))
            return false;
        path_ = path;
        size_ = f.size();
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
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(enc_.skip)) {
            error = SheetMsgCannotOpen(path_);
            return false;
        }
        QStringDecoder dec = decoder();
        TCsvParser parser(u',');
        TSheetRow row;
        int records = 0;
        bool stop = false;
        bool tooMany = false;
        double share = 0;
        auto onRecord = [&](const QStringList& fields) {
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
        QByteArray buf(kCsvReadPiece, Qt::Uninitialized);
        qint64 done = enc_.skip;
        while (!stop) {
            const qint64 got = f.read(buf.data(), buf.size());
            if (got < 0) {
                error = SheetMsgDamaged();
                return false;
            }
            if (got == 0)
                break;
            done += got;
            share = size_ > 0 ? double(done) / double(size_) : 1.0;
            const QByteArrayView bytes(buf.constData(), got);
            if (enc_.latin1)
                parser.feed(QString::fromLatin1(bytes), onRecord);
            else
                parser.feed(QString(dec.decode(bytes)), onRecord);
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
    QStringDecoder decoder() const
    {
        if (enc_.gbk)
            return QStringDecoder("GBK");
        return QStringDecoder(enc_.fixed);
    }

    // Text or not, and its encoding, from one pass over the bytes.
    bool detect(QFile& f, QString& error)
    {
        QByteArray buf(kCsvReadPiece, Qt::Uninitialized);
        qint64 got = f.read(buf.data(), buf.size());
        if (got < 0) {
            error = SheetMsgDamaged();
            return false;
        }
        const QByteArray head = buf.left(got);
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            enc_.skip = 2;
            enc_.fixed = head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
            return true;
        }
        const bool bom = head.startsWith("\xEF\xBB\xBF");
        enc_.skip = bom ? 3 : 0;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QByteArray tail;  // the last bytes, for a sequence cut off at the end
        bool valid = true;
        while (got > 0) {
            const QByteArrayView bytes(buf.constData(), got);
            if (bytes.contains('\0')) {
                error = SheetMsgDamaged();
                return false;
            }
            if (!bom && valid) {
                const QString s = utf8.decode(bytes);
                valid = !utf8.hasError();
            }
            tail = (tail + bytes.last(std::min<qsizetype>(4, bytes.size())).toByteArray()).right(4);
            got = f.read(buf.data(), buf.size());
        }
        if (got < 0) {
            error = SheetMsgDamaged();
            return false;
        }
        if (bom)
            return true;
        if (valid && !EndsInsideUtf8Sequence(tail))
            return true;
        enc_.gbk = QStringDecoder("GBK").isValid();
        enc_.latin1 = !enc_.gbk;
        return true;
    }

    static bool EndsInsideUtf8Sequence(const QByteArray& tail)
    {
        for (int back = 1; back <= tail.size(); ++back) {
            const uchar c = uchar(tail[tail.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;  // continuation byte
            const int need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            return back < need;
        }
        return false;
    }

    QString path_;
    qint64 size_ = 0;
    TCsvEncoding enc_;
};

}  // namespace

std::unique_ptr<TSheetSource> NewCsvSource() { return std::make_unique<TCsvSource>(); }
