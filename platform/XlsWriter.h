// Writes legacy .xls workbooks (BIFF8 records in an OLE2 compound file) with
// text and number cells; every grid export of the program goes through it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Writes a workbook as its rows come, without holding them: cells in
// ascending (row, column) order on the newest sheet, sheets one after another.
// Cell records wait in a temporary file; each distinct text is kept once for
// the shared-string table that heads the workbook. The bytes are those
// TXlsWriter writes for the same cells.
class TXlsRowWriter {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxCols = 256;
    static constexpr int MaxText = 32767;  // characters of one cell; longer texts are cut there

    TXlsRowWriter();
    ~TXlsRowWriter();
    TXlsRowWriter(const TXlsRowWriter&) = delete;
    TXlsRowWriter& operator=(const TXlsRowWriter&) = delete;

    // Adds a sheet (its name made legal and unique as TXlsWriter does); the
    // following cells go to it.
    int addSheet(const QString& name);
    int sheetCount() const;
    // False outside the format's limits, before any sheet, or at or before
    // the sheet's last cell. Empty texts and null values leave a blank.
    bool setText(int row, int col, const QString& text);
    bool setNumber(int row, int col, double value);
    bool setValue(int row, int col, const QVariant& value);

    bool save(const QString& path, QString* error = nullptr);
    QByteArray workbookStream();
    // Text cells longer than MaxText, which the workbook holds cut.
    int cutCells() const { return cut_; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> d_;
    int cut_ = 0;
};

class TXlsWriter {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxCols = 256;
    static constexpr int MaxText = TXlsRowWriter::MaxText;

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
    // Text cells longer than MaxText, which the workbook holds cut.
    int cutCells() const;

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
    void feed(TXlsRowWriter& w) const;

    std::vector<TSheet> sheets_;
};

// Hands every row of a grid to put, in order.
using TGridRowFeed = std::function<void(const std::function<void(const QVariantList&)>& put)>;

// A grid to an .xls file: a caption row, then the rows. Rows past the
// format's limit continue on further sheets (caption row repeated). *cutCells
// gets the number of cells cut at MaxText.
bool ExportGridToXls(const QString& path, const QStringList& captions, const TGridRowFeed& rows,
                     QString* error = nullptr, const QString& sheetName = QStringLiteral("Sheet1"),
                     int* cutCells = nullptr);
bool ExportGridToXls(const QString& path, const QStringList& captions, const QList<QVariantList>& rows,
                     QString* error = nullptr, const QString& sheetName = QStringLiteral("Sheet1"),
                     int* cutCells = nullptr);
