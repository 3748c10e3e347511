// Readable Qt values in test failure messages.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

inline void PrintTo(const QMap<int, int>& m, std::ostream* os)
{
    *os << '{';
    for (auto it = m.begin(); it != m.end(); ++it)
        *os << it.key() << ':' << it.value() << ' ';
    *os << '}';
}
