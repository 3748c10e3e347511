// pFilterCustomer: "过滤", the three-page wizard for duplicate contacts.
#pragma once

#include "contacts/FilterCustomer.h"
#include "core/ui/Basic.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QTreeWidget;
class TDuplicateSetModel;

// A dialog whose pages sit in cxPageControl1, with PageIndex reporting the current one; widgets
// are public and stay null until built.
class Tfrm_FilterCustomer : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_FilterCustomer(QWidget* parent = nullptr);
    ~Tfrm_FilterCustomer() override;

    void FormShow();
    void btnNextClick();
    void btnPriorClick();
    void AddSelected();    // ">"
    void RemoveSelected(); // "<"
    void AddAll();         // ">>"
    void RemoveAll();      // "<<"
    void LoadDetail();

    int PageIndex() const;
    bool Running() const { return running_; }
    // Contacts were deleted (the address book must reload).
    bool Changed() const { return deleted_ > 0; }
    // Read-only view of filter_, the filter the wizard holds.
    const TDuplicateFilter& Filter() const { return filter_; }

    QStackedWidget* cxPageControl1 = nullptr;
    QListWidget* lbAll = nullptr;      // 所有字段
    QListWidget* lbSelect = nullptr;   // 已选字段
    QPushButton *btnAdd = nullptr, *btnDel = nullptr, *btnAddAll = nullptr, *btnDelAll = nullptr;
    QTreeWidget* cxTreeView1 = nullptr; // 请选择分组
    QTableView* cxGrid1 = nullptr;      // 重复记录列表
    QRadioButton *rbManual = nullptr, *rbKeepLast = nullptr, *rbKeepFirst = nullptr;
    QProgressBar* cxProgressBar1 = nullptr;
    QGroupBox* cxGroupBox2 = nullptr;   // 相关重复记录明细
    QTableWidget* cxGrid2 = nullptr;    // the detail list
    QPushButton *btnPrior = nullptr, *btnNext = nullptr, *btnClose = nullptr;

    // Overridden from Tfrm_Basic; its behaviour is defined with the form's methods.
    void done(int r) override;

private:
    void showPage(int page);
    void findSets();
    void autoRun();
    void manualDelete();
    void keepChoiceChanged();
    int focusedSet() const;
    void focusSet(int set);

    // Owned by value, so the filter lives exactly as long as the form.
    TDuplicateFilter filter_;
    // Raw pointer, null until a model is set.
    TDuplicateSetModel* setModel_ = nullptr;
    // Exposed through Running().
    bool running_ = false;
    bool stopRequested_ = false;
    int pendingResult_ = 0;
    // A count rather than a flag: Changed() is true from the first deletion counted, and zero
    // means the address book need not reload.
    int deleted_ = 0;
};

// Runs the wizard; true when contacts were deleted, so the address book reloads.
bool ShowFilterCustomer();
