/*
 * Derives input-method codes, pinyin initials or whole syllables, from GBK bytes by table look-up.
 * Each double-byte code goes through kPinyinIndex, laid out as lead rows by trail columns, to a
 * syllable number in kPinyinSyllables, where 0 means no reading. Numbered symbols, full-width
 * ASCII and Greek letters in rows 0xA2, 0xA3 and 0xA6 are handled on their own. The QString and
 * UTF-8 overloads encode to GBK and share the byte version. GetNameIMCode puts a listed surname's
 * reading first and hands the rest to GetIMCode.
 */
#include "core/Pinyin.h"

#include <QStringEncoder>

#include <array>

namespace {

#include "core/PinyinTable.inc"

// GBK leads run from 0x81 to 0xFE (126 rows) and trails from 0x40 to 0xFE (191 columns); the
// static_assert ties the table's size to this layout.
constexpr int kLeadFirst = 0x81;
constexpr int kTrailFirst = 0x40;
constexpr int kColumns = 191;
constexpr int kRows = 126;
static_assert(sizeof(kPinyinIndex) / sizeof(kPinyinIndex[0]) == kRows * kColumns);

// GB2312 row 2 (lead 0xA2), trail 0xA1..0xFE: the number each symbol shows.
const std::array<int, 94>& NumberedSymbols()
{
    // Built once on first use. Trails that are not filled stay 0, which GetIMCode reads as a
    // symbol that adds nothing.
    static const std::array<int, 94> table = [] {
        std::array<int, 94> t{};
        auto fill = [&t](int firstTrail, int count) {
            for (int i = 0; i < count; ++i)
                t[firstTrail - 0xA1 + i] = i + 1;
        };
        fill(0xA1, 10);  // small Roman numerals i..x
        fill(0xB1, 20);  // 1. .. 20.
        fill(0xC5, 20);  // (1) .. (20)
        fill(0xD9, 10);  // circled 1 .. 10
        fill(0xE5, 10);  // parenthesised Chinese numerals one .. ten
        fill(0xF1, 12);  // capital Roman numerals I .. XII
        return t;
    }();
    return table;
}

// Upper-case and lower-case Greek rows both index into these 24 names.
const char* const kGreek[24] = {"a", "b", "g", "d", "e", "z", "e", "th", "i", "k", "l", "m",
                                "n", "x", "o", "p", "r", "s", "t", "u", "ph", "kh", "ps", "o"};

int SyllableNumber(int lead, int trail)
{
    // Any code outside the table's range gives 0, so no index past the table is ever read.
    if (lead < kLeadFirst || lead >= kLeadFirst + kRows || trail < kTrailFirst || trail >= kTrailFirst + kColumns)
        return 0;
    return kPinyinIndex[(lead - kLeadFirst) * kColumns + (trail - kTrailFirst)];
}

bool IsAsciiAlnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

QString PinyinSyllable(unsigned char lead, unsigned char trail)
{
    const int n = SyllableNumber(lead, trail);
    return n ? QString::fromLatin1(kPinyinSyllables[n]) : QString();
}

QString GetIMCode(const QByteArray& gbkText, int flags, int maxLength)
{
    if (flags < 0 || maxLength <= 0)
        return {};
    const bool whole = flags & imWholeSyllable;
    const bool mark = flags & imUnknownMark;
    const bool keepAll = flags & imKeepAll;
    const int len = gbkText.size();
    QString out;
    int i = 0;
    // The loop stops once maxLength characters are out, but one step can add up to six letters, so
    // the result is cut again at the end.
    while (i < len && out.size() < maxLength) {
        const int b = static_cast<unsigned char>(gbkText[i]);
        const int next = i + 1 < len ? static_cast<unsigned char>(gbkText[i + 1]) : -1;
        // A byte below 0x81, or a lead with no valid trail after it (end of input, or a next byte
        // below 0x40), is taken alone. That next byte is then read on its own at the next step.
        if (b < 0x81 || next < 0x40) {
            // A lone byte of 0x80 or more is no character of its own: nothing to keep.
            if (b < 0x80 && (keepAll || IsAsciiAlnum(b)))
                out += QChar(b).toUpper();
            ++i;
            continue;
        }
        const int t = next;
        // Both bytes are used up even where the pair adds nothing.
        i += 2;
        if (b == 0xA2) {
            if (t >= 0xA1) {
                // The number is written in digits: trail 0xC5, "(1)", gives "1", and 0xE2 gives
                // "10".
                const int v = NumberedSymbols()[t - 0xA1];
                if (v)
                    out += QString::number(v);
            } else if (mark) {
                out += QLatin1Char('?');
            }
        } else if (b == 0xA3) {
            // Full-width ASCII lies at trail 0xA1..0xFE; the lower trails are no ASCII at all.
            if (t >= 0xA1) {
                // The trail minus 0x80 is the ASCII code: 0xC1 becomes 'A'. Unlike single-byte
                // ASCII it is not upper-cased, so a full-width 'a' stays "a".
                const int c = t - 0x80;
                if (keepAll || IsAsciiAlnum(c))
                    out += QChar(c);
            }
        } else if (b == 0xA6) {
            // Both Greek rows give the whole name, upper-cased, whatever imWholeSyllable says:
            // theta gives "TH". Other trails in this row give nothing, even with imUnknownMark.
            int k = -1;
            if (t >= 0xA1 && t <= 0xB8)
                k = t - 0xA1;
            else if (t >= 0xC1 && t <= 0xD8)
                k = t - 0xC1;
            if (k >= 0)
                out += QString::fromLatin1(kGreek[k]).toUpper();
        } else {
            const int n = SyllableNumber(b, t);
            if (n) {
                const QString syl = QString::fromLatin1(kPinyinSyllables[n]).toUpper();
                // Whole syllables are cut at six letters; otherwise only the first letter is kept.
                out += whole ? syl.left(6) : syl.left(1);
            } else if (mark) {
                out += QLatin1Char('?');
            }
        }
    }
    return out.left(maxLength);
}

QString GetIMCode(const QString& text, int flags, int maxLength)
{
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(text);
    return GetIMCode(bytes, flags, maxLength);
}

namespace {

// One-character entries leave the second pointer null, which ends the syllable loop in
// GetNameIMCode.
struct TSurnameReading {
    const char16_t* surname;
    const char* syllables[2];
};

// Surnames whose reading differs from the common reading of their characters.
const TSurnameReading kSurnameReadings[] = {
    {u"尉迟", {"yu", "chi"}}, {u"万俟", {"mo", "qi"}},
    {u"曾", {"zeng"}}, {u"单", {"shan"}}, {u"解", {"xie"}}, {u"仇", {"qiu"}}, {u"区", {"ou"}},
    {u"查", {"zha"}}, {u"翟", {"zhai"}}, {u"覃", {"qin"}}, {u"召", {"shao"}}, {u"种", {"chong"}},
    {u"秘", {"bi"}}, {u"繁", {"po"}}, {u"折", {"she"}},
};

}  // namespace

QString GetNameIMCode(const QString& name, int flags, int maxLength)
{
    if (flags < 0 || maxLength <= 0)
        return {};
    int start = 0;
    // Leading whitespace is skipped only for matching the surname; the name is taken from just
    // past it.
    while (start < name.size() && name[start].isSpace())
        ++start;
    const QStringView rest = QStringView(name).mid(start);
    // Entries are tried in table order, and the first one the name starts with wins.
    for (const TSurnameReading& s : kSurnameReadings) {
        const QStringView surname(s.surname);
        if (!rest.startsWith(surname))
            continue;
        QString out;
        for (const char* syl : s.syllables) {
            if (!syl)
                break;
            const QString up = QString::fromLatin1(syl).toUpper();
            out += (flags & imWholeSyllable) ? up.left(6) : up.left(1);
        }
        // The rest is coded under the same maxLength, and the joined text is cut again: "曾" with
        // initials gives "Z" followed by the rest's initials.
        out += GetIMCode(rest.mid(surname.size()).toString(), flags, maxLength);
        return out.left(maxLength);
    }
    // With no listed surname, the whole name goes on, leading spaces included, and imKeepAll keeps
    // those spaces here, unlike on the surname path.
    return GetIMCode(name, flags, maxLength);
}

QString GetIMCode(const char* utf8Text, int flags, int maxLength)
{
    return GetIMCode(QString::fromUtf8(utf8Text), flags, maxLength);
}
