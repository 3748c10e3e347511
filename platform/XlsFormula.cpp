/*
 * Reads spreadsheet formulas, either as BIFF token bytes or as a postfix token list, into one flat
 * list of steps plus a shared text buffer. check() confirms the steps form one expression, and Run
 * evaluates them on a value stack, asking a callback for each cell it reads. Values carry an
 * Unknown kind that spreads whenever a result cannot be worked out here. TFormulaNet copies many
 * cells' formulas into one step array, together with plain cell values, within a byte bound, and
 * resolves a cell by a depth-first walk over the cells its formulas read. Cycles become Unknown,
 * and results are cached only for cells some formula reads. All work is metered through
 * TFormulaWork, and the net calls a pump callback after each 1024 units spent.
 */
#include "platform/XlsFormula.h"

#include "platform/SheetReaderSource.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

// The formula's text limit and the sheet's cell limit must agree, so a joined text too long for a
// cell is an error in both places.
static_assert(TXlsFormula::MaxText == kSheetMaxCellChars);

namespace {

// BIFF token codes. Each name after an explicit value is one higher, so tSub is 0x04 and tMul is
// 0x05.
enum : quint8 {
    tExp = 0x01, tTbl,
    tAdd = 0x03, tSub, tMul, tDiv, tPower, tConcat, tLT, tLE, tEQ, tGE, tGT, tNE,
    tUplus = 0x12, tUminus, tPercent, tParen, tMissArg,
    tStr = 0x17, tExtended, tAttr, tErr = 0x1C, tBool, tInt, tNum,
    tArray = 0x20, tFunc, tFuncVar, tName, tRef, tArea, tMemArea, tMemErr, tMemNoMem, tMemFunc, tRefErr, tAreaErr,
    tRefN, tAreaN, tNameX = 0x39, tRef3d, tArea3d, tRefErr3d, tAreaErr3d,
};
// Among Excel's functions.
constexpr int kIf = 1;
// Function indexes as they appear in a tFuncVar token. parse accepts only these two.
constexpr int kConcatenate = 336;

using TOp = TFormulaToken::Op;
// The step after an Area: its last corner.
constexpr TOp kAreaEnd = TOp::AreaEnd;

// Operand tokens come in three classes (0x2x, 0x4x, 0x6x) of one meaning.
quint8 BaseOp(quint8 ptg) { return ptg >= 0x20 ? quint8((ptg & 0x1F) | 0x20) : ptg; }

// What a function gives by its number; Empty where it depends on its arguments.
TCellKind FunctionKind(int f)
{
    // Used by KindOf when the expression's last token is a function. A number not listed gives
    // Empty, meaning no guess is made.
    switch (f) {
    case 13: case 14: case 30: case 31: case 48: case 111: case 112: case 113: case 114: case 115: case 116:
    case 118: case 119: case 120: case 130: case kConcatenate:
        return TCellKind::Text;
    case 2: case 3: case 34: case 35: case 36: case 37: case 38: case 117: case 126: case 127: case 128:
    case 129: case 190: case 198:
        return TCellKind::Bool;
    case 0: case 4: case 5: case 6: case 7: case 8: case 9: case 11: case 12: case 15: case 16: case 17:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 32: case 33:
    case 39: case 63: case 65: case 66: case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 74:
    case 75: case 76: case 77: case 82: case 109: case 121: case 124: case 169: case 183: case 212: case 213:
    case 220: case 221: case 227: case 228: case 285: case 288: case 337: case 342: case 344: case 345:
    case 346: case 347:
        return TCellKind::Number;
    default:
        return TCellKind::Empty;
    }
}

// BIFF operators in the order of TFormulaToken's.
TOp OperatorOf(quint8 ptg)
{
    // parse calls this only for operator tokens, so the Missing fallback is not reached from
    // there.
    switch (ptg) {
    case tAdd: return TOp::Add;
    case tSub: return TOp::Sub;
    case tMul: return TOp::Mul;
    case tDiv: return TOp::Div;
    case tPower: return TOp::Power;
    case tConcat: return TOp::Concat;
    case tLT: return TOp::LT;
    case tLE: return TOp::LE;
    case tEQ: return TOp::EQ;
    case tGE: return TOp::GE;
    case tGT: return TOp::GT;
    case tNE: return TOp::NE;
    case tUplus: return TOp::Plus;
    case tUminus: return TOp::Minus;
    case tPercent: return TOp::Percent;
    default: return TOp::Missing;
    }
}

// The bits are copied with memcpy rather than cast, because a step stores a number as two 32-bit
// halves: the low half in a, the high half in b.
quint64 Bits(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof v);
    return b;
}
// The inverse of Bits: lo | hi << 32. The halves taken from Bits(v) give back exactly v.
double FromBits(quint32 lo, quint32 hi)
{
    const quint64 b = quint64(lo) | (quint64(hi) << 32);
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A number as text, as a spreadsheet joins it: at most 15 significant digits.
QString JoinText(double v) { return SheetNumberText(QString::number(v, 'g', 15).toDouble()); }

QString AsText(const TXlsValue& v)
{
    switch (v.kind) {
    // Numbers go through JoinText, so 0.1+0.2 is first cut to 15 significant digits ("0.3") and
    // then formatted by SheetNumberText.
    case TXlsValue::Number: return JoinText(v.number);
    case TXlsValue::Bool:
        // A formula's own boolean literal carries "1" or "0" as its text, and that text wins over
        // TRUE/FALSE.
        if (!v.text.isEmpty())
            return v.text;
        return v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TXlsValue::Text: return v.text;
    // Empty, Error, Unknown and Range join as an empty text. Callers filter errors and Unknown
    // through Failed first.
    default: return QString();
    }
}

// Kinds other than text give their number field as it stands. A text is trimmed and parsed, so "
// 12 " gives 12, while "12a" and "" give nullopt, which callers turn into an error.
std::optional<double> AsNumber(const TXlsValue& v)
{
    if (v.kind != TXlsValue::Text)
        return v.number;
    bool ok = false;
    const double d = v.text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Comparison as a spreadsheet orders values: numbers before text before booleans.
int Compare(const TXlsValue& a, const TXlsValue& b)
{
    // Numbers, and any kind not text or boolean, rank 0. Texts rank 1 and booleans rank 2, so 5 <
    // "a" and "a" < TRUE.
    auto rank = [](const TXlsValue& v) { return v.kind == TXlsValue::Text ? 1 : v.kind == TXlsValue::Bool ? 2 : 0; };
    // A blank side takes the other side's kind with default fields. A blank next to a text
    // therefore compares as an empty text, so "" = A9 (empty) is true.
    auto blankAs = [](const TXlsValue& other) {
        TXlsValue v;
        v.kind = other.kind == TXlsValue::Text ? TXlsValue::Text
                 : other.kind == TXlsValue::Bool ? TXlsValue::Bool
                                                 : TXlsValue::Number;
        return v;
    };
    // Taking y's kind from x (not from a) means that when both sides are blank, x first becomes a
    // Number and y then follows it.
    const TXlsValue x = a.kind == TXlsValue::Empty ? blankAs(b) : a;
    const TXlsValue y = b.kind == TXlsValue::Empty ? blankAs(x) : b;
    if (rank(x) != rank(y))
        return rank(x) < rank(y) ? -1 : 1;
    if (x.kind == TXlsValue::Text)
        return x.text.compare(y.text, Qt::CaseInsensitive);
    return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
}

TXlsValue Val(TXlsValue::Kind kind, double n = 0, const QString& s = QString())
{
    TXlsValue v;
    v.kind = kind;
    v.number = n;
    v.text = s;
    return v;
}

// An error or unknown operand decides the result; unknown wins.
const TXlsValue* Failed(const TXlsValue* vals, qsizetype n)
{
    // Returns nullptr when every value is usable. The first Unknown is returned at once, and a
    // Range maps to one shared static Unknown. Otherwise the first error is returned: {Error1,
    // Error2} gives Error1, but {Error, Unknown} gives Unknown. The pointer may point into the
    // caller's array, so callers copy it before resizing their stack.
    const TXlsValue* error = nullptr;
    static const TXlsValue unknown = Val(TXlsValue::Unknown);
    for (qsizetype i = 0; i < n; ++i) {
        if (vals[i].kind == TXlsValue::Unknown)
            return &vals[i];
        if (vals[i].kind == TXlsValue::Range)
            return &unknown;  // an area where a value goes: not worked out here
        if (vals[i].kind == TXlsValue::Error && !error)
            error = &vals[i];
    }
    return error;
}

}  // namespace

// SUM: the numbers of its areas (texts, booleans and empty cells in them left
// out) and of its other arguments (a boolean counts 1 or 0, a text must be a
// number). A cell not known makes the sum not known.
TXlsValue TXlsFormula::Sum(const TXlsValue* args, int n, const std::function<TXlsValue(int, int)>& cellAt,
                           TFormulaWork* work)
{
    // take returns false only for Unknown, which ends the whole sum as Unknown. An error is
    // remembered but the scan goes on, so a later Unknown still wins. For example,
    // SUM(A1:A2,"3",TRUE) with A1=2 and A2="x" gives 2 + 3 + 1 = 6, since a text inside an area is
    // skipped.
    double sum = 0;
    TXlsValue error;
    auto take = [&](const TXlsValue& v, bool inArea) {
        switch (v.kind) {
        case TXlsValue::Unknown: return false;
        case TXlsValue::Error:
            if (error.kind != TXlsValue::Error)
                error = v;
            return true;
        case TXlsValue::Number: sum += v.number; return true;
        case TXlsValue::Bool:
            if (!inArea)
                sum += v.number;
            return true;
        case TXlsValue::Text: {
            if (inArea)
                return true;
            const auto d = AsNumber(v);
            if (!d && error.kind != TXlsValue::Error)
                error = Val(TXlsValue::Error);
            sum += d.value_or(0);
            return true;
        }
        default: return true;
        }
    };
    // A Missing argument is Empty and falls to take's default, adding nothing.
    for (int i = 0; i < n; ++i) {
        const TXlsValue& a = args[i];
        if (a.kind != TXlsValue::Range) {
            if (!take(a, false))
                return Val(TXlsValue::Unknown);
            continue;
        }
        // Each cell of an area costs one work unit; when the budget runs out the sum is Unknown
        // rather than partial.
        for (int r = a.row; r <= a.row2; ++r)
            for (int c = a.col; c <= a.col2; ++c)
                if ((work && !work->spend(1)) || !take(cellAt(r, c), true))
                    return Val(TXlsValue::Unknown);
    }
    // An error found anywhere beats the sum. A sum that overflows to infinity is an error too.
    if (error.kind == TXlsValue::Error)
        return error;
    return std::isfinite(sum) ? Val(TXlsValue::Number, sum) : Val(TXlsValue::Error);
}

// VLOOKUP with an exact match (FALSE, 0 or left empty as its fourth
// argument): the first row of the area whose first cell equals the key (texts
// without regard to case), the value in the column asked for. No row: an
// error. A match by sorted order, a key with wildcards, or a cell not known
// before the match: not known.
TXlsValue TXlsFormula::VLookup(const TXlsValue* args, int n, const std::function<TXlsValue(int, int)>& cellAt,
                               TFormulaWork* work)
{
    // check() allows only 3 or 4 arguments here. With 3, exact stands in as TRUE (a sorted match),
    // which the test below turns into Unknown.
    const TXlsValue& key = args[0];
    const TXlsValue& area = args[1];
    const TXlsValue exact = n == 4 ? args[3] : Val(TXlsValue::Bool, 1);
    // The area itself is left out of Failed, which would turn any Range into Unknown.
    const TXlsValue others[] = {key, args[2], exact};
    if (const TXlsValue* bad = Failed(others, 3))
        return *bad;
    // Only an exact match (a non-text fourth argument whose number is 0) on a Range with a
    // non-blank key goes on.
    if (area.kind != TXlsValue::Range || exact.kind == TXlsValue::Text || exact.number != 0 ||
        key.kind == TXlsValue::Empty)
        return Val(TXlsValue::Unknown);
    if (key.kind == TXlsValue::Text &&
        (key.text.contains(u'*') || key.text.contains(u'?') || key.text.contains(u'~')))
        return Val(TXlsValue::Unknown);
    const auto column = AsNumber(args[2]);
    // The column number is truncated. With area B2:D9, which is 3 columns wide, 3.7 picks column
    // D, while 4 or 0.5 is an error.
    if (!column || *column < 1 || std::trunc(*column) > area.col2 - area.col + 1)
        return Val(TXlsValue::Error);
    const int col = area.col + int(std::trunc(*column)) - 1;
    for (int r = area.row; r <= area.row2; ++r) {
        if (work && !work->spend(1))
            return Val(TXlsValue::Unknown);
        // A cell not known before the match ends the lookup as Unknown, since it might have been
        // the match.
        const TXlsValue c = cellAt(r, area.col);
        if (c.kind == TXlsValue::Unknown)
            return c;
        // The kinds must agree, so the number 1 never matches the text "1".
        const bool same = c.kind == key.kind &&
                          (c.kind == TXlsValue::Text ? c.text.compare(key.text, Qt::CaseInsensitive) == 0
                                                     : c.number == key.number);
        if (!same)
            continue;
        const TXlsValue v = cellAt(r, col);
        // A matched but blank result cell gives 0, as a reference does.
        return v.kind == TXlsValue::Empty ? Val(TXlsValue::Number, 0) : v;
    }
    return Val(TXlsValue::Error);
}

// TEXT with a format of zeros ("0000"): the number rounded to a whole one
// and filled with leading zeros. Other formats, and texts that are no
// number, are not worked out here.
TXlsValue TXlsFormula::TextOf(const TXlsValue& value, const TXlsValue& format)
{
    const TXlsValue both[] = {value, format};
    if (const TXlsValue* bad = Failed(both, 2))
        return *bad;
    // The format must be 1 to 30 characters, all '0'. Its length is the width handed to
    // SheetZeroPadded, so "0000" pads to 4 digits.
    const QString f = format.kind == TXlsValue::Text ? format.text : QString();
    if (f.isEmpty() || f.size() > 30 || f.count(u'0') != f.size() || value.kind == TXlsValue::Bool)
        return Val(TXlsValue::Unknown);
    // An empty value counts as 0. A text must parse as a number, or the result is Unknown.
    const auto v = value.kind == TXlsValue::Empty ? std::optional<double>(0) : AsNumber(value);
    // Values of 1e15 or more in size, and non-finite ones, are left as Unknown.
    if (!v || !std::isfinite(*v) || std::fabs(*v) >= 1e15)
        return Val(TXlsValue::Unknown);
    return Val(TXlsValue::Text, 0, SheetZeroPadded(*v, int(f.size())));
}

// Any cell kind other than Empty, Text or Bool is read as a number.
TXlsValue TXlsValue::FromCell(const TSheetCell& c)
{
    switch (c.kind) {
    case TCellKind::Empty: return TXlsValue();
    case TCellKind::Text: return Val(Text, 0, c.text);
    case TCellKind::Bool: return Val(Bool, c.number);
    default: return Val(Number, c.number);
    }
}

// Error, Unknown, Range and Empty all become a default cell.
TSheetCell TXlsValue::toCell() const
{
    switch (kind) {
    case Text: return SheetTextCell(text);
    case Number: return SheetNumberCell(number);
    case Bool: return SheetBoolCell(number != 0);
    default: return TSheetCell();
    }
}

// baseRow and baseCol place the relative references of a shared formula (tRefN). Any token outside
// the handled subset fails the whole formula. fail clears both outputs, so a failed parse leaves
// an empty formula, never a partial one.
bool TXlsFormula::parse(QByteArrayView t, int baseRow, int baseCol)
{
    steps_.clear();
    texts_.clear();
    const char* p = t.constData();
    const qsizetype n = t.size();
    qsizetype i = 0;
    auto has = [&](qsizetype bytes) { return i + bytes <= n; };
    auto fail = [this] {
        steps_.clear();
        texts_.clear();
        return false;
    };
    auto number = [](TStep& s, double v) {
        s.op = TOp::Number;
        s.a = quint32(Bits(v));
        s.b = quint32(Bits(v) >> 32);
    };
    while (i < n) {
        // The limit is checked before each token, so a long token stream stops early.
        if (steps_.size() >= MaxTokens)
            return fail();
        // BaseOp folds the three operand classes together, so for example a value-class and an
        // array-class reference both arrive as tRef.
        const quint8 ptg = BaseOp(quint8(p[i++]));
        TStep s;
        switch (ptg) {
        case tAdd: case tSub: case tMul: case tDiv: case tPower: case tConcat:
        case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE:
        case tUplus: case tUminus: case tPercent:
            s.op = OperatorOf(ptg);
            break;
        case tMissArg:
            s.op = TOp::Missing;
            break;
        case tParen:
            // Postfix order already fixes evaluation order, so the parenthesis token adds no step.
            continue;
        case tStr: {
            if (!has(2))
                return fail();
            // Two header bytes give the character count and a flags byte whose bit 0 selects
            // UTF-16LE. For example, count 3 with the wide bit set reads 6 bytes; without it, 3
            // Latin-1 bytes.
            const int count = quint8(p[i]);
            const bool wide = p[i + 1] & 0x01;
            i += 2;
            if (!has(qsizetype(count) * (wide ? 2 : 1)))
                return fail();
            s.op = TOp::Text;
            // The step keeps only the text's offset (a) and length (b) within the shared texts_
            // buffer.
            s.a = quint32(texts_.size());
            s.b = quint32(count);
            if (wide) {
                for (int k = 0; k < count; ++k)
                    texts_ += QChar(qFromLittleEndian<quint16>(p + i + 2 * k));
                i += 2 * count;
            } else {
                texts_ += QString::fromLatin1(p + i, count);
                i += count;
            }
            break;
        }
        case tAttr: {
            // Those that change no value when every argument is worked out:
            // volatile, spacing, and the jumps of IF.
            if (!has(3) || (quint8(p[i]) & ~0x4B) != 0)
                return fail();
            i += 3;
            continue;
        }
        case tBool:
            if (!has(1))
                return fail();
            s.op = TOp::Bool;
            s.a = p[i++] ? 1 : 0;
            break;
        case tInt:
            if (!has(2))
                return fail();
            // tInt is an unsigned 16-bit integer, so it holds 0 to 65535.
            number(s, qFromLittleEndian<quint16>(p + i));
            i += 2;
            break;
        case tNum:
            if (!has(8))
                return fail();
            number(s, FromBits(qFromLittleEndian<quint32>(p + i), qFromLittleEndian<quint32>(p + i + 4)));
            i += 8;
            break;
        case tRef:
        case tRefN: {
            if (!has(4))
                return fail();
            // The row is 16 bits and the column 14 bits. Bits 15 and 14 of the column word mark
            // the row and column as relative. For plain tRef those bits are only masked off.
            const quint16 row = qFromLittleEndian<quint16>(p + i);
            const quint16 col = qFromLittleEndian<quint16>(p + i + 2);
            s.op = TOp::Ref;
            s.a = row;
            s.b = col & 0x3FFF;
            // A shared formula's relative parts are offsets, wrapping round the sheet.
            if (ptg == tRefN && (col & 0x8000))
                s.a = quint32((baseRow + qint16(row)) & 0xFFFF);
            if (ptg == tRefN && (col & 0x4000))
                s.b = quint32((baseCol + qint8(col & 0xFF)) & 0xFF);
            i += 4;
            break;
        }
        case tFuncVar: {
            if (!has(3))
                return fail();
            // The argument count is the low 7 bits and the function index the low 15 bits.
            const int args = quint8(p[i]) & 0x7F;
            const int func = qFromLittleEndian<quint16>(p + i + 1) & 0x7FFF;
            // CONCATENATE is accepted with any count; IF only with 2 or 3 arguments.
            if (func != kConcatenate && !(func == kIf && (args == 2 || args == 3)))
                return fail();
            s.op = func == kIf ? TOp::If : TOp::Concatenate;
            s.args = quint8(args);
            i += 3;
            break;
        }
        default:
            return fail();
        }
        steps_ << s;
    }
    // fail() clears the steps and returns false, so a stream that parses but is not one expression
    // also leaves nothing behind.
    return check() || fail();
}

// Takes a postfix list built elsewhere, under the same limits as parse. The ok flag stops the loop
// at the first bad token, and everything is cleared on failure.
bool TXlsFormula::setTokens(const QVector<TFormulaToken>& postfix)
{
    steps_.clear();
    texts_.clear();
    bool ok = postfix.size() <= MaxTokens;
    for (qsizetype i = 0; ok && i < postfix.size(); ++i) {
        const TFormulaToken& t = postfix[i];
        TStep s;
        s.op = t.op;
        switch (t.op) {
        case TOp::Number:
            s.a = quint32(Bits(t.number));
            s.b = quint32(Bits(t.number) >> 32);
            break;
        case TOp::Bool:
            s.a = t.number != 0 ? 1 : 0;
            break;
        case TOp::Text:
            s.a = quint32(texts_.size());
            s.b = quint32(t.text.size());
            texts_ += t.text;
            ok = t.text.size() <= MaxText;
            break;
        case TOp::Ref:
            s.a = quint32(t.row);
            s.b = quint32(t.col);
            ok = t.row >= 0 && t.col >= 0;
            break;
        case TOp::Concatenate:
        case TOp::If:
        case TOp::Sum:
        case TOp::VLookup:
        case TOp::TextOf:
            s.args = quint8(t.args);
            ok = t.args >= 0 && t.args <= 255;
            break;
        // An area becomes two steps: Area with its first corner, then kAreaEnd with its last. Its
        // cell count is bounded; A1:C4, for example, is 4 × 3 = 12 cells.
        case TOp::Area: {
            s.a = quint32(t.row);
            s.b = quint32(t.col);
            ok = t.row >= 0 && t.col >= 0 && t.row2 >= t.row && t.col2 >= t.col &&
                 qint64(t.row2 - t.row + 1) * (t.col2 - t.col + 1) <= kFormulaMaxAreaCells;
            steps_ << s;
            s = TStep();
            s.op = kAreaEnd;
            s.a = quint32(t.row2);
            s.b = quint32(t.col2);
            break;
        }
        default:
            // Any other op up to TextOf in the enum order is accepted without operands.
            ok = t.op <= TOp::TextOf;
            break;
        }
        steps_ << s;
    }
    if (ok && check())
        return true;
    steps_.clear();
    texts_.clear();
    return false;
}

// The tokens must form one expression.
bool TXlsFormula::check()
{
    // Simulates the stack depth. Operands push 1, unary operators need 1, functions pop their
    // arguments and push 1, and binary operators pop 2 and push 1. For example, "1 2 +" goes 1, 2,
    // 1 and passes, while "1 2" ends at 2 and fails.
    int depth = 0;
    for (qsizetype i = 0; i < steps_.size(); ++i) {
        const TStep& s = steps_[i];
        // An area's two steps stand together.
        if ((s.op == TOp::Area) != (i + 1 < steps_.size() && steps_[i + 1].op == kAreaEnd))
            return false;
        // The pairing rule lets Run and the net read steps[k+1] after an Area, and steps[i-1]
        // before an area end, without bounds checks.
        if (s.op == kAreaEnd && (i == 0 || steps_[i - 1].op != TOp::Area))
            return false;
        switch (TOp(s.op)) {
        case TOp::Number: case TOp::Text: case TOp::Bool: case TOp::Missing: case TOp::Ref:
            ++depth;
            break;
        case TOp::Plus: case TOp::Minus: case TOp::Percent:
            if (depth < 1)
                return false;
            break;
        case TOp::Concatenate:
            if (s.args < 1 || depth < s.args)
                return false;
            depth -= s.args - 1;
            break;
        case TOp::If:
            if ((s.args != 2 && s.args != 3) || depth < s.args)
                return false;
            depth -= s.args - 1;
            break;
        case TOp::Area:
            ++depth;
            break;
        case TOp::Sum:
        case TOp::VLookup:
        case TOp::TextOf: {
            // Each function's allowed counts: SUM needs at least 1 argument, VLOOKUP 3 or 4, and
            // TEXT exactly 2.
            const bool args = s.op == TOp::Sum ? s.args >= 1 : s.op == TOp::VLookup ? s.args == 3 || s.args == 4 : s.args == 2;
            if (!args || depth < s.args)
                return false;
            depth -= s.args - 1;
            break;
        }
        case kAreaEnd:
            break;
        default:
            if (depth < 2)
                return false;
            --depth;
            break;
        }
    }
    // Exactly one value must remain, which also rejects an empty formula.
    return depth == 1;
}

// Judged from the last step alone. "A1+1" ends in Add and gives Number. References, IF, VLOOKUP
// and unary plus (which passes its operand unchanged) depend on the values, so they give Empty,
// meaning not known ahead.
TCellKind TXlsFormula::resultKind() const
{
    if (steps_.isEmpty())
        return TCellKind::Empty;
    switch (TOp(steps_.last().op)) {
    case TOp::Text: case TOp::Concat: case TOp::Concatenate: return TCellKind::Text;
    case TOp::Bool: case TOp::LT: case TOp::LE: case TOp::EQ: case TOp::GE: case TOp::GT: case TOp::NE:
        return TCellKind::Bool;
    case TOp::TextOf: return TCellKind::Text;
    case TOp::Ref: case TOp::Plus: case TOp::Missing: case TOp::If: case TOp::VLookup: case TOp::Area:
    case kAreaEnd:
        return TCellKind::Empty;
    default: return TCellKind::Number;
    }
}

// Scans raw token bytes by size only, without building steps, to find the last significant token:
// the root of the postfix expression. Tokens of unknown size, or bytes that run short, give Empty,
// since the rest of the stream cannot be read for sure.
TCellKind TXlsFormula::KindOf(QByteArrayView t)
{
    const char* p = t.constData();
    const qsizetype n = t.size();
    qsizetype i = 0;
    quint8 root = 0;
    int func = -1;
    while (i < n) {
        const quint8 op = BaseOp(quint8(p[i++]));
        qsizetype size = 0;
        switch (op) {
        case tExp: case tTbl: size = 4; break;
        case tStr:
            if (i + 2 > n)
                return TCellKind::Empty;
            // A string token's size is its 2 header bytes plus 1 or 2 bytes per character.
            size = 2 + qsizetype(quint8(p[i])) * ((p[i + 1] & 0x01) ? 2 : 1);
            break;
        case tAttr: {
            if (i + 3 > n)
                return TCellKind::Empty;
            const quint8 kind = quint8(p[i]);
            size = 3;
            if (kind & 0x04)  // CHOOSE: its jump table follows
                size += 2 * (qsizetype(qFromLittleEndian<quint16>(p + i + 1)) + 1);
            if (kind & 0x10) {  // SUM of one argument
                root = tFuncVar;
                func = 4;
            }
            i += size;
            continue;
        }
        case tErr: case tBool: size = 1; break;
        case tInt: size = 2; break;
        case tNum: size = 8; break;
        case tArray: size = 7; break;
        case tFunc: case tMemFunc: size = 2; break;
        case tFuncVar: size = 3; break;
        case tName: case tRef: case tRefErr: case tRefN: size = 4; break;
        case tArea: case tAreaErr: case tAreaN: size = 8; break;
        case tMemArea: case tMemErr: case tMemNoMem: case tNameX: case tRef3d: case tRefErr3d: size = 6; break;
        case tArea3d: case tAreaErr3d: size = 10; break;
        case tParen: break;
        default:
            // Operators and a missing argument carry no payload after their code.
            if (op >= tAdd && op <= tMissArg)
                break;
            return TCellKind::Empty;  // a token of unknown size: no sure reading
        }
        if (i + size > n)
            return TCellKind::Empty;
        if (op == tFunc)
            func = qFromLittleEndian<quint16>(p + i) & 0x7FFF;
        else if (op == tFuncVar)
            func = qFromLittleEndian<quint16>(p + i + 1) & 0x7FFF;
        // Parentheses and the memory tokens wrap an expression without being its result, so they
        // never become the root.
        if (op != tParen && op != tMemArea && op != tMemErr && op != tMemNoMem && op != tMemFunc)
            root = op;
        i += size;
    }
    switch (root) {
    case tStr: case tConcat: return TCellKind::Text;
    case tFunc: case tFuncVar: return FunctionKind(func);
    case tBool: case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE: return TCellKind::Bool;
    case tInt: case tNum: case tAdd: case tSub: case tMul: case tDiv: case tPower: case tUminus: case tPercent:
        return TCellKind::Number;
    default: return TCellKind::Empty;
    }
}
// Every Ref, and each cell of each area row by row, in step order. Duplicates stay:
// "A1+SUM(A1:B2)" lists A1, then A1, B1, A2, B2.
QVector<QPair<int, int>> TXlsFormula::references() const
{
    QVector<QPair<int, int>> out;
    for (qsizetype i = 0; i < steps_.size(); ++i) {
        const TStep& s = steps_[i];
        if (s.op == TOp::Ref)
            out.push_back({int(s.a), int(s.b)});
        if (s.op == kAreaEnd)
            for (quint32 r = steps_[i - 1].a; r <= s.a; ++r)
                for (quint32 c = steps_[i - 1].b; c <= s.b; ++c)
                    out.push_back({int(r), int(c)});
    }
    return out;
}

// Shared by TXlsFormula::evaluate and the net. The caller owns the stack so it can be reused
// between runs; it is cleared on entry and on exit. Each step costs one work unit, and an empty
// step list gives Unknown.
TXlsValue TXlsFormula::Run(const TStep* steps, qsizetype count, const QString& texts,
                           const std::function<TXlsValue(int, int)>& cellAt, TFormulaWork* work,
                           std::vector<TXlsValue>& st)
{
    st.clear();
    if (count == 0)
        return Val(TXlsValue::Unknown);
    // Joined text past a cell's limit is an error, as in the spreadsheet;
    // every text built is paid for.
    auto built = [work](QString s) {
        if (s.size() > MaxText)
            return Val(TXlsValue::Error, TXlsValue::TooLong);
        if (work && !work->build(s.size()))
            return Val(TXlsValue::Unknown);
        return Val(TXlsValue::Text, 0, s);
    };
    for (qsizetype k = 0; k < count; ++k) {
        const TStep& s = steps[k];
        if (work && !work->spend(1))
            return Val(TXlsValue::Unknown);
        switch (TOp(s.op)) {
        // The literal is cut from the shared buffer by offset and length, which works the same for
        // a single formula and for the net's merged buffer.
        case TOp::Text: st.push_back(Val(TXlsValue::Text, 0, texts.mid(s.a, s.b))); continue;
        // A formula's own TRUE joins as 1, as LibreOffice shows it.
        case TOp::Bool: st.push_back(Val(TXlsValue::Bool, s.a, s.a ? QStringLiteral("1") : QStringLiteral("0"))); continue;
        case TOp::Number: st.push_back(Val(TXlsValue::Number, FromBits(s.a, s.b))); continue;
        // A missing argument is blank.
        case TOp::Missing: st.push_back(TXlsValue()); continue;
        case TOp::Ref: st.push_back(cellAt(int(s.a), int(s.b))); continue;
        // Both branches are already on the stack, since postfix evaluates every argument first. A
        // text condition must read TRUE or FALSE after trimming and ignoring case, so " true " is
        // TRUE and "yes" is an error. A number is true when nonzero. A false condition on a
        // two-argument IF gives FALSE.
        case TOp::If: {
            // Only the condition and the branch taken count.
            const size_t from = st.size() - s.args;
            const TXlsValue& c = st[from];
            TXlsValue r;
            if (c.kind == TXlsValue::Range) {
                r = Val(TXlsValue::Unknown);
            } else if (c.kind == TXlsValue::Unknown || c.kind == TXlsValue::Error) {
                r = c;
            } else {
                bool yes = false;
                bool error = false;
                if (c.kind == TXlsValue::Text) {
                    const QString t = c.text.trimmed().toUpper();
                    error = t != QLatin1String("TRUE") && t != QLatin1String("FALSE");
                    yes = t == QLatin1String("TRUE");
                } else {
                    yes = c.number != 0;
                }
                r = error ? Val(TXlsValue::Error) : yes ? st[from + 1] : s.args == 3 ? st[from + 2] : Val(TXlsValue::Bool, 0);
            }
            st.resize(from);
            st.push_back(std::move(r));
            continue;
        }
        // The first pass sums the sizes. When at most one piece is non-empty, that piece is reused
        // as it is, so CONCATENATE("",A1) returns A1's text without building or paying.
        case TOp::Concatenate: {
            const size_t from = st.size() - s.args;
            TXlsValue r;
            if (const TXlsValue* bad = Failed(&st[from], s.args)) {
                r = *bad;
            } else {
                QString joined;
                qsizetype total = 0;
                int filled = 0;
                for (size_t i = from; i < st.size(); ++i) {
                    const QString piece = AsText(st[i]);
                    total += piece.size();
                    if (!piece.isEmpty() && filled++ == 0)
                        joined = piece;
                }
                // The size test comes before any building, so an oversized result never allocates.
                if (total > MaxText) {
                    r = Val(TXlsValue::Error, TXlsValue::TooLong);
                } else if (filled <= 1) {
                    r = Val(TXlsValue::Text, 0, joined);  // nothing to build
                } else {
                    joined.clear();
                    joined.reserve(total);
                    for (size_t i = from; i < st.size(); ++i)
                        joined += AsText(st[i]);
                    r = built(std::move(joined));
                }
            }
            st.resize(from);
            st.push_back(std::move(r));
            continue;
        }
        // Acts in place on the top value. Unary plus leaves even a text untouched; minus negates;
        // percent divides by 100, so "50"% gives 0.5. A text that is not a number is an error.
        case TOp::Plus: case TOp::Minus: case TOp::Percent: {
            TXlsValue& x = st.back();
            if (x.kind == TXlsValue::Range)
                x = Val(TXlsValue::Unknown);
            if (x.kind == TXlsValue::Unknown || x.kind == TXlsValue::Error || s.op == TOp::Plus)
                continue;
            const auto v = AsNumber(x);
            x = v ? Val(TXlsValue::Number, s.op == TOp::Minus ? -*v : *v / 100) : Val(TXlsValue::Error);
            continue;
        }
        case TOp::Area: {
            TXlsValue v = Val(TXlsValue::Range);
            v.row = int(s.a);
            v.col = int(s.b);
            v.row2 = int(steps[k + 1].a);
            v.col2 = int(steps[k + 1].b);
            // Consumes the kAreaEnd step, which check() guarantees follows.
            ++k;  // its last corner
            st.push_back(std::move(v));
            continue;
        }
        case TOp::Sum:
        case TOp::VLookup:
        case TOp::TextOf: {
            const size_t from = st.size() - s.args;
            TXlsValue r = s.op == TOp::Sum      ? Sum(&st[from], s.args, cellAt, work)
                          : s.op == TOp::VLookup ? VLookup(&st[from], s.args, cellAt, work)
                                                 : TextOf(st[from], st[from + 1]);
            st.resize(from);
            st.push_back(std::move(r));
            continue;
        }
        default:
            break;
        }
        // The right operand is on top, so b is popped before a.
        TXlsValue b = std::move(st.back());
        st.pop_back();
        TXlsValue a = std::move(st.back());
        st.pop_back();
        const TXlsValue ab[] = {a, b};
        if (const TXlsValue* bad = Failed(ab, 2)) {
            st.push_back(*bad);
        } else if (s.op == TOp::Concat) {
            const QString x = AsText(a), y = AsText(b);
            if (x.size() + y.size() > MaxText)
                st.push_back(Val(TXlsValue::Error, TXlsValue::TooLong));
            else if (x.isEmpty() || y.isEmpty())
                st.push_back(Val(TXlsValue::Text, 0, x.isEmpty() ? y : x));  // nothing to build
            else
                st.push_back(built(x + y));
        } else if (s.op >= TOp::LT && s.op <= TOp::NE) {
            // Compare orders numbers before texts before booleans, so 5 < "a" is TRUE.
            const int c = Compare(a, b);
            const bool r = s.op == TOp::LT ? c < 0 : s.op == TOp::LE ? c <= 0 : s.op == TOp::EQ ? c == 0
                         : s.op == TOp::GE ? c >= 0 : s.op == TOp::GT ? c > 0 : c != 0;
            st.push_back(Val(TXlsValue::Bool, r ? 1.0 : 0.0));
        } else {
            const auto x = AsNumber(a), y = AsNumber(b);
            // Division by zero and non-numeric texts are errors.
            if (!x || !y || (s.op == TOp::Div && *y == 0)) {
                st.push_back(Val(TXlsValue::Error));
                continue;
            }
            const double r = s.op == TOp::Add ? *x + *y : s.op == TOp::Sub ? *x - *y : s.op == TOp::Mul ? *x * *y
                           : s.op == TOp::Div ? *x / *y : std::pow(*x, *y);
            // Results that overflow or are not numbers, such as 10^400 or (-8)^(1/3), become an
            // error.
            st.push_back(std::isfinite(r) ? Val(TXlsValue::Number, r) : Val(TXlsValue::Error));
        }
    }
    // A reference to an empty cell shows 0, as in the spreadsheet.
    TXlsValue r = st.back().kind == TXlsValue::Empty   ? Val(TXlsValue::Number, 0)
                  : st.back().kind == TXlsValue::Range ? Val(TXlsValue::Unknown)
                                                       : std::move(st.back());
    st.clear();
    return r;
}

TXlsValue TXlsFormula::evaluate(const std::function<TXlsValue(int, int)>& cellAt, TFormulaWork* work) const
{
    // Each call uses its own stack, so a const formula can be evaluated from several places.
    std::vector<TXlsValue> stack;
    return Run(steps_.constData(), steps_.size(), texts_, cellAt, work, stack);
}

TSheetCell TXlsFormula::evaluate(const std::function<TSheetCell(int, int)>& cellAt) const
{
    // The cell callback is wrapped into values, and the result is turned back into a cell.
    return evaluate([&cellAt](int row, int col) { return TXlsValue::FromCell(cellAt(row, col)); }).toCell();
}

// ---- the net ----

namespace {
// Walk states: never visited, on the current path, or worked out.
enum : quint8 { kFresh, kOnStack, kDone };
}

// pumpedAt_ starts at the full budget, so the first pump comes after 1024 units are spent.
TFormulaNet::TFormulaNet(qint64 maxBytes, qint64 work) : maxBytes_(maxBytes), work_(work), pumpedAt_(work) {}

bool TFormulaNet::add(int row, int col, const TXlsFormula& f)
{
    // Once the bound is reached, every later formula is refused.
    if (full_)
        return false;
    // A cell added twice keeps its first formula and still reports success.
    const quint64 key = Key(row, col);
    if (nodes_.contains(key))
        return true;  // a cell's first formula stands
    qint64 refs = 0;
    for (qsizetype i = 0; i < f.steps_.size(); ++i) {
        const TXlsFormula::TStep& s = f.steps_[i];
        refs += s.op == TOp::Ref;
        if (s.op == kAreaEnd)
            refs += qint64(s.a - f.steps_[i - 1].a + 1) * (s.b - f.steps_[i - 1].b + 1);
    }
    // An estimate: 96 bytes per formula, its steps, 2 bytes per text character, and 32 per cell
    // read. A formula of 5 steps with a 3-character text that reads A1:B2 costs 96 +
    // 5·sizeof(TStep) + 6 + 128.
    const qint64 cost = 96 + qint64(sizeof(TXlsFormula::TStep)) * f.steps_.size() + 2 * f.texts_.size() + 32 * refs;
    if (bytes_ + cost > maxBytes_) {
        full_ = true;
        return false;
    }
    bytes_ += cost;
    TNode node;
    node.key = key;
    node.start = quint32(steps_.size());
    node.count = quint16(f.steps_.size());
    // All formulas share one text buffer, so the text offsets of this formula move by the buffer's
    // current size.
    const quint32 shift = quint32(texts_.size());
    for (qsizetype i = 0; i < f.steps_.size(); ++i) {
        TXlsFormula::TStep s = f.steps_[i];
        if (s.op == TOp::Text)
            s.a += shift;
        else if (s.op == TOp::Ref)
            reads_.insert(Key(int(s.a), int(s.b)));
        else if (s.op == kAreaEnd)
            for (quint32 r = f.steps_[i - 1].a; r <= s.a; ++r)
                for (quint32 c = f.steps_[i - 1].b; c <= s.b; ++c)
                    reads_.insert(Key(int(r), int(c)));
        steps_ << s;
    }
    texts_ += f.texts_;
    // nodes_ maps a cell key to the node's index in list_.
    nodes_.insert(key, int(list_.size()));
    list_ << node;
    return true;
}

void TFormulaNet::setValue(int row, int col, const TXlsValue& v)
{
    const quint64 key = Key(row, col);
    // A formula cell, or a value already set, wins over a later value.
    if (nodes_.contains(key) || values_.contains(key))
        return;
    // The cells formulas read were paid for as the formulas came; only
    // their texts may take the net past its bound, twice it at most.
    const qint64 cost = 64 + 2 * v.text.size();
    // Once a value is refused, valuesFull_ tells known that a read cell with no stored value may
    // be a dropped one rather than a blank.
    if (bytes_ + cost > 2 * maxBytes_) {
        full_ = valuesFull_ = true;
        return;
    }
    bytes_ += cost;
    values_.insert(key, v);
}

TXlsValue TFormulaNet::known(quint64 key) const
{
    // A formula cell without a cached result is Unknown. It is either not worked out yet or not
    // kept because no formula reads it.
    const auto n = nodes_.constFind(key);
    if (n != nodes_.constEnd()) {
        const auto r = results_.constFind(*n);
        return r != results_.constEnd() ? *r : Val(TXlsValue::Unknown);
    }
    const auto v = values_.constFind(key);
    if (v != values_.constEnd())
        return *v;
    // A blank, unless values were dropped and some formula reads this cell.
    return valuesFull_ && reads_.contains(key) ? Val(TXlsValue::Unknown) : TXlsValue();
}

// Entry point for a cell. A done formula without a cached result (none was kept because no formula
// reads it) is run again. Its own reads are done by then, so known serves them.
TXlsValue TFormulaNet::value(int row, int col)
{
    const quint64 key = Key(row, col);
    const auto it = nodes_.constFind(key);
    if (it == nodes_.constEnd())
        return known(key);
    const int n = *it;
    if (list_[n].state != kDone)
        return resolve(n);
    const auto r = results_.constFind(n);
    if (r != results_.constEnd())
        return *r;
    return list_[n].cyclic ? Val(TXlsValue::Unknown) : evaluateNode(n);
}

// Depth first, without recursion: a formula is worked out once every formula
// it reads is. One met again while it waits for those reads itself.
TXlsValue TFormulaNet::resolve(int root)
{
    std::vector<int> path;
    std::vector<quint32> next;  // the step of each formula on the path to look at
    std::vector<qint64> inArea;  // and the cell of an area it is at
    auto enter = [&](int n) {
        list_[n].state = kOnStack;
        list_[n].stackAt = int(path.size());
        path.push_back(n);
        next.push_back(list_[n].start);
        inArea.push_back(0);
    };
    enter(root);
    TXlsValue rootValue;
    while (!path.empty()) {
        const int n = path.back();
        TNode& node = list_[n];
        const quint32 end = node.start + node.count;
        quint32 k = next.back();
        int deeper = -1;
        // A cell the formula reads: one to work out first, or one that waits
        // for this one (a cycle).
        auto look = [&](quint32 row, quint32 col) {
            // Each cell read costs one unit, which also gives the pump its chance.
            pay(1);
            const auto it = nodes_.constFind(Key(int(row), int(col)));
            if (it == nodes_.constEnd())
                return;
            TNode& read = list_[*it];
            if (read.state == kFresh)
                deeper = *it;
            else if (read.state == kOnStack)
                for (size_t j = size_t(read.stackAt); j < path.size(); ++j)
                    list_[path[j]].cyclic = true;
        };
        while (k < end && deeper < 0) {
            const TXlsFormula::TStep& s = steps_[k];
            if (s.op == TOp::Ref) {
                look(s.a, s.b);
            } else if (s.op == kAreaEnd) {
                const TXlsFormula::TStep& first = steps_[k - 1];
                const qint64 width = s.b - first.b + 1, cells = width * (s.a - first.a + 1);
                qint64& i = inArea.back();
                // The cell index inside the area is saved, so after the deeper formula is done the
                // walk resumes at the same cell rather than starting the area again.
                while (i < cells && deeper < 0) {
                    look(first.a + quint32(i / width), first.b + quint32(i % width));
                    ++i;
                }
                // Breaking before ++k keeps k on this area's end step, so the area is taken up
                // again.
                if (deeper >= 0)
                    break;  // back to the rest of the area afterwards
                // Reset for the next area of the same formula.
                i = 0;
            }
            ++k;
        }
        next.back() = k;
        if (deeper >= 0) {
            enter(deeper);
            continue;
        }
        // All reads are worked out, so the formula leaves the path and is evaluated on the results
        // now cached.
        path.pop_back();
        next.pop_back();
        inArea.pop_back();
        TXlsValue v = node.cyclic ? Val(TXlsValue::Unknown) : evaluateNode(n);
        node.state = kDone;
        node.stackAt = -1;
        if (n == root)
            rootValue = v;
        // Other formulas of the walk may read this result, so it is cached now.
        keep(n, std::move(v));
    }
    return rootValue;
}

TXlsValue TFormulaNet::evaluateNode(int n)
{
    const TNode& node = list_[n];
    // The text built during this run is measured, so keep charges bytes only for new texts.
    const qint64 before = work_.built();
    TXlsValue v = TXlsFormula::Run(steps_.constData() + node.start, node.count, texts_,
                                   [this](int row, int col) { return known(Key(row, col)); }, &work_, stack_);
    lastBuilt_ = work_.built() - before;
    // pay(0) spends nothing but gives the pump a check after each formula.
    pay(0);
    return v;
}

// Kept for the formulas that read it, within the bound of bytes; past it
// the result is not known to them.
void TFormulaNet::keep(int n, TXlsValue v)
{
    // Only results some formula reads are kept; the others are run again by value() when asked.
    if (!reads_.contains(list_[n].key))
        return;
    // As a cell's value: numbers hold no text, booleans join as TRUE/FALSE.
    if (v.kind == TXlsValue::Number || v.kind == TXlsValue::Bool)
        v.text.clear();
    // A text passed on unchanged is shared with the cell it came from.
    const qint64 cost = lastBuilt_ > 0 ? 2 * v.text.size() : 0;
    // Past twice the bound, the result is stored as Unknown and full_ stops further formulas, so
    // readers see Unknown rather than a missing value.
    if (cost > 0 && bytes_ + cost > 2 * maxBytes_) {
        full_ = true;
        v = Val(TXlsValue::Unknown);
    } else {
        bytes_ += cost;
    }
    results_.insert(n, std::move(v));
}

void TFormulaNet::pay(qint64 units)
{
    work_.spend(units);
    // The pump runs once at least 1024 units have been spent since its last call, measured on the
    // budget left.
    if (pump_ && pumpedAt_ - work_.left() >= 1024) {
        pumpedAt_ = work_.left();
        pump_();
    }
}
