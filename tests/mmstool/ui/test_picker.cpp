// The contact picker of the MMS tool over Vemra's address book.
#include "../MmsFixture.h"

#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/ui/MmsChooseCustomer.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// Each test gets a fresh MmsFixture, then SetUp adds a two-level group tree and five customers;
// the tests count rows and read numbers from exactly this data.
class MmsPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSqlDatabase db = fx.dm->MainCon;
        // The group name is stored with spaces around it but later found as "客户" by exact match,
        // so the tree must show it trimmed.
        ExecSql(db, "insert into TCustomerGroupType (FCGTID, FName, FParentID) values (101, ' 客户 ', 0)");
        ExecSql(db, "insert into TCustomerGroupType (FCGTID, FName, FParentID) values (102, '老客户', 101)");
        // Customers 1 to 4 get 1391234567N padded with spaces, which the grid and Numbers must
        // show trimmed; only customer 5 gets the 183 number the last test selects.
        for (int c = 1; c <= 5; ++c)
            ExecSql(db, "insert into TCustomer (FCID, FName, FMobilePhone1, FState) values (:a1, :a2, :a3, 0)",
                    {c, QString("人%1").arg(c), c == 5 ? QString("18312345678") : QString(" 1391234567%1 ").arg(c)});
        // Customer 1 is in group 101 directly, and 2 and 3 are in its child 102, so 101 alone
        // gives 1 row and 101 with sub-groups gives 3; customers 4 and 5 are in no group.
        ExecSql(db, "insert into TCustomerGroupInfo (FCustomerID, FGroupID) values (1, 101), (2, 102), (3, 102)");
        // Messages are caught instead of shown, each answered OK, and their texts kept in msgs so
        // tests can count them.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return int(mrOk);
        });
    }
    // Removes the responder so it does not outlive this fixture's msgs.
    void TearDown() override { SetShowMsgResponder(nullptr); }
    // Returns the first tree item at any depth whose text is exactly name, or null when there is
    // none.
    QTreeWidgetItem* group(TfrmMmsChooseCustomer& f, const QString& name)
    {
        const auto found = f.tvGroup->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    MmsFixture fx;
    QStringList msgs;
};
} // namespace

TEST_F(MmsPicker, GroupsScopesAndSelection)
{
    TfrmMmsChooseCustomer f;
    f.show();
    EXPECT_EQ(f.tvGroup->topLevelItem(0)->text(0), "所有联系人");
    EXPECT_EQ(f.model->rowCount(), 5);
    EXPECT_EQ(f.model->headerData(2, Qt::Horizontal).toString(), "手机");
    EXPECT_EQ(f.model->data(f.model->index(0, 2)).toString(), "13912345671");
    QTreeWidgetItem* customers = group(f, "客户");
    ASSERT_NE(customers, nullptr);
    f.tvGroup->setCurrentItem(customers);
    f.FillGrid();
    EXPECT_EQ(f.model->rowCount(), 1);
    // Clicking the radio button reloads the grid by itself, with no FillGrid call after it.
    f.rbWithSubs->click();
    EXPECT_EQ(f.model->rowCount(), 3);

    EXPECT_EQ(f.lblSelected->text(), "选择0行");
    f.btnSelectAll->click();
    EXPECT_EQ(f.lblSelected->text(), "选择3行");
    // After select all, deselecting row 0 leaves 2 of 3 rows selected, so inverting leaves 1.
    f.grdCustomer->selectionModel()->select(f.model->index(0, 0),
                                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    f.btnInvert->click();
    EXPECT_EQ(f.lblSelected->text(), "选择1行");
    f.btnSelectNone->click();
    EXPECT_EQ(f.lblSelected->text(), "选择0行");
    f.grdCustomer->setFocus();
    // Ctrl+A on the focused grid must reach the same count as the select-all button.
    QTest::keyClick(f.grdCustomer, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.lblSelected->text(), "选择3行");
    f.btnOKClick();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    // Each number is followed by a comma, the last one included, in grid order.
    EXPECT_EQ(f.Numbers, "13912345671,13912345672,13912345673,");
}

// The contacts or the group tree cannot be read: the list says nothing it did not
// read, and the user is told; a group never loses its sub-groups' contacts unsaid.
TEST_F(MmsPicker, AListThatCannotBeReadIsSaidNotShownEmpty)
{
    struct Row {
        const char* name;
        const char* breaks;
        const char* group;  // chosen before the list is read again
        bool withSubs;
    };
    const Row rows[] = {
        {"the contacts", "alter table TCustomer rename to TCustomerGone", "所有联系人", false},
        {"the group tree", "alter table TCustomerGroupType rename to TGroupsGone", "客户", true},
    };
    // Each row builds its own form while both tables exist, so the first read succeeds, and only
    // then renames a table before reloading.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TfrmMmsChooseCustomer f;
        f.show();
        ASSERT_GT(f.model->rowCount(), 0);
        msgs.clear();
        ExecSql(fx.dm->MainCon, r.breaks);
        // The group item is still found because the tree was built before the rename.
        f.tvGroup->setCurrentItem(group(f, r.group));
        f.rbWithSubs->setChecked(r.withSubs);
        f.rbOnlyGroup->setChecked(!r.withSubs);
        f.FillGrid();
        EXPECT_EQ(f.model->rowCount(), 0);
        ASSERT_EQ(msgs.size(), 1);
        EXPECT_FALSE(msgs[0].isEmpty());
        // The renamed table is put back so the next row's form can read it.
        ExecSql(fx.dm->MainCon, QString::fromUtf8(r.breaks).contains("TCustomerGone")
                                    ? "alter table TCustomerGone rename to TCustomer"
                                    : "alter table TGroupsGone rename to TCustomerGroupType");
    }
}

TEST_F(MmsPicker, NoValidNumberKeepsTheDialogOpen)
{
    TfrmMmsChooseCustomer f;
    // The form is never shown here; with no row selected, OK neither warns nor closes.
    f.btnOKClick(); // nothing selected: nothing happens
    EXPECT_TRUE(msgs.isEmpty());
    // Row 4 is customer 5, whose number the picker refuses with one message and no accept.
    f.grdCustomer->selectRow(4); // the 183 number
    f.btnOKClick();
    EXPECT_EQ(msgs.size(), 1);
    EXPECT_NE(f.result(), int(QDialog::Accepted));
}
