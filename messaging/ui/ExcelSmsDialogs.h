// The dialogs of the spreadsheet SMS form: the column-mapping import ("Excel导入",
// pExcelSmsInsert), typed numbers with one text ("新短信", pExcelNewPhone) and the
// schedule time ("设置定时", pExcelSetTime).
#pragma once

#include "core/ui/Basic.h"
#include "messaging/ExcelSms.h"
#include "messaging/ui/SheetMapping.h"
#include "platform/SheetReader.h"

#include <QDateTime>
#include <QStringList>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class Tfrm_ExcelSmsInsert : public Tfrm_Basic {
    Q_OBJECT
public:
    // Rows are appended to target on import.
    Tfrm_ExcelSmsInsert(const QString& fileName, TExcelSmsRows* target, QWidget* parent = nullptr);

    QTreeWidget* cxListView2 = nullptr;  // sheets
    TSheetMappingList* cxListView1 = nullptr;  // columns
    QComboBox* cxComboBox1 = nullptr;          // mapping: the list's chooser
    QCheckBox* cxCheckBox1 = nullptr;    // 设置文件第一行数据为标题
    QPushButton* btnInsert = nullptr;
    QPushButton* btnCancel = nullptr;

    const TExcelSmsImport& Import() const { return import_; }
    int RangeStartsAtA() const { return import_.RangeStartsAtA; }
    int Skipped() const { return skipped_; }

    void FormShow();
    void cxListView2Click(int sheet);
    void cxListView1MouseDown(QTreeWidgetItem* item);
    void cxComboBox1Exit();
    void btnInsertClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fillColumns();
    QString fileName_;
    TExcelSmsRows* target_;
    TSheetReader reader_;
    TExcelSmsImport import_;
    bool shown_ = false;
    int skipped_ = 0;
};

bool ShowExcelSmsInsert(const QString& fileName, TExcelSmsRows* target);

class Tfrm_ExcelNewPhone : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_ExcelNewPhone(QWidget* parent = nullptr);

    QPlainTextEdit* cxMemo1 = nullptr;  // 手机号码
    QPlainTextEdit* cxMemo2 = nullptr;  // 短信内容
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();
    bool FilterPhone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

bool ShowExcelNewPhone(QStringList& numbers, QString& text);

class Tfrm_ExcelSetTime : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_ExcelSetTime(QWidget* parent = nullptr);

    QCalendarWidget* RzCalendar1 = nullptr;
    QPushButton* btnClear = nullptr;   // 清除
    QPushButton* btnToday = nullptr;   // 今天
    QComboBox* cxComboBox1 = nullptr;  // hour
    QComboBox* cxComboBox2 = nullptr;  // minute
    QRadioButton* cxRadioButton1 = nullptr;  // 所选短信
    QRadioButton* cxRadioButton2 = nullptr;  // 全部短信
    QLabel* cxLabel3 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QDateTime Time;
    bool SelectedOnly = true;

    QDateTime ChosenTime() const;
    void btnOKClick();
    void cxComboBox1PropertiesChange();

private:
    bool cleared_ = false;
};

// The clock is the timed-send dialog's (SetSmsTimeClock).
bool ShowExcelSetTime(QDateTime& time, bool& selectedOnly);
