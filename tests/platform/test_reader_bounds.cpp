// Hostile text files and sheets: each is read or refused in bounded time and
// memory, measured in a child process; legal big files still read whole.
#include "ChildRun.h"
#include "CpuClock.h"
#include "TempHome.h"
#include "ZipParts.h"
#include "platform/CsvReader.h"
#include "platform/SheetReader.h"
#include "platform/SheetReaderSource.h"

#include <QFile>
#include <functional>
#include <utility>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

constexpr qint64 kMB = 1024 * 1024;

// A file written piece by piece, so a big one never sits in the test's memory.
void WritePieces(const QString& path, const std::function<bool(QByteArray&)>& nextPiece)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray piece;
    while (nextPiece(piece))
        ASSERT_EQ(f.write(piece), piece.size());
}

// head, then body repeated to total bytes, then tail.
void WriteRepeated(const QString& path, const QByteArray& head, const QByteArray& body, qint64 total,
                   const QByteArray& tail = {})
{
    QByteArray block;
    while (block.size() < kMB)
        block += body;
    qint64 written = -1;
    WritePieces(path, [&](QByteArray& piece) {
        if (written < 0)
            piece = head;
        else if (written < total)
            piece = block.left(std::min<qint64>(block.size(), total - written));
        else if (written == total)
            piece = tail;
        else
            return false;
        written = written < 0 ? 0 : written + std::max<qint64>(piece.size(), written == total ? 1 : 0);
        return true;
    });
}

// What the imports do with a sheet: open it with a preview, then read every
// row. "rows N", and with withLast the first three texts of the last row.
QString ReadAsImport(const QString& path, bool withLast = false)
{
    TSheetReader r;
    if (!r.open(path, TSheetLoad::Head))
        return r.errorText();
    int rows = 0;
    QString last;
    if (!r.readRows([&](const TSheetRow& row) {
            if (withLast)
                last = row.text(1) + u'|' + row.text(2) + u'|' + row.text(3);
            return ++rows, true;
        }))
        return r.errorText();
    // Texts too long for a cell are said with the first one's place.
    const QString longTexts =
        r.longTextCells() ? QStringLiteral(", %1 too long from %2").arg(r.longTextCells()).arg(r.longTextCellNames().value(0))
                          : QString();
    return QStringLiteral("rows %1").arg(rows) + (withLast ? u' ' + last : QString()) + longTexts;
}

// A hostile file is done with in 10 s of work; a legal big one may take longer.
// The work is the child's processor time, which a loaded machine leaves as it is.
void ExpectBounded(const TChildRun& run, const QString& expected, const char* name, qint64 maxMs = 10000)
{
    ASSERT_TRUE(run.finished) << name << ": the reader did not end by itself";
    EXPECT_EQ(run.outcome, expected) << name;
    EXPECT_LT(run.cpuMs, maxMs) << name << " (" << run.elapsedMs << " ms on the wall clock)";
    EXPECT_LT(run.peakGrowthMB, 300) << name;
}

} // namespace

TEST(ReaderBounds, HostileCsvIsReadOrRefusedInBoundedTimeAndMemory)
{
    TempHome home;
    const QString path = home.file("hostile.csv");
    const QString quotedTooLong =
        QStringLiteral("文件已损坏：第 2 行开始的带引号字段超过 32767 个字符（可能缺少结束的引号）");
    const struct {
        const char* name;
        QByteArray head, body;
        qint64 total;
        QString expected;
    } cases[] = {
        // Every field past the last column a sheet has is dropped as it is read.
        {"20 MB of commas", "a,b\r\nx", ",", 20 * kMB, QStringLiteral("rows 2")},
        {"one field of 40 MB", "", "x", 40 * kMB, QStringLiteral("文件已损坏：第 1 行有超过 32767 个字符的字段")},
        {"an unterminated quote before 40 MB", "a\r\n\"", "y,\r\n", 40 * kMB, quotedTooLong},
        {"a record of many long fields", "", QByteArray(30000, 'z') + ',', 5 * kMB, SheetMsgRowTooLong(1)},
    };
    for (const auto& c : cases) {
        WriteRepeated(path, c.head, c.body, c.total);
        ExpectBounded(RunInChild([&] { return ReadAsImport(path); }), c.expected, c.name);
    }
}

TEST(ReaderBounds, CsvFieldsUpToACellsLengthRead)
{
    TempHome home;
    const QString path = home.file("long.csv");
    const struct {
        QByteArray text;
        int lastCol;
        QString error;
    } cases[] = {
        {QByteArray(kSheetMaxCellChars, 'a') + ",b\r\n", 2, {}},
        {"\"" + QByteArray(kSheetMaxCellChars - 1, 'a') + "\"\"\",b", 2, {}},
        {"x\r\n" + QByteArray(kSheetMaxCellChars + 1, 'a'), 0,
         QStringLiteral("文件已损坏：第 2 行有超过 32767 个字符的字段")},
        {"\"" + QByteArray(kSheetMaxCellChars, 'a') + "\"\"\"", 0,
         QStringLiteral("文件已损坏：第 1 行开始的带引号字段超过 32767 个字符（可能缺少结束的引号）")},
        // Columns past the last one a sheet has are not kept.
        {"a" + QByteArray(kSheetMaxCols - 1, ',') + "z,,,y\r\n", kSheetMaxCols, {}},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        TSheetReader r;
        ASSERT_TRUE(r.openForRows(path, 0));
        int lastCol = 0;
        qsizetype firstLen = 0;
        const bool ok = r.readRows([&](const TSheetRow& row) {
            lastCol = row.lastCol();
            firstLen = row.text(1).size();
            return true;
        });
        EXPECT_EQ(ok, c.error.isEmpty()) << c.text.left(20).constData();
        if (ok) {
            EXPECT_EQ(lastCol, c.lastCol);
            EXPECT_EQ(firstLen, c.lastCol == 2 ? kSheetMaxCellChars : 1);
        } else {
            EXPECT_EQ(r.errorText(), c.error);
        }
    }
}

TEST(ReaderBounds, ALegalBigCsvReadsWithMemoryFlat)
{
    TempHome home;
    const QString path = home.file("big.csv");
    int n = 0;
    const int rows = 400000;  // about 24 MB
    WritePieces(path, [&](QByteArray& piece) {
        piece.clear();
        for (int i = 0; i < 10000 && n < rows; ++i, ++n)
            piece += QStringLiteral("张三%1,13%2,\"地址, %1\",备注\r\n").arg(n).arg(n, 9, 10, QLatin1Char('0')).toUtf8();
        return !piece.isEmpty();
    });
    const TChildRun run = RunInChild([&] { return ReadAsImport(path, true); }, 150);
    ExpectBounded(run, QStringLiteral("rows %1 张三%2|13%3|地址, %2").arg(rows).arg(rows - 1).arg(rows - 1, 9, 10, QLatin1Char('0')),
                  "400,000 rows", 120000);
}

TEST(ReaderBounds, TextLinesAsBeforeAndReadOneAtATime)
{
    TempHome home;
    const QString path = home.file("n.txt");
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"\n", {}},
        {"\r\n", {}},
        {"\n\n", {"", ""}},
        {"\nabc", {"", "abc"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {"\xEF\xBB\xBF张三\r\n", {"张三"}},
        // CR LF split across two pieces of the read is one break.
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        QStringList lines;
        ASSERT_TRUE(ReadTextLines(path, lines)) << c.text.left(20).constData();
        EXPECT_EQ(lines, c.lines) << c.text.left(20).constData();
        QStringList one;
        ASSERT_TRUE(ForEachTextLine(path, [&](const QString& l) { return one << l, one.size() < 2; }));
        EXPECT_EQ(one, c.lines.mid(0, 2));
    }
    // CR LF split across two pieces of the read is one break.
    QByteArray split;
    QStringList splitLines;
    while (split.size() + 100 < kCsvReadPiece) {
        split += QByteArray(98, 'q') + "\r\n";
        splitLines << QString(98, u'q');
    }
    splitLines << QString(int(kCsvReadPiece - 1 - split.size()), u'q') << "z";
    split += QByteArray(kCsvReadPiece - 1 - split.size(), 'q') + "\r\nz";
    ASSERT_EQ(split.indexOf('\n', kCsvReadPiece - 1), kCsvReadPiece);
    WritePieces(path, [&, done = false](QByteArray& piece) mutable { return piece = split, !std::exchange(done, true); });
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_EQ(lines, splitLines);

    WriteRepeated(path, "13800138000\n", "9", kTextMaxLineChars + 1, "\n");
    QString error;
    EXPECT_FALSE(ReadTextLines(path, lines, &error));
    EXPECT_EQ(error, TextMsgLineTooLong(2));
    EXPECT_TRUE(lines.isEmpty());
}

namespace {

QByteArray Attributes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += " a" + QByteArray::number(i) + "=\"\"";
    return b;
}

} // namespace

TEST(ReaderBounds, HostileXlsxIsReadOrRefusedInBoundedTimeAndMemory)
{
    TempHome home;
    const QString path = home.file("hostile.xlsx");
    const QString damaged = SheetMsgDamaged();
    const QByteArray oneCell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>张三</t></is></c></row>";
    const struct {
        const char* name;
        TPart sheet, strings;
        QString expected;
    } cases[] = {
        {"blanks inside sheetData", {{}, kXlsxSheetHead + oneCell, " ", 40 * kMB, kXlsxSheetTail}, {}, damaged},
        {"one value of 40 MB", {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\"><v>", "1", 40 * kMB, "</v></c></row>" + kXlsxSheetTail}, {}, damaged},
        {"a value split by comments",
         {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>", "x<!---->", 40 * kMB, "</v></c></row>" + kXlsxSheetTail}, {}, damaged},
        {"a cell longer than a cell holds",
         {{}, kXlsxSheetHead + "<row r=\"2\"><c r=\"B2\" t=\"str\"><v>", "y", kSheetMaxCellChars + 1, "</v></c></row>" + QByteArray(oneCell).replace("\"1\"", "\"3\"").replace("A1", "A3") + kXlsxSheetTail},
         {},
         QStringLiteral("rows 1, 1 too long from 第 2 行第 2 列")},
        {"a tag of many attributes", {{}, kXlsxSheetHead + "<row" + Attributes(40000) + ">", "", 0, "</row>" + kXlsxSheetTail}, {}, damaged},
        {"elements nested without end", {{}, kXlsxSheetHead, "<a>", 30 * kMB, {}}, {}, damaged},
        {"a document type of its own",
         {{}, "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">]>" + kXlsxSheetHead, "", 0, kXlsxSheetTail}, {}, damaged},
        {"10 million empty shared strings",
         {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + kXlsxSheetTail},
         {{}, kXlsxSstHead, "<si/>", 50 * kMB, "</sst>"},
         damaged},
        {"a shared string of 40 MB",
         {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + QByteArray(oneCell).replace("\"1\"", "\"2\"").replace("A1", "A2") + kXlsxSheetTail},
         {{}, kXlsxSstHead + "<si><t>", "z", 40 * kMB, "</t></si></sst>"},
         QStringLiteral("rows 1, 1 too long from 第 1 行第 1 列")},
        {"a row of long texts",
         {{}, kXlsxSheetHead + "<row r=\"1\">", "<c t=\"inlineStr\"><is><t>" + QByteArray(30000, 'w') + "</t></is></c>", 140 * 30037, "</row>" + kXlsxSheetTail},
         {},
         SheetMsgRowTooLong(1)},
        {"a row past the last a sheet has", {{}, kXlsxSheetHead + "<row r=\"1048577\"/>" + oneCell + kXlsxSheetTail}, {}, damaged},
    };
    for (const auto& c : cases) {
        WriteXlsx(path, c.sheet, c.strings);
        ExpectBounded(RunInChild([&] { return ReadAsImport(path); }), c.expected, c.name);
    }
}

// Markup without cells: a few megabytes that inflate to gigabytes of empty
// elements are refused in a moment, however they are compressed.
TEST(ReaderBounds, MarkupWithoutCellsIsRefusedInAMoment)
{
    TempHome home;
    const QString path = home.file("bomb.xlsx");
    const QByteArray lastRow = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>张三</t></is></c></row>" + kXlsxSheetTail;
    const qint64 nearly4GiB = 4290000000LL;
    const struct {
        const char* name;
        TPart sheet, strings;
        bool bomb;
        QString expected;
    } cases[] = {
        {"4 GiB of empty rows and one real row in 6 MB",
         {{}, kXlsxSheetHead, "<row/>", nearly4GiB / 6 * 6, lastRow}, {}, true, SheetMsgDamaged()},
        {"the same markup stored with bzip2",
         {{}, kXlsxSheetHead, "<row/>", 8 * kMB / 6 * 6, lastRow, ZIP_CM_BZIP2}, {}, false, SheetMsgZipMethod()},
        {"4 GiB of empty rows that all name the first",
         {{}, kXlsxSheetHead, "<row r=\"1\"/>", nearly4GiB / 12 * 12, lastRow}, {}, true, SheetMsgMarkup()},
        {"4 GiB of empty elements among the rows", {{}, kXlsxSheetHead, "<x/>", nearly4GiB / 4 * 4, lastRow}, {}, true,
         SheetMsgMarkup()},
        {"250 MiB of empty elements among the shared strings",
         {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + kXlsxSheetTail},
         {{}, kXlsxSstHead + "<si><t>张三</t></si>", "<x/>", 250 * kMB, "</sst>"},
         true,
         SheetMsgMarkup()},
    };
    for (const auto& c : cases) {
        WriteXlsx(path, c.sheet, c.strings, c.bomb);
        ExpectBounded(RunInChild([&] { return ReadAsImport(path); }), c.expected, c.name, 5000);
    }
}

// What spreadsheet programs write around their cells still reads: styled
// blanks, formatted empty rows, text formatted run by run.
TEST(ReaderBounds, MarkupAroundCellsStillReads)
{
    TempHome home;
    const QString path = home.file("styled.xlsx");
    QByteArray blanks, emptyRows, runs, runStrings = kXlsxSstHead;
    for (int r = 1; r <= 40000; ++r) {
        const QByteArray n = QByteArray::number(r);
        blanks += "<row r=\"" + n + "\" spans=\"1:21\" ht=\"15\"><c r=\"A" + n + "\" s=\"2\"><v>1380013" + n +
                  "</v></c>";
        for (int c = 2; c <= 21; ++c)
            blanks += "<c r=\"" + SheetColumnName(c).toLatin1() + n + "\" s=\"3\"/>";
        blanks += "</row>";
    }
    for (int r = 1; r <= 300000; ++r)
        emptyRows += "<row r=\"" + QByteArray::number(r) + "\" ht=\"20.25\" customHeight=\"1\"/>";
    emptyRows += "<row r=\"300001\"><c r=\"A300001\" t=\"inlineStr\"><is><t>张三</t></is></c></row>";
    for (int i = 0; i < 10000; ++i) {
        runStrings += "<si>";
        for (int k = 0; k < 20; ++k)
            runStrings += "<r><rPr><b/><sz val=\"11\"/><color rgb=\"FFFF0000\"/><rFont val=\"宋体\"/><family val=\"3\"/>"
                          "<charset val=\"134\"/><scheme val=\"minor\"/></rPr><t>字</t></r>";
        runStrings += "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>";
        runs += "<row r=\"" + QByteArray::number(i + 1) + "\"><c r=\"A" + QByteArray::number(i + 1) + "\" t=\"s\"><v>" +
                QByteArray::number(i) + "</v></c></row>";
    }
    const struct {
        const char* name;
        QByteArray sheet, strings;
        bool pastFreeMarkup;
        QString expected;
    } cases[] = {
        {"40,000 rows of a value and 20 styled blanks", blanks, {}, true, QStringLiteral("rows 40000 138001340000||")},
        {"300,000 formatted empty rows before a cell", emptyRows, {}, false, QStringLiteral("rows 1 张三||")},
        {"10,000 strings formatted character by character", runs, runStrings + "</sst>", true,
         QStringLiteral("rows 10000 %1||").arg(QString(20, u'字'))},
    };
    for (const auto& c : cases) {
        if (c.pastFreeMarkup)
            ASSERT_GT(std::max(c.sheet.size(), c.strings.size()), kSheetFreeMarkupBytes) << c.name << ": too small to show it";
        WriteXlsx(path, {{}, kXlsxSheetHead + c.sheet + kXlsxSheetTail}, {{}, c.strings.isEmpty() ? kXlsxSstHead + "</sst>" : c.strings});
        ExpectBounded(RunInChild([&] { return ReadAsImport(path, true); }, 60), c.expected, c.name, 30000);
    }
}

TEST(ReaderBounds, ALegalBigXlsxReads)
{
    TempHome home;
    const QString path = home.file("big.xlsx");
    const int rows = 60000;
    QByteArray sst = kXlsxSstHead;
    QByteArray sheet = kXlsxSheetHead;
    for (int i = 1; i <= rows; ++i) {
        sst += "<si><t>联系人" + QByteArray::number(i) + "</t></si>";
        sheet += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) + "\" t=\"s\"><v>" +
                 QByteArray::number(i - 1) + "</v></c><c r=\"B" + QByteArray::number(i) + "\"><v>1380000" +
                 QByteArray::number(i) + "</v></c><c r=\"C" + QByteArray::number(i) +
                 "\" t=\"inlineStr\"><is><r><t>备</t></r><r><t>注</t></r></is></c></row>";
    }
    WriteXlsx(path, {{}, sheet + kXlsxSheetTail}, {{}, sst + "</sst>"});
    const TChildRun run = RunInChild([&] { return ReadAsImport(path, true); }, 150);
    ExpectBounded(run, QStringLiteral("rows %1 联系人%1|1380000%1|备注").arg(rows), "60,000 rows", 120000);
}

// A read long enough to notice pumps the reader's hook all along: the longest
// stretch without a pump (from the start, between pumps, to the end) is short.
TEST(ReaderPump, EveryLongReadPumpsAllAlong)
{
    TempHome home;
    const QByteArray csvRow = "张三,13800138000,\"地址, 一号\",备注\r\n";
    const QByteArray xlsxRow =
        "<row><c t=\"inlineStr\"><is><t>张三</t></is></c><c><v>13800138000</v></c><c t=\"str\"><v>备注</v></c></row>";
    const struct {
        const char* name;
        QString file;
        std::function<void(const QString&)> write;
    } cases[] = {
        {"csv", home.file("pump.csv"), [&](const QString& p) { WriteRepeated(p, "", csvRow, csvRow.size() * 1000000); }},
        {"xlsx", home.file("pump.xlsx"),
         [&](const QString& p) { WriteXlsx(p, {{}, kXlsxSheetHead, xlsxRow, xlsxRow.size() * 200000, kXlsxSheetTail}); }},
    };
    for (const auto& c : cases) {
        c.write(c.file);
        // The stretches are the reader's own work, on the thread's processor clock.
        const qint64 start = ThreadCpuMs();
        qint64 last = 0, longest = 0;
        int pumps = 0;
        TSheetReader r;
        r.setPump([&] {
            const qint64 now = ThreadCpuMs() - start;
            longest = std::max(longest, now - last);
            last = now;
            ++pumps;
        });
        ASSERT_TRUE(r.open(c.file, TSheetLoad::Head)) << c.name;
        int rows = 0;
        ASSERT_TRUE(r.readRows([&](const TSheetRow&) { return ++rows, true; })) << c.name;
        const qint64 total = ThreadCpuMs() - start;
        longest = std::max(longest, total - last);
        EXPECT_GE(rows, 200000) << c.name;
        EXPECT_LT(longest, std::min<qint64>(500, total / 4)) << c.name << ": " << pumps << " pumps in " << total << " ms";
    }
}

// One bound of a cell's text for every source of a text: a formula's result
// (openpyxl's =C2&C2, stored without a result), a shared string of 5 million
// characters, an inline text. Each cell past it reads as empty, is counted
// and named, and the rest of the file is read.
TEST(ReaderBounds, TextsPastACellsLengthAreSaidAndTheRestRead)
{
    TempHome home;
    const QString path = home.file("long.xlsx");
    const QByteArray half(20000, 'h');
    const QByteArray last = "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>李四</t></is></c></row>";
    const struct {
        const char* name;
        TPart sheet, strings;
        QString expected;
    } cases[] = {
        {"a formula joining two halves",
         {{}, kXlsxSheetHead + XlsxRows({{{"A", "张三"}, {"B", "=C1&C1"}, {"C", half}}}) + last + kXlsxSheetTail},
         {},
         QStringLiteral("rows 3 李四||, 1 too long from 第 1 行第 2 列")},
        {"a formula within the length",
         {{}, kXlsxSheetHead + XlsxRows({{{"A", "张三"}, {"B", "=C1&\"x\""}, {"C", half}}}) + last + kXlsxSheetTail},
         {},
         QStringLiteral("rows 3 李四||")},
        {"a shared string of 5 million characters",
         {{}, kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>" + last +
                  kXlsxSheetTail},
         {{}, kXlsxSstHead + "<si><t>", "长", 5000000 * 3, "</t></si><si><t>张三</t></si></sst>"},
         QStringLiteral("rows 3 李四||, 1 too long from 第 1 行第 2 列")},
        {"an inline text past the length",
         {{}, kXlsxSheetHead + "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>" + QByteArray(kSheetMaxCellChars + 1, 'i') +
                  "</t></is></c></row>" + last + kXlsxSheetTail},
         {},
         QStringLiteral("rows 1 李四||, 1 too long from 第 2 行第 3 列")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteXlsx(path, c.sheet, c.strings)) << c.name;
        ExpectBounded(RunInChild([&] { return ReadAsImport(path, true); }, 60), c.expected, c.name);
    }
}

// Real templates are no damage: a LibreOffice template whose 150,000 rows
// are formatted (each row with its dozen attributes) around 20 contacts,
// and an XlsxWriter sheet of 300,000 rows of 6 bordered empty cells, read
// their contacts; the markup they are made of costs little to pass.
TEST(ReaderBounds, TemplatesOfRealWritersRead)
{
    TempHome home;
    const QString path = home.file("template.xlsx");
    auto contact = [](int r) {
        const QByteArray n = QByteArray::number(r);
        return "<c r=\"A" + n + "\" s=\"1\" t=\"inlineStr\"><is><t>联系人" + n + "</t></is></c><c r=\"B" + n +
               "\" s=\"1\" t=\"n\"><v>" + QByteArray::number(13800000000LL + r) + "</v></c>";
    };
    QByteArray office, writer;
    for (int r = 1; r <= 150021; ++r) {
        const QByteArray n = QByteArray::number(r);
        office += "<row r=\"" + n + "\" s=\"2\" customFormat=\"true\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                  "outlineLevel=\"0\" collapsed=\"false\"";
        office += r >= 2 && r <= 21 ? ">" + contact(r) + "</row>" : QByteArray("/>");
    }
    for (int r = 1; r <= 300000; ++r) {
        const QByteArray n = QByteArray::number(r);
        writer += "<row r=\"" + n + "\" spans=\"1:6\">";
        if (r <= 20)
            writer += contact(r);
        for (char col = r <= 20 ? 'C' : 'A'; col <= 'F'; ++col)
            writer += "<c r=\"" + QByteArray(1, col) + n + "\" s=\"1\"/>";
        writer += "</row>";
    }
    const struct {
        const char* name;
        QByteArray rows;
        QString expected;
    } cases[] = {
        {"LibreOffice, 150,000 formatted rows", office, QStringLiteral("rows 20 联系人21|13800000021|")},
        {"XlsxWriter, 300,000 rows of bordered blanks", writer, QStringLiteral("rows 20 联系人20|13800000020|")},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.rows.size(), kSheetFreeMarkupBytes) << c.name << ": too small to show it";
        ASSERT_TRUE(WriteXlsx(path, {{}, kXlsxSheetHead + c.rows + kXlsxSheetTail})) << c.name;
        ExpectBounded(RunInChild([&] { return ReadAsImport(path, true); }, 60), c.expected, c.name, 30000);
    }
}

// Rows stored bottom up are read in the order of their numbers, as
// LibreOffice reads them; a row stored twice is damage.
TEST(ReaderBounds, RowsStoredInAnyOrderReadInOrder)
{
    TempHome home;
    const QString path = home.file("order.xlsx");
    auto row = [](int r, const char* text) {
        const QByteArray n = QByteArray::number(r);
        return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + QByteArray(text) + "</t></is></c><c r=\"B" +
               n + "\"><f>A" + n + "&amp;\"!\"</f><v/></c></row>";
    };
    const struct {
        const char* name;
        QByteArray rows;
        QString expected;
    } cases[] = {
        {"descending", row(3, "王五") + row(2, "李四") + row(1, "张三"), QStringLiteral("张三!,李四!,王五!")},
        {"mixed", row(2, "李四") + row(3, "王五") + row(1, "张三"), QStringLiteral("张三!,李四!,王五!")},
        {"a row twice", row(2, "李四") + row(1, "张三") + row(2, "李四"), SheetMsgDamaged()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteXlsx(path, {{}, kXlsxSheetHead + c.rows + kXlsxSheetTail})) << c.name;
        for (const TSheetLoad load : {TSheetLoad::Head, TSheetLoad::Whole}) {
            TSheetReader r;
            QStringList got;
            const bool ok = r.open(path, load) && r.readRows([&](const TSheetRow& row) {
                got << row.text(2);
                return true;
            });
            EXPECT_EQ(ok ? got.join(u',') : r.errorText(), c.expected) << c.name;
            if (ok)
                EXPECT_EQ(r.text(1, 1), QStringLiteral("张三")) << c.name;
        }
    }
}
