// The phrase library's tables, export and import over small spreadsheet and CSV fixtures.
#include "FixtureDb.h"
#include "core/Public.h"
#include "TempHome.h"
#include "core/Schema.h"
#include "messaging/PhraseLib.h"
#include "platform/CsvReader.h"
#include "platform/Gbk.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

// Each test gets a fresh temporary home and fixture database; the fields must stay in this order,
// because members are built in declaration order and fx needs home while db is taken from fx.
struct PhraseLibTest : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();

    // Splices the condition text into the statement, so it is only fit for the fixed conditions
    // the tests write; the default 1=1 counts every phrase.
    int phrases(const QString& where = QStringLiteral("1=1")) const
    {
        return fx.scalar("select count(*) from TLibSms where " + where).toInt();
    }
    // Category 0 is the root, which the first test shows returns every phrase whatever its
    // category, so this lists all phrase texts in the order LoadPhrases gives them.
    QStringList contents() const
    {
        QStringList out;
        for (const TPhrase& p : LoadPhrases(db, 0))
            out << p.Content;
        return out;
    }
    // A one-sheet workbook from (row, column, text) cells.
    QString xls(const QString& name, const QString& sheet, const QList<std::tuple<int, int, QString>>& cells)
    {
        TXlsWriter w;
        const int s = w.addSheet(sheet);
        for (const auto& [r, c, t] : cells)
            w.setText(s, r, c, t);
        // The save is checked but the path is returned either way, so a failed save fails the test
        // at this point rather than later at the reader.
        const QString path = home.file(name);
        EXPECT_TRUE(w.save(path));
        return path;
    }
    int import(const QString& path, int column, bool title, qint64 category, QString* error = nullptr,
               QList<int>* progress = nullptr)
    {
        // A failed open is reported with the reader's own error text, but the import still runs so
        // the test sees what ImportPhrases does with that reader.
        TSheetReader r;
        EXPECT_TRUE(r.open(path)) << r.errorText().toStdString();
        // ImportPhrases returns the number of sheet rows it walked (blank ones included) or -1 on
        // failure; the callback records only the first argument, the running count of rows done.
        return ImportPhrases(db, r, column, title, category,
                             [progress](int done, int) {
                                 if (progress)
                                     *progress << done;
                             },
                             error);
    }
};

TEST_F(PhraseLibTest, CategoriesAndPhrasesTakeTheirIdsFromTheInsert)
{
    // Parent 0 makes a top-level category; the returned id is the one the insert produced.
    const qint64 a = AddPhraseCategory(db, NewCategoryName, 0);
    const qint64 b = AddPhraseCategory(db, QStringLiteral("节日"), a);
    // Ids come from the insert, so the later category gets the larger id, and b's stored parent
    // must be a.
    EXPECT_GT(b, a);
    EXPECT_EQ(fx.scalar("select FLibSmsTypeParentID from TLibSmsType where FLSTID=:a1", {b}).toLongLong(), a);
    RenamePhraseCategory(db, a, QStringLiteral("问候"));
    EXPECT_EQ(fx.scalar("select FLibSmsTypeName from TLibSmsType where FLSTID=:a1", {a}).toString(), QStringLiteral("问候"));
    const qint64 p1 = AddPhrase(db, QStringLiteral("新年快乐"), b);
    const qint64 p2 = AddPhrase(db, QStringLiteral("无类别"), 0);
    EXPECT_NE(p1, p2);
    // A category shows its own phrases only; the root shows all.
    EXPECT_EQ(LoadPhrases(db, a).size(), 0);
    ASSERT_EQ(LoadPhrases(db, b).size(), 1);
    EXPECT_EQ(LoadPhrases(db, b)[0].Id, p1);
    EXPECT_EQ(contents(), (QStringList{"新年快乐", "无类别"}));
    UpdatePhrase(db, p1, QStringLiteral("春节快乐"));
    DeletePhrase(db, p2);
    EXPECT_EQ(contents(), QStringList{"春节快乐"});
    // Deleting a category leaves its children and phrases.
    DeletePhraseCategory(db, b);
    // The category row is gone while p1, which belonged to it, still counts as one phrase.
    EXPECT_EQ(fx.scalar("select count(*) from TLibSmsType where FLSTID=:a1", {b}).toInt(), 0);
    EXPECT_EQ(phrases(), 1);
    // Values are bound, never spliced.
    const QString quote = QStringLiteral("it's \"ok\"; drop table TLibSms; --");
    // The quote, double quotes, semicolon and comment marker must come back unchanged, which only
    // happens if the text is passed as a bound value.
    AddPhrase(db, quote, 0);
    EXPECT_TRUE(contents().contains(quote));
}

TEST_F(PhraseLibTest, ExportReadsBack)
{
    // The file name is the timestamp as fourteen zero-padded digits, so the single-digit hour,
    // minute and second each keep a leading zero.
    const QString path = PhraseExportPath(home.path(), QDateTime(QDate(2026, 12, 15), QTime(9, 8, 7)));
    EXPECT_TRUE(path.endsWith("/20261215090807.xls"));
    QString error;
    // The comma in the second phrase checks that a cell value is written whole, not split.
    ASSERT_TRUE(ExportPhrases(path, {{1, QStringLiteral("甲")}, {2, QStringLiteral("乙,丙")}}, &error)) << error.toStdString();
    TSheetReader r;
    ASSERT_TRUE(r.open(path));
    // Row 1 of column 1 is the header caption; phrases follow from row 2 in the order given.
    EXPECT_EQ(r.text(1, 1), QStringLiteral("短语内容"));
    EXPECT_EQ(r.text(2, 1), QStringLiteral("甲"));
    EXPECT_EQ(r.text(3, 1), QStringLiteral("乙,丙"));
    // One header row plus two phrases.
    EXPECT_EQ(r.usedRange().lastRow, 3);
}

TEST_F(PhraseLibTest, TenRowsTwoBlankGiveEightPhrasesAndTenRecords)
{
    QList<std::tuple<int, int, QString>> cells;
    for (int r = 1; r <= 10; ++r)
        if (r != 4 && r != 7)
            cells.push_back({r, 1, QStringLiteral("短语%1").arg(r)});
    cells.push_back({4, 2, QStringLiteral("x")});  // rows 4 and 7 are blank in column A only
    cells.push_back({7, 2, QStringLiteral("  ")});
    const QString path = xls("ten.xls", "Sheet1", cells);
    QList<int> progress;
    // Ten rows are walked and reported, but only the eight with column-A text become phrases in
    // category 5; progress is reported once per row, ending at 10.
    EXPECT_EQ(import(path, 1, false, 5, nullptr, &progress), 10);
    EXPECT_EQ(phrases("FLibTypeID=5"), 8);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.size(), 10);
    EXPECT_EQ(progress.last(), 10);
}

// A range that begins in column B: the checked column is read where it stands.
TEST_F(PhraseLibTest, RangeStartingInColumnBReadsTheCheckedColumn)
{
    const QString path = xls("b.xls", "Sheet1",
                             {{1, 2, "标题B"}, {1, 3, "标题C"}, {2, 2, "b1"}, {2, 3, "c1"}, {3, 2, "b2"}, {3, 3, "c2"}});
    TSheetReader r;
    ASSERT_TRUE(r.open(path));
    // Columns are listed from column 1 even though the data starts in B, so there are three: F1 is
    // empty and F3 is column C.
    const QList<TPhraseColumn> cols = PhraseColumns(r);
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].Caption, "F1");
    EXPECT_TRUE(cols[0].FirstRow.isEmpty());
    EXPECT_EQ(cols[2].Caption, "F3");
    EXPECT_EQ(cols[2].FirstRow, "标题C");
    EXPECT_EQ(cols[2].SecondRow, "c1");
    // Title box: the first row labels the column and is not imported.
    EXPECT_EQ(import(path, cols[2].Column, true, 0), 2);
    EXPECT_EQ(contents(), (QStringList{"c1", "c2"}));
    ExecSql(db, "delete from TLibSms");
    EXPECT_EQ(import(path, cols[2].Column, false, 0), 3);
    EXPECT_EQ(contents(), (QStringList{"标题C", "c1", "c2"}));
}

TEST_F(PhraseLibTest, CsvInUtf8AndGbkWithAQuotedComma)
{
    // A header line, then one quoted field holding both a full-width and an ASCII comma, which
    // must stay a single phrase.
    const QString text = QStringLiteral("短语\n\"你好，朋友,欢迎光临\"\n第二条\n");
    home.writeFile("u.csv", text.toUtf8());
    // The same text in GBK; both files must give identical phrases, so the reader has to decode
    // either encoding.
    home.writeFile("g.csv", ToGbk(text));
    for (const char* name : {"u.csv", "g.csv"}) {
        // Clearing first keeps each pass's contents to that file's phrases alone.
        ExecSql(db, "delete from TLibSms");
        EXPECT_EQ(import(home.file(name), 1, true, 0), 2) << name;
        EXPECT_EQ(contents(), (QStringList{"你好，朋友,欢迎光临", "第二条"})) << name;
    }
}

TEST_F(PhraseLibTest, ApostropheInTheSheetNameIsRead)
{
    // The sheet name holds an apostrophe and a closing bracket.
    const QString path = xls("apos.xls", "客户's]表", {{1, 1, "一"}, {2, 1, "二"}});
    TSheetReader r;
    ASSERT_TRUE(r.open(path));
    // Confirms the apostrophe survived into the workbook, so the import below really reads such a
    // sheet.
    EXPECT_TRUE(r.sheetNames().first().contains(u'\''));
    EXPECT_EQ(import(path, 1, false, 0), 2);
    EXPECT_EQ(contents(), (QStringList{"一", "二"}));
}

TEST_F(PhraseLibTest, AFailureLeavesNoneOfThePhrases)
{
    // The trigger aborts only the insert of the third row's text, after two rows have already gone
    // in.
    ExecSql(db, "create trigger bad before insert on TLibSms when new.FLibContent='坏' "
                "begin select raise(abort,'refused'); end");
    const QString path = xls("fail.xls", "Sheet1", {{1, 1, "好"}, {2, 1, "也好"}, {3, 1, "坏"}, {4, 1, "后"}});
    QString error;
    // The failure yields -1, and phrases() below shows the two earlier rows were undone as well,
    // so an import keeps all of its rows or none.
    EXPECT_EQ(import(path, 1, false, 0, &error), -1);
    // The user reads Chinese; the database's own words go to the error log.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("refused")) << error.toStdString();
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("refused"));
    EXPECT_EQ(phrases(), 0);
}

TEST_F(PhraseLibTest, DamagedFilesAreRefusedByTheReader)
{
    for (const char* name : {"bad.xls", "bad.xlsx"}) {
        // Each file starts with a short header picked by its extension and then 300 filler bytes;
        // open must fail and leave error text.
        QByteArray junk = name == QByteArray("bad.xls") ? QByteArray::fromHex("d0cf11e0a1b11ae1") : QByteArray("PK\x03\x04");
        junk += QByteArray(300, '\x7f');
        home.writeFile(name, junk);
        TSheetReader r;
        EXPECT_FALSE(r.open(home.file(name))) << name;
        EXPECT_FALSE(r.errorText().isEmpty()) << name;
    }
}

TEST_F(PhraseLibTest, AFileFoundDamagedWhileReadingLeavesNoneOfThePhrases)
{
    // Previewed whole, then cut short by another program before the import reads it.
    home.writeFile("cut.csv", "短语\r\n你好\r\n再见\r\n");
    TSheetReader r;
    ASSERT_TRUE(r.open(home.file("cut.csv"), TSheetLoad::Head));
    home.writeFile("cut.csv", "短语\r\n你好\r\n\"再见\r\n");
    QString error;
    // No progress callback is passed; the full read happens during the import and fails there.
    EXPECT_EQ(ImportPhrases(db, r, 1, true, 0, {}, &error), -1);
    EXPECT_EQ(error, CsvMsgOpenQuote(3));
    // The row read before the damaged line is not kept either.
    EXPECT_EQ(phrases(), 0);
}

}  // namespace
