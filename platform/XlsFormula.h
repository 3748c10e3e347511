// The result of simple formulas, worked out from their tokens: constants,
// cells of the same sheet, &, CONCATENATE, IF, arithmetic and comparisons. For
// the writers that store no text or boolean result with a formula. BIFF8
// tokens are read here; a reader of another format hands its own tokens over
// as TFormulaToken.
#pragma once

#include "platform/SheetReader.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <vector>

// A value as a formula reads and gives it: Unknown when it cannot be worked
// out here (a function not handled, a cell whose own value is not known).
struct TXlsValue {
    // Range: the cells of an area, as a function's argument takes them.
    enum Kind { Empty, Number, Text, Bool, Error, Unknown, Range } kind = Empty;
    double number = 0;
    // Text; of a Bool, when set, how it joins ("1" for a formula's own TRUE).
    QString text;
    // Of a Range, its corners (0-based).
    int row = 0, col = 0, row2 = 0, col2 = 0;

    // The number of an Error that is a text past a cell's length.
    static constexpr double TooLong = 1;
    bool isTooLong() const { return kind == Error && number == TooLong; }

    static TXlsValue FromCell(const TSheetCell& cell);
    // Errors and unknown values give an empty cell.
    TSheetCell toCell() const;
};

// One token of a formula in postfix order, whatever format it was read from.
// Parentheses give no token.
struct TFormulaToken {
    enum Op : quint8 {
        Number, Text, Bool, Missing,        // operands; Bool holds 1 or 0 in number
        Ref,                                // a cell of the same sheet, 0-based
        Add, Sub, Mul, Div, Power, Concat,  // of two operands
        LT, LE, EQ, GE, GT, NE,             // of two, giving a boolean
        Plus, Minus, Percent,               // of one
        Concatenate, If,                    // functions of args operands (If: 2 or 3)
        Area,                               // cells row..row2, col..col2 of the same sheet: an argument of
                                            // Sum, or the table of VLookup
        Sum,                                // SUM of args operands
        VLookup,                            // VLOOKUP(key, area, column, FALSE): an exact match only
        TextOf,                             // TEXT(number, "000"): a format of zeros only
        AreaEnd,                            // in a compiled formula only: the step after an Area, its last corner
    };
    Op op = Number;
    double number = 0;
    QString text;
    int row = 0, col = 0;
    int row2 = 0, col2 = 0;  // Area
    int args = 0;
};
// The most cells an area of a formula worked out here spans.
inline constexpr qint64 kFormulaMaxAreaCells = 1 << 16;

// Work paid for working formulas out: a token evaluated or a reference
// followed costs one unit, every 16 characters of text built one more. Once
// spent, what is still to work out is Unknown.
class TFormulaWork {
public:
    // About two seconds of work on a current machine.
    static constexpr qint64 DefaultUnits = 60LL * 1000 * 1000;
    explicit TFormulaWork(qint64 units = DefaultUnits) : left_(units) {}
    bool spend(qint64 units)
    {
        left_ -= units;
        return left_ >= 0;
    }
    qint64 left() const { return left_; }
    // Characters of the texts built so far.
    qint64 built() const { return built_; }
    bool build(qint64 chars)
    {
        built_ += chars;
        return spend(1 + chars / 16);
    }

private:
    qint64 left_;
    qint64 built_ = 0;
};

class TXlsFormula {
public:
    // A cell's text as a formula may give it at most.
    static constexpr int MaxText = 32767;
    static constexpr int MaxTokens = 256;

    // The BIFF8 token bytes of a formula; false for tokens not handled here.
    // Relative references of a shared formula count from baseRow/baseCol.
    bool parse(QByteArrayView tokens, int baseRow = 0, int baseCol = 0);
    // Tokens of another format; false when they are not one expression.
    bool setTokens(const QVector<TFormulaToken>& postfix);
    // The kind of result the formula gives whatever its cells hold: Text, Bool,
    // Number, or Empty when that depends on the cells.
    TCellKind resultKind() const;
    // The same for any BIFF8 formula, from its outermost operator or function,
    // including those parse() does not handle.
    static TCellKind KindOf(QByteArrayView tokens);
    // The cells (0-based row and column) the formula reads.
    QVector<QPair<int, int>> references() const;

    // The result, reading cells (0-based row and column) through cellAt;
    // text past MaxText is an error. With work, the evaluation is paid from
    // it: once spent the result is Unknown.
    TXlsValue evaluate(const std::function<TXlsValue(int row, int col)>& cellAt, TFormulaWork* work = nullptr) const;
    // For cells read whole: empty when it cannot be worked out (an error,
    // text where a number goes).
    TSheetCell evaluate(const std::function<TSheetCell(int row, int col)>& cellAt) const;

private:
    friend class TFormulaNet;
    // A token kept small: a net holds many of them. An area is two steps:
    // Area with its first corner, then AreaEnd with its last.
    struct TStep {
        quint8 op = 0;
        quint8 args = 0;
        // Ref: row, column; Text: where its characters are in texts_, how
        // many; Number and Bool: the bits of the double.
        quint32 a = 0, b = 0;
    };
    bool check();
    static TXlsValue Run(const TStep* steps, qsizetype count, const QString& texts,
                         const std::function<TXlsValue(int, int)>& cellAt, TFormulaWork* work,
                         std::vector<TXlsValue>& stack);
    static TXlsValue Sum(const TXlsValue* args, int n, const std::function<TXlsValue(int, int)>& cellAt,
                         TFormulaWork* work);
    static TXlsValue VLookup(const TXlsValue* args, int n, const std::function<TXlsValue(int, int)>& cellAt,
                             TFormulaWork* work);
    static TXlsValue TextOf(const TXlsValue& value, const TXlsValue& format);

    QVector<TStep> steps_;
    QString texts_;
};

// The formulas of one sheet worked out together: each is parsed once and
// worked out once, chains are followed in any order and to any length, and
// one budget of work ends the whole. A formula reading itself, through others
// or not, is Unknown, as is what reads it; nothing else is for want of order.
class TFormulaNet {
public:
    // Formulas, their texts and the values kept, roughly.
    static constexpr qint64 DefaultBytes = 96LL << 20;
    explicit TFormulaNet(qint64 maxBytes = DefaultBytes, qint64 work = TFormulaWork::DefaultUnits);

    // A formula at a cell (0-based); one that is not valid gives Unknown.
    // False, and nothing added, once the bound of bytes is reached.
    bool add(int row, int col, const TXlsFormula& formula);
    bool contains(int row, int col) const { return nodes_.contains(Key(row, col)); }
    // Whether formulas are no longer added.
    bool full() const { return full_; }
    // Whether a formula added reads the cell.
    bool reads(int row, int col) const { return reads_.contains(Key(row, col)); }
    bool readsAny() const { return !reads_.isEmpty(); }
    // The value of a cell that formulas read and that is none of them.
    void setValue(int row, int col, const TXlsValue& value);
    // A formula's result; the value set; Unknown for a cell read whose value
    // could not be kept; else Empty.
    TXlsValue value(int row, int col);
    // Called every thousand units of work or so while formulas are worked out.
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

private:
    struct TNode {
        quint64 key = 0;
        quint32 start = 0;
        quint16 count = 0;
        quint8 state = 0;  // fresh, on the stack, done
        bool cyclic = false;
        int stackAt = -1;
    };
    static quint64 Key(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }
    TXlsValue known(quint64 key) const;
    TXlsValue resolve(int node);
    TXlsValue evaluateNode(int node);
    void keep(int node, TXlsValue v);
    void pay(qint64 units);

    qint64 maxBytes_;
    qint64 bytes_ = 0;
    bool full_ = false;
    bool valuesFull_ = false;
    TFormulaWork work_;
    qint64 pumpedAt_;
    qint64 lastBuilt_ = 0;
    std::function<void()> pump_;
    QHash<quint64, int> nodes_;
    QVector<TNode> list_;
    QVector<TXlsFormula::TStep> steps_;
    QString texts_;
    QSet<quint64> reads_;
    QHash<quint64, TXlsValue> values_;
    // Results of formulas that others read.
    QHash<int, TXlsValue> results_;
    std::vector<TXlsValue> stack_;
};
