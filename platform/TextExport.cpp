#include "platform/TextExport.h"
#include "platform/FileModes.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

QString KeepNumberAsText(const QString& value)
{
    if (value.size() > 5 && (value[0] == u'0' || value[0] == u'1'))
        return QLatin1Char('\'') + value;
    return value;
}

QString QuoteCsvValue(const QString& value, const QString& separator)
{
    if (!value.contains(separator) && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString q = value;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + q + u'"';
}

namespace {

void AppendLine(QString& out, const QStringList& values, const TTextExportOptions& o, bool protect)
{
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0 && !o.separatorAfterEach)
            out += o.separator;
        const QString v = protect ? KeepNumberAsText(values[i]) : values[i];
        out += o.quoteValues ? QuoteCsvValue(v, o.separator) : v;
        if (o.separatorAfterEach)
            out += o.separator;
    }
    out += o.lineBreak;
}

}  // namespace

QString FormatTextExport(const QStringList& captions, const QList<QStringList>& rows,
                         const TTextExportOptions& options)
{
    QString out;
    if (options.captionLine)
        AppendLine(out, captions, options, false);
    for (const QStringList& r : rows)
        AppendLine(out, r, options, options.keepNumbersAsText);
    return out;
}

bool WriteTextExport(const QString& path, const QStringList& captions, const TTextRowFeed& rows,
                     const TTextExportOptions& options, QString* error)
{
    if (!QStringEncoder(options.encoding.constData()).isValid()) {
        if (error)
            *error = QStringLiteral("不支持的文字编码：") + QString::fromLatin1(options.encoding);
        return false;
    }
    auto cannotWrite = [&] {
        if (error)
            *error = QStringLiteral("无法写入文件：") + path;
        return false;
    };
    // Whole lines go out in pieces; a piece the encoding cannot hold whole
    // sends the file round again as UTF-8.
    for (const bool utf8 : {false, true}) {
        QStringEncoder enc(options.encoding.constData());
        QStringDecoder dec(options.encoding.constData());
        TFileWriter out(path);
        if (!out.Open())
            return cannotWrite();
        QFile& f = out.File();
        bool writeFailed = false;
        bool unencodable = false;
        QString piece;
        auto flush = [&] {
            if (piece.isEmpty() || writeFailed || unencodable)
                return;
            const QByteArray bytes = utf8 ? piece.toUtf8() : QByteArray(enc.encode(piece));
            if (!utf8 && options.utf8WhenUnencodable && QString(dec.decode(bytes)) != piece) {
                unencodable = true;
                return;
            }
            writeFailed = f.write(bytes) != bytes.size();
            piece.clear();
        };
        if (utf8)
            writeFailed = f.write("\xEF\xBB\xBF", 3) != 3;
        if (options.captionLine)
            AppendLine(piece, captions, options, false);
        rows([&](const QStringList& r) {
            if (unencodable || writeFailed)
                return;
            AppendLine(piece, r, options, options.keepNumbersAsText);
            if (piece.size() >= (1 << 16))
                flush();
        });
        flush();
        if (unencodable) {
            out.Cancel();
            continue;
        }
        if (writeFailed || !out.Commit())
            return cannotWrite();
        return true;
    }
    return cannotWrite();
}

bool WriteTextExport(const QString& path, const QStringList& captions, const QList<QStringList>& rows,
                     const TTextExportOptions& options, QString* error)
{
    return WriteTextExport(
        path, captions,
        [&rows](const std::function<void(const QStringList&)>& put) {
            for (const QStringList& r : rows)
                put(r);
        },
        options, error);
}
