// MmsChooseCustomer: picks contacts of Vemra's address book by group.
#pragma once

#include "core/ui/Basic.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QSqlQueryModel;
class QTableView;
class QTreeWidget;

namespace Zimbrel {

class TfrmMmsChooseCustomer : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmMmsChooseCustomer(QWidget* parent = nullptr);
    QTreeWidget* tvGroup = nullptr;
    QRadioButton* rbOnlyGroup = nullptr; // "只显示组下联系人"
    QRadioButton* rbWithSubs = nullptr;  // "显示本组及子组联系人"
    QTableView* grdCustomer = nullptr;
    QSqlQueryModel* model = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnSelectNone = nullptr;
    QPushButton* btnInvert = nullptr;
    QLabel* lblSelected = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QString Numbers;

    void FillGrid();
    void btnOKClick();

private:
    void UpdateSelected();
};

// True on OK with the chosen mobile numbers, each followed by ",".
bool ShowMmsChooseCustomer(QString* numbers);

} // namespace Zimbrel
