#include "core/Pinyin.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

TEST(Pinyin, GetIMCodeCases)
{
    struct Case {
        const char* text;
        int flags;
        int max;
        const char* out;
    } const cases[] = {
        {"张三", 0, 1, "Z"},
        {"张三", 0, 10, "ZS"},
        {"张三", 1, 20, "ZHANGSAN"},
        {"张三", 1, 7, "ZHANGSA"},
        {"(张三)", 0, 1, "Z"},
        {"（张三）", 0, 10, "ZS"},
        {"abc", 0, 1, "A"},
        {"abc", 0, 10, "ABC"},
        {"3M公司", 0, 1, "3"},
        {"3M公司", 0, 10, "3MGS"},
        {"Ⅻ号", 0, 10, "12H"},
        {"", 0, 1, ""},
        {"，。！（）", 0, 10, ""},
        {"!?-", 0, 10, ""},
        {"王李陈吴", 0, 10, "WLCW"},
        {"王李陈吴", 1, 30, "WANGLICHENWU"},
        {"吕女", 1, 10, "LVNV"},
        // Full-width ASCII keeps its case; the single-byte letters are upper-cased.
        {"ａＢ１", 0, 10, "aB1"},
        {"a-b", 4, 10, "A-B"},
        {"a-b", 0, 10, "AB"},
        {"！ａ", 4, 10, "!a"},
        {"！ａ", 0, 10, "a"},
        // Numbered symbols of row 2.
        {"ⅰⅹ", 0, 10, "110"},
        {"⒈⒛", 0, 10, "120"},
        {"⑴⒇", 0, 10, "120"},
        {"①⑩", 0, 10, "110"},
        {"㈠㈩", 0, 10, "110"},
        {"ⅠⅫ", 0, 10, "112"},
        // Greek letters.
        {"αβθ", 0, 10, "ABTH"},
        {"ΦΨΩ", 0, 10, "PHPSO"},
        // Flags and bounds.
        {"张三", -1, 10, ""},
        {"张三", 0, 0, ""},
        {"张三", 0, -5, ""},
        {"你好世界", 0, 3, "NHS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetIMCode(c.text, c.flags, c.max).toStdString(), c.out)
            << c.text << " flags " << c.flags << " max " << c.max;
}

TEST(Pinyin, BytesWithoutAReading)
{
    // 0xA1A1 is the ideographic space: no reading, so "?" only under flag 2.
    const QByteArray space("\xA1\xA1", 2);
    EXPECT_EQ(GetIMCode(space, 0, 10), "");
    EXPECT_EQ(GetIMCode(space, 2, 10), "?");
    // Row 2 below 0xA1 and its unassigned places.
    EXPECT_EQ(GetIMCode(QByteArray("\xA2\x50", 2), 2, 10), "?");
    EXPECT_EQ(GetIMCode(QByteArray("\xA2\xAB", 2), 2, 10), "");
    // A lead byte at the end, or before a byte below 0x40, stands alone and is no letter.
    EXPECT_EQ(GetIMCode(QByteArray("A\xD5", 2), 0, 10), "A");
    EXPECT_EQ(GetIMCode(QByteArray("\xD5" "1", 2), 0, 10), "1");
    EXPECT_EQ(GetIMCode(QByteArray("\xD5" "1", 2), 4, 10), "1");
    // Trail 0xFF lies outside the table.
    EXPECT_EQ(GetIMCode(QByteArray("\xD5\xFF", 2), 2, 10), "?");
}

TEST(Pinyin, SymbolRowsDecodeAsExpected)
{
    // The symbol positions are those of the GBK code page.
    QStringDecoder gbk("GBK");
    auto at = [&](unsigned char lead, unsigned char trail) {
        const char b[2] = {char(lead), char(trail)};
        return QString(gbk.decode(QByteArray(b, 2)));
    };
    EXPECT_EQ(at(0xA2, 0xA1), QString(QChar(0x2170)));  // small roman one
    EXPECT_EQ(at(0xA2, 0xB1), QString(QChar(0x2488)));  // 1.
    EXPECT_EQ(at(0xA2, 0xC5), QString(QChar(0x2474)));  // (1)
    EXPECT_EQ(at(0xA2, 0xD9), QString(QChar(0x2460)));  // circled 1
    EXPECT_EQ(at(0xA2, 0xE5), QString(QChar(0x3220)));  // parenthesised one
    EXPECT_EQ(at(0xA2, 0xF1), QString(QChar(0x2160)));  // roman one
    EXPECT_EQ(at(0xA2, 0xFC), QString(QChar(0x216B)));  // roman twelve
    EXPECT_EQ(at(0xA6, 0xA1), QString(QChar(0x0391)));  // Alpha
    EXPECT_EQ(at(0xA6, 0xC1), QString(QChar(0x03B1)));  // alpha
    EXPECT_EQ(at(0xA6, 0xD8), QString(QChar(0x03C9)));  // omega
}

TEST(Pinyin, TableGivesCommonSurnames)
{
    QStringEncoder toGbk("GBK");
    struct Case {
        const char* ch;
        const char* syllable;
    } const cases[] = {
        {"张", "zhang"}, {"王", "wang"}, {"李", "li"}, {"陈", "chen"}, {"吴", "wu"}, {"刘", "liu"},
        {"赵", "zhao"},  {"黄", "huang"}, {"周", "zhou"}, {"吕", "lv"},  {"女", "nv"},  {"略", "lve"},
        {"庄", "zhuang"},
    };
    for (const auto& c : cases) {
        const QByteArray b = toGbk.encode(QString::fromUtf8(c.ch));
        ASSERT_EQ(b.size(), 2) << c.ch;
        EXPECT_EQ(PinyinSyllable(b[0], b[1]).toStdString(), c.syllable) << c.ch;
    }
    // Every syllable is lower case a-z, one to six letters; most Han codes have one.
    int readings = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const QString s = PinyinSyllable(lead, trail);
            if (s.isEmpty())
                continue;
            ++readings;
            ASSERT_LE(s.size(), 6) << s.toStdString();
            for (QChar ch : s)
                ASSERT_TRUE(ch >= 'a' && ch <= 'z') << s.toStdString();
        }
    }
    EXPECT_GT(readings, 20000);
    EXPECT_LT(readings, 21100);
}

TEST(Pinyin, SurnameReadings)
{
    struct Case {
        const char* name;
        const char* initial;
    } const cases[] = {
        {"曾国藩", "Z"}, {"单雄信", "S"}, {"解缙", "X"}, {"仇英", "Q"},   {"区寄", "O"},
        {"查良镛", "Z"}, {"翟让", "Z"},   {"覃振", "Q"}, {"召忽", "S"},   {"种师道", "C"},
        {"秘丹", "B"},   {"繁钦", "P"},   {"折克行", "S"}, {"尉迟恭", "Y"}, {"万俟卨", "M"},
        {" 曾巩", "Z"},  {"张三", "Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetNameIMCode(QString::fromUtf8(c.name), 0, 1).toStdString(), c.initial) << c.name;

    // Only the surname at the start reads as a surname; the same characters later keep the table.
    for (const char* later : {"曾", "单", "解", "查", "区"})
        EXPECT_EQ(GetNameIMCode(QStringLiteral("王") + QString::fromUtf8(later), 0, 10),
                  QStringLiteral("W") + GetIMCode(later, 0, 1))
            << later;
    EXPECT_EQ(GetNameIMCode(QStringLiteral("尉迟恭"), 1, 20), QStringLiteral("YUCHIGONG"));
    EXPECT_EQ(GetNameIMCode(QStringLiteral("万俟"), 0, 10), QStringLiteral("MQ"));
    EXPECT_EQ(GetNameIMCode(QStringLiteral("曾国藩"), 1, 3), QStringLiteral("ZEN"));
    EXPECT_EQ(GetNameIMCode(QStringLiteral("曾国藩"), -1, 3), QString());
    EXPECT_EQ(GetNameIMCode(QStringLiteral("曾国藩"), 0, 0), QString());
}
