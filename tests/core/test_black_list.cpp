/*
 * Tests that TBlackList matches a candidate number however a recipient row shows it, splits a
 * recipient list into sendable and blocked rows, and reads its numbers from the contacts marked in
 * TCustomer.
 */
#include "core/BlackList.h"

#include "FixtureDb.h"
#include "TempHome.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

TEST(BlackList, BlocksANumberHoweverARecipientShowsIt)
{
    // The padded entry must still match, and the empty entry must match nothing, not even an empty
    // candidate.
    const TBlackList black({QStringLiteral(" 13800000001 "), QString(), QStringLiteral("0101234567")});
    struct Case {
        const char* name;
        QString candidate;
        bool blocked;
    } cases[] = {
        {"the number", "13800000001", true},
        {"padded", "  13800000001\t", true},
        {"a row with its name", "13800000001    张三", true},
        {"a PHS number", "0101234567", true},
        {"another number", "13800000002", false},
        {"a longer number holding it", "138000000011", false},
        {"an empty entry blocks nothing", "", false},
        {"a name alone", "张三", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(black.Blocks(c.candidate), c.blocked) << c.name;
    QStringList blocked;
    // The sendable rows keep their input order, and the blocked rows come back exactly as they
    // were given.
    EXPECT_EQ(black.Sendable({"13800000002", "13800000001    张三", "0101234567", "13900000000"}, &blocked),
              (QStringList{"13800000002", "13900000000"}));
    EXPECT_EQ(blocked, (QStringList{"13800000001    张三", "0101234567"}));
    // A default-constructed list blocks nothing.
    EXPECT_FALSE(TBlackList().Blocks(QStringLiteral("13800000001")));
}

TEST(BlackList, ReadsTheBlacklistedContactsOnly)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlQuery q(fx.db());
    q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FState) values(:a1,:a2,:a3)"));
    // Only rows whose FState is true should be read.
    const struct { const char* name; const char* number; bool state; } contacts[] = {
        {"甲", " 13800000001 ", true}, {"乙", "13800000002", false}, {"丙", "13800000003", true}};
    for (const auto& c : contacts) {
        q.bindValue(QStringLiteral(":a1"), QString::fromUtf8(c.name));
        q.bindValue(QStringLiteral(":a2"), QString::fromLatin1(c.number));
        q.bindValue(QStringLiteral(":a3"), c.state);
        ASSERT_TRUE(q.exec());
    }
    QStringList got = TBlackList::Read(fx.db());
    // The test sorts the result so that it does not depend on the order Read returns.
    got.sort();
    // The padded stored number comes back trimmed.
    EXPECT_EQ(got, (QStringList{"13800000001", "13800000003"}));
}
