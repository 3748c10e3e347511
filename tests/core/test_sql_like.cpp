/*
 * Checks that LikeContains turns typed text into a LIKE pattern in which %, _ and the backslash
 * match only themselves, by running each pattern against an in-memory SQLite database with
 * LikeEscape appended to the statement. It also checks that LikeEscaped puts a backslash before
 * each of those three characters.
 */
#include "core/SqlLike.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

TEST(SqlLike, TypedWildcardsAndTheEscapeCharacterMatchThemselves)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqllike"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        struct Case {
            QString value, typed;
            bool contains;
        } cases[] = {
            {"100%纯", "%", true},      {"100纯", "%", false},     {"a_b", "_", true},
            {"ab", "_", false},          {"c\\d", "\\", true},      {"cd", "\\", false},
            {"x\\%y", "\\%", true},      {"x%y", "\\%", false},     {"x\\y", "\\%", false},
            {"张三", "张", true},         {"Abc", "b", true},        {"a%_\\b", "%_\\", true},
            {"a%_b", "%_\\", false},     {"任何", "", true},
        };
        for (const Case& c : cases) {
            QSqlQuery q(db);
            // Each pattern is a bound value rather than SQL text, so only LikeContains decides
            // what its characters mean.
            ASSERT_TRUE(q.prepare(QStringLiteral("select :v like :p") + LikeEscape)) << q.lastError().text().toStdString();
            q.bindValue(QStringLiteral(":v"), c.value);
            q.bindValue(QStringLiteral(":p"), LikeContains(c.typed));
            ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
            EXPECT_EQ(q.value(0).toBool(), c.contains) << c.value.toStdString() << " / " << c.typed.toStdString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sqllike"));
    // Worked example: a%b_c\d becomes a\%b\_c\\d, with one backslash added before each of the four
    // special characters.
    EXPECT_EQ(LikeEscaped("a%b_c\\d"), "a\\%b\\_c\\\\d");
}
