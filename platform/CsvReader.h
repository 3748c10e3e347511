// Delimited text files: decoding of the local text encodings and the CSV
// field rules (quoted fields, doubled quotes, line breaks inside quotes).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Text of a file written by a Windows program or by us: UTF-8 with or without
// a byte-order mark, UTF-16 with a byte-order mark, else the local code page
// (GB18030, which GBK files are too).
QString DecodeLocalText(const QByteArray& bytes);
// False when the bytes hold NUL characters outside UTF-16 text: a binary file.
bool LooksLikeText(const QByteArray& bytes);

// Records of CSV text; a last line break does not start a record. A text that
// ends inside a quoted field keeps the rest in that field; openQuoteLine then
// gets the line (from 1) where the field began, else 0.
QList<QStringList> ParseCsv(const QString& text, QChar delimiter = u',', int* openQuoteLine = nullptr);
// A CSV file is read and decoded in pieces of this many bytes.
inline constexpr qint64 kCsvReadPiece = 1 << 20;
// The user's message for a file that ends inside a quoted field.
QString CsvMsgOpenQuote(int line);

// Lines of a text file (CR LF, LF or CR), decoded as above; false when the
// file cannot be read, is not a regular file or is not text.
bool ReadTextLines(const QString& path, QStringList& lines, QString* error = nullptr);
// The same lines handed over one at a time as they are read, none kept; a
// line longer than kTextMaxLineChars fails the read. onLine returns false to
// stop (true). False with error set as above.
bool ForEachTextLine(const QString& path, const std::function<bool(const QString&)>& onLine,
                     QString* error = nullptr);
inline constexpr int kTextMaxLineChars = 32767;
QString TextMsgLineTooLong(int line);
