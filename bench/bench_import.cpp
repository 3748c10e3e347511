// Every sheet import at two sizes ten times apart, each against a bare baseline on
// the same file: the same streaming reader, the same rows, the same prepared
// inserts and commits (one transaction) on a database of the same schema and indexes.
//   contact import (six mapped columns, quoted fields, one group) from CSV, .xlsx
//   and .xls: baseline = reader rows + name initials + inserts;
//   phrase import from CSV: baseline = reader rows + inserts;
//   spreadsheet SMS rows and sheet numbers from CSV: baseline = reader rows kept as texts.
// The contact imports keep the best of two runs a side. Then the advanced query over
// 100,000 imported contacts, and the peak memory above the start of a 1,000,000-row
// CSV contact import, preview included.
// Checked: every import took every row of its file (contacts, phrases, sheet SMS rows,
// numbers) and the query found contacts. BENCH_BREAK_PATH=1 hands every import a file
// that is not there.
//
//     bench_import [--big=N] [--quick]   (N rows for the memory run, 1000000 by default, 0 when
//                                         quick; 0 leaves it out)
#include "BenchSupport.h"
#include "contacts/AdvFind.h"
#include "contacts/ContactImport.h"
#include "contacts/ContactsSql.h"
#include "contacts/CustomerRules.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "messaging/ExcelSms.h"
#include "messaging/PhraseLib.h"
#include "messaging/ui/SendSmsLists.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <zip.h>

namespace {

// Each row's six values test the readers' quoting: the name holds a comma, the company holds
// double quotes, and the sex alternates. For example, i = 3 gives 张,3, 13900000003 (i padded to
// eight digits), 男 (since 3 % 2 is 1), 公司"3", 1980-01-01 and 备注3.
QStringList Row(int i)
{
    return {QStringLiteral("张,%1").arg(i), QStringLiteral("139%1").arg(i, 8, 10, QChar('0')), i % 2 ? "男" : "女",
            QStringLiteral("公司\"%1\"").arg(i % 977), "1980-01-01", QStringLiteral("备注%1").arg(i)};
}
// The title row, in the same order as the values of Row and the field names in Columns.
const QStringList Titles = {"姓名", "手机", "性别", "公司", "生日", "备注"};

// Written a piece at a time, so a big file costs the bench no memory.
void WriteCsv(const QString& path, int rows)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The title row is not quoted; it and every data row end in CRLF.
    QByteArray out = Titles.join(',').toUtf8() + "\r\n";
    for (int i = 0; i < rows; ++i) {
        QStringList q;
        // The value is taken by copy so replace can double its quotes in place, turning 公司"3" into
        // "公司""3""" once it is wrapped in quotes.
        for (QString v : Row(i))
            q << '"' + v.replace("\"", "\"\"") + '"';
        out += q.join(',').toUtf8() + "\r\n";
        // The buffer is written out whenever it passes 1 MiB (1 << 20 bytes), so memory stays near
        // that size whatever the row count.
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    // Writes whatever is left; with zero rows this is just the title line.
    f.write(out);
}

QByteArray Xml(const QString& s)
{
    // toHtmlEscaped escapes &, <, > and the double quote, so the company values with quotes stay
    // well formed inside a <t> element.
    return s.toHtmlEscaped().toUtf8();
}

void WriteXlsx(const QString& path, int rows)
{
    // The whole sheet is built in memory as inline strings, so the workbook needs no
    // shared-strings part.
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    auto row = [&](int r, const QStringList& v) {
        // Sheet rows are numbered from 1: the titles take row 1 and data row i takes row i + 2.
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        // The column letter is 'A' + c, which covers only single letters; six values give A to F.
        for (int c = 0; c < v.size(); ++c)
            sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" +
                     Xml(v[c]) + "</t></is></c>";
        sheet += "</row>";
    };
    row(1, Titles);
    for (int i = 0; i < rows; ++i)
        row(i + 2, Row(i));
    sheet += "</sheetData></worksheet>";
    // The smallest package the reader is given: content types, the root relationship, a workbook
    // with one sheet, its relationship, and the sheet itself.
    const QList<QPair<const char*, QByteArray>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    int err = 0;
    // ZIP_TRUNCATE empties a file already at the path, so a rerun does not append to an old
    // archive.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The buffer sources are added with freep 0 and are read only when zip_close writes the
    // archive, so keep holds the bytes until then.
    QList<QByteArray> keep;
    for (const auto& p : parts) {
        keep << p.second;
        zip_source_t* s = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(z, p.first, s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
}

void WriteXls(const QString& path, int rows)
{
    // The .xls goes through the same platform writer that the export uses, one QVariantList per
    // row.
    ExportGridToXls(path, Titles, [rows](const std::function<void(const QVariantList&)>& put) {
        for (int i = 0; i < rows; ++i) {
            QVariantList r;
            for (const QString& v : Row(i))
                r << v;
            put(r);
        }
    });
}

QSqlDatabase Fresh(const QString& path, const QString& conn)
{
    // Each database gets one contact group and one phrase type. Being the first rows of empty
    // tables, these are what groups {1} and FLibTypeID 1 below refer to.
    QSqlDatabase db = FreshBenchDb(path, conn);
    RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values('导入',0)");
    RunSql(db, "insert into TLibSmsType(FLibSmsTypeName,FLibSmsTypeParentID) values('导入',0)");
    return db;
}

// Columns[c] is the field for file column c + 1, which matches Titles.
const QStringList Columns = {"FName", "FMobilePhone1", "FSex", "FCompany", "FBirthday", "FMemo"};

// The file a measured import reads; broken, one that is not there.
QString PathFile(const QString& file)
{
    // Only the measured side goes through this; every baseline opens the real file.
    return BreakPath() ? file + ".gone" : file;
}

qint64 Count(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    // Returns -1 when the query fails or gives no row.
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

void Report(const char* what, const char* label, int rows, double measured, double baseline)
{
    // The ratio is measured over baseline, so 1.2 s against 0.8 s prints 1.50.
    std::printf("%-16s %-5s %8d rows: measured %7.3f s  baseline %7.3f s  ratio %.2f\n", what, label, rows, measured,
                baseline, measured / baseline);
    std::fflush(stdout);
}

int ImportFile(QSqlDatabase db, const QString& file)
{
    QList<TImportMapping> mapping;
    for (int c = 0; c < Columns.size(); ++c)
        mapping.append({c + 1, Columns[c], Columns[c] == "FBirthday" ? 99 : 6});
    TImportOptions o;
    // With titles on, the title row is not imported, so a file of N data rows should give N
    // imported.
    o.firstRowTitles = true;
    o.groups = {1};
    return ImportContacts(db, {}, PathFile(file), 0, mapping, o).imported;
}

// Each side runs twice, in turn, on a fresh database each time, and keeps its
// best time: the first run into a new file pays for the file's growth.
void ContactImport(const QString& file, QTemporaryDir& dir, const char* label, int rows)
{
    // For example, csv and 1000 give csv1000, which keeps the database files and connections of
    // the different sizes and formats apart.
    const QString tag = QStringLiteral("%1%2").arg(label).arg(rows);
    int imported = 0;
    auto measure = [&](int run) {
        // Each side and run has its own connection and file, for example Acsv1000_0, so every run
        // starts on an empty database.
        const QString conn = QStringLiteral("A%1_%2").arg(tag).arg(run);
        QSqlDatabase a = Fresh(dir.filePath(conn + ".mdb"), conn);
        const double t = Seconds([&] { imported = ImportFile(a, file); });
        // The handle is released before CloseDatabase so the connection is not still in use when
        // it is removed.
        a = QSqlDatabase();
        CloseDatabase(conn);
        return t;
    };
    auto base = [&](int run) {
        const QString conn = QStringLiteral("B%1_%2").arg(tag).arg(run);
        QSqlDatabase b = Fresh(dir.filePath(conn + ".mdb"), conn);
        const double t = Seconds([&] {
            TSheetReader r;
            r.openForRows(file, 0);
            TUserWrite tr(b);
            QSqlQuery ins(b), mem(b);
            ins.prepare("insert into TCustomer(FName,FMobilePhone1,FSex,FCompany,FBirthday,FMemo,FFistAlphabet) "
                        "values(?,?,?,?,?,?,?)");
            mem.prepare("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(?,1)");
            bool title = true;
            r.readRows([&](const TSheetRow& row) {
                // The comma expression clears title and returns true, so only the first row is
                // skipped and reading goes on.
                if (title)
                    return title = false, true;
                // File columns 1 to 6 are bound to the first six placeholders, in the order of
                // Columns.
                for (int c = 0; c < 6; ++c)
                    ins.bindValue(c, row.text(c + 1));
                // The initial comes from the trimmed name, as the seventh value, FFistAlphabet.
                ins.bindValue(6, NameInitial(row.text(1).trimmed()));
                ins.exec();
                // Each new contact is put in group 1, as the import's groups {1} does.
                mem.bindValue(0, ins.lastInsertId());
                mem.exec();
                return true;
            });
            tr.Commit();
        });
        b = QSqlDatabase();
        CloseDatabase(conn);
        return t;
    };
    // Both minimums start at 1e9 so the first run's time always replaces them.
    double measured = 1e9, baseline = 1e9;
    for (int run = 0; run < 2; ++run) {
        // The sides alternate inside each run, so neither side gets both runs back to back.
        measured = std::min(measured, measure(run));
        baseline = std::min(baseline, base(run));
    }
    // imported holds the count from the last measured run.
    BenchExpectCount(imported, rows, QStringLiteral("contacts imported from the %1 file").arg(label));
    Report("contact import", label, rows, measured, baseline);
}

// The advanced query over imported contacts.
void AdvancedQuery(const QString& file, QTemporaryDir& dir)
{
    // The contacts come from importing the file into a fresh database, not from copying another
    // one.
    QSqlDatabase a = Fresh(dir.filePath("q.mdb"), "Q");
    const int imported = ImportFile(a, file);
    // Two conditions joined by or, on the name and on the company, built for the given date.
    const TQueryCondition c = BuildQueryCondition(
        {{"0", "姓名", "FName", 0, "9999", ""}, {"or", "公司", "FCompany", 1, "公司\"5\"", ""}}, QDate(2024, 3, 13));
    int hits = 0;
    const double query = Seconds([&] {
        // The built clause is appended to the select, and its values are bound from c.binds.
        QSqlQuery q = RunSql(a, "select FCID from TCustomer" + c.clause, c.binds);
        while (q.next())
            ++hits;
    });
    // Both counts must be above zero: an import that failed or a query that found nothing both
    // fail the check.
    BenchExpect(imported > 0 && hits > 0, QStringLiteral("the advanced query found imported contacts"));
    std::printf("advanced query over %d contacts: %d rows in %.3f s\n", imported, hits, query);
    a = QSqlDatabase();
    CloseDatabase("Q");
}

// Bare rows of the file: the texts of the given columns, kept.
QList<QStringList> BareRows(const QString& file, const QList<int>& cols)
{
    QList<QStringList> out;
    TSheetReader r;
    // The file is opened directly, not through PathFile, so the baseline works even when the
    // measured side is broken.
    r.openForRows(file, 0);
    bool title = true;
    r.readRows([&](const TSheetRow& row) {
        if (title)
            return title = false, true;
        QStringList v;
        // Texts are trimmed, as the number baseline below does.
        for (int c : cols)
            v << row.text(c).trimmed();
        out << v;
        return true;
    });
    return out;
}

void OtherImports(const QString& file, QTemporaryDir& dir, int rows)
{
    // p1000 for 1000 rows, which names both phrase databases.
    const QString tag = QStringLiteral("p%1").arg(rows);
    {
        QSqlDatabase a = Fresh(dir.filePath("a" + tag + ".mdb"), "A" + tag);
        const double measured = Seconds([&] {
            TSheetReader r;
            r.open(PathFile(file), TSheetLoad::Head);
            // Phrases are taken from file column 6, the memo column, so each data row gives one
            // phrase.
            ImportPhrases(a, r, 6, true, 1, {}, nullptr);
        });
        BenchExpectCount(Count(a, "select count(*) from TLibSms"), rows, QStringLiteral("phrases imported"));
        QSqlDatabase b = Fresh(dir.filePath("b" + tag + ".mdb"), "B" + tag);
        const double baseline = Seconds([&] {
            TSheetReader r;
            r.open(file, TSheetLoad::Head);
            TUserWrite tr(b);
            QSqlQuery q(b);
            q.prepare("insert into TLibSms(FLibContent,FLibTypeID) values(?,1)");
            bool title = true;
            r.readRows([&](const TSheetRow& row) {
                if (title)
                    return title = false, true;
                q.bindValue(0, row.text(6));
                q.exec();
                return true;
            });
            tr.Commit();
        });
        Report("phrase import", "csv", rows, measured, baseline);
        // Both handles are dropped before their connections are closed.
        a = b = QSqlDatabase();
        CloseDatabase("A" + tag);
        CloseDatabase("B" + tag);
    }
    {
        LoginState().SmsSizeT = 60;
        LoginState().LongSmsSize = 350;
        int got = 0, bare = 0;
        const double measured = Seconds([&] {
            TSheetReader r;
            r.open(PathFile(file), TSheetLoad::Head);
            TExcelSmsImport imp;
            imp.Load(r);
            // The import's columns 1 and 5 are the ones the baseline reads as row texts 2 and 6:
            // the phone and memo columns.
            imp.SetChecked(1, true);
            imp.SetField(1, efPhone, nullptr);
            imp.SetChecked(5, true);
            imp.SetField(5, efContent, nullptr);
            got = int(imp.ReadRows(r, true).size());
        });
        // The baseline previews the file the same way before its bare read.
        const double baseline = Seconds([&] {
            TSheetReader r;
            r.open(file, TSheetLoad::Head);
            // BareRows opens its own reader, so the baseline reads the file after the preview
            // open, as the import does.
            bare = int(BareRows(file, {2, 6}).size());
        });
        // Both sides must agree on the row count, and it must also equal the file's data rows.
        BenchExpectCount(got, bare, QStringLiteral("sheet SMS rows read"));
        BenchExpectCount(got, rows, QStringLiteral("sheet SMS rows read of the file's rows"));
        Report("sheet SMS rows", "csv", rows, measured, baseline);
    }
    {
        QStringList mobile, phs;
        const double measured = Seconds([&] {
            TSheetReader r;
            r.open(PathFile(file), TSheetLoad::Head);
            // Numbers come from file column 2. Row makes a different number for each i, so every
            // row gives one distinct number.
            ExcelPhoneNumbers(r, 2, true, mobile, phs);
        });
        // The same distinct numbers in sheet order, without the number rules.
        const double baseline = Seconds([&] {
            TSheetReader r;
            r.open(file, TSheetLoad::Head);
            QSet<QString> seen;
            QStringList kept;
            bool title = true;
            r.readRows([&](const TSheetRow& row) {
                if (title)
                    return title = false, true;
                const QString v = row.text(2).trimmed();
                // The first time a number is seen it is kept, which holds sheet order and drops
                // repeats.
                if (!seen.contains(v)) {
                    seen.insert(v);
                    kept << v;
                }
                return true;
            });
        });
        BenchExpectCount(mobile.size(), rows, QStringLiteral("sheet numbers read"));
        Report("sheet numbers", "csv", rows, measured, baseline);
    }
}

void BigCsv(QTemporaryDir& dir, int rows)
{
    const QString file = dir.filePath("big.csv");
    WriteCsv(file, rows);
    QSqlDatabase a = Fresh(dir.filePath("big.mdb"), "Big");
    // start is the value that the later VmHWM reading is measured against.
    const long start = ResetPeakMemory();
    int imported = 0;
    int columns = 0;
    const double seconds = Seconds([&] {
        // The preview is timed together with the import, because both read the whole file.
        columns = int(PreviewImportFile(file).columns.size());
        imported = ImportFile(a, file);
    });
    BenchExpectCount(imported, rows, QStringLiteral("contacts imported from the big file"));
    std::printf("contact import csv %d rows (%d columns), preview and import: %.2f s, peak +%ld MB above the start\n",
                imported, columns, seconds, (StatusKb("VmHWM:") - start) / 1024);
    CloseDatabase("Big");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The memory run is off by default in quick mode; --big= can still turn it on.
    int big = QuickRun() ? 0 : 1000000;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--big="))
            big = QByteArray(argv[i]).mid(6).toInt();
    QTemporaryDir dir;
    const QList<int> csvSizes = Sizes({1000, 10000, 100000});
    for (const int rows : csvSizes) {
        const QString csv = dir.filePath(QStringLiteral("in%1.csv").arg(rows));
        WriteCsv(csv, rows);
        ContactImport(csv, dir, "csv", rows);
        OtherImports(csv, dir, rows);
        // The advanced query runs only on the largest CSV.
        if (rows == csvSizes.last())
            AdvancedQuery(csv, dir);
    }
    // .xlsx at the size a user's workbook has; .xls within its 65,536 rows.
    for (const int rows : Sizes({300, 3000, 30000})) {
        const QString xlsx = dir.filePath(QStringLiteral("in%1.xlsx").arg(rows));
        WriteXlsx(xlsx, rows);
        ContactImport(xlsx, dir, "xlsx", rows);
    }
    // Even the largest .xls size, 60,000 rows plus the title row, stays under the format's 65,536
    // rows.
    for (const int rows : Sizes({600, 6000, 60000})) {
        const QString xls = dir.filePath(QStringLiteral("in%1.xls").arg(rows));
        WriteXls(xls, rows);
        ContactImport(xls, dir, "xls", rows);
    }
    if (big > 0)
        BigCsv(dir, big);
    return BenchExit();
}
