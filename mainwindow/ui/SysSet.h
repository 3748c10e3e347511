// pSysSet: the program options, timed jobs, forwarding numbers, proxy and shortcuts.
#pragma once

#include "core/SysSettings.h"
#include "core/ui/Basic.h"
#include "core/ui/PostSet.h"

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

class Tfrm_SysSet : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SysSet(QWidget* parent = nullptr);

    // The contact picker in its forwarding-list mode: it hands back mobile
    // numbers for the list; 通讯录 stays disabled while it is unset.
    static std::function<QStringList()> PickContacts;

    QTabWidget* cxPageControl1 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr;
    QCheckBox* cxCheckBox10 = nullptr;
    QCheckBox* cxCheckBox2 = nullptr;
    QCheckBox* cxCheckBox4 = nullptr;
    QCheckBox* chkDesktopLink = nullptr;
    QCheckBox* chkCheckBalance = nullptr;
    QCheckBox* cxCheckBox8 = nullptr;
    QSpinBox* cxSpinEdit1 = nullptr;
    QCheckBox* cxCheckBox9 = nullptr;
    QSpinBox* cxSpinEdit2 = nullptr;
    QTreeWidget* cxListView1 = nullptr;
    QPushButton* cxButton3 = nullptr;  // 通讯录
    QPushButton* cxButton4 = nullptr;  // 添加
    QPushButton* cxButton5 = nullptr;  // 删除
    QPushButton* cxButton6 = nullptr;  // 清空
    QLabel* cxLabel1 = nullptr;
    TProxyEditor Editor;
    QPushButton* btnTest = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QStringList Numbers() const;
    // Appends the mobile numbers not listed yet.
    void AddNumbers(const QStringList& numbers);
    void btnOKClick();
    void btnTestClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    TSysSetValues Values() const;
    bool shown_ = false;
};

bool ShowSysSet();
