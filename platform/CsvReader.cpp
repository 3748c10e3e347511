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

QList<QStringList> ParseCsv(const QString& text, QChar delimiter)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;      // inside a quoted part
    bool anyInRecord = false; // the record has started
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            anyInRecord = true;
        } else if (c == delimiter) {
            record << field;
            field.clear();
            anyInRecord = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            anyInRecord = false;
        } else {
            // A quote inside an unquoted field is kept as it stands.
            field += c;
            anyInRecord = true;
        }
    }
    if (anyInRecord || !field.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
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

class TCsvSource : public TSheetSource {
public:
    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            error = SheetMsgCannotOpen(path);
            return false;
        }
        if (f.size() > kSheetMaxPartBytes) {
            error = SheetMsgDamaged();
            return false;
        }
        const QByteArray bytes = f.readAll();
        if (!LooksLikeText(bytes)) {
            error = SheetMsgDamaged();
            return false;
        }
        records_ = ParseCsv(DecodeLocalText(bytes));
        if (records_.size() > kSheetMaxRows) {
            error = SheetMsgDamaged();
            return false;
        }
        sheets << QFileInfo(path).completeBaseName();
        return true;
    }

    bool loadSheet(int, TSheetCells& cells, QString&) override
    {
        for (int r = 0; r < records_.size(); ++r) {
            const QStringList& rec = records_[r];
            for (int c = 0; c < rec.size() && c < kSheetMaxCols; ++c)
                cells.set(r + 1, c + 1, SheetTextCell(rec[c]));
        }
        cells.anchorAtA1();
        return true;
    }

private:
    QList<QStringList> records_;
};

}  // namespace

std::unique_ptr<TSheetSource> NewCsvSource() { return std::make_unique<TCsvSource>(); }
