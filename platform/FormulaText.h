// Formula text as a workbook part stores it (no leading "=", A1 references),
// turned into the tokens the formula evaluator works out.
#pragma once

#include "platform/XlsFormula.h"

#include <QString>
#include <QStringView>
#include <QVector>

// A formula read once: its postfix tokens and, for each, which parts of a
// reference are fixed ("$"): 1 the row, 2 the column.
struct TFormulaText {
    QVector<TFormulaToken> tokens;
    QVector<quint8> fixed;
};

// The formula on the sheet named sheet, when every part of it is one the
// evaluator works out: numbers, texts, TRUE and FALSE, cells of that sheet,
// the operators, CONCATENATE (and CONCAT) and IF. False for anything else
// (ranges, other sheets, names, other functions, error values), for text
// that is no formula, and past Excel's 8,192 characters.
bool ParseFormulaText(QStringView text, const QString& sheet, TFormulaText& out);
// Its tokens in a cell rows and cols away, as writers fill a formula from
// its first cell: the references not fixed move with it. False when one
// leaves the sheet.
bool MoveFormula(const TFormulaText& formula, int rows, int cols, QVector<TFormulaToken>& out);
