#include "TempHome.h"
#include "core/DMText.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

TEST(NumberFiles, DuplicatesKeepTheFirst)
{
    struct Case {
        QStringList in, kept;
    } cases[] = {
        {{"13800000001", "13800000002", "13800000001"}, {"13800000001", "13800000002"}},
        {{"b", "a", "b", "a", "c"}, {"b", "a", "c"}},
        {{}, {}},
        {{"x"}, {"x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveDuplicates(c.in), c.kept) << c.in.join(",").toStdString();

    const auto d = DuplicateCounts({"139", "138", "139", "137", "138", "139"});
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0], qMakePair(QString("138"), 2));
    EXPECT_EQ(d[1], qMakePair(QString("139"), 3));
    EXPECT_TRUE(DuplicateCounts({"1", "2"}).isEmpty());
}

TEST(NumberFiles, FirstColumnOfEachLine)
{
    const QString text = "13800000001,张三\r\n\r\n  13800000002  \n\"13800000003\",\"x\"\n1234567890123456789\n"
                         "\"a\"\"b\",c\n";
    EXPECT_EQ(FirstColumnOfText(text), (QStringList{"13800000001", "13800000002", "13800000003",
                                                    "123456789012345", "a\"b"}));
    // Uncut when asked.
    EXPECT_EQ(FirstColumnOfText("1234567890123456789\n", 0), QStringList{"1234567890123456789"});
}

TEST(NumberFiles, EncodingsAndMissingFile)
{
    TempHome home;
    QStringEncoder gbk("GBK");
    const QByteArray gbkBytes = gbk(QString::fromUtf8("号码一,姓名\n13800000001,张三\n"));
    home.writeFile("gbk.txt", gbkBytes);
    home.writeFile("utf8.txt", "\xEF\xBB\xBF" + QString::fromUtf8("号码一\n13800000001\n").toUtf8());
    const QStringList want = {QString::fromUtf8("号码一"), "13800000001"};
    EXPECT_EQ(ReadFirstColumn(home.file("gbk.txt")), want);
    EXPECT_EQ(ReadFirstColumn(home.file("utf8.txt")), want);
    EXPECT_THROW(ReadFirstColumn(home.file("none.txt")), std::runtime_error);
}
