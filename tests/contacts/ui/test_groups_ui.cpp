/*
 * Drives the customer-group dialog and the group-name prompt through scripted clicks, then checks
 * the database rows they leave behind. Each test first sets up a DialogDriver whose callback
 * receives the opened dialog, acts on its widgets and returns an int, and only then calls the Show
 * function. The fixture seeds one top-level group with one sub-group beneath it. Its helpers find
 * a tree item by exact name and read a group's stored parent id.
 */
#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomerGroup.h"
#include "contacts/ui/AddCustomerGroupForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Members are built in declaration order, so the database exists before top is added, and top
// exists before sub is made its child.
struct GroupsUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    MsgLog msgs;
    qint64 top = AddTestGroup(db, "客户");
    qint64 sub = AddTestGroup(db, "大客户", top);

    // Searches every level for an exact match and returns the first hit, or nullptr when the name
    // is absent.
    QTreeWidgetItem* node(Tfrm_AddCustomerGroup& f, const QString& name)
    {
        const auto found = f.RzCheckTree1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // CountRows yields the single selected value here, the group's FParentID; 0 marks a top-level
    // group.
    qint64 parentOf(const QString& name)
    {
        return CountRows(db, "select FParentID from TCustomerGroupType where FName=:a1", {{":a1", name}});
    }
};
} // namespace

TEST_F(GroupsUi, TreeEditing)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomerGroup&>(d);
        EXPECT_EQ(f.RzCheckTree1->topLevelItem(0)->text(0), "所有联系人");
        // Sub-group of the root: a top-level group, rename abandoned.
        f.RzCheckTree1->setCurrentItem(f.RzCheckTree1->topLevelItem(0));
        f.cxButton1->click();
        // With 客户 already beside the root, the count going from 2 to 3 shows that a group added
        // under the root lands at the top level.
        EXPECT_EQ(f.RzCheckTree1->topLevelItemCount(), 3);
        // Sibling of a top-level group: top level too; renamed.
        f.RzCheckTree1->setCurrentItem(node(f, "客户"));
        f.cxButton5->click();
        QTreeWidgetItem* n = f.RzCheckTree1->currentItem();
        n->setText(0, "供应商");
        // Sub-group of 客户.
        f.RzCheckTree1->setCurrentItem(node(f, "客户"));
        f.cxButton1->click();
        f.RzCheckTree1->currentItem()->setText(0, "小客户");
        // Rename and delete do nothing on the root.
        f.RzCheckTree1->setCurrentItem(f.RzCheckTree1->topLevelItem(0));
        f.btnEdit->click();
        f.btnDelete->click();
        // No prompt at all has appeared yet, so adding groups asks nothing.
        EXPECT_TRUE(msgs.shown.isEmpty());
        // Delete 客户: its sub-groups keep their rows.
        f.RzCheckTree1->setCurrentItem(node(f, "客户"));
        f.btnDelete->click();
        EXPECT_EQ(msgs.shown.last().text, "您确定要删除您选择的分组吗？");
        // The deletion went ahead after the prompt, and the child group left the tree along with
        // its parent.
        EXPECT_EQ(node(f, "大客户"), nullptr);
        f.btnClose->click();
        return -1;
    });
    EXPECT_FALSE(ShowAddCustomerGroup(1));
    EXPECT_EQ(parentOf("新建分组"), 0);
    EXPECT_EQ(parentOf("供应商"), 0);
    EXPECT_EQ(parentOf("小客户"), top);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupType where FCGTID=:a1", {{":a1", top}}), 0);
    // Only the deleted group's own row is removed; its child's row is kept.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupType where FCGTID=:a1", {{":a1", sub}}), 1);
    // The orphans now stand at the top level of a new tree.
    DialogDriver look([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomerGroup&>(d);
        EXPECT_NE(node(f, "大客户"), nullptr);
        EXPECT_EQ(node(f, "大客户")->parent(), nullptr);
        return int(QDialog::Rejected);
    });
    ShowAddCustomerGroup(1);
}

TEST_F(GroupsUi, RenameNeedsConfirmation)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomerGroup&>(d);
        f.RzCheckTree1->setCurrentItem(node(f, "客户"));
        // Answering Cancel leaves no group in editing, so EditingGroupId stays 0.
        msgs.answer = mrCancel;
        f.btnEdit->click();
        EXPECT_EQ(f.EditingGroupId, 0);
        msgs.answer = mrOk;
        f.btnEdit->click();
        EXPECT_EQ(msgs.shown.last().text, "您确定要修改您选择的分组吗？");
        EXPECT_EQ(f.EditingGroupId, top);
        f.RzCheckTree1->currentItem()->setText(0, "老客户");
        return int(QDialog::Rejected);
    });
    ShowAddCustomerGroup(1);
    // The rename reached the database even though the dialog then closed rejected.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupType where FName='老客户'"), 1);
}

TEST_F(GroupsUi, MoveIntoTickedGroups)
{
    const qint64 other = AddTestGroup(db, "朋友");
    const qint64 c1 = AddTestContact(db, "甲", "13900000001", {top});
    const qint64 c2 = AddTestContact(db, "乙", "13900000002", {top});
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomerGroup&>(d);
        // In mode 2, given the contact ids joined by newlines and their current group, the dialog
        // hides the add and delete buttons and turns btnEdit into its confirm button.
        EXPECT_TRUE(f.cxButton1->isHidden());
        EXPECT_TRUE(f.btnDelete->isHidden());
        EXPECT_EQ(f.btnEdit->text(), "确定");
        node(f, "朋友")->setCheckState(0, Qt::Checked);
        node(f, "大客户")->setCheckState(0, Qt::Checked);
        f.btnEdit->click();
        return -1;
    });
    EXPECT_FALSE(ShowAddCustomerGroup(2, QString("%1\n%2").arg(c1).arg(c2), top));
    // Each contact leaves the source group and joins both ticked groups, the top-level one and the
    // sub-group alike.
    for (qint64 c : {c1, c2}) {
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                            {{":a1", c}, {":a2", top}}), 0);
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                            {{":a1", c}, {":a2", other}}), 1);
        EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1 and FGroupID=:a2",
                            {{":a1", c}, {":a2", sub}}), 1);
    }
}

TEST(GroupNameUi, BlankNameIsRefused)
{
    MsgLog msgs;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_GroupName&>(d);
        f.cxTextEdit1->setText("   ");
        f.btnOK->click();
        EXPECT_EQ(f.result(), 0);
        f.cxTextEdit1->setText("  新组 ");
        // returnPressed confirms like OK, and the spaces around the name are trimmed before it is
        // handed back.
        QMetaObject::invokeMethod(f.cxTextEdit1, "returnPressed");
        return -1;
    });
    QString name;
    EXPECT_TRUE(InputGroupName(name));
    EXPECT_EQ(name, "新组");
    // Only one message, an information box, was shown across both attempts.
    EXPECT_EQ(msgs.texts(), QStringList{"请输入分组名称！"});
    EXPECT_EQ(msgs.shown[0].type, mtInformation);
    DialogDriver cancel([](QDialog& d) {
        static_cast<Tfrm_GroupName&>(d).btnCancel->click();
        return -1;
    });
    EXPECT_FALSE(InputGroupName(name));
}
