// Real pictures for the tests, of a given size where one is asked for: the bytes
// after a picture's end are padding that every decoder leaves alone.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline QByteArray PictureBytes(const char* format, int size = 0, int w = 8, int h = 8)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    if (size > out.size())
        out += QByteArray(size - out.size(), 'p');
    return out;
}
inline QByteArray JpegPicture(int size = 0) { return PictureBytes("JPEG", size); }
// Qt writes no GIF: a 1x1 one made by hand.
inline QByteArray GifPicture(int size = 0)
{
    QByteArray out = QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19) +
                     QByteArray(",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15) + ';';
    if (size > out.size())
        out += QByteArray(size - out.size(), 'p');
    return out;
}
inline QByteArray PngPicture(int size = 0) { return PictureBytes("PNG", size); }
