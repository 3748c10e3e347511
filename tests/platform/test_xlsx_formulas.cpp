// .xlsx formulas whose writer stored no result (openpyxl and other program
// exports): worked out from their text as the .xls reader works them out, and
// the rest counted and named.
#include "ChildRun.h"
#include "TempHome.h"
#include "ZipParts.h"
#include "platform/FormulaText.h"
#include "platform/SheetReader.h"
#include "platform/SheetReaderSource.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

QString Show(const TXlsValue& v)
{
    switch (v.kind) {
    case TXlsValue::Empty: return QStringLiteral("empty");
    case TXlsValue::Number: return QStringLiteral("n:") + SheetNumberText(v.number);
    case TXlsValue::Text: return QStringLiteral("t:") + v.text;
    case TXlsValue::Bool: return v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TXlsValue::Error: return QStringLiteral("error");
    case TXlsValue::Unknown: return QStringLiteral("unknown");
    case TXlsValue::Range: return QStringLiteral("range");
    }
    return {};
}

} // namespace

// Formula texts as writers store them, worked out over a few cells; what the
// evaluator does not work out is no formula here (the cell is then not known).
TEST(FormulaText, TextsWorkedOutAsTheSpreadsheetShowsThem)
{
    // A1 5, B1 "华为", K4 13800138004, D4 empty, C2 "x".
    const QHash<QPair<int, int>, TXlsValue> cells{
        {{0, 0}, {TXlsValue::Number, 5, {}}},
        {{0, 1}, {TXlsValue::Text, 0, QStringLiteral("华为")}},
        {{3, 10}, {TXlsValue::Number, 13800138004.0, {}}},
        {{1, 2}, {TXlsValue::Text, 0, QStringLiteral("x")}},
    };
    auto at = [&](int r, int c) { return cells.value({r, c}); };
    const struct {
        const char* text;
        const char* expected;  // null: not a formula worked out here
    } cases[] = {
        {"K4", "n:13800138004"},
        {"$K$4", "n:13800138004"},
        {"\"1380013\"&\"8005\"", "t:13800138005"},
        {"B1&\"分公司\"", "t:华为分公司"},
        {"CONCATENATE(\"号码\",K4)", "t:号码13800138004"},
        {"_xlfn.CONCAT(B1, \"-\", A1)", "t:华为-5"},
        {"IF(D4=\"\",\"无\",\"有\")", "t:无"},
        {"IF(A1>3,\"大\",\"小\")", "t:大"},
        {"IF(A1<3,\"大\")", "FALSE"},
        {"IF(A1,,\"x\")", "n:0"},
        {"A1=5", "TRUE"},
        {"a1 <> \"5\"", "TRUE"},
        {"1+2*3", "n:7"},
        {"(1+2)*3", "n:9"},
        {"-2^2", "n:4"},
        {"2^3^2", "n:64"},
        {"50%", "n:0.5"},
        {"10-2-3", "n:5"},
        {"\"a\"\"b\"", "t:a\"b"},
        {"1.5E3&\"\"", "t:1500"},
        {"S!C2&S!A1", "t:x5"},
        {"'S'!C2", "t:x"},
        {"1/0", "error"},
        {" A1 + 1 ", "n:6"},
        {"D4", "n:0"},
        // Sums, exact lookups and zeros of a format, as the spreadsheet works them out.
        {"SUM(A1:A3)", "n:5"},
        {"SUM(A1,K4,1)", "n:13800138010"},
        {"SUM(B1)", "n:0"},          // a cell's text is left out
        {"SUM(\"2\",TRUE)", "n:3"},  // an argument's text is a number
        {"SUM(\"x\")", "error"},
        {"SUM($A$1:K4)+1", "n:13800138010"},
        {"VLOOKUP(5,A1:B1,2,FALSE)", "t:华为"},
        {"VLOOKUP(\"华为\",B1:C2,2,0)", "n:0"},  // the cell beside is empty
        {"VLOOKUP(6,A1:B1,2,FALSE)", "error"},
        {"VLOOKUP(5,A1:B1,3,FALSE)", "error"},
        {"VLOOKUP(5,A1:B1,2,TRUE)", "unknown"},   // a match by sorted order
        {"VLOOKUP(5,A1:B1,2)", "unknown"},
        {"VLOOKUP(\"华*\",B1:C1,2,FALSE)", "unknown"},
        {"TEXT(A1,\"0000\")", "t:0005"},
        {"TEXT(12.5,\"0\")", "t:13"},
        {"TEXT(-3,\"000\")", "t:-003"},
        {"\"139\"&TEXT(K4,\"00000000000\")", "t:13913800138004"},
        {"TEXT(A1,\"0.00\")", "unknown"},
        {"TEXT(B1,\"0\")", "unknown"},
        // Not worked out here.
        {"A1:A3", nullptr},
        {"A1:A3+1", nullptr},
        {"SUM(A:A)", nullptr},
        {"SUM(A1:Z9999)", nullptr},  // more cells than an area here spans
        {"A:A", nullptr},
        {"Other!A1", nullptr},
        {"'Other sheet'!A1", nullptr},
        {"VLOOKUP(A1,Sheet2!A:B,2,FALSE)", nullptr},
        {"VLOOKUP(A1,A1,2,FALSE)", nullptr},
        {"MyName", nullptr},
        {"#DIV/0!", nullptr},
        {"{1,2}", nullptr},
        {"A1 A2", nullptr},
        {"IF(A1)", nullptr},
        {"\"open", nullptr},
        {"(1+2", nullptr},
        {"1+", nullptr},
        {"XFE1", nullptr},
        {"A1048577", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        TFormulaText f;
        const bool parsed = ParseFormulaText(QString::fromUtf8(c.text), QStringLiteral("S"), f);
        TXlsFormula formula;
        const bool valid = parsed && formula.setTokens(f.tokens);
        ASSERT_EQ(valid, c.expected != nullptr) << c.text;
        if (valid)
            EXPECT_EQ(Show(formula.evaluate(at)).toStdString(), c.expected) << c.text;
    }
    // Deep nesting and long texts are no formula a writer makes: refused, not followed.
    TFormulaText f;
    EXPECT_FALSE(ParseFormulaText(QString(70, u'(') + u'1' + QString(70, u')'), QStringLiteral("S"), f));
    EXPECT_TRUE(ParseFormulaText(QString(60, u'(') + u'1' + QString(60, u')'), QStringLiteral("S"), f));
    EXPECT_FALSE(ParseFormulaText(QString(4200, u'-') + QStringLiteral("1"), QStringLiteral("S"), f));
    EXPECT_FALSE(ParseFormulaText(u'"' + QString(9000, u'z') + u'"', QStringLiteral("S"), f));
}

// A formula filled from its first cell: the parts not fixed move with the cell.
TEST(FormulaText, SharedFormulasMoveTheirReferences)
{
    TFormulaText f;
    ASSERT_TRUE(ParseFormulaText(QStringLiteral("A1&$B$1&$C1&D$1"), QStringLiteral("S"), f));
    QVector<TFormulaToken> moved;
    ASSERT_TRUE(MoveFormula(f, 2, 1, moved));
    QStringList refs;
    for (const TFormulaToken& t : moved)
        if (t.op == TFormulaToken::Ref)
            refs << SheetColumnName(t.col + 1) + QString::number(t.row + 1);
    EXPECT_EQ(refs, (QStringList{"B3", "B1", "C3", "E1"}));
    EXPECT_FALSE(MoveFormula(f, -1, 0, moved));
    EXPECT_FALSE(MoveFormula(f, 0, kSheetMaxCols, moved));
}

namespace {

struct TRead {
    QStringList rows;  // "row|A|B|..." of each row handed over
    QString range;
    int unknown = 0;
    QStringList names;
};

TRead ReadSheet(const QString& path, int lastCol)
{
    TRead out;
    TSheetReader r;
    EXPECT_TRUE(r.openForRows(path, 0)) << r.errorText().toStdString();
    EXPECT_TRUE(r.readRows([&](const TSheetRow& row) {
        QStringList cells{QString::number(row.row())};
        for (int c = 1; c <= lastCol; ++c)
            cells << row.text(c);
        out.rows << cells.join(u'|');
        return true;
    })) << r.errorText().toStdString();
    out.unknown = r.unknownCells();
    out.names = r.unknownCellNames();
    TSheetReader head;
    EXPECT_TRUE(head.open(path, TSheetLoad::Head));
    out.range = head.usedRange().address();
    return out;
}

} // namespace

// The formulas of a sheet worked out together: references forward and back,
// chains, results of other formulas; what cannot be worked out is counted and
// named, reads as nothing, and a row of nothing else is no row; formulas
// with a stored result keep it, except the placeholders writers that work
// nothing out store.
TEST(XlsxFormulas, WorkedOutFromTheirTextOrCountedAndNamed)
{
    TempHome home;
    const QString path = home.file("formulas.xlsx");
    const QByteArray sheet = kXlsxSheetHead +
        XlsxRows({
            {{"A", "姓名"}, {"B", "手机"}, {"C", "公司"}},
            {{"A", "张三"}, {"B", "=K2"}, {"C", "=D2&\"分公司\""}, {"D", "华为"}, {"K", "13800138002"}},
            {{"A", "李四"}, {"B", "=\"1380013\"&\"8003\""}, {"C", "=IF(D3=\"\",\"无\",D3)"}},
            {{"A", "王五"}, {"B", "=B5"}, {"C", "=CONCATENATE(\"公司\",A4)"}},
            {{"A", "赵六"}, {"B", "=K5"}, {"C", "=SUM(D1:D3)"}, {"K", "=K6"}},
            {{"A", "钱七"}, {"B", "=B3"}, {"K", "13800138006"}},
            {{"B", "=VLOOKUP(A1,Sheet2!A:B,2,FALSE)"}, {"C", "=1/0"}},
        }) +
        // Stored results: taken, but 0 stored for a bare reference and a
        // number for a text formula are what a writer that works nothing out stores.
        "<row r=\"8\"><c r=\"A8\" t=\"str\"><f>\"已\"&amp;\"存\"</f><v>已存</v></c><c r=\"B8\"><f>K2</f><v>0</v></c>"
        "<c r=\"C8\"><f>A2&amp;\"!\"</f><v>0</v></c><c r=\"D8\"><f>SUM(K2:K3)</f><v>0</v></c>"
        "<c r=\"E8\"><f>K2*2</f><v>5</v></c></row>" +
        // A formula filled down from its first cell.
        "<row r=\"9\"><c r=\"A9\"><f t=\"shared\" ref=\"A9:A10\" si=\"0\">A2&amp;$A$1</f><v/></c></row>"
        "<row r=\"10\"><c r=\"A10\"><f t=\"shared\" si=\"0\"/><v/></c></row>" +
        // Nothing but cells not known: no row, no part of the range.
        "<row r=\"12\"><c r=\"A12\"><f>TEXT(A2,\"0\")</f><v/></c><c r=\"L12\"><f>L12&amp;\"x\"</f><v/></c></row>" +
        kXlsxSheetTail;
    ASSERT_TRUE(WriteXlsx(path, {{}, sheet}));
    const TRead read = ReadSheet(path, 5);
    EXPECT_EQ(read.rows, (QStringList{
                             "1|姓名|手机|公司||",
                             "2|张三|13800138002|华为分公司|华为|",
                             "3|李四|13800138003|无||",
                             "4|王五|13800138006|公司王五||",
                             "5|赵六|13800138006|0||",
                             "6|钱七|13800138003|||",
                             "7|||||",
                             "8|已存|13800138002|张三!|0|5",
                             "9|张三姓名||||",
                             "10|李四姓名||||",
                         }))
        << read.rows.join('\n').toStdString();
    EXPECT_EQ(read.range, QStringLiteral("$A$1:$K$10"));
    EXPECT_EQ(read.unknown, 3);
    EXPECT_EQ(read.names, (QStringList{"S!B7", "S!A12", "S!L12"}));
}

// A sheet too big to hold while its formulas wait is read again for the
// values they read and for the rows not handed over yet: the same results,
// in bounded memory.
TEST(XlsxFormulas, ASheetTooBigToHoldIsReadAgainForWhatItNeeds)
{
    TempHome home;
    const QString path = home.file("big-formulas.xlsx");
    const int rows = 200000;
    QByteArray sheet = kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\"><f>A" + QByteArray::number(rows) +
                       "&amp;\"!\"</f><v/></c><c r=\"B1\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    for (int r = 2; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>联系人" + n + "</t></is></c><c r=\"B" + n +
                 "\"><f>A" + n + "&amp;\"x\"</f><v/></c><c r=\"C" + n + "\" t=\"n\"><v>" + QByteArray::number(13800000000LL + r) +
                 "</v></c></row>";
    }
    ASSERT_TRUE(WriteXlsx(path, {{}, sheet + kXlsxSheetTail}));
    const TChildRun run = RunInChild(
        [&] {
            TSheetReader r;
            if (!r.openForRows(path, 0))
                return r.errorText();
            int n = 0;
            QString first, second, last;
            if (!r.readRows([&](const TSheetRow& row) {
                    ++n;
                    if (row.row() == 1)
                        first = row.text(1) + u'|' + row.text(2);
                    if (row.row() == 2)
                        second = row.text(2) + u'|' + row.text(3);
                    last = row.text(2);
                    return true;
                }))
                return r.errorText();
            return QStringLiteral("rows %1 %2 %3 %4 unknown %5").arg(n).arg(first, second, last).arg(r.unknownCells());
        },
        120);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.outcome, QStringLiteral("rows %1 联系人%1!|x 联系人2x|13800000002 联系人%1x unknown 0").arg(rows));
    EXPECT_LT(run.peakGrowthMB, 300);
}

// A number in a date format that the workbook's date system cannot show is
// no date (it reads as nothing) and is counted and named, as in the .xls reader.
TEST(XlsxDates, DatesTheSystemCannotShowAreNoDateAndSaid)
{
    TempHome home;
    const QString path = home.file("dates.xlsx");
    auto workbook = [](bool date1904) {
        return QByteArray("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr") +
               (date1904 ? " date1904=\"1\"" : "") + "/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    };
    const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    const QByteArray styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs count=\"2\">"
        "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    const QByteArray sheet = kXlsxSheetHead +
                             "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>-1</v></c><c r=\"B1\" s=\"1\"><v>1</v></c>"
                             "<c r=\"C1\" s=\"1\"><f>B1-2</f><v/></c><c r=\"D1\"><v>-1</v></c></row>" +
                             kXlsxSheetTail;
    const struct {
        bool date1904;
        const char* row;
    } cases[] = {
        {false, "||1900-01-01||-1"},
        {true, "||1904-01-02||-1"},
    };
    for (const auto& c : cases) {
        WriteZipParts(path, {{QStringLiteral("xl/workbook.xml"), workbook(c.date1904)},
                             {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                             {QStringLiteral("xl/styles.xml"), styles},
                             {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
        const TRead read = ReadSheet(path, 4);
        EXPECT_EQ(read.rows, QStringList{QStringLiteral("1") + QString::fromUtf8(c.row)}) << c.date1904;
        EXPECT_EQ(read.unknown, 2) << c.date1904;
        EXPECT_EQ(read.names, (QStringList{"S!A1", "S!C1"})) << c.date1904;
    }
}

// XlsxWriter stores 0 as the result of every formula and asks the reader to
// work them out again: what it stored is no result, whatever the formula.
// Those worked out here read as the spreadsheet computes them, the rest are
// counted and named; no stored 0 reads as a value.
TEST(XlsxFormulas, AWorkbookAskingForARecalculationHasNoStoredResults)
{
    const TRead read = ReadSheet(FixturePath("spreadsheets/xlsxwriter-formulas.xlsx"), 3);
    EXPECT_EQ(read.rows, (QStringList{
                             "1|姓名|手机|公司名称",
                             "2|张三|13800138000|北京示例科技",
                             "3|李四|13912345672|上海示例贸易",
                             "4|王五|13700000012|北京示例科技",
                             "5|赵六|13600000000|广州示例分公司",
                             "6|钱七||钱氏公司",
                         }))
        << read.rows.join('\n').toStdString();
    EXPECT_EQ(read.unknown, 1);
    EXPECT_EQ(read.names, QStringList{"通讯录!B6"});

    // The same cells in a workbook that does not ask: the stored results stand.
    TempHome home;
    const QString path = home.file("stored.xlsx");
    const QByteArray sheet = kXlsxSheetHead +
                             "<row r=\"1\"><c r=\"A1\"><f>B1+1</f><v>7</v></c><c r=\"B1\"><v>5</v></c>"
                             "<c r=\"C1\"><f>SUM(B1:B1)</f><v>0</v></c></row>" + kXlsxSheetTail;
    ASSERT_TRUE(WriteXlsx(path, {{}, sheet}));
    EXPECT_EQ(ReadSheet(path, 3).rows, QStringList{"1|7|5|0"});
}

// A chain of 600,000 formulas, each reading the one before (openpyxl's
// layout, no results stored): the file is read once, within 10 s of work;
// the formulas the net holds are worked out from the start of the chain, the
// rest counted, none lost unsaid.
TEST(XlsxFormulas, ALongChainIsWorkedOutOrCountedInOneRead)
{
    TempHome home;
    const QString path = home.file("chain.xlsx");
    const int cells = 600000;
    QByteArray sheet = kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"n\"><v>1</v></c></row>";
    for (int r = 2; r <= cells; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><f>A" + QByteArray::number(r - 1) + "+1</f><v/></c></row>";
    }
    ASSERT_TRUE(WriteXlsx(path, {{}, sheet + kXlsxSheetTail}));
    const TChildRun run = RunInChild(
        [&] {
            TSheetReader r;
            if (!r.open(path, TSheetLoad::Head))
                return r.errorText();
            int known = 0, right = 0;
            if (!r.readRows([&](const TSheetRow& row) {
                    if (row.cell(1).isEmpty())
                        return true;
                    ++known;
                    right += row.text(1) == QString::number(row.row());
                    return true;
                }))
                return r.errorText();
            return QStringLiteral("%1 reads, %2 of %3 known and right, %4 counted")
                .arg(r.fileReads())
                .arg(known == right && known + r.unknownCells() == cells && known > 100000 ? QStringLiteral("all")
                                                                                             : QString::number(right))
                .arg(known)
                .arg(known + r.unknownCells() == cells ? QStringLiteral("the rest") : QString::number(r.unknownCells()));
        },
        120);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.outcome.startsWith(QStringLiteral("1 reads, all of "))) << run.outcome.toStdString();
    EXPECT_TRUE(run.outcome.endsWith(QStringLiteral("counted"))) << run.outcome.toStdString();
    EXPECT_TRUE(run.outcome.contains(QStringLiteral("the rest counted"))) << run.outcome.toStdString();
    EXPECT_LT(run.cpuMs, 10000) << run.elapsedMs << " ms on the wall clock";
    EXPECT_LT(run.peakGrowthMB, 300);
}
