// pOutInfo: "通讯录导出".
#pragma once

#include "core/ui/Basic.h"

#include <QDateTime>
#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

class Tfrm_OutInfo : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_OutInfo(QWidget* parent = nullptr);

    QRadioButton* rbExcel = nullptr;       // Excel文件
    QRadioButton* rbCsv = nullptr;         // Csv文件
    QLineEdit* cxButtonEdit1 = nullptr;    // the path box
    QPushButton* btnBrowse = nullptr;      // its ellipsis button
    QPushButton* cxButton1 = nullptr;      // 导出[&O]
    QPushButton* cxButton2 = nullptr;      // 取消[&C]

    // Seams: the save dialog (empty on cancel) and the clock of the time-named file.
    std::function<QString(QWidget*, const QString& filter)> GetSaveFileName;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    void cxButton1Click();
    void cxButtonEdit1PropertiesButtonClick();
    // The file of the last export.
    QString WrittenPath;
};

bool ShowOutInfo();
