#include "TempHome.h"
#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/ExcelSmsDialogs.h"
#include "messaging/ui/SheetMapping.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct Messages {
    QStringList texts;
    Messages()
    {
        SetShowMsgResponder([this](const TMsgRecord& m) {
            texts << m.text;
            return int(mrOk);
        });
    }
    ~Messages()
    {
        SetShowMsgResponder({});
        SetDialogHook({});
    }
};

// A dialog with the list, a default button that must never fire from the chooser's keys,
// and a second control to leave to.
struct MappingDialog : Tfrm_Basic {
    TSheetMappingList* list;
    QPushButton* import;
    QCheckBox* other;
    int imports = 0;
    MappingDialog()
    {
        list = new TSheetMappingList("Tfrm_Test", {QString()}, this);
        list->SetFields({{"手机/小灵通号码", {"0"}}, {"短信内容", {"1"}}, {"定时时间", {"2"}}});
        other = new QCheckBox(QStringLiteral("设置文件第一行数据为标题"), this);
        import = new QPushButton(QStringLiteral("导入[&I]"), this);
        import->setDefault(true);
        connect(import, &QPushButton::clicked, this, [this] { ++imports; });
        auto* l = new QVBoxLayout(this);
        l->addWidget(list);
        l->addWidget(other);
        l->addWidget(import);
        for (int i = 1; i <= 3; ++i)
            list->AddColumn("F" + QString::number(i), "a", "b", i);
        resize(600, 300);
    }
    QTreeWidgetItem* row(int i) const { return list->topLevelItem(i); }
};

bool ShowActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

TEST(SheetMapping, ArrowKeysMoveEnterChoosesEscapeDropsLeavingChooses)
{
    struct Case {
        const char* what;
        QList<int> keys;
        QString field;    // what F2 holds afterwards
        int messages;     // duplicate refusals shown
        bool stillOpen;
    } cases[] = {
        {"arrows only", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, "", 0, true},
        {"arrows over the taken field", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_End, Qt::Key_Home}, "", 0, true},
        {"arrow then Enter", {Qt::Key_Down, Qt::Key_Return}, "短信内容", 0, false},
        {"keypad Enter", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, "定时时间", 0, false},
        {"Enter on the taken field", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, "", 1, true},
        {"refused, then another", {Qt::Key_Return, Qt::Key_Down, Qt::Key_Return}, "短信内容", 1, false},
        {"Escape", {Qt::Key_Down, Qt::Key_Escape}, "", 0, false},
        {"leaving by Tab", {Qt::Key_Down, Qt::Key_Tab}, "短信内容", 0, false},
        {"leaving on the taken field", {Qt::Key_Tab}, "", 1, false},
        {"refused, then another by Tab", {Qt::Key_Return, Qt::Key_Down, Qt::Key_Tab}, "短信内容", 1, false},
        {"refused, then Tab at once", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Tab}, "", 2, false},
    };
    for (const Case& c : cases) {
        Messages msgs;
        MappingDialog d;
        ASSERT_TRUE(ShowActive(d));
        d.row(0)->setCheckState(0, Qt::Checked);
        d.row(1)->setCheckState(0, Qt::Checked);
        ASSERT_TRUE(d.list->Map(0, 0)); // F1 holds the number
        d.list->RowClicked(d.row(1));
        ASSERT_TRUE(d.list->Chooser()->isVisible()) << c.what;
        ASSERT_TRUE(d.list->Chooser()->hasFocus()) << c.what;
        for (int k : c.keys) {
            QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : d.list->Chooser();
            QTest::keyClick(to, Qt::Key(k), k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        EXPECT_EQ(d.row(1)->text(TSheetMappingList::ColField), c.field) << c.what;
        EXPECT_EQ(d.row(1)->text(TSheetMappingList::ColHidden).isEmpty(), c.field.isEmpty()) << c.what;
        EXPECT_EQ(msgs.texts.size(), c.messages) << c.what;
        for (const QString& t : msgs.texts)
            EXPECT_EQ(t, MappingFieldTakenText) << c.what;
        EXPECT_EQ(d.list->ChooserOpen(), c.stillOpen) << c.what;
        EXPECT_EQ(d.list->Chooser()->isVisible(), c.stillOpen) << c.what;
        EXPECT_EQ(d.row(0)->text(TSheetMappingList::ColField), "手机/小灵通号码") << c.what;
        EXPECT_EQ(d.imports, 0) << c.what;
        EXPECT_TRUE(d.isVisible()) << c.what;
    }
}

// After a refusal the chooser shows the field its row holds, and leaving it takes what it shows.
TEST(SheetMapping, ARefusedFieldIsNotShownAsTheRows)
{
    Messages msgs;
    MappingDialog d;
    ASSERT_TRUE(ShowActive(d));
    for (int i = 0; i < 3; ++i)
        d.row(i)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(d.list->Map(0, 0));
    ASSERT_TRUE(d.list->Map(1, 1));
    d.list->RowClicked(d.row(1));
    TMappingChooser* chooser = d.list->Chooser();
    ASSERT_TRUE(chooser->hasFocus());
    EXPECT_EQ(chooser->currentIndex(), 1);
    QTest::keyClick(chooser, Qt::Key_Up);
    QTest::keyClick(chooser, Qt::Key_Return);
    EXPECT_EQ(msgs.texts, QStringList{MappingFieldTakenText});
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->currentIndex(), 1);
    EXPECT_EQ(chooser->currentText(), d.row(1)->text(TSheetMappingList::ColField));
    QTest::keyClick(chooser, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : chooser, Qt::Key_Tab);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(d.row(1)->text(TSheetMappingList::ColField), "定时时间");
    EXPECT_EQ(d.row(1)->text(TSheetMappingList::ColHidden), "2");
    EXPECT_EQ(msgs.texts.size(), 1);
    // A row without a field shows the first one, as its chooser opens.
    d.list->RowClicked(d.row(2));
    QTest::keyClick(chooser, Qt::Key_Down);
    QTest::keyClick(chooser, Qt::Key_Down);
    QTest::keyClick(chooser, Qt::Key_Return);
    EXPECT_EQ(msgs.texts.size(), 2);
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_EQ(d.list->FieldOf(2), -1);
}

TEST(SheetMapping, TheOpenListCommitsOnEnterNotOnItsHighlight)
{
    Messages msgs;
    MappingDialog d;
    ASSERT_TRUE(ShowActive(d));
    d.row(0)->setCheckState(0, Qt::Checked);
    d.row(2)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(d.list->Map(0, 0));
    // The keyboard's way in: Enter on a checked row opens its chooser.
    d.list->setFocus();
    d.list->setCurrentItem(d.row(2));
    QTest::keyClick(d.list, Qt::Key_Return);
    TMappingChooser* chooser = d.list->Chooser();
    ASSERT_TRUE(chooser->isVisible());
    EXPECT_TRUE(chooser->hasFocus());
    EXPECT_EQ(d.imports, 0);
    QTest::keyClick(chooser, Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->view()->isVisible(); }, 5000));
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down})
        QTest::keyClick(chooser->view(), k);
    EXPECT_TRUE(d.row(2)->text(TSheetMappingList::ColField).isEmpty());
    EXPECT_TRUE(msgs.texts.isEmpty());
    QTest::keyClick(chooser->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->view()->isVisible(); }, 5000));
    EXPECT_EQ(d.row(2)->text(TSheetMappingList::ColField), "定时时间");
    EXPECT_EQ(d.row(2)->text(TSheetMappingList::ColHidden), "2");
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(msgs.texts.isEmpty());
    EXPECT_EQ(d.imports, 0);
    // Unchecking a row gives its field up.
    d.row(2)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(d.row(2)->text(TSheetMappingList::ColField).isEmpty());
    EXPECT_EQ(d.list->FieldOf(2), -1);
    EXPECT_EQ(d.list->Refusal(), QString());
    d.row(1)->setCheckState(0, Qt::Checked);
    int bad = -1;
    EXPECT_EQ(d.list->Refusal(&bad), MappingIncompleteText);
    EXPECT_EQ(bad, 1);
}

// The spreadsheet SMS import by keyboard alone: the arrows run past the field F2 holds
// without a word, Enter takes the one chosen, and the import reads by that mapping.
TEST(SheetMapping, SpreadsheetSmsImportByKeyboard)
{
    Messages msgs;
    TempHome home;
    TExcelSmsRows rows;
    bool ran = false;
    SetDialogHook([&](QDialog& dlg) {
        auto* in = qobject_cast<Tfrm_ExcelSmsInsert*>(&dlg);
        EXPECT_NE(in, nullptr);
        if (!in || !ShowActive(*in))
            return int(QDialog::Rejected);
        ran = true;
        QTreeWidgetItem* sheet = in->cxListView2->findItems(QStringLiteral("号码"), Qt::MatchExactly).value(0);
        EXPECT_NE(sheet, nullptr);
        if (!sheet)
            return int(QDialog::Rejected);
        in->cxListView2Click(in->cxListView2->indexOfTopLevelItem(sheet));
        TSheetMappingList* list = in->cxListView1;
        EXPECT_EQ(list->topLevelItemCount(), 3);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(in->cxComboBox1->hasFocus());
        QTest::keyClick(in->cxComboBox1, Qt::Key_Down); // 手机/小灵通号码
        QTest::keyClick(in->cxComboBox1, Qt::Key_Return);
        EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("手机/小灵通号码"));
        EXPECT_TRUE(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_F2);
        for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down})
            QTest::keyClick(in->cxComboBox1, k);
        EXPECT_TRUE(msgs.texts.isEmpty());
        EXPECT_TRUE(in->cxComboBox1->isVisible());
        EXPECT_EQ(in->Import().Columns.value(2).Field, int(efNone));
        QTest::keyClick(in->cxComboBox1, Qt::Key_Return);
        EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("短信内容"));
        EXPECT_EQ(in->Import().Columns.value(2).Field, int(efContent));
        EXPECT_TRUE(msgs.texts.isEmpty());
        EXPECT_TRUE(in->isVisible()); // Enter in the chooser never reached the import button
        in->cxCheckBox1->setChecked(true);
        in->btnInsert->click();
        return in->result();
    });
    EXPECT_TRUE(ShowExcelSmsInsert(FixturePath(QStringLiteral("spreadsheets/contacts.xlsx")), &rows));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(msgs.texts.isEmpty());
    EXPECT_EQ(rows.Count(), 3);
}
