// InputTels: the multi-number entry, one number a line.
#pragma once

#include "core/ui/Basic.h"

#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Zimbrel {

class TfrmInputTels : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmInputTels(QWidget* parent = nullptr);
    QPlainTextEdit* mmoTelsLst = nullptr;
    QLabel* lblHint = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QStringList Numbers;
    void btnOKClick();
};

bool ShowInputTels(QStringList* numbers);

} // namespace Zimbrel
