/*
 * Builds four modal Qt dialogs over a phrase library kept in a SQL database: a library window with
 * categories in a tree and phrases in a grid, a phrase editor, a dialog that stores a given text
 * under a chosen category, and an importer that reads phrases from one column of a spreadsheet or
 * CSV sheet. Every database call goes through libDb(), which uses the Db hook in the shared
 * SmsLibEnv() settings when it is set and otherwise the connection named MainCon. The folder and
 * file pickers fall back the same way. Buttons and tree signals run their handlers inside Guarded,
 * with a label naming the handler. Each window fills its tree once, on its first show. The
 * launchers at the end run the dialogs modally and return whether they were accepted, and
 * InstallSmsLib hands them to the send-form and frame hooks.
 */
#include "messaging/ui/SmsLib.h"

#include "core/Guard.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "core/XlsCutNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "core/ui/TreeFill.h"
#include "messaging/PhraseLib.h"
#include "messaging/ui/SendSms.h"
#include "messaging/ui/Sms.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Title of every message box shown from these dialogs.
const QString Caption = QStringLiteral("提示");

// Returns the hooked database when SmsLibEnv().Db is set. Otherwise it returns the existing
// connection named MainCon, looked up with open set to false, so this lookup does not open it.
QSqlDatabase libDb()
{
    if (SmsLibEnv().Db)
        return SmsLibEnv().Db();
    return QSqlDatabase::database(QStringLiteral("MainCon"), false);
}

// Buttons are not auto-default, so none of them becomes the dialog's default button just by taking
// focus, and Enter does not click it.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Edit triggers are off, so the user cannot start editing; only the explicit editItem call in
// startEdit opens an editor, on a node given ItemIsEditable.
QTreeWidget* categoryTree(QWidget* parent, const char* name)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHeaderHidden(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// Categories from TLibSmsType under the root "所有短语"; a failure is logged and shown.
bool fillCategories(QTreeWidget* tree, bool checkable, const char* where)
{
    // Category rows are keyed by FLSTID, with FLibSmsTypeParentID as the parent column and
    // FLibSmsTypeName as the name column. checkable adds check boxes and is true only for the
    // importer's tree. No caller in this file uses the returned flag.
    try {
        FillTree(tree, ReadTreeRows(libDb(), PhraseCategorySql, QStringLiteral("FLibSmsTypeParentID"),
                                    QStringLiteral("FLibSmsTypeName"), QStringLiteral("FLSTID")),
                 PhraseRootCaption, checkable);
        // Every level is opened, so all categories are visible without clicking.
        tree->expandAll();
        return true;
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromLatin1(where) + QStringLiteral(" Error ") + QString::fromUtf8(e.what()));
        ShowMsg(QString::fromUtf8(e.what()), Caption, mtError, mbOK);
    }
    return false;
}

void showError(const std::exception& e, QWidget* parent)
{
    ShowMsg(QString::fromUtf8(e.what()), Caption, mtError, mbOK, parent);
}

// The hook, when set, supplies the folder without a dialog. An empty result means cancel, and the
// export then stops.
QString chooseFolder(QWidget* parent, const QString& caption)
{
    if (SmsLibEnv().GetExistingDirectory)
        return SmsLibEnv().GetExistingDirectory(parent, caption);
    return ChooseFolder(parent, caption);
}

// Same fallback as chooseFolder: the hook when set, otherwise the file dialog. An empty result
// means cancel.
QString chooseFile(QWidget* parent, const QString& filter)
{
    if (SmsLibEnv().GetOpenFileName)
        return SmsLibEnv().GetOpenFileName(parent, filter);
    return ChooseExistingFile(parent, filter);
}

}  // namespace

// A function-local static, so one shared instance is created on first use. The helpers read it on
// every call, so hooks set before a dialog runs take effect there.
TSmsLibEnv& SmsLibEnv()
{
    static TSmsLibEnv env;
    return env;
}

// ---------------------------------------------------------------- library window

Tfrm_SmsLib::Tfrm_SmsLib(int mode, QPlainTextEdit* target, QWidget* parent)
    : Tfrm_Basic(parent), LibMode(mode), target_(target)
{
    setObjectName(QStringLiteral("frm_SmsLib"));
    setWindowTitle(QStringLiteral("短语库管理"));

    // Left box: the category tree and its four buttons. Right box: the phrase grid, the no-data
    // label, the count footer and the phrase buttons.
    auto* treeBox = new QGroupBox(QStringLiteral("短语类别"), this);
    cxTreeView2 = categoryTree(treeBox, "cxTreeView2");
    cxButton7 = button(treeBox, "cxButton7", QStringLiteral("添加子组"));
    cxButton13 = button(treeBox, "cxButton13", QStringLiteral("添加同级组"));
    cxButton5 = button(treeBox, "cxButton5", QStringLiteral("修改"));
    cxButton6 = button(treeBox, "cxButton6", QStringLiteral("删除"));
    auto* tl = new QVBoxLayout(treeBox);
    tl->addWidget(cxTreeView2);
    auto* tb = new QHBoxLayout;
    for (QPushButton* b : {cxButton7, cxButton13, cxButton5, cxButton6})
        tb->addWidget(b);
    tl->addLayout(tb);

    auto* gridBox = new QGroupBox(QStringLiteral("短语"), this);
    // The grid has one column. Each row's item holds the phrase text, and its Qt::UserRole holds
    // the phrase id, which RowIds, the delete button and the export read back.
    cxGrid1 = new QTableWidget(0, 1, gridBox);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setHorizontalHeaderLabels({QStringLiteral("短语内容")});
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows are selected, several at once. The delete button acts on every selected row,
    // while edit and send act only on the current row.
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxLabelNoData = new QLabel(QStringLiteral("无数据"), gridBox);
    cxLabelNoData->setObjectName(QStringLiteral("cxLabelNoData"));
    cxLabelNoData->setAlignment(Qt::AlignCenter);
    cxLabelFooter = new QLabel(gridBox);
    cxLabelFooter->setObjectName(QStringLiteral("cxLabelFooter"));
    cxButton1 = button(gridBox, "cxButton1", QStringLiteral("添加"));
    cxButton3 = button(gridBox, "cxButton3", QStringLiteral("修改"));
    cxButton4 = button(gridBox, "cxButton4", QStringLiteral("删除"));
    auto* gl = new QVBoxLayout(gridBox);
    gl->addWidget(cxGrid1);
    gl->addWidget(cxLabelNoData);
    gl->addWidget(cxLabelFooter);
    auto* gb = new QHBoxLayout;
    for (QPushButton* b : {cxButton1, cxButton3, cxButton4})
        gb->addWidget(b);
    gb->addStretch();
    gl->addLayout(gb);

    cxButton2 = button(this, "cxButton2", QStringLiteral("发送短信"));
    cxButton8 = button(this, "cxButton8", QStringLiteral("导入"));
    cxButton11 = button(this, "cxButton11", QStringLiteral("导出"));
    cxButton9 = button(this, "cxButton9", QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {cxButton2, cxButton8, cxButton11, cxButton9})
        buttons->addWidget(b);

    auto* top = new QHBoxLayout;
    // The tree and the grid share the width 2 to 3.
    top->addWidget(treeBox, 2);
    top->addWidget(gridBox, 3);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addLayout(buttons);
    resize(720, 480);
    // Shows the no-data label and a count of 0 before any category has been loaded.
    refreshGrid();

    // Connects a button to a member handler run inside Guarded. where is a string literal, so the
    // captured pointer stays valid for the dialog's life.
    auto on = [this](QPushButton* b, const char* where, void (Tfrm_SmsLib::*f)()) {
        connect(b, &QPushButton::clicked, this, [this, where, f] { Guarded(where, [&] { (this->*f)(); }); });
    };
    on(cxButton7, "Tfrm_SmsLib.cxButton7Click", &Tfrm_SmsLib::cxButton7Click);
    on(cxButton13, "Tfrm_SmsLib.cxButton13Click", &Tfrm_SmsLib::cxButton13Click);
    on(cxButton5, "Tfrm_SmsLib.cxButton5Click", &Tfrm_SmsLib::cxButton5Click);
    on(cxButton6, "Tfrm_SmsLib.cxButton6Click", &Tfrm_SmsLib::cxButton6Click);
    on(cxButton1, "Tfrm_SmsLib.cxButton1Click", &Tfrm_SmsLib::cxButton1Click);
    on(cxButton3, "Tfrm_SmsLib.cxButton3Click", &Tfrm_SmsLib::cxButton3Click);
    on(cxButton4, "Tfrm_SmsLib.cxButton4Click", &Tfrm_SmsLib::cxButton4Click);
    on(cxButton2, "Tfrm_SmsLib.cxButton2Click", &Tfrm_SmsLib::cxButton2Click);
    on(cxButton11, "Tfrm_SmsLib.cxButton11Click", &Tfrm_SmsLib::cxButton11Click);
    on(cxButton8, "Tfrm_SmsLib.cxButton8Click", &Tfrm_SmsLib::cxButton8Click);
    // Close rejects, so ShowSmsLib returns false.
    connect(cxButton9, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxTreeView2, &QTreeWidget::itemClicked, this,
            [this] { Guarded("Tfrm_SmsLib.cxTreeView2Click", [&] { cxTreeView2Click(); }); });
    // itemChanged fires for any change to an item, including text or flags set by code.
    // cxTreeView2Edited filters on EditingCategoryId, and code-made changes are wrapped in
    // QSignalBlocker so they do not reach it.
    connect(cxTreeView2, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* n) {
        Guarded("Tfrm_SmsLib.cxTreeView2Edited", [&] { cxTreeView2Edited(n); });
    });
}

// FormShow runs only on the first show, after the base handler, so later shows do not rebuild the
// tree or drop its selection.
void Tfrm_SmsLib::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// The tree is filled without check boxes. In modes 2 to 4 the send button is relabelled, because
// there cxButton2Click inserts the phrase into target instead of opening a send form.
void Tfrm_SmsLib::FormShow()
{
    Guarded("Tfrm_SmsLib.FormShow", [&] {
        fillCategories(cxTreeView2, false, "Tfrm_SmsLib.FormShow");
        if (LibMode >= 2 && LibMode <= 4)
            cxButton2->setText(QStringLiteral("确定"));
    });
}

// Reads the id stored in TreeIdRole. A null node gives 0, which addCategory also uses as the
// parent id of a top-level category.
qint64 Tfrm_SmsLib::nodeId(const QTreeWidgetItem* n) const
{
    return n ? n->data(0, TreeIdRole).toLongLong() : 0;
}

// The root is recognised by three tests together: it has no parent, its id is 0, and it is the
// first top-level item. Added top-level categories carry their database id, so they match only if
// that id is 0.
bool Tfrm_SmsLib::isRoot(const QTreeWidgetItem* n) const
{
    return n && !n->parent() && nodeId(n) == 0 && cxTreeView2->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(n)) == 0;
}

// The current item counts only while it is also selected. Otherwise this returns null, and the
// category buttons then do nothing.
QTreeWidgetItem* Tfrm_SmsLib::selectedNode() const
{
    QTreeWidgetItem* n = cxTreeView2->currentItem();
    return n && n->isSelected() ? n : nullptr;
}

// Same rule for the grid: the current row must be in range, have an item and be selected;
// otherwise the result is -1.
int Tfrm_SmsLib::currentRow() const
{
    const int r = cxGrid1->currentRow();
    return r >= 0 && r < cxGrid1->rowCount() && cxGrid1->item(r, 0) && cxGrid1->item(r, 0)->isSelected() ? r : -1;
}

// Reads Qt::UserRole of column 0 row by row. Every row has an item, because showPhrases sets one
// for each.
QList<qint64> Tfrm_SmsLib::RowIds() const
{
    QList<qint64> ids;
    for (int r = 0; r < cxGrid1->rowCount(); ++r)
        ids << cxGrid1->item(r, 0)->data(Qt::UserRole).toLongLong();
    return ids;
}

// Records the category so that later edits reload the same list. setRowCount(0) drops the old
// items before the grid is resized to the new count.
void Tfrm_SmsLib::showPhrases(qint64 categoryId)
{
    shownCategory_ = categoryId;
    const QList<TPhrase> rows = LoadPhrases(libDb(), categoryId);
    cxGrid1->setRowCount(0);
    cxGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* it = new QTableWidgetItem(rows[r].Content);
        it->setData(Qt::UserRole, rows[r].Id);
        cxGrid1->setItem(r, 0, it);
    }
    refreshGrid();
}

// For example, 3 rows hide the no-data label and set the footer to 共有3条记录; 0 rows show the label.
void Tfrm_SmsLib::refreshGrid()
{
    const int n = cxGrid1->rowCount();
    cxLabelNoData->setVisible(n == 0);
    cxLabelFooter->setText(QStringLiteral("共有") + QString::number(n) + QStringLiteral("条记录"));
}

void Tfrm_SmsLib::cxTreeView2Click()
{
    if (QTreeWidgetItem* n = selectedNode())
        showPhrases(nodeId(n));
}

// child adds under the selected node, so the parent id is that node's id. Otherwise a sibling is
// added, and the parent id is the id of the selection's parent, or 0 when the selection is top
// level. Example: for a selected node with id 7 whose parent has id 3, a child gets parent 7 and a
// sibling gets parent 3.
void Tfrm_SmsLib::addCategory(bool child)
{
    QTreeWidgetItem* sel = selectedNode();
    if (!sel)
        return;
    const qint64 parentId = child ? nodeId(sel) : nodeId(sel->parent());
    qint64 id = 0;
    try {
        id = AddPhraseCategory(libDb(), NewCategoryName, parentId);
    } catch (const std::exception& e) {
        showError(e, this);
        return;  // no node for a category that does not exist
    }
    // The node is created only after the insert returned its id, with the same NewCategoryName
    // that was stored.
    auto* node = new QTreeWidgetItem(QStringList{NewCategoryName});
    node->setData(0, TreeIdRole, id);
    // A child of the root goes to top level rather than under the root item. A sibling of a
    // top-level node goes there too, because its parent is null.
    QTreeWidgetItem* under = child ? (isRoot(sel) ? nullptr : sel) : sel->parent();
    // The blocker lasts to the end of the function, past startEdit. Inserting and selecting the
    // node therefore emit nothing, and the rename is committed later, once signals flow again.
    const QSignalBlocker block(cxTreeView2);
    if (under) {
        under->addChild(node);
        under->setExpanded(true);
    } else {
        cxTreeView2->addTopLevelItem(node);
    }
    // Set before the editor opens, so the commit of this edit is the one cxTreeView2Edited
    // accepts.
    EditingCategoryId = id;
    startEdit(node);
}

// Only the flag change is blocked here. EditingCategoryStored keeps the name shown before editing,
// which cxTreeView2Edited hands to ReopenRename if storing the new name fails.
void Tfrm_SmsLib::startEdit(QTreeWidgetItem* node)
{
    {
        const QSignalBlocker block(cxTreeView2);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
    }
    EditingCategoryStored = node->text(0);
    cxTreeView2->setCurrentItem(node);
    node->setSelected(true);
    cxTreeView2->editItem(node);
}

void Tfrm_SmsLib::cxButton5Click()
{
    QTreeWidgetItem* n = selectedNode();
    // The root cannot be renamed. Any other category is renamed only after the user confirms.
    if (!n || isRoot(n))
        return;
    if (ShowMsg(QStringLiteral("您确定要修改您选择的类别吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    EditingCategoryId = nodeId(n);
    startEdit(n);
}

void Tfrm_SmsLib::cxTreeView2Edited(QTreeWidgetItem* node)
{
    // Only the commit for the node being edited passes. Any other itemChanged signal returns here,
    // as does a repeat for the same node once the id has been cleared.
    if (!node || EditingCategoryId == 0 || nodeId(node) != EditingCategoryId)
        return;
    const qint64 id = EditingCategoryId;
    // Cleared before anything else can change the node, so a second signal from the same node is
    // ignored.
    EditingCategoryId = 0;
    {
        const QSignalBlocker block(cxTreeView2);
        node->setFlags(node->flags() & ~Qt::ItemIsEditable);  // read-only again
    }
    const QString typed = node->text(0);
    try {
        // On success the node keeps the typed text as its name.
        RenamePhraseCategory(libDb(), id, typed);
    } catch (const std::exception& e) {
        showError(e, this);
        // Nothing renamed: the node shows its stored name, the editor opens again with what was typed.
        ReopenRename(cxTreeView2, node, EditingCategoryStored, typed, [this, id](QTreeWidgetItem* n) {
            // The retry sets the id again, so the next commit of the reopened editor is handled.
            EditingCategoryId = id;
            startEdit(n);
        });
    }
}

void Tfrm_SmsLib::cxButton6Click()
{
    QTreeWidgetItem* n = selectedNode();
    if (!n || isRoot(n))
        return;
    if (ShowMsg(QStringLiteral("您确定要删除您选择的类别吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        // The category is deleted in the database first; the node is removed from the tree only
        // after that succeeds.
        DeletePhraseCategory(libDb(), nodeId(n));
    } catch (const std::exception& e) {
        showError(e, this);
        return;
    }
    delete n;  // with its child nodes
}

void Tfrm_SmsLib::cxButton1Click()
{
    QTreeWidgetItem* n = selectedNode();
    // With no selected category, the phrase is added with category 0.
    if (!ShowSmsInfo(1, nodeId(n), 0, QString()))
        return;
    // Reloads the selected category, or else the last one shown, or else 0. For example, with no
    // selection and no category clicked yet, shownCategory_ is -1, so category 0 is loaded.
    showPhrases(n ? nodeId(n) : (shownCategory_ >= 0 ? shownCategory_ : 0));
}

void Tfrm_SmsLib::cxButton3Click()
{
    const int r = currentRow();
    if (cxGrid1->rowCount() == 0 || r < 0)
        return;
    if (ShowMsg(QStringLiteral("您确定要修改您选择的短语吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    QTableWidgetItem* it = cxGrid1->item(r, 0);
    // Mode 2 updates the phrase by the id on the row, and the category argument is not used. The
    // grid reloads only when the editor was accepted.
    if (ShowSmsInfo(2, 0, it->data(Qt::UserRole).toLongLong(), it->text()))
        showPhrases(shownCategory_ >= 0 ? shownCategory_ : 0);
}

void Tfrm_SmsLib::cxButton4Click()
{
    // Collects the id of every selected row, not just the current one.
    QList<qint64> ids;
    for (int r = 0; r < cxGrid1->rowCount(); ++r)
        if (cxGrid1->item(r, 0)->isSelected())
            ids << cxGrid1->item(r, 0)->data(Qt::UserRole).toLongLong();
    if (cxGrid1->rowCount() == 0 || ids.isEmpty())
        return;
    if (ShowMsg(QStringLiteral("您确定要删除您选择的短语吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        DeletePhrases(libDb(), ids);
    } catch (const std::exception& e) {
        showError(e, this);
        return;  // nothing deleted: the rows and the selection stay
    }
    showPhrases(shownCategory_ >= 0 ? shownCategory_ : 0);
}

void Tfrm_SmsLib::cxButton2Click()
{
    const int r = currentRow();
    if (cxGrid1->rowCount() == 0 || r < 0)
        return;
    const QString phrase = cxGrid1->item(r, 0)->text();
    // Mode 1 hands the phrase to the OpenSendForm hook or to a new send form. The other modes
    // insert it into target while it still exists, because the QPointer turns null once that
    // editor is destroyed. The dialog is accepted in every case, even when target is gone.
    if (LibMode == 1) {
        if (SmsLibEnv().OpenSendForm)
            SmsLibEnv().OpenSendForm(phrase);
        else
            ShowSendSms(1, {}, {}, {}, {}, phrase);
    } else if (target_) {
        // At the start of any selection, which stays.
        QTextCursor c = target_->textCursor();
        // setPosition without KeepAnchor collapses the cursor's selection, so insertText adds the
        // phrase before the selected text instead of replacing it.
        c.setPosition(c.selectionStart());
        c.insertText(phrase);
        target_->setTextCursor(c);
    }
    accept();
}

void Tfrm_SmsLib::cxButton11Click()
{
    // Exports only the rows now in the grid, which are the phrases of the last loaded category.
    if (cxGrid1->rowCount() == 0) {
        ShowMsg(QStringLiteral("短语内容为空！请选择您要导出的某类别组的(包括子类别)短语！"), Caption, mtWarning, mbOK,
                this);
        return;
    }
    const QString folder = chooseFolder(this, QStringLiteral("请您选择当前类别组及子组短语的保存目录"));
    if (folder.isEmpty())
        return;
    QList<TPhrase> rows;
    for (int r = 0; r < cxGrid1->rowCount(); ++r)
        rows.push_back({cxGrid1->item(r, 0)->data(Qt::UserRole).toLongLong(), cxGrid1->item(r, 0)->text()});
    QString error;
    int cut = 0;
    // The file path is built from the chosen folder by PhraseExportPath and is also passed to the
    // note helper.
    const QString path = PhraseExportPath(folder);
    {
        // The hourglass scope covers the export and a failure message, and ends before the success
        // message.
        THourglass wait;
        if (!ExportPhrases(path, rows, &error, &cut)) {
            WriteErrorLog(QStringLiteral("Tfrm_SmsLib.cxButton11Click Error ") + error);
            ShowMsg(error, Caption, mtError, mbOK, this);
            return;
        }
    }
    // ExportPhrases fills cut, and WithCutCellsNote combines it with the success text and the path
    // into the message shown.
    ShowMsg(WithCutCellsNote(QStringLiteral("短语导出成功！"), cut, QStringLiteral("Tfrm_SmsLib.cxButton11Click"), path),
            Caption, mtInformation, mbOK, this);
}

void Tfrm_SmsLib::cxButton8Click()
{
    // The import runs as its own modal dialog. Its result is not used, and the grid is not
    // reloaded afterwards.
    ShowSmsIn();
}

// ---------------------------------------------------------------- phrase editor

Tfrm_SmsInfo::Tfrm_SmsInfo(int mode, qint64 categoryId, qint64 phraseId, const QString& text, QWidget* parent)
    : Tfrm_Basic(parent), mode_(mode), categoryId_(categoryId), phraseId_(phraseId)
{
    setObjectName(QStringLiteral("frm_SmsInfo"));
    // Mode 2 edits and preloads text. Any other mode adds a phrase and ignores text.
    setWindowTitle(mode == 2 ? QStringLiteral("修改短语") : QStringLiteral("添加短语"));
    auto* box = new QGroupBox(QStringLiteral("短语内容"), this);
    cxMemo1 = new QPlainTextEdit(box);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    auto* bl = new QVBoxLayout(box);
    bl->addWidget(cxMemo1);
    if (mode == 2)
        cxMemo1->setPlainText(text);
    btnSave = button(this, "btnSave", QStringLiteral("保存[&S]"));
    btnCancel = button(this, "btnCancel", QStringLiteral("取消[&C]"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(box);
    l->addLayout(buttons);
    resize(420, 260);
    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SmsInfo.btnSaveClick", [&] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_SmsInfo::btnSaveClick()
{
    const QString text = cxMemo1->toPlainText();
    // Text that is empty or only whitespace is refused and nothing is written. Otherwise the
    // untrimmed text is saved.
    if (text.trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("短语内容不能为空！"), Caption, mtWarning, mbOK, this);
        cxMemo1->setFocus();
        return;
    }
    // UserWriteDone runs the write and reports whether it went through. Mode 2 updates phraseId_,
    // and any other mode adds the text to categoryId_.
    const bool saved = UserWriteDone("Tfrm_SmsInfo.cxButton1Click", this, [&] {
        if (mode_ == 2)
            UpdatePhrase(libDb(), phraseId_, text);
        else
            AddPhrase(libDb(), text, categoryId_);
    });
    if (saved)
        accept();  // else nothing saved: the dialog stays with the text typed
}

// ---------------------------------------------------------------- store a message

Tfrm_SendSmsAddLib::Tfrm_SendSmsAddLib(const QString& text, QWidget* parent) : Tfrm_Basic(parent), text_(text)
{
    setObjectName(QStringLiteral("frm_SendSmsAddLib"));
    setWindowTitle(QStringLiteral("请选择要加入的短语归属类别"));
    cxTreeView2 = categoryTree(this, "cxTreeView2");
    btnOK = button(this, "btnOK", QStringLiteral("确定[&O]"));
    btnCancel = button(this, "btnCancel", QStringLiteral("取消[&C]"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(cxTreeView2);
    l->addLayout(buttons);
    resize(320, 400);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SendSmsAddLib.btnOKClick", [&] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Same one-time pattern as the library window: the tree is filled on the first show only.
void Tfrm_SendSmsAddLib::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_SendSmsAddLib::FormShow()
{
    Guarded("Tfrm_SendSmsAddLib.FormShow", [&] {
        fillCategories(cxTreeView2, false, "Tfrm_SendSmsAddLib.FormShow");
        cxTreeView2->setFocus();
        // The first top-level item, the root, is preselected, so OK works without a click and
        // stores under the root's stored id.
        if (cxTreeView2->topLevelItemCount() > 0) {
            cxTreeView2->setCurrentItem(cxTreeView2->topLevelItem(0));
            cxTreeView2->topLevelItem(0)->setSelected(true);
        }
    });
}

void Tfrm_SendSmsAddLib::btnOKClick()
{
    // The current item counts only while it is selected. The phrase goes to that node's TreeIdRole
    // id.
    QTreeWidgetItem* n = cxTreeView2->currentItem();
    if (!n || !n->isSelected()) {
        ShowMsg(QStringLiteral("请选择分组！"), Caption, mtWarning, mbOK, this);
        return;
    }
    if (UserWriteDone("Tfrm_SendSmsAddLib.cxButton1Click", this,
                      [&] { AddPhrase(libDb(), text_, n->data(0, TreeIdRole).toLongLong()); }))
        accept();  // else nothing added: the dialog stays with the category chosen
}

// ---------------------------------------------------------------- import

Tfrm_SmsIn::Tfrm_SmsIn(QWidget* parent) : Tfrm_Basic(parent)
{
    // Installed before any file is opened, so every read the reader does runs the pump.
    reader_.setPump(PaintWhileBusy);
    setObjectName(QStringLiteral("frm_SmsIn"));
    setWindowTitle(QStringLiteral("短语库导入"));
    btnOpen = button(this, "btnOpent", QStringLiteral("选择导入文件[&O]"));
    cxListView2 = new QTreeWidget(this);
    cxListView2->setObjectName(QStringLiteral("cxListView2"));
    cxListView2->setHeaderLabels({QStringLiteral("表单名称")});
    cxListView2->setRootIsDecorated(false);
    // Mapping list of the file's columns. SetFields offers an unnamed choice and the
    // phrase-content field, and the list's own chooser combo is kept as cxComboBox1.
    cxListView1 = new TSheetMappingList("Tfrm_SmsIn", {}, this);
    cxListView1->SetFields({{QString(), {}}, {QStringLiteral("短语内容"), {}}});
    cxComboBox1 = cxListView1->Chooser();
    cxCheckBox1 = new QCheckBox(QStringLiteral("设置文件第一行数据为标题"), this);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    RzCheckTree1 = categoryTree(this, "RzCheckTree1");
    cxProgressBar1 = new QProgressBar(this);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    // Shows a percentage and stays hidden until an import starts.
    cxProgressBar1->setRange(0, 100);
    cxProgressBar1->hide();
    cxLabel2 = new QLabel(this);
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    cxLabel2->hide();
    btnInsert = button(this, "btnInsert", QStringLiteral("导入数据[&I]"));
    btnClose = button(this, "btnClose", QStringLiteral("关闭[&C]"));

    auto* left = new QVBoxLayout;
    left->addWidget(btnOpen);
    left->addWidget(cxListView2);
    left->addWidget(new QLabel(QStringLiteral("导入到类别："), this));
    left->addWidget(RzCheckTree1);
    auto* right = new QVBoxLayout;
    right->addWidget(cxListView1);
    right->addWidget(cxCheckBox1);
    right->addWidget(cxProgressBar1);
    right->addWidget(cxLabel2);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnInsert);
    buttons->addWidget(btnClose);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addLayout(buttons);
    resize(760, 480);

    connect(btnOpen, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SmsIn.cxButton1Click", [&] { btnOpentClick(); }); });
    connect(btnInsert, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_SmsIn.cxButton2Click", [&] { btnInsertClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxListView2, &QTreeWidget::itemClicked, this,
            [this] { Guarded("Tfrm_SmsIn.cxListView2Click", [&] { cxListView2Click(); }); });
    // Both itemChanged and itemClicked go to categoryTicked. The ticking_ flag stops the unticks
    // it makes from re-entering it.
    connect(RzCheckTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* n) {
        Guarded("Tfrm_SmsIn.RzCheckTree1Click", [&] { categoryTicked(n); });
    });
    connect(RzCheckTree1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) {
        Guarded("Tfrm_SmsIn.RzCheckTree1Click", [&] { categoryTicked(n); });
    });
}

void Tfrm_SmsIn::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_SmsIn::FormShow()
{
    Guarded("Tfrm_SmsIn.FormShow", [&] {
        // Signals are blocked while the tree is filled and every node ticked, so categoryTicked
        // does not untick the rest. Unless the user ticks one node, the import uses the last node
        // in tree order.
        const QSignalBlocker block(RzCheckTree1);
        fillCategories(RzCheckTree1, true, "Tfrm_SmsIn.FormShow");
        for (QTreeWidgetItemIterator it(RzCheckTree1); *it; ++it)
            (*it)->setCheckState(0, Qt::Checked);
        cxListView1->ClearColumns();
        // The lists are emptied on show. No file is open yet, so there is nothing to list.
        cxListView2->clear();
    });
}

void Tfrm_SmsIn::categoryTicked(QTreeWidgetItem* node)
{
    // Unticking does nothing. The user can therefore untick every node, and btnInsertClick then
    // uses category 0.
    if (ticking_ || !node || node->checkState(0) != Qt::Checked)
        return;
    // One category stays ticked.
    ticking_ = true;
    for (QTreeWidgetItemIterator it(RzCheckTree1); *it; ++it)
        if (*it != node)
            (*it)->setCheckState(0, Qt::Unchecked);
    ticking_ = false;
}

void Tfrm_SmsIn::btnOpentClick()
{
    // A cancelled dialog keeps the previous file, which is then opened again. If no file was ever
    // chosen, nothing happens.
    const QString chosen = chooseFile(
        this, QStringLiteral("Excel文件(*.xls;*.xlsx);CSV文件(*.csv) (*.xls *.xlsx *.csv)"));
    if (!chosen.isEmpty())
        fileName_ = chosen;
    if (!fileName_.isEmpty())
        OpenFile(fileName_);
}

bool Tfrm_SmsIn::OpenFile(const QString& path)
{
    // Both lists are cleared first, so a failed open leaves them empty. When the reader gives no
    // error text, a generic cannot-open message for the path is shown.
    THourglass wait;
    fileName_ = path;
    cxListView1->ClearColumns();
    cxListView2->clear();
    if (!reader_.open(path, TSheetLoad::Head)) {
        reader_.close();
        ShowMsg(reader_.errorText().isEmpty() ? SheetMsgCannotOpen(path) : reader_.errorText(), Caption, mtWarning,
                mbOK, this);
        return false;
    }
    // Lists the sheet names, selects the first one and lists its columns, so a mapping can be
    // chosen at once.
    for (const QString& name : reader_.sheetNames())
        new QTreeWidgetItem(cxListView2, QStringList{name});
    if (cxListView2->topLevelItemCount() > 0) {
        cxListView2->setCurrentItem(cxListView2->topLevelItem(0));
        cxListView2->topLevelItem(0)->setSelected(true);
    }
    listColumns();
    return true;
}

void Tfrm_SmsIn::cxListView2Click()
{
    QTreeWidgetItem* it = cxListView2->currentItem();
    if (!it || !reader_.isOpen())
        return;
    THourglass wait;
    // Sheets are selected by their position in the list, which follows the order of sheetNames.
    if (!reader_.selectSheet(cxListView2->indexOfTopLevelItem(it))) {
        ShowMsg(reader_.errorText(), Caption, mtWarning, mbOK, this);
        cxListView1->ClearColumns();
        return;
    }
    listColumns();
}

void Tfrm_SmsIn::listColumns()
{
    cxListView1->ClearColumns();
    const TUsedRange u = reader_.usedRange();
    // 1 when the used range begins at column A, else 2.
    RangeStartsAtA = u.startsAtColumnA() ? 1 : 2;
    // Each column is added with its caption, its FirstRow and SecondRow values and its Column
    // value.
    for (const TPhraseColumn& c : PhraseColumns(reader_))
        cxListView1->AddColumn(c.Caption, c.FirstRow, c.SecondRow, c.Column);
}

void Tfrm_SmsIn::cxListView1MouseDown(QTreeWidgetItem* item) { cxListView1->RowClicked(item); }

void Tfrm_SmsIn::cxComboBox1Exit() { cxListView1->CommitChooser(); }

void Tfrm_SmsIn::btnInsertClick()
{
    if (importing_)
        return;
    // The chooser's pending choice is committed first, so a mapping still open in the combo is
    // included in the checks.
    cxListView1->CommitChooser(true);
    int bad = -1;
    // A non-empty refusal stops the import. bad, when set to 0 or more, is the row to select so
    // the user can see the problem.
    const QString refusal = cxListView1->Refusal(&bad);
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, Caption, mtWarning, mbOK, this);
        cxListView1->setFocus();
        if (bad >= 0)
            cxListView1->setCurrentItem(cxListView1->topLevelItem(bad));
        return;
    }
    QTreeWidgetItem* first = nullptr;
    // The first checked column is the one imported. Its item's Qt::UserRole value is what
    // ImportPhrases receives.
    for (int i = 0; i < cxListView1->topLevelItemCount() && !first; ++i)
        if (cxListView1->IsChecked(i))
            first = cxListView1->topLevelItem(i);
    if (ShowMsg(QStringLiteral("您确定要把所选的文件数据字段导入到数据库吗？"), Caption, mtConfirmation, mbOKCancel, this)
        != mrOk)
        return;
    // The last ticked category in tree order.
    qint64 category = 0;
    // With several nodes ticked, the one latest in tree order wins. With none ticked, the category
    // is 0.
    for (QTreeWidgetItemIterator it(RzCheckTree1); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            category = (*it)->data(0, TreeIdRole).toLongLong();

    // importing_ and the disabled buttons keep the import from being started again or the dialog
    // from being closed while the pump lets events through. done and closeEvent check the same
    // flag.
    importing_ = true;
    btnInsert->setEnabled(false);
    btnOpen->setEnabled(false);
    btnClose->setEnabled(false);
    cxProgressBar1->setValue(0);
    cxProgressBar1->show();
    cxLabel2->setText(FillSlots(QStringLiteral("已导入 %s 条记录"), {QStringLiteral("0")}));
    cxLabel2->show();
    QString error;
    int read = 0;
    {
        THourglass wait;
        // The reader's pump paints them.
        read = ImportPhrases(libDb(), reader_, first->data(0, Qt::UserRole).toInt(), cxCheckBox1->isChecked(), category,
                             [this](int done, int total) {
                                 // Percent of the rows done, or 100 when total is 0. For example,
                                 // 37 of 200 gives 3700 / 200 = 18.
                                 cxProgressBar1->setValue(total > 0 ? done * 100 / total : 100);
                                 cxLabel2->setText(
                                     FillSlots(QStringLiteral("已导入 %s 条记录"), {QString::number(done)}));
                             },
                             &error);
    }
    // Cleared before any message, so the dialog can be closed again once the user has seen the
    // result.
    importing_ = false;
    btnInsert->setEnabled(true);
    btnOpen->setEnabled(true);
    btnClose->setEnabled(true);
    // A negative count means the import failed, and error then holds the reason.
    if (read < 0) {
        WriteErrorLog(QStringLiteral("Tfrm_SmsIn.cxButton2Click Error ") + error);
        ShowMsg(QStringLiteral("导入失败，没有导入任何短语！") + QLatin1Char('\r') + error, Caption, mtError, mbOK, this);
        return;
    }
    // An extra note, built from the reader's state, is shown only when it is not empty.
    const QString note = WithUnknownCellsNote(QString(), reader_, QStringLiteral("Tfrm_SmsIn.cxButton2Click"));
    if (!note.isEmpty())
        ShowMsg(note, Caption, mtInformation, mbOK, this);
    accept();
}

void Tfrm_SmsIn::done(int r)
{
    if (importing_)
        return;  // the import finishes first
    Tfrm_Basic::done(r);
}

void Tfrm_SmsIn::closeEvent(QCloseEvent* e)
{
    // Closing the window is refused the same way while an import runs, so the window stays open.
    if (importing_) {
        e->ignore();
        return;
    }
    Tfrm_Basic::closeEvent(e);
}

// ---------------------------------------------------------------- launchers

bool ShowSmsLib(int mode, QPlainTextEdit* target)
{
    // Each launcher builds its dialog on the stack with no parent and returns true only when it
    // was accepted.
    Tfrm_SmsLib dlg(mode, target);
    return ExecDialog(dlg) == QDialog::Accepted;
}

bool ShowSmsInfo(int mode, qint64 categoryId, qint64 phraseId, const QString& text)
{
    Tfrm_SmsInfo dlg(mode, categoryId, phraseId, text);
    return ExecDialog(dlg) == QDialog::Accepted;
}

bool ShowSendSmsAddLib(const QString& text)
{
    Tfrm_SendSmsAddLib dlg(text);
    return ExecDialog(dlg) == QDialog::Accepted;
}

bool ShowSmsIn()
{
    Tfrm_SmsIn dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}

void InstallSmsLib()
{
    // The send form gets the library window and the store-a-message dialog. The frame gets only
    // the store dialog, and both store hooks discard its result.
    SendSmsEnv().ShowSmsLib = [](int mode, QPlainTextEdit* text) { return ShowSmsLib(mode, text); };
    SendSmsEnv().ShowSendSmsAddLib = [](const QString& text) { ShowSendSmsAddLib(text); };
    SmsFrameEnv().ShowSendSmsAddLib = [](const QString& text) { ShowSendSmsAddLib(text); };
}
