// The result of simple .xls formulas, worked out from their tokens: constants,
// cells of the same sheet, &, CONCATENATE, IF, arithmetic and comparisons. For
// the writers that store no text or boolean result with a formula.
#pragma once

#include "platform/SheetReader.h"

#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <functional>

// A value as a formula reads and gives it: Unknown when it cannot be worked
// out here (a function not handled, a cell whose own value is not known).
struct TXlsValue {
    enum Kind { Empty, Number, Text, Bool, Error, Unknown } kind = Empty;
    double number = 0;
    QString text;

    static TXlsValue FromCell(const TSheetCell& cell);
    // Errors and unknown values give an empty cell.
    TSheetCell toCell() const;
};

class TXlsFormula {
public:
    // A cell's text as a formula may give it at most.
    static constexpr int MaxText = 32767;

    // The BIFF8 token bytes of a formula; false for tokens not handled here.
    // Relative references of a shared formula count from baseRow/baseCol.
    bool parse(QByteArrayView tokens, int baseRow = 0, int baseCol = 0);
    // The kind of result the formula gives whatever its cells hold: Text, Bool,
    // Number, or Empty when that depends on the cells.
    TCellKind resultKind() const;
    // The same for any BIFF8 formula, from its outermost operator or function,
    // including those parse() does not handle.
    static TCellKind KindOf(QByteArrayView tokens);
    // The cells (0-based row and column) the formula reads.
    QVector<QPair<int, int>> references() const;

    // The result, reading cells (0-based row and column) through cellAt;
    // text past MaxText is an error. chars, when given, is a budget of
    // characters to build: once spent the result is Unknown.
    TXlsValue evaluate(const std::function<TXlsValue(int row, int col)>& cellAt, qint64* chars = nullptr) const;
    // For cells read whole: empty when it cannot be worked out (an error,
    // text where a number goes).
    TSheetCell evaluate(const std::function<TSheetCell(int row, int col)>& cellAt) const;

private:
    struct TToken {
        quint8 op = 0;
        double number = 0;
        QString text;
        int row = 0, col = 0, args = 0, func = 0;
    };
    QVector<TToken> tokens_;
};
