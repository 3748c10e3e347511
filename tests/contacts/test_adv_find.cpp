/*
 * Checks BuildQueryCondition, which turns condition rows (connector, caption, column, code and up
 * to two key texts) into a where clause and its bound values relative to a given today. Tests fix
 * today so that the date codes give known ranges. StoredConditionLine and ReadConditionLines must
 * round-trip rows, including older lines. Tests against real rows show that no date comparison
 * selects null, empty, '0000-00-00' or non-date texts. Values() binds positionally in placeholder
 * order, which is how a task run uses the stored lines, so both routes must return the same rows.
 */
#include "ContactsFixture.h"
#include "contacts/AdvFind.h"
#include "core/CodeSets.h"

#include <QMap>
#include <QSqlError>

#include <gtest/gtest.h>

namespace {

// The column is passed as both the caption and the field name, so descriptions show the field
// name.
TConditionRow Row(const QString& orstr, const QString& column, int tj, const QString& k1 = {}, const QString& k2 = {})
{
    return {orstr, column, column, tj, k1, k2};
}

// The bound values of a one-row condition, as texts.
QStringList Values(const TQueryCondition& c)
{
    // Values() lists the binds in placeholder order.
    QStringList out;
    for (const QVariant& v : c.Values())
        out << v.toString();
    return out;
}

} // namespace

// Today is fixed, so each code's range is known: on 2024-03-13 code 15 gives the
// Sunday-to-Saturday week before (03-03 to 03-09), code 16 this week and code 17 the next; code 18
// in January reaches back into the previous year and code 20 in December forward into the next.
TEST(AdvFind, DateCodesAgainstFixedReferenceDays)
{
    struct Case {
        QDate today;
        int tj;
        QStringList values;
    } cases[] = {
        // 2024-03-13 is a Wednesday in a leap year.
        {QDate(2024, 3, 13), 10, {"2024-03-12"}},
        {QDate(2024, 3, 13), 11, {"2024-03-13"}},
        {QDate(2024, 3, 13), 12, {"2024-03-14"}},
        {QDate(2024, 3, 13), 13, {"2024-03-06", "2024-03-13"}},
        {QDate(2024, 3, 13), 14, {"2024-03-13", "2024-03-20"}},
        {QDate(2024, 3, 13), 15, {"2024-03-03", "2024-03-09"}},
        {QDate(2024, 3, 13), 16, {"2024-03-10", "2024-03-16"}},
        {QDate(2024, 3, 13), 17, {"2024-03-17", "2024-03-23"}},
        {QDate(2024, 3, 13), 18, {"2024-02-01", "2024-02-29"}},
        {QDate(2024, 3, 13), 19, {"2024-03-01", "2024-03-31"}},
        {QDate(2024, 3, 13), 20, {"2024-04-01", "2024-04-30"}},
        {QDate(2025, 1, 15), 18, {"2024-12-01", "2024-12-31"}},
        {QDate(2024, 12, 4), 20, {"2025-01-01", "2025-01-31"}},
        {QDate(2024, 3, 17), 16, {"2024-03-17", "2024-03-23"}}, // a Sunday begins its own week
    };
    for (const Case& c : cases) {
        // A first row's connector of "0" stands for no connector.
        const TQueryCondition q = BuildQueryCondition({Row("0", "FBirthday", c.tj)}, c.today);
        ASSERT_TRUE(q.Ok()) << c.tj;
        // The empty forms come first: a date comparison holds only for a stored date.
        EXPECT_EQ(Values(q), QStringList({"", EmptyContactDate}) + c.values) << "code " << c.tj << " on " << c.today.toString(Qt::ISODate).toStdString();
    }
}

TEST(AdvFind, ConnectorsAndTheFirstRowRemoved)
{
    const QDate day(2024, 3, 13);
    // The clause starts with " where " and the first row has no connector; code 0 becomes an
    // escaped like on the quoted column with % around the text, and code 1 becomes equality;
    // placeholders :q1, :q2 follow row order.
    TQueryCondition q = BuildQueryCondition({Row("0", "FName", 0, "张"), Row("or", "FMobilePhone1", 1, "13")}, day);
    EXPECT_EQ(q.clause, " where   \"FName\" like :q1 escape '\\' or \"FMobilePhone1\"=:q2");
    EXPECT_EQ(Values(q), (QStringList{"%张%", "13"}));
    // A first row that carries "or" still loses its connector; condition is the clause without "
    // where ".
    q = BuildQueryCondition({Row("or", "FMobilePhone1", 1, "13"), Row("and", "FSex", 1, "男")}, day);
    EXPECT_EQ(q.condition, "\"FMobilePhone1\"=:q1 and \"FSex\"=:q2");
    // No rows gives an empty clause, so callers can append it unconditionally.
    EXPECT_TRUE(BuildQueryCondition({}, day).clause.isEmpty());
}

TEST(AdvFind, RowsAddingNothingOrNamingForeignColumnsAreRefused)
{
    const QDate day(2024, 3, 13);
    // Code 7 on FName and code 27 on FBirthday are refused with ConditionRefusedText.
    EXPECT_EQ(BuildQueryCondition({Row("0", "FName", 7)}, day).error, ConditionRefusedText);
    EXPECT_EQ(BuildQueryCondition({Row("0", "FBirthday", 27)}, day).error, ConditionRefusedText);
    // A column that is not a contact column refuses the whole condition even when earlier rows are
    // valid; the error begins with ConditionColumnText.
    EXPECT_TRUE(BuildQueryCondition({Row("0", "FName", 0, "a"), Row("or", "FName;drop table TCustomer", 1, "x")}, day)
                    .error.startsWith(ConditionColumnText));
}

TEST(AdvFind, StoredLinesRoundTripAndOldLinesStillRead)
{
    // Key texts with a comma and double quotes must survive a stored line unchanged.
    const QList<TConditionRow> rows = {Row("0", "FName", 0, "张,三"), Row("or", "FMemo", 1, "say \"hi\""),
                                       Row("and", "FBirthday", 24, "12-20", "01-10")};
    QStringList lines;
    for (const TConditionRow& r : rows)
        lines << StoredConditionLine(r);
    EXPECT_EQ(ReadConditionLines(lines), rows);
    // Older lines still read: the first row's "or" comes back as "0", and a trailing empty field
    // gives an empty key.
    const auto old = ReadConditionLines({"or,姓名,FName,0,张,", "and,生日,FBirthday,24,2024-01-01,2024-02-01"});
    ASSERT_EQ(old.size(), 2);
    EXPECT_EQ(old[0].orstr, "0");
    EXPECT_EQ(old[0].keystr1, "张");
    EXPECT_EQ(old[1].tj, 24);
    EXPECT_EQ(old[1].keystr2, "2024-02-01");
    // Connectors and codes come out in words, e.g. "or" as 或者, code 0 as 包含 and code 3 as 为空.
    EXPECT_EQ(ConditionDescription({Row("0", "FName", 0, "张"), Row("or", "FQQ", 3)}),
              " ( FName 包含  张  ) 或者 ( FQQ 为空    ) ");
}

TEST(AdvFind, EmptyFormsAndIgnoredYearsAgainstRealRows)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    const qint64 a = AddTestContact(db, "甲", "1");
    const qint64 b = AddTestContact(db, "乙", "2");
    const qint64 c = AddTestContact(db, "丙", "3");
    const qint64 d = AddTestContact(db, "丁", "4");
    // One contact each with a December date, the empty-date form, an empty string and a January
    // date; a fifth, added below, keeps FBirthday null.
    RunSql(db, "update TCustomer set FBirthday='1990-12-25' where FCID=:a1", {{":a1", a}});
    RunSql(db, "update TCustomer set FBirthday='0000-00-00' where FCID=:a1", {{":a1", b}});
    RunSql(db, "update TCustomer set FBirthday='' where FCID=:a1", {{":a1", c}});
    RunSql(db, "update TCustomer set FBirthday='1985-01-05' where FCID=:a1", {{":a1", d}});
    // Builds with a fixed today and returns matching FCIDs in ascending order, checking that the
    // build succeeded.
    auto ids = [&](const QList<TConditionRow>& rows) {
        const TQueryCondition q = BuildQueryCondition(rows, QDate(2024, 3, 13));
        EXPECT_TRUE(q.Ok()) << q.error.toStdString();
        QList<qint64> out;
        QSqlQuery r = RunSql(db, "select FCID from TCustomer" + q.clause + " order by FCID", q.binds);
        while (r.next())
            out << r.value(0).toLongLong();
        return out;
    };
    const qint64 none = AddTestContact(db, "戊", "5"); // FBirthday null
    // Code 26 selects every empty form, null included; code 25 only the real dates.
    EXPECT_EQ(ids({Row("0", "FBirthday", 26)}), (QList<qint64>{b, c, none}));
    EXPECT_EQ(ids({Row("0", "FBirthday", 25)}), (QList<qint64>{a, d}));
    // Code 3 on FCompany takes every contact, since the fixture stores an empty company.
    EXPECT_EQ(ids({Row("0", "FCompany", 3)}), (QList<qint64>{a, b, c, d, none})); // '' from the fixture
    // A month-day range from 12-20 to 01-10 wraps over the year end and catches both 12-25 and
    // 01-05.
    EXPECT_EQ(ids({Row("0", "FBirthday", 24, "12-20", "01-10")}), (QList<qint64>{a, d})); // over the year end
    // With only a month and day, code 21 matches the December date whatever its year.
    EXPECT_EQ(ids({Row("0", "FBirthday", 21, "12-25")}), QList<qint64>{a});
    // With full dates, the range holds only the 1985 birthday.
    EXPECT_EQ(ids({Row("0", "FBirthday", 24, "1980-01-01", "1989-12-31")}), QList<qint64>{d});
}

// Every date comparison against each empty form and real dates on both sides, as the find and
// as a task's stored lines give it.
TEST(AdvFind, DateComparisonsNeverSelectTheEmptyForms)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    QMap<QString, qint64> id;
    // Texts an import kept where a date belongs are no dates either.
    const QStringList forms = {"null", "", "0000-00-00", "1990-06-01", "1995-01-01", "2000-06-01", "2024-02-10",
                               "2024-03-12", "2024-03-13", "2024-03-14", "2024-04-10", "不是日期", "2023-02-29",
                               "abcde06-01", "2024-13-01"};
    for (const QString& f : forms) {
        id[f] = AddTestContact(db, f, "1");
        // "null" is left null by skipping the update; every other form is stored as written.
        if (f != "null")
            RunSql(db, "update TCustomer set FBirthday=:a1 where FCID=:a2", {{":a1", f}, {":a2", id[f]}});
    }
    const QDate today(2024, 3, 13); // a Wednesday
    struct Case {
        int tj;
        QString k1, k2;
        QStringList found;
    } cases[] = {
        {21, "1995-01-01", {}, {"1995-01-01"}},
        {22, "1995-01-01", {}, {"1995-01-01", "2000-06-01", "2024-02-10", "2024-03-12", "2024-03-13", "2024-03-14", "2024-04-10"}},
        {23, "1995-01-01", {}, {"1990-06-01", "1995-01-01"}},
        {23, "0000-00-01", {}, {}},
        {24, "1990-01-01", "1999-12-31", {"1990-06-01", "1995-01-01"}},
        {24, "", "1999-12-31", {"1990-06-01", "1995-01-01"}},
        {10, {}, {}, {"2024-03-12"}},
        {11, {}, {}, {"2024-03-13"}},
        {12, {}, {}, {"2024-03-14"}},
        {13, {}, {}, {"2024-03-12", "2024-03-13"}},
        {14, {}, {}, {"2024-03-13", "2024-03-14"}},
        {15, {}, {}, {}},
        {16, {}, {}, {"2024-03-12", "2024-03-13", "2024-03-14"}},
        {17, {}, {}, {}},
        {18, {}, {}, {"2024-02-10"}},
        {19, {}, {}, {"2024-03-12", "2024-03-13", "2024-03-14"}},
        {20, {}, {}, {"2024-04-10"}},
        // Month and day only ("忽略年份").
        {21, "01-01", {}, {"1995-01-01"}},
        {22, "06-01", {}, {"1990-06-01", "2000-06-01"}},
        {23, "01-01", {}, {"1995-01-01"}},
        {24, "12-20", "01-10", {"1995-01-01"}},
    };
    // Binds by position rather than by name, so Values() must be in the same order as the
    // placeholders in the clause.
    auto names = [&](const QString& clause, const QVariantList& values) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.prepare("select FName from TCustomer" + clause + " order by FCID")) << clause.toStdString();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]); // in placeholder order, as a task run binds them
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    for (const Case& c : cases) {
        const TConditionRow row = Row("0", "FBirthday", c.tj, c.k1, c.k2);
        const TQueryCondition q = BuildQueryCondition({row}, today);
        ASSERT_TRUE(q.Ok()) << c.tj;
        const std::string what = "code " + std::to_string(c.tj) + " " + c.k1.toStdString() + " " + c.k2.toStdString();
        EXPECT_EQ(names(q.clause, q.Values()), c.found) << what;
        // A task rebuilds the same rows from its stored lines.
        const TQueryCondition t = BuildQueryCondition(ReadConditionLines({StoredConditionLine(row)}), today);
        EXPECT_EQ(names(t.clause, t.Values()), c.found) << what;
    }
}

// "包含" and "不包含" take the typed text as it stands: "%", "_" and "\\" are no wildcards.
TEST(AdvFind, ContainsMatchesTypedWildcardsAsText)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    // Names containing %, _ and a backslash, plus a plain one.
    for (const char* name : {"100%满意", "a_b", "c\\d", "abc"})
        AddTestContact(db, QString::fromUtf8(name), "1");
    struct Case {
        int tj;
        QString typed;
        QStringList found;
    } cases[] = {
        {0, "%", {"100%满意"}},  {0, "_", {"a_b"}},  {0, "\\", {"c\\d"}},  {0, "a", {"a_b", "abc"}},
        {0, "%_", {}},           {2, "%", {"a_b", "c\\d", "abc"}},       {2, "_", {"100%满意", "c\\d", "abc"}},
        {2, "\\", {"100%满意", "a_b", "abc"}},
    };
    for (const Case& c : cases) {
        const TQueryCondition q = BuildQueryCondition({Row("0", "FName", c.tj, c.typed)}, QDate(2024, 3, 13));
        ASSERT_TRUE(q.Ok());
        QSqlQuery r = RunSql(db, "select FName from TCustomer" + q.clause + " order by FCID", q.binds);
        QStringList names;
        while (r.next())
            names << r.value(0).toString();
        EXPECT_EQ(names, c.found) << c.tj << " " << c.typed.toStdString();
    }
}
