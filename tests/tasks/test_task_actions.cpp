// Task actions, the run-task reading and the reminder writes, on a small fixture.
#include "tasks/TaskActions.h"

#include "FixtureDb.h"
#include "TempHome.h"
#include "tests/tasks/RunTaskRows.h"
#include "tasks/TaskFinish.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// One row for occurrence(): Title and Date go to FTaskTitle and FtaskCompDate, Series to
// FSendOnecCount, the value the series delete groups rows by, and Comp to FTaskComp, which
// defaults to false.
struct TRow {
    const char* Title;
    const char* Date;
    int Series;
    bool Comp = false;
};

class TaskActionsTest : public ::testing::Test {
protected:
    // SetBuildQueryCondition installs a builder held outside the fixture. Clearing it here keeps a
    // builder set by one test, such as the condition-run test, from reaching the next, and
    // restores the no-builder case that RunConditionTaskWithoutBuilderHasNoRecipients relies on.
    void TearDown() override { SetBuildQueryCondition({}); }
    // Inserts one occurrence with begin time 09:00, FTaskClear 0, FWakeSkin 1 and an empty wake
    // time, and returns its new FTaskID. The type defaults to 2, the one type TaskMenuRules below
    // lets run. A failed insert is reported by EXPECT_TRUE, but the test continues with whatever
    // id lastInsertId gives.
    qint64 occurrence(const TRow& r, int type = 2)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FtaskCompDate,FTaskBeTime,FSendOnecCount,FTaskComp,"
                                 "FTaskType,FTaskClear,FWakeSkin,FWakeDateTime) values(?,?,'09:00',?,?,?,0,1,'')"));
        q.addBindValue(QString::fromUtf8(r.Title));
        q.addBindValue(QString::fromLatin1(r.Date));
        q.addBindValue(r.Series);
        q.addBindValue(r.Comp);
        q.addBindValue(type);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }
    // A task row as the wizard stores its recipients and text.
    qint64 runRow(const QString& text, int recipients, const QStringList& cols)
    {
        return InsertRunTaskRow(fx.db(), text, recipients, cols);
    }
    // Adds a TCustomer row under a chosen FCID. The mobile and birthday are stored exactly as
    // passed, so a test can give a number with blanks around it, or an empty one.
    void contact(int id, const char* name, const char* mobile, const char* birthday)
    {
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TCustomer(FCID,FName,FMobilePhone1,FBirthday) values(?,?,?,?)"));
        q.addBindValue(id);
        q.addBindValue(QString::fromUtf8(name));
        q.addBindValue(QString::fromLatin1(mobile));
        q.addBindValue(QString::fromLatin1(birthday));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Titles of the remaining TTaskInfo rows in key order, which is insertion order here. The
    // delete tests compare this list to see which rows survived.
    QStringList titles()
    {
        QStringList out;
        QSqlQuery q(fx.db());
        q.exec(QStringLiteral("select FTaskTitle from TTaskInfo order by FTaskID"));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // The column name is pasted into the SQL text while the id is bound, so only the fixed column
    // names the tests pass belong here.
    QVariant column(qint64 id, const char* col)
    {
        return fx.scalar(QStringLiteral("select %1 from TTaskInfo where FTaskID=:a1").arg(QLatin1String(col)), {id});
    }
    TempHome home;
    FixtureDb fx{home};
};

// a1, a2 and a3 share series 1, and b1 has series 2. Deleting by a2's id removes each series-1
// row, the completed a3 as well, and returns 3; b1 stays.
TEST_F(TaskActionsTest, DeletingOneOccurrenceTakesItsWholeSeriesOnly)
{
    // Only a2's id is kept, so a1 and a3 can be reached only through the series value they share
    // with it.
    const qint64 a2 = [&] {
        occurrence({"a1", "2024-03-01", 1});
        return occurrence({"a2", "2024-03-02", 1});
    }();
    occurrence({"b1", "2024-03-01", 2});
    occurrence({"a3", "2024-03-03", 1, true});
    EXPECT_EQ(DeleteTaskSeries(fx.db(), a2), 3);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("b1")});
    // An id that is gone deletes nothing.
    EXPECT_EQ(DeleteTaskSeries(fx.db(), a2), 0);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("b1")});
}

// The cut day is 2024-03-04. Rows dated before it go whether done or open (old-done and old-open,
// so the count is 2). The row on the day and the later one stay, the later one even though it is
// completed.
TEST_F(TaskActionsTest, ClearingTheHistoryKeepsTodayAndLater)
{
    occurrence({"old-done", "2024-03-03", 1, true});
    occurrence({"old-open", "2023-12-31", 2});
    occurrence({"today", "2024-03-04", 3});
    occurrence({"later", "2024-03-05", 3, true});
    EXPECT_EQ(ClearTaskHistory(fx.db(), QDate(2024, 3, 4)), 2);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("today"), QStringLiteral("later")}));
}

TEST_F(TaskActionsTest, CompletingMarksOnlyThatOccurrence)
{
    const qint64 a = occurrence({"a", "2024-03-04", 1});
    const qint64 b = occurrence({"b", "2024-03-05", 1});
    // a and b share series 1, yet only a's FTaskComp changes. Completion works on the single
    // occurrence, unlike the series delete.
    CompleteTask(fx.db(), a);
    EXPECT_TRUE(column(a, "FTaskComp").toBool());
    EXPECT_FALSE(column(b, "FTaskComp").toBool());
}

// Once the table is gone each statement fails. Each action reports this by throwing
// std::runtime_error, not by returning 0 or an empty result; for ReadRunTask this keeps a failure
// apart from the Found flag of an id that does not exist.
TEST_F(TaskActionsTest, AFailingStatementThrows)
{
    QSqlQuery(fx.db()).exec(QStringLiteral("drop table TTaskInfo"));
    EXPECT_THROW(CompleteTask(fx.db(), 1), std::runtime_error);
    EXPECT_THROW(DeleteTaskSeries(fx.db(), 1), std::runtime_error);
    EXPECT_THROW(ClearTaskHistory(fx.db(), QDate(2024, 3, 4)), std::runtime_error);
    EXPECT_THROW(ReadRunTask(fx.db(), 1, QDate(2024, 3, 4)), std::runtime_error);
}

// Each row gives a type, a completion flag and the expected Run, Edit and Complete switches. In
// these rows only type 2 can be run, completed or not, and a completed task of a listed type loses
// Edit and Complete.
TEST(TaskMenuRules, ByTypeAndCompletion)
{
    struct {
        int Type;
        bool Comp;
        bool Run, Edit, Complete;
    } rows[] = {
        {1, false, false, true, true}, {2, false, true, true, true}, {3, false, false, true, true},
        {2, true, true, false, false}, {1, true, false, false, false},
    };
    for (const auto& r : rows) {
        const TTaskMenuState s = TaskMenuRules(r.Type, r.Comp);
        EXPECT_EQ(s.Run, r.Run) << r.Type << r.Comp;
        EXPECT_EQ(s.Edit, r.Edit) << r.Type << r.Comp;
        EXPECT_EQ(s.Complete, r.Complete) << r.Type << r.Comp;
    }
}

// Captions differ in case ("A", "b", "c") and their dates run the other way, so one list tests
// both columns and both directions. Caption ascending gives A, b, c because case is ignored; date
// ascending gives c (01-01), b (05-01), A (10-01).
TEST(HolidaySort, CaseInsensitiveByEitherColumn)
{
    const QList<THolidayItem> items = {{QStringLiteral("b节"), QStringLiteral("2024-05-01")},
                                       {QStringLiteral("A节"), QStringLiteral("2024-10-01")},
                                       {QStringLiteral("c节"), QStringLiteral("2024-01-01")}};
    // Reduces a sorted list to the first character of each caption, so an order reads as one short
    // string such as "Abc".
    auto captions = [](const QList<THolidayItem>& l) {
        QStringList out;
        for (const auto& h : l)
            out << h.Caption.left(1);
        return out.join(QString());
    };
    struct {
        int Column;
        bool Descending;
        const char* Order;
    } rows[] = {{0, true, "cbA"}, {0, false, "Abc"}, {1, true, "Abc"}, {1, false, "cbA"}};
    for (const auto& r : rows) {
        QList<THolidayItem> l = items;
        SortHolidayItems(l, r.Column, r.Descending);
        EXPECT_EQ(captions(l), QString::fromLatin1(r.Order)) << r.Column << r.Descending;
    }
}

// StoredLines splits stored text at CRLF. A trailing break adds no empty entry. An empty line
// between two breaks stays as an empty string, so later lines keep their positions. An empty text
// gives an empty list.
TEST(StoredLines, TheLastBreakGivesNoEmptyLine)
{
    EXPECT_EQ(StoredLines(QStringLiteral("a\r\nb\r\n")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(StoredLines(QStringLiteral("a\r\n\r\nb")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(StoredLines(QString()), QStringList());
}

// Each row gives a stored display line, a stored number and the expected send-form row, "number
// name" with four blanks. "name:number" is split at its last colon, so a colon inside the name
// survives, and surrounding blanks are dropped. A bare number, or a row already in send form,
// passes through. Either input alone is enough, and two empty inputs give an empty row.
TEST(StoredSendRow, EveryStoredDisplayFormBecomesASendFormRow)
{
    struct {
        const char* Display;
        const char* Number;
        const char* Row;
    } rows[] = {
        {"张三:13800000001", "13800000001", "13800000001    张三"},      // picked in the wizard
        {" 李四:02088886666 ", "02088886666", "02088886666    李四"},    // PHS side, blanks around
        {"13800000002", "13800000002", "13800000002"},                  // typed: the number alone
        {"13800000001    张三", "13800000001", "13800000001    张三"},   // the send form's own form
        {"王:五:13800000004", "13800000004", "13800000004    王:五"},    // a colon in the name
        {"张三:13800000001", "", "13800000001    张三"},                 // no number stored
        {"", "13800000005", "13800000005"},                             // no display row stored
        {"", "", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(StoredSendRow(QString::fromUtf8(r.Display), QString::fromUtf8(r.Number)).toStdString(), r.Row)
            << r.Display << " / " << r.Number;
}

// As these tests use it, the column list goes: condition rows, mobile numbers, PHS numbers, mobile
// display rows, PHS display rows, mobile ids, PHS ids, each as CRLF-ended lines. Recipient kind 2
// takes the number lists, and a text holding a <%...%> field comes back as Mode 3.
TEST_F(TaskActionsTest, RunPersonalisedTaskOfTheWizardGivesRowsTheSendFormKeeps)
{
    // As the wizard stores a picked contact: "name:number" beside the number and the id.
    const qint64 id = runRow(QStringLiteral("<%姓名%>您好"), 2,
                             {QString(), QStringLiteral("13800000001\r\n13800000002\r\n"),
                              QStringLiteral("02088886666\r\n"),
                              QStringLiteral("张三:13800000001\r\n13800000002\r\n"),
                              QStringLiteral("李四:02088886666\r\n"), QStringLiteral("11\r\n0\r\n"),
                              QStringLiteral("31\r\n")});
    const TRunTaskData d = ReadRunTask(fx.db(), id, QDate(2024, 3, 4));
    EXPECT_EQ(d.Mode, 3);
    // "张三:13800000001" becomes "13800000001    张三". The second number's display line is a bare
    // number, so that row stays bare. Ids are taken line by line, so the stored 0 stays 0.
    EXPECT_EQ(d.MobileRows, (QStringList{QStringLiteral("13800000001    张三"), QStringLiteral("13800000002")}));
    EXPECT_EQ(d.MobileIds, (QList<int>{11, 0}));
    EXPECT_EQ(d.PhsRows, QStringList{QStringLiteral("02088886666    李四")});
    EXPECT_EQ(d.PhsIds, QList<int>{31});
}

TEST_F(TaskActionsTest, RunPersonalisedListTaskPairsRowsNumbersAndIds)
{
    const qint64 id = runRow(QStringLiteral("  <%姓名%>，您好  "), 2,
                             {QString(), QStringLiteral("13800000001\r\n13800000002\r\n13800000003\r\n"),
                              QStringLiteral("02088886666\r\n"),
                              QStringLiteral("13800000001    张三\r\n13800000002    李四\r\n"),
                              QStringLiteral("02088886666    王五\r\n"), QStringLiteral("11\r\n12\r\n"),
                              QStringLiteral("31\r\n")});
    // Here the display rows are already in send form and pass through as they are.
    const TRunTaskData d = ReadRunTask(fx.db(), id, QDate(2024, 3, 4));
    EXPECT_TRUE(d.Found);
    EXPECT_EQ(d.Mode, 3);
    // The stored text comes back with its surrounding blanks trimmed.
    EXPECT_EQ(d.Text, QStringLiteral("<%姓名%>，您好"));
    // The third number has no display row and no id: it keeps its number and takes id 0.
    EXPECT_EQ(d.MobileRows, (QStringList{QStringLiteral("13800000001    张三"), QStringLiteral("13800000002    李四"),
                                         QStringLiteral("13800000003")}));
    EXPECT_EQ(d.MobileIds, (QList<int>{11, 12, 0}));
    EXPECT_EQ(d.PhsRows, QStringList{QStringLiteral("02088886666    王五")});
    EXPECT_EQ(d.PhsIds, QList<int>{31});
}

TEST_F(TaskActionsTest, RunPersonalisedListTaskWithShortIdListAndGaps)
{
    // An empty middle line stays in place, so the ids after it keep their rows.
    const qint64 id = runRow(QStringLiteral("<%姓名%>"), 2,
                             {QString(), QStringLiteral("13800000001\r\n\r\n13800000003\r\n"), QString(),
                              QStringLiteral("13800000001    张三\r\n\r\n13800000003    赵六\r\n"), QString(),
                              QStringLiteral("11\r\n\r\n13\r\n"), QStringLiteral("99\r\n")});
    const TRunTaskData d = ReadRunTask(fx.db(), id, QDate(2024, 3, 4));
    // The row with an empty number is left out of the result, while ids stay matched by line
    // position: 11 goes with the first number and 13 with the third.
    EXPECT_EQ(d.MobileRows, (QStringList{QStringLiteral("13800000001    张三"), QStringLiteral("13800000003    赵六")}));
    EXPECT_EQ(d.MobileIds, (QList<int>{11, 13}));
    // An id with no row of its own is not used.
    EXPECT_TRUE(d.PhsRows.isEmpty());
    EXPECT_TRUE(d.PhsIds.isEmpty());
}

// A text with no field gives Mode 1. The recipients are the bare numbers, even the one whose
// display row carries a name, and no ids are returned.
TEST_F(TaskActionsTest, RunPlainListTaskUsesTheNumbers)
{
    const qint64 id = runRow(QStringLiteral("会议通知"), 2,
                             {QString(), QStringLiteral("13800000001\r\n13800000002\r\n"),
                              QStringLiteral("02088886666\r\n"), QStringLiteral("13800000001    张三\r\n"),
                              QString(), QStringLiteral("11\r\n"), QString()});
    const TRunTaskData d = ReadRunTask(fx.db(), id, QDate(2024, 3, 4));
    EXPECT_EQ(d.Mode, 1);
    EXPECT_EQ(d.MobileRows, (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
    EXPECT_EQ(d.PhsRows, QStringList{QStringLiteral("02088886666")});
    EXPECT_TRUE(d.MobileIds.isEmpty());
}

// Contacts 1 to 3 share the birthday month-day 03-04, and contact 4 has 03-05. Contact 3 has no
// mobile and contact 2's number carries blanks, so the run shows that an empty number gives no row
// and a padded one is trimmed. 02088886666 ends up among the PHS rows, 13800000001 among the
// mobile ones.
TEST_F(TaskActionsTest, RunConditionTaskSelectsTheContactsOfTheDayOfTheRun)
{
    contact(1, "张三", "13800000001", "1990-03-04");
    contact(2, "李四", " 02088886666 ", "1985-03-04");
    contact(3, "王五", "", "1970-03-04");
    contact(4, "赵六", "13800000004", "1970-03-05");
    QStringList seenRows;
    // Stand-in for the advanced query: "birthday today" relative to the reference day.
    SetBuildQueryCondition([&](const QStringList& rows, const QDate& ref, QVariantList& values) {
        seenRows = rows;
        // For 2024-03-04 this binds "%-03-04", which matches contacts 1, 2 and 3.
        values << QStringLiteral("%") + ref.toString(QStringLiteral("-MM-dd"));
        return QStringLiteral(" where FBirthday like ? order by FCID");
    });
    // Recipient kind 1 is the condition kind; the one stored column holds the condition lines.
    const qint64 personal = runRow(QStringLiteral("<%姓名%>生日快乐"), 1,
                                   {QStringLiteral("birthday\r\ntoday\r\n")});
    TRunTaskData d = ReadRunTask(fx.db(), personal, QDate(2024, 3, 4));
    // The builder receives the stored condition text split into lines, with no empty entry from
    // the last CRLF.
    EXPECT_EQ(seenRows, (QStringList{QStringLiteral("birthday"), QStringLiteral("today")}));
    EXPECT_EQ(d.Mode, 3);
    EXPECT_EQ(d.MobileRows, QStringList{QStringLiteral("13800000001    张三")});
    EXPECT_EQ(d.MobileIds, QList<int>{1});
    EXPECT_EQ(d.PhsRows, QStringList{QStringLiteral("02088886666    李四")});
    EXPECT_EQ(d.PhsIds, QList<int>{2});
    // Run on another day, the same task finds that day's contacts.
    d = ReadRunTask(fx.db(), personal, QDate(2024, 3, 5));
    // 2024-03-05 binds "%-03-05", which matches contact 4 alone.
    EXPECT_EQ(d.MobileRows, QStringList{QStringLiteral("13800000004    赵六")});

    // With no field in the text, the same contacts give Mode 1: bare numbers and no ids.
    const qint64 plain = runRow(QStringLiteral("生日快乐"), 1, {QStringLiteral("birthday\r\n")});
    d = ReadRunTask(fx.db(), plain, QDate(2024, 3, 4));
    EXPECT_EQ(d.Mode, 1);
    EXPECT_EQ(d.MobileRows, QStringList{QStringLiteral("13800000001")});
    EXPECT_EQ(d.PhsRows, QStringList{QStringLiteral("02088886666")});
    EXPECT_TRUE(d.MobileIds.isEmpty());
}

// TearDown has cleared any builder, so a condition task cannot be resolved. ReadRunTask sets
// ConditionUnavailable and returns no recipients instead of throwing.
TEST_F(TaskActionsTest, RunConditionTaskWithoutBuilderHasNoRecipients)
{
    const qint64 id = runRow(QStringLiteral("x"), 1, {QStringLiteral("row\r\n")});
    const TRunTaskData d = ReadRunTask(fx.db(), id, QDate(2024, 3, 4));
    EXPECT_TRUE(d.ConditionUnavailable);
    EXPECT_TRUE(d.MobileRows.isEmpty());
}

TEST_F(TaskActionsTest, RunMissingIdFindsNothing)
{
    // An id with no row is not an error: Found is false, and the text and both row lists are
    // empty.
    const TRunTaskData d = ReadRunTask(fx.db(), 4711, QDate(2024, 3, 4));
    EXPECT_FALSE(d.Found);
    EXPECT_TRUE(d.Text.isEmpty());
    EXPECT_TRUE(d.MobileRows.isEmpty() && d.PhsRows.isEmpty());
}

// SnoozeMinutes maps a menu index to a span, and SnoozeWakeTime adds it to now, giving "yyyy-MM-dd
// HH:mm" text. From the rows: index 0 is 5 minutes, 2 is 30, 3 is 60, 6 is 8 hours and 7 a whole
// day. Seconds are dropped, so 23:58:59 plus 5 minutes reads 00:03. The sums cross midnight, the
// leap day and the year end.
TEST(Snooze, AcrossMidnightMonthAndYearEnds)
{
    struct {
        const char* Now;
        int Index;
        const char* Wake;
    } rows[] = {
        {"2024-03-03 23:58:00", 0, "2024-03-04 00:03"}, {"2024-03-03 23:58:59", 0, "2024-03-04 00:03"},
        {"2024-02-29 23:50:00", 2, "2024-03-01 00:20"}, {"2023-12-31 23:30:00", 3, "2024-01-01 00:30"},
        {"2024-03-04 10:00:00", 7, "2024-03-05 10:00"}, {"2024-03-04 10:00:00", 6, "2024-03-04 18:00"},
        {"2024-03-04 10:00:00", -1, "2024-03-04 10:05"}, {"2024-03-04 10:00:00", 8, "2024-03-04 10:05"},
    };
    for (const auto& r : rows) {
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(r.Now), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Indices -1 and 8 lie outside the choices and give the same 5 minutes as index 0.
        EXPECT_EQ(SnoozeWakeTime(now, SnoozeMinutes(r.Index)), QString::fromLatin1(r.Wake)) << r.Now << r.Index;
    }
    // With eight choices, 0 to 7 are the valid indices.
    EXPECT_EQ(SnoozeChoices.size(), 8);
}

// The expected texts hold only under New York's rules, so under any other system zone the test is
// skipped.
TEST(Snooze, NeverComesBackEarlyOverAChangeOfTheClock)
{
    // New York: 10 March 2024 the clocks skip 02:00-03:00, 3 November they pass 01:00-02:00
    // twice. The wake time is compared as text with the wall clock.
    if (QTimeZone::systemTimeZoneId() != "America/New_York")
        GTEST_SKIP() << "only in the run under TZ=America/New_York";
    struct {
        const char* utc;  // the present instant
        int index;
        const char* wake;
    } rows[] = {
        {"2024-03-10 06:50", 2, "2024-03-10 03:20"},  // 01:50 EST; 30 minutes on is 03:20 EDT
        {"2024-03-10 06:10", 3, "2024-03-10 03:10"},  // 01:10 EST + 1 hour
        {"2024-11-03 05:30", 2, "2024-11-03 02:00"},  // 01:30 EDT; "01:00" would be due at once
        {"2024-11-03 06:30", 2, "2024-11-03 02:00"},  // 01:30 EST, the second time round
        {"2024-11-03 04:50", 0, "2024-11-03 00:55"},  // 00:50 EDT, before the change
    };
    for (const auto& r : rows) {
        const QDateTime utc = QDateTime::fromString(QString::fromLatin1(r.utc), QStringLiteral("yyyy-MM-dd HH:mm"));
        // The UTC text is turned into an instant and then into a local QDateTime, so now is the
        // wall-clock time of that instant in the test's zone.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime(utc.date(), utc.time(), Qt::UTC).toSecsSinceEpoch());
        EXPECT_EQ(SnoozeWakeTime(now, SnoozeMinutes(r.index)).toStdString(), r.wake) << r.utc;
    }
}

// ClearTaskReminders writes FTaskClear for several ids as one unit. The trigger aborts only the
// update of c, yet the whole call throws and a and b stay uncleared. Without c the same call
// succeeds, and c keeps its flag.
TEST_F(TaskActionsTest, ClearingAllIsAllOrNothing)
{
    const qint64 a = occurrence({"a", "2024-03-04", 1});
    const qint64 b = occurrence({"b", "2024-03-04", 2});
    const qint64 c = occurrence({"c", "2024-03-04", 3});
    // raise(abort) fails the statement that touches row c, so the clear fails part-way through its
    // ids.
    QSqlQuery(fx.db()).exec(QStringLiteral("create trigger refuse before update on TTaskInfo when new.FTaskID=%1 "
                                           "begin select raise(abort,'refused'); end")
                                .arg(c));
    EXPECT_THROW(ClearTaskReminders(fx.db(), {a, b, c}), std::runtime_error);
    for (qint64 id : {a, b, c})
        EXPECT_FALSE(column(id, "FTaskClear").toBool()) << id;
    ClearTaskReminders(fx.db(), {a, b});
    EXPECT_TRUE(column(a, "FTaskClear").toBool());
    EXPECT_TRUE(column(b, "FTaskClear").toBool());
    EXPECT_FALSE(column(c, "FTaskClear").toBool());
    // The stored FWakeDateTime equals the text passed to SnoozeTask.
    SnoozeTask(fx.db(), a, QStringLiteral("2024-03-05 00:03"));
    EXPECT_EQ(column(a, "FWakeDateTime").toString(), QStringLiteral("2024-03-05 00:03"));
}

} // namespace
