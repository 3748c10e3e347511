#include "platform/XlsFormula.h"

#include "platform/SheetReaderSource.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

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
constexpr int kConcatenate = 336;
constexpr int kMaxTokens = 256;

// Operand tokens come in three classes (0x2x, 0x4x, 0x6x) of one meaning.
quint8 BaseOp(quint8 ptg) { return ptg >= 0x20 ? quint8((ptg & 0x1F) | 0x20) : ptg; }

// What a function gives by its number; Empty where it depends on its arguments.
TCellKind FunctionKind(int f)
{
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

// A number as text, as a spreadsheet joins it: at most 15 significant digits.
QString JoinText(double v) { return SheetNumberText(QString::number(v, 'g', 15).toDouble()); }

QString AsText(const TXlsValue& v)
{
    switch (v.kind) {
    case TXlsValue::Number: return JoinText(v.number);
    case TXlsValue::Bool: return v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TXlsValue::Text: return v.text;
    default: return QString();
    }
}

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
    auto rank = [](const TXlsValue& v) { return v.kind == TXlsValue::Text ? 1 : v.kind == TXlsValue::Bool ? 2 : 0; };
    auto blankAs = [](const TXlsValue& other) {
        TXlsValue v;
        v.kind = other.kind == TXlsValue::Text ? TXlsValue::Text
                 : other.kind == TXlsValue::Bool ? TXlsValue::Bool
                                                 : TXlsValue::Number;
        return v;
    };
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
const TXlsValue* Failed(const TXlsValue* const* vals, qsizetype n)
{
    const TXlsValue* error = nullptr;
    for (qsizetype i = 0; i < n; ++i) {
        if (vals[i]->kind == TXlsValue::Unknown)
            return vals[i];
        if (vals[i]->kind == TXlsValue::Error && !error)
            error = vals[i];
    }
    return error;
}

}  // namespace

TXlsValue TXlsValue::FromCell(const TSheetCell& c)
{
    switch (c.kind) {
    case TCellKind::Empty: return TXlsValue();
    case TCellKind::Text: return Val(Text, 0, c.text);
    case TCellKind::Bool: return Val(Bool, c.number);
    default: return Val(Number, c.number);
    }
}

TSheetCell TXlsValue::toCell() const
{
    switch (kind) {
    case Text: return SheetTextCell(text);
    case Number: return SheetNumberCell(number);
    case Bool: return SheetBoolCell(number != 0);
    default: return TSheetCell();
    }
}

bool TXlsFormula::parse(QByteArrayView t, int baseRow, int baseCol)
{
    tokens_.clear();
    const char* p = t.constData();
    const qsizetype n = t.size();
    qsizetype i = 0;
    auto has = [&](qsizetype bytes) { return i + bytes <= n; };
    while (i < n) {
        if (tokens_.size() >= kMaxTokens)
            return false;
        const quint8 op = BaseOp(quint8(p[i++]));
        TToken tok;
        tok.op = op;
        switch (op) {
        case tAdd: case tSub: case tMul: case tDiv: case tPower: case tConcat:
        case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE:
        case tUplus: case tUminus: case tPercent: case tMissArg:
            break;
        case tParen:
            continue;
        case tStr: {
            if (!has(2))
                return false;
            const int count = quint8(p[i]);
            const bool wide = p[i + 1] & 0x01;
            i += 2;
            if (!has(qsizetype(count) * (wide ? 2 : 1)))
                return false;
            if (wide) {
                for (int k = 0; k < count; ++k)
                    tok.text += QChar(qFromLittleEndian<quint16>(p + i + 2 * k));
                i += 2 * count;
            } else {
                tok.text = QString::fromLatin1(p + i, count);
                i += count;
            }
            break;
        }
        case tAttr: {
            // Those that change no value when every argument is worked out:
            // volatile, spacing, and the jumps of IF.
            if (!has(3) || (quint8(p[i]) & ~0x4B) != 0)
                return false;
            i += 3;
            continue;
        }
        case tBool:
            if (!has(1))
                return false;
            tok.number = p[i++] ? 1 : 0;
            break;
        case tInt:
            if (!has(2))
                return false;
            tok.number = qFromLittleEndian<quint16>(p + i);
            i += 2;
            break;
        case tNum: {
            if (!has(8))
                return false;
            const quint64 bits = qFromLittleEndian<quint64>(p + i);
            std::memcpy(&tok.number, &bits, sizeof tok.number);
            i += 8;
            break;
        }
        case tRef:
        case tRefN: {
            if (!has(4))
                return false;
            const quint16 row = qFromLittleEndian<quint16>(p + i);
            const quint16 col = qFromLittleEndian<quint16>(p + i + 2);
            tok.op = tRef;
            tok.row = row;
            tok.col = col & 0x3FFF;
            // A shared formula's relative parts are offsets, wrapping round the sheet.
            if (op == tRefN && (col & 0x8000))
                tok.row = (baseRow + qint16(row)) & 0xFFFF;
            if (op == tRefN && (col & 0x4000))
                tok.col = (baseCol + qint8(col & 0xFF)) & 0xFF;
            i += 4;
            break;
        }
        case tFuncVar:
            if (!has(3))
                return false;
            tok.args = quint8(p[i]) & 0x7F;
            tok.func = qFromLittleEndian<quint16>(p + i + 1) & 0x7FFF;
            if (tok.func != kConcatenate && !(tok.func == kIf && (tok.args == 2 || tok.args == 3)))
                return false;
            i += 3;
            break;
        default:
            return false;
        }
        tokens_ << tok;
    }
    // The tokens must form one expression.
    int depth = 0;
    for (const TToken& tok : tokens_) {
        switch (tok.op) {
        case tStr: case tBool: case tInt: case tNum: case tRef: case tMissArg: ++depth; break;
        case tUplus: case tUminus: case tPercent: if (depth < 1) return false; break;
        case tFuncVar: if (tok.args < 1 || depth < tok.args) return false; depth -= tok.args - 1; break;
        default: if (depth < 2) return false; --depth; break;
        }
    }
    return depth == 1;
}

TCellKind TXlsFormula::resultKind() const
{
    if (tokens_.isEmpty())
        return TCellKind::Empty;
    const TToken& last = tokens_.last();
    switch (last.op) {
    case tStr: case tConcat: return TCellKind::Text;
    case tFuncVar: return FunctionKind(last.func);
    case tBool: case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE: return TCellKind::Bool;
    case tRef: case tUplus: case tMissArg: return TCellKind::Empty;
    default: return TCellKind::Number;
    }
}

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

QVector<QPair<int, int>> TXlsFormula::references() const
{
    QVector<QPair<int, int>> out;
    for (const TToken& tok : tokens_)
        if (tok.op == tRef)
            out.push_back({tok.row, tok.col});
    return out;
}

TXlsValue TXlsFormula::evaluate(const std::function<TXlsValue(int, int)>& cellAt, qint64* chars) const
{
    if (tokens_.isEmpty())
        return Val(TXlsValue::Unknown);
    QVector<TXlsValue> st;
    // Joined text past a cell's limit is an error, as in the spreadsheet;
    // every text built is paid from the budget.
    auto text = [chars](QString s) {
        if (s.size() > MaxText)
            return Val(TXlsValue::Error);
        if (chars) {
            *chars -= s.size();
            if (*chars < 0)
                return Val(TXlsValue::Unknown);
        }
        return Val(TXlsValue::Text, 0, s);
    };
    for (const TToken& tok : tokens_) {
        switch (tok.op) {
        case tStr: st.push_back(Val(TXlsValue::Text, 0, tok.text)); continue;
        case tBool: st.push_back(Val(TXlsValue::Bool, tok.number)); continue;
        case tInt: case tNum: st.push_back(Val(TXlsValue::Number, tok.number)); continue;
        case tMissArg: st.push_back(TXlsValue()); continue;
        case tRef: st.push_back(cellAt(tok.row, tok.col)); continue;
        case tFuncVar: {
            const qsizetype from = st.size() - tok.args;
            QVector<const TXlsValue*> args;
            for (qsizetype k = from; k < st.size(); ++k)
                args << &st[k];
            TXlsValue r;
            if (tok.func == kIf) {
                // Only the condition and the branch taken count.
                const TXlsValue& c = st[from];
                if (c.kind == TXlsValue::Unknown || c.kind == TXlsValue::Error) {
                    r = c;
                } else {
                    bool yes = false;
                    if (c.kind == TXlsValue::Text) {
                        const QString s = c.text.trimmed().toUpper();
                        if (s != QLatin1String("TRUE") && s != QLatin1String("FALSE"))
                            r = Val(TXlsValue::Error);
                        yes = s == QLatin1String("TRUE");
                    } else {
                        yes = c.number != 0;
                    }
                    if (r.kind != TXlsValue::Error)
                        r = yes ? st[from + 1] : tok.args == 3 ? st[from + 2] : Val(TXlsValue::Bool, 0);
                }
            } else if (const TXlsValue* bad = Failed(args.constData(), args.size())) {
                r = *bad;
            } else {
                QString s;
                bool tooLong = false;
                for (const TXlsValue* a : args) {
                    const QString piece = AsText(*a);
                    tooLong = tooLong || s.size() + piece.size() > MaxText;
                    if (!tooLong)
                        s += piece;
                }
                r = tooLong ? Val(TXlsValue::Error) : text(s);
            }
            st.resize(from);
            st.push_back(r);
            continue;
        }
        case tUplus: case tUminus: case tPercent: {
            TXlsValue& x = st.last();
            if (x.kind == TXlsValue::Unknown || x.kind == TXlsValue::Error || tok.op == tUplus)
                continue;
            const auto v = AsNumber(x);
            x = v ? Val(TXlsValue::Number, tok.op == tUminus ? -*v : *v / 100) : Val(TXlsValue::Error);
            continue;
        }
        default:
            break;
        }
        const TXlsValue b = st.takeLast();
        const TXlsValue a = st.takeLast();
        const TXlsValue* ab[] = {&a, &b};
        if (const TXlsValue* bad = Failed(ab, 2)) {
            st.push_back(*bad);
        } else if (tok.op == tConcat) {
            const QString x = AsText(a), y = AsText(b);
            st.push_back(x.size() + y.size() > MaxText ? Val(TXlsValue::Error) : text(x + y));
        } else if (tok.op >= tLT && tok.op <= tNE) {
            const int c = Compare(a, b);
            const bool r = tok.op == tLT ? c < 0 : tok.op == tLE ? c <= 0 : tok.op == tEQ ? c == 0
                         : tok.op == tGE ? c >= 0 : tok.op == tGT ? c > 0 : c != 0;
            st.push_back(Val(TXlsValue::Bool, r ? 1.0 : 0.0));
        } else {
            const auto x = AsNumber(a), y = AsNumber(b);
            if (!x || !y || (tok.op == tDiv && *y == 0)) {
                st.push_back(Val(TXlsValue::Error));
                continue;
            }
            const double r = tok.op == tAdd ? *x + *y : tok.op == tSub ? *x - *y : tok.op == tMul ? *x * *y
                           : tok.op == tDiv ? *x / *y : std::pow(*x, *y);
            st.push_back(std::isfinite(r) ? Val(TXlsValue::Number, r) : Val(TXlsValue::Error));
        }
    }
    // A reference to an empty cell shows 0, as in the spreadsheet.
    return st.last().kind == TXlsValue::Empty ? Val(TXlsValue::Number, 0) : st.last();
}

TSheetCell TXlsFormula::evaluate(const std::function<TSheetCell(int, int)>& cellAt) const
{
    return evaluate([&cellAt](int row, int col) { return TXlsValue::FromCell(cellAt(row, col)); }).toCell();
}
