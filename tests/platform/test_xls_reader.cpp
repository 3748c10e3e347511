// The .xls reader on the layouts other writers use and on files built to
// hurt it: long texts continued over records, rows out of order, formula
// nets, the bounds every reader shares, LibreOffice's stored booleans and
// dates a date system cannot show. Each file is read as the imports read
// it: a preview of its head, then every row streamed.
#include "BiffBook.h"
#include "ChildRun.h"
#include "CpuClock.h"
#include "TempHome.h"
#include "platform/SheetReader.h"
#include "platform/SheetReaderSource.h"
#include "platform/XlsFormula.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <numeric>
#include <iostream>
#include <random>
#include <gtest/gtest.h>

namespace {

constexpr quint16 kLabel = 0x0204, kRString = 0x00D6, kString = 0x0207, kContinue = 0x003C, kLabelSst = 0x00FD,
                  kSst = 0x00FC, kNumber = 0x0203, kXf = 0x00E0, kDateMode = 0x0022;

// Read as the contact import reads: the head previewed, then every row of
// the first sheet streamed to row. Empty when it read, else what it said.
QString ReadAsImport(const QString& path, const std::function<void(const TSheetRow&)>& row, TSheetReader* last = nullptr)
{
    TSheetReader preview;
    if (!preview.open(path, TSheetLoad::Head))
        return preview.errorText();
    TSheetReader own;
    TSheetReader& r = last ? *last : own;
    if (!r.openForRows(path, 0))
        return r.errorText();
    if (!r.readRows([&](const TSheetRow& got) {
            row(got);
            return true;
        }))
        return r.errorText();
    return QString();
}

// The same text as Excel lays it: whole characters in each record, each
// CONTINUE holding characters starting with the flags byte of their width.
QByteArray CutFlagged(quint16 type, const QByteArray& before, const QString& text, bool wide, const QByteArray& after)
{
    const int width = wide ? 2 : 1;
    auto chars = [&](const QString& t) { return wide ? Utf16(t) : t.toLatin1(); };
    const QByteArray head = before + U16(quint16(text.size())) + char(wide ? 1 : 0);
    const qsizetype fit = (kMaxRecord - head.size()) / width;
    QList<QByteArray> data{head + chars(text.left(fit))};
    for (qsizetype at = fit; at < text.size(); at += (kMaxRecord - 1) / width)
        data << char(wide ? 1 : 0) + chars(text.mid(at, (kMaxRecord - 1) / width));
    // The runs after the text, in the last record or one of their own.
    if (data.last().size() + after.size() <= kMaxRecord)
        data.last() += after;
    else
        data << after;
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); ++i)
        out += Rec(i == 0 ? type : kContinue, data[i]);
    return out;
}

// The sizes of the records in a stream piece.
QList<int> RecordSizes(const QByteArray& records)
{
    QList<int> out;
    for (qsizetype at = 0; at + 4 <= records.size();) {
        const int n = quint8(records[at + 2]) | (quint8(records[at + 3]) << 8);
        out << n;
        at += 4 + n;
    }
    return out;
}

}  // namespace

// Texts of cell records longer than one record, in the layouts writers use:
// Gnumeric's RSTRING going on with the bare bytes (a character cut at the
// record's end, its font run after the text), the same for LABEL and a
// formula's STRING, and Excel's layout with a flags byte at each CONTINUE.
TEST(XlsContinues, CellTextsInTheLayoutsWritersUse)
{
    TempHome home;
    const QString memo = MixedMemo(10000);
    ASSERT_EQ(memo.size(), 10000);
    const QString latin = QString(9000, u'x') + QStringLiteral("end");
    // 一 is U+4E00: its first byte 0 reads as a flags byte where none is.
    const QString atBoundary = QString((kMaxRecord - 9) / 2, u'中') + QStringLiteral("一二三") + QString(3000, u'四');
    const QByteArray run = U16(1) + U16(0) + U16(5);  // one font run
    const QByteArray textFormula = Formula(0, 2, 0, FormulaSpecial(0, 0));
    const struct {
        const char* name;
        QByteArray records;
        QString text;
        QList<int> sizes;  // of the cell's records, where the layout is the point
    } cases[] = {
        {"Gnumeric's RSTRING: 8,224 + 8,224 + 3,567 bytes, no flags byte, a character cut",
         CutRecords(kRString, Cell(0, 2, 0) + Wide(memo) + run, {kMaxRecord}), memo, {8224, 8224, 3567}},
        {"LABEL going on without a flags byte, a character cut",
         CutRecords(kLabel, Cell(0, 2, 0) + Wide(memo), {kMaxRecord}), memo, {}},
        {"LABEL going on without a flags byte at a character's end, the next one 一",
         CutRecords(kLabel, Cell(0, 2, 0) + Wide(atBoundary), {kMaxRecord}), atBoundary, {}},
        {"8-bit LABEL going on without a flags byte", CutRecords(kLabel, Cell(0, 2, 0) + Narrow(latin.toLatin1()), {kMaxRecord}),
         latin, {}},
        {"a formula's STRING going on without a flags byte",
         textFormula + CutRecords(kString, Wide(memo), {kMaxRecord}), memo, {}},
        {"RSTRING as Excel lays it: a flags byte at each CONTINUE, the run after",
         CutFlagged(kRString, Cell(0, 2, 0), memo, true, run), memo, {}},
        {"a formula's STRING as Excel lays it", textFormula + CutFlagged(kString, {}, memo, true, {}), memo, {}},
    };
    for (const auto& c : cases) {
        if (!c.sizes.isEmpty())
            ASSERT_EQ(RecordSizes(c.records), c.sizes) << c.name;
        const QByteArray cells = Rec(kLabel, Cell(0, 0, 0) + Wide(QStringLiteral("张三"))) + c.records +
                                 Rec(kLabel, Cell(1, 0, 0) + Wide(QStringLiteral("李四"))) +
                                 Rec(kLabel, Cell(1, 2, 0) + Narrow("next"));
        const QString path = WriteBook(home, "continued.xls", 0x0600, cells);
        QString got, name, after;
        const QString said = ReadAsImport(path, [&](const TSheetRow& row) {
            if (row.row() == 1) {
                got = row.text(3);
                name = row.text(1);
            } else if (row.row() == 2) {
                after = row.text(3);
            }
        });
        ASSERT_EQ(said.toStdString(), "") << c.name;
        EXPECT_EQ(got.size(), c.text.size()) << c.name;
        EXPECT_TRUE(got == c.text) << c.name;
        EXPECT_EQ(name, QStringLiteral("张三")) << c.name;
        EXPECT_EQ(after, QStringLiteral("next")) << c.name;
    }
    // Either layout cut short is damaged, not read short.
    for (const QByteArray& cut : {CutRecords(kRString, Cell(0, 2, 0) + Wide(memo) + run, {kMaxRecord}),
                                  CutFlagged(kRString, Cell(0, 2, 0), memo, true, run)}) {
        const QString path = WriteBook(home, "cut.xls", 0x0600, cut.left(cut.size() - 4 - RecordSizes(cut).last()));
        EXPECT_EQ(ReadAsImport(path, [](const TSheetRow&) {}), SheetMsgDamaged());
    }
}

// Rows out of order are held by what their records hold: 40,000 cells naming
// one shared string of a cell's full length, in shuffled rows, read within
// 300 MB (they took 2.6 GB as copies); a longer string than a cell holds
// reads as empty in every cell naming it, each said, as in every reader.
TEST(XlsBounds, RowsOutOfOrderKeepTheirSharedStringsIndex)
{
    TempHome home;
    const struct {
        const char* name;
        int length;
        bool read;
    } cases[] = {
        {"a string of 32,767 characters", kSheetMaxCellChars, true},
        {"a string of 65,535 characters", 65535, false},
    };
    for (const auto& c : cases) {
        const QString text = QString(c.length, u'长');
        // The string table: the characters, with a flags byte at each CONTINUE.
        QByteArray sst = U32(40000) + U32(1) + U16(quint16(c.length)) + char(1);
        QByteArray strings;
        qsizetype at = 0;
        const qsizetype first = (kMaxRecord - sst.size()) / 2;
        strings += Rec(kSst, sst + Utf16(text.left(first)));
        for (at = first; at < text.size(); at += (kMaxRecord - 1) / 2)
            strings += Rec(kContinue, char(1) + Utf16(text.mid(at, (kMaxRecord - 1) / 2)));
        QList<int> rows(40000);
        std::iota(rows.begin(), rows.end(), 0);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(48));
        QByteArray cells;
        for (int r : rows)
            cells += Rec(kLabelSst, Cell(r, 0, 0) + U32(0));
        const QString path = WriteBook(home, "shuffled.xls", 0x0600, cells, strings);
        ASSERT_LT(QFileInfo(path).size(), 720 * 1024) << c.name;
        const TChildRun run = RunInChild([&] {
            int n = 0, right = 0, last = 0, ordered = 0;
            const QString said = ReadAsImport(path, [&](const TSheetRow& row) {
                ++n;
                ordered += row.row() > last;
                last = row.row();
                right += row.text(1).size() == c.length && row.text(1).startsWith(u'长');
            });
            if (!said.isEmpty())
                return said;
            return QStringLiteral("rows %1, %2 whole, %3 in order").arg(n).arg(right).arg(ordered);
        });
        ASSERT_TRUE(run.finished) << c.name << ": the reader did not end by itself";
        EXPECT_EQ(run.outcome, c.read ? QStringLiteral("rows 40000, 40000 whole, 40000 in order")
                                      : QStringLiteral("rows 0, 0 whole, 0 in order"))
            << c.name;
        EXPECT_LT(run.peakGrowthMB, 300) << c.name;
        EXPECT_LT(run.cpuMs, 10000) << c.name;
    }
}

// One bound for every reader: 32,767 characters a cell, 4 Mi a row. A cell
// past it reads as empty, counted and named, and the rest is read; a row
// past it refuses the file, the message naming the row.
TEST(XlsBounds, CellTextsAndRowsAsEveryReaderBoundsThem)
{
    TempHome home;
    const QString atLimit(kSheetMaxCellChars, u'满');
    const QString past = atLimit + u'x';
    // Full cells in row 3; rows out of order when a cell of row 5 comes first.
    auto wideRow = [](int cells, bool ordered) {
        QByteArray out = ordered ? QByteArray() : Rec(kNumber, Cell(4, 0, 0) + F64(5));
        for (int i = 0; i < cells; ++i)
            out += CutRecords(kLabel, Cell(2, i, 0) + Narrow(QByteArray(kSheetMaxCellChars, 'a')), {kMaxRecord});
        return out;
    };
    // 128 full cells are 4,194,176 characters, 129 pass 4 Mi.
    const int full = int(kSheetMaxRowChars / kSheetMaxCellChars);
    // A cell of its own after the long one: the rest of the sheet is read.
    const QByteArray after = Rec(kNumber, Cell(6, 0, 0) + F64(7));
    const struct {
        const char* name;
        quint16 version;
        QByteArray cells;
        QString said;
        QStringList longCells;
    } cases[] = {
        {"LABEL at the limit", 0x0600, CutRecords(kLabel, Cell(1, 1, 0) + Wide(atLimit), {kMaxRecord}), QString(), {}},
        {"LABEL past it", 0x0600, CutRecords(kLabel, Cell(1, 1, 0) + Wide(past), {kMaxRecord}), QString(),
         {"第 2 行第 2 列"}},
        {"RSTRING past it, Excel's layout", 0x0600, CutFlagged(kRString, Cell(1, 1, 0), past, true, U16(0)), QString(),
         {"第 2 行第 2 列"}},
        {"a formula's STRING past it", 0x0600,
         Formula(3, 4, 0, FormulaSpecial(0, 0)) + CutFlagged(kString, {}, past, true, {}), QString(), {"第 4 行第 5 列"}},
        {"BIFF5 LABEL past it", 0x0500,
         CutRecords(kLabel, Cell(1, 1, 0) + U16(kSheetMaxCellChars + 1) + QByteArray(kSheetMaxCellChars + 1, 'b'), {2080}),
         QString(), {"第 2 行第 2 列"}},
        {"a row of 128 full cells", 0x0600, wideRow(full, true), QString(), {}},
        {"a row of 129 full cells", 0x0600, wideRow(full + 1, true), SheetMsgRowTooLong(3), {}},
        {"a row of 129 full cells among rows out of order", 0x0600, wideRow(full + 1, false), SheetMsgRowTooLong(3), {}},
    };
    for (const auto& c : cases) {
        const QString path = WriteBook(home, "bounds.xls", c.version, Rec(kNumber, Cell(0, 0, 0) + F64(1)) + c.cells + after);
        qint64 chars = 0;
        QString last;
        TSheetReader r;
        const QString said = ReadAsImport(path, [&](const TSheetRow& row) {
            for (int col : row.columns())
                chars += row.text(col).size();
            last = row.text(1);
        }, &r);
        EXPECT_EQ(said, c.said) << c.name;
        if (!c.said.isEmpty())
            continue;
        EXPECT_EQ(r.longTextCellNames(), c.longCells) << c.name;
        EXPECT_EQ(r.longTextCells(), c.longCells.size()) << c.name;
        EXPECT_EQ(last, QStringLiteral("7")) << c.name;
        if (c.longCells.isEmpty())
            EXPECT_GE(chars, kSheetMaxCellChars) << c.name;
        else
            EXPECT_LT(chars, 100) << c.name;
    }
    // A shared string past a cell's length: said where a cell takes it, the
    // rest read; one no cell takes is not said.
    const QByteArray sst = CutFlagged(kSst, U32(2) + U32(2), QString(kSheetMaxCellChars + 1, u'b'), false,
                                      U16(2) + char(0) + QByteArray("ok"));
    for (const bool used : {true, false}) {
        const QByteArray cells = Rec(kLabelSst, Cell(0, 0, 0) + U32(1)) +
                                 (used ? Rec(kLabelSst, Cell(1, 2, 0) + U32(0)) : QByteArray()) + after;
        const QString path = WriteBook(home, "sst.xls", 0x0600, cells, sst);
        QStringList texts;
        TSheetReader r;
        EXPECT_EQ(ReadAsImport(path, [&](const TSheetRow& row) { texts << row.text(1) + u'|' + row.text(3); }, &r),
                  QString()) << used;
        EXPECT_EQ(texts.first(), QStringLiteral("ok|")) << used;
        EXPECT_EQ(texts.last(), QStringLiteral("7|")) << used;
        EXPECT_EQ(r.longTextCellNames(), used ? QStringList{"第 2 行第 3 列"} : QStringList()) << used;
    }
}

// LibreOffice stores FALSE as the result of some formulas whose result is a
// text: those read as their text, as LibreOffice shows them. A stored boolean
// of a formula that gives one stands.
TEST(XlsLibreOffice, StoredBooleansOfTextFormulasReadAsTheirText)
{
    TempHome home;
    const QByteArray tTrue("\x1D\x01", 2);
    const QByteArray stored0 = FormulaSpecial(1, 0), stored1 = FormulaSpecial(1, 1);
    const QByteArray joined = TStr("A") + TInt(1) + kJoin + tTrue + kJoin + TNum(2.5) + kJoin;
    const struct {
        const char* name;
        QByteArray records;
        const char* text;
    } cases[] = {
        {"=\"A\"&1&TRUE&2.5 stored as FALSE", Formula(0, 1, 0, stored0, joined), "A112.5"},
        {"CONCATENATE stored as FALSE", Formula(0, 1, 0, stored0, TStr("号") + TRef(0, 0) + TFuncVar(2, 336)), "号5"},
        {"filled down, its shared formula after the cell",
         Formula(0, 1, 0, stored0, TExp(0, 1)) + SharedFormula(0, 0, 1, 1, TRefN(0, -1) + TStr("x") + kJoin), "5x"},
        {"=1>0 stored as TRUE", Formula(0, 1, 0, stored1, TInt(1) + TInt(0) + kGt), "TRUE"},
        {"IF giving FALSE", Formula(0, 1, 0, stored0, TIf(TRef(0, 0) + TInt(9) + kGt, tTrue, QByteArray("\x1D\x00", 2))),
         "FALSE"},
    };
    for (const auto& c : cases) {
        const QString path = WriteBook(home, "bool.xls", 0x0600, Rec(kNumber, Cell(0, 0, 0) + F64(5)) + c.records);
        QString got;
        TSheetReader r;
        ASSERT_EQ(ReadAsImport(path, [&](const TSheetRow& row) { got = row.text(2); }, &r), QString()) << c.name;
        EXPECT_EQ(got, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(r.unknownCells(), 0) << c.name;
    }
}

// A date before the first day of the file's date system (or a negative time)
// has nothing to show: it is read as no date and said with the cells whose
// value is not known; a formula reading it takes its number.
TEST(XlsDates, DatesTheSystemCannotShowAreNoDateAndSaid)
{
    TempHome home;
    QByteArray formats;
    for (quint16 fmt : {0, 14, 20})  // General, a date, a time
        formats += Rec(kXf, U16(0) + U16(fmt) + QByteArray(16, '\0'));
    QByteArray cells = Rec(kNumber, Cell(0, 0, 1) + F64(-1401)) + Rec(kNumber, Cell(0, 1, 1) + F64(0)) +
                       Rec(kNumber, Cell(0, 2, 1) + F64(1)) +
                       Formula(0, 3, 0, kStoredZero, TRef(0, 0) + TStr("天") + kJoin) +
                       Formula(0, 4, 1, kStoredZero, TRef(0, 0)) + Rec(kNumber, Cell(0, 5, 2) + F64(-0.5)) +
                       Rec(kNumber, Cell(0, 6, 2) + F64(0.5));
    const struct {
        const char* name;
        bool date1904;
        QStringList texts;
        QStringList unknown;
    } cases[] = {
        {"1904 system", true, {"", "1904-01-01", "1904-01-02", "-1401天", "", "", "12:00:00"},
         {"S!A1", "S!E1", "S!F1"}},
        {"1900 system", false, {"", "1899-12-31", "1900-01-01", "-1401天", "", "", "12:00:00"},
         {"S!A1", "S!E1", "S!F1"}},
    };
    for (const auto& c : cases) {
        const QByteArray globals = (c.date1904 ? Rec(kDateMode, U16(1)) : QByteArray()) + formats;
        const QString path = WriteBook(home, "dates.xls", 0x0600, cells, {}, QStringLiteral("S"), globals);
        QStringList got;
        TSheetReader r;
        ASSERT_EQ(ReadAsImport(path, [&](const TSheetRow& row) {
                      for (int col = 1; col <= 7; ++col)
                          got << row.text(col);
                  }, &r),
                  QString())
            << c.name;
        EXPECT_EQ(got, c.texts) << c.name;
        EXPECT_EQ(r.unknownCells(), c.unknown.size()) << c.name;
        EXPECT_EQ(r.unknownCellNames(), c.unknown) << c.name;
    }
}

namespace {

// Formulas in layers, as LibreOffice stores them (0 for a text result): each
// cell of a layer joins a cell of the layer below, the fillers and the cell
// to its right below; the last layer reads texts. Also what each cell shows
// ("" for a text past a cell's limit, an error).
struct TLayers {
    QByteArray cells;
    QVector<QStringList> shows;
};
TLayers LayeredNet(int layers, int width, const QString& filler, int fillers)
{
    TLayers net;
    net.shows.resize(layers + 1);
    for (int i = 0; i < width; ++i) {
        const QString t(1, QChar(u'A' + i % 26));
        net.shows[layers] << t;
        net.cells += Rec(kLabel, Cell(layers, i, 0) + Wide(t));
    }
    QByteArray cells;
    for (int layer = layers - 1; layer >= 0; --layer) {
        for (int i = 0; i < width; ++i) {
            const int right = (i + 1) % width;
            QByteArray t = TRef(layer + 1, i);
            for (int k = 0; k < fillers; ++k)
                t += TStr(filler) + kJoin;
            t += TRef(layer + 1, right) + kJoin;
            cells = Formula(layer, i, 0, kStoredZero, t) + cells;
            const QString& a = net.shows[layer + 1][i];
            const QString& b = net.shows[layer + 1][right];
            const bool error = a.isEmpty() || b.isEmpty() ||
                               a.size() + b.size() + filler.size() * fillers > kSheetMaxCellChars;
            net.shows[layer] << (error ? QString() : a + filler.repeated(fillers) + b);
        }
    }
    net.cells = cells + net.cells;
    return net;
}

// What a read in a child showed of the cells expected: how many as a
// spreadsheet shows them, how many empty in place of a value (and how many
// cells the reader said it could not know), how many otherwise; the time of
// each pass (the preview, the rows) and the peak memory.
struct TShown {
    QString error;
    int right = 0, empty = 0, unknown = 0, wrong = 0;
    qint64 previewMs = 0, rowsMs = 0, peakMB = 0;
};
TShown ReadShows(const QString& path, const QVector<QStringList>& shows)
{
    const TChildRun run = RunInChild([&] {
        // Each pass's work, on the processor clock a loaded machine leaves alone.
        qint64 start = ThreadCpuMs();
        TSheetReader preview;
        if (!preview.open(path, TSheetLoad::Head))
            return QStringLiteral("error ") + preview.errorText();
        const qint64 first = ThreadCpuMs() - start;
        start = ThreadCpuMs();
        TSheetReader r;
        QVector<QStringList> got(shows.size());
        if (!r.openForRows(path, 0) || !r.readRows([&](const TSheetRow& row) {
                const int at = row.row() - 1;
                if (at < got.size())
                    for (int c = 0; c < shows[at].size(); ++c)
                        got[at] << row.text(c + 1);
                return true;
            }))
            return QStringLiteral("error ") + r.errorText();
        const qint64 second = ThreadCpuMs() - start;
        int right = 0, empty = 0, wrong = 0;
        for (int row = 0; row < shows.size(); ++row)
            for (int c = 0; c < shows[row].size(); ++c) {
                const QString g = got[row].value(c);
                (g == shows[row][c] ? right : g.isEmpty() ? empty : wrong)++;
            }
        return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(right).arg(empty).arg(r.unknownCells()).arg(wrong).arg(first).arg(second);
    }, 120);
    TShown out;
    if (!run.finished) {
        out.error = QStringLiteral("did not end");
    } else if (run.outcome.startsWith(QLatin1String("error "))) {
        out.error = run.outcome.mid(6);
    } else {
        const QStringList n = run.outcome.split(u' ');
        out.right = n.value(0).toInt();
        out.empty = n.value(1).toInt();
        out.unknown = n.value(2).toInt();
        out.wrong = n.value(3).toInt();
        out.previewMs = n.value(4).toLongLong();
        out.rowsMs = n.value(5).toLongLong();
    }
    out.peakMB = run.peakGrowthMB;
    return out;
}

void ExpectWithin10s(const TShown& got, const char* name)
{
    EXPECT_EQ(got.error.toStdString(), "") << name;
    EXPECT_EQ(got.wrong, 0) << name;
    EXPECT_LE(got.empty, got.unknown) << name << ": every cell left empty is said";
    EXPECT_LT(got.previewMs, 10000) << name;
    EXPECT_LT(got.rowsMs, 10000) << name;
    EXPECT_LT(got.peakMB, 300) << name;
}

}  // namespace

// Nets of formulas deeper than any bound of following: each formula is
// worked out once, so a 4.9 MB net of 70 layers x 250 reads every value
// within 10 s a pass, and a net built to need more work than any file should
// ends within the budget, what it could not work out said, nothing wrong.
TEST(XlsFormulaNets, NetsAreReadWithinTheirWork)
{
    TempHome home;
    const struct {
        const char* name;
        TLayers net;
        qint64 minBytes;
    } cases[] = {
        {"70 layers x 250, each joining two cells below and 60 empty texts", LayeredNet(70, 250, QString(), 60),
         4800 * 1000},
        {"70 layers x 100 joining 60 spaces", LayeredNet(70, 100, QStringLiteral(" "), 60), 1900 * 1000},
    };
    for (const auto& c : cases) {
        const QString path = WriteBook(home, "net.xls", 0x0600, c.net.cells);
        ASSERT_GT(QFileInfo(path).size(), c.minBytes) << c.name;
        const TShown got = ReadShows(path, c.net.shows);
        ExpectWithin10s(got, c.name);
        EXPECT_EQ(got.unknown, 0) << c.name;
        std::cout << c.name << ": " << got.previewMs << " + " << got.rowsMs << " ms, " << got.peakMB << " MB\n";
    }
    // 17,000 formulas each joining a 16,000-character text with 120 spaces
    // would build 33 G characters: the budget ends the work, the rest is said.
    QByteArray heavy = Rec(kLabel, Cell(0, 0, 0) + Narrow(QByteArray(16000, 'x')));
    QByteArray joins = TRef(0, 0);
    for (int k = 0; k < 120; ++k)
        joins += TStr(QStringLiteral(" ")) + kJoin;
    QVector<QStringList> shows(171);
    shows[0] << QString(16000, u'x');
    for (int row = 1; row <= 170; ++row)
        for (int col = 0; col < 100; ++col) {
            heavy += Formula(row, col, 0, kStoredZero, joins);
            shows[row] << QString(16000, u'x') + QString(120, u' ');
        }
    const QString path = WriteBook(home, "heavy.xls", 0x0600, heavy);
    const TShown got = ReadShows(path, shows);
    ExpectWithin10s(got, "heavy");
    EXPECT_EQ(got.empty, got.unknown);
    EXPECT_GT(got.unknown, 10000);
    EXPECT_GT(got.right, 100);
    std::cout << "heavy: " << got.right << " right, " << got.unknown << " unknown, " << got.previewMs << " + "
              << got.rowsMs << " ms, " << got.peakMB << " MB\n";
}

// A chain any spreadsheet resolves resolves here whatever its order: 30,000
// bare references laid out shuffled, each reading the next, all read their
// text within 10 s; the shuffled cycles and what reads them are not known
// and said, nothing else.
TEST(XlsFormulaNets, ShuffledChainsResolveAndOnlyCyclesAreUnknown)
{
    TempHome home;
    const int n = 30000;
    QList<int> rows(n + 1);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(30000));
    // Chain step k lives at rows[k]; step 0 is the text.
    QVector<QByteArray> at(n + 1);
    at[rows[0]] = Rec(kLabel, Cell(rows[0], 0, 0) + Wide(QStringLiteral("链尾")));
    for (int k = 1; k <= n; ++k)
        at[rows[k]] = Formula(rows[k], 0, 0, kStoredZero, TRef(rows[k - 1], 0));
    // Column B: a cycle of 5,000 shuffled the same way, a cell reading it, and one reading the chain.
    const int cycle = 5000;
    for (int k = 0; k < cycle; ++k)
        at[rows[k]] += Formula(rows[k], 1, 0, kStoredZero, TRef(rows[(k + 1) % cycle], 1) + TStr("") + kJoin);
    at[rows[cycle]] += Formula(rows[cycle], 1, 0, kStoredZero, TRef(rows[0], 1));
    at[rows[cycle + 1]] += Formula(rows[cycle + 1], 1, 0, kStoredZero, TRef(rows[n], 0) + TStr("!") + kJoin);
    QByteArray cells;
    for (const QByteArray& r : at)
        cells += r;
    QVector<QStringList> shows(n + 1);
    for (int row = 0; row <= n; ++row)
        shows[row] << QStringLiteral("链尾");
    for (int k = 0; k <= cycle + 1; ++k)
        shows[rows[k]] << QString();
    shows[rows[cycle + 1]].last() = QStringLiteral("链尾!");
    const QString path = WriteBook(home, "chain.xls", 0x0600, cells);
    const TShown got = ReadShows(path, shows);
    ExpectWithin10s(got, "chain");
    EXPECT_EQ(got.right, n + 1 + cycle + 2);
    EXPECT_EQ(got.unknown, cycle + 1);
    std::cout << "chain: " << got.previewMs << " + " << got.rowsMs << " ms, " << got.peakMB << " MB\n";
}

// A window keeps painting while a big file is opened and read: the reader
// calls its pump every few tens of milliseconds, also while it works out
// the formulas before the first row can come (here A1 reads the last cell).
TEST(XlsPump, LongReadsCallThePumpBeforeAndBetweenRows)
{
    TempHome home;
    const int rows = 20000;
    QByteArray cells = Formula(0, 0, 0, kStoredZero, TRef(rows, 255) + TStr("") + kJoin);
    {
        QByteArray block(rows * (4 + 1542), '\0');
        char* p = block.data();
        for (int row = 1; row <= rows; ++row) {
            qToLittleEndian<quint16>(0x00BD, p);
            qToLittleEndian<quint16>(1542, p + 2);
            qToLittleEndian<quint16>(quint16(row), p + 4);
            for (int col = 0; col < 256; ++col)
                qToLittleEndian<quint32>(RkInt(col + 1), p + 8 + 6 * col + 2);
            qToLittleEndian<quint16>(255, p + 8 + 6 * 256);
            p += 4 + 1542;
        }
        cells += block;
    }
    const QString path = WriteBook(home, "big.xls", 0x0600, cells);
    QElapsedTimer clock;
    // The gaps are the reader's own work between pumps, on the thread's clock.
    const qint64 cpuStart = ThreadCpuMs();
    qint64 last = 0, longest = 0, beforeFirstRow = -1;
    int pumps = 0, pumpsBeforeFirstRow = 0;
    auto alive = [&] {
        const qint64 now = ThreadCpuMs() - cpuStart;
        longest = std::max(longest, now - last);
        last = now;
    };
    TSheetReader r;
    r.setPump([&] {
        ++pumps;
        alive();
    });
    clock.start();
    ASSERT_TRUE(r.open(path, TSheetLoad::Head)) << r.errorText().toStdString();
    alive();
    ASSERT_TRUE(r.openForRows(path, 0));
    const qint64 opened = clock.elapsed();
    QString a1;
    int handed = 0;
    ASSERT_TRUE(r.readRows([&](const TSheetRow& row) {
        if (beforeFirstRow < 0) {
            beforeFirstRow = clock.elapsed() - opened;
            pumpsBeforeFirstRow = pumps;
            a1 = row.text(1);
        }
        ++handed;
        alive();
        return true;
    }));
    EXPECT_EQ(a1, QStringLiteral("256"));
    EXPECT_EQ(handed, rows + 1);
    EXPECT_GT(pumps, 10);
    EXPECT_LT(longest, 250) << pumps << " pumps, " << pumpsBeforeFirstRow << " before the first row";
    std::cout << "first row after " << beforeFirstRow << " ms, " << pumps << " pumps, longest gap " << longest
              << " ms of work, all " << clock.elapsed() << " ms\n";
}

// A number kept with a format of zeros reads as the spreadsheet shows it:
// postcodes and numbers written without their leading 0 get it back.
TEST(XlsFormats, NumbersOfAFormatOfZerosShowTheirZeros)
{
    TempHome home;
    constexpr quint16 kFormat = 0x041E;
    const QByteArray globals = Rec(kFormat, U16(164) + Wide(QStringLiteral("000000"))) +
                               Rec(kFormat, U16(165) + Wide(QStringLiteral("0.00"))) +
                               Rec(kFormat, U16(166) + Wide(QStringLiteral("00000000000"))) +
                               Rec(kXf, U16(0) + U16(0) + QByteArray(16, '\0')) +
                               Rec(kXf, U16(0) + U16(164) + QByteArray(16, '\0')) +
                               Rec(kXf, U16(0) + U16(165) + QByteArray(16, '\0')) +
                               Rec(kXf, U16(0) + U16(166) + QByteArray(16, '\0'));
    const struct {
        const char* name;
        int xf;
        double value;
        const char* text;
    } cases[] = {
        {"a postcode", 1, 10000, "010000"},
        {"as many digits as zeros", 1, 518000, "518000"},
        {"more digits than zeros", 1, 1234567, "1234567"},
        {"a fraction, rounded as shown", 1, 12.6, "000013"},
        {"a negative number", 1, -5, "-000005"},
        {"a landline without its 0", 3, 1012345678, "01012345678"},
        {"a mobile number", 3, 13800138000, "13800138000"},
        {"two decimals is no format of zeros", 2, 10000, "10000"},
        {"the general format", 0, 10000, "10000"},
    };
    QByteArray cells;
    for (int i = 0; i < int(std::size(cases)); ++i)
        cells += Rec(kNumber, Cell(i, 0, cases[i].xf) + F64(cases[i].value));
    const QString path = WriteBook(home, "zeros.xls", 0x0600, cells, {}, QStringLiteral("S"), globals);
    QStringList got;
    ASSERT_EQ(ReadAsImport(path, [&](const TSheetRow& row) { got << row.text(1); }), QString());
    ASSERT_EQ(got.size(), int(std::size(cases)));
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], QString::fromUtf8(cases[i].text)) << cases[i].name;
}
