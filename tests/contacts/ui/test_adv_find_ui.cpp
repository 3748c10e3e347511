/*
 * Drives the advanced-find dialog from its own controls through DialogDriver callbacks, which run
 * while ShowAdvFind has the dialog open. Mode 1 hands the built TAddressStatement to a callback,
 * and the test runs its SelectIds against the fixture database. Mode 3 starts from stored
 * condition lines and fills a TAdvFindResult. MsgLog records the messages shown, so refusals can
 * be checked after the dialog ends.
 */
#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/ui/AdvFind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {
// Members are built in declaration order, so home exists before fx is constructed from it.
struct AdvFindUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    MsgLog msgs;
    static void choose(QComboBox* box, const QString& text)
    {
        const int i = box->findText(text);
        // ASSERT_GE returns only from choose, not from the test, when the text is not an entry of
        // the box.
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
};
} // namespace

TEST_F(AdvFindUi, RowsFromTheControlsReachTheTargetStatement)
{
    AddTestContact(fx.db(), "张三", "13800000001");
    AddTestContact(fx.db(), "李四", "13900000002");
    TAddressStatement applied;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AdvFind&>(d);
        choose(f.cxComboBox1, "姓名");
        EXPECT_FALSE(f.cxTextEdit1->isHidden());
        EXPECT_TRUE(f.cxComboBox3->isHidden());
        // The test's final count of one needs the spaces around 张 to be dropped, since 张三 holds
        // none.
        f.cxTextEdit1->setText(" 张 ");
        f.cxButton3->click();
        choose(f.cxComboBox1, "生日");
        EXPECT_TRUE(f.cxTextEdit1->isHidden());
        EXPECT_FALSE(f.cxCheckBox1->isHidden());
        choose(f.cxComboBox3, "介于");
        EXPECT_FALSE(f.cxDateEdit2->isHidden());
        f.cxCheckBox1->setChecked(true);
        f.cxDateEdit1->setDate(QDate(2024, 12, 20));
        f.cxDateEdit2->setDate(QDate(2025, 1, 10));
        f.rbAnd->setChecked(true);
        f.cxButton3->click();
        EXPECT_EQ(f.cxGrid1->rowCount(), 2);
        EXPECT_EQ(f.cxGrid1->item(1, 0)->text(), "并且");
        // With cxCheckBox1 ticked, the key keeps month and day only: 2024-12-20 becomes 12-20.
        EXPECT_EQ(f.Rows()[1].keystr1, "12-20");
        EXPECT_EQ(f.Rows()[1].tj, 24);
        f.cxGrid1->setCurrentCell(1, 0);
        // Deleting the focused birthday row leaves only the name row, so just 张三 of the two
        // contacts matches.
        f.cxButton4->click();
        EXPECT_EQ(f.cxGrid1->rowCount(), 1);
        f.cxButton1->click();
        return -1;
    });
    ASSERT_TRUE(ShowAdvFind(1, nullptr, [&](const TAddressStatement& s) { applied = s; }));
    QSqlQuery q = RunSql(fx.db(), applied.SelectIds(), applied.binds);
    int n = 0;
    while (q.next())
        ++n;
    EXPECT_EQ(n, 1);
}

TEST_F(AdvFindUi, WizardModeReadsItsLinesBackAndRefusesAnEmptyDateRow)
{
    TConditionRow r{"0", "姓名", "FName", 0, "张,三", ""};
    const QStringList lines{StoredConditionLine(r)};
    TAdvFindResult result;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AdvFind&>(d);
        EXPECT_EQ(f.cxButton1->text(), "确定");
        EXPECT_EQ(f.Rows().size(), 1);
        // The comma inside the key survives the round trip through StoredConditionLine.
        EXPECT_EQ(f.Rows()[0].keystr1, "张,三");
        choose(f.cxComboBox1, "生日");
        f.cxComboBox3->setCurrentIndex(f.cxComboBox3->count() - 1); // the empty entry
        f.cxButton3->click();
        f.cxButton1->click();
        // The empty date row is refused with ConditionRefusedText and the dialog stays open.
        // Removing that row lets the second confirm close it, and the result lines then equal the
        // stored ones.
        EXPECT_TRUE(f.isVisible());
        f.cxGrid1->setCurrentCell(1, 0);
        f.cxButton4->click();
        f.cxButton1->click();
        return -1;
    });
    ASSERT_TRUE(ShowAdvFind(3, &lines, {}, &result));
    EXPECT_EQ(msgs.texts(), QStringList{ConditionRefusedText});
    EXPECT_EQ(result.lines, lines);
    EXPECT_TRUE(result.clause.startsWith(" where "));
    EXPECT_TRUE(result.description.contains("张,三"));
}
