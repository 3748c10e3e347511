// The phrase library window and its dialogs, driven through the dialog seam.
#include "FixtureDb.h"
#include "core/Public.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "mainwindow/ui/Main.h"
#include "messaging/PhraseLib.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendSms.h"
#include "messaging/ui/SmsLib.h"
#include "messaging/ui/Sms.h"
#include "platform/XlsWriter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// Each test gets a fixture database with both phrase tables emptied, fresh library and send
// environments, and fixed SMS sizes. Every message shown is recorded and answered with answer,
// which a test sets to mrCancel to decline a prompt.
struct SmsLibUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    // Copied from fx, which is declared and built before it.
    QSqlDatabase db = fx.db();
    QList<TMsgRecord> msgs;
    int answer = mrOk;

    void SetUp() override
    {
        SmsLibEnv() = TSmsLibEnv();
        SendSmsEnv() = TSendSmsEnv();
        LoginState().SmsSize = 70;
        LoginState().SmsSizeT = 58;
        LoginState().LongSmsSize = 191;
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return answer;
        });
        // Both phrase tables are emptied, so each tree starts with its root alone and each grid
        // starts empty.
        ExecSql(db, "delete from TLibSms");
        ExecSql(db, "delete from TLibSmsType");
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        SmsLibEnv() = TSmsLibEnv();
        SendSmsEnv() = TSendSmsEnv();
        SmsFrameEnv() = TSmsFrameEnv();
        ResetLoginState();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : msgs)
            t << m.text;
        return t;
    }
    std::unique_ptr<Tfrm_SmsLib> open(int mode = 1, QPlainTextEdit* target = nullptr)
    {
        // Builds and shows a library window in the given mode. Mode 1 with no target is what the
        // main menu opens.
        auto f = std::make_unique<Tfrm_SmsLib>(mode, target);
        f->show();
        return f;
    }
    static QTreeWidgetItem* node(QTreeWidget* t, const QString& text)
    {
        // Takes the first item in pre-order whose column-0 text matches, so of two equal names the
        // earlier one wins. Returns nullptr if none matches.
        for (QTreeWidgetItemIterator it(t); *it; ++it)
            if ((*it)->text(0) == text)
                return *it;
        return nullptr;
    }
    static void select(QTreeWidget* t, QTreeWidgetItem* n)
    {
        t->setCurrentItem(n);
        n->setSelected(true);
    }
    static QStringList topLevel(QTreeWidget* t)
    {
        QStringList out;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            out << t->topLevelItem(i)->text(0);
        return out;
    }
    static void selectRow(QTableWidget* g, int r)
    {
        g->setCurrentCell(r, 0);
        g->item(r, 0)->setSelected(true);
    }
    // Types a name into the open in-place editor and presses Enter.
    static void rename(Tfrm_SmsLib& f, const QString& name)
    {
        QTreeWidgetItem* n = f.cxTreeView2->currentItem();
        // The current item must still be open for editing, as the last add left it.
        ASSERT_TRUE(n->flags() & Qt::ItemIsEditable);
        // The editor goes without writing back; the name arrives as the editor would write it.
        for (QLineEdit* e : f.cxTreeView2->viewport()->findChildren<QLineEdit*>())
            delete e;
        n->setText(0, name);
    }
};

TEST_F(SmsLibUi, CategoryTreeEditing)
{
    auto f = open();
    EXPECT_EQ(topLevel(f->cxTreeView2), QStringList{"所有短语"});
    EXPECT_EQ(f->cxButton2->text(), QStringLiteral("发送短信"));
    // With the root selected a sub-group goes to the top level, and opens for editing.
    select(f->cxTreeView2, f->cxTreeView2->topLevelItem(0));
    // Adding a sub-group with the root selected puts a new node at the top level.
    f->cxButton7->click();
    EXPECT_EQ(topLevel(f->cxTreeView2), (QStringList{"所有短语", "新建类别"}));
    // EditingCategoryId holds the new row's id while its name is being edited. A parent id of 0
    // marks a top-level category.
    const qint64 top = f->EditingCategoryId;
    EXPECT_GT(top, 0);
    EXPECT_EQ(fx.scalar("select FLibSmsTypeParentID from TLibSmsType where FLSTID=:a1", {top}).toInt(), 0);
    rename(*f, QStringLiteral("问候"));
    EXPECT_EQ(fx.scalar("select FLibSmsTypeName from TLibSmsType where FLSTID=:a1", {top}).toString(), QStringLiteral("问候"));
    // Once renamed, the edit is over: the id returns to 0 and the node is no longer editable.
    EXPECT_EQ(f->EditingCategoryId, 0);
    EXPECT_FALSE(node(f->cxTreeView2, "问候")->flags() & Qt::ItemIsEditable);
    // With a category selected a sub-group is its child; a sibling stands beside it.
    select(f->cxTreeView2, node(f->cxTreeView2, "问候"));
    f->cxButton7->click();
    rename(*f, QStringLiteral("节日"));
    EXPECT_EQ(node(f->cxTreeView2, "节日")->parent(), node(f->cxTreeView2, "问候"));
    select(f->cxTreeView2, node(f->cxTreeView2, "节日"));
    // cxButton13 adds a sibling of the selected node, so 生日 gets 节日's parent.
    f->cxButton13->click();
    rename(*f, QStringLiteral("生日"));
    EXPECT_EQ(node(f->cxTreeView2, "生日")->parent(), node(f->cxTreeView2, "问候"));
    // The root can be neither renamed nor deleted.
    select(f->cxTreeView2, f->cxTreeView2->topLevelItem(0));
    // Rename and delete on the root both return without a prompt.
    f->cxButton5->click();
    f->cxButton6->click();
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(f->cxTreeView2->topLevelItem(0)->text(0), QStringLiteral("所有短语"));
    // Renaming asks first.
    select(f->cxTreeView2, node(f->cxTreeView2, "生日"));
    // Declining the rename prompt leaves no category open for editing.
    answer = mrCancel;
    f->cxButton5->click();
    EXPECT_EQ(texts(), QStringList{"您确定要修改您选择的类别吗？"});
    EXPECT_EQ(f->EditingCategoryId, 0);

    // A phrase under a category; then the category with children is deleted.
    const qint64 holidays = node(f->cxTreeView2, "节日")->data(0, TreeIdRole).toLongLong();
    // The phrase is filed under 问候, the category deleted next.
    AddPhrase(db, QStringLiteral("节日快乐"), top);
    answer = mrOk;
    msgs.clear();
    select(f->cxTreeView2, node(f->cxTreeView2, "问候"));
    f->cxButton6->click();
    EXPECT_EQ(texts(), QStringList{"您确定要删除您选择的类别吗？"});
    // Deleting a category also removes its child nodes from the tree.
    EXPECT_EQ(node(f->cxTreeView2, "问候"), nullptr);
    EXPECT_EQ(node(f->cxTreeView2, "节日"), nullptr);
    f.reset();
    // Reopened: the children stand at the top level; the phrase shows only under the root.
    auto g = open();
    EXPECT_EQ(topLevel(g->cxTreeView2), (QStringList{"所有短语", "节日", "生日"}));
    select(g->cxTreeView2, node(g->cxTreeView2, "节日"));
    // 节日 lists no phrase, while the root lists the one phrase, so the phrase row outlived its
    // deleted category.
    g->cxTreeView2Click();
    EXPECT_EQ(g->cxGrid1->rowCount(), 0);
    EXPECT_TRUE(g->cxLabelNoData->isVisible());
    select(g->cxTreeView2, g->cxTreeView2->topLevelItem(0));
    g->cxTreeView2Click();
    EXPECT_EQ(g->cxGrid1->rowCount(), 1);
    EXPECT_EQ(g->cxLabelFooter->text(), QStringLiteral("共有1条记录"));
    EXPECT_FALSE(g->cxLabelNoData->isVisible());
    (void)holidays;
}

TEST_F(SmsLibUi, FailedCategoryInsertAddsNoNode)
{
    // The trigger aborts every insert into TLibSmsType with the message "disk full".
    ExecSql(db, "create trigger nocat before insert on TLibSmsType begin select raise(abort,'disk full'); end");
    auto f = open();
    select(f->cxTreeView2, f->cxTreeView2->topLevelItem(0));
    f->cxButton7->click();
    EXPECT_EQ(topLevel(f->cxTreeView2), QStringList{"所有短语"});
    ASSERT_EQ(msgs.size(), 1);
    // The user sees one error message without the database's text, and that text goes to the error
    // log instead.
    EXPECT_FALSE(msgs[0].text.contains("disk full"));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("disk full"));
    EXPECT_EQ(msgs[0].type, mtError);
    EXPECT_EQ(f->EditingCategoryId, 0);
}

TEST_F(SmsLibUi, PhraseAddEditDeleteThroughTheEditor)
{
    auto f = open();
    // Nothing selected: the phrase has no category and is listed under the root only.
    int editors = 0;
    // The hook runs once per editor: the first call is the add dialog, the second the edit dialog.
    SetDialogHook([&](QDialog& d) {
        auto* e = qobject_cast<Tfrm_SmsInfo*>(&d);
        EXPECT_NE(e, nullptr);
        if (!e)
            return int(QDialog::Rejected);
        ++editors;
        if (editors == 1) {
            EXPECT_EQ(e->windowTitle(), QStringLiteral("添加短语"));
            e->btnSave->click();  // empty: refused, the dialog stays
            // result() is 0 while a refused save leaves the dialog open.
            EXPECT_EQ(e->result(), 0);
            e->cxMemo1->setPlainText(QStringLiteral("  欢迎光临  "));
        } else {
            EXPECT_EQ(e->windowTitle(), QStringLiteral("修改短语"));
            EXPECT_EQ(e->cxMemo1->toPlainText(), QStringLiteral("  欢迎光临  "));
            e->cxMemo1->setPlainText(QStringLiteral("欢迎再来"));
        }
        e->btnSave->click();
        return e->result();
    });
    f->cxButton1->click();
    EXPECT_EQ(texts(), QStringList{"短语内容不能为空！"});
    // With nothing selected, the phrase gets category 0, and its text is stored without trimming.
    EXPECT_EQ(fx.scalar("select FLibTypeID from TLibSms").toInt(), 0);
    EXPECT_EQ(fx.scalar("select FLibContent from TLibSms").toString(), QStringLiteral("  欢迎光临  "));  // as typed
    ASSERT_EQ(f->cxGrid1->rowCount(), 1);
    msgs.clear();
    selectRow(f->cxGrid1, 0);
    f->cxButton3->click();
    // Editing asks once before the editor opens, and the new text then shows in the grid.
    EXPECT_EQ(texts(), QStringList{"您确定要修改您选择的短语吗？"});
    EXPECT_EQ(f->cxGrid1->item(0, 0)->text(), QStringLiteral("欢迎再来"));
    SetDialogHook({});
    AddPhrase(db, QStringLiteral("二"), 0);
    AddPhrase(db, QStringLiteral("三"), 0);
    select(f->cxTreeView2, f->cxTreeView2->topLevelItem(0));
    f->cxTreeView2Click();
    ASSERT_EQ(f->cxGrid1->rowCount(), 3);
    // Rows 0 and 2 are selected. Deleting them asks once and leaves only 二.
    f->cxGrid1->clearSelection();
    f->cxGrid1->item(0, 0)->setSelected(true);
    f->cxGrid1->item(2, 0)->setSelected(true);
    msgs.clear();
    f->cxButton4->click();
    EXPECT_EQ(texts(), QStringList{"您确定要删除您选择的短语吗？"});
    ASSERT_EQ(f->cxGrid1->rowCount(), 1);
    EXPECT_EQ(f->cxGrid1->item(0, 0)->text(), QStringLiteral("二"));
}

// Modes 2 and 3: the phrase goes in at the caret, replacing nothing, and the form recounts.
TEST_F(SmsLibUi, SendFormsInsertAtTheCaret)
{
    InstallSmsLib();
    AddPhrase(db, QString(190, u'长'), 0);
    for (int mode : {2, 3}) {
        std::unique_ptr<Tfrm_SendSms> form;
        if (mode == 3)
            form = std::make_unique<Tfrm_LongSmsSend>();
        else
            form = std::make_unique<Tfrm_SendSms>();
        SendSmsMode = 1;
        form->AddRows({"13800138000"}, {});
        form->show();
        ASSERT_TRUE(form->cxButton20->isEnabled());
        form->cxMemo2->setPlainText(QStringLiteral("AB"));
        QTextCursor c = form->cxMemo2->textCursor();
        c.setPosition(1);
        c.setPosition(2, QTextCursor::KeepAnchor);  // "B" selected: kept
        form->cxMemo2->setTextCursor(c);
        int seen = 0;
        SetDialogHook([&](QDialog& d) {
            auto* lib = qobject_cast<Tfrm_SmsLib*>(&d);
            EXPECT_NE(lib, nullptr);
            if (!lib)
                return int(QDialog::Rejected);
            seen = lib->LibMode;
            EXPECT_EQ(lib->cxButton2->text(), QStringLiteral("确定"));
            select(lib->cxTreeView2, lib->cxTreeView2->topLevelItem(0));
            lib->cxTreeView2Click();
            selectRow(lib->cxGrid1, 0);
            lib->cxButton2->click();
            return lib->result();
        });
        form->cxButton20->click();
        SetDialogHook({});
        EXPECT_EQ(seen, mode);
        // Insertion at position 1 gives A, then 190 characters, then B: 192 characters in all,
        // with the selected B kept.
        EXPECT_EQ(form->cxMemo2->toPlainText(), "A" + QString(190, u'长') + "B") << mode;
        EXPECT_EQ(form->Pages().TextLength, 192) << mode;
        // With SmsSize 70 and LongSmsSize 191 from SetUp, 192 characters match ceil(192/70) = 3
        // pages in the plain form and ceil(192/191) = 2 in the long form.
        EXPECT_EQ(form->Pages().MobilePageCount, mode == 3 ? 2 : 3) << mode;
    }
}

TEST_F(SmsLibUi, ModeOneOpensTheSendFormWithThePhrase)
{
    AddPhrase(db, QStringLiteral("会议通知"), 0);
    QString opened;
    SmsLibEnv().OpenSendForm = [&](const QString& p) { opened = p; };
    auto f = open(1);
    f->cxButton2->click();  // no row chosen: nothing
    EXPECT_TRUE(opened.isEmpty());
    select(f->cxTreeView2, f->cxTreeView2->topLevelItem(0));
    f->cxTreeView2Click();
    selectRow(f->cxGrid1, 0);
    f->cxButton2->click();
    EXPECT_EQ(opened, QStringLiteral("会议通知"));
    // Sending in mode 1 hands the phrase text to OpenSendForm and closes the library as accepted.
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
}

TEST_F(SmsLibUi, ExportWritesTheShownRows)
{
    const qint64 cat = AddPhraseCategory(db, QStringLiteral("问候"), 0);
    AddPhrase(db, QStringLiteral("早上好"), cat);
    AddPhrase(db, QStringLiteral("晚上好"), cat);
    AddPhrase(db, QStringLiteral("别处"), 0);
    const QString folder = home.path() + "out";
    QDir().mkpath(folder);
    // The directory picker is replaced: it returns folder, and the caption passed to it is
    // checked.
    SmsLibEnv().GetExistingDirectory = [&](QWidget*, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("请您选择当前类别组及子组短语的保存目录"));
        return folder;
    };
    auto f = open();
    // Before any category is shown, export refuses with one message and writes nothing.
    f->cxButton11->click();
    EXPECT_EQ(texts(), QStringList{"短语内容为空！请选择您要导出的某类别组的(包括子类别)短语！"});
    msgs.clear();
    select(f->cxTreeView2, node(f->cxTreeView2, "问候"));
    f->cxTreeView2Click();
    f->cxButton11->click();
    EXPECT_EQ(texts(), QStringList{"短语导出成功！"});
    const QStringList files = QDir(folder).entryList({"*.xls"});
    ASSERT_EQ(files.size(), 1);
    // The file is named with exactly 14 digits followed by .xls.
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.xls$").match(files[0]).hasMatch()) << files[0].toStdString();
    TSheetReader r;
    ASSERT_TRUE(r.open(folder + "/" + files[0]));
    // Rows 2 and 3 hold the two phrases of 问候, so the used range ends at row 3. 别处, which is under
    // category 0, is left out.
    EXPECT_EQ(r.usedRange().lastRow, 3);
    EXPECT_EQ(r.text(2, 1), QStringLiteral("早上好"));
    EXPECT_EQ(r.text(3, 1), QStringLiteral("晚上好"));
}

// "加入短语库" of the send form and of the folders stores the text in the chosen category.
TEST_F(SmsLibUi, AddToLibraryFromTheSendFormAndTheFolders)
{
    InstallSmsLib();
    const qint64 cat = AddPhraseCategory(db, QStringLiteral("通知"), 0);
    QString pick = QStringLiteral("所有短语");
    // The picker must open on the root. The hook then selects the node named by pick and confirms.
    SetDialogHook([&](QDialog& d) {
        auto* dlg = qobject_cast<Tfrm_SendSmsAddLib*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        EXPECT_EQ(dlg->cxTreeView2->currentItem()->text(0), QStringLiteral("所有短语"));
        select(dlg->cxTreeView2, node(dlg->cxTreeView2, pick));
        dlg->btnOK->click();
        return dlg->result();
    });
    Tfrm_SendSms form;
    SendSmsMode = 1;
    form.show();
    ASSERT_TRUE(form.cxButton21->isEnabled());
    form.cxMemo2->setPlainText(QStringLiteral("明天停电"));
    form.cxButton21->click();
    // Choosing the root stores the phrase with category 0.
    EXPECT_EQ(fx.scalar("select FLibTypeID from TLibSms where FLibContent='明天停电'").toInt(), 0);

    // After InstallSmsLib, the folder pane's add-to-library callback must be set.
    ASSERT_TRUE(bool(SmsFrameEnv().ShowSendSmsAddLib));
    pick = QStringLiteral("通知");
    SmsFrameEnv().ShowSendSmsAddLib(QStringLiteral("后天停水"));
    EXPECT_EQ(fx.scalar("select FLibTypeID from TLibSms where FLibContent='后天停水'").toLongLong(), cat);
    SetDialogHook({});
}

TEST_F(SmsLibUi, MainWindowMenuOpensTheLibrary)
{
    auto w = std::make_unique<Tfrm_Main>();
    QAction* a = w->Command("dxBarButton9Click");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    int mode = 0;
    // Every dialog is rejected, and only the library's mode is recorded.
    SetDialogHook([&](QDialog& d) {
        if (auto* lib = qobject_cast<Tfrm_SmsLib*>(&d))
            mode = lib->LibMode;
        return int(QDialog::Rejected);
    });
    a->trigger();
    EXPECT_EQ(mode, 1);
    SetDialogHook({});
}

struct SmsInUi : SmsLibUi {
    // Writes a one-sheet workbook of (row, column, text) cells under the temp home and returns its
    // path. A failed save fails the test but still returns the path.
    QString xls(const QString& name, const QString& sheet, const QList<std::tuple<int, int, QString>>& cells)
    {
        TXlsWriter w;
        const int s = w.addSheet(sheet);
        for (const auto& [r, c, t] : cells)
            w.setText(s, r, c, t);
        const QString path = home.file(name);
        EXPECT_TRUE(w.save(path));
        return path;
    }
    std::unique_ptr<Tfrm_SmsIn> dialog()
    {
        auto d = std::make_unique<Tfrm_SmsIn>();
        d->show();
        return d;
    }
    static void check(QTreeWidgetItem* it, bool on) { it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }
};

TEST_F(SmsInUi, ColumnMappingTitleBoxAndCategory)
{
    const qint64 a = AddPhraseCategory(db, QStringLiteral("甲类"), 0);
    const qint64 b = AddPhraseCategory(db, QStringLiteral("乙类"), 0);
    // Row 1 holds the headers in columns 2 and 3, with data below it. Row 4's only cell is a
    // single space.
    const QString path = xls("in.xls", "短语's",
                             {{1, 2, "标题"}, {1, 3, "内容"}, {2, 2, "x1"}, {2, 3, "y1"}, {3, 3, "y2"}, {4, 3, " "}});
    auto d = dialog();
    // Every category ticked at first: the last one of the tree is used.
    int ticked = 0;
    for (QTreeWidgetItemIterator it(d->RzCheckTree1); *it; ++it)
        ticked += (*it)->checkState(0) == Qt::Checked;
    // Three items are ticked: the two categories and the tree's one other item.
    EXPECT_EQ(ticked, 3);
    ASSERT_TRUE(d->OpenFile(path));
    ASSERT_EQ(d->cxListView2->topLevelItemCount(), 1);
    // The used cells start at column 2, and RangeStartsAtA is 2. The third field entry is F3,
    // carrying the header from row 1, column 3.
    EXPECT_EQ(d->RangeStartsAtA, 2);
    ASSERT_EQ(d->cxListView1->topLevelItemCount(), 3);
    EXPECT_EQ(d->cxListView1->topLevelItem(2)->text(0), "F3");
    EXPECT_EQ(d->cxListView1->topLevelItem(2)->text(1), QStringLiteral("内容"));

    // Inserting with no field ticked, and then with F3 ticked but not mapped, gives two different
    // refusals.
    d->btnInsert->click();
    EXPECT_EQ(texts(), QStringList{"您还没有选择文件字段！"});
    msgs.clear();
    QTreeWidgetItem* f2 = d->cxListView1->topLevelItem(1);
    QTreeWidgetItem* f3 = d->cxListView1->topLevelItem(2);
    check(f3, true);
    d->btnInsert->click();
    EXPECT_EQ(texts(), QStringList{"您所选的文件字段没有完全对应数据库字段"});
    msgs.clear();
    d->cxListView1MouseDown(f3);
    // Combo item 1 maps the clicked field to the phrase content, which shows in column 3 of its
    // row.
    d->cxComboBox1->setCurrentIndex(1);
    d->cxComboBox1Exit();
    EXPECT_EQ(f3->text(3), QStringLiteral("短语内容"));
    // A second column for the one field is refused.
    check(f2, true);
    d->cxListView1MouseDown(f2);
    d->cxComboBox1->setCurrentIndex(1);
    d->cxComboBox1Exit();
    // A second column mapped to the same field is refused, and its mapping stays empty.
    EXPECT_EQ(texts(), QStringList{"您所选的数据库字段已经与其它的EXCEL字段对应！"});
    EXPECT_TRUE(f2->text(3).isEmpty());
    check(f2, false);
    msgs.clear();
    // Ticking one category unticks the rest.
    check(node(d->RzCheckTree1, "甲类"), false);
    check(node(d->RzCheckTree1, "甲类"), true);
    EXPECT_EQ(node(d->RzCheckTree1, "乙类")->checkState(0), Qt::Unchecked);
    d->cxCheckBox1->setChecked(true);
    answer = mrCancel;
    d->btnInsert->click();
    EXPECT_EQ(texts(), QStringList{"您确定要把所选的文件数据字段导入到数据库吗？"});
    EXPECT_EQ(fx.scalar("select count(*) from TLibSms").toInt(), 0);
    answer = mrOk;
    d->btnInsert->click();
    // Data rows 2 to 4 are counted as 3 records, but the single-space row stores no phrase. So 2
    // phrases are written, all in 甲类.
    EXPECT_EQ(fx.scalar("select count(*) from TLibSms where FLibTypeID=:a1", {a}).toInt(), 2);
    EXPECT_EQ(fx.scalar("select count(*) from TLibSms").toInt(), 2);
    EXPECT_EQ(d->cxLabel2->text(), QStringLiteral("已导入 3 条记录"));
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    (void)b;
}

TEST_F(SmsInUi, UntouchedTreeUsesTheLastCategory)
{
    AddPhraseCategory(db, QStringLiteral("甲类"), 0);
    const qint64 b = AddPhraseCategory(db, QStringLiteral("乙类"), 0);
    const QString path = xls("in.xls", "Sheet1", {{1, 1, "一"}, {2, 1, "二"}});
    auto d = dialog();
    ASSERT_TRUE(d->OpenFile(path));
    check(d->cxListView1->topLevelItem(0), true);
    d->cxListView1MouseDown(d->cxListView1->topLevelItem(0));
    d->cxComboBox1->setCurrentIndex(1);
    d->cxComboBox1Exit();
    d->btnInsert->click();
    // With the tree left as opened, both phrases are filed under 乙类, the last category added.
    EXPECT_EQ(fx.scalar("select count(*) from TLibSms where FLibTypeID=:a1", {b}).toInt(), 2);
}

TEST_F(SmsInUi, DamagedFileIsReportedAndNothingWritten)
{
    home.writeFile("bad.xls", QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(500, '\x01'));
    // The file picker is replaced so the open button reads a file that the test expects to be
    // refused as a workbook.
    SmsLibEnv().GetOpenFileName = [&](QWidget*, const QString&) { return home.file("bad.xls"); };
    auto d = dialog();
    d->btnOpen->click();
    // Opening it gives one warning and no fields. A later insert then finds no field chosen and
    // writes nothing.
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].type, mtWarning);
    EXPECT_EQ(d->cxListView1->topLevelItemCount(), 0);
    msgs.clear();
    d->btnInsert->click();
    EXPECT_EQ(texts(), QStringList{"您还没有选择文件字段！"});
    EXPECT_EQ(fx.scalar("select count(*) from TLibSms").toInt(), 0);
}

}  // namespace
