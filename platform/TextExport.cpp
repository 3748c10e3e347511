#include "platform/TextExport.h"

#include <QSaveFile>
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

bool WriteTextExport(const QString& path, const QStringList& captions, const QList<QStringList>& rows,
                     const TTextExportOptions& options, QString* error)
{
    QStringEncoder enc(options.encoding.constData());
    if (!enc.isValid()) {
        if (error)
            *error = QStringLiteral("不支持的文字编码：") + QString::fromLatin1(options.encoding);
        return false;
    }
    const QString text = FormatTextExport(captions, rows, options);
    QByteArray bytes = enc.encode(text);
    if (options.utf8WhenUnencodable && QStringDecoder(options.encoding.constData()).decode(bytes) != text)
        bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件：") + path;
        return false;
    }
    return true;
}
