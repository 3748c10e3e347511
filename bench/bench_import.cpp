// Contact import of 100,000 rows (six mapped columns, quoted fields, one group)
// from a CSV file and from an .xlsx file written here with libzip, each against
// the reader's bare parse, the name initials and prepared inserts in one
// transaction on a database of the same schema; beside it the advanced query over 100,000 contacts.
#include "contacts/AdvFind.h"
#include "contacts/ContactImport.h"
#include "contacts/ContactsSql.h"
#include "contacts/CustomerRules.h"
#include "core/Schema.h"
#include "platform/SheetReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <zip.h>

namespace {

constexpr int Rows = 100000;

QStringList Row(int i)
{
    return {QStringLiteral("张,%1").arg(i), QStringLiteral("139%1").arg(i, 8, 10, QChar('0')), i % 2 ? "男" : "女",
            QStringLiteral("公司\"%1\"").arg(i % 977), "1980-01-01", QStringLiteral("备注%1").arg(i)};
}

void WriteCsv(const QString& path)
{
    QByteArray out = "姓名,手机,性别,公司,生日,备注\r\n";
    for (int i = 0; i < Rows; ++i) {
        QStringList q;
        for (QString v : Row(i))
            q << '"' + v.replace("\"", "\"\"") + '"';
        out += q.join(',').toUtf8() + "\r\n";
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
}

QByteArray Xml(const QString& s)
{
    return s.toHtmlEscaped().toUtf8();
}

void WriteXlsx(const QString& path)
{
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    auto row = [&](int r, const QStringList& v) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < v.size(); ++c)
            sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" +
                     Xml(v[c]) + "</t></is></c>";
        sheet += "</row>";
    };
    row(1, {"姓名", "手机", "性别", "公司", "生日", "备注"});
    for (int i = 0; i < Rows; ++i)
        row(i + 2, Row(i));
    sheet += "</sheetData></worksheet>";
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
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QList<QByteArray> keep;
    for (const auto& p : parts) {
        keep << p.second;
        zip_source_t* s = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(z, p.first, s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
}

template <class F>
double Seconds(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

QSqlDatabase Fresh(const QString& path, const QString& conn)
{
    QFile::remove(path);
    QSqlDatabase db = OpenDatabase(path, conn, false);
    EnsureMainSchema(db);
    RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values('导入',0)");
    return db;
}

const QStringList Columns = {"FName", "FMobilePhone1", "FSex", "FCompany", "FBirthday", "FMemo"};

void Import(const QString& file, QTemporaryDir& dir, const char* label)
{
    QSqlDatabase a = Fresh(dir.filePath(QStringLiteral("a%1.mdb").arg(label)), QStringLiteral("A") + label);
    QList<TImportMapping> mapping;
    for (int c = 0; c < Columns.size(); ++c)
        mapping.append({c + 1, Columns[c], Columns[c] == "FBirthday" ? 99 : 6});
    TImportOptions o;
    o.firstRowTitles = true;
    o.groups = {1};
    int imported = 0;
    const double measured = Seconds([&] { imported = ImportContacts(a, {}, file, 0, mapping, o).imported; });
    QSqlDatabase b = Fresh(dir.filePath(QStringLiteral("b%1.mdb").arg(label)), QStringLiteral("B") + label);
    const double baseline = Seconds([&] {
        TSheetReader r;
        r.open(file);
        r.selectSheet(0);
        const TUsedRange u = r.usedRange();
        TTransaction tr(b);
        QSqlQuery ins(b), mem(b);
        ins.prepare("insert into TCustomer(FName,FMobilePhone1,FSex,FCompany,FBirthday,FMemo,FFistAlphabet) "
                    "values(?,?,?,?,?,?,?)");
        mem.prepare("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(?,1)");
        for (int row = u.firstRow + 1; row <= u.lastRow; ++row) {
            for (int c = 0; c < 6; ++c)
                ins.bindValue(c, r.text(row, c + 1));
            ins.bindValue(6, NameInitial(r.text(row, 1).trimmed()));
            ins.exec();
            mem.bindValue(0, ins.lastInsertId());
            mem.exec();
        }
        tr.Commit();
    });
    std::printf("import %-5s %d rows: measured %6.2f s  baseline %6.2f s  ratio %.2f\n", label, imported, measured,
                baseline, measured / baseline);
    // The advanced query over the imported contacts.
    const TQueryCondition c = BuildQueryCondition(
        {{"0", "姓名", "FName", 0, "9999", ""}, {"or", "公司", "FCompany", 1, "公司\"5\"", ""}}, QDate(2024, 3, 13));
    int hits = 0;
    const double query = Seconds([&] {
        QSqlQuery q = RunSql(a, "select FCID from TCustomer" + c.clause, c.binds);
        while (q.next())
            ++hits;
    });
    std::printf("advanced query over %d contacts: %d rows in %.3f s\n", imported, hits, query);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    WriteCsv(dir.filePath("in.csv"));
    WriteXlsx(dir.filePath("in.xlsx"));
    Import(dir.filePath("in.csv"), dir, "csv");
    Import(dir.filePath("in.xlsx"), dir, "xlsx");
    return 0;
}
