// pSmsChooseCustomer: "选择联系人", the contact picker of the send forms, the
// settings dialog's forwarding list and the task wizard.
#pragma once

#include "contacts/ContactPicker.h"
#include "core/ui/Basic.h"

#include <QList>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class QTreeWidget;
class QWidget;
class TContactListModel;
class Tfrm_SendSms;

// The window the picked rows go to. Take returns false with a message when the
// rows cannot be taken; the picker then stays open.
class TPickTarget {
public:
    virtual ~TPickTarget() = default;
    virtual bool Take(const QList<TPickedRow>& rows, QString* refusal) = 0;
};

// The send form: personalised rows straight into its lists, standard rows
// through "00.txt"/"01.txt" and the reload flag.
class TSendFormPickTarget : public TPickTarget {
public:
    explicit TSendFormPickTarget(Tfrm_SendSms& form, bool allowRepeat = false) : form_(form), allowRepeat_(allowRepeat) {}
    void SetAllowRepeat(bool on) { allowRepeat_ = on; }
    bool Take(const QList<TPickedRow>& rows, QString* refusal) override;

private:
    Tfrm_SendSms& form_;
    bool allowRepeat_;
};

// A form that reloads from the two files (the long-SMS form): its lists as they
// stand and its reload flag.
class TFilesPickTarget : public TPickTarget {
public:
    TFilesPickTarget(QStringList rows, QStringList numbers, int* reloadFlag)
        : rows_(std::move(rows)), numbers_(std::move(numbers)), flag_(reloadFlag) {}
    bool Take(const QList<TPickedRow>& rows, QString* refusal) override;

private:
    QStringList rows_, numbers_;
    int* flag_;
};

// The settings dialog's forwarding list.
class TForwardListPickTarget : public TPickTarget {
public:
    explicit TForwardListPickTarget(QStringList* list) : list_(list) {}
    bool Take(const QList<TPickedRow>& rows, QString*) override
    {
        *list_ << PickForwardNumbers(rows);
        return true;
    }

private:
    QStringList* list_;
};

class Tfrm_SmsChooseCustomer : public Tfrm_Basic {
    Q_OBJECT
public:
    Tfrm_SmsChooseCustomer(int mode, TPickTarget& target, QWidget* parent = nullptr, QWidget* owner = nullptr);

    int Mode() const { return mode_; }
    TContactListModel* Model() const { return model_; }
    int SelectedCount() const;

    void TreeClick();
    void LetterClick(const QString& letter);
    void SelectAll();
    void SelectNone();
    void InvertSelection();
    void cxButton1Click(); // 确定[&O]

    QTableView* cxGrid1 = nullptr;
    QTreeWidget* cxTreeView2 = nullptr;
    QRadioButton *cxRadioButton1 = nullptr, *cxRadioButton2 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr; // 快速导航
    QWidget* pnlLetters = nullptr;
    QList<QPushButton*> letterButtons; // A to Z, named cxButton18 .. cxButton43
    QCheckBox* cxCheckBox2 = nullptr;  // 允许重复
    QLabel* cxLabel2 = nullptr;
    QPushButton *btnSelectAll = nullptr, *btnSelectNone = nullptr, *btnInvert = nullptr, *btnFind = nullptr;
    QPushButton *cxButton1 = nullptr, *cxButton2 = nullptr;

private:
    void refreshLabel();
    QList<TPickedRow> pickedRows() const;

    int mode_;
    TPickTarget& target_;
    TContactListModel* model_ = nullptr;
};

// The grid view the picker shows (the address book's); the default view until set.
void SetPickerViewSource(std::function<int()> viewId);

// True when the picker closed with OK, after the target took the rows. It opens centred on its
// owner (the window that opened it; the open modal dialog or the main form when none is given).
bool ShowSmsChooseCustomer(int mode, TPickTarget& target, QWidget* owner = nullptr);
// Plugs the picker into the send form's "通讯录".
void InstallContactPicker();
