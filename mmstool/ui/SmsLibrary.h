// SmsLibrary: the read-only phrase picker over Vemra's phrase library.
#pragma once

#include "core/ui/Basic.h"

class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace Zimbrel {

class TfrmSmsLibrary : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmSmsLibrary(QWidget* parent = nullptr);
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTreeWidget* tvGroup = nullptr;
    QTableView* grdSms = nullptr;
    QStandardItemModel* model = nullptr; // FLSID, FLibContent
    QPlainTextEdit* mmoSms = nullptr;    // the phrase box, editable
    QString Phrase;

    void LoadGroups();
    void tvGroupClick(QTreeWidgetItem* node);
    void grdSmsCellClick(int row);
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;
};

// The trimmed text of the phrase box.
bool ShowSmsLibrary(QString* text);

} // namespace Zimbrel
