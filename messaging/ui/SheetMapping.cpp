/*
 * Implements the sheet-import column list: a tree with one checkable row per file column, and a
 * combo box floated over the field cell of the row being edited. A click, F2 or Enter on a checked
 * row opens the chooser. Its Chosen and Left signals commit through CommitChooser into Map, while
 * Dropped closes it. Map refuses a field whose caption another row already shows, and lets the
 * dialog veto through Accepting. setField writes the caption, the field index and the hidden texts
 * together. filling_ keeps programmatic edits from being reported as check changes, and row_ holds
 * the open row, or -1 when closed.
 */
#include "messaging/ui/SheetMapping.h"

#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QWheelEvent>

namespace {
// Stored on the field column. Qt::UserRole on the first column stays free for the caller's data.
constexpr int FieldRole = Qt::UserRole + 1;
} // namespace

TMappingChooser::TMappingChooser(QWidget* parent) : QComboBox(parent)
{
    // A closed box also reports its arrow keys and the wheel as "activated".
    connect(this, &QComboBox::activated, this, [this] {
        // stepping_ is true only while the base key and wheel handlers run. Activations they cause
        // are therefore ignored, while a click in the open list emits Chosen.
        if (!stepping_)
            emit Chosen();
    });
}

void TMappingChooser::keyPressEvent(QKeyEvent* e)
{
    // The keypad flag is masked out, so keypad Enter counts like Return.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        e->accept(); // never the dialog's default button
        emit Chosen();
        return;
    }
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        e->accept(); // closes the chooser, not the dialog
        emit Dropped();
        return;
    }
    stepping_ = true;
    QComboBox::keyPressEvent(e);
    stepping_ = false;
}

void TMappingChooser::wheelEvent(QWheelEvent* e)
{
    stepping_ = true;
    QComboBox::wheelEvent(e);
    stepping_ = false;
}

void TMappingChooser::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    // Its own list opening, a message box or another window is no leaving.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason || view()->isVisible())
        return;
    // A real focus loss commits with leaving set, so a refused field still closes the chooser.
    emit Left();
}

TSheetMappingList::TSheetMappingList(const char* owner, const QStringList& hiddenHeaders, QWidget* parent)
    : QTreeWidget(parent), owner_(owner), hiddenCount_(int(hiddenHeaders.size()))
{
    setObjectName(QStringLiteral("cxListView1"));
    setRootIsDecorated(false);
    setHeaderLabels(QStringList{QStringLiteral("文件字段"), QStringLiteral("文件第一行数据"),
                                QStringLiteral("文件第二行数据"), QStringLiteral("对应数据库字段")}
                    + hiddenHeaders);
    // Hidden columns sit right after the field column, at ColHidden up to ColHidden + hiddenCount_
    // - 1.
    for (int c = ColHidden; c < ColHidden + hiddenCount_; ++c)
        setColumnHidden(c, true);
    setColumnWidth(ColField, 120);
    // As a viewport child, the chooser uses the same coordinates as visualItemRect.
    chooser_ = new TMappingChooser(viewport());
    chooser_->setObjectName(QStringLiteral("cxComboBox1"));
    chooser_->hide();

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { RowClicked(it); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int column) {
        // Changes made while filling_ is set, or in other columns, are ignored, so setField's text
        // edits never emit CheckChanged.
        if (filling_ || column != ColFile)
            return;
        const int row = indexOfTopLevelItem(it);
        const bool on = it->checkState(ColFile) == Qt::Checked;
        if (!on) {
            // Unchecking the open row closes the chooser before its field is cleared.
            if (row == row_)
                CloseChooser();
            setField(it, -1);
        }
        emit CheckChanged(row, on);
    });
    connect(chooser_, &TMappingChooser::Chosen, this, [this] {
        if (CommitChooser())
            setFocus();
    });
    connect(chooser_, &TMappingChooser::Left, this, [this] { CommitChooser(true); });
    connect(chooser_, &TMappingChooser::Dropped, this, [this] {
        CloseChooser();
        setFocus();
    });
}

void TSheetMappingList::SetFields(const QList<TMappingField>& fields)
{
    fields_ = fields;
    // Chooser indexes equal indexes into fields_, so currentIndex is the field number. The blocker
    // keeps the refill from emitting signals.
    const QSignalBlocker block(chooser_);
    chooser_->clear();
    for (const TMappingField& f : fields)
        chooser_->addItem(f.caption);
}

void TSheetMappingList::ClearColumns()
{
    CloseChooser();
    filling_ = true;
    clear();
    filling_ = false;
}

QTreeWidgetItem* TSheetMappingList::AddColumn(const QString& caption, const QString& first, const QString& second,
                                              const QVariant& data)
{
    // Set while the row is built, so the initial setCheckState reports no CheckChanged.
    filling_ = true;
    QStringList texts{caption, first, second, QString()};
    for (int i = 0; i < hiddenCount_; ++i)
        texts << QString();
    auto* it = new QTreeWidgetItem(this, texts);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(ColFile, Qt::Unchecked);
    it->setData(ColFile, Qt::UserRole, data);
    filling_ = false;
    return it;
}

bool TSheetMappingList::IsChecked(int row) const
{
    const QTreeWidgetItem* it = topLevelItem(row);
    return it && it->checkState(ColFile) == Qt::Checked;
}

int TSheetMappingList::FieldOf(int row) const
{
    const QTreeWidgetItem* it = topLevelItem(row);
    if (!it)
        return -1;
    const QVariant v = it->data(ColField, FieldRole);
    // A row never mapped, or cleared with -1, has no FieldRole value and gives -1.
    return v.isValid() ? v.toInt() : -1;
}

void TSheetMappingList::setField(QTreeWidgetItem* item, int field)
{
    // Saved and restored, so a caller that already set filling_ keeps it after the call.
    const bool was = filling_;
    filling_ = true;
    // For -1, value() returns an empty field, and the caption and hidden texts are cleared.
    const TMappingField f = fields_.value(field);
    item->setText(ColField, field < 0 ? QString() : f.caption);
    item->setData(ColField, FieldRole, field < 0 ? QVariant() : QVariant(field));
    for (int i = 0; i < hiddenCount_; ++i)
        item->setText(ColHidden + i, field < 0 ? QString() : f.hidden.value(i));
    filling_ = was;
}

void TSheetMappingList::RowClicked(QTreeWidgetItem* item)
{
    Guarded((owner_ + ".cxListView1MouseDown").constData(), [&] {
        if (!item)
            return;
        setCurrentItem(item);
        if (item->checkState(ColFile) != Qt::Checked) {
            setField(item, -1);
            CloseChooser();
            return;
        }
        row_ = indexOfTopLevelItem(item);
        const QRect r = visualItemRect(item);
        const int x = header()->sectionViewportPosition(ColField);
        // At least 120 wide and 4 pixels taller than the row.
        chooser_->setGeometry(x, r.top(), std::max(120, columnWidth(ColField)), r.height() + 4);
        showRowField();
        chooser_->show();
        chooser_->setFocus();
    });
}

void TSheetMappingList::showRowField()
{
    const int field = FieldOf(row_);
    // Without EmptyChooser an unmapped row shows field 0; with it, index -1 shows nothing.
    chooser_->setCurrentIndex(field < 0 && !EmptyChooser ? 0 : field);
}

void TSheetMappingList::CloseChooser()
{
    row_ = -1;
    chooser_->hide();
}

bool TSheetMappingList::Map(int row, int field)
{
    QTreeWidgetItem* item = topLevelItem(row);
    // An out-of-range field, such as -1 from a chooser showing nothing, is refused without a
    // message.
    if (!item || field < 0 || field >= fields_.size())
        return false;
    const QString caption = fields_[field].caption;
    // Uniqueness is judged by the caption text in the field column. An empty caption is never
    // checked.
    if (!caption.isEmpty())
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (i != row && topLevelItem(i)->text(ColField) == caption) {
                ShowMsg(MappingFieldTakenText, QStringLiteral("提示"), mtWarning, mbOK, window());
                return false;
            }
    if (Accepting && !Accepting(row, field))
        return false;
    setField(item, field);
    return true;
}

bool TSheetMappingList::CommitChooser(bool leaving)
{
    bool ok = false;
    Guarded((owner_ + ".cxComboBox1Exit").constData(), [&] {
        // The message box of a refusal takes the focus: that is no second choice.
        if (row_ < 0 || committing_)
            return;
        committing_ = true;
        const int row = row_;
        ok = Map(row, chooser_->currentIndex());
        committing_ = false;
        // A refusal while leaving still closes the chooser, and the row keeps its old field.
        if (ok || leaving)
            CloseChooser();
        else
            showRowField(); // a refused field is not the row's
    });
    return ok;
}

QString TSheetMappingList::Refusal(int* row) const
{
    bool any = false;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (!IsChecked(i))
            continue;
        any = true;
        // The first checked row with an empty field column is reported.
        if (topLevelItem(i)->text(ColField).isEmpty()) {
            if (row)
                *row = i;
            return MappingIncompleteText;
        }
    }
    return any ? QString() : MappingNoneCheckedText;
}

void TSheetMappingList::keyPressEvent(QKeyEvent* e)
{
    // The keyboard's way to the chooser of a checked row.
    const bool open = e->key() == Qt::Key_F2 || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Unchecked rows and other keys get the tree's normal handling.
    if (open && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentItem()
        && currentItem()->checkState(ColFile) == Qt::Checked) {
        e->accept();
        RowClicked(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(e);
}
