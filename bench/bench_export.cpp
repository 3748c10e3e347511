// Contact export to .xls and to CSV at 30,000 and 300,000 contacts, each against a
// bare baseline: the same columns selected by FCID from the same file, fed row by
// row into the same platform writer, so the ratio is the export's own work (column
// list, text of each value); the two run in turn, medians of three. The peak
// memory of each side is the kernel's high-water mark of a fresh process running
// that one export, above its size before it.
// Checked: the exported file holds the title row and every contact. BENCH_BREAK_PATH=1
// has the export write into a folder that is not there.
//
//     bench_export [--contacts=N,M] [--quick]
#include "BenchSupport.h"
#include "contacts/ContactExport.h"
#include "contacts/ContactsSql.h"
#include "core/Schema.h"
#include "platform/SheetReader.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void Build(const QString& path, int contacts)
{
    {
        QSqlDatabase db = FreshBenchDb(path, "BenchBuild");
        TUserWrite tr(db);
        QSqlQuery ins(db);
        ins.prepare("insert into TCustomer(FName,FFistAlphabet,FSex,FCompany,FMobilePhone1,FBirthday,FLastModifyDate,FMemo) "
                    "values(:a1,'Z','男',:a2,:a3,'1980-01-01',:a4,:a5)");
        for (int i = 1; i <= contacts; ++i) {
            ins.bindValue(":a1", QStringLiteral("张%1").arg(i));
            ins.bindValue(":a2", QStringLiteral("公司,%1").arg(i % 977));
            ins.bindValue(":a3", QStringLiteral("139%1").arg(i, 8, 10, QChar('0')));
            ins.bindValue(":a4", QStringLiteral("2024-%1-01").arg(i % 12 + 1, 2, 10, QChar('0')));
            ins.bindValue(":a5", QStringLiteral("老客户，备注%1").arg(i));
            ins.exec();
        }
        tr.Commit();
    }
    CloseDatabase("BenchBuild");
}

// One export of the type, the program's or the baseline's, into the folder.
void ExportOnce(QSqlDatabase db, const QString& folder, TExportType type, bool measured)
{
    const QString ext = type == TExportType::Xls ? "xls" : "csv";
    if (measured) {
        // Broken: the folder is not there.
        QString why;
        const QString to = (BreakPath() ? folder + "/gone" : folder) + "/m." + ext;
        BenchExpect(ExportContacts(db, to, type, &why), "export to " + ext + ": " + why);
        return;
    }
    const QList<TViewField> cols = ExportColumns(db);
    QStringList names, captions;
    for (const TViewField& c : cols) {
        names << '"' + c.fieldName + '"';
        captions << c.displayName;
    }
    auto rows = [&](auto&& put, auto row) {
        QSqlQuery q = RunSql(db, "select " + names.join(',') + " from TCustomer order by FCID");
        q.setForwardOnly(true);
        while (q.next()) {
            row.clear();
            for (int i = 0; i < names.size(); ++i)
                row << q.value(i).toString();
            put(row);
        }
    };
    if (type == TExportType::Xls) {
        ExportGridToXls(folder + "/b.xls", captions,
                        [&](const std::function<void(const QVariantList&)>& put) { rows(put, QVariantList()); });
    } else {
        TTextExportOptions o;
        o.separator = ",";
        o.separatorAfterEach = false;
        o.quoteValues = true;
        o.utf8WhenUnencodable = true;
        WriteTextExport(folder + "/b.csv", captions,
                        [&](const std::function<void(const QStringList&)>& put) { rows(put, QStringList()); }, o);
    }
}

// In a fresh process: one export, then the peak resident size above the size
// before it (kB), from the kernel's own high-water mark of this process.
int MemoryChild(const QString& dbPath, const QString& folder, TExportType type, bool measured)
{
    QSqlDatabase db = OpenDatabase(dbPath, "M", false);
    QSqlQuery(QStringLiteral("select count(*) from TCustomer"), db);
    const long start = StatusKb("VmRSS:");
    ExportOnce(db, folder, type, measured);
    // No number when the export failed: the measurement is then missing.
    if (BenchFailures() == 0)
        std::printf("%ld\n", PeakRssKb() - start);
    return BenchExit();
}

// Rows of an exported file read back (the title row included); -1 when it cannot be read.
qint64 RowsRead(const QString& file)
{
    TSheetReader r;
    if (!r.openForRows(file, 0))
        return -1;
    qint64 n = 0;
    if (!r.readRows([&n](const TSheetRow&) {
            ++n;
            return true;
        }))
        return -1;
    return n;
}

void Export(const QString& dbPath, QTemporaryDir& dir, int contacts)
{
    QSqlDatabase db = OpenDatabase(dbPath, "E", false);
    for (const TExportType type : {TExportType::Xls, TExportType::Csv}) {
        const QString ext = type == TExportType::Xls ? "xls" : "csv";
        const TPairMs t = Interleave(
            QuickRun() ? 1 : 3,
            [&](bool measured) {
                if (measured)
                    QFile::remove(dir.filePath("m." + ext));
            },
            [&] { ExportOnce(db, dir.path(), type, true); }, [&] { ExportOnce(db, dir.path(), type, false); },
            [&](bool measured) {
                if (measured)
                    BenchExpectCount(RowsRead(dir.filePath("m." + ext)), contacts + 1,
                                     QStringLiteral("rows of the %1 export read back").arg(ext));
            });
        PrintPair(qPrintable("export to " + ext), QStringLiteral("%1 contacts").arg(contacts), t);
        long peak[2];
        for (const bool measured : {true, false})
            peak[measured ? 0 : 1] = ChildNumber({"--memory", dbPath, dir.path(), ext, measured ? "export" : "baseline"});
        BenchExpect(peak[0] >= 0 && peak[1] >= 0, "the memory of the " + ext + " export measured");
        std::printf("%-34s %-24s path %9ld kB  baseline %9ld kB  ratio %5.2f\n", qPrintable("  peak memory, " + ext),
                    qPrintable(QStringLiteral("%1 contacts").arg(contacts)), peak[0], peak[1],
                    peak[1] > 0 ? double(peak[0]) / double(peak[1]) : 0.0);
        std::fflush(stdout);
    }
    db = QSqlDatabase();
    CloseDatabase("E");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == "--memory")
        return MemoryChild(args[2], args[3], args[4] == "xls" ? TExportType::Xls : TExportType::Csv,
                           args[5] == "export");
    QList<int> sizes = Sizes({2000, 30000, 300000});
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--contacts=")) {
            sizes.clear();
            for (const QByteArray& n : QByteArray(argv[i]).mid(11).split(','))
                sizes << n.toInt();
        }
    QTemporaryDir dir;
    for (const int n : sizes) {
        const QString path = dir.filePath(QStringLiteral("c%1.mdb").arg(n));
        Build(path, n);
        Export(path, dir, n);
    }
    return BenchExit();
}
