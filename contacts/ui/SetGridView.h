// pSetGridView: "视图设置".
#pragma once

#include "contacts/GridViews.h"
#include "core/ui/Basic.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

class Tfrm_SetGridView : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SetGridView(QWidget* parent = nullptr);

    QListWidget* cxListView1 = nullptr;   // 视图字段列表
    QListWidget* cxListView2 = nullptr;   // 已选择显示字段及顺序
    QComboBox* cxComboBox1 = nullptr;     // views
    QCheckBox* cxCheckBox1 = nullptr;     // 默认视图
    QPushButton* cxButton1 = nullptr;     // 保存[&S]
    QPushButton* cxButton2 = nullptr;     // 新增[&N]
    QPushButton* cxButton3 = nullptr;     // 删除[&D]
    QPushButton* cxButton4 = nullptr;     // >
    QPushButton* cxButton5 = nullptr;     // <
    QPushButton* cxButton6 = nullptr;     // >>
    QPushButton* cxButton7 = nullptr;     // <<
    QPushButton* cxButton8 = nullptr;     // 上移
    QPushButton* cxButton9 = nullptr;     // 下移
    QPushButton* cxButton10 = nullptr;    // 关闭[&C]

    bool Changed() const { return changed_; }
    const QList<TViewInfo>& ViewList() const { return views_; }
    const TViewFieldList& Chosen() const { return chosen_; }

    // Drag of a right-hand entry onto another: the two swap.
    void SwapChosen(int from, int to);

private:
    void FormShow();
    void GetView();
    void GetViewField();
    void cxComboBox1Click();
    void cxButton1Click();
    void cxButton2Click();
    void cxButton3Click();
    void appendSelected();
    void removeSelected();
    void showChosen(int focus);
    int currentViewId() const;

    QList<TViewField> offered_;
    QList<TViewInfo> views_;
    TViewFieldList chosen_;
    bool changed_ = false;
};

// True when a view was saved or deleted during the visit.
bool ShowSetGridView();
