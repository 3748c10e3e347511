// NetSet: the proxy dialog of the tool with its connection test.
#pragma once

#include "core/ui/Basic.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace Zimbrel {

struct TNetSettings;

class TfrmNetSet : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmNetSet(QWidget* parent = nullptr);

    QComboBox* cbbType = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btnNetTest = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    // The current values passed the connection test.
    bool Tested = false;

    void btnNetTestClick();
    void btnSaveClick();
    void cbbTypeChange();

private:
    void LoadNetSettings();
    void EnableEdits(bool on);
    TNetSettings current() const;
};

bool ShowNetSet();

} // namespace Zimbrel
