// The template depot's dialogs: a new group, the package choice and the group
// and name of a package saved into the depot.
#pragma once

#include "core/ui/Basic.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace Zimbrel {

class TfrmMmsGroup : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmMmsGroup(QWidget* parent = nullptr);
    QLineEdit* edtMmsGroupName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnOKClick();
};

class TfrmSelectMmsRes : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmSelectMmsRes(QWidget* parent = nullptr);
    QTreeWidget* tvMmsDepot = nullptr; // folders, root "彩信仓库"
    QListWidget* flbMmsFiles = nullptr; // the chosen folder's packages
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QString ResultPath;
    void RefreshFiles();
    void btnOKClick();
};

class TfrmSelectMmsGroup : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmSelectMmsGroup(QWidget* parent = nullptr);
    QComboBox* cbbMmsGroup = nullptr;
    QLineEdit* edtMmsName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QString Group, MmsName;
    void btnOKClick();
};

// True when a new group folder was made.
bool ShowMmsGroup();
// The full path of the chosen package.
bool ShowSelectMmsRes(QString* path);
// The group and the MMS name, both trimmed and not empty. The name is not
// checked as a file name here: the save that uses it does that.
bool ShowSelectMmsGroup(QString* group, QString* name);

// Offers the depot's dialogs to the manager window; before it is created.
void InstallMmsDepotLaunchers();

} // namespace Zimbrel
