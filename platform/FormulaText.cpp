#include "platform/FormulaText.h"

#include "platform/SheetReaderSource.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

using TOp = TFormulaToken::Op;

class TFormulaParser {
public:
    TFormulaParser(QStringView text, const QString& sheet, TFormulaText& out) : s_(text), sheet_(sheet), f_(out) {}

    bool run()
    {
        f_.tokens.clear();
        f_.fixed.clear();
        return binary() && (skipBlanks(), at_ == s_.size()) && f_.tokens.size() <= TXlsFormula::MaxTokens;
    }

private:
    // Excel's nesting limit; deeper text is no formula a writer makes.
    static constexpr int kMaxDepth = 64;

    void skipBlanks()
    {
        while (at_ < s_.size() && (s_[at_] == u' ' || s_[at_] == u'\n' || s_[at_] == u'\r' || s_[at_] == u'\t'))
            ++at_;
    }
    bool take(QStringView op)
    {
        skipBlanks();
        if (!s_.mid(at_).startsWith(op))
            return false;
        at_ += op.size();
        return true;
    }
    void put(TOp op, int args = 0)
    {
        TFormulaToken t;
        t.op = op;
        t.args = args;
        push(t);
    }
    void push(const TFormulaToken& t, quint8 fixed = 0)
    {
        f_.tokens << t;
        f_.fixed << fixed;
    }

    // Binary operators by level, lowest first; each level's operands are of
    // the next, the last's are percentages of signed operands.
    static constexpr int kLevels = 5;
    bool binary(int level = 0)
    {
        static const std::vector<std::pair<QStringView, TOp>> ops[kLevels] = {
            {{u"<>", TOp::NE}, {u"<=", TOp::LE}, {u">=", TOp::GE}, {u"<", TOp::LT}, {u">", TOp::GT}, {u"=", TOp::EQ}},
            {{u"&", TOp::Concat}},
            {{u"+", TOp::Add}, {u"-", TOp::Sub}},
            {{u"*", TOp::Mul}, {u"/", TOp::Div}},
            {{u"^", TOp::Power}},
        };
        auto operand = [&] { return level + 1 < kLevels ? binary(level + 1) : percent(); };
        if (!operand())
            return false;
        for (;;) {
            TOp op = TOp::Missing;
            for (const auto& [text, o] : ops[level])
                if (take(text)) {
                    op = o;
                    break;
                }
            if (op == TOp::Missing)
                return true;
            if (!operand())
                return false;
            put(op);
        }
    }
    bool percent()
    {
        if (!sign())
            return false;
        while (take(u"%"))
            put(TOp::Percent);
        return true;
    }
    // A sign binds tighter than ^, as in the spreadsheet: -2^2 is 4.
    bool sign()
    {
        if (take(u"-")) {
            if (!deeper([this] { return sign(); }))
                return false;
            put(TOp::Minus);
            return true;
        }
        if (take(u"+")) {
            if (!deeper([this] { return sign(); }))
                return false;
            put(TOp::Plus);
            return true;
        }
        return operand();
    }
    template <class F>
    bool deeper(F f)
    {
        if (++depth_ > kMaxDepth)
            return false;
        const bool ok = f();
        --depth_;
        return ok;
    }

    bool operand()
    {
        skipBlanks();
        if (at_ >= s_.size())
            return false;
        const QChar c = s_[at_];
        if (c == u'(') {
            ++at_;
            return deeper([this] { return binary(); }) && take(u")");
        }
        if (c == u'"')
            return text();
        if (c.isDigit() || c == u'.')
            return number();
        if (c == u'\'')
            return quotedSheetRef();
        return word();
    }

    bool text()
    {
        ++at_;
        TFormulaToken t;
        t.op = TOp::Text;
        for (;;) {
            if (at_ >= s_.size())
                return false;
            if (s_[at_] == u'"') {
                if (at_ + 1 < s_.size() && s_[at_ + 1] == u'"') {
                    t.text += u'"';
                    at_ += 2;
                    continue;
                }
                ++at_;
                break;
            }
            t.text += s_[at_++];
        }
        if (t.text.size() > kSheetMaxCellChars)
            return false;
        push(t);
        return true;
    }

    bool number()
    {
        const qsizetype from = at_;
        auto digits = [&] {
            const qsizetype d = at_;
            while (at_ < s_.size() && s_[at_].isDigit() && s_[at_].unicode() < 128)
                ++at_;
            return at_ > d;
        };
        bool any = digits();
        if (at_ < s_.size() && s_[at_] == u'.') {
            ++at_;
            any = digits() || any;
        }
        if (!any)
            return false;
        if (at_ < s_.size() && (s_[at_] == u'E' || s_[at_] == u'e')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == u'+' || s_[at_] == u'-'))
                ++at_;
            if (!digits())
                return false;
        }
        bool ok = false;
        TFormulaToken t;
        t.op = TOp::Number;
        t.number = s_.mid(from, at_ - from).toDouble(&ok);
        if (!ok || !std::isfinite(t.number))
            return false;
        push(t);
        return true;
    }

    // 'Sheet name'!A1: a cell of this sheet only.
    bool quotedSheetRef()
    {
        ++at_;
        QString name;
        for (;;) {
            if (at_ >= s_.size())
                return false;
            if (s_[at_] == u'\'') {
                if (at_ + 1 < s_.size() && s_[at_ + 1] == u'\'') {
                    name += u'\'';
                    at_ += 2;
                    continue;
                }
                ++at_;
                break;
            }
            name += s_[at_++];
        }
        if (at_ >= s_.size() || s_[at_] != u'!' || name.compare(sheet_, Qt::CaseInsensitive) != 0)
            return false;
        ++at_;
        qsizetype end = at_;
        while (end < s_.size() && IsNameChar(s_[end]))
            ++end;
        return cell(end);
    }

    static bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'$' || c == u'\\'; }

    // A cell, a sheet-qualified cell, TRUE or FALSE, or a function.
    bool word()
    {
        qsizetype end = at_;
        while (end < s_.size() && IsNameChar(s_[end]))
            ++end;
        if (end == at_)
            return false;
        const QStringView w = s_.mid(at_, end - at_);
        if (end < s_.size() && s_[end] == u'!') {
            if (w.compare(sheet_, Qt::CaseInsensitive) != 0)
                return false;
            at_ = end + 1;
            qsizetype e = at_;
            while (e < s_.size() && IsNameChar(s_[e]))
                ++e;
            return cell(e);
        }
        qsizetype after = end;
        while (after < s_.size() && s_[after] == u' ')
            ++after;
        if (after < s_.size() && s_[after] == u'(') {
            at_ = after + 1;
            return function(w);
        }
        if (w.compare(u"TRUE", Qt::CaseInsensitive) == 0 || w.compare(u"FALSE", Qt::CaseInsensitive) == 0) {
            TFormulaToken t;
            t.op = TOp::Bool;
            t.number = w.compare(u"TRUE", Qt::CaseInsensitive) == 0 ? 1 : 0;
            push(t);
            at_ = end;
            return true;
        }
        return cell(end);
    }

    // $A$1, A1, ... from at_ to end; a range after it is not taken.
    bool cell(qsizetype end)
    {
        qsizetype i = at_;
        TFormulaToken t;
        t.op = TOp::Ref;
        quint8 fixed = 0;
        if (!corner(i, t.row, t.col, fixed) || i != end)
            return false;
        at_ = end;
        skipBlanks();
        if (at_ < s_.size() && s_[at_] == u':')
            return false;  // a range
        --t.row;
        --t.col;
        push(t, fixed);
        return true;
    }

    // [$]letters[$]digits at pos, moved past it; false when it is no cell.
    bool corner(qsizetype& pos, int& row, int& col, quint8& fixed) const
    {
        qsizetype i = pos;
        const bool colFixed = i < s_.size() && s_[i] == u'$';
        if (colFixed)
            ++i;
        const qsizetype letters = i;
        while (i < s_.size() && s_[i].isLetter() && s_[i].unicode() < 128)
            ++i;
        col = SheetColumnNumber(s_.mid(letters, i - letters).toString());
        const bool rowFixed = i < s_.size() && s_[i] == u'$';
        if (rowFixed)
            ++i;
        const qsizetype digits = i;
        while (i < s_.size() && s_[i].isDigit() && s_[i].unicode() < 128)
            ++i;
        bool ok = false;
        row = i > digits && i - digits <= 7 ? s_.mid(digits, i - digits).toString().toInt(&ok) : 0;
        if (!ok || col < 1 || row < 1 || col > kSheetMaxCols || row > kSheetMaxRows)
            return false;
        if (i < s_.size() && IsNameChar(s_[i]))
            return false;
        fixed = quint8((rowFixed ? 1 : 0) | (colFixed ? 2 : 0));
        pos = i;
        return true;
    }

    // An argument that is an area of this sheet (A1:B9, or with single a
    // lone cell), ending the argument: its token. Else nothing is taken.
    bool area(bool single)
    {
        skipBlanks();
        qsizetype i = at_;
        const qsizetype bang = s_.indexOf(u'!', i);
        if (bang > i && bang - i <= 64) {
            QStringView name = s_.mid(i, bang - i);
            if (name.size() > 2 && name.startsWith(u'\'') && name.endsWith(u'\''))
                name = name.mid(1, name.size() - 2);
            if (name.compare(sheet_, Qt::CaseInsensitive) == 0)
                i = bang + 1;
        }
        TFormulaToken t;
        t.op = TOp::Area;
        quint8 first = 0, last = 0;
        if (!corner(i, t.row, t.col, first))
            return false;
        t.row2 = t.row;
        t.col2 = t.col;
        last = first;
        if (i < s_.size() && s_[i] == u':') {
            ++i;
            if (!corner(i, t.row2, t.col2, last))
                return false;
        } else if (!single) {
            return false;
        }
        qsizetype end = i;
        while (end < s_.size() && s_[end] == u' ')
            ++end;
        if (end >= s_.size() || (s_[end] != u',' && s_[end] != u')'))
            return false;
        if (t.row2 < t.row)
            std::swap(t.row, t.row2);
        if (t.col2 < t.col)
            std::swap(t.col, t.col2);
        if (qint64(t.row2 - t.row + 1) * (t.col2 - t.col + 1) > kFormulaMaxAreaCells)
            return false;
        --t.row, --t.col, --t.row2, --t.col2;
        at_ = end;
        push(t, quint8(first | (last << 2)));
        return true;
    }

    bool function(QStringView name)
    {
        auto is = [&](QStringView n) { return name.compare(n, Qt::CaseInsensitive) == 0; };
        const bool concatenate = is(u"CONCATENATE") || is(u"_xlfn.CONCAT") || is(u"CONCAT");
        const bool iff = is(u"IF"), sum = is(u"SUM"), lookup = is(u"VLOOKUP"), text = is(u"TEXT");
        if (!concatenate && !iff && !sum && !lookup && !text)
            return false;
        int args = 0;
        if (!take(u")")) {
            for (;;) {
                skipBlanks();
                // SUM takes areas (and a cell as one: its text is left out);
                // VLOOKUP's table is one.
                const bool areaHere = (sum && area(true)) || (lookup && args == 1 && area(false));
                if (areaHere) {
                } else if (lookup && args == 1) {
                    return false;
                } else if (at_ < s_.size() && (s_[at_] == u',' || s_[at_] == u')')) {
                    put(TOp::Missing);  // an argument left out
                } else if (!deeper([this] { return binary(); })) {
                    return false;
                }
                ++args;
                if (take(u","))
                    continue;
                if (take(u")"))
                    break;
                return false;
            }
        }
        if (iff ? args != 2 && args != 3 : lookup ? args != 3 && args != 4 : text ? args != 2 : args < 1)
            return false;
        put(iff ? TOp::If : sum ? TOp::Sum : lookup ? TOp::VLookup : text ? TOp::TextOf : TOp::Concatenate, args);
        return true;
    }

    QStringView s_;
    const QString& sheet_;
    TFormulaText& f_;
    qsizetype at_ = 0;
    int depth_ = 0;
};

}  // namespace

bool ParseFormulaText(QStringView text, const QString& sheet, TFormulaText& out)
{
    // Excel's longest formula.
    constexpr qsizetype kMaxFormulaChars = 8192;
    TFormulaParser p(text, sheet, out);
    if (text.size() <= kMaxFormulaChars && p.run())
        return true;
    out = TFormulaText();
    return false;
}

bool MoveFormula(const TFormulaText& formula, int rows, int cols, QVector<TFormulaToken>& out)
{
    out = formula.tokens;
    auto inside = [](int row, int col) { return row >= 0 && row < kSheetMaxRows && col >= 0 && col < kSheetMaxCols; };
    for (qsizetype i = 0; i < out.size(); ++i) {
        TFormulaToken& t = out[i];
        if (t.op != TOp::Ref && t.op != TOp::Area)
            continue;
        const quint8 fixed = formula.fixed[i];
        if (!(fixed & 1))
            t.row += rows;
        if (!(fixed & 2))
            t.col += cols;
        if (!inside(t.row, t.col))
            return false;
        if (t.op != TOp::Area)
            continue;
        if (!(fixed & 4))
            t.row2 += rows;
        if (!(fixed & 8))
            t.col2 += cols;
        if (!inside(t.row2, t.col2) || t.row2 < t.row || t.col2 < t.col)
            return false;
    }
    return true;
}
