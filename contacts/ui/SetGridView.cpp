/*
 * A dialog for editing saved grid views. The combo box lists the views in views_, the left list
 * shows the fields in offered_, and the right list is a redraw of chosen_ made by showChosen after
 * every change. The move, reorder, swap and clear actions all edit chosen_ and never the widgets.
 * Save writes chosen_ as the columns of the current view id. Save and delete set changed_, which
 * decides whether closing returns Accepted.
 */
#include "contacts/ui/SetGridView.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/AddView.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The right-hand list: dropping an entry on another swaps the two.
class TSwapList : public QListWidget {
public:
    // The form pointer is kept so a drop can hand the reorder to the form, which owns the field
    // list.
    TSwapList(Tfrm_SetGridView* form, QWidget* parent) : QListWidget(parent), form_(form)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::InternalMove);
    }

protected:
    // Base dropEvent is not called, so Qt does not move the item itself; the list changes only
    // when SwapChosen redraws it from chosen_.
    void dropEvent(QDropEvent* e) override
    {
        // Read before anything else: during an internal drag the current row is the row being
        // dragged.
        const int from = currentRow();
        QListWidgetItem* target = itemAt(e->position().toPoint());
        // Reporting IgnoreAction keeps the drag's source from removing the dragged row, as it
        // would after a move.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        // A drop on empty space below the last row finds no item and changes nothing.
        if (target)
            Guarded("Tfrm_SetGridView.cxListView2DragDrop", [&] { form_->SwapChosen(from, row(target)); });
    }

private:
    Tfrm_SetGridView* form_;
};

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

Tfrm_SetGridView::Tfrm_SetGridView(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_SetGridView");
    setWindowTitle(QStringLiteral("视图设置"));
    auto* top = new QGroupBox(QStringLiteral("视图信息设置"), this);
    cxComboBox1 = new QComboBox(top);
    cxComboBox1->setObjectName("cxComboBox1");
    cxCheckBox1 = new QCheckBox(QStringLiteral("默认视图"), top);
    cxCheckBox1->setObjectName("cxCheckBox1");
    cxButton2 = button(QStringLiteral("新增[&N]"), "cxButton2", top);
    cxButton3 = button(QStringLiteral("删除[&D]"), "cxButton3", top);
    auto* topRow = new QHBoxLayout(top);
    topRow->addWidget(cxComboBox1, 1);
    topRow->addWidget(cxCheckBox1);
    topRow->addWidget(cxButton2);
    topRow->addWidget(cxButton3);

    auto* fields = new QGroupBox(QStringLiteral("设置视图字段显示及顺序"), this);
    cxListView1 = new QListWidget(fields);
    cxListView1->setObjectName("cxListView1");
    cxListView2 = new TSwapList(this, fields);
    cxListView2->setObjectName("cxListView2");
    cxButton4 = button(QStringLiteral(">"), "cxButton4", fields);
    cxButton5 = button(QStringLiteral("<"), "cxButton5", fields);
    cxButton6 = button(QStringLiteral(">>"), "cxButton6", fields);
    cxButton7 = button(QStringLiteral("<<"), "cxButton7", fields);
    cxButton8 = button(QStringLiteral("上移"), "cxButton8", fields);
    cxButton9 = button(QStringLiteral("下移"), "cxButton9", fields);
    auto* mid = new QVBoxLayout;
    mid->addStretch();
    for (QPushButton* b : {cxButton4, cxButton5, cxButton6, cxButton7})
        mid->addWidget(b);
    mid->addStretch();
    auto* right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(cxButton8);
    right->addWidget(cxButton9);
    right->addStretch();
    auto* grid = new QGridLayout(fields);
    grid->addWidget(new QLabel(QStringLiteral("视图字段列表"), fields), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("已选择显示字段及顺序"), fields), 0, 2);
    grid->addWidget(cxListView1, 1, 0);
    grid->addLayout(mid, 1, 1);
    grid->addWidget(cxListView2, 1, 2);
    grid->addLayout(right, 1, 3);

    cxButton1 = button(QStringLiteral("保存[&S]"), "cxButton1", this);
    cxButton10 = button(QStringLiteral("关闭[&C]"), "cxButton10", this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cxButton1);
    bottom->addWidget(cxButton10);
    auto* main = new QVBoxLayout(this);
    main->addWidget(top);
    main->addWidget(fields, 1);
    main->addLayout(bottom);
    resize(560, 480);

    // activated fires only on a user's choice, not on setCurrentIndex, so code that changes the
    // index calls cxComboBox1Click itself.
    connect(cxComboBox1, qOverload<int>(&QComboBox::activated), this,
            [this] { Guarded("Tfrm_SetGridView.cxComboBox1Click", [this] { cxComboBox1Click(); }); });
    // Save and delete are left unguarded; they catch store errors in their own try blocks.
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SetGridView.cxButton2Click", [this] { cxButton2Click(); }); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SetGridView.cxButton4Click", [this] { appendSelected(); }); });
    connect(cxListView1, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded("Tfrm_SetGridView.cxButton4Click", [this] { appendSelected(); }); });
    connect(cxButton5, &QPushButton::clicked, this, [this] { Guarded("Tfrm_SetGridView.cxButton5Click", [this] { removeSelected(); }); });
    connect(cxListView2, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded("Tfrm_SetGridView.cxButton5Click", [this] { removeSelected(); }); });
    connect(cxButton6, &QPushButton::clicked, this, [this] {
        // All offered fields replace the chosen ones, in offered order, and the first row gets
        // focus.
        Guarded("Tfrm_SetGridView.cxButton6Click", [this] { chosen_.SetAll(offered_); showChosen(0); });
    });
    connect(cxButton7, &QPushButton::clicked, this, [this] {
        // An empty list gets no focus; -1 is out of range for showChosen.
        Guarded("Tfrm_SetGridView.cxButton7Click", [this] { chosen_.Clear(); showChosen(-1); });
    });
    connect(cxButton8, &QPushButton::clicked, this, [this] {
        // The row MoveUp returns becomes the focused row; showChosen ignores a value outside the
        // list.
        Guarded("Tfrm_SetGridView.cxButton8Click", [this] { showChosen(chosen_.MoveUp(cxListView2->currentRow())); });
    });
    connect(cxButton9, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SetGridView.cxButton9Click", [this] { showChosen(chosen_.MoveDown(cxListView2->currentRow())); });
    });
    connect(cxButton10, &QPushButton::clicked, this, [this] {
        // Accepted only after a save or a delete, which ShowSetGridView turns into true.
        Guarded("Tfrm_SetGridView.cxButton10Click", [this] { done(changed_ ? QDialog::Accepted : QDialog::Rejected); });
    });
    // Runs once, at construction, not each time the dialog is shown.
    Guarded("Tfrm_SetGridView.FormShow", [this] { FormShow(); });
}

void Tfrm_SetGridView::FormShow()
{
    // Row i of cxListView1 is offered_[i]; appendSelected depends on this match.
    offered_ = TGridViewStore(ContactsMainDb()).OfferedFields();
    cxListView1->clear();
    for (const TViewField& f : offered_)
        cxListView1->addItem(f.displayName);
    GetView();
    // Picks the first view and loads it directly, because setCurrentIndex does not emit activated.
    if (!views_.isEmpty()) {
        cxComboBox1->setCurrentIndex(0);
        cxComboBox1Click();
    }
}

void Tfrm_SetGridView::GetView()
{
    Guarded("Tfrm_SetGridView.GetView", [this] {
        // Combo index i and views_[i] describe the same view; currentViewId, cxComboBox1Click and
        // cxButton3Click index views_ by the combo index.
        views_ = TGridViewStore(ContactsMainDb()).Views();
        cxComboBox1->clear();
        for (const TViewInfo& v : views_)
            cxComboBox1->addItem(v.name);
    });
}

void Tfrm_SetGridView::GetViewField()
{
    Guarded("Tfrm_SetGridView.GetViewField", [this] {
        // An id of 0 means no view is selected, so the list is emptied rather than read from the
        // store.
        chosen_.SetAll(currentViewId() ? TGridViewStore(ContactsMainDb()).ViewColumns(currentViewId()) : QList<TViewField>{});
        showChosen(chosen_.Fields().isEmpty() ? -1 : 0);
    });
}

int Tfrm_SetGridView::currentViewId() const
{
    const int i = cxComboBox1->currentIndex();
    // Returns 0 for no valid selection, such as index -1 after the combo box is cleared.
    return i >= 0 && i < views_.size() ? views_[i].id : 0;
}

void Tfrm_SetGridView::cxComboBox1Click()
{
    const int i = cxComboBox1->currentIndex();
    if (i < 0 || i >= views_.size())
        return;
    // The checkbox shows the stored default flag of the picked view before its columns load.
    cxCheckBox1->setChecked(views_[i].isDefault);
    GetViewField();
}

void Tfrm_SetGridView::showChosen(int focus)
{
    cxListView2->clear();
    for (const TViewField& f : chosen_.Fields())
        cxListView2->addItem(f.displayName);
    // Rows are rebuilt from scratch, so a focus of -1 or past the end leaves no current row.
    if (focus >= 0 && focus < cxListView2->count())
        cxListView2->setCurrentRow(focus);
}

void Tfrm_SetGridView::appendSelected()
{
    const int i = cxListView1->currentRow();
    if (i < 0 || i >= offered_.size())
        return;
    // Append returns false when the field is already chosen; the list stays as it was.
    if (!chosen_.Append(offered_[i])) {
        ShowMsg(FieldExistsMsg, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    // The new field is the last row, so focus goes there.
    showChosen(int(chosen_.Fields().size()) - 1);
}

void Tfrm_SetGridView::removeSelected()
{
    const int i = cxListView2->currentRow();
    if (i < 0)
        return;
    chosen_.RemoveAt(i);
    // With rows 0 to 2, removing row 2 leaves two rows and min(2, 1) focuses row 1. Removing a
    // lone row gives min(0, -1) = -1, so no row gets focus.
    showChosen(std::min(i, int(chosen_.Fields().size()) - 1));
}

void Tfrm_SetGridView::SwapChosen(int from, int to)
{
    chosen_.Swap(from, to);
    // Focus follows the row the entry was dropped on.
    showChosen(to);
}

void Tfrm_SetGridView::cxButton1Click()
{
    // An empty column list is refused before any store call.
    if (chosen_.Fields().isEmpty()) {
        ShowMsg(NoFieldsMsg, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    const int id = currentViewId();
    if (!id)
        return;
    try {
        const bool makeDefault = cxCheckBox1->isChecked();
        TGridViewStore(ContactsMainDb()).SaveView(id, chosen_.Fields(), makeDefault);
        // Only the saved view keeps isDefault in views_, so a later pick in the combo box shows
        // the checkbox as saved, without a reload.
        if (makeDefault)
            for (TViewInfo& v : views_)
                v.isDefault = v.id == id;
        changed_ = true;
        ShowMsg(ViewSavedMsg, QStringLiteral("提示"), mtInformation, mbOK, this);
    } catch (const std::exception& e) {
        changed_ = true;
        ReportContactsError("Tfrm_SetGridView.cxButton1Click", ErrorText(e), QStringLiteral(" error "));
    }
}

void Tfrm_SetGridView::cxButton2Click()
{
    bool isDefault = false;
    // ShowAddView fills isDefault; false means nothing was added and the form stays as it is.
    if (!ShowAddView(isDefault))
        return;
    cxCheckBox1->setChecked(isDefault);
    GetView();
    // The view just added is taken to be the last one after the reload. cxComboBox1Click is not
    // run, so the checkbox keeps the value set from ShowAddView.
    cxComboBox1->setCurrentIndex(cxComboBox1->count() - 1);
    chosen_.Clear();
    showChosen(-1);
}

void Tfrm_SetGridView::cxButton3Click()
{
    const int i = cxComboBox1->currentIndex();
    if (i <= 0 || i >= views_.size())
        return; // the first view stays
    if (ShowMsg(DeleteViewAsk, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        // The store is changed first; views_ and the combo box change only after it succeeds, so
        // they stay aligned.
        TGridViewStore(ContactsMainDb()).DeleteView(views_[i].id);
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_SetGridView.cxButton3Click", ErrorText(e), QStringLiteral(" error "));
        return;
    }
    views_.removeAt(i);
    cxComboBox1->removeItem(i);
    changed_ = true;
    // Goes back to the first view and loads it directly, since setCurrentIndex emits no activated.
    cxComboBox1->setCurrentIndex(0);
    cxComboBox1Click();
}

bool ShowSetGridView()
{
    Tfrm_SetGridView f;
    return ExecDialog(f) == QDialog::Accepted;
}
