// Workbooks built record by record, as a writer of .xls lays them out, so a
// test shows a layout without a file made elsewhere. BIFF8 unless said.
#pragma once

#include "TempHome.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Little-endian values and strings.
QByteArray U16(quint16 v);
QByteArray U32(quint32 v);
QByteArray F64(double v);
QByteArray Utf16(const QString& s);
// Strings: 16-bit count, flags, characters (UTF-16 or 8-bit).
QByteArray Wide(const QString& s);
QByteArray Narrow(const QByteArray& s);
// A sheet name of BOUNDSHEET: 8-bit count, flags, UTF-16.
QByteArray SheetName8(const QString& s);

// A record: type, size, data.
QByteArray Rec(quint16 type, const QByteArray& payload);
// The most data a record holds.
inline constexpr int kMaxRecord = 8224;
// A record's data cut into the record and CONTINUE records at the sizes
// given (the last size repeats), the bytes simply going on, as Gnumeric
// continues a cell's text (a character may be cut).
QByteArray CutRecords(quint16 type, const QByteArray& data, const QList<int>& sizes = {kMaxRecord});
// Row, column and format of a cell record.
QByteArray Cell(int row, int col, int xf);
QByteArray Bof(quint16 version, quint16 kind);
quint32 RkInt(qint32 v);
quint32 RkFloat(double v);

// A FORMULA record: the cached result (8 bytes), then the tokens.
QByteArray Formula(int row, int col, int xf, const QByteArray& result, const QByteArray& tokens = QByteArray());
// The cached result of a special kind: 0 text, 1 boolean, 2 error, 3 empty text.
QByteArray FormulaSpecial(quint8 type, quint8 value);
inline const QByteArray kStoredZero = QByteArray(8, '\0');

// Formula tokens as a spreadsheet program stores them.
QByteArray TStr(const QString& s);
QByteArray TInt(quint16 v);
QByteArray TNum(double v);
QByteArray TRef(int row, int col);
QByteArray TFuncVar(int args, quint16 id);
QByteArray TFunc(quint16 id);
QByteArray TOp(quint8 op);
// The first cell of a shared formula, and a reference relative to the cell.
QByteArray TExp(int row, int col);
QByteArray TRefN(int rows, int cols);
QByteArray SharedFormula(int firstRow, int lastRow, int firstCol, int lastCol, const QByteArray& tokens);
// IF(condition, yes, no) with its jumps.
QByteArray TIf(const QByteArray& condition, const QByteArray& yes, const QByteArray& no);
inline const QByteArray kAdd = QByteArray(1, '\x03'), kMul = QByteArray(1, '\x05'), kDiv = QByteArray(1, '\x06'),
                        kJoin = QByteArray(1, '\x08'), kEq = QByteArray(1, '\x0B'), kGt = QByteArray(1, '\x0D'),
                        kNeg = QByteArray(1, '\x13'), kParen = QByteArray(1, '\x15');

struct TBookSheet {
    QByteArray name;  // BOUNDSHEET name bytes, count included
    quint8 type = 0;  // 0 worksheet, 2 chart
    quint16 bofKind = 0x0010;
    QByteArray records;
};

// A workbook stream: globals, the sheet list with each sheet's offset, the
// records after the list (string table), then the sheets.
QByteArray Stream(quint16 version, const QByteArray& globals, const QList<TBookSheet>& sheets,
                  const QByteArray& afterList = QByteArray());
// Mixed Chinese and Latin, as a contact's memo holds it.
QString MixedMemo(int length);

// An OLE2 file with the given streams.
void WriteOle(const QString& path, const QList<QPair<QByteArray, QByteArray>>& streams);
// A workbook of one sheet of the given version with the cells' records.
QString WriteBook(TempHome& home, const char* file, quint16 version, const QByteArray& cells,
                  const QByteArray& strings = QByteArray(), const QString& sheet = QStringLiteral("S"),
                  const QByteArray& globals = QByteArray());
