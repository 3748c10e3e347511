// The forms' writes refused because another program holds the database's write lock past the
// bound: each waits with the windows painting, then says so once, in Chinese, writes nothing,
// and keeps what the user typed or chose.
#include "DbLockHolder.h"
#include "TestDM.h"
#include "UserWriteWatch.h"
#include "tests/contacts/ContactsFixture.h"

#include "contacts/ContactListModel.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomerForm.h"
#include "contacts/ui/AddCustomerGroupForm.h"
#include "contacts/ui/Address.h"
#include "core/DM.h"
#include "core/DbWait.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "core/ui/UserWriteUi.h"
#include "mainwindow/ui/AddressPane.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"
#include "messaging/ui/SmsLib.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every refusal in these cases must contain this text.
const QString Busy = QStringLiteral("数据库正忙，请稍后再试。");

// Per-case state: a fresh database, the captured messages, the answer given to each message, and
// an optional handler for modal dialogs.
struct TFormEnv {
    TestDM data;
    QSqlDatabase db = data.dm()->MainCon;
    QList<TMsgRecord> msgs;
    // Returned by the message responder for every message.
    int answer = mrOk;
    // When empty, each modal dialog returns its own result unchanged.
    std::function<int(QDialog&)> dialogs;

    // Returns the first column of the first row as an integer, or -1 when the query yields no row.
    qint64 scalar(const QString& sql) const
    {
        QSqlQuery q(sql, db);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // Lets the event loop close the refused editor and open the new one.
    static void settle()
    {
        // Runs a fixed five passes of the event loop rather than waiting for a condition.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// One row of the parameter table, printed and named by its name field.
struct TFormCase {
    const char* name;
    std::function<void(TFormEnv&)> setup;  // before the lock is taken
    std::function<void(TFormEnv&)> act;    // the user's write, refused, and what it keeps
};

void Group(TFormEnv& e)
{
    // A top-level group named 客户 with parent 0, used by the rename and delete cases.
    ExecSql(e.db, "insert into TCustomerGroupType(FName,FParentID) values('客户',0)");
}

QTreeWidgetItem* NodeNamed(QTreeWidget* tree, const QString& name)
{
    // Walks the whole tree and returns the first item whose column 0 matches, or null.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// The in-place editor, given text and committed with Enter.
void TypeInPlace(QTreeWidget* tree, const QString& text)
{
    // A failed ASSERT here only returns from this helper. Enter commits the edit, which starts the
    // write the lock refuses.
    QLineEdit* editor = OpenTreeEditor(tree);
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Group 客户 renamed in place to 老客户, refused: the node shows the stored name and the editor
// opens again with what was typed; then the user gives up.
void RenameInPlaceRefused(TFormEnv& e, QTreeWidget* tree, QTreeWidgetItem* n)
{
    TypeInPlace(tree, QStringLiteral("老客户"));
    TFormEnv::settle();
    // After the refusal, the node keeps the stored name.
    EXPECT_EQ(n->text(0), QStringLiteral("客户")) << "the node shows a name the database does not hold";
    // Reopening the editor must bring back the typed text.
    QLineEdit* again = OpenTreeEditor(tree);
    ASSERT_NE(again, nullptr) << "the typed name is lost";
    EXPECT_EQ(again->text(), QStringLiteral("老客户"));
    EXPECT_EQ(e.scalar("select count(*) from TCustomerGroupType where FName='客户'"), 1);
    QTest::keyClick(again, Qt::Key_Escape);  // the user gives up
}

const TFormCase kForms[] = {
    {"main_window_add_group", {},
     [](TFormEnv& e) {
         // The name dialog comes back with the name typed; the second time the user gives up.
         QStringList offered;
         // offered records the text shown each time the dialog opens. On the first opening the
         // hook types 新组 and presses OK. On the second it returns the dialog's result untouched.
         // The expected pair (empty text, then 新组) shows that the refused name is offered again.
         e.dialogs = [&offered](QDialog& d) {
             auto* n = qobject_cast<Tfrm_GroupName*>(&d);
             if (!n)
                 return d.result();
             offered << n->cxTextEdit1->text();
             if (offered.size() == 1) {
                 n->cxTextEdit1->setText(QStringLiteral("新组"));
                 n->btnOK->click();
             }
             return d.result();
         };
         Tfrm_Main win;
         InstallAddressBook(&win);
         // The add button works from the current item, so top-level item 0 is selected first.
         win.cxTreeView2->setCurrentItem(win.cxTreeView2->topLevelItem(0));
         win.cxButton4->click();
         EXPECT_EQ(offered, QStringList({QString(), QStringLiteral("新组")}));
         EXPECT_EQ(e.scalar("select count(*) from TCustomerGroupType where FName='新组'"), 0);
         EXPECT_EQ(NodeNamed(win.cxTreeView2, QStringLiteral("新组")), nullptr);
         // The address hooks are put back to their defaults for the next case.
         AddressHooks() = DefaultAddressHooks();
     }},
    {"main_window_rename_group", Group,
     [](TFormEnv& e) {
         Tfrm_Main win;
         InstallAddressBook(&win);
         win.show();
         QTreeWidgetItem* n = NodeNamed(win.cxTreeView2, QStringLiteral("客户"));
         ASSERT_NE(n, nullptr);
         win.cxTreeView2->setCurrentItem(n);
         win.cxButton5->click();
         RenameInPlaceRefused(e, win.cxTreeView2, n);
         AddressHooks() = DefaultAddressHooks();
     }},
    {"group_dialog_rename", Group,
     [](TFormEnv& e) {
         Tfrm_AddCustomerGroup f;
         // FormShow is called directly to fill the tree in edit mode.
         f.Mode = gmEditTree;
         f.FormShow();
         f.show();
         QTreeWidgetItem* n = NodeNamed(f.RzCheckTree1, QStringLiteral("客户"));
         ASSERT_NE(n, nullptr);
         f.RzCheckTree1->setCurrentItem(n);
         f.btnEdit->click();
         RenameInPlaceRefused(e, f.RzCheckTree1, n);
     }},
    {"group_dialog_delete", Group,
     [](TFormEnv& e) {
         Tfrm_AddCustomerGroup f;
         f.Mode = gmEditTree;
         f.FormShow();
         QTreeWidgetItem* n = NodeNamed(f.RzCheckTree1, QStringLiteral("客户"));
         ASSERT_NE(n, nullptr);
         f.RzCheckTree1->setCurrentItem(n);
         f.btnDelete->click();
         // After the refused delete, the very same item is still in the tree and the row is still
         // stored.
         EXPECT_EQ(NodeNamed(f.RzCheckTree1, QStringLiteral("客户")), n) << "the node left the tree";
         EXPECT_EQ(e.scalar("select count(*) from TCustomerGroupType where FName='客户'"), 1);
     }},
    {"phrase_dialog_add", {},
     [](TFormEnv& e) {
         Tfrm_SmsInfo d(1, 0, 0, QString());
         d.show();
         d.cxMemo1->setPlainText(QStringLiteral("新年好"));
         d.btnSave->click();
         // The phrase dialog stays open and unaccepted, with the typed text kept and no row
         // stored.
         EXPECT_TRUE(d.isVisible()) << "the dialog closed with the text unsaved";
         EXPECT_NE(d.result(), QDialog::Accepted);
         EXPECT_EQ(d.cxMemo1->toPlainText(), QStringLiteral("新年好"));
         EXPECT_EQ(e.scalar("select count(*) from TLibSms where FLibContent='新年好'"), 0);
     }},
    {"phrase_to_library",
     [](TFormEnv& e) { ExecSql(e.db, "insert into TLibSmsType(FLibSmsTypeName,FLibSmsTypeParentID) values('通知',0)"); },
     [](TFormEnv& e) {
         Tfrm_SendSmsAddLib d(QStringLiteral("后天停水"));
         d.show();
         // Lets the dialog settle on a current category, which must survive the refused OK.
         TFormEnv::settle();
         QTreeWidgetItem* chosen = d.cxTreeView2->currentItem();
         ASSERT_NE(chosen, nullptr);
         d.btnOK->click();
         EXPECT_TRUE(d.isVisible()) << "the dialog closed with the phrase not added";
         EXPECT_NE(d.result(), QDialog::Accepted);
         EXPECT_EQ(d.cxTreeView2->currentItem(), chosen);
         EXPECT_EQ(e.scalar("select count(*) from TLibSms where FLibContent='后天停水'"), 0);
     }},
    {"contact_editor_save", [](TFormEnv& e) { AddTestGroup(e.db, QStringLiteral("客户")); },
     [](TFormEnv& e) {
         Tfrm_AddCustomer f;
         f.Mode = 1;
         f.FormShow();
         f.show();
         f.Text("FName")->setText(QStringLiteral("张三"));
         f.Text("FMobilePhone1")->setText(QStringLiteral("13900000001"));
         f.Text("FCompany")->setText(QStringLiteral("维姆拉"));
         // The group is ticked inside the popup, and closing the popup records it in GroupIds.
         f.OpenGroupPopup();
         for (QTreeWidgetItem* n : f.tvGroups->findItems(QStringLiteral("客户"), Qt::MatchExactly | Qt::MatchRecursive))
             n->setCheckState(0, Qt::Checked);
         f.CloseGroupPopup();
         f.btnSave->click();
         // The save is refused: the typed fields and GroupIds are kept and no TCustomer row
         // exists.
         EXPECT_NE(f.result(), QDialog::Accepted);
         EXPECT_EQ(f.Text("FName")->text(), QStringLiteral("张三")) << "what was typed is gone";
         EXPECT_EQ(f.Text("FMobilePhone1")->text(), QStringLiteral("13900000001"));
         EXPECT_EQ(f.Text("FCompany")->text(), QStringLiteral("维姆拉"));
         EXPECT_FALSE(f.GroupIds.isEmpty()) << "the chosen group is gone";
         EXPECT_EQ(e.scalar("select count(*) from TCustomer"), 0);
     }},
    {"contact_delete",
     [](TFormEnv& e) {
         // Three contacts in one group, giving three rows in each of TCustomer and
         // TCustomerGroupInfo.
         const qint64 g = AddTestGroup(e.db, QStringLiteral("客户"));
         for (const char* n : {"张三", "李四", "王五"})
             AddTestContact(e.db, QString::fromUtf8(n), QStringLiteral("13900000001"), {g}, QStringLiteral("Z"));
     },
     [](TFormEnv& e) {
         // Two chosen contacts go together or stay together, and stay chosen.
         AddressHooks() = {};
         // The hooks are replaced so the frame shows every contact with no group name.
         AddressHooks().currentGroupId = [] { return 0; };
         AddressHooks().currentGroupName = [] { return QString(); };
         Tfram_Address frame;
         frame.GetGridView(1);
         frame.RefreshGrid();
         ASSERT_EQ(frame.Model()->rowCount(), 3);
         // Rows 0 and 2 are selected: two rows that are not next to each other.
         for (int r : {0, 2})
             frame.cxGrid1->selectionModel()->select(frame.Model()->index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
         frame.btnQuiteDelClick();
         // Both tables, the grid and the two-row selection are all unchanged after the refusal.
         EXPECT_EQ(e.scalar("select count(*) from TCustomer"), 3);
         EXPECT_EQ(e.scalar("select count(*) from TCustomerGroupInfo"), 3);
         EXPECT_EQ(frame.Model()->rowCount(), 3) << "rows left the grid that are still in the book";
         EXPECT_EQ(frame.cxGrid1->selectionModel()->selectedRows().size(), 2) << "the choice is lost";
         AddressHooks() = DefaultAddressHooks();
     }},
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const TFormCase& c, std::ostream* os) { *os << c.name; }

class FormWritesBusy : public ::testing::TestWithParam<TFormCase> {};

TEST_P(FormWritesBusy, RefusedOnceInChineseKeepingWhatWasTyped)
{
    const TFormCase& c = GetParam();
    TFormEnv e;
    // Each message is recorded, and e.answer is returned as the user's reply.
    SetShowMsgResponder([&e](const TMsgRecord& r) {
        e.msgs << r;
        return e.answer;
    });
    SetDialogHook([&e](QDialog& d) { return e.dialogs ? e.dialogs(d) : d.result(); });
    // Setup runs before the lock is taken, so its inserts succeed.
    if (c.setup)
        c.setup(e);
    // Writes wait at most 700 for the lock. The bound is set back to 0 after the block.
    SetDbBusyBoundMs(700);
    {
        // The holder works on the same database file. Held must be true, or the refusals below
        // would test nothing.
        DbLockHolder holder(e.db.databaseName());
        holder.Take(-1);
        ASSERT_TRUE(holder.Held());
        // The watch starts after the lock is taken. It records the event-loop pumps and the status
        // text shown during the act.
        TUserWriteWatch watch;
        c.act(e);
        holder.Release();
        // Refused after a wait that let the windows paint and said it was waiting.
        EXPECT_GT(watch.pumps, 0) << c.name;
        EXPECT_FALSE(watch.status.isEmpty()) << c.name;
    }
    SetDbBusyBoundMs(0);
    // Only errors and warnings count. There must be exactly one, it must contain Busy, and it must
    // have no run of two or more Latin letters, so no English text from the database reaches the
    // user.
    QStringList refusals;
    for (const TMsgRecord& m : e.msgs)
        if (m.type == mtError || m.type == mtWarning)
            refusals << m.text;
    ASSERT_EQ(refusals.size(), 1) << c.name << ": " << refusals.join('|').toStdString();
    EXPECT_TRUE(refusals[0].contains(Busy)) << c.name << ": " << refusals[0].toStdString();
    EXPECT_FALSE(refusals[0].contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")))) << c.name;
    // Closes the slide notices and flushes deferred deletes so no widget from this case outlives
    // it.
    TMSNPopUp::CloseAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetShowMsgResponder({});
    SetDialogHook({});
}

// Each case name becomes the test name suffix. gtest accepts only letters, digits and underscores
// there, which is why the names use underscores.
INSTANTIATE_TEST_SUITE_P(Forms, FormWritesBusy, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
