// pData: backup, compaction and restore of the main database.
#pragma once

#include "core/ui/Basic.h"

#include <functional>

class QLineEdit;
class QPushButton;
class QTabWidget;

class Tfrm_Data : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_Data(QWidget* parent = nullptr);

    QTabWidget* cxPageControl1 = nullptr;
    QLineEdit* cxButtonEdit1 = nullptr;
    QPushButton* btnBrowseBackup = nullptr;
    QPushButton* cxButton3 = nullptr;  // 备份数据库
    QPushButton* cxButton1 = nullptr;  // 压缩数据库
    QLineEdit* cxButtonEdit2 = nullptr;
    QPushButton* btnBrowseRestore = nullptr;
    QPushButton* cxButton4 = nullptr;  // 还原数据库
    QPushButton* btnCancel = nullptr;

    void cxButton3Click();
    void cxButton1Click();
    void cxButton4Click();

private:
    // After a failed reopen: the box says why and what to do, until the connections open
    // (true) or the user ends the program (false: the dialog is closed, the end asked for).
    bool reopenOrEnd(QString why);
    void browseBackup();
    void browseRestore();
};

// Closes as cancelled, or ends the program after a restore.
bool ShowDataForm();
