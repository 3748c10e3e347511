#include "platform/XlsFormula.h"

#include "platform/SheetReaderSource.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

enum : quint8 {
    tAdd = 0x03, tSub, tMul, tDiv, tPower, tConcat, tLT, tLE, tEQ, tGE, tGT, tNE,
    tUplus = 0x12, tUminus, tPercent, tParen,
    tStr = 0x17, tAttr = 0x19, tBool = 0x1D, tInt, tNum,
    tFunc = 0x21, tFuncVar = 0x22, tRef = 0x24,
};
constexpr int kConcatenate = 336;  // CONCATENATE among Excel's functions
constexpr int kMaxTokens = 256;

struct TVal {
    enum Kind { Empty, Number, Text, Bool } kind = Empty;
    double n = 0;
    QString s;
};

// A number as text, as a spreadsheet joins it: at most 15 significant digits.
QString JoinText(double v) { return SheetNumberText(QString::number(v, 'g', 15).toDouble()); }

QString AsText(const TVal& v)
{
    switch (v.kind) {
    case TVal::Number: return JoinText(v.n);
    case TVal::Bool: return v.n != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TVal::Text: return v.s;
    default: return QString();
    }
}

std::optional<double> AsNumber(const TVal& v)
{
    if (v.kind != TVal::Text)
        return v.n;
    bool ok = false;
    const double d = v.s.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Comparison as a spreadsheet orders values: numbers before text before booleans.
int Compare(const TVal& a, const TVal& b)
{
    auto rank = [](const TVal& v) { return v.kind == TVal::Text ? 1 : v.kind == TVal::Bool ? 2 : 0; };
    TVal x = a, y = b;
    if (x.kind == TVal::Empty)
        x = y.kind == TVal::Text ? TVal{TVal::Text, 0, {}} : TVal{y.kind == TVal::Bool ? TVal::Bool : TVal::Number, 0, {}};
    if (y.kind == TVal::Empty)
        y = x.kind == TVal::Text ? TVal{TVal::Text, 0, {}} : TVal{x.kind == TVal::Bool ? TVal::Bool : TVal::Number, 0, {}};
    if (rank(x) != rank(y))
        return rank(x) < rank(y) ? -1 : 1;
    if (x.kind == TVal::Text)
        return x.s.compare(y.s, Qt::CaseInsensitive);
    return x.n < y.n ? -1 : x.n > y.n ? 1 : 0;
}

}  // namespace

bool TXlsFormula::parse(QByteArrayView t)
{
    tokens_.clear();
    const char* p = t.constData();
    const qsizetype n = t.size();
    qsizetype i = 0;
    auto has = [&](qsizetype bytes) { return i + bytes <= n; };
    while (i < n) {
        if (tokens_.size() >= kMaxTokens)
            return false;
        const quint8 ptg = quint8(p[i++]);
        // Operand tokens come in three classes (0x2x, 0x4x, 0x6x) of one meaning.
        const quint8 op = ptg >= 0x20 ? quint8((ptg & 0x1F) | 0x20) : ptg;
        TToken tok;
        tok.op = op;
        switch (op) {
        case tAdd: case tSub: case tMul: case tDiv: case tPower: case tConcat:
        case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE:
        case tUplus: case tUminus: case tPercent:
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
            // Only the ones that change nothing: volatile and spacing.
            if (!has(3) || (quint8(p[i]) & ~0x41) != 0)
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
            if (!has(4))
                return false;
            tok.row = qFromLittleEndian<quint16>(p + i);
            tok.col = qFromLittleEndian<quint16>(p + i + 2) & 0x3FFF;
            i += 4;
            break;
        case tFuncVar:
            if (!has(3) || (qFromLittleEndian<quint16>(p + i + 1) & 0x7FFF) != kConcatenate)
                return false;
            tok.args = quint8(p[i]) & 0x7F;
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
        case tStr: case tBool: case tInt: case tNum: case tRef: ++depth; break;
        case tUplus: case tUminus: case tPercent: if (depth < 1) return false; break;
        case tFuncVar: if (depth < tok.args) return false; depth -= tok.args - 1; break;
        default: if (depth < 2) return false; --depth; break;
        }
    }
    return depth == 1;
}

TCellKind TXlsFormula::resultKind() const
{
    if (tokens_.isEmpty())
        return TCellKind::Empty;
    switch (tokens_.last().op) {
    case tStr: case tConcat: case tFuncVar: return TCellKind::Text;
    case tBool: case tLT: case tLE: case tEQ: case tGE: case tGT: case tNE: return TCellKind::Bool;
    case tRef: return TCellKind::Empty;
    default: return TCellKind::Number;
    }
}

TSheetCell TXlsFormula::evaluate(const std::function<TSheetCell(int, int)>& cellAt) const
{
    QVector<TVal> st;
    for (const TToken& tok : tokens_) {
        switch (tok.op) {
        case tStr: st.push_back({TVal::Text, 0, tok.text}); continue;
        case tBool: st.push_back({TVal::Bool, tok.number, {}}); continue;
        case tInt: case tNum: st.push_back({TVal::Number, tok.number, {}}); continue;
        case tRef: {
            const TSheetCell c = cellAt(tok.row, tok.col);
            TVal v;
            if (c.kind == TCellKind::Text)
                v = {TVal::Text, 0, c.text};
            else if (c.kind == TCellKind::Bool)
                v = {TVal::Bool, c.number, {}};
            else if (c.kind != TCellKind::Empty)
                v = {TVal::Number, c.number, {}};
            st.push_back(v);
            continue;
        }
        case tFuncVar: {
            QString s;
            for (qsizetype k = st.size() - tok.args; k < st.size(); ++k)
                s += AsText(st[k]);
            st.resize(st.size() - tok.args);
            st.push_back({TVal::Text, 0, s});
            continue;
        }
        case tUplus: case tUminus: case tPercent: {
            const auto x = AsNumber(st.last());
            if (!x)
                return TSheetCell();
            st.last() = {TVal::Number, tok.op == tUminus ? -*x : tok.op == tPercent ? *x / 100 : *x, {}};
            continue;
        }
        default:
            break;
        }
        const TVal b = st.takeLast();
        const TVal a = st.takeLast();
        if (tok.op == tConcat) {
            st.push_back({TVal::Text, 0, AsText(a) + AsText(b)});
        } else if (tok.op >= tLT && tok.op <= tNE) {
            const int c = Compare(a, b);
            const bool r = tok.op == tLT ? c < 0 : tok.op == tLE ? c <= 0 : tok.op == tEQ ? c == 0
                         : tok.op == tGE ? c >= 0 : tok.op == tGT ? c > 0 : c != 0;
            st.push_back({TVal::Bool, r ? 1.0 : 0.0, {}});
        } else {
            const auto x = AsNumber(a), y = AsNumber(b);
            if (!x || !y || (tok.op == tDiv && *y == 0))
                return TSheetCell();
            const double r = tok.op == tAdd ? *x + *y : tok.op == tSub ? *x - *y : tok.op == tMul ? *x * *y
                           : tok.op == tDiv ? *x / *y : std::pow(*x, *y);
            if (!std::isfinite(r))
                return TSheetCell();
            st.push_back({TVal::Number, r, {}});
        }
    }
    const TVal& v = st.last();
    switch (v.kind) {
    case TVal::Text: return SheetTextCell(v.s);
    case TVal::Number: return SheetNumberCell(v.n);
    case TVal::Bool: return SheetBoolCell(v.n != 0);
    default: return TSheetCell();
    }
}
