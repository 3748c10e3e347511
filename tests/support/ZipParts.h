// Zip archives of generated parts for tests: a part of a gigabyte is made as
// it is compressed and never sits in memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// head, then body repeated to repeatBytes, then tail.
struct TPart {
    QString name = {};
    QByteArray head = {};
    QByteArray body = {};
    qint64 repeatBytes = 0;
    QByteArray tail = {};
    int method = 8;  // zip compression method: 8 deflate, 0 stored, 12 bzip2

    qint64 size() const { return head.size() + repeatBytes + tail.size(); }
    // The bytes from pos on, at most max; how many.
    qint64 read(qint64 pos, char* out, qint64 max) const;
};

// False (with a test failure) when the archive cannot be written.
bool WriteZipParts(const QString& path, const QList<TPart>& parts);
// The same archive deflated at the highest level as a bomb is: a run of
// bodies is deflated once and its bytes written again and again, so a part
// of gigabytes is written in a moment (repeatBytes whole bodies, every part
// under 4 GiB; method is not looked at).
bool WriteZipPartsDeflated(const QString& path, const QList<TPart>& parts);

// A workbook of one worksheet "S" with shared strings (the sheet part and the
// strings part as given; an empty strings part gets an empty table). A bomb
// is deflated as tightly as such files are, so gigabytes fit in megabytes.
inline const QByteArray kXlsxSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
inline const QByteArray kXlsxSheetTail = "</sheetData></worksheet>";
inline const QByteArray kXlsxSstHead = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
bool WriteXlsx(const QString& path, TPart sheet, TPart strings = {}, bool bomb = false, const QByteArray& sheetName = "S");
// The same workbook as a whole package, with its content types and the
// package's relationships, as other programs need to open it.
bool WriteXlsxPackage(const QString& path, TPart sheet, TPart strings = {});
// Rows from row 1 as openpyxl lays them out: texts inline, numbers as such,
// and "=..." a formula whose result is not stored. Each row: column letters
// and what the cell holds.
QByteArray XlsxRows(const QList<QList<QPair<QByteArray, QByteArray>>>& rows);
