// A captioned group of radio buttons with one item index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const;

signals:
    // The checked item changed (by the user or by SetItemIndex).
    void PropertiesChange();

private:
    QButtonGroup* group_;
};
