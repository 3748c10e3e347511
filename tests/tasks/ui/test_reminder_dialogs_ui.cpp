// The date-field rules dialog, the holiday manager and the add-holiday dialog.
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/Public.h"
#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"
#include "tasks/Holidays.h"
#include "tasks/ui/AddHoliday.h"
#include "tasks/ui/Holiday.h"
#include "tasks/ui/WakeDefine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
// Each test gets its own home and fixture database. Message boxes are recorded in msgs and
// answered with answer instead of being shown. SetUp turns FDateUserDef3 into a visible date field
// named 入职日期 and FTxtUserDef1 into a visible text field, so the rules dialog has a custom date
// column to offer and a text column it leaves out.
class ReminderDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return answer;
        });
        exec("update TCustomerGridViewLines set FDisplayName='入职日期',FVisible=1 "
             "where FFieldType=2 and FFieldName='FDateUserDef3'");
        exec("update TCustomerGridViewLines set FDisplayName='爱好',FVisible=1 "
             "where FFieldType=1 and FFieldName='FTxtUserDef1'");
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
    }
    // ASSERT inside this void helper only leaves the helper; the SQL is printed when it fails.
    void exec(const char* sql)
    {
        QSqlQuery q(fx.db());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
    QStringList msgTexts() const
    {
        QStringList t;
        for (const TMsgRecord& m : msgs)
            t << m.text;
        return t;
    }
    // Renders each row as its visible cells joined by '|', with check-state cells shown as [x] or
    // [ ], so a whole grid can be compared as strings.
    static QStringList gridRows(const QTableWidget* g)
    {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < g->columnCount(); ++c) {
                if (g->isColumnHidden(c))
                    continue;
                const QTableWidgetItem* it = g->item(r, c);
                const QVariant check = it->data(Qt::CheckStateRole);
                cells << (check.isValid() ? (check.toInt() == Qt::Checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"))
                                          : it->text());
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // column is an index into the field combo, not a column name; the three flags set no year, no
    // month and SMS before Add is clicked.
    void addRule(Tfrm_WakeDefine& f, int column, const QString& text, bool noYear, bool noMonth, bool sms)
    {
        f.cxComboBox1->setCurrentIndex(column);
        f.cxMemo1->setPlainText(text);
        f.cxCheckBox1->setChecked(noYear);
        f.cxCheckBox2->setChecked(noMonth);
        f.cxCheckBox3->setChecked(sms);
        QTest::mouseClick(f.btnAddSet, Qt::LeftButton);
    }

    TempHome home;
    FixtureDb fx{home};
    QList<TMsgRecord> msgs;
    int answer = mrOk;
};
} // namespace

TEST_F(ReminderDialogs, RulesDialogOffersAddsListsAndDeletes)
{
    Tfrm_WakeDefine f;
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("自定义字段提醒"));
    QStringList offered, columns;
    for (int i = 0; i < f.cxComboBox1->count(); ++i) {
        offered << f.cxComboBox1->itemText(i);
        columns << f.cxComboBox1->itemData(i).toString();
    }
    EXPECT_EQ(offered, (QStringList{"生日", "生成日期", "最后修改日期", "入职日期"}));
    EXPECT_EQ(columns, (QStringList{"FBirthday", "FCreateDate", "FLastModifyDate", "FDateUserDef3"}));
    EXPECT_EQ(f.cxComboBox1->currentIndex(), 0);
    EXPECT_EQ(f.cxGrid1->rowCount(), 0);
    EXPECT_FALSE(f.lblNoData->isHidden());

    // Of the four adds, the blank text is refused, the third reuses column 3 and is refused as
    // existing, and the other two are stored.
    addRule(f, 0, QStringLiteral("   "), false, false, false);
    addRule(f, 3, QStringLiteral("入职周年快乐"), true, false, true);
    addRule(f, 3, QStringLiteral("另一条"), false, true, false);
    addRule(f, 0, QStringLiteral("生日快乐"), true, true, false);
    EXPECT_EQ(msgTexts(), (QStringList{"提醒内容不能为空！", "您所选的提醒字段已经存在！"}));
    for (const TMsgRecord& m : msgs)
        EXPECT_EQ(m.type, int(mtWarning));
    // The inputs keep their values.
    EXPECT_EQ(f.cxMemo1->toPlainText(), QStringLiteral("生日快乐"));
    EXPECT_TRUE(f.lblNoData->isHidden());
    // Each visible row reads field caption, text, no-year, no-month and SMS.
    EXPECT_EQ(gridRows(f.cxGrid1), (QStringList{"入职日期|入职周年快乐|[x]|[ ]|[x]", "生日|生日快乐|[x]|[x]|[ ]"}));
    EXPECT_TRUE(f.cxGrid1->isColumnHidden(Tfrm_WakeDefine::ColId));
    EXPECT_TRUE(f.cxGrid1->isColumnHidden(Tfrm_WakeDefine::ColField));
    EXPECT_EQ(f.cxGrid1->item(0, Tfrm_WakeDefine::ColField)->text(), QStringLiteral("FDateUserDef3"));
    EXPECT_EQ(f.cxGrid1->horizontalHeaderItem(Tfrm_WakeDefine::ColDispSms)->text(), QStringLiteral("单击内容显示发送窗口"));
    EXPECT_EQ(f.cxGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Delete asks; Cancel keeps the rule, OK removes it.
    msgs.clear();
    // Row 1 is the 生日 rule. The first delete is answered Cancel and the second OK, and the table
    // count shows the row left the database too.
    f.cxGrid1->setCurrentCell(1, Tfrm_WakeDefine::ColDispName);
    answer = mrCancel;
    QTest::mouseClick(f.btnDelSet, Qt::LeftButton);
    EXPECT_EQ(f.cxGrid1->rowCount(), 2);
    answer = mrOk;
    f.cxGrid1->setCurrentCell(1, Tfrm_WakeDefine::ColDispName);
    QTest::mouseClick(f.btnDelSet, Qt::LeftButton);
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[0].text, QStringLiteral("您确定要删除您选择的自定义提醒吗？"));
    EXPECT_EQ(msgs[0].type, int(mtConfirmation));
    EXPECT_EQ(msgs[0].buttons, int(mbOKCancel));
    EXPECT_EQ(gridRows(f.cxGrid1), QStringList{"入职日期|入职周年快乐|[x]|[ ]|[x]"});
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TDefineWake")).toInt(), 1);
}

// Every column caption of the rules list is shown whole and inside the list, with or without rules.
TEST_F(ReminderDialogs, RulesListShowsEveryColumnCaptionWhole)
{
    Tfrm_WakeDefine f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Pass 0 checks the empty list and pass 1 a list holding one long rule. Each visible section
    // must be at least its caption's text width plus 2 pixels, and must end inside the viewport.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            addRule(f, 0, QStringLiteral("生日快乐，祝您生日快乐，天天开心"), true, true, true);
        QCoreApplication::processEvents();
        QHeaderView* h = f.cxGrid1->horizontalHeader();
        for (int c = 0; c < f.cxGrid1->columnCount(); ++c) {
            if (f.cxGrid1->isColumnHidden(c))
                continue;
            const QString caption = f.cxGrid1->horizontalHeaderItem(c)->text();
            EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(caption) + 2)
                << pass << " " << caption.toStdString();
            EXPECT_LE(h->sectionViewportPosition(c) + h->sectionSize(c), h->viewport()->width())
                << pass << " " << caption.toStdString();
        }
    }
}

TEST_F(ReminderDialogs, RulesDialogOpensCentredOnTheMainWindow)
{
    QWidget main;
    main.setGeometry(QRect(60, 40, 1024, 738));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SetMainForm(&main);
    Tfrm_WakeDefine f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // The expected place is the main window's frame centre, moved back inside the screen's
    // available area where it would cross an edge. A 2-pixel difference is allowed.
    const QRect area = main.screen()->availableGeometry();
    QRect want(QPoint(), f.frameGeometry().size());
    want.moveCenter(main.frameGeometry().center());
    want.moveLeft(std::max(area.left(), std::min(want.left(), area.right() - want.width() + 1)));
    want.moveTop(std::max(area.top(), std::min(want.top(), area.bottom() - want.height() + 1)));
    EXPECT_LE((want.topLeft() - f.frameGeometry().topLeft()).manhattanLength(), 2)
        << f.frameGeometry().x() << "," << f.frameGeometry().y() << " want " << want.x() << "," << want.y();
    SetMainForm(nullptr);
}

TEST_F(ReminderDialogs, RulesDialogClosesWithOkAndShowsAFailedInsert)
{
    // The hook runs in place of the dialog's own loop. Dropping TDefineWake makes Add's insert
    // fail, which shows one error box and writes the log line checked below, before Cancel is
    // clicked.
    SetDialogHook([this](QDialog& d) {
        auto& f = dynamic_cast<Tfrm_WakeDefine&>(d);
        exec("drop table TDefineWake");
        f.cxMemo1->setPlainText(QStringLiteral("x"));
        QTest::mouseClick(f.btnAddSet, Qt::LeftButton);
        QTest::mouseClick(f.btnCancel, Qt::LeftButton);
        return d.result();
    });
    EXPECT_TRUE(ShowWakeDefine());
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].type, int(mtError));
    EXPECT_TRUE(ErrorLogLines().last().contains(QStringLiteral("Tfrm_WakeDefine.cxButton3Click Error ")));
}

TEST_F(ReminderDialogs, HolidayManagerTabsDeleteAndClose)
{
    // Types 41 and 42 become the custom tab's 阳历 and 阴历 rows.
    exec("insert into THolidayInfo(FHdType,FHdName,FHdDate,FHdMonth,FHdDay) values(41,'店庆','06-18',6,18)");
    exec("insert into THolidayInfo(FHdType,FHdName,FHdDate,FHdMonth,FHdDay) values(42,'除夕','12-30',12,30)");
    int drops = 0;
    // drops counts holiday cache invalidations, which shows when the manager tells listeners its
    // data changed.
    const int listener = AddHolidayCacheListener([&] { ++drops; });
    Tfrm_Holiday f;
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("节日管理"));
    QStringList tabs;
    for (int i = 0; i < f.cxPageControl1->count(); ++i)
        tabs << f.cxPageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{" 阳历节日 ", " 阴历节日 ", " 西方节日 ", " 自定义节日 "}));
    EXPECT_EQ(f.cxPageControl1->currentIndex(), 0);
    EXPECT_EQ(gridRows(f.cxGrid[0]).first(), QStringLiteral("元旦|01-01"));
    EXPECT_EQ(gridRows(f.cxGrid[0]).size(), 10);

    const struct {
        int tab;
        int rows;
        const char* first;
    } cases[] = {{1, 10, "春节|01-01"}, {2, 5, "情人节|02-14"}, {3, 2, "店庆|阳历|06-18"}};
    // The three built-in tabs and the custom tab are checked for row count, first row and whether
    // a delete button is present.
    for (const auto& c : cases) {
        f.cxPageControl1->setCurrentIndex(c.tab);
        const QStringList rows = gridRows(f.cxGrid[c.tab]);
        ASSERT_EQ(rows.size(), c.rows) << c.tab;
        EXPECT_EQ(rows.first(), QString::fromUtf8(c.first)) << c.tab;
        // Only the custom tab has the delete button.
        QStringList buttons;
        for (QPushButton* b : f.cxPageControl1->widget(c.tab)->findChildren<QPushButton*>())
            buttons << b->text();
        EXPECT_EQ(buttons.contains(QStringLiteral("删除")), c.tab == 3) << c.tab;
    }
    EXPECT_EQ(gridRows(f.cxGrid[3]), (QStringList{"店庆|阳历|06-18", "除夕|阴历|12-30"}));
    EXPECT_TRUE(f.cxGrid[3]->isColumnHidden(Tfrm_Holiday::ColId));
    EXPECT_TRUE(f.cxGrid[0]->isColumnHidden(Tfrm_Holiday::ColType));

    f.cxGrid[3]->setCurrentCell(1, Tfrm_Holiday::ColName);
    answer = mrCancel;
    QTest::mouseClick(f.cxButton3, Qt::LeftButton);
    EXPECT_EQ(gridRows(f.cxGrid[3]).size(), 2);
    answer = mrOk;
    f.cxGrid[3]->setCurrentCell(1, Tfrm_Holiday::ColName);
    QTest::mouseClick(f.cxButton3, Qt::LeftButton);
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[1].text, QStringLiteral("您确定要删除您选择的自定义节日吗？"));
    EXPECT_EQ(msgs[1].type, int(mtConfirmation));
    EXPECT_EQ(gridRows(f.cxGrid[3]), QStringList{"店庆|阳历|06-18"});
    // 26 is the 25 built-in holidays (10+10+5) plus the one custom row left.
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from THolidayInfo")).toInt(), 26);

    // Deleting alone has not dropped the cache; closing the manager does, at least once.
    EXPECT_EQ(drops, 0);
    QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
    EXPECT_GE(drops, 1);
    RemoveHolidayCacheListener(listener);
}

TEST_F(ReminderDialogs, AddHolidayFromTheManager)
{
    // The hook drives the add dialog opened from the custom tab and returns its result. Any other
    // dialog is rejected.
    SetDialogHook([this](QDialog& d) {
        auto* a = qobject_cast<Tfrm_AddHoliday*>(&d);
        if (!a)
            return int(QDialog::Rejected);
        EXPECT_EQ(a->cxComboBox1->currentText(), QStringLiteral("阳历"));
        EXPECT_EQ(a->cxComboBox2->currentText(), QStringLiteral("1 月"));
        EXPECT_EQ(a->cxComboBox3->currentText(), QStringLiteral("1 日"));
        // An empty name is refused and the focus goes back to it.
        a->cxTextEdit1->setText(QStringLiteral("  "));
        QTest::mouseClick(a->btnSave, Qt::LeftButton);
        EXPECT_TRUE(a->isVisible());
        EXPECT_EQ(a->focusWidget(), a->cxTextEdit1);
        a->cxTextEdit1->setText(QStringLiteral("腊月三十"));
        a->cxComboBox1->setCurrentIndex(1);
        // Index 1 is 阴历, month index 11 is 12 月 and day index 29 is 30 日, stored as month 12, day
        // 30, which reads back as 12*100+30 = 1230.
        a->cxComboBox2->setCurrentIndex(11);
        a->cxComboBox3->setCurrentIndex(29);
        QTest::mouseClick(a->btnSave, Qt::LeftButton);
        return d.result();
    });
    Tfrm_Holiday f;
    f.show();
    f.cxPageControl1->setCurrentIndex(3);
    QTest::mouseClick(f.cxButton2, Qt::LeftButton);
    EXPECT_EQ(msgTexts(), QStringList{"节日名称不能为空！"});
    EXPECT_EQ(gridRows(f.cxGrid[3]), QStringList{"腊月三十|阴历|12-30"});
    EXPECT_EQ(fx.scalar(QStringLiteral("select FHdMonth*100+FHdDay from THolidayInfo where FHdName='腊月三十'")).toInt(),
              1230);
}

TEST_F(ReminderDialogs, AddHolidayKeepsWhatWasTypedWhenTheInsertFails)
{
    Tfrm_AddHoliday a;
    a.show();
    // With THolidayInfo dropped, Save's insert fails: the dialog stays open and not accepted, what
    // was typed and chosen is kept, and the error is logged.
    exec("drop table THolidayInfo");
    a.cxTextEdit1->setText(QStringLiteral("店庆"));
    a.cxComboBox3->setCurrentIndex(30);
    QTest::mouseClick(a.btnSave, Qt::LeftButton);
    EXPECT_TRUE(a.isVisible());
    EXPECT_NE(a.result(), int(QDialog::Accepted));
    EXPECT_EQ(a.cxTextEdit1->text(), QStringLiteral("店庆"));
    EXPECT_EQ(a.cxComboBox3->currentText(), QStringLiteral("31日"));
    EXPECT_TRUE(ErrorLogLines().last().contains(QStringLiteral("Tfrm_AddHoliday.cxButton1Click Error ")));

    QTest::mouseClick(a.btnCancel, Qt::LeftButton);
    EXPECT_EQ(a.result(), int(QDialog::Rejected));
}
