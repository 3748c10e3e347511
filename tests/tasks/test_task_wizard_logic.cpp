/*
 * Exercises the task wizard's logic without its widgets: the step order for each task type,
 * recipient lists, the reminder number key filter, period rules and their descriptions, loading a
 * stored task for edit, the contact picker's hand-overs and the SQL condition clause. Each
 * database test builds its own fixture database in a temporary home, inserts rows with RunSql and
 * reads them back through the code under test. Each expected value is worked out from the inputs
 * the test itself sets up.
 */
#include "FixtureDb.h"
#include "TempHome.h"
#include "contacts/ContactPicker.h"
#include "contacts/ContactsSql.h"
#include "tasks/AddTaskLogic.h"
#include "tasks/TaskCondition.h"
#include "tasks/TaskPeriod.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(TaskWizardSteps, ForwardAndBackByType)
{
    // type selects the wizard's path, and forward lists the steps met from 1 to 6, in that order.
    struct Case {
        int type;
        QList<int> forward;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {2, {1, 2, 3, 4, 5, 6}},
        {3, {1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        QList<int> walk{1};
        while (walk.last() < 6)
            walk << NextTaskStep(walk.last(), c.type);
        EXPECT_EQ(walk, c.forward) << "type " << c.type;
        QList<int> back{6};
        while (back.last() > 1)
            back << PriorTaskStep(back.last(), c.type);
        // The backward walk is collected from 6 down, so it is reversed before being compared with
        // the forward list; for type 3 it runs 6,5,2,1 and becomes 1,2,5,6, which shows steps 3
        // and 4 are skipped both ways.
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.forward) << "type " << c.type;
    }
}

TEST(TaskWizardRecipients, EntriesStayWholeThroughDeleteReplaceAndFilter)
{
    TRecipientList l;
    // Each entry carries a number, an id and a display text, and the assertions below check that
    // all three stay aligned.
    l.Append({"13800000001", "7", "张三:13800000001"});
    l.Append({"13800000002", "8", "李四:13800000002"});
    l.Append({"13800000001", "9", "张三二:13800000001"});
    // Removing index 1 drops 李四's number, id and display together, leaving ids 7 and 9.
    l.RemoveAt(1);
    EXPECT_EQ(l.Numbers(), (QStringList{"13800000001", "13800000001"}));
    EXPECT_EQ(l.Ids(), (QStringList{"7", "9"}));
    // RemoveRepeats returns how many entries it removed; the two 13800000001 entries collapse to
    // one.
    EXPECT_EQ(l.RemoveRepeats(), 1);
    EXPECT_EQ(l.Ids(), QStringList{"9"}); // the last of the repeats stays
    TRecipientList tels;
    tels.Append({"02088888888", "1", "甲:02088888888"});
    tels.Append({"02088888888", "2", "乙:02088888888"});
    tels.Append({"2088888888", "3", "丙:2088888888"});
    // Only the two identical 02088888888 entries count as a repeat; 2088888888 differs as written
    // and is kept.
    EXPECT_EQ(tels.RemoveRepeats(), 1);
    EXPECT_EQ(tels.Numbers(), (QStringList{"02088888888", "2088888888"}));
    // Entries rebuilt from bare numbers get id "0" and the number itself as their display.
    l.ReplaceByNumbers({"13900000000"});
    EXPECT_EQ(l.Ids(), QStringList{"0"});
    EXPECT_EQ(l.Displays(), QStringList{"13900000000"});
}

TEST(TaskWizardRecipients, ReminderNumberKeys)
{
    struct Case {
        int key;
        bool control;
        QString text;
        bool allowed;
    } cases[] = {
        {Qt::Key_5, false, "5", true},          {Qt::Key_Comma, false, ",", true},
        {Qt::Key_A, false, "a", false},         {Qt::Key_Semicolon, false, ";", false},
        {Qt::Key_Space, false, " ", false},     {Qt::Key_Backspace, false, "", true},
        {Qt::Key_Return, false, "", true},      {Qt::Key_C, true, "", true},
        {Qt::Key_V, true, "", true},            {Qt::Key_Tab, false, "\t", true},
        {Qt::Key_Delete, false, "", true},      {0, false, QString::fromUtf8("５"), false},
    };
    // Digits and the comma are allowed, as are editing and movement keys with any text and Ctrl+C
    // or Ctrl+V. Letters, the semicolon, the space and a full-width digit are refused.
    for (const Case& c : cases)
        EXPECT_EQ(ReminderNumberKeyAllowed(c.key, c.control, c.text), c.allowed) << c.key << " " << c.text.toStdString();
}

TEST(TaskPeriod, RulesAndDescriptions)
{
    // Every period case below shares the range 2024-03-01 to 2024-03-10 and differs only in
    // frequency; 09:00 is the time used when none is set.
    auto in = [](int freq) {
        TTaskPeriodInput i;
        i.Begin = QDate(2024, 3, 1);
        i.End = QDate(2024, 3, 10);
        i.Frequency = freq;
        return i;
    };
    TTaskPeriodInput weekly = in(1);
    weekly.WeekStep = 2;
    weekly.WeekDays[0] = weekly.WeekDays[2] = true;
    // Weekly (frequency 1) is stored as Type "2", with the week step in Once and the chosen
    // weekdays numbered from 1 in Days, so WeekDays[0] and [2] give "13".
    TTaskPeriodResult r = BuildTaskPeriod(weekly);
    ASSERT_TRUE(r.Error.isEmpty());
    EXPECT_EQ(r.Period.Type, "2");
    EXPECT_EQ(r.Period.Once, "2");
    EXPECT_EQ(r.Period.Days, "13");
    EXPECT_EQ(r.Period.Text, "有效期从2024-03-01到2024-03-10，每2周星期一,星期三,09:00执行。");

    TTaskPeriodInput days = in(0);
    days.DayStep = 3;
    days.Time = QTime(7, 5);
    // Frequency 0 with a three-day step gives Type "11", Once "3" and the time as "07:05".
    r = BuildTaskPeriod(days);
    EXPECT_EQ(r.Period.Type, "11");
    EXPECT_EQ(r.Period.Once, "3");
    EXPECT_EQ(r.Period.Time, "07:05");
    EXPECT_EQ(r.Period.Text, "有效期从2024-03-01到2024-03-10，每3天07:05执行。");

    days.WorkingDays = true;
    // Working days switch the same input to Type "12" with Once "0", and the description drops the
    // step.
    r = BuildTaskPeriod(days);
    EXPECT_EQ(r.Period.Type, "12");
    EXPECT_EQ(r.Period.Once, "0");
    EXPECT_EQ(r.Period.Text, "有效期从2024-03-01到2024-03-10，每个工作日07:05执行。");

    TTaskPeriodInput monthly = in(2);
    monthly.MonthDay = 5;
    // Monthly is Type "3" with the day zero-padded to two digits in Days.
    r = BuildTaskPeriod(monthly);
    EXPECT_EQ(r.Period.Type, "3");
    EXPECT_EQ(r.Period.Days, "05");
    EXPECT_EQ(r.Period.Text, "有效期从2024-03-01到2024-03-10，每月5日09:00执行。");

    TTaskPeriodInput yearly = in(3);
    yearly.Month = 2;
    yearly.YearDay = 30;
    // February 30 passes without an error and is stored as "02-30", so the yearly day is not
    // checked against the month's length.
    r = BuildTaskPeriod(yearly);
    EXPECT_TRUE(r.Error.isEmpty());
    EXPECT_EQ(r.Period.Days, "02-30");
    EXPECT_EQ(r.Period.Text, "有效期从2024-03-01到2024-03-10，每年2月30日09:00执行。");
}

TEST(TaskPeriod, RangeLimits)
{
    TTaskPeriodInput i;
    i.Begin = QDate(2024, 1, 1);
    i.End = QDate(2024, 12, 31); // 365 days
    EXPECT_TRUE(BuildTaskPeriod(i).Error.isEmpty());
    i.End = QDate(2025, 1, 1);
    // One day past 2024-12-31 is already too long.
    EXPECT_EQ(BuildTaskPeriod(i).Error, PeriodTooLongText);
    i.End = QDate(2023, 12, 31);
    const TTaskPeriodResult r = BuildTaskPeriod(i);
    // An end before the begin is reported as reversed and blames the end date, so the wizard can
    // point at that field.
    EXPECT_EQ(r.Error, PeriodReversedText);
    EXPECT_TRUE(r.EndDateAtFault);
}

TEST(TaskWizardLoad, StoredTaskComesBackAsTheWizardHeldIt)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    // The row fills every column the wizard reads. The multi-value columns hold CRLF-separated
    // lines, with numbers, displays and ids each in their own column.
    RunSql(db,
           "insert into TTaskInfo(FTaskTitle,FTaskCon,FTaskType,FTaskExeType,FTaskBeDate,FTaskBeTime,FtaskEndDate,"
           "FSendFreq,FSendDayOnce,FsendWeek,FSendOnecCount,FRevSmsCon,FRevSmsType,FRevPhone,FRevPhoneDis,FRevPhoneCID,"
           "FRevTel,FRevTelDis,FRevTelCID,FWakeSkin,FWakeSkinQuTime,FWakeSms,FWakeSmsQuTime,FWakeSmsPhone,"
           "FSnedFreqDisp,FLabelColor) values('回访','说明',2,2,'2024-03-01','09:30','2024-03-20',2,1,'135',7,"
           ":a1,2,:a2,:a3,:a4,:a5,:a6,:a7,1,60,1,45,'13900000000','每周',:a8)",
           {{":a1", "<%姓名%>您好"},
            {":a2", "13800000001\r\n13800000002\r\n"},
            {":a3", "张三:13800000001\r\n李四:13800000002\r\n"},
            {":a4", "11\r\n12\r\n"},
            {":a5", "02088888888\r\n"},
            {":a6", "王五:02088888888\r\n"},
            {":a7", "13\r\n"},
            {":a8", 0x123456}});
    const int id = fx.scalar("select max(FTaskID) from TTaskInfo").toInt();
    // LoadTaskForEdit maps the row back. FSendOnecCount becomes EditSeriesId, the CRLF lines
    // become recipient lists and the stored lead minutes become list indexes.
    const TStoredTask t = LoadTaskForEdit(db, id);
    ASSERT_TRUE(t.Found);
    EXPECT_EQ(t.Def.TaskType, 2);
    EXPECT_EQ(t.Def.EditSeriesId, 7);
    EXPECT_TRUE(t.Def.Personalised);
    EXPECT_EQ(t.Period.Type, "2");
    EXPECT_EQ(t.Period.Days, "135");
    EXPECT_EQ(t.Period.Text, "每周");
    EXPECT_EQ(t.PopupLeadIndex, 3); // 60 minutes is "1 小时"
    EXPECT_EQ(t.SmsLeadIndex, -1);  // 45 is no entry
    EXPECT_EQ(t.Phones.Numbers(), (QStringList{"13800000001", "13800000002"}));
    EXPECT_EQ(t.Phones.Ids(), (QStringList{"11", "12"}));
    EXPECT_EQ(t.Tels.Displays(), QStringList{"王五:02088888888"});
    EXPECT_EQ(t.Def.Color, 0x123456u);
    // An id with no row comes back with Found false rather than failing.
    EXPECT_FALSE(LoadTaskForEdit(db, id + 100).Found);
}

// ---- Contact picker hand-over ----------------------------------------------

namespace {
// Builds n rows whose numbers are the prefix plus a four-digit zero-padded index, so Rows(2) gives
// 13800000000 (人0, id 1) and 13800000001 (人1, id 2).
QList<TPickedRow> Rows(int n, const QString& prefix = "1380000")
{
    QList<TPickedRow> out;
    for (int i = 0; i < n; ++i)
        out.append({prefix + QStringLiteral("%1").arg(i, 4, 10, QChar('0')), QStringLiteral("人%1").arg(i), i + 1});
    return out;
}
} // namespace

TEST(ContactPicker, PersonalisedLimitCountsTheRowsAlreadyChecked)
{
    TPersonalPickInput in;
    in.checkedRows = 450;
    // 450 rows already checked plus 51 picked exceeds the 500 limit, so the pick is refused whole
    // with a warning.
    TPersonalPick p = PickPersonal(in, Rows(51));
    EXPECT_EQ(p.warning, "个性短信发送不能超出500条,发送界面已经选择了450个手机号!");
    EXPECT_TRUE(p.mobile.isEmpty());
    // 50 more reaches exactly 500 and all of them are taken.
    p = PickPersonal(in, Rows(50));
    EXPECT_TRUE(p.warning.isEmpty());
    EXPECT_EQ(p.mobile.size(), 50);
}

TEST(ContactPicker, PersonalisedRepeatsInvalidNumbersAndPhs)
{
    TPersonalPickInput in;
    in.mobileRows = {"13800000000    人0"};
    in.mobileNumbers = {"13800000000"};
    QList<TPickedRow> picked = Rows(2);
    picked.append({"12345", "坏号", 9});
    picked.append({"02088888888", "固话", 10});
    picked.append({"", "无号", 11});
    // 13800000000 is already on the send form, so only id 2 is taken as a mobile. 12345 and the
    // empty number are dropped, and the landline goes to phs.
    TPersonalPick p = PickPersonal(in, picked);
    ASSERT_EQ(p.mobile.size(), 1);
    EXPECT_EQ(p.mobile[0].id, 2);
    ASSERT_EQ(p.phs.size(), 1);
    EXPECT_EQ(p.phs[0].id, 10);
    in.allowRepeat = true;
    // With allowRepeat the already-listed number is taken again, which gives two mobiles.
    p = PickPersonal(in, picked);
    EXPECT_EQ(p.mobile.size(), 2);
}

TEST(ContactPicker, StandardHandOverWritesBothFilesWhole)
{
    TempHome home;
    // Picked rows are appended after the existing ones as number plus four spaces plus name, and
    // the invalid "bad" is dropped.
    const TStandardPick pick = PickStandard({"13900000000    老"}, {"13900000000"},
                                           {{"13800000001", "张三", 1}, {"bad", "坏", 2}, {"02088888888", "固", 3}});
    EXPECT_EQ(pick.rows, (QStringList{"13900000000    老", "13800000001    张三", "02088888888    固"}));
    QString error;
    ASSERT_TRUE(WritePickerHandOver(home.path(), pick, &error)) << error.toStdString();
    // 01.txt receives every number of the combined list, one per CRLF line, in row order.
    EXPECT_EQ(home.readFile("01.txt"), "13900000000\r\n13800000001\r\n02088888888\r\n");
    EXPECT_TRUE(home.readFile("00.txt").startsWith("13900000000    "));
    home.writeFile("blocked", "x");
    // The target here is an existing file rather than a directory, so the write fails and leaves
    // error text.
    EXPECT_FALSE(WritePickerHandOver(home.file("blocked"), pick, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ContactPicker, WizardAndForwardListTakeNormalisedNumbers)
{
    // "123" is no mobile number: mode 1 skips it, the wizard takes it normalised.
    const QList<TPickedRow> picked = {{"13800000001", "张三", 1}, {"020-88888888", "固", 2}, {"123", "短", 3}};
    // The wizard keeps "123" as a phone with its id and puts the landline in tels, with numbers as
    // picked.
    const TWizardPick w = PickForWizard(picked);
    ASSERT_EQ(w.phones.size(), 2);
    EXPECT_EQ(WizardDisplayRow(w.phones[0]), "张三:13800000001");
    EXPECT_EQ(w.phones[1].number, "123");
    EXPECT_EQ(w.phones[1].id, 3);
    ASSERT_EQ(w.tels.size(), 1);
    EXPECT_EQ(w.tels[0].number, "020-88888888");
    // The forward list keeps the mobile and "123" but not the landline.
    EXPECT_EQ(PickForwardNumbers(picked), (QStringList{"13800000001", "123"}));
    // The standard pick refuses "123", so a pick of only that row gives no rows.
    EXPECT_TRUE(PickStandard({}, {}, {picked[2]}).rows.isEmpty());
}

TEST(TaskCondition, StoredRowsSelectTheirContactsAndEmptyRowsSelectNobody)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    RunSql(db, "insert into TCustomer(FName,FMobilePhone1) values('张三','13800000001'),('李四','13800000002')");
    // Condition lines are comma-separated fields; these two match 张三 by name and 李四 by mobile,
    // joined by or, so the count is 2.
    const QStringList lines = {"0,姓名,FName,0,张,", "or,手机,FMobilePhone1,1,13800000002,"};
    QVariantList values;
    // values is filled in step with the clause's placeholders, which is why they are bound by
    // position below.
    const QString clause = TaskConditionClause(lines, QDate(2024, 3, 13), values);
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare("select count(*) from TCustomer" + clause));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]); // the task run binds in order
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    // A condition line with an empty value, and an empty list of lines, both produce " where 0=1"
    // and so select nobody.
    EXPECT_EQ(TaskConditionClause({"0,生日,FBirthday,27,,"}, QDate(2024, 3, 13), values), " where 0=1");
    EXPECT_EQ(TaskConditionClause({}, QDate(2024, 3, 13), values), " where 0=1");
}

TEST(TaskCondition, NotLaterThanSendsToNoContactWithoutABirthday)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    RunSql(db, "insert into TCustomer(FName,FMobilePhone1,FBirthday) values('空','13800000001',''),"
               "('零','13800000002','0000-00-00'),('早','13800000003','1990-05-05'),('晚','13800000004','1999-05-05')");
    // 无 is inserted without FBirthday, so its birthday is left unset.
    RunSql(db, "insert into TCustomer(FName,FMobilePhone1) values('无','13800000005')");
    QVariantList values;
    // Not later than 1995-01-01 keeps only 早 (1990). Empty, zero, unset and later (1999) birthdays
    // are all excluded.
    const QString clause = TaskConditionClause({"0,生日,FBirthday,23,1995-01-01,"}, QDate(2024, 3, 13), values);
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare("select FName from TCustomer" + clause));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    ASSERT_TRUE(q.exec());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    EXPECT_EQ(names, QStringList{"早"});
}
