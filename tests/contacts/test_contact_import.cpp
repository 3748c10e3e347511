/*
 * Checks the contact import path: PreviewImportFile reads sheet names, column titles and first
 * values, and ImportContacts maps 1-based file columns to TCustomer fields, applies options such
 * as groups, identity-card filling and phone locations, and reports counts and errors. Inputs
 * cover xls, xlsx and CSV in several encodings, formula cells, long texts across record
 * boundaries, damaged and old files, and files written by ExportContacts. A row the database
 * refuses is counted and the import goes on, but a failure that cannot be undone cleanly leaves no
 * contact of the file behind. Each test gets a fresh TempHome and database.
 */
#include "BiffBook.h"
#include "ContactsFixture.h"
#include "PhoneDbFiles.h"
#include "core/PhoneDbUpdate.h"
#include "core/Schema.h"
#include "core/Public.h"
#include "contacts/ContactExport.h"
#include "contacts/ContactImport.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace {

struct ContactImport : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();

    // Test workbooks are read from the spreadsheets folder of the fixtures.
    static QString Fixture(const char* name) { return FixturePath(QStringLiteral("spreadsheets/") + name); }
    // Returns the kind ImportFields gives the column, or -1 when it is no import field, which is
    // passed on in the mapping.
    int fieldKind(const QString& column)
    {
        for (const TImportField& f : ImportFields(db))
            if (f.fieldName == column)
                return f.kind;
        return -1;
    }
    // The column number is 1-based, while preview columns are 0-based: map(1, ...) is preview
    // column 0.
    TImportMapping map(int column, const QString& field) { return {column, field, fieldKind(field)}; }
    // Every value is read as text, so a NULL comes back as an empty string; rows are ordered by
    // FCID, that is, by insertion.
    QList<QStringList> rows(const QString& cols)
    {
        QList<QStringList> out;
        QSqlQuery q = RunSql(db, "select " + cols + " from TCustomer order by FCID");
        const int n = q.record().count();
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < n; ++i)
                r << q.value(i).toString();
            out << r;
        }
        return out;
    }
};

} // namespace

TEST_F(ContactImport, WorkbooksAndCsvGiveTheSameContacts)
{
    // Every imported contact joins both groups.
    const qint64 g1 = AddTestGroup(db, "客户"), g2 = AddTestGroup(db, "朋友");
    for (const char* file : {"contacts.xls", "contacts.xlsx", "contacts-gbk.csv", "contacts-utf8-bom.csv"}) {
        // Both tables are emptied per file, so each file's counts and rows stand on their own.
        RunSql(db, "delete from TCustomer");
        RunSql(db, "delete from TCustomerGroupInfo");
        // Preview columns pair each title with the first data value.
        const TImportPreview p = PreviewImportFile(Fixture(file));
        ASSERT_TRUE(p.error.isEmpty()) << file;
        ASSERT_EQ(p.columns.size(), 6) << file;
        EXPECT_EQ(p.columns[0].first, "姓名");
        EXPECT_EQ(p.columns[0].second, "张三");
        TImportOptions o;
        o.firstRowTitles = true;
        o.groups = {g1, g2};
        // File column 3 is left unmapped.
        const TImportResult r = ImportContacts(db, {}, Fixture(file), 0,
            {map(1, "FName"), map(2, "FMobilePhone1"), map(4, "FBirthday"), map(5, "FCompany"), map(6, "FMemo")}, o);
        ASSERT_TRUE(r.ok) << file << r.error.toStdString();
        // 王五 has no number, 赵六 only ten digits: both skipped.
        EXPECT_EQ(r.imported, 3) << file;
        EXPECT_EQ(r.skipped, 2) << file;
        const auto got = rows("FName,FMobilePhone1,FBirthday,FCompany,FMemo,FFistAlphabet");
        ASSERT_EQ(got.size(), 3) << file;
        // The initial Z is computed from the name; a comma inside a quoted field stays in the
        // memo.
        EXPECT_EQ(got[0], (QStringList{"张三", "13800138000", "1990-03-07", "北京示例科技有限公司", "含,逗号", "Z"})) << file;
        EXPECT_EQ(got[1][2], "1985-12-31") << file;
        // A birthday that is not a date is kept as typed; a Latin name gets its own first letter
        // as initial.
        EXPECT_EQ(got[2], (QStringList{"Smith John", "01012345678", "不是日期", "ACME", "小灵通号码", "S"})) << file;
        // Three contacts times two groups gives six memberships.
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 6) << file;
    }
}

// A CSV that is not Unicode is GB18030; GBK files read the same.
TEST_F(ContactImport, CsvTextsOfEveryEncodingImportExactly)
{
    // The wide text holds a character beyond the basic plane, which needs a surrogate pair in
    // QString; the GBK text is written GBK-only because that encoding cannot hold it.
    const QString wide = QStringLiteral("姓名,手机\r\n¥记,13800138000\r\n\U00020000氏,13912345678\r\n");
    const QString gbkOnly = QStringLiteral("姓名,手机\r\n价记,13800138000\r\n王氏,13912345678\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"gb18030", QStringEncoder("GB18030").encode(wide), wide},
        {"gbk", QStringEncoder("GBK").encode(gbkOnly), gbkOnly},
        {"utf-8", wide.toUtf8(), wide},
        {"utf-8 with mark", "\xEF\xBB\xBF" + wide.toUtf8(), wide},
    };
    for (const auto& c : cases) {
        RunSql(db, "delete from TCustomer");
        home.writeFile("in.csv", c.bytes);
        const QStringList lines = c.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const TImportPreview p = PreviewImportFile(home.file("in.csv"));
        ASSERT_TRUE(p.error.isEmpty()) << c.name;
        ASSERT_EQ(p.columns.size(), 2) << c.name;
        // The preview must already decode the first name correctly, before any import.
        EXPECT_EQ(p.columns[0].second, lines[1].section(u',', 0, 0)) << c.name;
        TImportOptions o;
        o.firstRowTitles = true;
        const TImportResult r =
            ImportContacts(db, {}, home.file("in.csv"), 0, {map(1, "FName"), map(2, "FMobilePhone1")}, o);
        ASSERT_TRUE(r.ok) << c.name << r.error.toStdString();
        EXPECT_EQ(rows("FName,FMobilePhone1"),
                  (QList<QStringList>{lines[1].split(','), lines[2].split(',')}))
            << c.name;
    }
}

TEST_F(ContactImport, ASheetNotStartingInColumnAReadsColumnsWhereTheyAre)
{
    // Sheet index 1 is the second sheet, whose data does not start in column A.
    const TImportPreview p = PreviewImportFile(Fixture("contacts.xls"), 1);
    ASSERT_EQ(p.sheets, (QStringList{"通讯录", "号码"}));
    ASSERT_EQ(p.columns.size(), 3);
    EXPECT_EQ(p.columns[1].first, "号码");
    TImportOptions o;
    o.firstRowTitles = true;
    const TImportResult r =
        ImportContacts(db, {}, Fixture("contacts.xls"), 1, {map(3, "FMemo"), map(2, "FMobilePhone1")}, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(rows("FMobilePhone1,FMemo"),
              (QList<QStringList>{{"13800138000", "您好，张先生"}, {"075512345678", "周末愉快"},
                                  {"13912345678", "会议改到下午三点"}}));
}

TEST_F(ContactImport, DatesNumbersAndIdentityCards)
{
    // The user-defined number and date fields are made visible first.
    RunSql(db, "update TCustomerGridViewLines set FVisible=1 where FFieldName in ('FNumberUserDef1','FDateUserDef1') and FFieldType in (2,3)");
    // With identity on, the 18-digit card with X and the 15-digit card (year 49 read as 1949) both
    // give 1949-12-31, with opposite sexes; "1101x" is too short and leaves the sex empty.
    home.writeFile("in.csv", "姓名,证件,积分,日期\r\n"
                             "甲,11010519491231002X,12.5,2024.03.07\r\n"
                             "乙,110105491231001,abc,明天\r\n"
                             "丙,1101x,,\r\n");
    TImportOptions o;
    o.firstRowTitles = true;
    o.identity = true;
    const TImportResult r = ImportContacts(db, {}, home.file("in.csv"), 0,
        {map(1, "FName"), map(2, "FIdentityCard"), map(3, "FNumberUserDef1"), map(4, "FDateUserDef1")}, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto got = rows("FName,FBirthday,FSex,FNumberUserDef1,FDateUserDef1");
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], (QStringList{"甲", "1949-12-31", "女", "12.5", "2024-03-07"}));
    // A number field stores 0 for "abc"; "2024.03.07" becomes 2024-03-07 while "明天" is kept as
    // text.
    EXPECT_EQ(got[1], (QStringList{"乙", "1949-12-31", "男", "0", "明天"}));
    EXPECT_EQ(got[2][2], "");
}

TEST_F(ContactImport, DamagedFilesWriteNothingAndRefusedRowsAreCounted)
{
    for (const char* name : {"bad.xls", "bad.xlsx"}) {
        // Writes the first 15 bytes of this literal under both workbook extensions.
        home.writeFile(name, QByteArray("\xD0\xCF\x11\xE0 not really", 15));
        const TImportResult r = ImportContacts(db, {}, home.file(name), 0, {map(1, "FName")}, {});
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(r.error.isEmpty()) << name;
    }
    // Neither damaged file wrote a contact.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
    // A file name with a quote and brackets, and three rows with no title row.
    home.writeFile("o'k[1].csv", "a\r\nb\r\nc\r\n");
    // The trigger refuses the row named 'b', so two rows are imported and one is counted as
    // refused.
    RunSql(db, "create trigger NoB before insert on TCustomer when new.FName='b' begin select raise(abort,'不允许'); end");
    const TImportResult r = ImportContacts(db, {}, home.file("o'k[1].csv"), 0, {map(1, "FName")}, {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.refused, 1);
    // Chinese for the user; the database's own words in the error log.
    EXPECT_FALSE(r.refusal.isEmpty());
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("不允许"));
    // A mapping to a name that is not a field refuses the whole import.
    EXPECT_FALSE(ImportContacts(db, {}, home.file("o'k[1].csv"), 0, {{1, "FName;drop table TCustomer", 6}}, {}).ok);
}

// A contact whose memberships fail is taken out again; when that fails too, or the
// failure took the whole transaction with it (as a full disk or an I/O error does), no
// contact of the file stays in, also of the rows after it, and the import says so.
TEST_F(ContactImport, ARowThatCannotBeUndoneWritesNothing)
{
    struct Row {
        const char* name;
        const char* trigger;
    };
    const Row rows[] = {
        {"the undo refused",
         "create trigger keep before delete on TCustomer begin select raise(abort,'kept'); end"},
        {"the transaction taken along",
         "create trigger gone before insert on TCustomerGroupInfo when (select FName from TCustomer "
         "where FCID=new.FCustomerID)='b' begin select raise(rollback,'gone'); end"},
    };
    // A group inserted directly; its id is the largest FCGTID.
    RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values('客户',0)");
    const qint64 group = CountRows(db, "select max(FCGTID) from TCustomerGroupType");
    home.writeFile("in.csv", "a\r\nb\r\nc\r\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // For 'b', refuse aborts the membership insert, so its contact has to be removed again;
        // the case's own trigger then either blocks that delete or rolls back the whole
        // transaction.
        RunSql(db, "create trigger refuse before insert on TCustomerGroupInfo when (select FName from TCustomer "
                   "where FCID=new.FCustomerID)='b' begin select raise(abort,'refused'); end");
        RunSql(db, r.trigger);
        TImportOptions o;
        o.groups = {group};
        const TImportResult res = ImportContacts(db, {}, home.file("in.csv"), 0, {map(1, "FName")}, o);
        EXPECT_FALSE(res.ok);
        EXPECT_FALSE(res.error.isEmpty());
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 0);
        // Triggers and rows are dropped so the next case starts from empty tables.
        RunSql(db, "drop trigger refuse");
        RunSql(db, QString::fromUtf8(r.trigger).startsWith("create trigger keep") ? "drop trigger keep"
                                                                                 : "drop trigger gone");
        RunSql(db, "delete from TCustomerGroupInfo");
        RunSql(db, "delete from TCustomer");
    }
}

TEST_F(ContactImport, AFileEndingInsideAQuoteIsReportedAndWritesNothing)
{
    const QString fixture = Fixture("contacts-open-quote.csv");
    const QString message = QStringLiteral("文件已损坏：第 2 行开始的带引号字段没有结束的引号");
    const TImportPreview p = PreviewImportFile(fixture);
    EXPECT_EQ(p.error, message);
    EXPECT_TRUE(p.columns.isEmpty());
    TImportOptions o;
    o.firstRowTitles = true;
    o.groups = {AddTestGroup(db, "客户")};
    // The rows before the damage were read and inserted first: all of it is undone.
    const TImportResult r = ImportContacts(db, {}, fixture, 0, {map(1, "FName"), map(2, "FMobilePhone1")}, o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, message);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 0);
}

// Arguments are the checked flags, the chosen fields, the location and identity options, and an
// optional index of the first bad column; the checks are tried in the order shown.
TEST_F(ContactImport, MappingChecksInOrder)
{
    int bad = -1;
    EXPECT_EQ(CheckImportMapping({true, true}, {"FName", ""}, false, false, &bad), "您所选的文件字段没有完全对应数据库字段");
    // The bad index is 1, the checked column with no field.
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(CheckImportMapping({false}, {""}, false, false), "您还没有选择文件字段！");
    EXPECT_EQ(CheckImportMapping({true}, {"FName"}, true, false), "您还没有选择手机号码对应字段,不能选择自动添加手机归属地！");
    EXPECT_EQ(CheckImportMapping({true}, {"FName"}, false, true), "您还没有选择身份证号对应字段,不能选择按身份证号码填充生日,性别！");
    // An unchecked column without a field passes.
    EXPECT_TRUE(CheckImportMapping({true, false}, {"FName", ""}, false, false).isEmpty());
}

TEST_F(ContactImport, ExportedFilesComeBackUnchanged)
{
    // Names with a comma, quotes and a newline; birthdays including the empty-date form and an
    // empty string.
    const QStringList names = {"逗,号", "引\"号\"", "换\n行", "普通"};
    const QStringList mobiles = {"01012345678", "13800138000", "02012345678", "13900000000"};
    const QStringList births = {"1990-02-28", "0000-00-00", "2000-01-01", ""};
    for (int i = 0; i < names.size(); ++i) {
        const qint64 id = AddTestContact(db, names[i], mobiles[i]);
        RunSql(db, "update TCustomer set FBirthday=:a1 where FCID=:a2", {{":a1", births[i]}, {":a2", id}});
    }
    const auto before = rows("FName,FMobilePhone1,FBirthday");
    const auto cols = ExportColumns(db);
    QList<TImportMapping> mapping;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].fieldName == "FName" || cols[i].fieldName == "FMobilePhone1" || cols[i].fieldName == "FBirthday")
            mapping << map(i + 1, cols[i].fieldName);
    // Each format is exported, the table emptied and the file imported back; the rows must match
    // exactly, with the empty forms unchanged.
    for (const TExportType type : {TExportType::Csv, TExportType::Xls}) {
        const QString path = home.file(type == TExportType::Csv ? "out.csv" : "out.xls");
        ASSERT_TRUE(ExportContacts(db, path, type, nullptr));
        RunSql(db, "delete from TCustomer");
        TImportOptions o;
        o.firstRowTitles = true;
        const TImportResult r = ImportContacts(db, {}, path, 0, mapping, o);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(rows("FName,FMobilePhone1,FBirthday"), before) << path.toStdString();
    }
}

TEST_F(ContactImport, FormulaCellsImportTheirComputedValues)
{
    // Saved by a spreadsheet program: the names and mobile numbers of some rows are formulas.
    for (const char* file : {"formulas.xls", "formulas.xlsx"}) {
        RunSql(db, "delete from TCustomer");
        TImportOptions o;
        o.firstRowTitles = true;
        const TImportResult r = ImportContacts(db, {}, Fixture(file), 0,
            {map(1, "FName"), map(2, "FMobilePhone1"), map(3, "FBirthday")}, o);
        ASSERT_TRUE(r.ok) << file << r.error.toStdString();
        EXPECT_EQ(r.imported, 3) << file;
        EXPECT_EQ(r.skipped, 0) << file;
        EXPECT_EQ(rows("FName,FMobilePhone1,FBirthday"),
                  (QList<QStringList>{{"张三", "13800138000", "1990-03-07"},
                                      {"李四", "13800138001", "1985-12-31"},
                                      {"王五", "13912345678", "1978-05-20"}}))
            << file;
    }
}

TEST_F(ContactImport, XlsExportWithTextsUpToTheCellLimitImportsBackWhole)
{
    // Memos that run over one, two and several records of the file's string
    // table, each followed by contacts whose texts must keep their rows.
    auto pattern = [](int n, char16_t base, int span) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(char16_t(base + i % span));
        return s;
    };
    // The first memo is exactly TXlsWriter::MaxText long, the others vary in length and alphabet,
    // and the last is empty.
    const QStringList memos = {pattern(TXlsWriter::MaxText, u'一', 5000), "短", pattern(8300, u'!', 94),
                               pattern(8107, u'中', 3000), pattern(16500, u'a', 26) + "尾", ""};
    for (int i = 0; i < memos.size(); ++i) {
        const qint64 id = AddTestContact(db, QStringLiteral("联系人%1").arg(i), QStringLiteral("1380013800%1").arg(i));
        RunSql(db, "update TCustomer set FMemo=:a1 where FCID=:a2", {{":a1", memos[i]}, {":a2", id}});
    }
    const QList<QStringList> before = rows("FName,FMobilePhone1,FMemo");
    const QString path = home.file("long.xls");
    QString error;
    int cut = -1;
    ASSERT_TRUE(ExportContacts(db, path, TExportType::Xls, &error, &cut)) << error.toStdString();
    // cut must come back as 0, with no memo longer than TXlsWriter::MaxText.
    EXPECT_EQ(cut, 0);
    QList<TImportMapping> mapping;
    const auto cols = ExportColumns(db);
    for (int i = 0; i < cols.size(); ++i)
        if (QStringList{"FName", "FMobilePhone1", "FMemo"}.contains(cols[i].fieldName))
            mapping << map(i + 1, cols[i].fieldName);
    ASSERT_EQ(mapping.size(), 3);
    RunSql(db, "delete from TCustomer");
    TImportOptions o;
    o.firstRowTitles = true;
    const TImportResult r = ImportContacts(db, {}, path, 0, mapping, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.imported, memos.size());
    const QList<QStringList> after = rows("FName,FMobilePhone1,FMemo");
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        // Lengths are compared first for a readable failure; the rows are then compared with == so
        // a mismatch does not print thousands of characters.
        EXPECT_EQ(after[i].value(2).size(), memos[i].size()) << "row " << i;
        EXPECT_TRUE(after[i] == before[i]) << "row " << i;
    }
}

// LibreOffice stores 0 for every text formula: 手机 as =D2 filled down over a
// number and texts, and memos by IF and CONCATENATE, import their values; the
// TEXT() cell of the sheet, not worked out, is counted and named.
TEST_F(ContactImport, LibreOfficeFormulaCellsImportWhatTheyShow)
{
    TImportOptions o;
    o.firstRowTitles = true;
    const TImportResult r = ImportContacts(db, {}, Fixture("formula-refs.xls"), 0,
        {map(1, "FName"), map(2, "FMobilePhone1"), map(3, "FMemo")}, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // All four rows import, and none is skipped.
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(rows("FName,FMobilePhone1,FMemo"),
              (QList<QStringList>{{"张三", "13800138000", "有号码"},
                                  {"李四", "13912345678", "号码13912345678"},
                                  {"王五", "13700000000", "有号码"},
                                  {"赵六", "13600000000", ""}}));
    // The one cell whose value is not worked out is counted and named by sheet and cell.
    EXPECT_EQ(r.unknownCells, 1);
    EXPECT_EQ(r.unknownCellNames, QStringList{"通讯录!E3"});
    // A sheet without such cells says nothing of them.
    const TImportResult again = ImportContacts(db, {}, Fixture("formulas.xls"), 0, {map(1, "FName"), map(2, "FMobilePhone1")}, o);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.unknownCells, 0);
    EXPECT_TRUE(again.unknownCellNames.isEmpty());
}

// Gnumeric's files whose memo runs over several records import it whole:
// its files of plain texts (the memo in the string table), and a memo with
// a font run, which Gnumeric writes as an RSTRING of 8,224 bytes and two
// CONTINUE records going on with the bare bytes, a character cut at the
// first one's end and the runs after the text (its file, and the same
// layout made here).
TEST_F(ContactImport, GnumericLongMemosImportWhole)
{
    // Reads a fixture as UTF-8, giving an empty string when it cannot be opened; the size check
    // below catches that.
    auto text = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The memo is built so its text is cut over several records, with the run data after the text,
    // as the comment above describes.
    const QString rich = MixedMemo(10000);
    // label wraps a wide text at a given row and column into a cell record.
    auto label = [](int row, int col, const QString& t) { return Rec(0x0204, Cell(row, col, 0) + Wide(t)); };
    const QByteArray cells = label(0, 0, "姓名") + label(0, 1, "手机") + label(0, 2, "备注") + label(1, 0, "张三") +
                             Rec(0x0203, Cell(1, 1, 0) + F64(13800138000.0)) +
                             CutRecords(0x00D6, Cell(1, 2, 0) + Wide(rich) + U16(1) + U16(0) + U16(5)) +
                             label(2, 0, "李四") + label(2, 1, "13912345678") + label(2, 2, "短备注");
    const struct {
        const char* name;
        QString file;
        QString memo;
    } cases[] = {
        {"gnumeric-long-memo-biff8.xls", Fixture("gnumeric-long-memo-biff8.xls"), text(Fixture("gnumeric-long-memo-10000.txt"))},
        {"gnumeric-long-memo-biff7.xls", Fixture("gnumeric-long-memo-biff7.xls"), text(Fixture("gnumeric-long-memo-3000.txt"))},
        {"gnumeric-rich-memo-biff8.xls (a bold run)", Fixture("gnumeric-rich-memo-biff8.xls"),
         text(Fixture("gnumeric-long-memo-10000.txt"))},
        {"that layout made here", WriteBook(home, "gnumeric-rich-memo.xls", 0x0600, cells), rich},
    };
    for (const auto& c : cases) {
        // Each memo must exceed 2900 characters, so every case spans more than one record.
        ASSERT_GT(c.memo.size(), 2900) << c.name;
        RunSql(db, "delete from TCustomer");
        const TImportPreview p = PreviewImportFile(c.file);
        ASSERT_TRUE(p.error.isEmpty()) << c.name << ": " << p.error.toStdString();
        ASSERT_EQ(p.columns.size(), 3) << c.name;
        // == instead of EXPECT_EQ keeps a failure from printing the whole memo.
        EXPECT_TRUE(p.columns[2].second == c.memo) << c.name;
        TImportOptions o;
        o.firstRowTitles = true;
        const TImportResult r =
            ImportContacts(db, {}, c.file, 0, {map(2, "FMobilePhone1"), map(3, "FMemo")}, o);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.imported, 2) << c.name;
        const QList<QStringList> got = rows("FMobilePhone1,FMemo");
        ASSERT_EQ(got.size(), 2) << c.name;
        EXPECT_EQ(got[0][0], "13800138000") << c.name;
        EXPECT_EQ(got[0][1].size(), c.memo.size()) << c.name;
        EXPECT_TRUE(got[0][1] == c.memo) << c.name;
        EXPECT_EQ(got[1][0], "13912345678") << c.name;
    }
}

// An Excel 2.x file is refused with what to do, in the preview and the import.
TEST_F(ContactImport, OldExcelFileSaysSaveInANewerFormat)
{
    // These bytes are written as old.xls; the preview and the import both return SheetMsgOldExcel.
    QByteArray biff2("\x09\x00\x04\x00\x02\x00\x10\x00\x0A\x00\x00\x00", 12);
    const QString path = home.file("old.xls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(biff2);
    f.close();
    EXPECT_EQ(PreviewImportFile(path).error, SheetMsgOldExcel());
    const TImportResult r = ImportContacts(db, {}, path, 0, {map(1, "FMobilePhone1")}, TImportOptions());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, SheetMsgOldExcel());
}

// A location file that stops answering within its bounds (opened without the check,
// its MobileInfo a view without end): the import goes on without locations after
// the first look-up's time, says why, and every contact is imported.
TEST_F(ContactImport, ALocationFileThatStopsAnsweringIsAskedNoMore)
{
    QString csv = QStringLiteral("姓名,手机\r\n");
    // Forty rows whose mobiles are 138 followed by 10000000+i, e.g. i=5 gives 13810000005.
    for (int i = 0; i < 40; ++i)
        csv += QStringLiteral("客户%1,138%2\r\n").arg(i).arg(10000000 + i);
    home.writeFile("in.csv", csv.toUtf8());
    MakePhoneDb(home.file(PhoneDbFileName), EndlessViewSchema());
    QSqlDatabase phone = OpenDatabase(home.file(PhoneDbFileName), "conTelAddrEndless", true);
    TImportOptions o;
    o.firstRowTitles = true;
    o.location = true;
    QElapsedTimer clock;
    clock.start();
    const TImportResult r =
        ImportContacts(db, phone, home.file("in.csv"), 0, {map(1, "FName"), map(2, "FMobilePhone1")}, o);
    // One look-up's time, not one per contact.
    EXPECT_LT(clock.elapsed(), 3 * PhoneLookupMs + 1000);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.imported, 40);
    EXPECT_EQ(r.locationError, "归属地数据文件查询超时");
    // No contact gets a province or a city once the look-ups stop.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer where FMobile1Province<>'' or FMobile1City<>''"), 0);
    // The handle is released before CloseDatabase so that the connection can be removed.
    phone = QSqlDatabase();
    CloseDatabase("conTelAddrEndless");
}

// Numbers kept with a format of zeros: a text field takes them as the
// spreadsheet shows them (postcode 010000), a number field takes the number.
TEST_F(ContactImport, NumbersOfAFormatOfZerosKeepTheirZerosInTextFields)
{
    // The user number field is made visible so that it can be mapped.
    RunSql(db, "update TCustomerGridViewLines set FVisible=1 where FFieldName='FNumberUserDef1' and FFieldType=3");
    TImportOptions o;
    o.firstRowTitles = true;
    const TImportResult r = ImportContacts(db, {}, Fixture("xlsxwriter-zero-format.xlsx"), 0,
        {map(1, "FName"), map(2, "FMobilePhone1"), map(3, "FBusinessPostalCode"), map(4, "FHomePhone"),
         map(5, "FNumberUserDef1")}, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Text fields keep the zeros shown by the format (010000), while the number field takes 10000
    // and 12.5.
    EXPECT_EQ(rows("FName,FMobilePhone1,FBusinessPostalCode,FHomePhone,FNumberUserDef1"),
              (QList<QStringList>{{"张三", "13800138000", "010000", "01012345678", "10000"},
                                  {"李四", "13912345678", "518000", "07551234567", "12.5"}}));
    // The postcode column in a number field: the number, without the zeros.
    RunSql(db, "delete from TCustomer");
    // The same postcode column mapped to a number field gives 10000 without the leading zero.
    const TImportResult n = ImportContacts(db, {}, Fixture("xlsxwriter-zero-format.xlsx"), 0,
        {map(1, "FName"), map(3, "FNumberUserDef1")}, o);
    ASSERT_TRUE(n.ok) << n.error.toStdString();
    EXPECT_EQ(rows("FNumberUserDef1"), (QList<QStringList>{{"10000"}, {"518000"}}));
}

// An XlsxWriter export whose 手机 and 公司名称 are formulas (stored 0, a
// recalculation asked for): every contact with the mobile and the company a
// spreadsheet computes; the one whose mobile is not worked out here is not
// imported, and its cell is counted and named. No "0" mobile or company.
TEST_F(ContactImport, XlsxWriterFormulasImportWhatTheSpreadsheetComputes)
{
    TImportOptions o;
    o.firstRowTitles = true;
    const TImportResult r = ImportContacts(db, {}, Fixture("xlsxwriter-formulas.xlsx"), 0,
        {map(1, "FName"), map(2, "FMobilePhone1"), map(3, "FCompany")}, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(rows("FName,FMobilePhone1,FCompany"),
              (QList<QStringList>{{"张三", "13800138000", "北京示例科技"},
                                  {"李四", "13912345672", "上海示例贸易"},
                                  {"王五", "13700000012", "北京示例科技"},
                                  {"赵六", "13600000000", "广州示例分公司"}}));
    EXPECT_EQ(r.imported, 4);
    // The contact whose mobile formula is not worked out is skipped, and its cell is counted and
    // named.
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.unknownCells, 1);
    EXPECT_EQ(r.unknownCellNames, QStringList{"通讯录!B6"});
}
