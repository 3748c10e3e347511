#include "core/DMText.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <stdexcept>

QString DecodeTextFile(const QByteArray& data)
{
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? QString(gbk(bytes)) : QString::fromLatin1(bytes);
}

static QString firstField(const QString& line)
{
    const QString l = line.trimmed();
    if (l.startsWith(QLatin1Char('"'))) {
        QString out;
        for (int i = 1; i < l.size(); ++i) {
            if (l[i] == QLatin1Char('"')) {
                if (i + 1 < l.size() && l[i + 1] == QLatin1Char('"')) {
                    out += QLatin1Char('"');
                    ++i;
                    continue;
                }
                break;
            }
            out += l[i];
        }
        return out.trimmed();
    }
    return l.section(QLatin1Char(','), 0, 0).trimmed();
}

QStringList FirstColumnOfText(const QString& text, int maxLength)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QString v = firstField(line);
        if (v.isEmpty())
            continue;
        if (maxLength > 0)
            v = v.left(maxLength);
        out << v;
    }
    return out;
}

QStringList ReadFirstColumn(const QString& path, int maxLength)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + f.errorString()).toStdString());
    return FirstColumnOfText(DecodeTextFile(f.readAll()), maxLength);
}

QStringList RemoveDuplicates(const QStringList& values)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& v : values)
        if (!seen.contains(v)) {
            seen.insert(v);
            out << v;
        }
    return out;
}

QList<QPair<QString, int>> DuplicateCounts(const QStringList& values)
{
    QMap<QString, int> counts;
    for (const QString& v : values)
        ++counts[v];
    QList<QPair<QString, int>> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > 1)
            out.append({it.key(), it.value()});
    return out;
}
