#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray ToGbk(const QString& text)
{
    QStringEncoder enc("GBK");
    if (!enc.isValid())
        return text.toLocal8Bit();
    return enc.encode(text);
}

QString FromGbk(const QByteArray& bytes)
{
    QStringDecoder dec("GBK");
    if (!dec.isValid())
        return QString::fromLocal8Bit(bytes);
    return dec.decode(bytes);
}

QString FromLocalCodePage(const QByteArray& bytes)
{
    QStringDecoder dec(kLocalTextCodec);
    if (!dec.isValid())
        return FromGbk(bytes);
    return dec.decode(bytes);
}
