#include "contacts/HandOver.h"

#include <gtest/gtest.h>

namespace {
TContactKey K(qint64 id, const QString& name, const QString& mobile) { return {id, name, mobile}; }
}

TEST(StandardHandOver, RepeatedNumberKeepsTheLaterContact)
{
    const auto h = BuildStandardHandOver({K(1, "甲", "13900000001"), K(2, "乙", "13900000002"),
                                          K(3, "丙", " 13900000001 "), K(4, "丁", "13900000001")});
    EXPECT_EQ(h.mobileNumbers, (QStringList{"13900000002", "13900000001"}));
    EXPECT_EQ(h.mobileRows, (QStringList{"13900000002    乙", "13900000001    丁"}));
    EXPECT_TRUE(h.phsRows.isEmpty());
}

TEST(StandardHandOver, NormalisesPhsAndSkipsUnusable)
{
    const auto h = BuildStandardHandOver({
        K(1, "固话", "1012345678"),   // without its leading 0: becomes 01012345678
        K(2, "小灵通", "07551234567"),
        K(3, "短号", "12345"),        // passes no check
        K(4, "空", ""),
        K(5, "手机", "13800000000\r\n"),
        K(6, "坏", "1a"),
    });
    EXPECT_EQ(h.mobileNumbers, (QStringList{"13800000000"}));
    EXPECT_EQ(h.phsNumbers, (QStringList{"01012345678", "07551234567"}));
    EXPECT_EQ(h.phsRows, (QStringList{"01012345678    固话", "07551234567    小灵通"}));
}

TEST(LongHandOver, PhsRowsKeptAsideOrDropped)
{
    const QList<TContactKey> rows{K(1, "甲", "13900000001"), K(2, "乙", "07551234567"), K(3, "丙", "13900000001")};
    const auto bar = BuildLongHandOver(rows, true);
    EXPECT_EQ(bar.mobileRows, (QStringList{"13900000001    丙"}));
    EXPECT_EQ(bar.phsNumbers, (QStringList{"07551234567"}));
    const auto menu = BuildLongHandOver(rows, false);
    EXPECT_EQ(menu.mobileNumbers, (QStringList{"13900000001"}));
    EXPECT_TRUE(menu.phsNumbers.isEmpty());
    EXPECT_TRUE(menu.phsRows.isEmpty());
}

TEST(PersonalHandOver, FirstOccurrenceStaysAndNumbersAreTakenAsStored)
{
    TPersonalLists l;
    QString msg;
    ASSERT_TRUE(AppendPersonalHandOver(l, 0,
        {K(1, "甲", "13900000001"), K(2, "乙", " 13900000001 "), K(3, "丙", "07551234567"),
         K(4, "丁", "1012345678"), K(5, "戊", ""), K(6, "己", "12345"), K(7, "庚", "07551234567")},
        &msg));
    EXPECT_EQ(l.mobileRows, (QStringList{"13900000001    甲"}));
    EXPECT_EQ(l.phoneList, (QStringList{"13900000001"}));
    EXPECT_EQ(l.phoneCid, (QStringList{"1"}));
    EXPECT_EQ(l.phsRows, (QStringList{"07551234567    丙"}));
    EXPECT_EQ(l.telList, (QStringList{"07551234567"}));
    EXPECT_EQ(l.telCid, (QStringList{"3"}));
    EXPECT_TRUE(msg.isEmpty());
}

TEST(PersonalHandOver, FiveHundredLimit)
{
    auto rows = [](int n) {
        QList<TContactKey> r;
        for (int i = 0; i < n; ++i)
            r << K(i + 1, "n", QString("139%1").arg(i, 8, 10, QChar('0')));
        return r;
    };
    {
        TPersonalLists l;
        QString msg;
        EXPECT_TRUE(AppendPersonalHandOver(l, 0, rows(500), &msg));
        EXPECT_EQ(l.phoneList.size(), 500);
    }
    {
        TPersonalLists l;
        QString msg;
        EXPECT_FALSE(AppendPersonalHandOver(l, 0, rows(501), &msg));
        EXPECT_EQ(msg, "个性短信发送不能超出500条,发送界面已经选择了0个手机号!");
        EXPECT_TRUE(l.phoneList.isEmpty());
    }
    {
        TPersonalLists l;
        QString msg;
        EXPECT_FALSE(AppendPersonalHandOver(l, 3, rows(498), &msg));
        EXPECT_EQ(msg, "个性短信发送不能超出500条,发送界面已经选择了3个手机号!");
    }
}

TEST(HandOverCaptions, CountInBothPlaces)
{
    EXPECT_EQ(MobileBoxCaption(3), "手机号码 （数量3，选中3）");
    EXPECT_EQ(PhsBoxCaption(0), "小灵通号码 （数量0，选中0）");
}
