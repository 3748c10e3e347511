#include "FixtureDb.h"
#include "TempHome.h"
#include "TickGaps.h"
#include "ZipParts.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ExcelSms.h"
#include "messaging/ui/ExcelSmsDialogs.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SmsLib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Checks a column of a mapping list and gives it the chooser's item.
template <class D>
void MapColumn(D& d, int item, int choice)
{
    QTreeWidgetItem* it = d.cxListView1->topLevelItem(item);
    ASSERT_NE(it, nullptr);
    it->setCheckState(0, Qt::Checked);
    d.cxListView1MouseDown(it);
    d.cxComboBox1->setCurrentIndex(choice);
    d.cxComboBox1Exit();
}

// Each import of a sheet besides the contacts', of the first sheet's 手机
// (column 2) or 姓名 (column 1) and 备注 (column 3), titles on; true with what it took.
struct TSheetImport {
    const char* name;
    std::function<bool(const QString& path, int& taken)> run;
};
std::vector<TSheetImport> SheetImports(FixtureDb& fx)
{
    return {
        {"phrases",
         [&](const QString& path, int& taken) {
             fx.exec("delete from TLibSms");
             Tfrm_SmsIn d;
             d.show();
             if (!d.OpenFile(path))
                 return false;
             MapColumn(d, 0, 1);
             d.cxCheckBox1->setChecked(true);
             d.btnInsert->click();
             taken = fx.scalar("select count(*) from TLibSms").toInt();
             return d.result() == int(QDialog::Accepted);
         }},
        {"spreadsheet SMS",
         [&](const QString& path, int& taken) {
             TExcelSmsRows rows;
             Tfrm_ExcelSmsInsert d(path, &rows);
             d.show();
             MapColumn(d, 1, efPhone);
             MapColumn(d, 2, efContent);
             d.cxCheckBox1->setChecked(true);
             d.btnInsertClick();
             taken = rows.Count();
             return d.result() == int(QDialog::Accepted);
         }},
        {"number list",
         [&](const QString& path, int& taken) {
             SetDialogHook([&](QDialog& dlg) {
                 auto* d = qobject_cast<Tfrm_ExcelPhone*>(&dlg);
                 if (!d)
                     return int(QDialog::Rejected);
                 MapColumn(*d, 1, 0);
                 d->cxCheckBox1->setChecked(true);
                 d->cxButton1->click();
                 return d->result();
             });
             QStringList mobile, phs;
             const bool ok = ShowExcelPhone(1, path, mobile, phs);
             SetDialogHook({});
             taken = int(mobile.size());
             return ok;
         }},
    };
}

// Every import of a sheet besides the contacts' tells, after it succeeded, how
// many formula cells had no value the file gives, and names them in the error
// log; a sheet without such cells says nothing of them.
TEST(SheetImportsUnknownCells, ToldAfterTheImportAndNamedInTheLog)
{
    TempHome home;
    FixtureDb fx(home);
    QList<TMsgRecord> msgs;
    SetShowMsgResponder([&](const TMsgRecord& m) {
        msgs << m;
        return int(mrOk);
    });
    SmsLibEnv() = TSmsLibEnv();
    LoginState().SmsSizeT = 58;
    LoginState().LongSmsSize = 191;

    const auto imports = SheetImports(fx);
    // The same in a workbook written with no formula results (openpyxl's way):
    // its formulas are worked out, but for E3.
    const QString written = home.file("no-results.xlsx");
    ASSERT_TRUE(WriteXlsx(written,
                          {{}, kXlsxSheetHead +
                                   XlsxRows({{{"A", "姓名"}, {"B", "手机"}, {"C", "备注"}},
                                             {{"A", "张三"}, {"B", "13800138001"}, {"C", "老客户"}},
                                             {{"A", "李四"}, {"B", "=K3"}, {"C", "=\"备注\"&A3"}, {"E", "=INDIRECT(\"B3\")"},
                                              {"K", "13800138002"}},
                                             {{"A", "王五"}, {"B", "=\"1380013\"&\"8003\""}, {"C", "新客户"}},
                                             {{"A", "=A2&\"之友\""}, {"B", "13800138005"}}}) +
                                   kXlsxSheetTail},
                          {}, false, "通讯录"));
    const struct {
        QString file;
        int unknown;
        // what each import takes: phrases, messages, numbers
        int taken[3];
    } files[] = {
        {FixturePath("spreadsheets/formula-refs.xls"), 1, {4, 3, 4}},
        {FixturePath("spreadsheets/contacts.xls"), 0, {5, 3, 2}},
        {written, 1, {4, 3, 4}},
    };
    for (const auto& f : files) {
        const QString& path = f.file;
        for (size_t i = 0; i < imports.size(); ++i) {
            const auto& imp = imports[i];
            const std::string what = std::string(imp.name) + " of " + path.toStdString();
            msgs.clear();
            const int logBefore = int(ErrorLogLines().size());
            int taken = -1;
            EXPECT_TRUE(imp.run(path, taken)) << what;
            EXPECT_EQ(taken, f.taken[i]) << what;
            const QStringList log = ErrorLogLines().mid(logBefore);
            QStringList told;
            for (const TMsgRecord& m : msgs)
                if (m.text.contains(QStringLiteral("公式单元格")))
                    told << m.text;
            if (f.unknown == 0) {
                EXPECT_TRUE(told.isEmpty()) << what;
                EXPECT_TRUE(log.isEmpty()) << what << ": " << log.join('\n').toStdString();
                continue;
            }
            EXPECT_EQ(told.size(), 1) << what;
            if (msgs.isEmpty() || log.size() != 1) {
                ADD_FAILURE() << what << ": " << msgs.size() << " messages, " << log.size() << " log lines";
                continue;
            }
            EXPECT_EQ(msgs.last().text.toStdString(), UnknownCellsText(f.unknown).toStdString()) << what;
            EXPECT_EQ(msgs.last().type, mtInformation) << what;
            EXPECT_TRUE(log[0].contains(path)) << what << ": " << log[0].toStdString();
            EXPECT_TRUE(log[0].contains(UnknownCellsText(f.unknown))) << what << ": " << log[0].toStdString();
            EXPECT_TRUE(log[0].contains(QStringLiteral("通讯录!E3"))) << what << ": " << log[0].toStdString();
        }
    }
    SetShowMsgResponder({});
    ResetLoginState();
}

// A big sheet is read and imported with the window painting throughout
// (offscreen, its timers tick within half a second).
TEST(SheetImportsPaint, ReadingAndImportingKeepTheWindowPainting)
{
    TempHome home;
    FixtureDb fx(home);
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    SmsLibEnv() = TSmsLibEnv();
    LoginState().SmsSizeT = 58;
    LoginState().LongSmsSize = 191;
    const int rows = 60000;
    QByteArray sheet = kXlsxSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c><c r=\"B1\" "
                                        "t=\"inlineStr\"><is><t>手机</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>备注</t></is></c></row>";
    for (int i = 2; i <= rows + 1; ++i) {
        const QByteArray n = QByteArray::number(i);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>联系人" + n + "</t></is></c><c r=\"B" + n +
                 "\"><v>" + QByteArray::number(13800000000LL + i) + "</v></c><c r=\"C" + n +
                 "\" t=\"inlineStr\"><is><t>备注" + n + "</t></is></c></row>";
    }
    const QString path = home.file("big.xlsx");
    ASSERT_TRUE(WriteXlsx(path, {{}, sheet + kXlsxSheetTail}));
    for (const TSheetImport& imp : SheetImports(fx)) {
        TTickGaps gaps;
        int taken = -1;
        EXPECT_TRUE(imp.run(path, taken)) << imp.name;
        EXPECT_LT(gaps.look(), 500) << imp.name << ": the window stood still for " << gaps.longest << " ms of "
                                    << gaps.clock.elapsed();
        EXPECT_EQ(taken, rows) << imp.name;
    }
    SetShowMsgResponder({});
    ResetLoginState();
}

}  // namespace
