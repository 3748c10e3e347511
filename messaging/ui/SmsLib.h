// pSmsLib, pSmsInfo, pSendSmsAddLib, pSmsIn: the phrase library window, the
// phrase editor, the store-a-message dialog and the phrase import.
#pragma once

#include "core/ui/Basic.h"
#include "messaging/ui/SheetMapping.h"
#include "platform/SheetReader.h"

#include <QPointer>
#include <QSqlDatabase>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// What the phrase dialogs need from the rest of the program.
struct TSmsLibEnv {
    std::function<QSqlDatabase()> Db;  // the main database (default: the connection "MainCon")
    // Folder of the export, '' on cancel (default: a folder dialog through the dialog seam).
    std::function<QString(QWidget* parent, const QString& caption)> GetExistingDirectory;
    // File of the import, '' on cancel (default: an open dialog through the dialog seam).
    std::function<QString(QWidget* parent, const QString& filter)> GetOpenFileName;
    // Mode 1: a new send form with the phrase (default: the standard send form).
    std::function<void(const QString& phrase)> OpenSendForm;
};
TSmsLibEnv& SmsLibEnv();

// The library window ("短语库管理"); LibMode 1 main window, 2 send form,
// 3 long-SMS form, 4 task text editor. In modes 2-4 the chosen phrase goes in at
// the caret of target.
class Tfrm_SmsLib : public Tfrm_Basic {
    Q_OBJECT
public:
    Tfrm_SmsLib(int mode, QPlainTextEdit* target, QWidget* parent = nullptr);

    int LibMode = 1;
    qint64 EditingCategoryId = 0;
    QString EditingCategoryStored;  // the edited category's name in the database

    QTreeWidget* cxTreeView2 = nullptr;
    QTableWidget* cxGrid1 = nullptr;
    QLabel* cxLabelFooter = nullptr;  // "共有####0条记录"
    QLabel* cxLabelNoData = nullptr;  // "无数据"
    QPushButton* cxButton2 = nullptr;   // 发送短信 / 确定
    QPushButton* cxButton8 = nullptr;   // 导入
    QPushButton* cxButton11 = nullptr;  // 导出
    QPushButton* cxButton9 = nullptr;   // 关闭
    QPushButton* cxButton7 = nullptr;   // 添加子组
    QPushButton* cxButton13 = nullptr;  // 添加同级组
    QPushButton* cxButton5 = nullptr;   // 修改 (category)
    QPushButton* cxButton6 = nullptr;   // 删除 (category)
    QPushButton* cxButton1 = nullptr;   // 添加 (phrase)
    QPushButton* cxButton3 = nullptr;   // 修改 (phrase)
    QPushButton* cxButton4 = nullptr;   // 删除 (phrase)

    void FormShow();
    void cxTreeView2Click();
    void cxButton7Click() { addCategory(true); }
    void cxButton13Click() { addCategory(false); }
    void cxButton5Click();
    void cxTreeView2Edited(QTreeWidgetItem* node);
    void cxButton6Click();
    void cxButton1Click();
    void cxButton3Click();
    void cxButton4Click();
    void cxButton2Click();
    void cxButton11Click();
    void cxButton8Click();

    // The ids of the grid's rows, in order.
    QList<qint64> RowIds() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void addCategory(bool child);
    void startEdit(QTreeWidgetItem* node);
    void showPhrases(qint64 categoryId);
    void refreshGrid();
    qint64 nodeId(const QTreeWidgetItem* n) const;
    bool isRoot(const QTreeWidgetItem* n) const;
    QTreeWidgetItem* selectedNode() const;
    int currentRow() const;

    QPointer<QPlainTextEdit> target_;
    qint64 shownCategory_ = -1;  // -1 while no category was clicked
    bool shown_ = false;
};

// The phrase editor ("添加短语" mode 1, "修改短语" mode 2).
class Tfrm_SmsInfo : public Tfrm_Basic {
    Q_OBJECT
public:
    Tfrm_SmsInfo(int mode, qint64 categoryId, qint64 phraseId, const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* cxMemo1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnSaveClick();

private:
    int mode_;
    qint64 categoryId_, phraseId_;
};

// Stores a text as a phrase in a category the user picks.
class Tfrm_SendSmsAddLib : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SendSmsAddLib(const QString& text, QWidget* parent = nullptr);
    QTreeWidget* cxTreeView2 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void FormShow();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString text_;
    bool shown_ = false;
};

// The phrase import ("短语库导入") from one column of a spreadsheet or CSV file.
class Tfrm_SmsIn : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SmsIn(QWidget* parent = nullptr);

    QPushButton* btnOpen = nullptr;     // 选择导入文件[&O]
    QPushButton* btnInsert = nullptr;   // 导入数据[&I]
    QPushButton* btnClose = nullptr;    // 关闭[&C]
    QTreeWidget* cxListView2 = nullptr;  // sheets
    TSheetMappingList* cxListView1 = nullptr;  // columns
    QComboBox* cxComboBox1 = nullptr;          // mapping: the list's chooser
    QCheckBox* cxCheckBox1 = nullptr;    // 设置文件第一行数据为标题
    QTreeWidget* RzCheckTree1 = nullptr;  // categories
    QProgressBar* cxProgressBar1 = nullptr;
    QLabel* cxLabel2 = nullptr;          // 已导入 %s 条记录
    int RangeStartsAtA = 1;
    const TSheetReader& Reader() const { return reader_; }

    void FormShow();
    void btnOpentClick();
    // Opens a file as the open button does after its dialog; false when it cannot be read.
    bool OpenFile(const QString& path);
    void cxListView2Click();
    // The column item chosen for mapping (a click on it).
    void cxListView1MouseDown(QTreeWidgetItem* item);
    // The mapping chosen for the selected column (leaving the combo).
    void cxComboBox1Exit();
    void btnInsertClick();
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void listColumns();
    void categoryTicked(QTreeWidgetItem* node);

    TSheetReader reader_;
    QString fileName_;
    bool shown_ = false;
    bool importing_ = false;
    bool ticking_ = false;
};

// Launchers; each runs its dialog modally through the dialog seam.
bool ShowSmsLib(int mode, QPlainTextEdit* target = nullptr);
bool ShowSmsInfo(int mode, qint64 categoryId, qint64 phraseId, const QString& text);
bool ShowSendSmsAddLib(const QString& text);
bool ShowSmsIn();

// Plugs the library into the send forms (their "短语库" and "加入短语库") and
// into the folders' "加入短语库".
void InstallSmsLib();
