/*
 * Builds a captioned box of radio buttons in one exclusive button group, each button's id being
 * its item index, so reading or setting the item index means reading or checking the button with
 * that id; PropertiesChange fires once for each change of the checked item.
 */
#include "mainwindow/ui/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 4, 6, 4);
    lay->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        lay->addWidget(b);
    }
    // An index with no button leaves nothing checked, and ItemIndex then returns -1.
    if (QAbstractButton* b = group_->button(itemIndex))
        b->setChecked(true);
    // idToggled fires for the button losing its check as well; only the newly checked one emits.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            emit PropertiesChange();
    });
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index out of range changes nothing, and re-checking the checked button emits nothing.
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

int TRadioGroup::Count() const
{
    return int(group_->buttons().size());
}
