// Contact export to .xls and to CSV at 30,000 and 300,000 contacts, each against a
// bare baseline: the same columns selected by FCID from a copy of the same file,
// fed row by row into the same platform writer, so the ratio is the export's own
// work (column list, text of each value). At 300,000 contacts the peak memory of
// each export above its start is printed too.
//
//     bench_export [--contacts=N,M]
#include "BenchSupport.h"
#include "contacts/ContactExport.h"
#include "contacts/ContactsSql.h"
#include "core/Schema.h"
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
        TTransaction tr(db);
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

void Export(const QString& dbPath, QTemporaryDir& dir, int contacts)
{
    QSqlDatabase db = OpenDatabase(dbPath, "E", false);
    const QList<TViewField> cols = ExportColumns(db);
    QStringList names, captions;
    for (const TViewField& c : cols) {
        names << '"' + c.fieldName + '"';
        captions << c.displayName;
    }
    for (const TExportType type : {TExportType::Xls, TExportType::Csv}) {
        const QString ext = type == TExportType::Xls ? "xls" : "csv";
        const long start = ResetPeakMemory();
        const double measured = Seconds([&] { ExportContacts(db, dir.filePath("m." + ext), type, nullptr); });
        const long peak = (StatusKb("VmHWM:") - start) / 1024;
        const double baseline = Seconds([&] {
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
                ExportGridToXls(dir.filePath("b.xls"), captions,
                                [&](const std::function<void(const QVariantList&)>& put) { rows(put, QVariantList()); });
            } else {
                TTextExportOptions o;
                o.separator = ",";
                o.separatorAfterEach = false;
                o.quoteValues = true;
                o.utf8WhenUnencodable = true;
                WriteTextExport(dir.filePath("b.csv"), captions,
                                [&](const std::function<void(const QStringList&)>& put) { rows(put, QStringList()); },
                                o);
            }
        });
        std::printf("export to %-4s %7d contacts: measured %7.3f s  baseline %7.3f s  ratio %.2f  peak +%ld MB\n",
                    qPrintable(ext), contacts, measured, baseline, measured / baseline, peak);
        std::fflush(stdout);
    }
    db = QSqlDatabase();
    CloseDatabase("E");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = {30000, 300000};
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
    return 0;
}
