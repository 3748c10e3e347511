// Writes legacy .xls workbooks (BIFF8 records in an OLE2 compound file) with
// text and number cells; every grid export of the program goes through it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <vector>

class TXlsWriter {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxCols = 256;

    // Adds a sheet and returns its index. The name is made legal for a
    // sheet (no []:*?/\, at most 31 characters, unique).
    int addSheet(const QString& name);
    int sheetCount() const { return int(sheets_.size()); }
    QString sheetName(int sheet) const;

    // Rows and columns from 1. False when outside the format's limits.
    bool setText(int sheet, int row, int col, const QString& text);
    bool setNumber(int sheet, int row, int col, double value);
    // Numbers (int, double, ...) become number cells, everything else text;
    // null and empty values leave the cell blank.
    bool setValue(int sheet, int row, int col, const QVariant& value);

    // Writes the workbook; false with a message when the file cannot be written.
    bool save(const QString& path, QString* error = nullptr) const;
    // The Workbook stream as it is written into the compound file.
    QByteArray workbookStream() const;

private:
    struct TCell {
        bool isNumber = false;
        double number = 0;
        QString text;
    };
    struct TSheet {
        QString name;
        std::map<quint32, TCell> cells;  // key: row-1 << 8 | col-1, in row order
    };
    bool put(int sheet, int row, int col, TCell cell);

    std::vector<TSheet> sheets_;
};

// A grid to an .xls file: a caption row, then the rows. Rows past the
// format's limit continue on further sheets (caption row repeated).
bool ExportGridToXls(const QString& path, const QStringList& captions, const QList<QVariantList>& rows,
                     QString* error = nullptr, const QString& sheetName = QStringLiteral("Sheet1"));
