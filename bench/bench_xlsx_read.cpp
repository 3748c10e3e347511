// The read of a big .xlsx as the contact import does it (a preview, then every
// row), against Gnumeric's ssconvert converting the same file to CSV, in turns
// in one run; and a chain of 1,000,000 formulas, each reading the one before.
//   xlsx read: 200,000 rows of 6 columns as XlsxWriter writes them (shared
//   strings, numbers); ours: TSheetReader::open(Head) + readRows, which must
//   hand every row and read the file once; baseline: ssconvert file.xlsx
//   file.csv (when ssconvert is on PATH). Processor time of each (ssconvert's
//   as a child), and the wall clock; the ratio ours / ssconvert.
//   chain: openpyxl's layout (no stored results), A1 1 and An =A(n-1)+1; every
//   formula worked out or counted, within 10 s of processor time, one read.
// Exits non-zero when a read did not do its work (rows, values, reads).
// --quick reads 2,000 rows and a chain of 10,000 once; BENCH_BREAK_PATH=1 points
// both reads at files that are not there.
//
//     bench_xlsx_read [--quick] [--rows=N] [--chain=N] [--turns=N]
#include "BenchSupport.h"
#include "ZipParts.h"
#include "platform/SheetReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double ChildrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray Escaped(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

// Titles, then rows of 姓名, 手机 (a number), 性别, 公司, 生日 (text), 备注, as
// XlsxWriter writes them: strings in the shared table, numbers as such.
bool WriteContacts(const QString& path, int rows)
{
    QByteArray sst, sheet = kXlsxSheetHead;
    int strings = 0;
    QHash<QString, int> index;
    auto str = [&](const QString& s) {
        auto it = index.constFind(s);
        if (it != index.constEnd())
            return *it;
        sst += "<si><t>" + Escaped(s) + "</t></si>";
        index.insert(s, strings);
        return strings++;
    };
    auto row = [&](int r, const QList<QVariant>& cells) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\" spans=\"1:6\">";
        for (int c = 0; c < cells.size(); ++c) {
            const QByteArray ref = QByteArray(1, char('A' + c)) + n;
            if (cells[c].typeId() == QMetaType::LongLong)
                sheet += "<c r=\"" + ref + "\"><v>" + QByteArray::number(cells[c].toLongLong()) + "</v></c>";
            else
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(str(cells[c].toString())) + "</v></c>";
        }
        sheet += "</row>";
    };
    row(1, {"姓名", "手机", "性别", "公司", "生日", "备注"});
    for (int i = 0; i < rows; ++i)
        row(i + 2, {QStringLiteral("张%1").arg(i), qlonglong(13900000000LL + i), i % 2 ? "男" : "女",
                    QStringLiteral("公司\"%1\"").arg(i % 977), "1980-01-01", QStringLiteral("备注%1").arg(i)});
    const QByteArray head = kXlsxSstHead;
    return WriteXlsxPackage(path, {{}, sheet + kXlsxSheetTail}, {{}, head + sst + "</sst>"});
}

bool WriteChain(const QString& path, int cells)
{
    QByteArray sheet = kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"n\"><v>1</v></c></row>";
    for (int r = 2; r <= cells; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><f>A" + QByteArray::number(r - 1) + "+1</f><v/></c></row>";
    }
    return WriteXlsx(path, {{}, sheet + kXlsxSheetTail});
}

struct TOurs {
    double cpu = 0, wall = 0;
    qint64 rows = 0, cells = 0;
    int reads = 0;
    int unknown = 0;
    QString last;
};

TOurs ReadAsImport(const QString& given)
{
    // Broken: a file that is not there.
    const QString path = BreakPath() ? given + QStringLiteral(".gone") : given;
    TOurs o;
    QElapsedTimer t;
    t.start();
    const double c0 = ThreadCpuSeconds();
    TSheetReader r;
    if (r.open(path, TSheetLoad::Head))
        r.readRows([&](const TSheetRow& row) {
            ++o.rows;
            o.cells += row.columns().size();
            o.last = row.text(1) + u'|' + row.text(2);
            return true;
        });
    o.cpu = ThreadCpuSeconds() - c0;
    o.wall = t.nsecsElapsed() / 1e9;
    o.reads = r.fileReads();
    o.unknown = r.unknownCells();
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 200000, chain = 1000000, turns = 3;
    if (QuickRun()) {
        rows = 2000;
        chain = 10000;
        turns = 1;
    }
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith("--rows="))
            rows = a.mid(7).toInt();
        else if (a.startsWith("--chain="))
            chain = a.mid(8).toInt();
        else if (a.startsWith("--turns="))
            turns = std::max(1, a.mid(8).toInt());
    }
    QTemporaryDir dir;
    const QString book = dir.filePath("contacts.xlsx");
    if (!BenchExpect(WriteContacts(book, rows), QStringLiteral("the workbook written")))
        return BenchExit();
    const QString ssconvert = QStandardPaths::findExecutable("ssconvert");
    double ours = 0, theirs = 0, oursWall = 0, theirsWall = 0;
    const long before = StatusKb("VmHWM:");
    long peak = 0;
    for (int turn = 0; turn < turns; ++turn) {
        const TOurs o = ReadAsImport(book);
        peak = std::max(peak, StatusKb("VmHWM:"));
        const bool did = o.rows == rows + 1 && o.cells == 6LL * (rows + 1) && o.reads == 1 &&
                         o.last == QStringLiteral("张%1|%2").arg(rows - 1).arg(13900000000LL + rows - 1);
        std::printf("turn %d  ours: %.2f s processor, %.2f s wall, %lld rows, %d read(s)%s\n", turn + 1, o.cpu, o.wall,
                    qlonglong(o.rows), o.reads, did ? "" : "  FAILED: not every row, or the file read more than once");
        BenchExpect(did, QStringLiteral("turn %1 read every row of the workbook once").arg(turn + 1));
        ours += o.cpu;
        oursWall += o.wall;
        if (ssconvert.isEmpty())
            continue;
        const QString csv = dir.filePath("contacts.csv");
        QFile::remove(csv);
        const double c0 = ChildrenCpuSeconds();
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(ssconvert, {book, csv});
        const bool ran = p.waitForFinished(600000) && p.exitCode() == 0 && QFileInfo(csv).size() > rows * 20LL;
        const double w = t.nsecsElapsed() / 1e9, c = ChildrenCpuSeconds() - c0;
        std::printf("turn %d  ssconvert: %.2f s processor, %.2f s wall%s\n", turn + 1, c, w,
                    ran ? "" : "  (did not convert the file: no baseline)");
        if (!ran)
            std::printf("  ssconvert said: %s\n", p.readAllStandardError().left(400).constData());
        if (ran) {
            theirs += c;
            theirsWall += w;
        }
    }
    std::printf("peak memory of our reads above the start: %ld MB\n", (peak - before) / 1024);
    if (theirs > 0)
        std::printf("xlsx read %d rows: ours / ssconvert = %.2fx processor, %.2fx wall\n", rows, ours / theirs,
                    oursWall / theirsWall);
    else
        std::printf("xlsx read %d rows: ssconvert not on PATH, no ratio\n", rows);

    if (chain > 1) {
        const QString path = dir.filePath("chain.xlsx");
        if (!BenchExpect(WriteChain(path, chain), QStringLiteral("the chain written")))
            return BenchExit();
        const TOurs o = ReadAsImport(path);
        const bool worked = o.unknown == 0 && o.cells == chain && o.last == QStringLiteral("%1|").arg(chain);
        const bool counted = o.unknown > 0 && o.cells + o.unknown == chain;
        const bool did = o.reads == 1 && o.cpu < 10 && (worked || counted);
        std::printf("chain of %d formulas: %.2f s processor, %.2f s wall, %d read(s), %s%s\n", chain, o.cpu, o.wall, o.reads,
                    worked ? "every formula worked out" : qPrintable(QStringLiteral("%1 counted not known").arg(o.unknown)),
                    did ? "" : "  FAILED: past 10 s, read more than once, or cells lost unsaid");
        BenchExpect(did, QStringLiteral("the chain of %1 formulas read once, every cell worked out or counted").arg(chain));
    }
    return BenchExit();
}
