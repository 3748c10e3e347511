// Grid export to delimited text in the local code page (GBK), as the
// program's text exports and the CSV contact export write it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct TTextExportOptions {
    QString separator = QStringLiteral("\t");
    // Each value followed by the separator (the tab export), or separators
    // only between values (CSV).
    bool separatorAfterEach = true;
    bool captionLine = true;
    // Values a spreadsheet would turn into numbers (first character "0" or
    // "1", longer than 5) get a leading "'".
    bool keepNumbersAsText = false;
    QString lineBreak = QStringLiteral("\r\n");
    QByteArray encoding = "GBK";
    // RFC 4180: a value holding the separator, '"' or a line break is quoted,
    // inner quotes doubled.
    bool quoteValues = false;
    // Text that the encoding cannot hold whole is written as UTF-8 with a
    // byte-order mark instead of losing characters.
    bool utf8WhenUnencodable = false;
};

// The RFC 4180 form of one value.
QString QuoteCsvValue(const QString& value, const QString& separator = QStringLiteral(","));

// The "'" rule of keepNumbersAsText for one value.
QString KeepNumberAsText(const QString& value);

// The text as it is written (before encoding).
QString FormatTextExport(const QStringList& captions, const QList<QStringList>& rows,
                         const TTextExportOptions& options = {});
// Hands every row to put, in order; it may be asked more than once (when the
// text turns out not to fit the encoding, the file is written again as UTF-8).
using TTextRowFeed = std::function<void(const std::function<void(const QStringList&)>& put)>;

// Writes the file as the rows come (the old file stays until the new one is
// complete); false with a message when it cannot be written.
bool WriteTextExport(const QString& path, const QStringList& captions, const TTextRowFeed& rows,
                     const TTextExportOptions& options = {}, QString* error = nullptr);
bool WriteTextExport(const QString& path, const QStringList& captions, const QList<QStringList>& rows,
                     const TTextExportOptions& options = {}, QString* error = nullptr);
