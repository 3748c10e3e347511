// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "BiffBook.h"
#include "TempHome.h"
#include "platform/CsvReader.h"
#include "platform/SheetReader.h"
#include "platform/SheetReaderSource.h"
#include "platform/XlsFormula.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <utility>
#include <zip.h>

namespace {

// Returns an empty array when the file cannot be opened, so a caller that needs the bytes checks
// for emptiness afterwards, as the broken-file test does with ASSERT_FALSE(isEmpty()).
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from the helper, so the calling test carries on. QFile
// opened WriteOnly truncates, so a path reused across loop iterations holds only the latest case's
// bytes. The count of bytes written is not checked.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A .xlsx made of the given parts.
void WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& parts)
{
    // ZIP_TRUNCATE discards any archive already at the path, which lets the malformed-sheet test
    // write bad.xlsx twice with different contents.
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : parts) {
        // The extra byte keeps the request above zero for an empty part. The copy is needed
        // because the QByteArray is only borrowed for the call.
        void* copy = malloc(size_t(data.size()) + 1);
        memcpy(copy, data.constData(), size_t(data.size()));
        // A last argument of 1 hands the malloc'd copy to libzip, which frees it once the archive
        // is written. The copy must therefore not be freed here.
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        // Part names go in as UTF-8 with the UTF-8 flag set, so libzip stores them unaltered.
        ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    // libzip writes the entries only at zip_close, so a failure reported here means the archive on
    // disk is incomplete.
    ASSERT_EQ(zip_close(z), 0);
}

// Row and column are 1-based, as TSheetReader::cell takes them, and text is the UTF-8 the reader
// should hand back for that cell.
struct TExpectedCell {
    int row, col;
    TCellKind kind;
    const char* text;
};

// The "通讯录" sheet of the fixtures as a spreadsheet program stores it.
const TExpectedCell kContacts[] = {
    {1, 1, TCellKind::Text, "姓名"},
    {1, 6, TCellKind::Text, "备注"},
    {2, 1, TCellKind::Text, "张三"},
    {2, 2, TCellKind::Number, "13800138000"},
    {2, 4, TCellKind::Date, "1990-03-07"},
    {2, 5, TCellKind::Text, "北京示例科技有限公司"},
    {2, 6, TCellKind::Text, "含,逗号"},
    {3, 2, TCellKind::Text, "13912345678"},
    {3, 4, TCellKind::Date, "1985-12-31"},
    {3, 5, TCellKind::Empty, ""},
    {4, 2, TCellKind::Empty, ""},
    {4, 4, TCellKind::Text, "1978.05.20"},
    {4, 5, TCellKind::Text, "\"引号\"公司"},
    {5, 2, TCellKind::Number, "1381234567"},
    {5, 6, TCellKind::Text, "号码只有十位"},
    {6, 1, TCellKind::Text, "Smith John"},
    {6, 2, TCellKind::Text, "01012345678"},
    {6, 4, TCellKind::Text, "不是日期"},
};

// Kinds are compared by name through EXPECT_STREQ, so a failure prints words like Date and Text
// instead of enum integers. The trailing "?" covers a value outside the listed enumerators.
const char* KindName(TCellKind k)
{
    switch (k) {
    case TCellKind::Empty: return "Empty";
    case TCellKind::Text: return "Text";
    case TCellKind::Number: return "Number";
    case TCellKind::Date: return "Date";
    case TCellKind::DateTime: return "DateTime";
    case TCellKind::Time: return "Time";
    case TCellKind::Bool: return "Bool";
    }
    return "?";
}

// Parameterised on the fixture file name, so the .xls and .xlsx copies of one workbook must give
// the same sheet list, range and cells.
class Workbooks : public ::testing::TestWithParam<const char*> {};

TEST_P(Workbooks, ContactsSheetCellsByKind)
{
    TSheetReader r;
    // The error text is streamed into the failure, so a fixture that fails to open says why.
    ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + GetParam()))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), (QStringList{QStringLiteral("通讯录"), QStringLiteral("号码")}));
    EXPECT_EQ(r.activeSheet(), 0);
    // The range is taken from the first sheet, which open selects; activeSheet is checked as 0
    // just above.
    const TUsedRange u = r.usedRange();
    // The address is in absolute form, dollar signs on both the column and the row of each corner.
    EXPECT_EQ(u.address(), QStringLiteral("$A$1:$F$6"));
    EXPECT_TRUE(u.startsAtColumnA());
    // Each expected cell is checked for text and for kind. The location, for example "D2", comes
    // from SheetColumnName plus the row number and labels any failure.
    for (const auto& e : kContacts) {
        const TSheetCell& c = r.cell(e.row, e.col);
        const std::string where = SheetColumnName(e.col).toStdString() + std::to_string(e.row);
        EXPECT_EQ(c.text, QString::fromUtf8(e.text)) << where;
        EXPECT_STREQ(KindName(c.kind), KindName(e.kind)) << where;
    }
    // Beyond its text, a Date cell must convert back to the stored day, and a Number keeps all of
    // 13800138000. That value is past the 32-bit integer range, so it would not survive a
    // narrowing.
    EXPECT_EQ(r.cell(2, 4).toDateTime().date(), QDate(1990, 3, 7));
    EXPECT_DOUBLE_EQ(r.cell(2, 2).number, 13800138000.0);
}

TEST_P(Workbooks, SecondSheetStartsAtB3)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + GetParam())));
    // selectSheet takes a 0-based index, while cells stay 1-based. Every later cell, text and
    // usedRange call answers for the selected sheet.
    ASSERT_TRUE(r.selectSheet(1));
    const TUsedRange u = r.usedRange();
    EXPECT_EQ(u.firstRow, 3);
    EXPECT_EQ(u.firstCol, 2);
    EXPECT_EQ(u.lastRow, 6);
    EXPECT_EQ(u.lastCol, 3);
    EXPECT_FALSE(u.startsAtColumnA());
    // colCount is lastCol - firstCol + 1, here 3 - 2 + 1 = 2, while the address keeps the real
    // columns B and C.
    EXPECT_EQ(u.colCount(), 2);
    EXPECT_EQ(u.address(), QStringLiteral("$B$3:$C$6"));
    // Read by the real column: nothing is shifted into column A.
    EXPECT_TRUE(r.cell(3, 1).isEmpty());
    EXPECT_EQ(r.text(3, 2), QStringLiteral("号码"));
    EXPECT_EQ(r.text(3, 3), QStringLiteral("短信内容"));
    // B4 was stored as a number and stays one. B5's 075512345678 was stored as text, so its
    // leading zero survives, which a number would have dropped.
    EXPECT_TRUE(r.cell(4, 2).isNumber());
    EXPECT_EQ(r.text(4, 2), QStringLiteral("13800138000"));
    EXPECT_EQ(r.text(4, 3), QStringLiteral("您好，张先生"));
    EXPECT_EQ(r.cell(5, 2).kind, TCellKind::Text);
    EXPECT_EQ(r.text(5, 2), QStringLiteral("075512345678"));
    EXPECT_EQ(r.text(6, 2), QStringLiteral("13912345678"));
    EXPECT_EQ(r.text(6, 3), QStringLiteral("会议改到下午三点"));
    // And back to the first sheet.
    ASSERT_TRUE(r.selectSheet(0));
    EXPECT_EQ(r.text(1, 1), QStringLiteral("姓名"));
    // Only two sheets exist, so index 2 is refused.
    EXPECT_FALSE(r.selectSheet(2));
}

// Each TEST_P of Workbooks runs once per listed fixture, under the prefix Fixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, Workbooks, ::testing::Values("contacts.xls", "contacts.xlsx"));

class CsvFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(CsvFixtures, ContactsAsText)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + GetParam()))) << r.errorText().toStdString();
    // A text file is read as a single sheet of format Csv, with the same A1:F6 range the workbooks
    // report.
    EXPECT_EQ(r.format(), TSheetFormat::Csv);
    EXPECT_EQ(r.sheetCount(), 1);
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$F$6"));
    for (const auto& e : kContacts) {
        const TSheetCell& c = r.cell(e.row, e.col);
        const std::string where = SheetColumnName(e.col).toStdString() + std::to_string(e.row);
        // Texts must match the workbook fixtures exactly, so cells that hold numbers or dates in
        // .xls keep their written digits here, such as 13800138000 and 1990-03-07.
        EXPECT_EQ(c.text, QString::fromUtf8(e.text)) << where;
        // A text file has no cell types.
        EXPECT_EQ(c.kind, e.kind == TCellKind::Empty ? TCellKind::Empty : TCellKind::Text) << where;
    }
    // No byte-order mark left on the first title.
    EXPECT_EQ(r.text(1, 1).size(), 2);
}

// One fixture is encoded in GBK and one in UTF-8 with a byte-order mark. Both must decode to the
// same Chinese texts, so the encoding is detected from the bytes alone.
INSTANTIATE_TEST_SUITE_P(Fixtures, CsvFixtures, ::testing::Values("contacts-gbk.csv", "contacts-utf8-bom.csv"));

TEST(SheetReader, BrokenFilesOpenNothing)
{
    // TempHome supplies the scratch location that home.file paths point into for the damaged
    // copies.
    TempHome home;
    const QByteArray xls = ReadAll(FixturePath("spreadsheets/contacts.xls"));
    const QByteArray xlsx = ReadAll(FixturePath("spreadsheets/contacts.xlsx"));
    ASSERT_FALSE(xls.isEmpty());
    ASSERT_FALSE(xlsx.isEmpty());
    // The first 512 bytes of the real .xls stay intact and every later byte is XORed with 0x5A, so
    // the header looks right while everything after it is scrambled.
    QByteArray xlsFlipped = xls;
    for (int i = 512; i < xlsFlipped.size(); ++i)
        xlsFlipped[i] = char(xlsFlipped[i] ^ 0x5A);

    // Each case's extension names a format its bytes do not hold, or holds a cut or scrambled
    // copy. That covers a cut and a scrambled .xls, a half .xlsx, an empty file, CSV text named
    // .xls, a picture's header named .xlsx, and bytes with zeros named .csv. All must give the
    // damaged message.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"cut.xls", xls.left(1536)},
        {"scrambled.xls", xlsFlipped},
        {"cut.xlsx", xlsx.left(xlsx.size() / 2)},
        {"empty.xls", QByteArray()},
        {"text.xls", QByteArray("姓名,手机\r\n张三,13800138000\r\n")},
        {"picture.xlsx", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"binary.csv", QByteArray("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff", 16)},
    };
    for (const auto& c : cases) {
        const QString path = home.file(QString::fromLatin1(c.name));
        WriteAll(path, c.data);
        TSheetReader r;
        // The reader is made fresh for each case, so nothing loaded by an earlier case can mask a
        // refusal.
        EXPECT_FALSE(r.open(path)) << c.name;
        EXPECT_EQ(r.errorText(), SheetMsgDamaged()) << c.name;
        // A refused open leaves no half-loaded state: the reader reports closed, with no sheets
        // and an empty range.
        EXPECT_FALSE(r.isOpen()) << c.name;
        EXPECT_EQ(r.sheetCount(), 0) << c.name;
        EXPECT_TRUE(r.usedRange().isEmpty()) << c.name;
    }

    // A zip archive that holds no workbook.
    const QString zipPath = home.file("notes.xlsx");
    // A well-formed zip with only a text file in it is refused as damaged, since being a zip does
    // not make it a workbook.
    WriteZip(zipPath, {{"readme.txt", "hello"}});
    TSheetReader r;
    EXPECT_FALSE(r.open(zipPath));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());

    // The same reader is reused after a failure. A path that does not exist gets its own message,
    // which carries the path, instead of the damaged one.
    EXPECT_FALSE(r.open(home.file("missing.xls")));
    EXPECT_EQ(r.errorText(), SheetMsgCannotOpen(home.file("missing.xls")));
}

TEST(SheetReader, PasswordProtectedFilesSaySo)
{
    TempHome home;
    // An encrypted .xlsx is an OLE2 file with the package encrypted inside.
    const QString xlsx = home.file("secret.xlsx");
    // The two streams hold only filler bytes, so the reader must report encryption from the
    // container's stream names, without valid encryption data.
    WriteOle(xlsx, {{"EncryptionInfo", QByteArray(64, '\1')}, {"EncryptedPackage", QByteArray(5000, '\2')}});
    TSheetReader r;
    EXPECT_FALSE(r.open(xlsx));
    EXPECT_EQ(r.errorText(), SheetMsgEncrypted());

    // A .xls whose workbook stream starts with a FILEPASS record.
    QByteArray bof;
    // Each 16-bit word goes in low byte first, making the beginning record's payload
    // little-endian, followed by eight more bytes below.
    for (quint16 v : {0x0600, 0x0005, 0x0DBB, 0x07CC})
        bof.append(char(v & 0xFF)).append(char(v >> 8));
    bof.append(QByteArray("\0\0\0\0\6\0\0\0", 8));
    // A beginning record, then the FILEPASS record with its payload, then an empty end record. The
    // reader must stop at FILEPASS and report encryption rather than damage.
    QByteArray stream = Rec(0x0809, bof) + Rec(0x002F, QByteArray("\1\0\1\0\1\0", 6) + QByteArray(48, '\7')) +
                        Rec(0x000A, QByteArray());
    // 4096 zero bytes follow the end record, so the stream is larger than the records alone.
    stream.append(QByteArray(4096, '\0'));
    const QString xls = home.file("secret.xls");
    WriteOle(xls, {{"Workbook", stream}});
    EXPECT_FALSE(r.open(xls));
    EXPECT_EQ(r.errorText(), SheetMsgEncrypted());
    // An encrypted file, like a damaged one, leaves the reader closed.
    EXPECT_FALSE(r.isOpen());
}

// Cases a spreadsheet program writes that the fixtures do not show.
TEST(SheetReader, XlsxInlineRichBooleanAndFormats)
{
    TempHome home;
    // The root relationships point to book/wb.xml rather than the usual xl/workbook.xml, so the
    // reader has to follow relationship targets instead of assuming part names.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"book/wb.xml\"/></Relationships>";
    // date1904 moves serial 0 to 1904-01-01. The first listed sheet is a chart sheet, reached
    // through relationship c1.
    const QByteArray wb =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr date1904=\"1\"/>"
        "<sheets><sheet name=\"图表\" sheetId=\"1\" r:id=\"c1\"/><sheet name=\"数据\" sheetId=\"2\" r:id=\"s1\"/></sheets></workbook>";
    // Targets come in three forms: relative to book/ (charts/c.xml), climbing out of it
    // (../sheets/one.xml resolves to sheets/one.xml), and absolute from the package root
    // (/book/strings.xml). Shared strings and styles are found by relationship type, not by name.
    const QByteArray wbRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"c1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet\" Target=\"charts/c.xml\"/>"
        "<Relationship Id=\"s1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"../sheets/one.xml\"/>"
        "<Relationship Id=\"t1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"/book/strings.xml\"/>"
        "<Relationship Id=\"y1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"st.xml\"/>"
        "</Relationships>";
    // String 0 is two runs, the second bold with a preserved trailing space, plus a phonetic
    // guide: 王 + "五 " must give "王五 " without ワン. String 1 holds the escape _x000D_, which must
    // come back as a carriage return.
    const QByteArray strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><r><t>王</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">五 </t></r><rPh sb=\"0\" eb=\"1\"><t>ワン</t></rPh></si>"
        "<si><t>第一行_x000D_第二行</t></si></sst>";
    // Cells name entries of cellXfs by position in their s attribute: 1 is custom 170, 2 is
    // built-in 22, 3 is built-in 20, 4 is custom 171 with an exponent, 5 is custom 172 with a
    // colour section, and 6 is built-in 49. The cellStyleXfs entry must not shift that numbering.
    const QByteArray styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts><numFmt numFmtId=\"170\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
        "<numFmt numFmtId=\"171\" formatCode=\"0.00E+00\"/><numFmt numFmtId=\"172\" formatCode=\"[Red]#,##0\"/></numFmts>"
        "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/><xf numFmtId=\"22\"/><xf numFmtId=\"20\"/>"
        "<xf numFmtId=\"171\"/><xf numFmtId=\"172\"/><xf numFmtId=\"49\"/></cellXfs></styleSheet>";
    // The dimension claims A1:Z99 while the cells fill only C2:G4. Row 3 has no r and follows row
    // 2. The inline and boolean cells of row 2 have no r, so each takes the column after the
    // previous cell: D2 and E2.
    const QByteArray sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:Z99\"/><sheetData>"
        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>内联</t></is></c><c t=\"b\"><v>1</v></c></row>"
        "<row><c r=\"C3\" s=\"1\"><v>0</v></c><c r=\"D3\" s=\"2\"><v>1.5</v></c><c r=\"E3\" s=\"3\"><v>0.75</v></c>"
        "<c r=\"F3\" s=\"4\"><v>12345</v></c><c r=\"G3\" s=\"5\"><v>13800138000</v></c></row>"
        "<row r=\"4\"><c r=\"C4\" t=\"s\"><v>1</v></c><c r=\"D4\" t=\"str\"><f>A1</f><v>公式</v></c>"
        "<c r=\"E4\" s=\"1\"/><c r=\"F4\" t=\"e\"><v>#DIV/0!</v></c><c r=\"G4\" s=\"6\" t=\"s\"><v>0</v></c></row>"
        "</sheetData></worksheet>";
    const QString path = home.file("made.xlsx");
    // Part names match the targets the relationships resolve to. book/charts/c.xml is never
    // written, and the chart sheet is left out of the list anyway.
    WriteZip(path, {{"_rels/.rels", rels},
                    {"book/wb.xml", wb},
                    {"book/_rels/wb.xml.rels", wbRels},
                    {"book/strings.xml", strings},
                    {"book/st.xml", styles},
                    {"sheets/one.xml", sheet}});
    TSheetReader r;
    // The error text goes into the failure message, so a refusal of this hand-made package shows
    // its reason.
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    // Chart sheets hold no cells and are not listed.
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("数据")});
    // The range comes from the cells, not from the stated dimension.
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$C$2:$G$4"));
    // With the 1904 system, C3 = 0 is 1904-01-01, D3 = 1.5 is a day and a half later, 1904-01-02
    // 12:00, and E3 = 0.75 of a day is 18:00. G4 has format 49 and a shared-string type, and reads
    // as string 0 again.
    const struct {
        int row, col;
        TCellKind kind;
        const char* text;
    } cells[] = {
        {2, 3, TCellKind::Text, "王五 "},  // runs joined, the phonetic guide left out
        {2, 4, TCellKind::Text, "内联"},   // no reference: the next column
        {2, 5, TCellKind::Bool, "TRUE"},
        {3, 3, TCellKind::Date, "1904-01-01"},  // 1904 date system
        {3, 4, TCellKind::DateTime, "1904-01-02 12:00:00"},
        {3, 5, TCellKind::Time, "18:00:00"},
        {3, 6, TCellKind::Number, "12345"},      // exponent format is no date
        {3, 7, TCellKind::Number, "13800138000"},  // a colour section is no date
        {4, 3, TCellKind::Text, "第一行\r第二行"},
        {4, 4, TCellKind::Text, "公式"},
        {4, 5, TCellKind::Empty, ""},
        {4, 6, TCellKind::Empty, ""},  // an error value holds nothing, as in every reader
        {4, 7, TCellKind::Text, "王五 "},
    };
    // The same text-and-kind-by-name check as the fixture tests, applied to the hand-made cells.
    for (const auto& e : cells) {
        const TSheetCell& c = r.cell(e.row, e.col);
        const std::string where = SheetColumnName(e.col).toStdString() + std::to_string(e.row);
        EXPECT_EQ(c.text, QString::fromUtf8(e.text)) << where;
        EXPECT_STREQ(KindName(c.kind), KindName(e.kind)) << where;
    }
}

TEST(SheetReader, XlsxMalformedSheetIsRefused)
{
    TempHome home;
    // The minimal parts sit under the conventional xl/ names, with no root relationships part.
    const QByteArray wb =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"S\" r:id=\"a\"/></sheets></workbook>";
    const QByteArray wbRels =
        "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QString path = home.file("bad.xlsx");
    // The sheet XML stops without closing its row, sheetData and worksheet elements. An
    // unterminated document is damage, not the cells read so far.
    WriteZip(path, {{"xl/workbook.xml", wb},
                    {"xl/_rels/workbook.xml.rels", wbRels},
                    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"}});
    TSheetReader r;
    EXPECT_FALSE(r.open(path));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());

    // A cell reference beyond the sheet's limits.
    WriteZip(path, {{"xl/workbook.xml", wb},
                    {"xl/_rels/workbook.xml.rels", wbRels},
                    {"xl/worksheets/sheet1.xml",
                     "<worksheet><sheetData><row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row></sheetData></worksheet>"}});
    // ZZZZ as a column number is 26 + 676 + 17576 + 456976 = 475254, far past the last column
    // 16384, XFD. Such a cell refuses the whole file instead of being stored.
    EXPECT_FALSE(r.open(path));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());
}

TEST(SheetReader, CsvFileOfOtherExtensionAndColumnAEmpty)
{
    TempHome home;
    // Column A empty everywhere: a text file still counts from column A.
    home.writeFile("list.txt", ",13800138000\n,13912345678\n");
    // A .txt file is read as CSV. The sheet is named after the base name without its extension,
    // and column A counts even though every row starts with a comma.
    TSheetReader r;
    ASSERT_TRUE(r.open(home.file("list.txt")));
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("list")});
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$B$2"));
    EXPECT_EQ(r.text(2, 2), QStringLiteral("13912345678"));
    // An empty file opens with nothing in it.
    home.writeFile("empty.csv", "");
    // Opening again replaces what the reader held. An empty file is a valid sheet with an empty
    // range, not damage.
    ASSERT_TRUE(r.open(home.file("empty.csv")));
    EXPECT_TRUE(r.usedRange().isEmpty());
}

TEST(SheetSerial, DatesOfBothSystems)
{
    // In the 1900 system serial 1 is 1900-01-01. Serial 60 is a 29 February 1900 that never
    // existed and reads like 59, so 61 is 1 March. In the 1904 system serial 0 is 1904-01-01, and
    // 31477 is the same day as 32939, 1462 days apart. 45000.99999999 is 0.864 ms short of
    // midnight and rounds up to the next day.
    const struct {
        double serial;
        bool date1904;
        const char* expected;
    } cases[] = {
        {1, false, "1900-01-01 00:00:00"},
        {59, false, "1900-02-28 00:00:00"},
        {60, false, "1900-02-28 00:00:00"},  // the 1900 system's false leap day
        {61, false, "1900-03-01 00:00:00"},
        {32939, false, "1990-03-07 00:00:00"},
        {45000.5, false, "2023-03-15 12:00:00"},
        {45000.99999999, false, "2023-03-16 00:00:00"},  // rounds to the next day
        {0, true, "1904-01-01 00:00:00"},
        {31477, true, "1990-03-07 00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SheetSerialToDateTime(c.serial, c.date1904).toString("yyyy-MM-dd HH:mm:ss"),
                  QString::fromLatin1(c.expected))
            << c.serial;
    // A negative serial, and 1e12 days (about 2.7 billion years), both give an invalid QDateTime
    // instead of a wrapped date.
    EXPECT_FALSE(SheetSerialToDateTime(-1, false).isValid());
    EXPECT_FALSE(SheetSerialToDateTime(1e12, false).isValid());
}

TEST(SheetNumberText, NoExponentForPhoneNumbers)
{
    // Integers print in full with no exponent, however many digits, and fractions as short as they
    // round-trip. 123456789012345678 is beyond a double's 53-bit mantissa: doubles near it lie 16
    // apart, and the nearest is exactly 123456789012345680, which is what prints.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {13800138000.0, "13800138000"}, {1381234567, "1381234567"}, {75512345678.0, "75512345678"},
        {0.1, "0.1"},  {-2.5, "-2.5"},  {0, "0"}, {123456789012345678.0, "123456789012345680"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SheetNumberText(c.v), QString::fromLatin1(c.text)) << c.text;
}

TEST(SheetColumns, LettersAndNumbers)
{
    const struct {
        int n;
        const char* letters;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {256, "IV"}, {16384, "XFD"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SheetColumnName(c.n), QString::fromLatin1(c.letters));
        EXPECT_EQ(SheetColumnNumber(QString::fromLatin1(c.letters)), c.n);
    }
    // Text that is not letters only, and the empty string, give 0, a number no column has.
    EXPECT_EQ(SheetColumnNumber("A1"), 0);
    EXPECT_EQ(SheetColumnNumber(""), 0);
}

TEST(Csv, FieldRules)
{
    // A lone CR ends a record as CRLF and LF do. An empty line is a record of one empty field, and
    // a final line break adds no record. A quote inside an unquoted field stays a character. A
    // quoted field that never closes takes the rest of the text, comma and all.
    const struct {
        const char* name;
        const char* text;
        QList<QStringList> records;
    } cases[] = {
        {"plain", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"no last break", "a,b\nc", {{"a", "b"}, {"c"}}},
        {"comma in quotes", "\"含,逗号\",x", {{"含,逗号", "x"}}},
        {"doubled quotes", "\"\"\"引号\"\"公司\",", {{"\"引号\"公司", ""}}},
        {"break in quotes", "\"一\r\n二\",3\r\n", {{"一\r\n二", "3"}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"empty line kept", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"cr only", "a\rb\r", {{"a"}, {"b"}}},
        {"quote inside field", "5\"寸,x", {{"5\"寸", "x"}}},
        {"unterminated quote", "\"abc,d", {{"abc,d"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCsv(QString::fromUtf8(c.text)), c.records) << c.name;
    // The optional second argument sets the separator, here a tab.
    EXPECT_EQ(ParseCsv(QStringLiteral("a\tb"), u'\t'), (QList<QStringList>{{"a", "b"}}));
}

TEST(Csv, EncodingsDetected)
{
    // The GBK and UTF-8 cases encode this one string, and each must decode back to it from its
    // bytes alone.
    const QString text = QStringLiteral("张三,13800138000");
    // Four bytes each in GB18030, and not in GBK at all.
    const QString wide = QStringLiteral("¥价\U00020000,13800138000");
    // UTF-16LE is built by hand: the FF FE mark, then each 16-bit unit low byte first. All of text
    // lies in the first plane, so each QChar is one unit.
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"gbk", QStringEncoder("GBK").encode(text), text},
        {"gb18030", QStringEncoder("GB18030").encode(wide), wide},
        {"utf-8", text.toUtf8(), text},
        {"utf-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"utf-16", utf16, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLocalText(c.bytes), c.text) << c.name;
    // UTF-16 has zero high bytes after every ASCII character yet counts as text, while a zero byte
    // inside otherwise single-byte data marks the bytes as binary.
    EXPECT_TRUE(LooksLikeText(utf16));
    EXPECT_FALSE(LooksLikeText(QByteArray("ab\0cd", 5)));
}

TEST(TextLines, NumbersFileInGbk)
{
    QStringList lines;
    // Lines keep their leading and trailing spaces, and an empty line stays in the list as an
    // empty string.
    ASSERT_TRUE(ReadTextLines(FixturePath("spreadsheets/numbers-gbk.txt"), lines));
    const QStringList expected = {"13800138000",  " 13912345678 ", "13800138000",   "1381234567", "075512345678",
                                  "10086",        "2345678",       "139-1234-5678", "",           "张三 13700000000"};
    EXPECT_EQ(lines, expected);
    QString err;
    // A binary workbook is refused as text and the optional error string is filled.
    EXPECT_FALSE(ReadTextLines(FixturePath("spreadsheets/contacts.xls"), lines, &err));
    EXPECT_FALSE(err.isEmpty());
}

// Every row as readRows hands it over: the row number, then kind and text per column of the range.
QStringList StreamedRows(const TSheetReader& r, int lastCol)
{
    QStringList out;
    // readRows calls the callback once per row in order, and returning true asks for the next.
    // Each row becomes "row|Kind:text|…" over columns 1 to lastCol, so whole sheets compare as
    // plain string lists.
    EXPECT_TRUE(r.readRows([&](const TSheetRow& row) {
        QStringList cells{QString::number(row.row())};
        // Columns run from 1, not from the range's first column, to match KeptRows cell for cell.
        for (int c = 1; c <= lastCol; ++c)
            cells << QString::fromLatin1(KindName(row.cell(c).kind)) + u':' + row.text(c);
        out << cells.join(u'|');
        return true;
    })) << r.errorText().toStdString();
    return out;
}

// The same rows from the cells that the whole load keeps.
QStringList KeptRows(const TSheetReader& r)
{
    // KeptRows builds the same strings from cell() and text() of the loaded sheet, as the
    // reference that every streaming path must reproduce.
    QStringList out;
    const TUsedRange u = r.usedRange();
    // The isEmpty test in the loop condition means an empty range yields no rows, whatever its
    // first and last row say.
    for (int row = u.firstRow; !u.isEmpty() && row <= u.lastRow; ++row) {
        QStringList cells{QString::number(row)};
        for (int c = 1; c <= u.lastCol; ++c)
            cells << QString::fromLatin1(KindName(r.cell(row, c).kind)) + u':' + r.text(row, c);
        out << cells.join(u'|');
    }
    return out;
}

class Streaming : public ::testing::TestWithParam<const char*> {};

TEST_P(Streaming, PreviewKeepsTheHeadAndRowsStreamAsTheWholeLoadHoldsThem)
{
    const QString path = FixturePath(QStringLiteral("spreadsheets/") + GetParam());
    TSheetReader whole, head;
    ASSERT_TRUE(whole.open(path)) << whole.errorText().toStdString();
    // TSheetLoad::Head keeps only the first kSheetHeadRows rows of each sheet, yet must report the
    // same used range as the whole load.
    ASSERT_TRUE(head.open(path, TSheetLoad::Head)) << head.errorText().toStdString();
    for (int sheet = 0; sheet < whole.sheetCount(); ++sheet) {
        ASSERT_TRUE(whole.selectSheet(sheet));
        ASSERT_TRUE(head.selectSheet(sheet));
        const TUsedRange u = whole.usedRange();
        EXPECT_EQ(head.usedRange().address(), u.address()) << sheet;
        // The preview rows are there, the rest is not kept.
        for (int row = u.firstRow; row < u.firstRow + kSheetHeadRows; ++row)
            for (int c = 1; c <= u.lastCol; ++c)
                EXPECT_EQ(head.text(row, c), whole.text(row, c)) << sheet << ":" << row << "," << c;
        // The last cell is absent from the head, unless the sheet is short enough that its last
        // row lies inside the head rows.
        EXPECT_TRUE(head.text(u.lastRow, u.lastCol).isEmpty() || u.lastRow < u.firstRow + kSheetHeadRows);
        EXPECT_LE(head.keptCells(), kSheetHeadRows * u.colCount());
        // Head keeps strictly fewer cells than the whole load, so these fixtures must each extend
        // past the head rows.
        EXPECT_LT(head.keptCells(), whole.keptCells());
        const QStringList expected = KeptRows(whole);
        // These small sheets the preview holds whole: their rows are not read again.
        EXPECT_TRUE(head.keptWhole()) << sheet;
        // The count of file reads is taken before streaming. It must not grow, since a sheet held
        // whole streams from memory.
        const int reads = head.fileReads();
        EXPECT_EQ(StreamedRows(head, u.lastCol), expected) << sheet;
        EXPECT_EQ(head.fileReads(), reads) << sheet;
        EXPECT_EQ(StreamedRows(whole, u.lastCol), expected) << sheet;
        // openForRows opens a single sheet only for streaming, by index. Its rows must equal the
        // whole load's too.
        TSheetReader rows;
        ASSERT_TRUE(rows.openForRows(path, sheet));
        EXPECT_EQ(StreamedRows(rows, u.lastCol), expected) << sheet;
    }
}

// The two workbook formats and the two CSV encodings all go through the head, whole and rows-only
// paths.
INSTANTIATE_TEST_SUITE_P(Fixtures, Streaming,
                         ::testing::Values("contacts.xls", "contacts.xlsx", "contacts-gbk.csv", "contacts-utf8-bom.csv"));

// The rows an import takes after a preview: those the preview read, unless
// the file changed since or the sheet was too big to hold; then the file again.
TEST(SheetRows, AnImportAfterAPreviewReadsTheFileAgainOnlyWhenItMust)
{
    TempHome home;
    const QString path = home.file("again.csv");
    // The comma expression appends the row to out and then yields true, so every row is asked for.
    auto rowsOf = [](const TSheetReader& r) {
        QStringList out;
        EXPECT_TRUE(r.readRows([&](const TSheetRow& row) { return out << row.text(1) + u'|' + row.text(2), true; }));
        return out;
    };
    // The file time is set after writing, so two different contents can carry the same size and
    // modification time.
    auto write = [&](const QByteArray& bytes, const QDateTime& at) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // The flush puts the bytes on disk first. A write still buffered at close would land after
        // setFileTime and move the time again.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(at, QFileDevice::FileModificationTime));
    };
    // An hour back, so that the 60-second step later stays in the past.
    const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
    write("姓名,手机\r\n\r\n张三,13800000001\r\n", then);
    // The blank middle line is a row whose two columns are empty, seen as "|".
    const QStringList first{"姓名|手机", "|", "张三|13800000001"};
    TSheetReader r;
    ASSERT_TRUE(r.open(path, TSheetLoad::Head));
    EXPECT_TRUE(r.keptWhole());
    // Opening read the file once. Streaming the rows afterwards must not read it again.
    EXPECT_EQ(r.fileReads(), 1);
    EXPECT_EQ(rowsOf(r), first);
    EXPECT_EQ(r.fileReads(), 1);
    // Other bytes of the same size and time: what the preview showed is imported.
    write("姓名,手机\r\n\r\n李四,13900000002\r\n", then);
    // 李四 and 张三 are both two characters of three UTF-8 bytes, and the numbers have the same
    // length, so size and time are unchanged. The preview's rows are handed over, not the new
    // bytes.
    EXPECT_EQ(rowsOf(r), first);
    EXPECT_EQ(r.fileReads(), 1);
    // Changed since: read again.
    write("姓名,手机\r\n\r\n李四,13900000002\r\n", then.addSecs(60));
    // A minute later on the same content changes the time, so the file is read again and its new
    // rows come out.
    EXPECT_EQ(rowsOf(r), (QStringList{"姓名|手机", "|", "李四|13900000002"}));
    EXPECT_EQ(r.fileReads(), 2);

    // A sheet bigger than memory keeps its head and the rest aside: it is read once.
    const QString big = home.file("big.csv");
    // Each row is "1" plus 11 digits, a comma, "1" plus 11 digits, and CRLF: 27 bytes, so 400000
    // rows make 10.8 MB.
    const qint64 bigCount = 400000;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray piece;
        for (qint64 i = 0; i < bigCount; ++i) {
            piece += "1" + QByteArray::number(38000000000 + i) + ",1" + QByteArray::number(39000000000 + i) + "\r\n";
            // Bytes are written once the buffer passes 1 MiB and again at the last row.
            // std::exchange empties the buffer for the next chunk.
            if (piece.size() > (1 << 20) || i + 1 == bigCount)
                f.write(std::exchange(piece, QByteArray()));
        }
    }
    TSheetReader b;
    ASSERT_TRUE(b.open(big, TSheetLoad::Head));
    EXPECT_TRUE(b.keptWhole());
    // The head keeps at most two columns by kSheetHeadRows cells, yet keptWhole is true, so the
    // rest must be held apart from the cells.
    EXPECT_LE(b.keptCells(), 2 * kSheetHeadRows);
    const QStringList bigRows = rowsOf(b);
    EXPECT_EQ(b.fileReads(), 1);
    ASSERT_FALSE(bigRows.isEmpty());
    // Row 0's numbers are 1 followed by 38000000000 and 39000000000. Row 399999 ends the sheet as
    // 138000399999 and 139000399999.
    EXPECT_EQ(bigRows.first(), "138000000000|139000000000");
    EXPECT_EQ(bigRows.last(), "138000399999|139000399999");
    EXPECT_EQ(bigRows.size(), bigCount);
    // Read again only when it changed.
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appending a line changes the size, so the next streaming reads the file again and finds
        // 400001 rows.
        f.write("1,2\r\n");
    }
    EXPECT_EQ(rowsOf(b).size(), bigCount + 1);
    EXPECT_EQ(b.fileReads(), 2);
}

TEST(CsvStream, PiecesOfTheFileMeetInsideCharactersQuotesAndLineBreaks)
{
    // Long enough to cross the reader's read pieces many times at every offset.
    QString text;
    // Each pass adds a record whose quoted middle field holds a comma, a CRLF and doubled quotes,
    // then an empty line. That makes 80000 records, and the last line makes 80001. The i % 7 run
    // of 李 shifts every later offset, so piece boundaries fall at many places in the text.
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("张三%1,\"含,逗号\r\n和\"\"引号\"\"\",%2\r\n\r\n").arg(i).arg(QString(i % 7, u'李'));
    // No final line break, and an empty quoted field at the very end.
    text += QStringLiteral("末行,\"\"");  // no last line break, an empty quoted field
    // The parse of the whole text is the reference each streamed encoding must match.
    const QList<QStringList> expected = ParseCsv(text);
    ASSERT_EQ(expected.size(), 80001);
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8", text.toUtf8()},
        {"utf-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"gbk", QStringEncoder("GBK").encode(text)},
        {"utf-16", utf16},
    };
    TempHome home;
    for (const auto& c : cases) {
        const QString path = home.file("big.csv");
        WriteAll(path, c.bytes);
        TSheetReader r;
        // The head load scans the whole file for its range while holding only the first rows.
        ASSERT_TRUE(r.open(path, TSheetLoad::Head)) << c.name << r.errorText().toStdString();
        EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$C$80001")) << c.name;
        EXPECT_LE(r.keptCells(), 6) << c.name;
        QList<QStringList> got;
        double share = 0;
        bool ascending = true;
        ASSERT_TRUE(r.readRows([&](const TSheetRow& row) {
            // Rows must arrive 1, 2, 3… with no gap, and the readShare fraction must never fall.
            ascending = ascending && row.row() == got.size() + 1 && row.readShare() >= share;
            share = row.readShare();
            QStringList rec;
            for (int col = 1; col <= row.lastCol(); ++col)
                rec << row.text(col);
            got << rec;
            return true;
        })) << c.name;
        EXPECT_TRUE(ascending) << c.name;
        // After the last row the read share is exactly 1.0.
        EXPECT_DOUBLE_EQ(share, 1.0) << c.name;
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        // Empty fields have no cell; the parse keeps them as empty texts.
        for (int i = 0; i < got.size(); ++i) {
            QStringList e = expected[i];
            // A streamed row has no cells for trailing empty fields, so the parse's trailing empty
            // texts are dropped. An empty line becomes an empty list, and the last record becomes
            // just 末行.
            while (!e.isEmpty() && e.last().isEmpty())
                e.removeLast();
            ASSERT_EQ(got[i], e) << c.name << " record " << i;
        }
    }
}

TEST(CsvStream, ACharacterCutByThePieceBoundaryIsReadWhole)
{
    // The first piece is filled up to a character that runs over its end.
    const QString cut = QStringLiteral("张");
    const QString wide = QStringLiteral("\U00020000");  // a surrogate pair in UTF-16
    const struct {
        const char* name;
        QByteArray mark;
        const char* encoding;
        QString character;
        // Bytes per ASCII character: 1 in the byte encodings and 2 in UTF-16, so padding counts in
        // characters.
        int unit;  // bytes of an ASCII character
    } cases[] = {
        {"gbk", "", "GBK", cut, 1},
        // Four bytes: the piece ends after the first.
        {"gb18030 ¥", "", "GB18030", QStringLiteral("¥"), 1},
        {"gb18030 beyond the first plane", "", "GB18030", wide, 1},
        {"utf-8", "", "UTF-8", cut, 1},
        {"utf-8 with mark", "\xEF\xBB\xBF", "UTF-8", cut, 1},
        {"utf-16", "\xFF\xFE", "UTF-16LE", wide, 2},
    };
    TempHome home;
    for (const auto& c : cases) {
        QStringEncoder enc(c.encoding);
        const QByteArray ch = enc.encode(c.character);
        // The chosen character must take more bytes than one ASCII character, or it could not
        // straddle the piece end.
        ASSERT_GT(ch.size(), c.unit) << c.name;
        // The mark plus pad ASCII characters end one byte short of kCsvReadPiece with one-byte
        // units. The test character starts there and runs past the piece's end.
        const int pad = int((kCsvReadPiece - c.mark.size() - 1) / c.unit);  // ends one byte short of the piece
        // Lines of 98 characters and a line break fill the piece: no field is longer than a cell.
        QString lines;
        QStringList padRows;
        // Lines of 98 x's plus CRLF are 100 characters each. They are added while a whole line
        // still fits in pad, so no field grows longer than a cell.
        while (lines.size() + 100 <= pad) {
            lines += QString(98, u'x') + QStringLiteral("\r\n");
            padRows << QString(98, u'x');
        }
        // The rest of pad is x's, then the cut character, then 尾, forming the first field of the
        // line that crosses the boundary.
        const QString first = QString(pad - lines.size(), u'x') + c.character + QStringLiteral("尾");
        const QByteArray bytes = c.mark + enc.encode(lines + first + QStringLiteral(",第二\r\n下一行"));
        // These two asserts prove that the character starts before the piece ends and finishes
        // after it.
        ASSERT_LT(c.mark.size() + pad * c.unit, kCsvReadPiece) << c.name;
        ASSERT_GT(c.mark.size() + pad * c.unit + ch.size(), kCsvReadPiece) << c.name;
        WriteAll(home.file("cut.csv"), bytes);
        TSheetReader r;
        ASSERT_TRUE(r.openForRows(home.file("cut.csv"), 0)) << c.name;
        QStringList got;
        ASSERT_TRUE(r.readRows([&](const TSheetRow& row) {
            for (int col = 1; col <= row.lastCol(); ++col)
                got << row.text(col);
            return true;
        })) << c.name;
        // Every padding line comes out as one field, then the crossing field whole, then the
        // second field and the next line.
        EXPECT_EQ(got, padRows + QStringList({first, QStringLiteral("第二"), QStringLiteral("下一行")})) << c.name;
    }
}

TEST(CsvStream, AFileEndingInAnIncompleteCharacterReadsAsTheWholeFileDecoderReadsIt)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gb18030, a lone lead byte", QByteArray("\xd0\xd5\xc3\xfb,\xca\xd6\xbb\xfa\r\n\xd5\xc5\xc8\xfd,13800138000\x81")},
        {"gb18030, a lone lead byte alone on the last line", QByteArray("\xd5\xc5\xc8\xfd,13800138000\r\n\x81")},
        {"gb18030, half of a four-byte character", QByteArray("\xd5\xc5\xc8\xfd,13800138000\x81\x30")},
        {"utf-8 with mark, a cut sequence", QByteArray("\xEF\xBB\xBF" "a,b\r\n\xe5\xbc\xa0,13800138000\xe4\xb8")},
        {"utf-8, a cut sequence", QByteArray("a,b\r\n\xe5\xbc\xa0,13800138000\xe4\xb8")},
        {"utf-16, an odd last byte", QByteArray("\xFF\xFE" "a\0,\0b\0\r\0\n\0" "5\0,\0" "6\0" "7", 21)},
        {"utf-16, half a surrogate pair", QByteArray("\xFF\xFE" "a\0,\0b\0\r\0\n\0" "5\0,\0" "6\0" "\x40\xd8", 22)},
        {"utf-16 big-endian, an odd last byte", QByteArray("\xFE\xFF" "\0a\0,\0b\0\r\0\n" "\0" "5\0,\0" "6" "\0", 21)},
    };
    TempHome home;
    for (const auto& c : cases) {
        const QString path = home.file("end.csv");
        WriteAll(path, c.bytes);
        // Whatever DecodeLocalText makes of the incomplete end when decoding the whole file at
        // once, the streamed rows and ReadTextLines must give the same.
        const QString whole = DecodeLocalText(c.bytes);
        QStringList expected;
        for (QStringList rec : ParseCsv(whole)) {
            while (!rec.isEmpty() && rec.last().isEmpty())
                rec.removeLast();
            // Trailing empty fields are removed before joining, matching streamed rows, which have
            // no cells for them.
            expected << rec.join(u'|');
        }
        TSheetReader r;
        ASSERT_TRUE(r.openForRows(path, 0)) << c.name;
        QStringList got;
        ASSERT_TRUE(r.readRows([&](const TSheetRow& row) {
            QStringList rec;
            for (int col = 1; col <= row.lastCol(); ++col)
                rec << row.text(col);
            got << rec.join(u'|');
            return true;
        })) << c.name;
        EXPECT_EQ(got, expected) << c.name;
        // The reference lines split the whole decoded text on CRLF, dropping the empty piece left
        // by a final line break.
        QStringList lines, wholeLines = whole.split(QStringLiteral("\r\n"));
        if (wholeLines.last().isEmpty())
            wholeLines.removeLast();
        ASSERT_TRUE(ReadTextLines(path, lines)) << c.name;
        EXPECT_EQ(lines, wholeLines) << c.name;
    }
}
TEST(CsvStream, AFileEndingInsideAQuotedFieldIsDamagedWithTheLineItBegan)
{
    const QString fixture = FixturePath("spreadsheets/contacts-open-quote.csv");
    const QString expected = QStringLiteral("文件已损坏：第 2 行开始的带引号字段没有结束的引号");
    // Both the whole load and the head load must refuse with the line where the open quote began.
    for (const TSheetLoad load : {TSheetLoad::Whole, TSheetLoad::Head}) {
        TSheetReader r;
        EXPECT_FALSE(r.open(fixture, load));
        EXPECT_EQ(r.errorText(), expected);
        EXPECT_FALSE(r.isOpen());
    }
    TSheetReader rows;
    ASSERT_TRUE(rows.openForRows(fixture, 0));
    int seen = 0;
    EXPECT_FALSE(rows.readRows([&](const TSheetRow&) { return ++seen, true; }));
    EXPECT_EQ(rows.errorText(), expected);
    EXPECT_EQ(seen, 0);  // the file is read whole before its rows are handed on

    // Lines count every line break, including those inside a closed quoted field and a lone CR.
    // Zero means every quote closed.
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"a,\"b", 1},
        {"a\r\nb\r\n\"c\r\nd,e", 3},
        {"\"x\ny\"\n\"z", 3},          // a break inside a closed field counts
        {"a\r\r\n\"", 3},                // CR, then CR LF
        {"\"ok\"\"\"", 0},               // a doubled quote inside, closed at the end
        {"a,\"\"", 0},
    };
    TempHome home;
    for (const auto& c : cases) {
        int line = -1;
        // The third argument receives the line of an unclosed quote, or 0.
        ParseCsv(QString::fromUtf8(c.text), u',', &line);
        EXPECT_EQ(line, c.line) << c.text;
        WriteAll(home.file("t.csv"), c.text);
        TSheetReader r;
        // The reader opens the file only when no quote is left open, and otherwise its error names
        // the same line.
        EXPECT_EQ(r.open(home.file("t.csv")), c.line == 0) << c.text;
        if (c.line)
            EXPECT_EQ(r.errorText(), CsvMsgOpenQuote(c.line)) << c.text;
    }
}

}  // namespace

// ---- .xls written by other programs, and BIFF records no fixture shows ----

namespace {

// Globals of the made BIFF8 workbook: 1904 dates and the formats its cells use.
QByteArray MadeGlobals()
{
    // The Rec calls here carry two single-word settings, then the custom formats. Both are needed
    // for the 1904 dates the cells expect.
    QByteArray g = Rec(0x0042, U16(1200)) + Rec(0x0022, U16(1));
    // Format 170 is written through Wide and 171 through Narrow, so both forms of a format string
    // are read.
    g += Rec(0x041E, U16(170) + Wide(QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")));
    g += Rec(0x041E, U16(171) + Narrow("0.00E+00"));
    // The XF list in this order: XF 0 general, 1 format 170, 2 format 14, 3 format 22, 4 format
    // 20, 5 format 171. The third argument of Cell, and the XF words of the multi-number record,
    // pick an entry by this index.
    for (quint16 fmt : {0, 170, 14, 22, 20, 171})
        g += Rec(0x00E0, U16(0) + U16(fmt) + QByteArray(16, '\0'));
    return g;
}

// The string table, split over CONTINUE records: in the middle of a string's
// characters (which switch from 8-bit to UTF-16 there) and inside the
// rich-text runs and phonetic data of another.
QByteArray MadeStrings()
{
    // Five strings follow, matching indices 0 to 4 used by the cells. The replace overwrites
    // Narrow's two-byte count with 6, so "abc" claims six characters, and the other three come
    // from the next record.
    QByteArray sst = U32(9) + U32(5) + Wide(QStringLiteral("王五")) + Narrow("abc").replace(0, 2, U16(6));
    // The byte 1 that opens the continuation switches the remaining characters of the string to
    // UTF-16: 中文号.
    QByteArray cont1 = '\1' + Utf16(QStringLiteral("中文号"));
    // The third string declares two characters, one run and four bytes of extra data. After "ok",
    // only two of the run's four bytes fit in this record.
    cont1 += U16(2) + '\x0C' + U16(1) + U32(4) + "ok" + QByteArray(2, '\x11');
    // The other two run bytes open the next record, then the four declared extra bytes, then "xyz"
    // and an empty string.
    QByteArray cont2 = QByteArray(2, '\x11') + QByteArray(4, '\x22') + Narrow("xyz") + Narrow("");
    return Rec(0x00FC, sst) + Rec(0x003C, cont1) + Rec(0x003C, cont2);
}

QByteArray MadeCells()
{
    QByteArray s;
    // A1 to D1 name strings 0 to 3 of the table.
    for (int i = 0; i < 4; ++i)
        s += Rec(0x00FD, Cell(0, i, 0) + U32(quint32(i)));
    s += Rec(0x00FD, Cell(0, 4, 0) + U32(4));  // an empty string: no cell
    s += Rec(0x0204, Cell(1, 0, 0) + Wide(QStringLiteral("标签")));
    // The same kind of record with an 8-bit string, where B2 used a wide one.
    s += Rec(0x0204, Cell(1, 1, 0) + Narrow("plain"));
    s += Rec(0x0203, Cell(2, 0, 0) + F64(13800138000.0));
    // RkInt(1234) with the low bit set reads as 12.34, one hundredth of the integer. RkFloat(1.5)
    // must keep its fraction.
    s += Rec(0x027E, Cell(2, 1, 0) + U32(RkInt(12345)));
    s += Rec(0x027E, Cell(2, 2, 0) + U32(RkFloat(1.5)));
    s += Rec(0x027E, Cell(2, 3, 0) + U32(RkInt(1234) | 0x01));
    // One record for row 4: first column B, then five pairs of XF and value, then last column F.
    // B4 is 7 in general format, C4 is 0 in format 170, D4 1.5 in format 22, E4 0.75 in format 20,
    // and F4 12345 in the exponent format 171.
    s += Rec(0x00BD, U16(3) + U16(1) + U16(0) + U32(RkInt(7)) + U16(1) + U32(RkInt(0)) + U16(3) + U32(RkFloat(1.5)) +
                         U16(4) + U32(RkFloat(0.75)) + U16(5) + U32(RkInt(12345)) + U16(5));
    // A value and a flag: (1, 0) gives TRUE, (0, 0) gives FALSE, and (7, 1) is an error value that
    // must read as Empty.
    s += Rec(0x0205, Cell(4, 0, 0) + char(1) + char(0));
    s += Rec(0x0205, Cell(4, 1, 0) + char(0) + char(0));
    s += Rec(0x0205, Cell(4, 2, 0) + char(7) + char(1));  // #DIV/0!
    // A formula announcing a text result, then another record between it and its STRING. The text
    // must still reach A6.
    s += Formula(5, 0, 0, FormulaSpecial(0, 0)) + Rec(0x04BC, QByteArray(10, '\0')) +
         Rec(0x0207, Wide(QStringLiteral("公式文本")));
    s += Formula(5, 1, 0, F64(13800138001.0));
    // The special results for B6 to E6 give a boolean TRUE, an error, and an empty result, the
    // last two reading as Empty.
    s += Formula(5, 2, 0, FormulaSpecial(1, 1));
    s += Formula(5, 3, 0, FormulaSpecial(2, 7));
    s += Formula(5, 4, 0, FormulaSpecial(3, 0));
    // XF 2 is format 14 here, so a stored 1 in the 1904 system reads as the date 1904-01-02.
    s += Formula(5, 5, 2, F64(1));
    // The STRING claims four characters while holding "ab". A CONTINUE record in UTF-16 supplies
    // 号码, giving "ab号码".
    s += Formula(5, 6, 0, FormulaSpecial(0, 0)) + Rec(0x0207, Narrow("ab").replace(0, 2, U16(4))) +
         Rec(0x003C, '\1' + Utf16(QStringLiteral("号码")));
    // Stored as numbers by some writers: a text result (worked out from the
    // tokens, with a cell read after it) and a comparison.
    s += Formula(5, 7, 0, F64(0), TRef(6, 2) + TStr(QStringLiteral("号")) + kJoin);
    // 1 > 0 is TRUE, so the cell is Bool even though the writer stored the number 1.
    s += Formula(5, 8, 0, F64(1), TInt(1) + TInt(0) + kGt);
    s += Rec(0x00FD, Cell(6, 2, 0) + U32(0));
    // A STRING with no formula before it belongs to nothing.
    s += Rec(0x0207, Wide(QStringLiteral("孤儿")));
    // Records with no value in row 7, which must read as Empty and leave C7's text untouched.
    s += Rec(0x0201, Cell(6, 0, 0)) + Rec(0x00BE, Cell(6, 1, 0) + U16(0) + U16(0) + U16(3));
    // A chart inside the sheet: its values are no cells.
    s += Rec(0x0809, Bof(0x0600, 0x0020)) + Rec(0x0203, Cell(7, 0, 0) + F64(99)) + Rec(0x000A, {});
    // The chart's cell at A8 must not widen the range past row 7, which ends at I7.
    return s;
}

QByteArray MadeStream()
{
    // The chart sheet is listed with no cell records, and 数据 with MadeCells. Only 数据 may show in
    // sheetNames.
    return Stream(0x0600, MadeGlobals(),
                  {{SheetName8(QStringLiteral("图表")), 2, 0x0020, {}}, {SheetName8(QStringLiteral("数据")), 0, 0x0010, MadeCells()}},
                  MadeStrings());
}

void ExpectCells(const TSheetReader& r, const std::vector<TExpectedCell>& cells)
{
    for (const auto& e : cells) {
        // The same check as in the fixture tests, for lists built inside each test.
        const TSheetCell& c = r.cell(e.row, e.col);
        const std::string where = SheetColumnName(e.col).toStdString() + std::to_string(e.row);
        EXPECT_EQ(c.text, QString::fromUtf8(e.text)) << where;
        EXPECT_STREQ(KindName(c.kind), KindName(e.kind)) << where;
    }
}

}  // namespace

TEST(XlsRecords, EveryCellRecordAndStringsOverContinue)
{
    TempHome home;
    const QString path = home.file("made.xls");
    // The stream is named Workbook, as in the other made files of the current format.
    WriteOle(path, {{"Workbook", MadeStream()}});
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.format(), TSheetFormat::Xls);
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("数据")});  // no chart sheet
    // I7 is the rightmost and lowest cell kept: the formula at I6 and the row-7 cells. The chart's
    // A8 stays outside.
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$I$7"));
    ExpectCells(r, {
        {1, 1, TCellKind::Text, "王五"},
        {1, 2, TCellKind::Text, "abc中文号"},  // 8-bit, then UTF-16 after the CONTINUE
        {1, 3, TCellKind::Text, "ok"},         // rich text and phonetic data skipped over the split
        {1, 4, TCellKind::Text, "xyz"},
        {1, 5, TCellKind::Empty, ""},
        {2, 1, TCellKind::Text, "标签"},
        {2, 2, TCellKind::Text, "plain"},
        {3, 1, TCellKind::Number, "13800138000"},
        {3, 2, TCellKind::Number, "12345"},
        {3, 3, TCellKind::Number, "1.5"},
        {3, 4, TCellKind::Number, "12.34"},
        {4, 2, TCellKind::Number, "7"},
        {4, 3, TCellKind::Date, "1904-01-01"},  // custom date format, 1904 system
        {4, 4, TCellKind::DateTime, "1904-01-02 12:00:00"},
        {4, 5, TCellKind::Time, "18:00:00"},
        {4, 6, TCellKind::Number, "12345"},  // exponent format is no date
        {5, 1, TCellKind::Bool, "TRUE"},
        {5, 2, TCellKind::Bool, "FALSE"},
        {5, 3, TCellKind::Empty, ""},  // an error value
        {6, 1, TCellKind::Text, "公式文本"},
        {6, 2, TCellKind::Number, "13800138001"},
        {6, 3, TCellKind::Bool, "TRUE"},
        {6, 4, TCellKind::Empty, ""},
        {6, 5, TCellKind::Empty, ""},
        {6, 6, TCellKind::Date, "1904-01-02"},
        {6, 7, TCellKind::Text, "ab号码"},
        {6, 8, TCellKind::Text, "王五号"},
        {6, 9, TCellKind::Bool, "TRUE"},
        {7, 1, TCellKind::Empty, ""},
        {7, 3, TCellKind::Text, "王五"},
        {8, 1, TCellKind::Empty, ""},
    });
    // A Bool cell also carries its value as the number 1.
    EXPECT_DOUBLE_EQ(r.cell(5, 1).number, 1);
}

TEST(XlsRecords, OlderBookStreamInItsCodePage)
{
    TempHome home;
    QStringEncoder gbk("GBK");
    // Strings of the older book are GBK bytes with no flags byte. Format and sheet names take a
    // one-byte length, and cell texts a two-byte one.
    auto bytes = [&gbk](const QString& s, bool shortCount) {
        const QByteArray b = gbk.encode(s);
        return (shortCount ? QByteArray(1, char(b.size())) : U16(quint16(b.size()))) + b;
    };
    // The first globals record carries 936. Every string in this book is GBK bytes, which the
    // reader must decode accordingly.
    QByteArray globals = Rec(0x0042, U16(936));
    globals += Rec(0x041E, U16(164) + bytes(QStringLiteral("yyyy-mm-dd"), true));
    for (quint16 fmt : {0, 164})
        globals += Rec(0x00E0, U16(0) + U16(fmt) + QByteArray(12, '\0'));
    QByteArray cells = Rec(0x0204, Cell(0, 0, 0) + bytes(QStringLiteral("张三"), false));
    cells += Rec(0x0203, Cell(0, 1, 0) + F64(13800138000.0));
    // XF 1 uses format 164, yyyy-mm-dd, so serial 32939 reads as the date 1990-03-07, the same day
    // as in SheetSerial.
    cells += Rec(0x027E, Cell(0, 2, 1) + U32(RkInt(32939)));
    cells += Formula(0, 3, 0, FormulaSpecial(0, 0)) + Rec(0x0207, bytes(QStringLiteral("公式"), false));
    const QString path = home.file("old.xls");
    // Version 0x0500 in a stream named Book. The reader has to find the stream under that name
    // too.
    WriteOle(path, {{"Book", Stream(0x0500, globals, {{bytes(QStringLiteral("名单"), true), 0, 0x0010, cells}})}});
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("名单")});
    ExpectCells(r, {
        {1, 1, TCellKind::Text, "张三"},
        {1, 2, TCellKind::Number, "13800138000"},
        {1, 3, TCellKind::Date, "1990-03-07"},
        {1, 4, TCellKind::Text, "公式"},
    });
}

// Damaged or hostile workbook streams: each is refused as damaged, nothing read.
TEST(XlsRecords, DamagedStreamsAreRefused)
{
    TempHome home;
    // Offsets into the good stream are found by searching for bytes MadeStream is known to
    // contain. The asserts below make sure each was found before it is patched.
    const QByteArray good = MadeStream();
    // Where the made stream's parts lie, found by their bytes.
    const int labelSst = good.indexOf(Rec(0x00FD, Cell(0, 0, 0) + U32(0)));
    const int number = good.indexOf(Rec(0x0203, Cell(2, 0, 0) + F64(13800138000.0)));
    const int sheetBof = good.lastIndexOf(Rec(0x0809, Bof(0x0600, 0x0010)));
    // The sheet's offset lies in the six bytes just before its name in the sheet list, so patching
    // there moves where the reader looks for the sheet.
    const int sheetList = good.indexOf(SheetName8(QStringLiteral("数据"))) - 6;
    const int sst = good.indexOf(U32(9) + U32(5) + Wide(QStringLiteral("王五")));
    ASSERT_GT(labelSst, 0);
    ASSERT_GT(number, 0);
    ASSERT_GT(sheetBof, 0);
    ASSERT_GT(sheetList, 0);
    ASSERT_GT(sst, 0);
    // Each case patches a fresh copy of good, so the cases stay independent.
    auto patched = [&good](int at, const QByteArray& bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };

    // Offsets count a 4-byte record header. number + 2 is the length of the number record, and
    // number + 6 its column. labelSst + 10 is the string index, set to 99 against five strings.
    // sst + 8 is the first string's length, set to 60000, and offset 4 is the version word.
    const struct {
        const char* name;
        QByteArray stream;
    } cases[] = {
        {"cut in the globals", good.left(40)},
        {"cut inside a record", good.left(number + 9)},
        {"cut before the sheet's end", good.left(good.size() - 4)},
        {"record longer than the stream", patched(number + 2, U16(0xFFFF))},
        {"string index past the table", patched(labelSst + 10, U32(99))},
        {"column past the limit", patched(number + 6, U16(20000))},
        {"sheet offset past the end", patched(sheetList, U32(0x7FFFFFF0))},
        {"sheet offset on no sheet", patched(sheetList, U32(quint32(sheetBof + 4)))},
        {"string longer than its data", patched(sst + 8, U16(60000))},
        {"unknown version", patched(4, U16(0x0400))},
        {"no beginning record", patched(0, U16(0x0203))},
        {"empty stream", QByteArray()},
        {"only zeros", QByteArray(4096, '\0')},
    };
    for (const auto& c : cases) {
        const QString path = home.file("bad.xls");
        // Each case's file is removed first, so it is written from nothing rather than over the
        // previous case.
        QFile::remove(path);
        WriteOle(path, {{"Workbook", c.stream}});
        TSheetReader r;
        EXPECT_FALSE(r.open(path)) << c.name;
        EXPECT_EQ(r.errorText(), SheetMsgDamaged()) << c.name;
        EXPECT_FALSE(r.isOpen()) << c.name;
        // Besides the message, a refused stream leaves no range behind.
        EXPECT_TRUE(r.usedRange().isEmpty()) << c.name;
    }

    // An OLE2 file with no workbook stream.
    const QString other = home.file("other.xls");
    // A valid stream under another name is no workbook, and is refused as damaged.
    WriteOle(other, {{"WordDocument", good}});
    TSheetReader r;
    EXPECT_FALSE(r.open(other));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());
    // The unchanged stream reads: the cases above fail for their fault alone.
    const QString path = home.file("good.xls");
    WriteOle(path, {{"Workbook", good}});
    // The untouched stream opens, so each case above fails for its own patch alone.
    EXPECT_TRUE(r.open(path)) << r.errorText().toStdString();
}

// Real files of other writers: cut or overwritten, refused without a crash.
TEST(XlsRecords, CutRealFilesAreRefused)
{
    TempHome home;
    for (const char* name : {"formulas.xls", "sheetjs-two-cells.xls", "sheetjs-2000-rows.xls"}) {
        const QByteArray data = ReadAll(FixturePath(QStringLiteral("spreadsheets/") + name));
        // More than 2048 bytes keeps the four cuts in rising order and distinct: 512 is below
        // size/3 once size passes 1536, and size - 700 is above size/2 once size passes 1400.
        ASSERT_GT(data.size(), 2048) << name;
        for (qsizetype cut : {qsizetype(512), data.size() / 3, data.size() / 2, data.size() - 700}) {
            const QString path = home.file("cut.xls");
            // Cut copies are written straight to disk, so both the container and the stream inside
            // are cut.
            WriteAll(path, data.left(cut));
            TSheetReader r;
            EXPECT_FALSE(r.open(path)) << name << " cut at " << cut;
            EXPECT_EQ(r.errorText(), SheetMsgDamaged()) << name << " cut at " << cut;
        }
    }
}

// LibreOffice stores 0 for text results and numbers for comparisons (see the
// fixtures' README): those come from the formulas themselves.
TEST(XlsOtherWriters, LibreOfficeFormulaResults)
{
    TSheetReader r;
    // Formula cells whose stored results are 0 for text, or numbers for comparisons, read as the
    // commented formulas compute them.
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/formulas.xls"))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("通讯录")});
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$E$4"));
    ExpectCells(r, {
        {1, 1, TCellKind::Text, "姓名"},
        {1, 5, TCellKind::Text, "备注"},
        {2, 1, TCellKind::Text, "张三"},
        {2, 2, TCellKind::Text, "13800138000"},  // ="138"&"00138000"
        {2, 3, TCellKind::Date, "1990-03-07"},   // =DATE(1990;3;7)
        {2, 4, TCellKind::Bool, "TRUE"},         // =1>0
        {2, 5, TCellKind::Text, "老客户，常联系"},
        {3, 1, TCellKind::Text, "李四"},           // ="李"&"四"
        {3, 2, TCellKind::Number, "13800138001"},  // =13800138000+1
        {3, 3, TCellKind::DateTime, "1985-12-31 12:00:00"},
        {3, 4, TCellKind::Bool, "FALSE"},
        {3, 5, TCellKind::Empty, ""},  // =1/0
        {4, 1, TCellKind::Text, "王五"},
        {4, 2, TCellKind::Number, "13912345678"},  // =VALUE("13912345678")
        {4, 3, TCellKind::Date, "1978-05-20"},
        {4, 4, TCellKind::Bool, "TRUE"},
        {4, 5, TCellKind::Empty, ""},  // =""
    });
}

TEST(XlsOtherWriters, SheetJsTwoCells)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/sheetjs-two-cells.xls"))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("名单")});
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$B$1"));
    // Both cells are read from a minimal file of another writer, text in A1 and the number in B1.
    ExpectCells(r, {{1, 1, TCellKind::Text, "张三"}, {1, 2, TCellKind::Number, "13800138000"}});
}

TEST(XlsOtherWriters, SheetJsTwoThousandRows)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/sheetjs-2000-rows.xls"))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("客户")});
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$E$2000"));
    ExpectCells(r, {{1, 1, TCellKind::Text, "姓名"}, {1, 2, TCellKind::Text, "手机"}, {1, 5, TCellKind::Text, "备注"}});
    // Row i+1 as the writer's script made it.
    int wrong = 0;
    // Checking stops after five wrong rows, which keeps failure output short on a broken reader.
    for (int i = 1; i < 2000 && wrong < 5; ++i) {
        const int row = i + 1;
        const std::string where = "row " + std::to_string(row);
        // Names are zero-padded to four digits: 客户0001 … 客户1999.
        const QString name = QStringLiteral("客户%1").arg(i, 4, 10, QLatin1Char('0'));
        const bool textMobile = i % 10 == 0;
        // Every tenth row holds a text number, so i = 10 gives "0755" + 10000010. Other rows hold
        // the number 13800000000 + i.
        const QString mobile = textMobile ? QStringLiteral("0755%1").arg(10000000 + i) : QString::number(13800000000LL + i);
        // Birthdays derive from i: i = 1 gives 1981-02-02.
        const QString birthday = QDate(1980 + i % 30, i % 12 + 1, 1 + i % 28).toString("yyyy-MM-dd");
        const bool ok = r.text(row, 1) == name && r.cell(row, 1).kind == TCellKind::Text && r.text(row, 2) == mobile &&
                        r.cell(row, 2).kind == (textMobile ? TCellKind::Text : TCellKind::Number) &&
                        r.text(row, 3) == birthday && r.cell(row, 3).kind == TCellKind::Date &&
                        r.text(row, 4) == (i % 3 == 0 ? "TRUE" : "FALSE") && r.cell(row, 4).kind == TCellKind::Bool &&
                        r.text(row, 5) == (i % 7 == 0 ? QStringLiteral("第%1行").arg(i) : QString());
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << where << ": " << r.text(row, 1).toStdString() << " | " << r.text(row, 2).toStdString()
                          << " | " << r.text(row, 3).toStdString() << " | " << r.text(row, 4).toStdString() << " | "
                          << r.text(row, 5).toStdString();
        }
    }
}

TEST(XlsFormula, ResultsWorkedOutFromTokens)
{
    // Cells of the sheet: A1 张 (text), B1 13800138000, C1 TRUE, D1 empty.
    auto cellAt = [](int row, int col) {
        // A default TSheetCell stands for any position not set below, so D1 and everything else
        // read as empty.
        TSheetCell c;
        if (row == 0 && col == 0)
            c = SheetTextCell(QStringLiteral("张"));
        else if (row == 0 && col == 1)
            c = SheetNumberCell(13800138000.0);
        else if (row == 0 && col == 2)
            c = SheetBoolCell(true);
        return c;
    };
    // resultKind is what parse can tell from the tokens alone. kind is what evaluate returns.
    // Division by zero parses as Number and evaluates to Empty. A lone reference parses as Empty
    // and evaluates to the cell's Text.
    const struct {
        const char* name;
        QByteArray tokens;
        TCellKind resultKind;
        TCellKind kind;
        const char* text;
    } cases[] = {
        {"texts joined", TStr("138") + TStr("00138000") + kJoin, TCellKind::Text, TCellKind::Text, "13800138000"},
        {"cells joined", TRef(0, 0) + TStr("-") + kJoin + TRef(0, 1) + kJoin, TCellKind::Text, TCellKind::Text,
         "张-13800138000"},
        {"CONCATENATE", TStr("a") + TInt(1) + TRef(0, 2) + TFuncVar(3, 336), TCellKind::Text, TCellKind::Text, "a1TRUE"},
        {"empty cell joined", TRef(0, 3) + TStr("x") + kJoin, TCellKind::Text, TCellKind::Text, "x"},
        {"spaces and parentheses", TStr("a") + QByteArray("\x19\x40\x00\x01", 4) + TStr("b") + kJoin + kParen,
         TCellKind::Text, TCellKind::Text, "ab"},
        {"arithmetic", TInt(1) + TInt(2) + TInt(3) + kMul + kAdd, TCellKind::Number, TCellKind::Number, "7"},
        {"number plus one", TNum(13800138000.0) + TInt(1) + kAdd, TCellKind::Number, TCellKind::Number, "13800138001"},
        {"numeric text added", TStr("5") + TInt(1) + kAdd, TCellKind::Number, TCellKind::Number, "6"},
        {"negated cell", TRef(0, 1) + kNeg, TCellKind::Number, TCellKind::Number, "-13800138000"},
        {"comparison", TInt(1) + TInt(0) + kGt, TCellKind::Bool, TCellKind::Bool, "TRUE"},
        {"texts compared without case", TStr("a") + TStr("A") + kEq, TCellKind::Bool, TCellKind::Bool, "TRUE"},
        {"division by zero", TInt(1) + TInt(0) + kDiv, TCellKind::Number, TCellKind::Empty, ""},
        {"text added", TStr("x") + TInt(1) + kAdd, TCellKind::Number, TCellKind::Empty, ""},
        {"a cell alone", TRef(0, 0), TCellKind::Empty, TCellKind::Text, "张"},
    };
    // Each formula is parsed fresh, then evaluated against cellAt.
    for (const auto& c : cases) {
        TXlsFormula f;
        ASSERT_TRUE(f.parse(c.tokens)) << c.name;
        EXPECT_STREQ(KindName(f.resultKind()), KindName(c.resultKind)) << c.name;
        const TSheetCell got = f.evaluate(cellAt);
        EXPECT_STREQ(KindName(got.kind), KindName(c.kind)) << c.name;
        EXPECT_EQ(got.text, QString::fromUtf8(c.text)) << c.name;
    }

    // Tokens not handled here, or no single expression: the stored result stands.
    const struct {
        const char* name;
        QByteArray tokens;
    } refused[] = {
        {"SUM", TInt(1) + TFuncVar(1, 4)},
        {"IF", TInt(1) + QByteArray("\x19\x02\x04\x00", 4) + TInt(2)},
        {"string cut short", QByteArray("\x17\x05\x00ab", 5)},
        {"number cut short", QByteArray("\x1F\x00\x00", 3)},
        {"two values, no operator", TInt(1) + TInt(2)},
        {"operator short of values", TInt(1) + kAdd},
        {"nothing", QByteArray()},
    };
    // When parse refuses, the caller keeps whatever result the writer stored.
    for (const auto& c : refused) {
        TXlsFormula f;
        EXPECT_FALSE(f.parse(c.tokens)) << c.name;
    }
}

// One string over four CONTINUE records whose characters switch width at each;
// another whose header (with a run count) ends a record, so its characters
// start the next one with their flags byte, and whose runs are split again.
// The cells after them keep their strings and places.
TEST(XlsRecords, StringsOverSeveralContinuesKeepTheirCharacters)
{
    const QByteArray longA = QByteArray(3000, 'a');
    const QString longB(2000, u'长');
    // The first string declares 3000 + 2000 + 4 + 2 = 5006 characters. Its first 3000 are 8-bit
    // here, and the total of strings is four.
    QByteArray sst = U32(5) + U32(4) + U16(quint16(3000 + 2000 + 4 + 2)) + '\0' + longA;
    // Each CONTINUE opens with its own flags byte. cont1 switches to UTF-16 for 2000 长, cont2 back
    // to 8-bit for efgh, and cont3 to UTF-16 for the last two, 中文.
    QByteArray cont1 = '\1' + Utf16(longB);
    QByteArray cont2 = '\0' + QByteArray("efgh");
    // After 中文, string 1's header (count 3, flags, a run count of 2) ends the record. Its
    // characters start the next record with their own flags byte.
    QByteArray cont3 = '\1' + Utf16(QStringLiteral("中文")) + U16(3) + '\x09' + U16(2);
    // 号码表 in UTF-16, then five of the eight bytes of the two runs. The last three open cont5,
    // before strings 2 and 3.
    QByteArray cont4 = '\1' + Utf16(QStringLiteral("号码表")) + QByteArray(5, '\x33');
    QByteArray cont5 = QByteArray(3, '\x33') + Wide(QStringLiteral("尾")) + Narrow("end");
    const QByteArray strings = Rec(0x00FC, sst) + Rec(0x003C, cont1) + Rec(0x003C, cont2) + Rec(0x003C, cont3) +
                               Rec(0x003C, cont4) + Rec(0x003C, cont5);
    QByteArray cells;
    for (int i = 0; i < 4; ++i)
        cells += Rec(0x00FD, Cell(i, 0, 0) + U32(quint32(i)));
    // B1 points at string 3 again, so a shared string is read each time it is used.
    cells += Rec(0x00FD, Cell(0, 1, 0) + U32(3));
    TempHome home;
    const QString path = home.file("continues.xls");
    WriteOle(path, {{"Workbook", Stream(0x0600, {}, {{SheetName8(QStringLiteral("S")), 0, 0x0010, cells}}, strings)}});
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    const QString a = r.text(1, 1);
    // 5006 characters: 3000 a, 2000 长, efgh and 中文.
    EXPECT_EQ(a.size(), 5006);
    EXPECT_TRUE(a == QString::fromLatin1(longA) + longB + QStringLiteral("efgh中文"));
    EXPECT_EQ(r.text(2, 1), QStringLiteral("号码表"));
    EXPECT_EQ(r.text(3, 1), QStringLiteral("尾"));
    EXPECT_EQ(r.text(4, 1), QStringLiteral("end"));
    EXPECT_EQ(r.text(1, 2), QStringLiteral("end"));
    EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$B$4"));
}

// ---- old formats, long strings, bounds and formulas worked out on demand ----

namespace {

// The text of a cell as each way of reading hands it: the sheet held whole,
// and the rows streamed.
QString StreamedText(const QString& path, int row, int col, int sheet = 0)
{
    // A refused open returns a marker with the error text, so a comparison failure shows why.
    TSheetReader r;
    if (!r.openForRows(path, sheet))
        return QStringLiteral("<refused: %1>").arg(r.errorText());
    QString text;
    // Only the text of the asked row is kept. The readRows result itself is not checked.
    r.readRows([&](const TSheetRow& got) {
        if (got.row() == row)
            text = got.text(col);
        return true;
    });
    return text;
}

}  // namespace

TEST(XlsOldFormats, ExcelTwoToFourSaySaveInANewerFormat)
{
    TempHome home;
    // Each older stream is only a beginning record, its version word and an end record, with one
    // cell in the first. The old-format message must come from the beginning record alone.
    const QByteArray biff2 = Rec(0x0009, U16(0x0002) + U16(0x0010)) + Rec(0x0003, Cell(0, 0, 0) + F64(1)) + Rec(0x000A, {});
    const QByteArray biff3 = Rec(0x0209, U16(0x0300) + U16(0x0010) + U16(0)) + Rec(0x000A, {});
    const QByteArray biff4 = Rec(0x0409, U16(0x0400) + U16(0x0010) + U16(0)) + Rec(0x000A, {});
    const QByteArray biff4Book = Rec(0x0409, U16(0x0400) + U16(0x0100) + U16(0)) + Rec(0x000A, {});
    const struct {
        const char* name;
        const char* file;
        QByteArray bytes;
        bool inOle;
    } cases[] = {
        {"Excel 2.x", "old2.xls", biff2, false},
        {"Excel 3.0", "old3.xls", biff3, false},
        {"Excel 4.0", "old4.xls", biff4, false},
        {"Excel 4.0 workbook", "old4w.xls", biff4Book, false},
        {"Excel 2.x under another name", "old2.txt", biff2, false},
        {"Excel 4.0 inside an OLE2 file", "old4ole.xls", biff4, true},
    };
    for (const auto& c : cases) {
        const QString path = home.file(c.file);
        // Wrapping the older stream in OLE2 must not hide its version.
        if (c.inOle)
            WriteOle(path, {{"Book", c.bytes}});
        else
            WriteAll(path, c.bytes);
        TSheetReader r;
        EXPECT_FALSE(r.open(path)) << c.name;
        EXPECT_EQ(r.errorText(), SheetMsgOldExcel()) << c.name;
        // The streaming open gives the same message.
        EXPECT_FALSE(r.openForRows(path, 0)) << c.name;
        EXPECT_EQ(r.errorText(), SheetMsgOldExcel()) << c.name;
    }
    // A damaged file is still called damaged.
    const QString cut = home.file("cut.xls");
    // The first six bytes cut the beginning record itself: with no readable version, the file is
    // damaged, not old.
    WriteAll(cut, biff2.left(6));
    TSheetReader r;
    EXPECT_FALSE(r.open(cut));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());
}

namespace {

// A BIFF8 cell string longer than one record: the header and first segment
// in the record, each further segment in a CONTINUE record that starts with
// its own flags byte (0: 8-bit characters, 1: UTF-16).
struct TSegment {
    // The characters of one part of the string. wide selects UTF-16 over 8-bit bytes.
    QString text;
    bool wide;
};
// 8-bit segments go through toLatin1, so their text must be Latin-1.
QByteArray Chars(const TSegment& s) { return s.wide ? Utf16(s.text) : s.text.toLatin1(); }
QByteArray Continued8(quint16 type, const QByteArray& before, const QList<TSegment>& segments, const QByteArray& after,
                      int runs = 0)
{
    int count = 0;
    for (const auto& s : segments)
        count += int(s.text.size());
    // The count covers all segments together. The flags byte is 0x01 when the first segment is
    // wide and 0x08 when runs follow, and then the run count comes next.
    QByteArray first = before + U16(quint16(count)) + char((segments[0].wide ? 0x01 : 0x00) | (runs ? 0x08 : 0x00));
    if (runs)
        first += U16(quint16(runs));
    // The first record holds the header and the first segment only. Each later segment goes in a
    // CONTINUE record with its own flags byte.
    QByteArray out = Rec(type, first + Chars(segments[0]));
    for (int i = 1; i < segments.size(); ++i)
        out += Rec(0x003C, char(segments[i].wide ? 1 : 0) + Chars(segments[i]) + (i + 1 == segments.size() ? after : QByteArray()));
    return out;
}
// A BIFF5 byte string cut into records at the given sizes; no flags byte.
QByteArray Continued5(quint16 type, const QByteArray& before, const QByteArray& bytes, int piece, const QByteArray& after)
{
    // The header, the two-byte length, the bytes and the trailer are joined, then cut blindly
    // every piece bytes, so the cuts can fall anywhere, the length included.
    QByteArray data = before + U16(quint16(bytes.size())) + bytes + after;
    QByteArray out = Rec(type, data.left(piece));
    // Later pieces become CONTINUE records with no flags byte, unlike the current format.
    for (qsizetype at = piece; at < data.size(); at += piece)
        out += Rec(0x003C, data.mid(at, piece));
    return out;
}

}  // namespace

// Texts longer than one record in every cell record that holds one, in both
// versions; the cells after them keep their places.
TEST(XlsRecords, CellTextsOverContinueRecordsInEveryVersion)
{
    TempHome home;
    const QString han(2500, u'长');
    const QString latin = QString(3000, u'a') + QStringLiteral("bcd");
    // 2500 长 take 5000 bytes as UTF-16, followed by 3003 Latin characters and 尾巴 in UTF-16, so the
    // whole string crosses two record boundaries.
    const QList<TSegment> mixed = {{han, true}, {latin, false}, {QStringLiteral("尾巴"), true}};
    const QString mixedText = han + latin + QStringLiteral("尾巴");
    // 4003 bytes, cut at 2080 or 1000 bytes into two or more records.
    const QByteArray bytes5 = QByteArray(4000, 'x') + "end";
    const QByteArray textFormula = Formula(0, 0, 0, FormulaSpecial(0, 0));
    const QByteArray next = Rec(0x0204, Cell(1, 1, 0) + Narrow("next"));
    // The older format's LABEL: a two-byte length and then bytes, with no flags byte.
    const QByteArray next5 = Rec(0x0204, Cell(1, 1, 0) + U16(4) + "next");
    const struct {
        const char* name;
        quint16 version;
        QByteArray cells;
        QString text;
    } cases[] = {
        {"LABEL", 0x0600, Continued8(0x0204, Cell(0, 0, 0), mixed, {}) + next, mixedText},
        {"LABEL with font runs", 0x0600, Continued8(0x0204, Cell(0, 0, 0), mixed, U32(0) + U32(5), 2) + next, mixedText},
        {"RSTRING and its runs", 0x0600, Continued8(0x00D6, Cell(0, 0, 0), mixed, U16(2) + U32(0) + U32(7)) + next,
         mixedText},
        {"STRING of a formula", 0x0600, textFormula + Continued8(0x0207, {}, mixed, {}) + next, mixedText},
        {"BIFF5 LABEL", 0x0500, Continued5(0x0204, Cell(0, 0, 0), bytes5, 2080, {}) + next5, QString::fromLatin1(bytes5)},
        {"BIFF5 RSTRING", 0x0500, Continued5(0x00D6, Cell(0, 0, 0), bytes5, 2080, QByteArray(1, 1) + U16(0)) + next5,
         QString::fromLatin1(bytes5)},
        {"BIFF5 STRING of a formula", 0x0500, textFormula + Continued5(0x0207, {}, bytes5, 1000, {}) + next5,
         QString::fromLatin1(bytes5)},
    };
    for (const auto& c : cases) {
        const QString path = WriteBook(home, "long.xls", c.version, c.cells);
        TSheetReader r;
        ASSERT_TRUE(r.open(path)) << c.name << ": " << r.errorText().toStdString();
        // Sizes are compared before the texts, so a failure shows the count instead of printing
        // thousands of characters.
        EXPECT_EQ(r.text(1, 1).size(), c.text.size()) << c.name;
        EXPECT_TRUE(r.text(1, 1) == c.text) << c.name;
        EXPECT_EQ(r.text(2, 2), QStringLiteral("next")) << c.name;
        EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$B$2")) << c.name;
        // The streamed path must put the long text together the same way as the whole load.
        EXPECT_TRUE(StreamedText(path, 1, 1) == c.text) << c.name;
    }
    // A text whose continuation is missing is damaged, not cut short.
    const QByteArray whole = Continued8(0x0204, Cell(0, 0, 0), mixed, {});
    // Header 4 + cell 6 + count and flags 3 + 2 · 2500 bytes is exactly the first record. The
    // continuations are dropped and the next cell follows straight after.
    const QString path = WriteBook(home, "cut.xls", 0x0600, whole.left(4 + 6 + 3 + 2 * han.size()) + next);
    TSheetReader r;
    EXPECT_FALSE(r.open(path));
    EXPECT_EQ(r.errorText(), SheetMsgDamaged());
}

// Gnumeric's files with a memo longer than one record (see the fixtures' README).
TEST(XlsOtherWriters, GnumericLongMemoReadWhole)
{
    const struct {
        const char* file;
        const char* memo;
        bool chinese;
    } cases[] = {
        {"gnumeric-long-memo-biff8.xls", "gnumeric-long-memo-10000.txt", true},
        {"gnumeric-long-memo-biff7.xls", "gnumeric-long-memo-3000.txt", false},
    };
    for (const auto& c : cases) {
        const QString memo = QString::fromUtf8(ReadAll(FixturePath(QStringLiteral("spreadsheets/") + c.memo)));
        // The memo is long enough that it cannot fit in one record.
        ASSERT_GT(memo.size(), 2900) << c.file;
        TSheetReader r;
        ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + c.file))) << c.file << ": "
                                                                                      << r.errorText().toStdString();
        EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$C$3")) << c.file;
        // The length is compared before the text, so a short read shows as a count.
        EXPECT_EQ(r.text(2, 3).size(), memo.size()) << c.file;
        EXPECT_TRUE(r.text(2, 3) == memo) << c.file;
        EXPECT_EQ(r.text(2, 2), QStringLiteral("13800138000")) << c.file;
        // The 3-character memo in row 3 is checked only for the first file; the other case's flag
        // is false.
        if (c.chinese)  // Gnumeric writes BIFF7 in code page 1252
            EXPECT_EQ(r.text(3, 3), QStringLiteral("短备注")) << c.file;
    }
}

// What the format cannot hold is refused; what it holds at its edges is read,
// at a cost of the cells present, not of the positions between them.
TEST(XlsBounds, ColumnsAndRowsOfTheFormat)
{
    TempHome home;
    const QByteArray a1 = Rec(0x0203, Cell(0, 0, 0) + F64(1));
    const struct {
        const char* name;
        QByteArray cells;
        bool ok;
    } cases[] = {
        {"last cell of the sheet", a1 + Rec(0x0203, Cell(65535, 255, 0) + F64(2)), true},
        {"a number past column IV", a1 + Rec(0x0203, Cell(1, 256, 0) + F64(2)), false},
        {"a text past column IV", a1 + Rec(0x0204, Cell(1, 16383, 0) + Narrow("x")), false},
        {"numbers running past column IV", a1 + Rec(0x00BD, U16(1) + U16(255) + U16(0) + U32(RkInt(1)) + U16(0) +
                                                                   U32(RkInt(2)) + U16(256)), false},
        {"a formula past column IV", a1 + Formula(1, 300, 0, F64(3)), false},
    };
    for (const auto& c : cases) {
        const QString path = WriteBook(home, "edge.xls", 0x0600, c.cells);
        TSheetReader r;
        EXPECT_EQ(r.open(path), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.errorText(), SheetMsgDamaged()) << c.name;
            continue;
        }
        EXPECT_EQ(r.usedRange().address(), QStringLiteral("$A$1:$IV$65536")) << c.name;
        // Two cells are kept for a range of 16.7 million positions: the cost follows the cells,
        // not the range.
        EXPECT_EQ(r.keptCells(), 2) << c.name;
        EXPECT_EQ(r.text(65536, 256), QStringLiteral("2")) << c.name;
        // Every row of the range, empty ones included, each with the cells it has.
        int rows = 0, cells = 0;
        // Streaming hands every one of the 65536 rows, empty ones included, yet only the two cells
        // present.
        EXPECT_TRUE(r.readRows([&](const TSheetRow& row) {
            ++rows;
            cells += int(row.columns().size());
            return true;
        }));
        EXPECT_EQ(rows, 65536) << c.name;
        EXPECT_EQ(cells, 2) << c.name;
    }
}

// Rows handed on from cells held whole visit the cells present only: a
// corner cell of the largest sheet costs two rows, or every row when the
// empty ones are asked for, never every position.
TEST(SheetRows, CellsHeldWholeCostTheirCellsNotTheirRange)
{
    TSheetCells cells;
    // Cells are set out of order, with a corner at the sheet's last row and column.
    cells.set(1, 1, SheetTextCell(QStringLiteral("a")));
    cells.set(kSheetMaxRows, kSheetMaxCols, SheetTextCell(QStringLiteral("z")));
    cells.set(3, 2, SheetNumberCell(5));
    cells.set(3, 1, SheetNumberCell(4));
    QStringList seen;
    // With false, only rows that hold a cell are visited, each with its columns in order, so there
    // are four entries in row order.
    ASSERT_TRUE(SheetRowsOfCells(cells, [&](const TSheetRow& row) {
        for (int c : row.columns())
            seen << QStringLiteral("%1,%2=%3").arg(row.row()).arg(c).arg(row.text(c));
        return true;
    }, false));
    EXPECT_EQ(seen, (QStringList{"1,1=a", "3,1=4", "3,2=5", QStringLiteral("%1,%2=z").arg(kSheetMaxRows).arg(kSheetMaxCols)}));
    int rows = 0, last = 0;
    ASSERT_TRUE(SheetRowsOfCells(cells, [&](const TSheetRow& row) {
        EXPECT_EQ(row.row(), last + 1);
        last = row.row();
        ++rows;
        // rows < kSheetMaxRows + 1 holds for every row visited, so the callback never stops the
        // walk, and the count shows each row of the sheet was handed once, in order.
        return rows < kSheetMaxRows + 1;
    }, true));
    EXPECT_EQ(rows, kSheetMaxRows);
}

// A sheet whose rows are stored out of order is still read cell for cell.
TEST(XlsRecords, RowsStoredOutOfOrder)
{
    TempHome home;
    // The records arrive in the row order 5, 1, 3, 1.
    QByteArray cells = Rec(0x0204, Cell(4, 0, 0) + Narrow("five")) + Rec(0x0203, Cell(0, 1, 0) + F64(1)) +
                       Rec(0x0204, Cell(2, 0, 0) + Narrow("three")) + Rec(0x0204, Cell(0, 0, 0) + Narrow("one"));
    const QString path = WriteBook(home, "unordered.xls", 0x0600, cells);
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    ExpectCells(r, {{1, 1, TCellKind::Text, "one"}, {1, 2, TCellKind::Number, "1"}, {3, 1, TCellKind::Text, "three"},
                    {5, 1, TCellKind::Text, "five"}});
    QStringList order;
    TSheetReader s;
    ASSERT_TRUE(s.openForRows(path, 0));
    ASSERT_TRUE(s.readRows([&](const TSheetRow& row) {
        order << row.text(1);
        return true;
    }));
    // Streaming puts the rows back in order and hands the empty rows 2 and 4 as empty texts.
    EXPECT_EQ(order, (QStringList{"one", "", "three", "", "five"}));
}

namespace {

// Peak resident memory since the mark, in bytes (Linux).
struct TPeakMemory {
    // Reads a field of /proc/self/status, whose values are in kB, hence the multiplication by
    // 1024. It returns -1 if the file or the field is missing.
    static qint64 status(const char* field)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }
    bool mark()
    {
        // Writing 5 to clear_refs resets the kernel's peak resident size, so VmHWM counts from
        // this point.
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
            return false;
        f.close();
        // The current resident size is the base that growth subtracts.
        base = status("VmRSS:");
        return base > 0;
    }
    // The peak since mark, minus the resident size at mark.
    qint64 growth() const { return status("VmHWM:") - base; }
    qint64 base = 0;
};

}  // namespace

// A legal sheet of 60,000 rows of 256 numbers (about 93 MB) streams with
// memory that does not grow with the file.
TEST(XlsBounds, LargeSheetStreamsInFlatMemory)
{
    TempHome home;
    const QString path = home.file("big.xls");
    {
        // Each row is a 4-byte header plus 1542 payload bytes: row 2, first column 2, 256 pairs of
        // 6, last column 2. 60000 rows of 1546 bytes make 92.76 MB.
        QByteArray cells(60000 * (4 + 1542), '\0');
        char* p = cells.data();
        for (int row = 0; row < 60000; ++row) {
            qToLittleEndian<quint16>(0x00BD, p);
            qToLittleEndian<quint16>(1542, p + 2);
            // The row word sits at offset 4 and the first column at 6 stays 0. Each value lies 2
            // bytes into its 6-byte pair, after an XF word left at 0.
            qToLittleEndian<quint16>(quint16(row), p + 4);
            for (int col = 0; col < 256; ++col)
                qToLittleEndian<quint32>(RkInt(row * 256 + col), p + 8 + 6 * col + 2);
            // The last column 255 closes the run after 256 values.
            qToLittleEndian<quint16>(255, p + 8 + 6 * 256);
            p += 4 + 1542;
        }
        WriteOle(path, {{"Workbook", Stream(0x0600, {}, {{SheetName8(QStringLiteral("S")), 0, 0x0010, cells}})}});
    }
    ASSERT_GT(QFileInfo(path).size(), 90LL * 1000 * 1000);
    TPeakMemory peak;
    ASSERT_TRUE(peak.mark());
    TSheetReader r;
    ASSERT_TRUE(r.openForRows(path, 0)) << r.errorText().toStdString();
    qint64 cells = 0, sum = 0;
    int wrong = 0;
    ASSERT_TRUE(r.readRows([&](const TSheetRow& row) {
        cells += row.columns().size();
        // first is the 1-based number of the row's first cell: row 1 holds 0 in A and 255 in IV,
        // row 2 holds 256 and 511.
        const qint64 first = qint64(row.row() - 1) * 256 + 1;
        if (row.text(1) != QString::number(first - 1) || row.text(256) != QString::number(first + 254))
            ++wrong;
        // Even row 1's last value, 255, is positive, so every row counts and the sum must be
        // 60000.
        sum += row.cell(256).number > 0;
        return true;
    }));
    EXPECT_EQ(cells, 60000LL * 256);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sum, 60000);
    // Held whole, the sheet took about 20 bytes per file byte.
    EXPECT_LT(peak.growth(), 64LL * 1024 * 1024);
}

// Formulas whose writer stored 0 for their text are worked out from their
// tokens, reading other cells in any order, formulas among them.
TEST(XlsFormulasOnDemand, TextResultsFromCellsInAnyOrder)
{
    TempHome home;
    QByteArray s;
    // Row 1: A1 = B1&"x" with B1 = "a"&"b", a formula to its right.
    s += Formula(0, 0, 0, kStoredZero, TRef(0, 1) + TStr("x") + kJoin);
    // A1 reads B1, which comes later in the stream and is itself a formula: "a" & "b" gives "ab",
    // and A1 gives "abx".
    s += Formula(0, 1, 0, kStoredZero, TStr("a") + TStr("b") + kJoin);
    // Row 2: a bare reference to a text below; one to a number (stored, taken).
    s += Formula(1, 0, 0, kStoredZero, TRef(5, 0));
    // This formula's stored number is not zero, so it is taken as it is.
    s += Formula(1, 1, 0, F64(13800138000.0), TRef(5, 1));
    // Row 3: IF with comparisons, on a text and on a number; CONCATENATE.
    s += Formula(2, 0, 0, kStoredZero, TIf(TRef(5, 1) + TInt(0) + kGt, TStr("有号码"), TStr("无号码")));
    // A6 is not empty, so IF gives its else branch, A6 itself: 13912345678.
    s += Formula(2, 1, 0, kStoredZero, TIf(TRef(5, 0) + TStr("") + kEq, TStr("空"), TRef(5, 0)));
    // CONCATENATE of two arguments, the text 号码 and the number B6.
    s += Formula(2, 2, 0, kStoredZero, TStr("号码") + TRef(5, 1) + TFuncVar(2, 336));
    s += Rec(0x0204, Cell(5, 0, 0) + Narrow("13912345678"));
    s += Rec(0x0203, Cell(5, 1, 0) + F64(13800138000.0));
    const QString path = WriteBook(home, "formulas.xls", 0x0600, s);
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    ExpectCells(r, {
        {1, 1, TCellKind::Text, "abx"},
        {1, 2, TCellKind::Text, "ab"},
        {2, 1, TCellKind::Text, "13912345678"},
        {2, 2, TCellKind::Number, "13800138000"},
        {3, 1, TCellKind::Text, "有号码"},
        {3, 2, TCellKind::Text, "13912345678"},
        {3, 3, TCellKind::Text, "号码13800138000"},
    });
    // Every formula here resolves, so none is counted as unknown.
    EXPECT_EQ(r.unknownCells(), 0);
    // Streamed reading must work out A1 and A2 the same way, although their referenced cells come
    // later.
    EXPECT_EQ(StreamedText(path, 1, 1), QStringLiteral("abx"));
    EXPECT_EQ(StreamedText(path, 2, 1), QStringLiteral("13912345678"));
}

// Shared formulas (one SHRFMLA for a range filled down), chains running up
// and down, cycles, functions not worked out here, and texts past a cell's
// limit: each cell gives its value or is counted and named as not known,
// never the stored 0.
TEST(XlsFormulasOnDemand, SharedChainsCyclesAndUnknownCells)
{
    TempHome home;
    QByteArray s;
    // A1:A3 = C1:C3 (texts) through one shared formula; its record follows A1.
    s += Formula(0, 0, 0, kStoredZero, TExp(0, 0)) + SharedFormula(0, 2, 0, 0, TRefN(0, 2) + TStr("!") + kJoin);
    // The shared formula's relative reference points two columns right of each cell, so A1 to A3
    // read C1 to C3 and add "!".
    s += Rec(0x0204, Cell(0, 2, 0) + Narrow("c1"));
    s += Formula(1, 0, 0, kStoredZero, TExp(0, 0)) + Rec(0x0204, Cell(1, 2, 0) + Narrow("c2"));
    s += Formula(2, 0, 0, kStoredZero, TExp(0, 0)) + Rec(0x0204, Cell(2, 2, 0) + Narrow("c3"));
    // B1:B2 = D1:D2 filled down, numbers the writer stored.
    s += Formula(0, 1, 0, F64(7), TExp(0, 1)) + SharedFormula(0, 1, 1, 1, TRefN(0, 2));
    // B1 and B2 share a formula whose stored numbers 7 and 8 are taken without evaluation.
    s += Formula(1, 1, 0, F64(8), TExp(0, 1));
    // Column E, rows 5-204: each joins the one below (a chain running down);
    // column F, rows 5-204: each joins the one above (running up).
    for (int row = 4; row < 204; ++row) {
        // Column E ends at row 204 with "end", and each cell above joins the one below, so E5
        // needs 199 steps. Column F starts at "top" and runs the other way.
        s += Formula(row, 4, 0, kStoredZero, row == 203 ? TStr("end") : TRef(row + 1, 4) + TStr("") + kJoin);
        s += Formula(row, 5, 0, kStoredZero, row == 4 ? TStr("top") : TRef(row - 1, 5) + TStr("") + kJoin);
    }
    // Row 210: a cycle; TEXT(), not worked out; a formula reading it; a
    // shared formula whose SHRFMLA is missing.
    s += Formula(209, 0, 0, kStoredZero, TRef(209, 1) + TStr("x") + kJoin);
    // A210 and B210 read each other: a cycle, so both are unknown.
    s += Formula(209, 1, 0, kStoredZero, TRef(209, 0) + TStr("y") + kJoin);
    // TEXT is not worked out, so C210 is unknown, and so is D210, which reads it.
    s += Formula(209, 2, 0, kStoredZero, TRef(0, 1) + TStr("0") + TFunc(48));
    s += Formula(209, 3, 0, kStoredZero, TRef(209, 2) + TStr("!") + kJoin);
    // E210 points to a shared formula that was never written. That is the fifth unknown cell.
    s += Formula(209, 4, 0, kStoredZero, TExp(100, 100));
    // Row 211: texts joined past 32,767 characters are an error (empty, but
    // known); 8 x 4,095 characters is within the limit.
    QByteArray eightTimes = TRef(210, 0);
    // Eight references joined by seven joins: 8 · 4095 = 32760 characters, within the 32767 limit.
    for (int i = 0; i < 7; ++i)
        eightTimes += TRef(210, 0) + kJoin;
    s += Rec(0x0204, Cell(210, 0, 0) + Narrow(QByteArray(4095, 'z')));
    s += Formula(210, 1, 0, kStoredZero, eightTimes);
    QByteArray past = TRef(210, 1);
    for (int i = 0; i < 7; ++i)
        past += TRef(210, 1) + kJoin;
    // Eight times B211's 32760 characters would be 262080, past the limit, so C211 is an error:
    // empty, but known.
    s += Formula(210, 2, 0, kStoredZero, past);
    s += Rec(0x0203, Cell(0, 3, 0) + F64(7)) + Rec(0x0203, Cell(1, 3, 0) + F64(8));

    // The sheet name goes into the names of unknown cells as 客户!A210.
    const QString path = WriteBook(home, "shared.xls", 0x0600, s, {}, QStringLiteral("客户"));
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    ExpectCells(r, {
        {1, 1, TCellKind::Text, "c1!"},
        {2, 1, TCellKind::Text, "c2!"},
        {3, 1, TCellKind::Text, "c3!"},
        {1, 2, TCellKind::Number, "7"},
        {2, 2, TCellKind::Number, "8"},
        {5, 5, TCellKind::Text, "end"},
        {204, 5, TCellKind::Text, "end"},
        {5, 6, TCellKind::Text, "top"},
        {204, 6, TCellKind::Text, "top"},
        {210, 1, TCellKind::Empty, ""},
        {210, 2, TCellKind::Empty, ""},
        {210, 3, TCellKind::Empty, ""},
        {210, 4, TCellKind::Empty, ""},
        {210, 5, TCellKind::Empty, ""},
        {211, 3, TCellKind::Empty, ""},
    });
    EXPECT_EQ(r.text(211, 2).size(), 8 * 4095);
    // The five unknown cells are those of row 210. C211's error is known, so it is not counted.
    EXPECT_EQ(r.unknownCells(), 5);
    EXPECT_EQ(r.unknownCellNames(),
              (QStringList{"客户!A210", "客户!B210", "客户!C210", "客户!D210", "客户!E210"}));
    // The streamed read counts them again, once.
    TSheetReader s2;
    ASSERT_TRUE(s2.openForRows(path, 0));
    int rows = 0;
    // ++rows > 0 is true for each row, so every row is read.
    ASSERT_TRUE(s2.readRows([&](const TSheetRow&) { return ++rows > 0; }));
    // A second reader counts them once again, without doubling.
    EXPECT_EQ(s2.unknownCells(), 5);
}

// The nine formulas of a 3 KB file, each joining the one before eight
// times, stop at the cell limit instead of growing past 2 GB.
TEST(XlsFormulasOnDemand, JoinedTextsStayWithinTheCellLimit)
{
    TempHome home;
    // A1 has two characters. Each formula to its right joins the cell before eight times.
    QByteArray s = Rec(0x0204, Cell(0, 0, 0) + Narrow("ab"));
    // B has 16 characters, C 128, D 1024, E 8192, and F would need 65536, past 32767. F to J are
    // therefore errors, where without the limit J alone would reach 2 · 8^9 = 268,435,456.
    for (int col = 1; col <= 9; ++col) {
        QByteArray t = TRef(0, col - 1);
        for (int i = 0; i < 7; ++i)
            t += TRef(0, col - 1) + kJoin;
        s += Formula(0, col, 0, kStoredZero, t);
    }
    const QString path = WriteBook(home, "nine.xls", 0x0600, s);
    // The file stays under 8 KB while its formulas could grow enormous.
    ASSERT_LT(QFileInfo(path).size(), 8 * 1024);
    TPeakMemory peak;
    ASSERT_TRUE(peak.mark());
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.text(1, 2).size(), 16);
    EXPECT_EQ(r.text(1, 5).size(), 2 * 8 * 8 * 8 * 8);
    for (int col = 6; col <= 10; ++col)
        EXPECT_TRUE(r.cell(1, col).isEmpty()) << col;
    EXPECT_EQ(r.unknownCells(), 0);
    // Peak memory must stay well below what uncapped joins would take.
    EXPECT_LT(peak.growth(), 64LL * 1024 * 1024);
}

// LibreOffice's file (see the fixtures' README): 手机 as =D2 filled down (a
// shared formula) over a number and texts, IF, CONCATENATE, a formula reading
// one to its right, and TEXT(), which is not worked out here.
TEST(XlsOtherWriters, LibreOfficeReferencesAndTextFormulas)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/formula-refs.xls"))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), (QStringList{"通讯录", "公式"}));
    ExpectCells(r, {
        {2, 2, TCellKind::Number, "13800138000"},
        {3, 2, TCellKind::Text, "13912345678"},
        {4, 2, TCellKind::Text, "13700000000"},
        {5, 2, TCellKind::Text, "13600000000"},
        {2, 3, TCellKind::Text, "有号码"},
        {3, 3, TCellKind::Text, "号码13912345678"},
        {4, 3, TCellKind::Text, "有号码"},
        {2, 5, TCellKind::Text, "老客户"},
        {2, 6, TCellKind::Text, "老"},
        {3, 5, TCellKind::Empty, ""},
    });
    // E3 is a TEXT formula, which is not worked out, so it alone is counted.
    EXPECT_EQ(r.unknownCells(), 1);
    EXPECT_EQ(r.unknownCellNames(), QStringList{"通讯录!E3"});
    ASSERT_TRUE(r.selectSheet(1));
    // The second sheet is worked out on selection and counts no unknown cells of its own.
    ExpectCells(r, {{1, 1, TCellKind::Text, "abx"}, {1, 2, TCellKind::Text, "ab"}});
    EXPECT_EQ(r.unknownCells(), 0);
}

// The kind of any formula's result by its outermost operator or function, and
// IF, errors, unknown cells and shared references worked out.
TEST(XlsFormula, KindsBranchesAndSharedReferences)
{
    // A range token, whose case names below call it a range, referenced by SUM and VLOOKUP.
    const QByteArray area = QByteArray("\x25", 1) + U16(0) + U16(2) + U16(0) + U16(0);
    // CHOOSE built from attribute tokens with a jump table of offsets. KindOf has to step over the
    // table and the jumps to reach the final join, so the kind is Text.
    QByteArray choose = TInt(1) + QByteArray("\x19\x04", 2) + U16(2) + U16(6) + U16(10) + U16(14);
    choose += TStr("a") + QByteArray("\x19\x08", 2) + U16(7) + TStr("b") + QByteArray("\x19\x08", 2) + U16(3) +
              TFuncVar(3, 100) + TStr("x") + kJoin;
    const struct {
        const char* name;
        QByteArray tokens;
        TCellKind kind;
    } kinds[] = {
        {"SUM of a range", area + TFuncVar(1, 4), TCellKind::Number},
        {"SUM by its attribute", area + QByteArray("\x19\x10\x00\x00", 4), TCellKind::Number},
        {"TEXT", TRef(0, 1) + TStr("0") + TFunc(48), TCellKind::Text},
        {"ISBLANK", TRef(0, 1) + TFunc(129), TCellKind::Bool},
        {"VLOOKUP", TRef(0, 1) + area + TInt(2) + TFuncVar(3, 102), TCellKind::Empty},
        {"IF", TIf(TInt(1), TStr("a"), TInt(2)), TCellKind::Empty},
        {"a cell alone", TRef(0, 1), TCellKind::Empty},
        {"joined", TRef(0, 1) + TStr("x") + kJoin, TCellKind::Text},
        {"compared", TRef(0, 1) + TInt(0) + kGt, TCellKind::Bool},
        {"negated", TRef(0, 1) + kNeg, TCellKind::Number},
        {"parentheses and spaces after", TInt(1) + TInt(2) + kAdd + kParen + QByteArray("\x19\x40\x00\x01", 4),
         TCellKind::Number},
        {"CHOOSE, its jump table stepped over, joined", choose, TCellKind::Text},
        {"a token of unknown size", QByteArray("\x18\x01", 2) + TStr("x") + kJoin, TCellKind::Empty},
        {"cut short", TStr("x") + QByteArray("\x1F\x00", 2), TCellKind::Empty},
        {"nothing", QByteArray(), TCellKind::Empty},
    };
    // KindOf needs no cell values: the outermost operator or function decides the kind, and
    // anything it cannot be sure of is Empty.
    for (const auto& c : kinds)
        EXPECT_STREQ(KindName(TXlsFormula::KindOf(c.tokens)), KindName(c.kind)) << c.name;

    // A1 张, B1 13800138000, C1 not known, D1 empty.
    auto cellAt = [](int row, int col) {
        // C1 is marked Unknown rather than empty, so formulas can tell a missing value from an
        // empty cell.
        TXlsValue v;
        if (row == 0 && col == 0)
            v = TXlsValue::FromCell(SheetTextCell(QStringLiteral("张")));
        else if (row == 0 && col == 1)
            v = TXlsValue::FromCell(SheetNumberCell(13800138000.0));
        else if (row == 0 && col == 2)
            v.kind = TXlsValue::Unknown;
        return v;
    };
    const QByteArray divZero = TInt(1) + TInt(0) + kDiv;
    const struct {
        const char* name;
        QByteArray tokens;
        int baseRow, baseCol;
        TXlsValue::Kind kind;
        const char* text;
    } values[] = {
        {"IF taken, the other branch not known", TIf(TRef(0, 1) + TInt(0) + kGt, TStr("有"), TRef(0, 2)), 0, 0,
         TXlsValue::Text, "有"},
        {"IF on the branch not known", TIf(TRef(0, 1) + TInt(0) + TOp(0x09), TStr("有"), TRef(0, 2)), 0, 0,
         TXlsValue::Unknown, ""},
        {"IF on an error", TIf(TRef(0, 0) + TStr("张") + kEq, divZero, TStr("x")), 0, 0, TXlsValue::Error, ""},
        {"IF without its third part, on an empty cell", TRef(0, 3) + QByteArray("\x19\x02", 2) + U16(7) + TStr("y") +
                                                            QByteArray("\x19\x08", 2) + U16(3) + TFuncVar(2, 1),
         0, 0, TXlsValue::Bool, ""},
        {"IF on a text", TIf(TStr("abc"), TInt(1), TInt(2)), 0, 0, TXlsValue::Error, ""},
        {"joined with a cell not known", TRef(0, 0) + TRef(0, 2) + kJoin, 0, 0, TXlsValue::Unknown, ""},
        {"CONCATENATE with an error", TRef(0, 0) + divZero + TFuncVar(2, 336), 0, 0, TXlsValue::Error, ""},
        {"shared, one column right", TRefN(0, 1), 0, 0, TXlsValue::Number, ""},
        {"shared, up and left", TRefN(-1, -1) + TStr("!") + kJoin, 1, 1, TXlsValue::Text, "张!"},
        {"an empty cell alone", TRef(0, 3), 0, 0, TXlsValue::Number, ""},
    };
    for (const auto& c : values) {
        TXlsFormula f;
        // The base row and column anchor relative references, and are 0 for ordinary formulas.
        ASSERT_TRUE(f.parse(c.tokens, c.baseRow, c.baseCol)) << c.name;
        const TXlsValue v = f.evaluate(cellAt);
        EXPECT_EQ(int(v.kind), int(c.kind)) << c.name;
        if (c.kind == TXlsValue::Text)
            EXPECT_EQ(v.text, QString::fromUtf8(c.text)) << c.name;
    }
    TXlsFormula shared;
    ASSERT_TRUE(shared.parse(TRefN(0, 1), 0, 0));
    EXPECT_DOUBLE_EQ(shared.evaluate(cellAt).number, 13800138000.0);
    // references lists the cells a formula reads, already resolved from base (0, 0) plus offset
    // (0, 1) to B1.
    EXPECT_EQ(shared.references(), (QVector<QPair<int, int>>{{0, 1}}));
    TXlsFormula empty;
    ASSERT_TRUE(empty.parse(TRef(0, 3)));
    // An empty cell read alone gives the number 0.
    EXPECT_DOUBLE_EQ(empty.evaluate(cellAt).number, 0);
}

// A chain running down in which each formula joins the one below twice: the
// work stays linear (not doubling with each step followed) and the texts
// past the cell limit are errors.
TEST(XlsFormulasOnDemand, FormulasReadingOthersTwiceDoNotDoubleTheWork)
{
    TempHome home;
    QByteArray s;
    // Row 200 holds "e" and each row above joins the one below twice, so lengths double upwards.
    // Followed naively, row 1 would need 2^199 evaluations.
    for (int row = 0; row < 200; ++row)
        s += Formula(row, 0, 0, kStoredZero, row == 199 ? TStr("e") : TRef(row + 1, 0) + TRef(row + 1, 0) + kJoin);
    const QString path = WriteBook(home, "twice.xls", 0x0600, s);
    TSheetReader r;
    ASSERT_TRUE(r.open(path)) << r.errorText().toStdString();
    EXPECT_EQ(r.text(200, 1), QStringLiteral("e"));
    // Row 190 is 10 steps above row 200, so its text has 2^10 characters.
    EXPECT_EQ(r.text(190, 1).size(), 1 << 10);
    EXPECT_EQ(r.text(186, 1).size(), 1 << 14);
    // Row 185 would need 2^15 = 32768 characters, one over the limit, so it and every row above
    // are errors.
    EXPECT_TRUE(r.cell(185, 1).isEmpty());
    EXPECT_TRUE(r.cell(1, 1).isEmpty());
    EXPECT_EQ(r.unknownCells(), 0);
}

// XlsxWriter's numbers with a format of zeros read as the spreadsheet shows them.
TEST(XlsxFormats, NumbersOfAFormatOfZerosShowTheirZeros)
{
    TSheetReader r;
    // The numbers in this fixture carry formats made of zeros, such as a code with a leading zero.
    ASSERT_TRUE(r.open(FixturePath("spreadsheets/xlsxwriter-zero-format.xlsx"))) << r.errorText().toStdString();
    const struct {
        int row, col;
        const char* text;
    } cases[] = {
        {2, 2, "13800138000"}, {2, 3, "010000"}, {2, 4, "01012345678"}, {2, 5, "10000"},
        {3, 2, "13912345678"}, {3, 3, "518000"}, {3, 4, "07551234567"}, {3, 5, "12.5"},
    };
    for (const auto& c : cases) {
        // The texts show the padded zeros, as in 010000, while the kind stays Number. An unpadded
        // value like 12.5 keeps its fraction.
        EXPECT_EQ(r.text(c.row, c.col), QString::fromUtf8(c.text)) << SheetColumnName(c.col).toStdString() << c.row;
        EXPECT_TRUE(r.cell(c.row, c.col).isNumber()) << SheetColumnName(c.col).toStdString() << c.row;
    }
}
