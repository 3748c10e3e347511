/*
 * Drives the contact import dialog. A test opens a CSV, .xls or .xlsx file into the preview, ticks
 * preview items, maps them to contact fields with MapRow and clicks import, then checks the
 * messages shown, the error log and the rows written. Each item of cxListView1 stands for one
 * column of the file: column 2 of the item shows that column's value on the file's second line,
 * and columns 3 and 4 show the mapped field's display name and field name. Ticking cbTitles treats
 * the first line as titles, so that line is neither counted nor imported.
 */
#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/ui/InsertInfo.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "platform/SheetReader.h"
#include "BiffBook.h"
#include "TickGaps.h"
#include "ZipParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(InsertInfoUi, MapsChecksImportsIntoTheGroupAndCloses)
{
    TempHome home;
    FixtureDb fx(home);
    MsgLog msgs;
    const qint64 g = AddTestGroup(fx.db(), "客户");
    // The quoted first name holds a comma, so splitting on every comma would push the mobile
    // number into a third column.
    home.writeFile("in.csv", "姓名,手机\r\n\"张,三\",13800000001\r\n李四,13800000002\r\n");
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        f.OpenFile(home.file("in.csv"));
        // Two preview items, one per column of the file.
        EXPECT_EQ(f.cxListView1->topLevelItemCount(), 2);
        EXPECT_EQ(f.cxListView1->topLevelItem(0)->text(2), "张,三"); // quotes respected in the preview
        f.btnImport->click();
        // With no item ticked, the import is refused with this message and the dialog stays open.
        EXPECT_EQ(msgs.texts().last(), "您还没有选择文件字段！");
        f.cxListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
        f.cxListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
        auto index = [&](const char* col) {
            for (int i = 0; i < f.Fields().size(); ++i)
                if (f.Fields()[i].fieldName == col)
                    return i;
            return -1;
        };
        EXPECT_TRUE(f.MapRow(0, index("FName")));
        // MapRow refuses a field that another item already holds: it returns false and shows
        // MappingFieldTakenText.
        EXPECT_FALSE(f.MapRow(1, index("FName")));
        EXPECT_EQ(msgs.texts().last(), MappingFieldTakenText);
        EXPECT_TRUE(f.MapRow(1, index("FMobilePhone1")));
        f.cbTitles->setChecked(true);
        f.btnImport->click();
        return -1;
    });
    EXPECT_TRUE(ShowInsertInfo(g));
    // With cbTitles ticked the title line is skipped, so the count covers the two data lines, and
    // both contacts are linked to group g.
    EXPECT_EQ(msgs.texts().last(), "总共导入 2 条记录!");
    EXPECT_EQ(CountRows(fx.db(), "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", g}}), 2);
    EXPECT_EQ(fx.scalar("select FName from TCustomer order by FCID").toString(), "张,三");
}

// A keyboard user runs the arrows through the fields, past the one another column holds,
// without a word; Enter takes the field; Enter on the taken one is refused.
TEST(InsertInfoUi, MappingByKeyboard)
{
    TempHome home;
    FixtureDb fx(home);
    MsgLog msgs;
    home.writeFile("in.csv", "姓名,手机\r\n张三,13800000001\r\n");
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        // The window is shown and made active so that the key clicks below reach the focused
        // widget.
        d.show();
        QApplication::setActiveWindow(&d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        f.OpenFile(home.file("in.csv"));
        int name = -1;
        for (int i = 0; i < f.Fields().size(); ++i)
            if (f.Fields()[i].fieldName == "FName")
                name = i;
        EXPECT_GE(name, 0);
        f.cxListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
        f.cxListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(f.MapRow(0, name));
        const int before = int(msgs.texts().size());
        f.cxListView1->setFocus();
        f.cxListView1->setCurrentItem(f.cxListView1->topLevelItem(1));
        // Return on a preview item opens the field combo box as its editor and gives it focus.
        QTest::keyClick(f.cxListView1, Qt::Key_Return);
        EXPECT_TRUE(f.cxComboBox1->hasFocus());
        QTest::keyClick(f.cxComboBox1, Qt::Key_Home);
        for (int i = 0; i < name; ++i)
            QTest::keyClick(f.cxComboBox1, Qt::Key_Down);
        EXPECT_EQ(f.cxComboBox1->currentIndex(), name);
        // other is the field next to name: after it when one exists, otherwise before it. With 10
        // fields and name at 9, other is 8 and the key pressed is Up.
        const int other = name + 1 < f.Fields().size() ? name + 1 : name - 1;
        QTest::keyClick(f.cxComboBox1, other > name ? Qt::Key_Down : Qt::Key_Up);
        // Stepping through the taken field raised no message, and nothing is mapped until Return
        // is pressed.
        EXPECT_EQ(int(msgs.texts().size()), before);
        EXPECT_TRUE(f.cxListView1->topLevelItem(1)->text(3).isEmpty());
        QTest::keyClick(f.cxComboBox1, Qt::Key_Return);
        EXPECT_EQ(int(msgs.texts().size()), before);
        EXPECT_EQ(f.cxListView1->topLevelItem(1)->text(3), f.Fields()[other].displayName);
        EXPECT_EQ(f.cxListView1->topLevelItem(1)->text(4), f.Fields()[other].fieldName);
        // Return maps the field without a message and closes the editor.
        EXPECT_FALSE(f.cxComboBox1->isVisible());
        // Enter on the taken field still says so.
        QTest::keyClick(f.cxListView1, Qt::Key_F2);
        QTest::keyClick(f.cxComboBox1, other > name ? Qt::Key_Up : Qt::Key_Down);
        QTest::keyClick(f.cxComboBox1, Qt::Key_Return);
        EXPECT_EQ(msgs.texts().last(), MappingFieldTakenText);
        EXPECT_EQ(f.cxListView1->topLevelItem(1)->text(3), f.Fields()[other].displayName);
        EXPECT_TRUE(f.isVisible());
        f.btnClose->click();
        return -1;
    });
    EXPECT_FALSE(ShowInsertInfo(0));
}

// An import into the group 客户 whose error log is kept in `log`.
struct LoggedImport {
    TempHome home;
    FixtureDb fx{home};
    MsgLog msgs;
    QStringList log;
    // Declared after fx, so the database exists when the group is added.
    qint64 g = AddTestGroup(fx.db(), "客户");
    // Every error-log line is appended to log until the destructor detaches the sink.
    LoggedImport() { SetErrorLogSink([this](const QString& m) { log << m; }); }
    ~LoggedImport() { SetErrorLogSink({}); }
};

// A formula cell whose value the file does not give is told after the count,
// and named in the error log.
TEST(InsertInfoUi, FormulaCellsNotKnownAreToldAndLogged)
{
    LoggedImport li;
    MsgLog& msgs = li.msgs;
    QStringList& log = li.log;
    const qint64 g = li.g;
    const QString path = FixturePath("spreadsheets/formula-refs.xls");
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        f.OpenFile(path);
        // Only item 1, the file's second column, is ticked, and it is mapped to FMobilePhone1.
        f.cxListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
        for (int i = 0; i < f.Fields().size(); ++i)
            if (f.Fields()[i].fieldName == "FMobilePhone1")
                EXPECT_TRUE(f.MapRow(1, i));
        f.cbTitles->setChecked(true);
        f.btnImport->click();
        return -1;
    });
    EXPECT_TRUE(ShowInsertInfo(g));
    // The sink is detached before log is checked; the destructor detaches it again.
    SetErrorLogSink({});
    // The unknown-cell notice follows the import count on a new line of the same message.
    EXPECT_EQ(msgs.texts().last(), "总共导入 4 条记录!\n" + UnknownCellsText(1));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(path)) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(UnknownCellsText(1))) << log[0].toStdString();
    // The log line names the file, the notice and the cell, written as sheet!cell.
    EXPECT_TRUE(log[0].contains("通讯录!E3")) << log[0].toStdString();
}


// Big and hostile files are read, refused or imported with the window
// painting throughout (offscreen, its timers tick within half a second); a
// file is read once for the preview and its import.
TEST(InsertInfoUi, ReadingAndImportingKeepTheWindowPainting)
{
    TempHome home;
    FixtureDb fx(home);
    MsgLog msgs;
    const int contacts = 60000;
    QByteArray rows;
    // Each generated row holds 联系人i as an inline string in column A and 13800000000+i as a number
    // in column B. There is no title row, so all 60,000 rows are imported.
    for (int i = 1; i <= contacts; ++i)
        rows += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) + "\" t=\"inlineStr\"><is><t>联系人" +
                QByteArray::number(i) + "</t></is></c><c r=\"B" + QByteArray::number(i) + "\"><v>" +
                QByteArray::number(13800000000LL + i) + "</v></c></row>";
    // The same contacts in an .xls, each mobile a formula joining its two halves.
    QByteArray records;
    for (int i = 1; i <= contacts; ++i) {
        // For contact 1 the mobile 13800000001 is split into 138000 and 00001, and the formula
        // joins the two halves back together.
        const QByteArray mobile = QByteArray::number(13800000000LL + i);
        records += Rec(0x0204, Cell(i - 1, 0, 0) + Wide(QStringLiteral("联系人%1").arg(i)));
        records += Formula(i - 1, 1, 0, kStoredZero, TStr(QString::fromLatin1(mobile.left(6))) +
                                                      TStr(QString::fromLatin1(mobile.mid(6))) + kJoin);
    }
    // A closing row with a single name follows the filler, then the end of the sheet.
    const QByteArray lastRow = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>张三</t></is></c></row>" + kXlsxSheetTail;
    // Builds a writer for each case. sheet and bomb are copied into the closure because the outer
    // lambda's parameters end when it returns, while home is captured by reference.
    auto xlsx = [&](const TPart& sheet, bool bomb) {
        return [&, sheet, bomb] {
            const QString path = home.file("big.xlsx");
            EXPECT_TRUE(WriteXlsx(path, sheet, {}, bomb));
            return path;
        };
    };
    // An empty refusal means the case must import; otherwise it is the message the reading must
    // end with. The lengths 4290000000LL / 6 * 6 and / 4 * 4 round the filler down to a whole
    // number of <row/> (6 bytes) or <x/> (4 bytes) elements.
    const struct {
        const char* name;
        std::function<QString()> write;
        QString refusal;  // empty: imported
    } cases[] = {
        {"4 GiB of empty rows in 6 MB", xlsx({{}, kXlsxSheetHead, "<row/>", 4290000000LL / 6 * 6, lastRow}, true),
         SheetMsgDamaged()},
        {"4 GiB of empty elements in 6 MB", xlsx({{}, kXlsxSheetHead, "<x/>", 4290000000LL / 4 * 4, lastRow}, true),
         SheetMsgMarkup()},
        {"the same markup stored with bzip2", xlsx({{}, kXlsxSheetHead, "<row/>", 6 << 20, lastRow, 12}, false),
         SheetMsgZipMethod()},
        {"60,000 contacts", xlsx({{}, kXlsxSheetHead + rows + kXlsxSheetTail}, false), {}},
        {"60,000 contacts in an .xls", [&] { return WriteBook(home, "big.xls", 0x0600, records); }, {}},
    };
    for (const auto& c : cases) {
        const QString path = c.write();
        // TCustomer is emptied and the message log cleared, so each case sees only its own import
        // and messages.
        RunSql(fx.db(), "delete from TCustomer");
        msgs.shown.clear();
        qint64 openGap = -1, importGap = -1, took = -1;
        int reads = -1;
        DialogDriver drive([&](QDialog& d) {
            auto& f = static_cast<Tfrm_InsertInfo&>(d);
            TTickGaps open;
            f.OpenFile(path);
            // openGap is what TTickGaps reports for the opening, checked below against half a
            // second; took is the opening's total time, checked against ten seconds.
            openGap = open.look();
            took = open.clock.elapsed();
            // A refused file stops here, and nothing is ticked or imported.
            if (!c.refusal.isEmpty())
                return -1;
            // Item 0 is column A with the names and item 1 is column B with the mobiles.
            f.cxListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
            f.cxListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
            for (int i = 0; i < f.Fields().size(); ++i) {
                if (f.Fields()[i].fieldName == "FName")
                    EXPECT_TRUE(f.MapRow(0, i));
                if (f.Fields()[i].fieldName == "FMobilePhone1")
                    EXPECT_TRUE(f.MapRow(1, i));
            }
            TTickGaps import;
            f.btnImport->click();
            importGap = import.look();
            // Reader() may be null, which leaves reads at -1 and fails the single-read check.
            reads = f.Reader() ? f.Reader()->fileReads() : -1;
            return -1;
        });
        ShowInsertInfo(0);
        EXPECT_LT(took, 10000) << c.name;
        EXPECT_LT(openGap, 500) << c.name << ": the window stood still while the file was read";
        ASSERT_FALSE(msgs.texts().isEmpty()) << c.name;
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(msgs.texts().last(), c.refusal) << c.name;
            continue;
        }
        EXPECT_LT(importGap, 500) << c.name << ": the window stood still during the import";
        EXPECT_EQ(msgs.texts().last(), ImportDoneFormat.arg(contacts)) << c.name;
        EXPECT_EQ(reads, 1) << c.name << ": the preview and the import read the file " << reads << " times";
    }
}

// Nine contacts as openpyxl writes them, every formula without a result: each
// contact whose mobile the spreadsheet shows is imported with it, and the one
// cell that cannot be known here is told and named.
TEST(InsertInfoUi, ContactsOfAWorkbookWithoutFormulaResultsImportWhole)
{
    TempHome home;
    FixtureDb fx(home);
    MsgLog msgs;
    QStringList log;
    SetErrorLogSink([&](const QString& m) { log << m; });
    const QString path = home.file("openpyxl.xlsx");
    // Nine contacts sit under a title row, with columns A to K, so the preview has 11 items.
    // Column D is a formula on C for every contact, and column B mixes plain numbers, references,
    // concatenation, IF, CONCATENATE and one VLOOKUP.
    const QByteArray rows = XlsxRows({
        {{"A", "姓名"}, {"B", "手机"}, {"C", "公司"}, {"D", "公司名称"}, {"K", "备用手机"}},
        {{"A", "张三"}, {"B", "13800138001"}, {"C", "华为"}, {"D", "=C2&\"分公司\""}},
        {{"A", "李四"}, {"B", "=K3"}, {"C", "中兴"}, {"D", "=C3&\"分公司\""}, {"K", "13800138002"}},
        {{"A", "王五"}, {"B", "=\"1380013\"&\"8003\""}, {"C", "联想"}, {"D", "=C4&\"分公司\""}, {"K", "13800138004"}},
        {{"A", "赵六"}, {"B", "=K4"}, {"C", "小米"}, {"D", "=C5&\"分公司\""}},
        {{"A", "钱七"}, {"B", "=IF(K6=\"\",\"13800138006\",K6)"}, {"C", "海尔"}, {"D", "=C6&\"分公司\""}},
        {{"A", "孙八"}, {"B", "=CONCATENATE(\"1380013\",\"8007\")"}, {"C", "格力"}, {"D", "=C7&\"分公司\""}},
        {{"A", "周九"}, {"B", "=B10"}, {"C", "美的"}, {"D", "=C8&\"分公司\""}},
        {{"A", "吴十"}, {"B", "=VLOOKUP(A9,通讯录!A:B,2,FALSE)"}, {"C", "长虹"}, {"D", "=C9&\"分公司\""}},
        {{"A", "郑十一"}, {"B", "=\"1380013\"&\"8010\""}, {"C", "康佳"}, {"D", "=C10&\"分公司\""}},
    });
    // The sheet is named 联系人, the name the log is expected to give along with the cell.
    ASSERT_TRUE(WriteXlsx(path, {{}, kXlsxSheetHead + rows + kXlsxSheetTail}, {}, false, "联系人"));
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        f.OpenFile(path);
        EXPECT_EQ(f.cxListView1->topLevelItemCount(), 11);
        EXPECT_EQ(f.cxListView1->topLevelItem(1)->text(2), "13800138001");
        // Item 3 is column D, whose second-line value is the result of =C2&"分公司".
        EXPECT_EQ(f.cxListView1->topLevelItem(3)->text(2), "华为分公司");  // a formula's result in the preview
        const QList<QPair<int, const char*>> map{{0, "FName"}, {1, "FMobilePhone1"}, {3, "FCompany"}};
        for (const auto& [row, field] : map) {
            f.cxListView1->topLevelItem(row)->setCheckState(0, Qt::Checked);
            for (int i = 0; i < f.Fields().size(); ++i)
                if (f.Fields()[i].fieldName == field)
                    EXPECT_TRUE(f.MapRow(row, i)) << field;
        }
        f.cbTitles->setChecked(true);
        f.btnImport->click();
        return -1;
    });
    ShowInsertInfo(0);
    SetErrorLogSink({});
    EXPECT_EQ(msgs.texts().last(), ImportDoneFormat.arg(8) + u'\n' + UnknownCellsText(1));
    QStringList got;
    QSqlQuery q(fx.db());
    ASSERT_TRUE(q.exec("select FName, FMobilePhone1, FCompany from TCustomer order by FCID"));
    while (q.next())
        got << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
    // Eight of the nine contacts are stored. 吴十, whose mobile is the VLOOKUP in B9, is left out,
    // and B9 is the cell that is told and logged. Chains are resolved: 周九's =B10 takes 郑十一's
    // joined 13800138010, and 赵六's =K4 takes the K4 on 王五's line.
    EXPECT_EQ(got, (QStringList{"张三|13800138001|华为分公司", "李四|13800138002|中兴分公司", "王五|13800138003|联想分公司",
                                "赵六|13800138004|小米分公司", "钱七|13800138006|海尔分公司", "孙八|13800138007|格力分公司",
                                "周九|13800138010|美的分公司", "郑十一|13800138010|康佳分公司"}))
        << got.join('\n').toStdString();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("联系人!B9")) << log[0].toStdString();
}

// A memo past a cell's 32,767 characters (openpyxl's =C3&C3, stored without
// a result): the contacts are imported, the memo of that one read as empty,
// and the window says it once, naming the cell; the log names it too.
TEST(InsertInfoUi, ATextPastACellsLengthIsToldNamingTheCell)
{
    LoggedImport li;
    TempHome& home = li.home;
    FixtureDb& fx = li.fx;
    MsgLog& msgs = li.msgs;
    QStringList& log = li.log;
    const qint64 g = li.g;
    const QString path = home.file("long-memo.xlsx");
    // Twice 20,000 characters makes the formula's text 40,000, past the 32,767 a cell can hold.
    const QByteArray half(20000, 'm');
    ASSERT_TRUE(WriteXlsx(path, {{}, kXlsxSheetHead +
                                         XlsxRows({{{"A", "姓名"}, {"B", "手机"}, {"C", "备注"}},
                                                   {{"A", "张三"}, {"B", "13800138001"}, {"C", "短"}},
                                                   {{"A", "李四"}, {"B", "13800138002"}, {"C", "=D3&D3"}, {"D", half}},
                                                   {{"A", "王五"}, {"B", "13800138003"}, {"C", "老客户"}}}) +
                                         kXlsxSheetTail}));
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        f.OpenFile(path);
        // Items 1 and 2 are columns B and C, mapped to the mobile and the memo; the name column
        // stays unmapped.
        for (int row : {1, 2}) {
            f.cxListView1->topLevelItem(row)->setCheckState(0, Qt::Checked);
            for (int i = 0; i < f.Fields().size(); ++i)
                if (f.Fields()[i].fieldName == (row == 1 ? "FMobilePhone1" : "FMemo"))
                    EXPECT_TRUE(f.MapRow(row, i));
        }
        f.cbTitles->setChecked(true);
        f.btnImport->click();
        return -1;
    });
    EXPECT_TRUE(ShowInsertInfo(g));
    SetErrorLogSink({});
    // All three contacts are imported, and the notice names the cell by row and column: row 3,
    // column 3, which is C3.
    EXPECT_EQ(msgs.texts().last(), "总共导入 3 条记录!\n" + LongTextCellsText(1, QStringLiteral("第 3 行第 3 列")));
    // Only the two short memos are stored; the long one was read as empty.
    EXPECT_EQ(fx.scalar("select count(*) from TCustomer where FMemo='短' or FMemo='老客户'").toInt(), 2);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(path)) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral("第 3 行第 3 列"))) << log[0].toStdString();
}
