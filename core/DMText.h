// Number lists from text files and their duplicate removal (the files are read
// directly; nothing of them reaches statement text).
#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// The first field (F1) of every line of a text file: fields are separated by
// commas, a field may be enclosed in double quotes, blanks around it are dropped,
// empty lines are skipped. maxLength > 0 cuts each value to that many characters
// (the number importers keep 15). The lines are read one at a time as
// ForEachTextLine reads them (platform/CsvReader.h), and handed over; onValue
// returns false to stop. False with the user's message in error when the file
// cannot be read, is not a regular file or is not text.
bool ForEachFirstField(const QString& path, const std::function<bool(const QString&)>& onValue, QString* error,
                       int maxLength = 15);
// The same over text already in memory.
QStringList FirstColumnOfText(const QString& text, int maxLength = 15);

// A number list, each number once. A repeat is dropped as the number is added,
// that is once it is complete (a landline with the "0" put in front), so two
// spellings of one number give one entry. Every number import keeps its lists so.
class TNumberList {
public:
    // False (nothing added) for a number already there.
    bool add(const QString& number);
    const QStringList& numbers() const { return numbers_; }
    qsizetype size() const { return numbers_.size(); }

private:
    QStringList numbers_;
    QSet<QString> seen_;
};
// The most numbers a number file gives.
inline constexpr int kNumberFileMaxNumbers = 1048576;
QString NumberFileTooManyText();

// Removes repeated values keeping the first of each (the row with the lowest id).
QStringList RemoveDuplicates(const QStringList& values);
// The values occurring more than once with their counts, sorted by value (the
// "group by ... having count(*) > 1" check of number lists).
QList<QPair<QString, int>> DuplicateCounts(const QStringList& values);
