#include "platform/TextExport.h"

#include <QSaveFile>
#include <QStringEncoder>

QString KeepNumberAsText(const QString& value)
{
    if (value.size() > 5 && (value[0] == u'0' || value[0] == u'1'))
        return QLatin1Char('\'') + value;
    return value;
}

namespace {

void AppendLine(QString& out, const QStringList& values, const TTextExportOptions& o, bool protect)
{
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0 && !o.separatorAfterEach)
            out += o.separator;
        out += protect ? KeepNumberAsText(values[i]) : values[i];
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
    const QByteArray bytes = enc.encode(FormatTextExport(captions, rows, options));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件：") + path;
        return false;
    }
    return true;
}
