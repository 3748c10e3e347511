// The gateway speaks the Chinese Windows code page (GBK); inside, all text is UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);

// A user's text file that is not Unicode is read as GB18030: GBK text is
// GB18030 too, and only GB18030 holds every character (¥, 𠀀). What goes to
// the gateway stays GBK.
inline constexpr const char kLocalTextCodec[] = "GB18030";
QString FromLocalCodePage(const QByteArray& bytes);
