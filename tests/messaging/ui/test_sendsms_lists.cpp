/*
 * Tests the list and parsing helpers behind the send form without any window: the checkable send
 * list, typed-number rules, number files, picker hand-over files, pasted numbers, schedule limits
 * and spreadsheet columns. Each parser fills a mobile list and a PHS list and drops a repeat once
 * a landline has its leading 0. Those tested with non-empty lists end with only the new numbers.
 * File tests use TempHome files or fixture spreadsheets, and the bounds test runs the reader in a
 * child process to measure memory and CPU.
 */
#include "ChildRun.h"
#include "TempHome.h"
#include "messaging/ui/SendSmsLists.h"
#include "platform/CsvReader.h"
#include "platform/SheetReader.h"

#include <QFile>
#include <QStringEncoder>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(SendList, FilterKeepsIdsWithTheirRows)
{
    // append takes the row text, its checked flag and its contact id.
    TSendList l;
    l.append("13800138000    张三", false, 11);
    l.append("12345    坏号", true, 12);
    l.append("13912345678    李四", true, 13);
    l.append("13800138000    张三", true, 14);  // same full text: dropped
    l.append("13800138000    张三丰", true, 15); // same number, other text: kept
    // The filter keeps rows whose number has 11 characters, drops row 12, and leaves every kept
    // row checked, including row 11, which was added unchecked.
    l.filter([](const QString& n) { return n.size() == 11; });
    ASSERT_EQ(l.count(), 3);
    const int ids[] = {11, 13, 15};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.at(i).ContactId, ids[i]) << i;
        EXPECT_TRUE(l.at(i).Checked) << i;
    }
    // numbers() gives the number part without names, so the repeated number appears twice.
    EXPECT_EQ(l.numbers(), (QStringList{"13800138000", "13912345678", "13800138000"}));
    l.invert();
    EXPECT_EQ(l.checkedCount(), 0);
    // After invert leaves none checked, checking row 1 and inverting gives 2 checked with row 1
    // off.
    l.setChecked(1, true);
    l.invert();
    EXPECT_EQ(l.checkedCount(), 2);
    EXPECT_FALSE(l.at(1).Checked);
}

TEST(TypedNumber, AddRulesAndMessages)
{
    // The same two lists carry over between steps, so later steps see the numbers added before.
    TSendList mobile, phs;
    const struct {
        const char* entry;
        TTypedOutcome outcome;
        const char* message;
    } steps[] = {
        {"13800138000", TTypedOutcome::AddedMobile, ""},
        {" 13800138000 ", TTypedOutcome::Refused, "手机号码已经存在！"},
        {"01012345678", TTypedOutcome::AddedPhs, ""},
        {"01012345678", TTypedOutcome::Refused, "手机号码已经存在！"},
        {"075512345678", TTypedOutcome::AddedPhs, ""},
        {"12345678901", TTypedOutcome::Refused, "号码错误，请重新输入！"},  // no such prefix
        {"1380013800", TTypedOutcome::Refused, "号码错误，请重新输入！"},   // ten digits
        {"138-0013-80", TTypedOutcome::Refused, "号码错误，请重新输入！"},
        {"", TTypedOutcome::Refused, "号码错误，请重新输入！"},
        {"0991234567", TTypedOutcome::Refused, "号码错误，请重新输入！"},  // PHS of 10 characters
    };
    // Spaces around the entry are trimmed, so " 13800138000 " is a repeat; PHS repeats get the
    // same duplicate text as mobiles.
    for (const auto& s : steps) {
        QString msg;
        EXPECT_EQ(AddTypedNumber(QString::fromUtf8(s.entry), mobile, phs, &msg), s.outcome) << s.entry;
        EXPECT_EQ(msg, QString::fromUtf8(s.message)) << s.entry;
    }
    EXPECT_EQ(mobile.numbers(), QStringList{"13800138000"});
    EXPECT_EQ(phs.numbers(), (QStringList{"01012345678", "075512345678"}));

    const struct {
        const char* entry;
        bool complete;
    } auto_[] = {{"1380013800", false}, {"13800138000", true}, {"01012345678", false}, {"075512345678", true}};
    // One-argument completeness: eleven digits for a mobile, twelve for a PHS; an eleven-character
    // PHS is not complete and waits for Enter.
    for (const auto& a : auto_)
        EXPECT_EQ(TypedNumberComplete(a.entry), a.complete) << a.entry;
    // Backspacing a too-long entry down to a whole number adds nothing on its own; typing does.
    EXPECT_FALSE(TypedNumberComplete("13912345678", "139123456789"));
    EXPECT_TRUE(TypedNumberComplete("13912345678", "1391234567"));
}

TEST(NumberFile, DuplicatesAndLandlinesWithoutZero)
{
    QStringList mobile, phs;
    // Traced: "2345678901" and "1012345678" gain a 0; "13912345678,张三" gives the number before the
    // comma; "1381234567", "12345678901", the nineteen-digit line and "0991234567" are dropped.
    ParseNumberLines({"13800138000", "2345678901", "13800138000", "1012345678", "13912345678,张三",
                      "1381234567", "0755123456789012345", "12345678901", "0991234567"},
                     mobile, phs);
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    // 10 or 11 digits beginning with 2-9 or with "10" get the "0".
    EXPECT_EQ(phs, (QStringList{"02345678901", "01012345678"}));

    // The committed GBK file.
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(FixturePath("spreadsheets/numbers-gbk.txt"), lines));
    // The second call starts from the first call's lists and still ends with only the file's
    // numbers.
    ParseNumberLines(lines, mobile, phs);
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(phs, QStringList{"075512345678"});
}

// Every number import drops a repeat once the number is complete: a landline
// written with and without its "0" is one number.
TEST(NumberFile, RepeatsAreDroppedOnceTheNumberIsComplete)
{
    // A sheet's values beginning with "1" are never landlines, so Beijing's
    // "10" numbers are completed by the text imports only (sheetPhs).
    const struct {
        const char* name;
        QStringList lines;
        QStringList mobile, phs, sheetPhs;
    } cases[] = {
        {"Beijing with its 0 first", {"01012345678", "1012345678"}, {}, {"01012345678"}, {"01012345678"}},
        {"Beijing without its 0 first", {"1012345678", "01012345678", "1012345678"}, {}, {"01012345678"},
         {"01012345678"}},
        {"eleven digits from 2 to 9", {"75512345678", "075512345678"}, {}, {"075512345678"}, {"075512345678"}},
        {"ten digits from 2 to 9", {"02345678901", "2345678901", "02345678901"}, {}, {"02345678901"},
         {"02345678901"}},
        {"the same mobile with and without a name", {"13800138000", "13800138000,张三"}, {"13800138000"}, {}, {}},
        {"different numbers stay", {"1012345678", "13800138000", "01087654321"}, {"13800138000"},
         {"01012345678", "01087654321"}, {"01087654321"}},
    };
    TempHome home;
    const struct {
        const char* name;
        bool sheet;
        std::function<void(const QStringList&, QStringList&, QStringList&)> read;
    } imports[] = {
        {"text lines", false,
         [](const QStringList& lines, QStringList& m, QStringList& p) { ParseNumberLines(lines, m, p); }},
        {"text file", false,
         [&](const QStringList& lines, QStringList& m, QStringList& p) {
             // The text reader sees the lines joined with CRLF.
             home.writeFile("n.txt", lines.join("\r\n").toUtf8());
             QString error;
             EXPECT_TRUE(ReadNumberFile(home.file("n.txt"), m, p, &error)) << error.toStdString();
         }},
        {"spreadsheet column", true,
         [&](const QStringList& lines, QStringList& m, QStringList& p) {
             // The same lines as a CSV, read through TSheetReader from column 1.
             home.writeFile("n.csv", lines.join("\r\n").toUtf8());
             TSheetReader r;
             ASSERT_TRUE(r.open(home.file("n.csv")));
             EXPECT_TRUE(ExcelPhoneNumbers(r, 1, false, m, p));
         }},
    };
    // Every case runs through all three readers; the lists start as "stale" to show that each
    // reader clears them.
    for (const auto& i : imports)
        for (const auto& c : cases) {
            QStringList mobile{"stale"}, phs{"stale"};
            i.read(c.lines, mobile, phs);
            // Joined into one string, so a failure prints the whole list.
            EXPECT_EQ(mobile.join(' ').toStdString(), c.mobile.join(' ').toStdString()) << i.name << ": " << c.name;
            EXPECT_EQ(phs.join(' ').toStdString(), (i.sheet ? c.sheetPhs : c.phs).join(' ').toStdString())
                << i.name << ": " << c.name;
        }
}

// The file is read a line at a time: a hostile one is read or refused in bounded time and memory.
TEST(NumberFile, ReadLineByLineWithinBounds)
{
    TempHome home;
    const QString path = home.file("n.txt");
    // Replaces the file with the pieces the callback produces.
    auto write = [&](const std::function<QByteArray(int)>& piece, int pieces) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < pieces; ++i)
            f.write(piece(i));
    };
    auto read = [&] {
        QStringList mobile, phs;
        QString error;
        if (!ReadNumberFile(path, mobile, phs, &error))
            return error;
        return QStringLiteral("%1 %2 %3").arg(mobile.size()).arg(mobile.value(0)).arg(phs.size());
    };
    // 20 MB of line breaks around one number.
    write([](int i) { return i == 10 ? QByteArray("13800138000\r\n") : QByteArray(1 << 20, '\n'); }, 20);
    // RunInChild runs the read in a child process and reports whether it finished, its result
    // text, its peak memory growth and its CPU time.
    TChildRun run = RunInChild(read);
    ASSERT_TRUE(run.finished);
    // Piece 10 of 20 is the number; the other 19 are 1 MiB of newlines each.
    EXPECT_EQ(run.outcome, "1 13800138000 0");
    EXPECT_LT(run.peakGrowthMB, 300);
    EXPECT_LT(run.cpuMs, 10000);
    // One line longer than any number list holds.
    write([](int i) { return i == 0 ? QByteArray("13800138000\n") : QByteArray(1 << 20, '9'); }, 3);
    EXPECT_EQ(read(), TextMsgLineTooLong(2));
    // More distinct numbers than a list takes.
    auto numbers = [](int i) {
        QByteArray b;
        // Each piece holds 65536 distinct numbers starting at 13000000000 + i × 65536, so pieces
        // never overlap.
        for (int k = 0; k < 1 << 16; ++k)
            b += QByteArray::number(13000000000LL + qint64(i) * (1 << 16) + k) + "\n";
        return b;
    };
    // One piece more than limit / 65536 goes past the limit and is refused with the count message.
    write(numbers, kNumberFileMaxNumbers / (1 << 16) + 1);
    run = RunInChild(read);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.outcome, QStringLiteral("文件中的号码超过 %1 个，请分成几个文件导入").arg(kNumberFileMaxNumbers));
    EXPECT_LT(run.peakGrowthMB, 300);
    EXPECT_LT(run.cpuMs, 10000);
    // Just below it they are all read.
    write(numbers, kNumberFileMaxNumbers / (1 << 16));
    EXPECT_EQ(RunInChild(read).outcome, QStringLiteral("%1 13000000000 0").arg(kNumberFileMaxNumbers));
}

TEST(NumberFile, MobilePatternHasNoComma)
{
    // A comma, a letter or the 16 prefix each fail the pattern.
    EXPECT_TRUE(MatchesMobilePattern("13800138000"));
    EXPECT_TRUE(MatchesMobilePattern("18912345678"));
    EXPECT_FALSE(MatchesMobilePattern("1,800138000"));
    EXPECT_FALSE(MatchesMobilePattern("16800138000"));
    EXPECT_FALSE(MatchesMobilePattern("1380013800a"));
}

TEST(PickerHandOver, RepeatsInvalidAndPhsRows)
{
    TempHome home;
    const QStringList rows = {"13800138000    张三", "01012345678    公司", "13912345678    李四",
                              "13800138000    张三", "12345    坏号", "075512345678    分部"};
    QString numbers;
    for (const QString& r : rows)
        numbers += SendRowNumber(r) + "\r\n";
    // 00.txt is the GBK-encoded row text and 01.txt the matching numbers from SendRowNumber, one
    // per line.
    home.writeFile("00.txt", QStringEncoder("GBK").encode(rows.join("\r\n") + "\r\n"));
    home.writeFile("01.txt", numbers.toLatin1());
    TSendList mobile, phs;
    mobile.append("old");
    // The earlier "old" entry is not among the results.
    ASSERT_TRUE(ReadPickerHandOver(home.path(), mobile, phs));
    // The number there twice keeps its last row.
    EXPECT_EQ(mobile.numbers(), (QStringList{"13912345678", "13800138000"}));
    EXPECT_EQ(mobile.at(1).Text, rows[3]);
    EXPECT_EQ(phs.numbers(), (QStringList{"01012345678", "075512345678"}));
    EXPECT_EQ(phs.at(0).Text, rows[1]);
    // Both files are deleted after reading, so a second read finds nothing and returns false.
    EXPECT_FALSE(QFile::exists(home.file("00.txt")));
    EXPECT_FALSE(QFile::exists(home.file("01.txt")));
    EXPECT_FALSE(ReadPickerHandOver(home.path(), mobile, phs));
}

TEST(InputPhone, LinesIntoTwoListsWithoutRepeats)
{
    QStringList mobile, phs;
    // Lines are trimmed, empty and invalid ones skipped and repeats dropped; both CRLF and LF
    // breaks are taken.
    ParseInputPhone("13800138000\r\n 13912345678\n13800138000\n01012345678\n\nabc\n1234\n01012345678", mobile, phs);
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(phs, QStringList{"01012345678"});
    // A second call with nothing valid leaves both lists empty, so earlier results are not kept.
    ParseInputPhone("123\n\n", mobile, phs);
    EXPECT_TRUE(mobile.isEmpty());
    EXPECT_TRUE(phs.isEmpty());
}

TEST(SmsTime, Limits)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 30, 20));
    const struct {
        const char* name;
        QDateTime time;
        bool allowed;
    } cases[] = {
        {"a past minute", SmsTimeOf(now.date(), 10, 29), false},
        {"this minute", SmsTimeOf(now.date(), 10, 30), false},
        {"next minute", SmsTimeOf(now.date(), 10, 31), true},
        {"yesterday", SmsTimeOf(now.date().addDays(-1), 23, 59), false},
        {"365 days ahead", SmsTimeOf(now.date().addDays(365), 23, 59), true},
        {"366 days ahead", SmsTimeOf(now.date().addDays(366), 0, 0), false},
    };
    // With now at 10:30:20, the current minute is refused although seconds remain; times from the
    // next minute up to 23:59 on day 365 are allowed, and midnight on day 366 is not.
    for (const auto& c : cases)
        EXPECT_EQ(SmsTimeAllowed(c.time, now), c.allowed) << c.name;
}

TEST(ExcelPhone, ColumnsAndNumbersOfTheSheetStartingAtB3)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/contacts.xls")));
    ASSERT_TRUE(r.selectSheet(1));
    const QList<TExcelPhoneColumn> cols = ExcelPhoneColumns(r);
    // Sheet 1 yields two columns; the first is captioned F1 but sits in column B, with its header
    // as field name and its first number as FirstValue.
    ASSERT_EQ(cols.size(), 2);
    EXPECT_EQ(cols[0].Caption, "F1");
    EXPECT_EQ(cols[0].Column, 2);  // the real column B
    EXPECT_EQ(cols[0].FieldName, QStringLiteral("号码"));
    EXPECT_EQ(cols[0].FirstValue, "13800138000");
    EXPECT_EQ(cols[1].FieldName, QStringLiteral("短信内容"));

    QStringList mobile, phs;
    // Reads the numbers from the column that ExcelPhoneColumns found.
    ExcelPhoneNumbers(r, cols[0].Column, true, mobile, phs);
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(phs, QStringList{"075512345678"});

    // The first sheet: a number cell and a text cell both count; the 10-digit
    // number begins with "1" and is neither kind.
    ASSERT_TRUE(r.selectSheet(0));
    ExcelPhoneNumbers(r, 2, false, mobile, phs);
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345678"}));
    EXPECT_EQ(phs, QStringList{"01012345678"});
}

}  // namespace

// A sheet's column of digits gives PHS numbers only where the number rules
// take them, a "0" put in front first when it has none.
TEST(ExcelPhone, DigitsThatAreNoPhsNumberAreLeftOut)
{
    const struct {
        const char* value;
        const char* phs;  // what the import takes, empty for nothing
    } cases[] = {
        {"0", ""},
        {"00", ""},
        {"5", ""},
        {"05", ""},
        {"0755", ""},
        {"7551234", ""},
        {"075512345678", "075512345678"},
        {"2345678901", "02345678901"},
        {"01012345678", "01012345678"},
    };
    TempHome home;
    // A valid mobile follows each value, so the mobile list must always come through whatever the
    // first row gives.
    for (const auto& c : cases) {
        home.writeFile("n.csv", QByteArray(c.value) + "\r\n13800138000\r\n");
        TSheetReader r;
        ASSERT_TRUE(r.open(home.file("n.csv")));
        QStringList mobile, phs;
        // Values shorter than a PHS number are dropped, with or without a 0, while "2345678901"
        // gains one.
        ASSERT_TRUE(ExcelPhoneNumbers(r, 1, false, mobile, phs)) << c.value;
        EXPECT_EQ(mobile, QStringList{"13800138000"}) << c.value;
        EXPECT_EQ(phs.join(' ').toStdString(), c.phs) << c.value;
    }
}

// The send form's number import of an XlsxWriter export: the mobiles its
// formulas compute, never the 0 XlsxWriter stored for them.
TEST(ExcelPhone, FormulasOfAWorkbookAskingForARecalculation)
{
    TSheetReader r;
    // The reader's error text is printed if the workbook cannot be opened.
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/xlsxwriter-formulas.xlsx"))) << r.errorText().toStdString();
    QStringList mobile, phs;
    ASSERT_TRUE(ExcelPhoneNumbers(r, 2, true, mobile, phs));
    EXPECT_EQ(mobile, (QStringList{"13800138000", "13912345672", "13700000012", "13600000000"}));
    EXPECT_TRUE(phs.isEmpty()) << phs.join(' ').toStdString();
    // Exactly one cell, 通讯录!B6, is reported as unknown, and no PHS number comes out.
    EXPECT_EQ(r.unknownCellNames(), QStringList{"通讯录!B6"});
}
