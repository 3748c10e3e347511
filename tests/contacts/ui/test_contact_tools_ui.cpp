/*
 * Exercises the contact tools reached from the address book: field replace, the duplicate filter
 * wizard and the export dialog. Each test seeds the fixture database and lets a DialogDriver
 * callback press the dialog's buttons while the Show function runs it. It then checks stored rows,
 * MsgLog messages and the error log. The filter tests share toSetsPage, which leaves the wizard on
 * its page of duplicate sets keyed by name.
 */
#include "../ContactsFixture.h"
#include "core/Public.h"
#include "UiFixture.h"
#include "contacts/ContactExport.h"
#include "contacts/ui/Address.h"
#include "contacts/ui/FieldReplace.h"
#include "contacts/ui/FilterCustomer.h"
#include "contacts/ui/OutInfo.h"
#include "core/Public.h"
#include "core/XlsCutNote.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct ContactToolsUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    // Copy of the fixture's connection handle, taken after fx is built and used by every helper
    // below.
    QSqlDatabase db = fx.db();
    MsgLog msgs;

    // Setting FLastModifyDate after the insert makes contacts with the same name differ by date;
    // the automatic filter test relies on it to tell which copy is kept.
    qint64 add(const QString& name, const QString& modified, const QList<qint64>& groups)
    {
        const qint64 id = AddTestContact(db, name, "13800138000", groups);
        RunSql(db, "update TCustomer set FLastModifyDate=:a1 where FCID=:a2", {{":a1", modified}, {":a2", id}});
        return id;
    }
    qint64 contacts() { return CountRows(db, "select count(*) from TCustomer"); }

    // Chooses the name field, ticks no group and finds the sets.
    static void toSetsPage(Tfrm_FilterCustomer& f)
    {
        pick(f.lbAll, "姓名");
        f.btnAdd->click();
        // Two Next clicks move from page 0 to 1, then from 1 to the sets page 2.
        f.btnNext->click();
        f.btnNext->click();
    }
    static void pick(QListWidget* list, const QString& text)
    {
        const auto items = list->findItems(text, Qt::MatchExactly);
        // The ASSERT ends only pick when the text is missing from the list.
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        list->setCurrentItem(items.first());
    }
};

} // namespace

TEST_F(ContactToolsUi, ReplaceMovesOnEnterTrimsAndReplaces)
{
    // Starting with first letter Z lets the test see the replace recompute it to L for 李四.
    const qint64 id = AddTestContact(db, "张三", "13800138000", {}, "Z");
    bool enterMoves = false;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_FieldReplace&>(d);
        EXPECT_EQ(f.cxComboBox1->currentText(), "姓    名");
        EXPECT_EQ(f.cxComboBox1->count(), 5);
        f.cxTextEdit1->setFocus();
        // Return in the first edit moves focus to the second, and Return there moves it to the OK
        // button.
        QTest::keyClick(f.cxTextEdit1, Qt::Key_Return);
        enterMoves = f.focusWidget() == f.cxTextEdit2;
        QTest::keyClick(f.cxTextEdit2, Qt::Key_Return);
        enterMoves = enterMoves && f.focusWidget() == f.cxButton1;
        f.cxTextEdit1->setText("  张三 ");
        f.cxTextEdit2->setText(" 李四 ");
        f.cxButton1->click();
        return -1;
    });
    ShowFieldReplace();
    EXPECT_TRUE(enterMoves);
    EXPECT_EQ(fx.scalar("select FName from TCustomer where FCID=:a1", {id}).toString(), "李四");
    EXPECT_EQ(fx.scalar("select FFistAlphabet from TCustomer where FCID=:a1", {id}).toString(), "L");
    EXPECT_TRUE(msgs.shown.isEmpty());
}

TEST_F(ContactToolsUi, AFailingReplaceIsShownAndTheDialogCloses)
{
    AddTestContact(db, "张三", "13800138000");
    // The trigger aborts every update of TCustomer, so the replace fails with the database text
    // 只读数据库. That text must reach the error log but not the message the user sees.
    RunSql(db, "create trigger NoUpdate before update on TCustomer begin select raise(abort,'只读数据库'); end");
    bool closed = false;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_FieldReplace&>(d);
        f.cxTextEdit1->setText("张三");
        f.cxTextEdit2->setText("李四");
        f.cxButton1->click();
        closed = !f.isVisible();
        return -1;
    });
    ShowFieldReplace();
    EXPECT_TRUE(closed);
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_FALSE(msgs.shown[0].text.contains("只读数据库"));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("只读数据库"));
    EXPECT_EQ(msgs.shown[0].type, mtError);
}

TEST_F(ContactToolsUi, FilterWizardRefusalsPagesAndCaptions)
{
    // Built without Show: clicks still work on the hidden dialog, and PageIndex reports the wizard
    // page.
    Tfrm_FilterCustomer f;
    EXPECT_EQ(f.PageIndex(), 0);
    f.btnNext->click();
    ASSERT_EQ(msgs.texts(), QStringList{"您还没有选择要过滤的字段！"});
    EXPECT_EQ(f.PageIndex(), 0);
    pick(f.lbAll, "姓名");
    f.btnAdd->click();
    f.btnAdd->click();
    EXPECT_EQ(msgs.texts().last(), "您选的字段已经存在！");
    EXPECT_EQ(f.lbSelect->count(), 1);
    f.btnAddAll->click();
    EXPECT_EQ(f.lbSelect->count(), f.lbAll->count());
    f.btnDelAll->click();
    EXPECT_EQ(f.lbSelect->count(), 0);
    pick(f.lbAll, "姓名");
    f.btnAdd->click();
    f.btnNext->click();
    EXPECT_EQ(f.PageIndex(), 1);
    f.btnPrior->click();
    EXPECT_EQ(f.PageIndex(), 0);
    f.btnNext->click();
    f.btnNext->click();
    EXPECT_EQ(f.PageIndex(), 2);
    // On the last page Next reads 开始过滤 for the automatic run. Choosing manual turns it back into a
    // plain Next that opens the manual view, where it becomes 删除 and cxGroupBox2 appears.
    EXPECT_EQ(f.btnNext->text(), "开始过滤");
    f.rbManual->setChecked(true);
    EXPECT_EQ(f.btnNext->text(), "下一步[&N]");
    f.btnNext->click();
    EXPECT_EQ(f.btnNext->text(), "删除");
    EXPECT_FALSE(f.cxGroupBox2->isHidden());
    // Prior from the manual view hides the box and stays on page 2; a second Prior goes to page 1.
    f.btnPrior->click();
    EXPECT_TRUE(f.cxGroupBox2->isHidden());
    EXPECT_EQ(f.PageIndex(), 2);
    f.btnPrior->click();
    EXPECT_EQ(f.PageIndex(), 1);
}

TEST_F(ContactToolsUi, AutomaticRunAsksThinsAndEndsWithOk)
{
    const qint64 g = AddTestGroup(db, "客户");
    add("张三", "2024-01-01", {g});
    const qint64 keep = add("张三", "2024-03-01", {g});
    add("王五", "2024-01-01", {g});
    bool asked = false;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_FilterCustomer&>(d);
        toSetsPage(f);
        // Only the two 张三 contacts form a set; 王五 stands alone.
        EXPECT_EQ(f.cxGrid1->model()->rowCount(), 1);
        EXPECT_EQ(f.cxGrid1->model()->headerData(1, Qt::Horizontal).toString(), "重复数量");
        EXPECT_EQ(f.cxGrid1->model()->index(0, 1).data().toInt(), 2);
        // Cancelling the confirmation leaves all three rows. Answering OK removes one 张三 and ends
        // the wizard.
        msgs.answer = mrCancel;
        f.btnNext->click();
        asked = msgs.texts().contains("您确定要过滤掉重复记录吗？");
        EXPECT_EQ(contacts(), 3);
        msgs.answer = mrOk;
        f.btnNext->click();
        return -1;
    });
    EXPECT_TRUE(ShowFilterCustomer());
    EXPECT_TRUE(asked);
    EXPECT_EQ(contacts(), 2);
    // The copy with the later date, 2024-03-01, is the one left.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer where FCID=:a1", {{":a1", keep}}), 1);
}

TEST_F(ContactToolsUi, ASecondStartDuringARunIsRefusedAndCloseStopsAfterTheSet)
{
    const qint64 g = AddTestGroup(db, "客户");
    const int sets = 2000;
    {
        TUserWrite tr(db);
        for (int i = 0; i < sets; ++i) {
            add("名" + QString::number(i), "2024-01-01", {g});
            add("名" + QString::number(i), "2024-01-02", {g});
        }
        tr.Commit();
    }
    bool runningSeen = false;
    qint64 atStop = -1;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_FilterCustomer&>(d);
        toSetsPage(f);
        // Runs inside the first pump of the run, after its first commit.
        QTimer::singleShot(0, &f, [&] {
            runningSeen = f.Running();
            atStop = contacts(); // no transaction is open while the run pumps
            // Next during a run must not ask again, as the single confirmation count shows. Close
            // then ends the run after the set in progress.
            f.btnNext->click();
            f.btnClose->click();
        });
        f.btnNext->click();
        return -1;
    });
    EXPECT_TRUE(ShowFilterCustomer()); // rows changed, so the book reloads
    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(msgs.texts().count("您确定要过滤掉重复记录吗？"), 1);
    // Some sets were thinned before the stop and some were not, so the count lies strictly between
    // 2000 and 4000. The last check shows nothing is removed after it.
    EXPECT_LT(atStop, 2 * sets);
    EXPECT_GT(atStop, sets);
    EXPECT_EQ(contacts(), atStop);
}

TEST_F(ContactToolsUi, ManualDeleteRemovesTheFocusedContactAndReloadsTheDetail)
{
    const qint64 g = AddTestGroup(db, "客户");
    add("张三", "2024-01-01", {g});
    add("张三", "2024-01-02", {g});
    add("张三", "2024-01-03", {g});
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_FilterCustomer&>(d);
        toSetsPage(f);
        f.rbManual->setChecked(true);
        f.btnNext->click();
        EXPECT_EQ(f.cxGrid2->rowCount(), 3);
        // Row 1 is focused, so Next, now reading 删除, deletes that contact. The grid reloads with
        // two rows and the dialog stays open.
        f.cxGrid2->setCurrentCell(1, 1);
        f.btnNext->click();
        EXPECT_EQ(f.cxGrid2->rowCount(), 2);
        EXPECT_TRUE(f.isVisible());
        f.btnClose->click();
        return -1;
    });
    EXPECT_TRUE(ShowFilterCustomer());
    EXPECT_EQ(contacts(), 2);
    // The deleted contact's group link goes with it: two of three remain.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo"), 2);
}

TEST_F(ContactToolsUi, ExportWritesATimeNamedFileIntoFileOrShowsWhyNot)
{
    AddTestContact(db, "张三", "013800138000");
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_OutInfo&>(d);
        // A fixed clock makes the default file name 20260102030405.csv.
        f.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        home.writeFile("blocker", "x");
        // blocker is a file, so a path under it cannot be written. The export shows an error and
        // the dialog stays open.
        f.cxButtonEdit1->setText(home.file("blocker/a"));
        f.cxButton1->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(msgs.shown.size(), 1);
        f.rbCsv->setChecked(true);
        // The stub checks that browsing with CSV chosen offers a *.csv filter, and returns no
        // name.
        f.GetSaveFileName = [&](QWidget*, const QString& filter) {
            EXPECT_TRUE(filter.contains("*.csv"));
            return QString();
        };
        f.btnBrowse->click();
        f.cxButtonEdit1->clear();
        // With no path the file goes into File under the home directory, named from Now.
        f.cxButton1->click();
        return -1;
    });
    EXPECT_TRUE(ShowOutInfo());
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[0].type, mtError);
    EXPECT_EQ(msgs.shown[1].text, "导出成功！");
    const QByteArray csv = home.readFile("File/20260102030405.csv");
    // The leading zero of the mobile survives in the CSV.
    EXPECT_TRUE(csv.contains("013800138000"));
}

TEST_F(ContactToolsUi, XlsExportSaysHowManyCellsItCut)
{
    const qint64 id = AddTestContact(db, "张三", "13800138000");
    // A memo of 40000 characters is one cell the XLS export cuts, per the expected
    // CutCellsText(1).
    RunSql(db, "update TCustomer set FMemo=:a1 where FCID=:a2", {{":a1", QString(40000, u'x')}, {":a2", id}});
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_OutInfo&>(d);
        f.cxButtonEdit1->setText(home.file("out.xls"));
        f.cxButton1->click();
        return -1;
    });
    EXPECT_TRUE(ShowOutInfo());
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].type, mtInformation);
    EXPECT_EQ(msgs.shown[0].text, "导出成功！\n" + CutCellsText(1));
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    // The same count is logged together with the output path.
    EXPECT_TRUE(ErrorLogLines().last().endsWith(CutCellsText(1)));
    EXPECT_TRUE(ErrorLogLines().last().contains(home.file("out.xls")));
}

TEST_F(ContactToolsUi, AddressBookOffersReplaceAndFilter)
{
    Tfram_Address frame;
    // Both tools are enabled on the address-book frame.
    EXPECT_TRUE(frame.btnReplace->isEnabled());
    EXPECT_TRUE(frame.btnFiltrate->isEnabled());
}
