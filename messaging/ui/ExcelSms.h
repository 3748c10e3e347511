// pExcelSms: the spreadsheet SMS form ("Excel 短信"): every number with a text and a
// schedule time of its own. The form reaches the program through SendSmsEnv().
#pragma once

#include "core/ui/Basic.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ExcelSms.h"

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class TSmsPipeline;

class Tfrm_ExcelSms : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_ExcelSms(QWidget* parent = nullptr);
    ~Tfrm_ExcelSms() override;

    TExcelSmsRows* dxMemData1 = nullptr;
    QTableView* cxGrid1DBTableView1 = nullptr;
    QLabel* lblFooter = nullptr;   // "共有###0个号码"
    QLabel* lblNoData = nullptr;   // "无数据"
    QComboBox* cxComboBox1 = nullptr;
    QLabel* cxLabel1 = nullptr;
    QLabel* cxLabel7 = nullptr;
    QLabel* cxLabel8 = nullptr;
    QGroupBox* cxGroupBox4 = nullptr;
    QLabel* cxLabel14 = nullptr;
    QProgressBar* cxProgressBar1 = nullptr;
    QPushButton* cxButton2 = nullptr;   // 发送短信
    QPushButton* cxButton8 = nullptr;   // 设置定时
    QPushButton* cxButton11 = nullptr;  // 草稿
    QPushButton* cxButton1 = nullptr;   // 导入
    QPushButton* cxButton22 = nullptr;  // 保存联系人
    QPushButton* cxButton3 = nullptr;   // 新短信
    QPushButton* cxButton4 = nullptr;   // 删除
    QPushButton* cxButton5 = nullptr;   // 清空
    QPushButton* cxButton9 = nullptr;   // 关闭

    int GetSmsCount() const;
    void RefreshTotal();
    bool Busy() const;
    TSmsPipeline& Pipeline();

    void cxButton2Click();
    void cxButton8Click();
    void cxButton11Click();
    void cxButton1Click();
    // The import's work for a chosen file.
    void ImportFile(const QString& path);
    void cxButton22Click();
    void cxButton3Click();
    void cxButton4Click();
    void cxButton5Click();

    // Refused while a store or a send runs.
    void done(int r) override;

private:
    void enableCommands(bool on);
    void rowsChanged();
    int currentRow() const;
    int ask(const TMsgRecord& m);
    std::unique_ptr<TSmsPipeline> pipeline_;
    bool commandsOn_ = true;
};

// True when the form closed after a send.
bool ShowExcelSms();
