#include "core/DMText.h"

#include "platform/CsvReader.h"

#include <QHash>
#include <QMap>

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

static QString firstFieldCut(const QString& line, int maxLength)
{
    const QString v = firstField(line);
    return maxLength > 0 ? v.left(maxLength) : v;
}

QStringList FirstColumnOfText(const QString& text, int maxLength)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString v = firstFieldCut(line, maxLength);
        if (!v.isEmpty())
            out << v;
    }
    return out;
}

bool ForEachFirstField(const QString& path, const std::function<bool(const QString&)>& onValue, QString* error,
                       int maxLength)
{
    return ForEachTextLine(
        path,
        [&](const QString& line) {
            const QString v = firstFieldCut(line, maxLength);
            return v.isEmpty() || onValue(v);
        },
        error);
}

bool TNumberList::add(const QString& number)
{
    if (seen_.contains(number))
        return false;
    seen_.insert(number);
    numbers_ << number;
    return true;
}

QString NumberFileTooManyText()
{
    return QStringLiteral("文件中的号码超过 %1 个，请分成几个文件导入").arg(kNumberFileMaxNumbers);
}

QStringList RemoveDuplicates(const QStringList& values)
{
    TNumberList kept;
    for (const QString& v : values)
        kept.add(v);
    return kept.numbers();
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
