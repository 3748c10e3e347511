// Number lists from text files and their duplicate removal (the files are read
// directly; nothing of them reaches statement text).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The first field (F1) of every line of a text file: fields are separated by
// commas, a field may be enclosed in double quotes, blanks around it are dropped,
// empty lines are skipped. UTF-8 (with or without BOM) when the bytes are valid
// UTF-8, else GBK. maxLength > 0 cuts each value to that many characters (the
// number importers keep 15). Throws std::runtime_error when the file cannot be read.
QStringList ReadFirstColumn(const QString& path, int maxLength = 15);
// The same over text already in memory.
QStringList FirstColumnOfText(const QString& text, int maxLength = 15);
// Decodes file bytes as above.
QString DecodeTextFile(const QByteArray& data);

// Removes repeated values keeping the first of each (the row with the lowest id).
QStringList RemoveDuplicates(const QStringList& values);
// The values occurring more than once with their counts, sorted by value (the
// "group by ... having count(*) > 1" check of number lists).
QList<QPair<QString, int>> DuplicateCounts(const QStringList& values);
