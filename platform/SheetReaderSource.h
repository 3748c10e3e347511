// Backends of TSheetReader, one per file format.
#pragma once

#include "platform/SheetReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

// A cell's place as the user reads it: "第 2 行第 3 列" (1-based).
QString SheetCellPlace(int row, int col);

class TSheetSource {
public:
    virtual ~TSheetSource() = default;
    // Fills the sheet list; false with a user message in error.
    virtual bool open(const QString& path, QStringList& sheets, QString& error) = 0;
    virtual bool loadSheet(int index, TSheetCells& cells, QString& error) = 0;
    // Hands the sheet's rows to the sink in ascending row order (empty rows
    // may be left out) without keeping the sheet; false with error when the
    // file is damaged. The default loads the whole sheet first, which suits a
    // format bounded in size.
    virtual bool readRows(int index, const TSheetRowSink& sink, QString& error);
    // Text files count their range from A1.
    virtual bool anchoredAtA1() const { return false; }
    // Cells of the last read whose value could not be worked out (formulas
    // a writer stored no result of), and the names of the first of them.
    int unknownCells() const { return unknown_; }
    QStringList unknownCellNames() const { return unknownNames_; }
    // Cells of the last read whose text passes kSheetMaxCellChars (a text, a
    // shared string, a formula's result): read as empty; the places
    // ("第 2 行第 3 列") are of the first of them.
    int longTextCells() const { return long_; }
    QStringList longTextCellNames() const { return longNames_; }
    // Times the last read went through the sheet's part again after its
    // first pass (to work formulas out of a sheet too big to hold).
    int readsAgain() const { return again_; }

    // The reader's pump, for the reads to come.
    void setPump(TSheetPump pump) { pump_.set(std::move(pump)); }

protected:
    // For every record, token or piece a read goes through, and while
    // formulas are worked out: the reader's pump runs about every 30 ms.
    void pump() { pump_.tick(); }
    // A cell of the read under way whose value is not known (row and column
    // 1-based); only the first are named.
    void sayUnknown(const QString& sheet, int row, int col)
    {
        if (++unknown_ <= kUnknownNames)
            unknownNames_ << sheet + u'!' + SheetColumnName(col) + QString::number(row);
    }
    // A cell of the read under way whose text is too long for a cell.
    void sayTooLong(int row, int col)
    {
        if (++long_ <= kUnknownNames)
            longNames_ << SheetCellPlace(row, col);
    }
    void readAgain() { ++again_; }
    // At the start of every read.
    void clearUnknown()
    {
        again_ = 0;
        unknown_ = 0;
        unknownNames_.clear();
        long_ = 0;
        longNames_.clear();
    }

private:
    static constexpr int kUnknownNames = 20;
    TSheetPumpClock pump_;
    int unknown_ = 0;
    QStringList unknownNames_;
    int long_ = 0;
    QStringList longNames_;
    int again_ = 0;
};

// The rows of cells held whole, in order; only the cells present are visited.
// withEmptyRows: the empty rows inside the range are handed over too.
bool SheetRowsOfCells(const TSheetCells& cells, const TSheetRowSink& sink, bool withEmptyRows);

// loadSheet of a source that streams: its rows collected into the cells.
bool SheetCellsFromRows(TSheetSource& source, int index, TSheetCells& cells, QString& error);

// Whether bytes begin with the first record of an Excel 2.x-4.0 file (a bare
// record stream, or the stream inside an OLE2 file).
bool SheetIsOldExcel(QByteArrayView head);

std::unique_ptr<TSheetSource> NewXlsSource();
std::unique_ptr<TSheetSource> NewXlsxSource();
std::unique_ptr<TSheetSource> NewCsvSource();

// Spreadsheet serial day number to a date and time (1900 or 1904 system).
QDateTime SheetSerialToDateTime(double serial, bool date1904);
// A cell of a date/time kind from a serial value.
TSheetCell SheetDateCell(double serial, bool date1904, TCellKind kind);
// Whether a number format code shows a date and/or a time (the first section
// decides); and the same for the built-in formats a workbook names by number.
TCellKind SheetFormatKind(const QString& code);
TCellKind SheetBuiltinFormatKind(int id);
// The digits a number format fills with leading zeros ("000000" shows 10000
// as 010000, as postcodes and numbers without their 0 are kept); 0 for a
// format that fills none.
int SheetFormatZeros(const QString& code);
// A number rounded to a whole one as spreadsheets round it, filled with
// leading zeros to zeros digits ("-005").
QString SheetZeroPadded(double v, int zeros);
// Number cell with its display text; zeros as SheetFormatZeros gives them.
TSheetCell SheetNumberCell(double v, int zeros = 0);
TSheetCell SheetTextCell(const QString& text);
TSheetCell SheetBoolCell(bool value);  // "TRUE" / "FALSE", number 1 / 0

// The number formats of a workbook's cell styles, by the style's number:
// whether its numbers show as dates or times, and the leading zeros it fills.
class TSheetNumberFormats {
public:
    // A format the workbook defines by its code; a later one of the same id stands.
    void define(int id, const QString& code) { defined_.insert(id, {SheetFormatKind(code), SheetFormatZeros(code)}); }
    // The next style, naming a format defined or built in.
    void addStyle(int id) { styles_ << defined_.value(id, {SheetBuiltinFormatKind(id), 0}); }
    // Of a style the workbook lacks: a plain number.
    TCellKind kind(int style) const { return has(style) ? styles_[style].kind : TCellKind::Number; }
    int zeros(int style) const { return has(style) ? styles_[style].zeros : 0; }

private:
    struct TFormat {
        TCellKind kind = TCellKind::Number;
        int zeros = 0;
    };
    bool has(int style) const { return style >= 0 && style < styles_.size(); }
    QHash<int, TFormat> defined_;
    QVector<TFormat> styles_;
};

// A workbook's shared strings: short ones in one block of characters (a
// table of millions stays close to the size of its characters), long ones
// each in a block of its own that every cell naming it shares. One longer
// than a cell holds (kSheetMaxCellChars) keeps no characters: its cells read
// as empty and are said.
class TSheetStrings {
public:
    void clear();
    void append(const QString& s);
    int size() const { return int(from_.size()); }
    // Characters kept, of the strings within a cell's length.
    qsizetype chars() const { return chars_.size() + ownChars_; }
    bool tooLong(int i) const { return size_[i] == kTooLong; }
    QString at(int i) const;

private:
    static constexpr quint32 kOwn = 0x80000000u;
    static constexpr quint32 kTooLong = 0x40000000u;
    static constexpr qsizetype kOwnBlockChars = 256;
    QString chars_;
    QVector<quint32> from_;
    QVector<quint32> size_;
    QVector<QString> own_;
    qsizetype ownChars_ = 0;
};

// The user's message for a row whose text passes kSheetMaxRowChars.

QString SheetMsgRowTooLong(int row);

// Limits against damaged or hostile files.
inline constexpr int kSheetMaxRows = 1048576;
inline constexpr int kSheetMaxCols = 16384;
// Characters of one cell, and of all the text of one row a reader holds.
inline constexpr int kSheetMaxCellChars = 32767;
inline constexpr qsizetype kSheetMaxRowChars = qsizetype(1) << 22;
inline constexpr qint64 kSheetMaxPartBytes = 256LL * 1024 * 1024;
// Text read as a stream (a CSV file, a worksheet part) is not held whole.
inline constexpr qint64 kSheetMaxStreamBytes = 4LL * 1024 * 1024 * 1024;
// Markup a sheet part may hold beyond what its cells with a value need.
inline constexpr qint64 kSheetFreeMarkupBytes = 16LL * 1024 * 1024;
