#include "messaging/PageSplit.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
QString chars(int n, QChar c = QChar(0x4E2D))  // a run of Chinese characters
{
    return QString(n, c);
}

TPageOptions opts(int tag = ptNone, int size = 70, int sizeT = 58)
{
    TPageOptions o;
    o.TagIndex = tag;
    o.SmsSize = size;
    o.SmsSizeT = sizeT;
    return o;
}

QList<int> lengths(const QStringList& pages)
{
    QList<int> l;
    for (const QString& p : pages)
        l << GetLen(p);
    return l;
}
} // namespace

TEST(GetLen, CountsUtf16UnitsAsTheGatewayBills)
{
    EXPECT_EQ(GetLen(QStringLiteral("中文abc")), 5);
    EXPECT_EQ(GetLen(QString()), 0);
    // A character outside the BMP counts as two and is never cut in half.
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(GetLen(emoji), 4);
    EXPECT_EQ(CharsLeft(emoji, 2), QStringLiteral("a"));
    EXPECT_EQ(CharsFrom(emoji, 2), QString::fromUtf8("\xF0\x9F\x98\x80" "b"));
    EXPECT_EQ(CharsLeft(emoji, 3), QString::fromUtf8("a\xF0\x9F\x98\x80"));
    EXPECT_EQ(CharsFrom(emoji, 3), QStringLiteral("b"));
    // At least one whole character, even on a page of one unit.
    EXPECT_EQ(CharsLeft(QString::fromUtf8("\xF0\xA0\x80\x80" "x"), 1), QString::fromUtf8("\xF0\xA0\x80\x80"));
}

// 190 Chinese characters and one U+20000: 192 units, two long pages as the gateway bills
// them, and every page cut keeps the pair whole.
TEST(GetLen, PagesCountThePairAsTwo)
{
    const QString wide = QString::fromUtf8("\xF0\xA0\x80\x80");
    const QString text = QString(190, QChar(0x4E2D)) + wide;
    EXPECT_EQ(GetLen(text), 192);

    TPageOptions o;
    o.SmsSize = 191;
    o.WithPhs = false;
    QStringList mobile, phs;
    GetPageContent(1, 0, text, 191, 0, o, mobile, phs);
    ASSERT_EQ(mobile.size(), 2);
    EXPECT_EQ(mobile[0], QString(190, QChar(0x4E2D)));
    EXPECT_EQ(mobile[1], wide);

    TPageState st;
    ASSERT_TRUE(st.Recount(text, o, 1, 0));
    EXPECT_EQ(st.MobilePageCount, 2);
    EXPECT_EQ(st.TextLength, 192);

    // A personalised message cut before the pair: the tags count the pages as cut.
    o.SmsSize = 70;
    o.TagIndex = ptPlain;
    const QStringList pages = GetPersonSmsContent(QString(66, QChar(0x4E2D)) + wide + QStringLiteral("ab"),
                                                  QStringLiteral("13800000000"), o);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0], QStringLiteral("1/2") + QString(66, QChar(0x4E2D)));
    EXPECT_EQ(pages[1], QStringLiteral("2/2") + wide + QStringLiteral("ab"));
}

TEST(SmsTrim, DropsBlanksAndControlCharacters)
{
    EXPECT_EQ(SmsTrim(QStringLiteral("\r\n\t 你好 x \x01\n")), QStringLiteral("你好 x"));
    EXPECT_EQ(SmsTrim(QStringLiteral(" \t\r\n")), QString());
}

TEST(GbkLeftChars, TakesWholeCharactersOnly)
{
    struct Case { QString name, first; } cases[] = {
        {QStringLiteral("王小明"), QStringLiteral("王")},
        {QStringLiteral("Tom"), QStringLiteral("To")},
        {QStringLiteral("A王"), QStringLiteral("A")},  // two bytes would cut 王 in half
        {QStringLiteral("王"), QStringLiteral("王")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GbkLeftChars(c.name, 2), c.first) << c.name.toStdString();
}

// Recount and split of the send form: text, options -> page lengths of both kinds.
struct SplitCase {
    const char* name;
    QString text;
    TPageOptions o;
    QList<int> mobile;   // characters per stored mobile page
    QList<int> phs;
};

TEST(PageState, SplitTable)
{
    TPageOptions sigOnce = opts();
    sigOnce.UseSignature = true;
    sigOnce.Signature = QStringLiteral("[abc]");
    TPageOptions sigEvery = sigOnce;
    sigEvery.SignatureEveryPage = true;
    TPageOptions sigOff = sigOnce;
    sigOff.UseSignature = false;

    const SplitCase cases[] = {
        {"70 chars are one page", chars(70), opts(), {70}, {58, 12}},
        {"71 chars are two pages", chars(71), opts(), {70, 1}, {58, 13}},
        {"tag 1: 140 chars give 67,67,6 + tag", chars(140), opts(ptPlain), {70, 70, 9}, {58, 58, 33}},
        {"tag 2 reserves 5", chars(66), opts(ptBracket), {70, 6}, {58, 18}},
        {"signature once spills onto a new page", chars(68), sigOnce, {70, 3}, {58, 15}},
        {"signature once fits", chars(53), sigOnce, {58}, {58}},
        {"signature on every page shortens each page by 5", chars(130), sigEvery, {70, 70}, {58, 58, 29}},
        {"signature box off", chars(68), sigOff, {68}, {58, 10}},
        {"PHS size applies to PHS pages", chars(58), opts(), {58}, {58}},
        {"small PHS size", chars(20), opts(ptNone, 70, 10), {20}, {10, 10}},
        {"mobile-only form", chars(80), [] { auto o = opts(); o.WithPhs = false; return o; }(), {70, 10}, {}},
    };
    for (const SplitCase& c : cases) {
        TPageState st;
        ASSERT_TRUE(st.Recount(c.text, c.o, 1, 1)) << c.name;
        EXPECT_EQ(lengths(st.MobilePages), c.mobile) << c.name;
        EXPECT_EQ(lengths(st.PhsPages), c.phs) << c.name;
        EXPECT_EQ(st.MobilePageCount, st.MobilePages.size()) << c.name;
        EXPECT_EQ(st.PhsPageCount, st.PhsPages.size()) << c.name;
    }
}

TEST(PageState, TagsAndSignaturePlacement)
{
    const QString text = chars(67) + chars(67, QChar(0x6587)) + QStringLiteral("abcdef");
    TPageState st;
    ASSERT_TRUE(st.Recount(text, opts(ptPlain), 0, 0));
    ASSERT_EQ(st.MobilePages.size(), 3);
    EXPECT_EQ(st.MobilePages[0], QStringLiteral("1/3") + chars(67));
    EXPECT_EQ(st.MobilePages[1], QStringLiteral("2/3") + chars(67, QChar(0x6587)));
    EXPECT_EQ(st.MobilePages[2], QStringLiteral("3/3abcdef"));
    EXPECT_EQ(st.PhsPages[0].left(3), QStringLiteral("1/3"));  // PHS tag uses the PHS count

    TPageOptions every = opts(ptBracket);
    every.UseSignature = true;
    every.SignatureEveryPage = true;
    every.Signature = QStringLiteral("[公司]");
    ASSERT_TRUE(st.Recount(chars(100), every, 0, 0));
    ASSERT_EQ(st.MobilePages.size(), 2);
    EXPECT_EQ(st.MobilePages[0], QStringLiteral("(1/2)") + chars(61) + QStringLiteral("[公司]"));
    EXPECT_EQ(st.MobilePages[1], QStringLiteral("(2/2)") + chars(39) + QStringLiteral("[公司]"));

    TPageOptions once = opts();
    once.UseSignature = true;
    once.Signature = QStringLiteral("[abc]");
    ASSERT_TRUE(st.Recount(chars(68), once, 0, 0));
    EXPECT_EQ(st.MobilePages[1], QStringLiteral("bc]"));
    EXPECT_EQ(st.TextLength, 73);
}

TEST(PageState, TwoDigitTagsKeepTheFixedReserve)
{
    TPageState st;
    ASSERT_TRUE(st.Recount(chars(67 * 11 + 1), opts(ptPlain), 0, 0));
    ASSERT_EQ(st.MobilePageCount, 12);
    EXPECT_EQ(st.MobilePages[9], QStringLiteral("10/12") + chars(67));
    EXPECT_EQ(GetLen(st.MobilePages[9]), 72);
}

TEST(PageState, SinglePageStoredWithoutTagButPreviewShowsOne)
{
    TPageState st;
    ASSERT_TRUE(st.Recount(QStringLiteral("  你好  "), opts(ptPlain), 1, 0));
    EXPECT_EQ(st.MobilePages, QStringList{QStringLiteral("你好")});
    EXPECT_EQ(st.PhsPages, QStringList{QStringLiteral("你好")});
    EXPECT_EQ(st.PreviewText, QStringLiteral("1/1你好"));
    EXPECT_EQ(st.PagesLabel, QStringLiteral("共有1条  此条共2字"));
    EXPECT_FALSE(st.ShowPrevNext);
}

TEST(PageState, CountersAndPreviewPaging)
{
    TPageState st;
    // No row checked: the row count stands in for the checked count.
    ASSERT_TRUE(st.Recount(chars(71), opts(), 3, 2));
    EXPECT_EQ(st.MobileCounterText(), QStringLiteral("手机短信数量：6"));
    EXPECT_EQ(st.PhsCounterText(), QStringLiteral("小灵通短信数量：4"));
    EXPECT_EQ(st.TotalCounterText(), QStringLiteral("短信总数量：10"));
    EXPECT_TRUE(st.ShowPrevNext);
    EXPECT_EQ(st.PagesLabel, QStringLiteral("共有2条  此条共70字"));
    EXPECT_TRUE(st.NextPage());
    EXPECT_EQ(st.PagesLabel, QStringLiteral("共有2条  此条共1字"));
    EXPECT_FALSE(st.NextPage());
    EXPECT_TRUE(st.PrevPage());
    EXPECT_FALSE(st.PrevPage());

    st.SelectKind(TPreviewKind::Phs);
    EXPECT_EQ(st.PreviewText, chars(58));

    st.CheckedMobileCount = 1;
    ASSERT_TRUE(st.Recount(chars(71), opts(), 3, 2));
    EXPECT_EQ(st.MobileCounterText(), QStringLiteral("手机短信数量：2"));
}

TEST(PageState, EmptiedTextAndClearPagesLeaveNoPageCount)
{
    TPageState st;
    ASSERT_TRUE(st.Recount(chars(71), opts(), 1, 0));
    ASSERT_EQ(st.MobilePageCount, 2);
    ASSERT_TRUE(st.Recount(QStringLiteral(" \r\n "), opts(), 1, 0));
    EXPECT_TRUE(st.PreviewText.isEmpty());
    EXPECT_EQ(st.MobilePageCount, 0);
    EXPECT_TRUE(st.MobilePages.isEmpty());
    EXPECT_EQ(st.TotalCounterText(), QStringLiteral("短信总数量：0"));

    // After a send or a draft: nothing of the old text is counted any more.
    ASSERT_TRUE(st.Recount(chars(71), opts(), 30000, 2));
    st.ClearPages();
    EXPECT_EQ(st.MobilePageCount, 0);
    EXPECT_EQ(st.PhsPageCount, 0);
    EXPECT_EQ(st.TextLength, 0);
    EXPECT_EQ(st.MobileCounterText(), QStringLiteral("手机短信数量：0"));
    EXPECT_EQ(st.TotalCounterText(), QStringLiteral("短信总数量：0"));
    EXPECT_EQ(st.PagesLabel, PagesLabelText(0, 0));
}

TEST(PageState, NoRoomOnAPageIsRefused)
{
    struct Case { const char* name; TPageOptions o; QString error; QString number; } cases[] = {
        {"signature as long as the page", [] { auto o = opts(ptNone, 10, 10); o.UseSignature = true;
             o.SignatureEveryPage = true; o.Signature = QString(10, QLatin1Char('x')); return o; }(),
         SignatureTooLongText, QStringLiteral("13800000000")},
        {"signature longer than a PHS page", [] { auto o = opts(ptPlain, 70, 20); o.UseSignature = true;
             o.SignatureEveryPage = true; o.Signature = QString(17, QLatin1Char('x')); return o; }(),
         SignatureTooLongText, QStringLiteral("01012345678")},
        {"page length 0", opts(ptNone, 0, 0), PageSizeInvalidText, QStringLiteral("13800000000")},
        {"tag longer than the page", opts(ptBracket, 5, 58), PageSizeInvalidText, QStringLiteral("13800000000")},
    };
    for (const Case& c : cases) {
        TPageState st;
        ASSERT_TRUE(st.Recount(QStringLiteral("ok"), opts(), 1, 0));
        EXPECT_FALSE(st.Recount(chars(30), c.o, 1, 0)) << c.name;
        EXPECT_EQ(st.Error, c.error) << c.name;
        EXPECT_EQ(st.MobilePages, QStringList{QStringLiteral("ok")}) << c.name;
        EXPECT_THROW(GetPersonSmsContent(chars(30), c.number, c.o), std::invalid_argument)
            << c.name;
    }
    QStringList m, p;
    EXPECT_THROW(GetPageContent(1, 1, chars(3), 0, 5, opts(), m, p), std::invalid_argument);
}

TEST(PersonSmsContent, PagesOfOneMessage)
{
    struct Case {
        const char* name;
        QString text, number;
        TPageOptions o;
        QStringList pages;
    };
    TPageOptions sigEvery = opts(ptPlain, 10, 8);
    sigEvery.UseSignature = true;
    sigEvery.SignatureEveryPage = true;
    sigEvery.Signature = QStringLiteral("[s]");
    TPageOptions sigOnce = sigEvery;
    sigOnce.SignatureEveryPage = false;
    const Case cases[] = {
        {"one page carries the tag", QStringLiteral("你好"), QStringLiteral("13800000000"), opts(ptPlain),
         {QStringLiteral("1/1你好")}},
        {"no tag", QStringLiteral("你好"), QStringLiteral("13800000000"), opts(), {QStringLiteral("你好")}},
        {"mobile size for a number beginning with 1", QStringLiteral("abcdefghij"), QStringLiteral("1"),
         opts(ptNone, 5, 3), {QStringLiteral("abcde"), QStringLiteral("fghij")}},
        {"PHS size otherwise", QStringLiteral("abcdefg"), QStringLiteral("0101234567"), opts(ptNone, 5, 3),
         {QStringLiteral("abc"), QStringLiteral("def"), QStringLiteral("g")}},
        {"bracket tag", QStringLiteral("abcdefg"), QStringLiteral("13"), opts(ptBracket, 10, 8),
         {QStringLiteral("(1/2)abcde"), QStringLiteral("(2/2)fg")}},
        {"signature on every page", QStringLiteral("abcdefg"), QStringLiteral("13"), sigEvery,
         {QStringLiteral("1/2abcd[s]"), QStringLiteral("2/2efg[s]")}},
        {"signature once", QStringLiteral("abcdefg"), QStringLiteral("13"), sigOnce,
         {QStringLiteral("1/2abcdefg"), QStringLiteral("2/2[s]")}},
        {"empty text gives no page", QString(), QStringLiteral("13"), opts(ptPlain), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPersonSmsContent(c.text, c.number, c.o), c.pages) << c.name;
}

TEST(GroupCaption, FillsRowsAndChecked)
{
    EXPECT_EQ(GroupCaption(MobileGroupFormat, 5, 3), QStringLiteral("手机号码 （数量5，选中3）"));
    EXPECT_EQ(GroupCaption(PhsGroupFormat, 0, 0), QStringLiteral("小灵通号码 （数量0，选中0）"));
}
