// pAddCustomerGroup and pGroupName forms.
#pragma once

#include "core/ui/Basic.h"

#include <QList>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class Tfrm_AddCustomerGroup : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_AddCustomerGroup(QWidget* parent = nullptr);

    int Mode = 1;
    QList<qint64> ContactIds;
    qint64 SourceGroupId = 0;
    qint64 EditingGroupId = 0;

    void FormShow();
    void cxButton1Click();  // 添加子组
    void cxButton5Click();  // 添加同级组
    void btnEditClick();    // 修改[&E] / 确定
    void btnDeleteClick();  // 删除[&D]
    void RzCheckTree1Edited(QTreeWidgetItem* item);

    QTreeWidget* RzCheckTree1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void addGroup(bool sibling);
    void startRename(QTreeWidgetItem* item);
    QTreeWidgetItem* editing_ = nullptr;
    QString editingStored_;  // the name the group has in the database while it is edited
};

class Tfrm_GroupName : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_GroupName(QWidget* parent = nullptr);
    QString GroupName;
    QLineEdit* cxTextEdit1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnOKClick();
};

// True, with the trimmed name in name, when the dialog closed with OK.
bool InputGroupName(QString& name);
