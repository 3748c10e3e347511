// pAddress: the address-book frame Tfram_Address.
#pragma once

#include "contacts/AddressQuery.h"
#include "contacts/HandOver.h"

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;
class QWidget;
class TContactListModel;

// What the frame hands to a new send form.
struct TSendHandOver {
    enum Kind { Standard, Personal, Long, LongFromMenu } kind = Standard;
    QStringList mobileRows, mobileNumbers; // rows the send form lists, and their numbers
    QStringList phsRows, phsNumbers;       // the same for PHS numbers
    QStringList phoneCid, telCid;          // contact id per number, personalised only
};

// The frame's ties to the main window and the send forms.
struct TAddressHooks {
    // The group selected in the main window's tree (CurrentGroup()).
    std::function<int()> currentGroupId;
    std::function<QString()> currentGroupName;
    // After contacts changed: the blacklist and the main window's group tree are read again.
    std::function<void()> contactsChanged;
    // The id of the node selected in the main window's group tree; false when none is selected.
    std::function<bool(int*)> selectedTreeGroup;
    // Creates, fills and shows the send form.
    std::function<void(const TSendHandOver&)> openSendForm;
    // Field replace, duplicate filter and advanced query of the other contact Parts;
    // each returns whether the rows are to be reloaded.
    std::function<bool()> fieldReplace;
    std::function<bool()> filterCustomer;
    std::function<void(class Tfram_Address*)> advFind;
};
// The hooks the frame uses; they start with CurrentGroup() and the send forms,
// InstallAddressBook ties the rest to the main window; tests replace them.
TAddressHooks& AddressHooks();
TAddressHooks DefaultAddressHooks();

class Tfram_Address : public QWidget {
    Q_OBJECT
public:
    explicit Tfram_Address(QWidget* parent = nullptr);
    ~Tfram_Address() override;

    // Rebuilds the grid's columns for a saved view; the rows are not reloaded here.
    void GetGridView(int viewId);
    // Reloads the rows of the current group.
    void RefreshGrid();
    // Shows the rows of another statement (the advanced query).
    void OpenStatement(const TAddressStatement& statement);

    TContactListModel* Model() const { return model_; }
    QList<int> SelectedRows() const;
    // Row of the focused cell, -1 when none.
    int FocusedRow() const;

    // Commands.
    void btnSearchClick();
    void btnAClick(const QString& letter);
    void btnQuiteDelClick();
    void btnDelFromGroupClick();
    void btnAddClick();
    void btnEditClick();
    void N1Click();
    void N2Click();
    void N3Click();
    void btnSelectAllClick();
    void btnNoSelectAllClick();
    void btnReverseSelectClick();
    void rbEditModeClick();
    void btnPrintClick();
    void btnframSendSmsClick();
    void btnSendSelfhoodSmsClick();
    void btnframSendlongSmsClick();
    void N8Click();
    // The group sends: every row of the grid, in grid order.
    void SendAllStandard();
    void SendAllPersonal();
    void SendAllLong();
    QList<int> AllRows() const;

    // Controls (captions as shown).
    QGroupBox* cxGroupBox1 = nullptr;
    QComboBox* cbSearchField = nullptr;
    QLineEdit* edSearch = nullptr;
    QPushButton *btnSearch = nullptr, *btnClearEdit = nullptr, *btnHighSearch = nullptr;
    QPushButton *btnAdd = nullptr, *btnReplace = nullptr, *btnFiltrate = nullptr, *btnPrint = nullptr;
    QPushButton *btnEdit = nullptr, *btnDelFromGroup = nullptr, *btnQuiteDel = nullptr;
    QPushButton *btnframSendSms = nullptr, *btnframSendlongSms = nullptr, *btnSendSelfhoodSms = nullptr;
    QPushButton *btnSelectAll = nullptr, *btnNoSelectAll = nullptr, *btnReverseSelect = nullptr;
    QRadioButton *rbScanMode = nullptr, *rbEditMode = nullptr;
    QCheckBox* chkQuickNavigation = nullptr;
    QLabel* lbSelected = nullptr;
    QWidget* pnlNavigation = nullptr;
    QTableView* cxGrid1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N8 = nullptr; // 发送长信

private:
    void refreshSelectionLabel();
    void openRows(const TAddressStatement& statement, const char* where);
    bool hasRowsAndSelection() const;
    void editOrView(int mode);
    void moveOrCopy(int mode);
    void longHandOver(bool keepPhs);
    void longHandOver(const QList<int>& rows, bool keepPhs);
    void standardHandOver(const QList<int>& rows);
    void personalHandOver(const QList<int>& rows);
    void afterContactsChanged();

    TContactListModel* model_ = nullptr;
};
