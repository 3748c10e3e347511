// The result of simple .xls formulas, worked out from their tokens: constants,
// cells of the same sheet, &, CONCATENATE, arithmetic and comparisons. For
// the writers that store no text or boolean result with a formula.
#pragma once

#include "platform/SheetReader.h"

#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <functional>

class TXlsFormula {
public:
    // The BIFF8 token bytes of a formula; false for tokens not handled here.
    bool parse(QByteArrayView tokens);
    // The kind of result the formula gives whatever its cells hold: Text, Bool,
    // Number, or Empty when that depends on the cells.
    TCellKind resultKind() const;
    // The result, reading cells (0-based row and column) through cellAt;
    // empty when it cannot be worked out (an error, text where a number goes).
    TSheetCell evaluate(const std::function<TSheetCell(int row, int col)>& cellAt) const;

private:
    struct TToken {
        quint8 op = 0;
        double number = 0;
        QString text;
        int row = 0, col = 0, args = 0;
    };
    QVector<TToken> tokens_;
};
