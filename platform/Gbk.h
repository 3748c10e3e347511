// The gateway speaks the Chinese Windows code page (GBK); inside, all text is UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
