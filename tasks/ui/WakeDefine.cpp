/*
 * Edits the reminder rules tied to custom contact fields. The constructor builds the form and runs
 * FormShow once. FormShow loads the field choices, with the display name as text and the field
 * name as item data, then RefreshData rebuilds the grid. RefreshData keeps rules_ in grid row
 * order, which lets btnDelSetClick map a row to a rule id. Adding sends the chosen field, the text
 * and three flags to store().Add, which answers with refusal text. Deleting asks for confirmation
 * first. Each store() call makes a new TWakeDefineStore over ContactsMainDb.
 */
#include "tasks/ui/WakeDefine.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QTableWidgetItem* cell(const QString& text)
{
    auto* it = new QTableWidgetItem(text);
    // Cells can be selected but not edited.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return it;
}
QTableWidgetItem* flagCell(bool on)
{
    auto* it = cell(QString());
    // The check box only displays the flag: without ItemIsUserCheckable the user cannot toggle it.
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return it;
}
} // namespace

Tfrm_WakeDefine::Tfrm_WakeDefine(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_WakeDefine"));
    setWindowTitle(QStringLiteral("自定义字段提醒"));
    // On the main window that opens it, like the other dialogs of the reminders.
    CentreOnOwner();

    auto* setBox = new QGroupBox(QStringLiteral("自定义设置"), this);
    cxComboBox1 = new QComboBox(setBox);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxMemo1 = new QPlainTextEdit(setBox);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    // The reminder text box has a fixed height of 60 pixels.
    cxMemo1->setFixedHeight(60);
    cxCheckBox1 = new QCheckBox(QStringLiteral("忽略年份"), setBox);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    cxCheckBox2 = new QCheckBox(QStringLiteral("忽略月份"), setBox);
    cxCheckBox2->setObjectName(QStringLiteral("cxCheckBox2"));
    cxCheckBox3 = new QCheckBox(QStringLiteral("单击提醒内容显示短信发送窗口"), setBox);
    cxCheckBox3->setObjectName(QStringLiteral("cxCheckBox3"));
    btnAddSet = new QPushButton(QStringLiteral("添加设置[&A]"), setBox);
    btnAddSet->setObjectName(QStringLiteral("btnAddSet"));
    auto* g = new QGridLayout(setBox);
    g->addWidget(new QLabel(QStringLiteral("自定义字段"), setBox), 0, 0);
    g->addWidget(cxComboBox1, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("提醒内容"), setBox), 1, 0, Qt::AlignTop);
    g->addWidget(cxMemo1, 1, 1, 1, 3);
    g->addWidget(cxCheckBox1, 2, 1);
    g->addWidget(cxCheckBox2, 2, 2);
    g->addWidget(cxCheckBox3, 3, 1, 1, 2);
    g->addWidget(btnAddSet, 3, 3);

    auto* listBox = new QGroupBox(QStringLiteral("自定义设置信息"), this);
    cxGrid1 = new QTableWidget(0, ColCount, listBox);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setHorizontalHeaderLabels({QStringLiteral("FDWID"), QStringLiteral("FFieldName"),
                                        QStringLiteral("自定义字段名称"), QStringLiteral("提醒内容"),
                                        QStringLiteral("忽略年份"), QStringLiteral("忽略月份"),
                                        QStringLiteral("单击内容显示发送窗口")});
    // The id and field columns are hidden; deletion takes the id from rules_, not from the grid.
    cxGrid1->setColumnHidden(ColId, true);
    cxGrid1->setColumnHidden(ColField, true);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->verticalHeader()->hide();
    // Every caption whole; the text column takes what is left.
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This overrides the ResizeToContents mode set just before, for the text column only.
    cxGrid1->horizontalHeader()->setSectionResizeMode(ColWakeCon, QHeaderView::Stretch);
    // The label sits in a layout on the viewport, so it stays centred as the viewport resizes.
    lblNoData = new QLabel(QStringLiteral("无数据"), cxGrid1->viewport());
    lblNoData->setObjectName(QStringLiteral("lblNoData"));
    lblNoData->setAlignment(Qt::AlignCenter);
    lblNoData->setAttribute(Qt::WA_TransparentForMouseEvents);
    (new QVBoxLayout(cxGrid1->viewport()))->addWidget(lblNoData);
    (new QVBoxLayout(listBox))->addWidget(cxGrid1);

    btnDelSet = new QPushButton(QStringLiteral("删除设置[&D]"), this);
    btnDelSet->setObjectName(QStringLiteral("btnDelSet"));
    btnCancel = new QPushButton(QStringLiteral("关闭[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDelSet);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(setBox);
    main->addWidget(listBox, 1);
    main->addLayout(buttons);
    resize(620, 520);

    connect(btnAddSet, &QPushButton::clicked, this, [this] { Guarded("Tfrm_WakeDefine.btnAddSetClick", [this] { btnAddSetClick(); }); });
    connect(btnDelSet, &QPushButton::clicked, this, [this] { Guarded("Tfrm_WakeDefine.btnDelSetClick", [this] { btnDelSetClick(); }); });
    // The close button accepts, which is what makes ShowWakeDefine return true.
    connect(btnCancel, &QPushButton::clicked, this, [this] { accept(); });
    // FormShow runs once, from the constructor, so the data is loaded before the dialog is shown
    // and is not reloaded on later shows.
    Guarded("Tfrm_WakeDefine.FormShow", [this] { FormShow(); });
}

// A new store is built on each call, over the contacts main database, and nothing is kept between
// calls.
TWakeDefineStore Tfrm_WakeDefine::store() const { return TWakeDefineStore(ContactsMainDb()); }

void Tfrm_WakeDefine::FormShow()
{
    cxComboBox1->clear();
    for (const TWakeColumn& c : store().Columns())
        cxComboBox1->addItem(c.DispName, c.FieldName);
    if (cxComboBox1->count() > 0)
        cxComboBox1->setCurrentIndex(0);
    RefreshData();
}

void Tfrm_WakeDefine::RefreshData()
{
    // Everything is emptied before Rules() runs, so if it throws the grid shows no rows and the
    // "无数据" label.
    rules_.clear();
    cxGrid1->setRowCount(0);
    lblNoData->setVisible(true);
    rules_ = store().Rules();
    cxGrid1->setRowCount(int(rules_.size()));
    // Grid row r shows rules_[r]; btnDelSetClick relies on this order.
    for (int r = 0; r < rules_.size(); ++r) {
        const TWakeRule& w = rules_[r];
        cxGrid1->setItem(r, ColId, cell(QString::number(w.Id)));
        cxGrid1->setItem(r, ColField, cell(w.FieldName));
        cxGrid1->setItem(r, ColDispName, cell(w.DispName));
        cxGrid1->setItem(r, ColWakeCon, cell(w.WakeCon));
        cxGrid1->setItem(r, ColNoYear, flagCell(w.NoYear));
        cxGrid1->setItem(r, ColNoMonth, flagCell(w.NoMonth));
        cxGrid1->setItem(r, ColDispSms, flagCell(w.DispSms));
    }
    lblNoData->setVisible(rules_.isEmpty());
    if (!rules_.isEmpty())
        cxGrid1->setCurrentCell(0, ColDispName);
}

void Tfrm_WakeDefine::btnAddSetClick()
{
    const int i = cxComboBox1->currentIndex();
    // An index below 0 means the combo has no fields, so there is nothing to add.
    if (i < 0)
        return;
    const TWakeColumn column{cxComboBox1->itemData(i).toString(), cxComboBox1->currentText()};
    QString refusal;
    try {
        // Add returns empty text on success. Otherwise its text is shown as a warning and the list
        // is not reloaded.
        refusal = store().Add(column, cxMemo1->toPlainText(), cxCheckBox1->isChecked(), cxCheckBox2->isChecked(),
                              cxCheckBox3->isChecked());
    } catch (const std::exception& e) {
        // A database failure is reported and the grid is left as it was.
        ReportContactsError("Tfrm_WakeDefine.cxButton3Click", ErrorText(e));
        return;
    }
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    RefreshData();
}

void Tfrm_WakeDefine::btnDelSetClick()
{
    const int row = cxGrid1->currentRow();
    // There is nothing to delete when there are no rules or the current row is outside rules_.
    if (rules_.isEmpty() || row < 0 || row >= rules_.size())
        return;
    // Only OK goes on to delete.
    if (ShowMsg(WakeDeleteAskText, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        // The id comes from rules_ at the same row, since the grid's id column is hidden.
        store().Delete(rules_[row].Id);
    } catch (const std::exception& e) {
        // Nothing is deleted: the list stays as it is, the row chosen.
        ReportContactsError("Tfrm_WakeDefine.cxButton4Click", ErrorText(e));
        return;
    }
    RefreshData();
}

bool ShowWakeDefine()
{
    Tfrm_WakeDefine f;
    // Returns true only when the dialog ends as Accepted.
    return ExecDialog(f) == QDialog::Accepted;
}
