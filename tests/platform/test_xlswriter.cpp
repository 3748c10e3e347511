/*
 * Tests the two .xls writers and the text exporters by writing files and reading them back.
 * TXlsWriter takes cells for any sheet by index in any order. TXlsRowWriter takes cells in row
 * order into its newest sheet, and one test checks that both produce the same workbook stream
 * bytes. Files are read back both through FreeXL's own calls (TFreeXl, zero-based) and through
 * TSheetReader, which counts rows and columns from 1 as the writers do. The text export tests
 * cover keeping numbers as text, GBK and UTF-8 output, separators, quoting and streamed rows.
 */
#include "TempHome.h"
#include "platform/SheetReader.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <freexl.h>
#include <gtest/gtest.h>

namespace {

// Reads a workbook back with FreeXL's own calls, not through our reader.
class TFreeXl {
public:
    // The result of freexl_open is kept in rc so each test can assert it before any other call.
    // QFile::encodeName gives the path in the local 8-bit form that the C call takes.
    explicit TFreeXl(const QString& path) { rc = freexl_open(QFile::encodeName(path).constData(), &h); }
    // The handle is closed only if open set one.
    ~TFreeXl()
    {
        if (h)
            freexl_close(h);
    }
    // Returns 0 if the info call fails, since n starts at 0 and the call's result is not checked.
    unsigned sheets()
    {
        unsigned n = 0;
        freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n);
        return n;
    }
    // A missing name pointer reads as an empty name, not a crash in fromUtf8.
    QString sheetName(unsigned i)
    {
        const char* s = nullptr;
        freexl_get_worksheet_name(h, (unsigned short)i, &s);
        return QString::fromUtf8(s ? s : "");
    }
    // A failed ASSERT here returns only from this helper. On success, rows and cols hold the
    // sheet's size: a sheet whose last cell is C4 gives 4 and 3.
    void select(unsigned i)
    {
        ASSERT_EQ(freexl_select_active_worksheet(h, (unsigned short)i), FREEXL_OK);
        freexl_worksheet_dimensions(h, &rows, &cols);
    }
    // The type is set to 0 first so a failed call leaves a known type. Indexes are zero-based, so
    // the writer's row 1, column 1 is cell(0, 0).
    FreeXL_CellValue cell(unsigned r, unsigned short c)
    {
        FreeXL_CellValue v;
        v.type = 0;
        EXPECT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
        return v;
    }
    // Status of the open; h is null until open sets it, and rows and cols are filled by select.
    int rc = 0;
    const void* h = nullptr;
    unsigned rows = 0;
    unsigned short cols = 0;
};

// Writes header texts, large and negative numbers, a text with a leading zero, a text longer than
// one record, and QVariant values, then checks them through both readers.
TEST(XlsWriter, CellsReadBackWithFreeXl)
{
    TempHome home;
    // 5000 UTF-16 characters are 10000 bytes, more than one record holds, so the string must
    // continue into the next record.
    const QString longText = QString(5000, QChar(u'长'));  // runs over one record
    TXlsWriter w;
    const int s = w.addSheet(QStringLiteral("已发短信"));
    w.setText(s, 1, 1, QStringLiteral("号码"));
    w.setText(s, 1, 2, QStringLiteral("短信内容"));
    w.setText(s, 1, 3, QStringLiteral("金额"));
    // An 11-digit number stored as a number; our reader must still show all its digits (checked
    // below as "13800138000").
    w.setNumber(s, 2, 1, 13800138000.0);
    w.setText(s, 2, 2, QStringLiteral("您好，张先生"));
    w.setNumber(s, 2, 3, -12.75);
    // Kept as text, so the leading zero survives.
    w.setText(s, 3, 1, QStringLiteral("075512345678"));
    w.setText(s, 3, 2, longText);
    w.setNumber(s, 3, 3, 0);
    // setValue chooses by the variant's type: qint64 becomes a number, QString becomes text, and a
    // null variant leaves no cell (read back as FREEXL_CELL_NULL).
    w.setValue(s, 4, 1, QVariant(qint64(1381234567)));
    w.setValue(s, 4, 2, QVariant(QStringLiteral("13912345678")));
    w.setValue(s, 4, 3, QVariant());  // blank
    const int s2 = w.addSheet(QStringLiteral("第二页"));
    // The only cell on the second sheet, so its size is 5 rows by 3 columns and its used range is
    // just $C$5.
    w.setText(s2, 5, 3, QStringLiteral("C5"));
    const QString path = home.file("out.xls");
    QString err;
    ASSERT_TRUE(w.save(path, &err)) << err.toStdString();

    TFreeXl x(path);
    ASSERT_EQ(x.rc, FREEXL_OK);
    ASSERT_EQ(x.sheets(), 2u);
    EXPECT_EQ(x.sheetName(0), QStringLiteral("已发短信"));
    EXPECT_EQ(x.sheetName(1), QStringLiteral("第二页"));
    x.select(0);
    // The size comes from the last row and column written: row 4, column 3.
    EXPECT_EQ(x.rows, 4u);
    EXPECT_EQ(x.cols, 3);
    auto text = [&](unsigned r, unsigned short c) {
        const FreeXL_CellValue v = x.cell(r, c);
        // Texts may come back from the shared-string table or inline; either kind is accepted.
        EXPECT_TRUE(v.type == FREEXL_CELL_SST_TEXT || v.type == FREEXL_CELL_TEXT) << r << "," << c;
        return v.type == FREEXL_CELL_SST_TEXT || v.type == FREEXL_CELL_TEXT ? QString::fromUtf8(v.value.text_value)
                                                                            : QString();
    };
    auto number = [&](unsigned r, unsigned short c) {
        const FreeXL_CellValue v = x.cell(r, c);
        // FreeXL may report a whole number as INT or as DOUBLE, so both are read as double; -1 is
        // returned only after the type expectation has already failed.
        if (v.type == FREEXL_CELL_INT)
            return double(v.value.int_value);
        EXPECT_EQ(v.type, FREEXL_CELL_DOUBLE) << r << "," << c;
        return v.type == FREEXL_CELL_DOUBLE ? v.value.double_value : -1.0;
    };
    // FreeXL's (0, 0) is the writer's row 1, column 1.
    EXPECT_EQ(text(0, 0), QStringLiteral("号码"));
    EXPECT_EQ(text(0, 1), QStringLiteral("短信内容"));
    EXPECT_DOUBLE_EQ(number(1, 0), 13800138000.0);
    EXPECT_EQ(text(1, 1), QStringLiteral("您好，张先生"));
    EXPECT_DOUBLE_EQ(number(1, 2), -12.75);
    EXPECT_EQ(text(2, 0), QStringLiteral("075512345678"));
    EXPECT_EQ(text(2, 1), longText);
    EXPECT_DOUBLE_EQ(number(2, 2), 0);
    EXPECT_DOUBLE_EQ(number(3, 0), 1381234567);
    EXPECT_EQ(text(3, 1), QStringLiteral("13912345678"));
    EXPECT_EQ(x.cell(3, 2).type, FREEXL_CELL_NULL);
    x.select(1);
    EXPECT_EQ(x.rows, 5u);
    EXPECT_EQ(x.cols, 3);
    EXPECT_EQ(text(4, 2), QStringLiteral("C5"));

    // And through our reader, with the number text a user sees.
    TSheetReader r;
    // TSheetReader counts from 1, as the writer does, so (2, 1) is FreeXL's (1, 0).
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.text(2, 1), QStringLiteral("13800138000"));
    EXPECT_TRUE(r.cell(2, 1).isNumber());
    EXPECT_EQ(r.cell(4, 2).kind, TCellKind::Text);
    ASSERT_TRUE(r.selectSheet(1));
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$C$5"));
}

// 3000 rows with two texts each give a shared-string table large enough to span many records.
TEST(XlsWriter, ManyStringsRunOverSeveralRecords)
{
    TempHome home;
    TXlsWriter w;
    const int s = w.addSheet(QStringLiteral("S"));
    // Enough distinct strings that the shared-string table needs CONTINUE
    // records, with strings cut at a record's end.
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        w.setText(s, i + 1, 1, QStringLiteral("联系人%1号").arg(i));
        // Column 2 repeats seven texts of 2 to 14 characters, for i % 7 from 0 to 6.
        w.setText(s, i + 1, 2, QStringLiteral("备注").repeated(i % 7 + 1));
    }
    const QString path = home.file("many.xls");
    ASSERT_TRUE(w.save(path));
    TFreeXl x(path);
    ASSERT_EQ(x.rc, FREEXL_OK);
    x.select(0);
    // Rows 1 to n were written, so FreeXL reports exactly n rows.
    ASSERT_EQ(x.rows, unsigned(n));
    for (int i = 0; i < n; ++i) {
        const FreeXL_CellValue a = x.cell(unsigned(i), 0);
        const FreeXL_CellValue b = x.cell(unsigned(i), 1);
        ASSERT_EQ(QString::fromUtf8(a.value.text_value), QStringLiteral("联系人%1号").arg(i)) << i;
        ASSERT_EQ(QString::fromUtf8(b.value.text_value), QStringLiteral("备注").repeated(i % 7 + 1)) << i;
    }
}

TEST(XlsWriter, SheetNamesLimitsAndEmptyWorkbook)
{
    TempHome home;
    TXlsWriter w;
    // The characters / : [ and ] each become '_'.
    EXPECT_EQ(w.sheetName(w.addSheet(QStringLiteral("a/b:c[1]"))), QStringLiteral("a_b_c_1_"));
    // A name equal to an earlier one apart from case gets "(2)" appended.
    EXPECT_EQ(w.sheetName(w.addSheet(QStringLiteral("A/B:C[1]"))), QStringLiteral("A_B_C_1_(2)"));
    // A 40-character name is cut to 31 characters.
    EXPECT_EQ(w.sheetName(w.addSheet(QString(40, QChar(u'表')))).size(), 31);
    // An empty name becomes Sheet followed by the sheet's place; this is the fourth sheet added.
    EXPECT_EQ(w.sheetName(w.addSheet(QString())), QStringLiteral("Sheet4"));
    // Rows run from 1 to 65536 and columns from 1 to 256. Row 0, row 65537, column 257 and the
    // missing sheet 9 are all refused, while (65536, 256) is accepted.
    EXPECT_FALSE(w.setText(0, 0, 1, "x"));
    EXPECT_FALSE(w.setText(0, 65537, 1, "x"));
    EXPECT_FALSE(w.setNumber(0, 1, 257, 1));
    EXPECT_FALSE(w.setText(9, 1, 1, "x"));
    EXPECT_TRUE(w.setText(0, 65536, 256, "last"));
    const QString path = home.file("limits.xls");
    ASSERT_TRUE(w.save(path));
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetCount(), 4);
    EXPECT_EQ(r.text(65536, 256), QStringLiteral("last"));

    // A workbook with no sheets still saves, and FreeXL finds one sheet in it.
    TXlsWriter empty;
    ASSERT_TRUE(empty.save(home.file("empty.xls")));
    TFreeXl x(home.file("empty.xls"));
    EXPECT_EQ(x.rc, FREEXL_OK);
    EXPECT_EQ(x.sheets(), 1u);

    QString err;
    // Saving into a folder that does not exist fails and fills err.
    EXPECT_FALSE(empty.save(home.file("no/such/folder/x.xls"), &err));
    EXPECT_FALSE(err.isEmpty());
}

// With 70000 rows plus a caption row, the first sheet holds the captions and 65535 rows (65536 in
// all). The second sheet repeats the captions and holds the remaining 4465 rows, ending at row
// 4466.
TEST(XlsWriter, GridExportContinuesOnNextSheet)
{
    TempHome home;
    QList<QVariantList> rows;
    const int n = 70000;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.push_back({QVariant(13800000000LL + i), QStringLiteral("内容%1").arg(i)});
    const QString path = home.file("grid.xls");
    ASSERT_TRUE(ExportGridToXls(path, {QStringLiteral("号码"), QStringLiteral("内容")}, rows));
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    ASSERT_EQ(r.sheetCount(), 2);
    EXPECT_EQ(r.usedRange().lastRow, 65536);
    EXPECT_EQ(r.text(1, 1), QStringLiteral("号码"));
    EXPECT_EQ(r.text(2, 1), QStringLiteral("13800000000"));
    // Data row i sits on sheet row i + 2, so row 65536 holds i = 65534.
    EXPECT_EQ(r.text(65536, 2), QStringLiteral("内容65534"));
    ASSERT_TRUE(r.selectSheet(1));
    EXPECT_EQ(r.text(1, 2), QStringLiteral("内容"));
    // The second sheet continues at i = 65535 on its row 2.
    EXPECT_EQ(r.text(2, 2), QStringLiteral("内容65535"));
    EXPECT_EQ(r.usedRange().lastRow, 1 + n - 65535);
    // The last data row, i = 69999, gives 13800000000 + 69999.
    EXPECT_EQ(r.text(r.usedRange().lastRow, 1), QStringLiteral("13800069999"));
}

TEST(XlsWriter, CellsPastTheTextLimitAreCutAndCounted)
{
    const QString atLimit(TXlsWriter::MaxText, u'备');
    TXlsWriter w;
    const int s = w.addSheet(QStringLiteral("S"));
    w.setText(s, 1, 1, atLimit);
    // One character over the limit and a 40000-character text are both cut; a large number is
    // never cut. That makes 2.
    w.setText(s, 2, 1, atLimit + u'x');
    w.setText(s, 3, 1, QString(40000, u'y'));
    w.setNumber(s, 4, 1, 1e300);
    EXPECT_EQ(w.cutCells(), 2);
    // Rewriting row 3 with a short text removes that cell from the count, leaving only row 2.
    w.setText(s, 3, 1, QStringLiteral("短"));  // a cell written again counts as it ends
    EXPECT_EQ(w.cutCells(), 1);
    // The cut string is stored with the format's longest length, 0x7FFF characters.
    const QByteArray stream = w.workbookStream();
    EXPECT_TRUE(stream.contains(QByteArray::fromHex("ff7f01") + QByteArray::fromHex("0759")));
    EXPECT_FALSE(stream.contains(QByteArray::fromHex("008001")));

    TempHome home;
    // Two values are over the limit (row 1 column 1 and row 2 column 2), and a value at the limit
    // is not cut, so cut is 2.
    const QList<QVariantList> rows = {{atLimit + u'z', 1}, {QStringLiteral("a"), QString(TXlsWriter::MaxText + 5, u'c')},
                                      {atLimit, QVariant()}};
    int cut = -1;
    ASSERT_TRUE(ExportGridToXls(home.file("cut.xls"), {QStringLiteral("甲"), QStringLiteral("乙")}, rows, nullptr,
                                QStringLiteral("Sheet1"), &cut));
    EXPECT_EQ(cut, 2);

    // A character of two UTF-16 halves across the limit is left out whole.
    const QString lastHalves = QString(TXlsWriter::MaxText - 1, u'a') + QStringLiteral("😀z");
    TXlsWriter e;
    e.addSheet(QStringLiteral("S"));
    e.setText(0, 1, 1, lastHalves);
    // A correct next cell shows that the stream after the cut string is not shifted.
    e.setText(0, 2, 1, QStringLiteral("下一个"));
    ASSERT_TRUE(e.save(home.file("halves.xls")));
    TSheetReader r;
    ASSERT_TRUE(r.open(home.file("halves.xls")));
    EXPECT_TRUE(r.text(1, 1) == QString(TXlsWriter::MaxText - 1, u'a'));
    EXPECT_EQ(r.text(2, 1), QStringLiteral("下一个"));
}

// From the cases: 11-digit numbers, leading zeros and a digit followed by letters get a leading
// apostrophe. 5- and 7-digit numbers, empty texts and non-digit texts stay as they are.
TEST(TextExport, NumbersKeptAsText)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"13800138000", "'13800138000"}, {"012345", "'012345"}, {"10086", "10086"},  {"2345678", "2345678"},
        {"1abcdef", "'1abcdef"},         {"", ""},              {"张三", "张三"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepNumberAsText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// With the default options, a tab follows every value, including the last, and each line ends in
// CRLF. The file is GBK with no byte-order mark, so its first bytes are the first caption's.
TEST(TextExport, TabFileInGbk)
{
    TempHome home;
    TTextExportOptions o;
    o.keepNumbersAsText = true;
    const QString path = home.file("sel.xls");
    ASSERT_TRUE(WriteTextExport(path, {QStringLiteral("号码"), QStringLiteral("内容")},
                                {{"13800138000", QStringLiteral("您好")}, {"10086", ""}}, o));
    const QByteArray bytes = home.readFile("sel.xls");
    QStringDecoder gbk("GBK");
    EXPECT_EQ(QString(gbk.decode(bytes)), QStringLiteral("号码\t内容\t\r\n'13800138000\t您好\t\r\n10086\t\t\r\n"));
    EXPECT_EQ(bytes.left(4), QByteArray("\xBA\xC5\xC2\xEB"));  // 号码 in GBK
}

// With separatorAfterEach off, no separator follows a line's last value, and an empty value leaves
// nothing between two commas.
TEST(TextExport, CommaFileReadsBack)
{
    TempHome home;
    TTextExportOptions o;
    o.separator = QStringLiteral(",");
    o.separatorAfterEach = false;
    const QStringList captions = {QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("备注")};
    const QList<QStringList> rows = {{QStringLiteral("张三"), "13800138000", ""},
                                     {QStringLiteral("李四"), "013912345678", QStringLiteral("老客户")}};
    EXPECT_EQ(FormatTextExport(captions, rows, o),
              QStringLiteral("姓名,手机,备注\r\n张三,13800138000,\r\n李四,013912345678,老客户\r\n"));
    const QString path = home.file("out.csv");
    ASSERT_TRUE(WriteTextExport(path, captions, rows, o));
    TSheetReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(r.text(1, 1), QStringLiteral("姓名"));
    // Read from the comma file, the leading zero is kept.
    EXPECT_EQ(r.text(3, 2), QStringLiteral("013912345678"));
    EXPECT_EQ(r.text(3, 3), QStringLiteral("老客户"));

    QString err;
    // Writing into a folder that does not exist fails and fills err.
    EXPECT_FALSE(WriteTextExport(home.file("no/dir/x.txt"), captions, rows, o, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(XlsRowWriter, WritesTheBytesOfTheWholeWorkbookWriter)
{
    struct TCellIn {
        int sheet, row, col;
        QVariant value;
    };
    QList<TCellIn> big;
    for (int i = 0; i < 5000; ++i) {
        // Only 1200 distinct names across 5000 rows, so repeated texts must share table entries in
        // both writers alike.
        big.append({0, i + 1, 1, QStringLiteral("联系人%1").arg(i % 1200)});  // repeated texts share an entry
        big.append({0, i + 1, 3, 13800000000.0 + i});
        // Rows where i % 3 is 0 get a null variant, and rows where i % 9 is 0 get an empty string;
        // neither writes a cell.
        big.append({0, i + 1, 4, i % 3 ? QVariant(QStringLiteral("备注").repeated(i % 9)) : QVariant()});
    }
    big.append({1, 1, 1, QString(40000, u'长')});  // cut in the table, kept whole for telling texts apart
    big.append({1, 2, 1, QString(40000, u'长') + u'尾'});
    // Column 256 is the last column a row holds.
    big.append({1, 3, 256, 2.5});
    big.append({1, 65536, 2, QStringLiteral("最后")});
    // sha: SHA-256 of the stream as the writer has always written it.
    const struct {
        const char* name;
        QStringList sheets;
        QList<TCellIn> cells;
        const char* sha;
    } cases[] = {
        {"no sheet", {}, {}, "86fa7a6aa12339a640298d74d30b368a4d0a4d4968802a52c9d56905f075d17c"},
        {"empty sheets", {"一", "二"}, {}, nullptr},
        {"one cell", {"a[b]"}, {{0, 3, 2, QStringLiteral("x")}}, nullptr},
        {"many strings and two sheets", {"Sheet1", "sheet1"}, big,
         "9247e77cbad63bf41b8ed6ee844588fbc282d679b81f3d1a214b87e3f0caa223"},
    };
    // The whole writer gets every cell by sheet index. The row writer gets one sheet at a time,
    // each sheet's cells in list order, which is row order because the list is built row by row.
    for (const auto& c : cases) {
        TXlsWriter whole;
        for (const QString& name : c.sheets)
            whole.addSheet(name);
        for (const TCellIn& cell : c.cells)
            ASSERT_TRUE(whole.setValue(cell.sheet, cell.row, cell.col, cell.value)) << c.name;
        // The row writer's cells go to its newest sheet: it is fed sheet by sheet.
        TXlsRowWriter ordered;
        for (int s = 0; s < c.sheets.size(); ++s) {
            ordered.addSheet(c.sheets[s]);
            for (const TCellIn& cell : c.cells)
                if (cell.sheet == s)
                    ASSERT_TRUE(ordered.setValue(cell.row, cell.col, cell.value)) << c.name;
        }
        const QByteArray stream = ordered.workbookStream();
        EXPECT_EQ(stream, whole.workbookStream()) << c.name;
        // Cases without a hash only compare the two writers' bytes.
        if (c.sha)
            EXPECT_EQ(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex(), QByteArray(c.sha)) << c.name;
    }
}

TEST(XlsRowWriter, RefusesCellsOutOfOrderOrOutsideTheSheet)
{
    TXlsRowWriter w;
    // Refused because no sheet has been added yet.
    EXPECT_FALSE(w.setText(1, 1, QStringLiteral("无表")));
    w.addSheet(QStringLiteral("S"));
    EXPECT_TRUE(w.setText(2, 2, QStringLiteral("b2")));
    // A cell already written, one to its left, or one in an earlier row is refused; a later column
    // in the same row is accepted.
    EXPECT_FALSE(w.setText(2, 2, QStringLiteral("again")));
    EXPECT_FALSE(w.setText(2, 1, QStringLiteral("left of it")));
    EXPECT_FALSE(w.setNumber(1, 5, 1));
    EXPECT_TRUE(w.setNumber(2, 3, 1));
    EXPECT_FALSE(w.setText(65537, 1, QStringLiteral("x")));
    EXPECT_FALSE(w.setText(3, 257, QStringLiteral("x")));
    // An empty text is accepted but writes no cell, so the used range stays $B$2:$C$2.
    EXPECT_TRUE(w.setText(3, 1, QString()));  // a blank is no cell
    TempHome home;
    ASSERT_TRUE(w.save(home.file("s.xls")));
    TSheetReader r;
    ASSERT_TRUE(r.open(home.file("s.xls")));
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$B$2:$C$2"));
    EXPECT_EQ(r.text(2, 2), QStringLiteral("b2"));
}

TEST(TextExport, RowsStreamInPiecesAndALateUnencodableRowTurnsTheFileToUtf8)
{
    TempHome home;
    TTextExportOptions o;
    o.separator = QStringLiteral(",");
    o.separatorAfterEach = false;
    o.quoteValues = true;
    o.utf8WhenUnencodable = true;
    const QStringList captions = {QStringLiteral("姓名"), QStringLiteral("备注")};
    QList<QStringList> rows;
    // 20000 rows make the export write its text in several pieces.
    for (int i = 0; i < 20000; ++i)  // several pieces of text
        rows.append({QStringLiteral("张三%1").arg(i), QStringLiteral("含,逗号\"引号\"")});
    const QString text = FormatTextExport(captions, rows, o);
    QList<QStringList> late = rows;
    // Only the last row cannot be encoded, so the writer learns of it only after earlier pieces
    // are done.
    late.last()[1] += QStringLiteral("\U0001F600");  // no GBK form
    const struct {
        const char* name;
        QList<QStringList> rows;
        QByteArray bytes;
    } cases[] = {
        {"gbk", rows, QStringEncoder("GBK").encode(text)},
        {"utf-8", late, "\xEF\xBB\xBF" + FormatTextExport(captions, late, o).toUtf8()},
    };
    for (const auto& c : cases) {
        int runs = 0;
        // The export calls this producer to feed rows through put; runs counts how often.
        ASSERT_TRUE(WriteTextExport(home.file("s.csv"), captions,
                                    [&](const std::function<void(const QStringList&)>& put) {
                                        ++runs;
                                        for (const QStringList& r : c.rows)
                                            put(r);
                                    },
                                    o))
            << c.name;
        EXPECT_EQ(home.readFile("s.csv"), c.bytes) << c.name;
        // GBK needs one pass. The late unencodable row makes the export run the producer a second
        // time to write UTF-8.
        EXPECT_EQ(runs, c.name == QByteArray("gbk") ? 1 : 2) << c.name;
    }
}

}  // namespace

// A text of n characters in which every position differs from its neighbours,
// so a shift, a lost byte or a swapped half shows.
static QString PatternText(int n, bool chinese, int seed)
{
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += chinese ? QChar(char16_t(0x4E00 + (i * 7 + seed) % 0x5000)) : QChar(char16_t('!' + (i + seed) % 94));
    return s;
}

TEST(XlsWriter, LongTextsAroundRecordEndsReadBackWhole)
{
    // A record holds 8,224 bytes: 4,110 UTF-16 characters after the table's
    // two counts and a string's header; lengths around one and two records,
    // a string that spans several, and the longest a cell holds.
    const int lengths[] = {1, 4100, 4105, 4106, 4107, 4108, 4111, 8000, 8100, 8105, 8106, 8107, 8108,
                           8109, 8110, 8111, 8112, 8200, 8211, 8212, 8213, 8220, 8300, 16500, TXlsWriter::MaxText};
    for (bool chinese : {false, true}) {
        QStringList texts;
        int seed = 0;
        for (int n : lengths) {
            texts << PatternText(n, chinese, ++seed);
            // The short text has n % 5 + 2 characters in the other script; for n = 4105 that is 2.
            texts << PatternText(n % 5 + 2, !chinese, ++seed);  // a short text after each long one
        }
        TXlsWriter whole;
        const int s = whole.addSheet(QStringLiteral("长文本"));
        TXlsRowWriter rows;
        rows.addSheet(QStringLiteral("长文本"));
        // Column 3 holds the list reversed, so each row pairs two different lengths.
        for (int i = 0; i < texts.size(); ++i) {
            // Two columns, and a number between, so a misplaced cell shows too.
            ASSERT_TRUE(whole.setText(s, i + 1, 1, texts[i]));
            ASSERT_TRUE(whole.setNumber(s, i + 1, 2, i));
            ASSERT_TRUE(whole.setText(s, i + 1, 3, texts[texts.size() - 1 - i]));
            ASSERT_TRUE(rows.setText(i + 1, 1, texts[i]));
            ASSERT_TRUE(rows.setNumber(i + 1, 2, i));
            ASSERT_TRUE(rows.setText(i + 1, 3, texts[texts.size() - 1 - i]));
        }
        // The longest text is exactly MaxText, so nothing is cut.
        EXPECT_EQ(whole.cutCells(), 0);
        TempHome home;
        // The same checks run on each writer's file.
        for (const QString& file : {home.file("whole.xls"), home.file("rows.xls")}) {
            ASSERT_TRUE(file.endsWith("whole.xls") ? whole.save(file) : rows.save(file));
            TSheetReader r;
            ASSERT_TRUE(r.open(file)) << r.errorText().toStdString();
            ASSERT_EQ(r.usedRange().lastRow, texts.size());
            for (int i = 0; i < texts.size(); ++i) {
                const QString a = r.text(i + 1, 1);
                const QString c = r.text(i + 1, 3);
                // Sizes are compared first, so a lost or extra character shows as a count rather
                // than as a long text mismatch.
                ASSERT_EQ(a.size(), texts[i].size()) << "row " << i + 1 << " chinese " << chinese;
                ASSERT_TRUE(a == texts[i]) << "row " << i + 1 << " chinese " << chinese;
                ASSERT_EQ(r.text(i + 1, 2), QString::number(i)) << "row " << i + 1;
                ASSERT_TRUE(c == texts[texts.size() - 1 - i]) << "row " << i + 1 << " chinese " << chinese;
            }
        }
    }
}
