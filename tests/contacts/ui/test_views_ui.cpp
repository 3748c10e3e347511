/*
 * Drives the view dialogs and the field-definition grid through scripted clicks, then reads back
 * what TGridViewStore holds. The add-view dialog names a view and may make it the default. The
 * grid-view dialog moves offered fields from cxListView1 into the chosen list cxListView2, and
 * saves, deletes and reorders views. The field grid renames user fields and sets whether they
 * show. One DialogDriver callback can serve nested dialogs by testing which form it was handed.
 */
#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/GridViews.h"
#include "contacts/ui/AddView.h"
#include "contacts/ui/DefineField.h"
#include "contacts/ui/SetGridView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {
struct ViewsUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    MsgLog msgs;
};
} // namespace

TEST_F(ViewsUi, AddViewRefusesAnEmptyName)
{
    bool isDefault = true;
    bool stayedOpen = false;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddView&>(d);
        f.cxTextEdit1->setText("   ");
        f.cxButton1->click();
        // A blank name leaves the dialog open with no result.
        stayedOpen = f.isVisible() && f.result() == 0;
        f.cxTextEdit1->setText(" 客户视图 ");
        f.cxCheckBox1->setChecked(true);
        f.cxButton1->click();
        return -1;
    });
    EXPECT_TRUE(ShowAddView(isDefault));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].text, "视图名称不能为空！");
    EXPECT_EQ(msgs.shown[0].type, mtWarning);
    EXPECT_TRUE(isDefault);
    const auto views = TGridViewStore(db).Views();
    ASSERT_EQ(views.size(), 2);
    // The name is trimmed and stored as a second view, and making it the default takes the default
    // from the first view.
    EXPECT_EQ(views[1].name, "客户视图");
    EXPECT_TRUE(views[1].isDefault);
    EXPECT_FALSE(views[0].isDefault);
}

TEST_F(ViewsUi, SetGridViewComposesSavesAndDeletes)
{
    DialogDriver drive([&](QDialog& d) {
        // cxButton2 opens the add-view dialog from inside the grid-view dialog, so this callback
        // handles that nested form first.
        if (auto* add = qobject_cast<Tfrm_AddView*>(&d)) {
            add->cxTextEdit1->setText("第二视图");
            add->cxButton1->click();
            return -1;
        }
        auto& f = static_cast<Tfrm_SetGridView&>(d);
        EXPECT_EQ(f.cxListView2->count(), 6); // the first view's columns
        // The first view cannot be deleted, and no message says so.
        f.cxButton3->click();
        EXPECT_TRUE(msgs.shown.isEmpty());
        f.cxButton2->click(); // new view: chosen, right list empty
        EXPECT_EQ(f.cxComboBox1->currentText(), "第二视图");
        EXPECT_EQ(f.cxListView2->count(), 0);
        f.cxButton1->click();
        EXPECT_EQ(msgs.texts(), QStringList{"您还没有选择显示字段！"});
        // A refused save does not count as a change.
        EXPECT_EQ(f.Changed(), false);
        // ">" twice with the same field: refused the second time.
        f.cxListView1->setCurrentRow(0);
        f.cxButton4->click();
        f.cxButton4->click();
        EXPECT_EQ(msgs.shown.last().text, "您选的字段已经存在！");
        EXPECT_EQ(f.cxListView2->count(), 1);
        f.cxListView1->setCurrentRow(3);
        f.cxButton4->click();
        f.cxButton8->click(); // up
        // Up moves the entry added from row 3 to the top, and it stays current at row 0.
        EXPECT_EQ(f.cxListView2->currentRow(), 0);
        EXPECT_EQ(f.cxListView2->item(0)->text(), f.cxListView1->item(3)->text());
        f.cxCheckBox1->setChecked(true);
        f.cxButton1->click();
        EXPECT_EQ(msgs.shown.last().text, "当前视图保持成功！");
        // After a successful save Changed turns true, and ShowSetGridView later returns true.
        EXPECT_TRUE(f.Changed());
        // ">>" takes every offered field.
        f.cxButton6->click();
        EXPECT_EQ(f.cxListView2->count(), f.cxListView1->count());
        // cxButton7 empties the chosen list.
        f.cxButton7->click();
        EXPECT_EQ(f.cxListView2->count(), 0);
        // Delete the new view: back to the first one.
        f.cxButton3->click();
        EXPECT_EQ(msgs.shown.last().text, "您确定要彻底删除当前视图吗？");
        EXPECT_EQ(f.cxComboBox1->count(), 1);
        EXPECT_EQ(f.cxListView2->count(), 6);
        f.cxButton10->click();
        return -1;
    });
    EXPECT_TRUE(ShowSetGridView());
    EXPECT_EQ(TGridViewStore(db).Views().size(), 1);
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewLines where FFieldType=7 and FFieldTypeNum=2"), 0);
    // The deleted view was the default and no other view takes its place, so no view is left
    // marked default.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGridViewType where FIsDefault=1"), 0);
}

TEST_F(ViewsUi, SetGridViewClosesWithCancelWithoutChanges)
{
    DialogDriver drive([&](QDialog& d) {
        static_cast<Tfrm_SetGridView&>(d).cxButton10->click();
        return -1;
    });
    EXPECT_FALSE(ShowSetGridView());
}

TEST_F(ViewsUi, SavedOrderIsTheListOrder)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_SetGridView&>(d);
        // Starting from FName, FSex, FMobilePhone1, ..., FBirthday, the swap puts FBirthday first
        // and FName last. Moving row 1 down then puts FMobilePhone1 before FSex.
        f.SwapChosen(0, 5); // a drag of the first entry onto the last
        f.cxListView2->setCurrentRow(1);
        f.cxButton9->click(); // down
        f.cxButton1->click();
        f.cxButton10->click();
        return -1;
    });
    EXPECT_TRUE(ShowSetGridView());
    const auto cols = TGridViewStore(db).ViewColumns(1);
    ASSERT_EQ(cols.size(), 6);
    EXPECT_EQ(cols[0].fieldName, "FBirthday");
    EXPECT_EQ(cols[1].fieldName, "FMobilePhone1");
    EXPECT_EQ(cols[2].fieldName, "FSex");
    EXPECT_EQ(cols[5].fieldName, "FName");
}

TEST_F(ViewsUi, DefineFieldPostsEachChange)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_DefineField&>(d);
        // Column 0 of the grid holds the display name and column 2 the visible tick.
        EXPECT_EQ(f.cxGrid1->rowCount(), 44);
        EXPECT_EQ(f.cxGrid1->item(20, 1)->text(), "日期");
        f.cxGrid1->item(2, 0)->setText("爱好");
        f.cxGrid1->item(2, 2)->setCheckState(Qt::Checked);
        f.cxGrid1->item(20, 0)->setText("入职日期"); // renamed, still off
        f.cxButton2->click();
        return -1;
    });
    EXPECT_TRUE(ShowDefineField());
    // Grid row n matches UserFields()[n]. The rename of an unticked field is stored even though
    // the field stays hidden.
    const auto fields = TGridViewStore(db).UserFields();
    EXPECT_EQ(fields[2].displayName, "爱好");
    EXPECT_TRUE(fields[2].visible);
    EXPECT_EQ(fields[20].displayName, "入职日期");
    EXPECT_FALSE(fields[20].visible);
    const auto offered = TGridViewStore(db).OfferedFields();
    // The newly ticked field is offered last, under its new name.
    EXPECT_EQ(offered.last(), (TViewField{"FTxtUserDef3", "爱好"}));
}
