/*
 * The dialog edits the display name and in-use flag of each custom contact field in a three-column
 * grid. FormShow fills the grid from the stored fields with loading_ set, so the filling writes
 * nothing. After that, each itemChanged writes the row at once through postRow, and the cached
 * fields_ entry is updated only when the write succeeds.
 */
#include "contacts/ui/DefineField.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

Tfrm_DefineField::Tfrm_DefineField(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_DefineField");
    setWindowTitle(QStringLiteral("通讯录自定义字段设置"));
    // The close button is removed from the title bar, so OK is the button offered for closing.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    auto* box = new QGroupBox(QStringLiteral("自定义字段信息"), this);
    cxGrid1 = new QTableWidget(0, 3, box);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setHorizontalHeaderLabels({QStringLiteral("字段显示名称"), QStringLiteral("字段类型"), QStringLiteral("是否使用")});
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(box))->addWidget(cxGrid1);
    cxButton2 = new QPushButton(QStringLiteral("确定[&O]"), this);
    cxButton2->setObjectName("cxButton2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);
    resize(520, 560);
    // Each change is written as soon as the cell is left.
    connect(cxGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        // loading_ keeps the items created by FormShow from being written back as changes.
        if (!loading_)
            Guarded("Tfrm_DefineField.cxGrid1DBTableView1", [&] { postRow(it->row()); });
    });
    connect(cxButton2, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_DefineField.cxButton2Click", [this] {
            // Moving focus back to the grid closes an open cell editor, which raises itemChanged
            // and writes the row before the dialog closes.
            if (auto* ed = cxGrid1->focusWidget(); ed && ed != cxGrid1)
                cxGrid1->setFocus(); // commits an open editor
            accept();
        });
    });
    Guarded("Tfrm_DefineField.FormShow", [this] { FormShow(); });
}

void Tfrm_DefineField::FormShow()
{
    loading_ = true;
    // fields_ runs parallel to the grid rows, and row r of the grid is fields_[r].
    fields_ = TGridViewStore(ContactsMainDb()).UserFields();
    cxGrid1->setRowCount(int(fields_.size()));
    for (int r = 0; r < fields_.size(); ++r) {
        const TUserField& f = fields_[r];
        cxGrid1->setItem(r, 0, new QTableWidgetItem(f.displayName));
        auto* type = new QTableWidgetItem(CustomFieldTypeCaption(f.fieldType));
        // Only the name column can be edited. The type is fixed, and the in-use cell changes only
        // through its check box.
        type->setFlags(type->flags() & ~Qt::ItemIsEditable);
        cxGrid1->setItem(r, 1, type);
        auto* use = new QTableWidgetItem;
        use->setFlags((use->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        use->setCheckState(f.visible ? Qt::Checked : Qt::Unchecked);
        cxGrid1->setItem(r, 2, use);
    }
    loading_ = false;
    if (!fields_.isEmpty()) {
        cxGrid1->setCurrentCell(0, 0);
        cxGrid1->setFocus();
    }
}

void Tfrm_DefineField::postRow(int row)
{
    // Items can be missing while setItem is still filling a row, so those rows are skipped.
    if (row < 0 || row >= fields_.size() || !cxGrid1->item(row, 0) || !cxGrid1->item(row, 2))
        return;
    TUserField& f = fields_[row];
    const QString name = cxGrid1->item(row, 0)->text();
    const bool visible = cxGrid1->item(row, 2)->checkState() == Qt::Checked;
    // Changes to the type column, or edits that restore the old values, write nothing.
    if (name == f.displayName && visible == f.visible)
        return;
    try {
        // The cache is updated only after the write succeeds. On failure the grid keeps the new
        // text and fields_ the old value, so the next change to the row tries the write again.
        TGridViewStore(ContactsMainDb()).SetUserField(f.cgvid, name, visible);
        f.displayName = name;
        f.visible = visible;
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_DefineField.cxGrid1DBTableView1", ErrorText(e));
    }
}

bool ShowDefineField()
{
    Tfrm_DefineField f;
    return ExecDialog(f) == QDialog::Accepted;
}
