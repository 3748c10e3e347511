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

namespace {
// The values ForEachFirstField hands over, or the message of a failed read.
QStringList FirstColumnOfFile(const QString& path, QString* error = nullptr)
{
    QStringList values;
    if (!ForEachFirstField(path, [&](const QString& v) { return values << v, true; }, error))
        values.clear();
    return values;
}
} // namespace

TEST(NumberFiles, EncodingsAndMissingFile)
{
    TempHome home;
    const QString text = QString::fromUtf8("号码一,姓名\n13800000001,张三\n\"¥𠀀\",价\n");
    const QStringList want = {QString::fromUtf8("号码一"), "13800000001", QString::fromUtf8("¥𠀀")};
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList values;
    } cases[] = {
        {"utf-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), want},
        {"utf-8", text.toUtf8(), want},
        // ¥ and 𠀀 take four bytes each; GBK holds neither.
        {"gb18030", QStringEncoder("GB18030").encode(text), want},
        {"gbk", QStringEncoder("GBK").encode(QString::fromUtf8("号码一,姓名\n13800000001,张三\n")),
         {QString::fromUtf8("号码一"), "13800000001"}},
    };
    for (const auto& c : cases) {
        home.writeFile("n.txt", c.bytes);
        QString error;
        EXPECT_EQ(FirstColumnOfFile(home.file("n.txt"), &error), c.values) << c.name;
        EXPECT_TRUE(error.isEmpty()) << c.name;
    }
    QString error;
    EXPECT_TRUE(FirstColumnOfFile(home.file("none.txt"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("无法打开文件：") + home.file("none.txt"));
}
