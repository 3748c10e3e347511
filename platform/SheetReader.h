// Reads spreadsheets for every import: .xls (libgsf + BIFF records), .xlsx (libzip + Qt XML)
// and .csv. Cells are addressed by their real row and column (1-based), so a
// sheet whose data starts in column B reads column B as column 2.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

enum class TCellKind { Empty, Text, Number, Date, DateTime, Time, Bool };

struct TSheetCell {
    TCellKind kind = TCellKind::Empty;
    // Display text: numbers without exponent ("13800138000"), filled with
    // the leading zeros of a format of zeros ("010000"), dates as
    // "YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS", times as "HH:MM:SS",
    // booleans as "TRUE"/"FALSE".
    QString text;
    double number = 0;  // Number and Bool cells

    bool isEmpty() const { return kind == TCellKind::Empty; }
    bool isNumber() const { return kind == TCellKind::Number; }
    bool isDate() const { return kind == TCellKind::Date || kind == TCellKind::DateTime; }
    // Date, DateTime and Time cells; invalid for the rest.
    QDateTime toDateTime() const;
};

// Bounds of the cells holding a value; rows and columns are 1-based.
struct TUsedRange {
    int firstRow = 1;
    int firstCol = 1;
    int lastRow = 0;
    int lastCol = 0;

    bool isEmpty() const { return lastRow < firstRow || lastCol < firstCol; }
    int rowCount() const { return isEmpty() ? 0 : lastRow - firstRow + 1; }
    int colCount() const { return isEmpty() ? 0 : lastCol - firstCol + 1; }
    bool startsAtColumnA() const { return firstCol == 1; }
    // Absolute address as a spreadsheet shows it, e.g. "$B$3:$C$6".
    QString address() const;
};

enum class TSheetFormat { None, Xls, Xlsx, Csv };

// Cells of one sheet, kept sparse.
class TSheetCells {
public:
    void set(int row, int col, const TSheetCell& cell);
    const TSheetCell& at(int row, int col) const;
    TUsedRange usedRange() const { return range_; }
    void clear();
    // The range is counted from A1 (text files have no offset of their own).
    void anchorAtA1();
    int count() const { return int(cells_.size()); }
    // Where cells are, sorted by row, then column: row << 32 | column.
    QVector<quint64> positions() const;

private:
    static quint64 key(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }
    QHash<quint64, TSheetCell> cells_;
    TUsedRange range_;
};

// One row as a streaming read hands it over: its real row number and its
// cells by real column (1-based). The reader reuses it for the next row.
class TSheetRow {
public:
    int row() const { return row_; }
    const TSheetCell& cell(int col) const;
    QString text(int col) const { return cell(col).text; }
    // Last column with a cell slot; cells beyond it are empty.
    int lastCol() const { return used_; }
    // The columns holding a cell, in the order they were set.
    const QVector<int>& columns() const { return cols_; }
    // Share of the sheet read when the row came, 0 to 1 (for progress).
    double readShare() const { return share_; }

    // Filled by the sources.
    void reset(int row, double share = 0);
    void set(int col, TSheetCell cell);

private:
    int row_ = 0;
    int used_ = 0;
    double share_ = 0;
    QVector<TSheetCell> cells_;
    QVector<int> cols_;
};
// Returns false to stop the read.
using TSheetRowSink = std::function<bool(const TSheetRow&)>;
// Called again and again while a read is under way, so the window's thread
// can paint (the forms run pending events in it).
using TSheetPump = std::function<void()>;

// Calls a pump about every 30 ms of work; cheap enough to tick for every
// record, token or row (the clock is looked at every 64 ticks).
class TSheetPumpClock {
public:
    static constexpr qint64 kEveryMs = 30;
    void set(TSheetPump pump) { pump_ = std::move(pump); }
    void tick()
    {
        if (pump_ && (++ticks_ & 63) == 0)
            pumpIfDue();
    }

private:
    void pumpIfDue();
    TSheetPump pump_;
    qint64 last_ = -1;
    quint32 ticks_ = 0;
    bool pumping_ = false;
};

// Whether a cell counts for the used range.
bool SheetCellHolds(const TSheetCell& cell);

// Whole: every cell of the active sheet is kept and readable by cell().
// Head: the used range is that of the whole sheet, and the cells of its first
// kSheetHeadRows rows are kept (a preview); every row is kept aside in a
// compact form (in memory, then in a temporary file), so the import after the
// preview reads no file again (unless it changed meanwhile), whatever its size.
enum class TSheetLoad { Whole, Head };
inline constexpr int kSheetHeadRows = 2;

class TSheetSource;
class TSheetRowStore;

class TSheetReader {
public:
    TSheetReader();
    ~TSheetReader();
    TSheetReader(const TSheetReader&) = delete;
    TSheetReader& operator=(const TSheetReader&) = delete;

    // Opens a workbook and selects its first sheet. The format comes from the
    // file's content (.xls and .xlsx), else from a non-spreadsheet extension
    // (read as CSV). On failure returns false with errorText() set for the
    // user, and nothing is readable.
    bool open(const QString& path, TSheetLoad load = TSheetLoad::Whole);
    // Opens a file for a streaming read of one sheet (0-based) with no preview
    // pass: nothing is read before readRows(), usedRange() stays empty.
    bool openForRows(const QString& path, int sheet);
    void close();
    bool isOpen() const;
    QString errorText() const { return error_; }
    TSheetFormat format() const { return format_; }
    QString fileName() const { return path_; }
    // Kept across files: every read pumps through it.
    void setPump(TSheetPump pump);

    // Worksheets in workbook order; a CSV file is one sheet named after the file.
    QStringList sheetNames() const { return sheets_; }
    int sheetCount() const { return int(sheets_.size()); }
    // Makes a sheet the active one (0-based); false with errorText() when it
    // cannot be read.
    bool selectSheet(int index);
    int activeSheet() const { return active_; }

    // Of the active sheet.
    TUsedRange usedRange() const { return range_; }
    const TSheetCell& cell(int row, int col) const { return cells_.at(row, col); }
    QString text(int row, int col) const { return cells_.at(row, col).text; }
    // Cells kept in memory for cell() and text(); whether the reader holds
    // the whole sheet's rows, in memory or aside (then readRows() reads no file).
    int keptCells() const { return cells_.count(); }
    bool keptWhole() const { return load_ == TSheetLoad::Whole || whole_; }
    // How many times the rows of the file were read since it was opened.
    int fileReads() const { return fileReads_; }
    // Cells of the last read (a sheet selected, rows read) whose value could
    // not be worked out: formulas whose writer stored no usable result, and
    // dates the file's date system cannot show. They read as empty; the names
    // ("Sheet1!B3") are of the first of them.
    int unknownCells() const;
    QStringList unknownCellNames() const;
    // Cells of the last read whose text passes a cell's 32,767 characters
    // (a text, a shared string, a formula's result): they read as empty, and
    // the rest of the file is read; the places ("第 2 行第 3 列") are of the
    // first of them.
    int longTextCells() const;
    QStringList longTextCellNames() const;

    // Hands every row of the active sheet's used range to the sink in order,
    // empty rows inside the range included, without keeping them in memory
    // (rows a file stores out of order are put in order). A file that turns
    // out damaged on the way gives false with errorText() set (the sink may
    // have seen rows before: a caller that writes must undo them); the reader
    // stays open. A sink returning false stops the read (true).
    bool readRows(const TSheetRowSink& sink) const;

private:
    void fail(const QString& text);
    bool openSource(const QString& path);
    bool scanHead(int index, QString& err);
    // The rows of the active sheet from the file into rows_; rows with a cell only.
    bool keepRows(int index, QString& err, const TSheetRowSink& also) const;
    // The file as it was when its cells were kept.
    QString stamp() const;
    void takeUnknownCells() const;

    std::unique_ptr<TSheetSource> source_;
    TSheetFormat format_ = TSheetFormat::None;
    QString path_;
    mutable QString error_;
    QStringList sheets_;
    int active_ = -1;
    TSheetLoad load_ = TSheetLoad::Whole;
    TSheetPump pump_;
    mutable TSheetPumpClock rowPump_;
    TSheetCells cells_;
    TUsedRange range_;
    // A preview's rows with a cell, kept aside.
    std::unique_ptr<TSheetRowStore> rows_;
    mutable bool whole_ = false;  // rows_ holds the whole sheet
    mutable QString stamp_;
    mutable int unknown_ = 0;
    mutable QStringList unknownNames_;
    mutable int long_ = 0;
    mutable QStringList longNames_;
    mutable int fileReads_ = 0;
};

// User-facing messages of the reader.
QString SheetMsgDamaged();    // damaged or not a spreadsheet
QString SheetMsgEncrypted();  // protected by a password
QString SheetMsgOldExcel();   // Excel 2.x-4.0, which no reader here takes
QString SheetMsgZipMethod();  // a part compressed in a way no spreadsheet program writes
QString SheetMsgMarkup();     // far more markup than the cells holding a value need
QString SheetMsgCannotOpen(const QString& path);

// Column letters: 1 -> "A", 27 -> "AA"; and back (0 for bad input).
QString SheetColumnName(int col);
int SheetColumnNumber(const QString& letters);
// Number text without exponent and without trailing zeros.
QString SheetNumberText(double v);
