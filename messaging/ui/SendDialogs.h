// The four small dialogs of the send forms: multi-number input, numbers from
// a spreadsheet column, the timed-send time and the personalised preview.
#pragma once

#include "core/ui/Basic.h"
#include "messaging/SmsTemplate.h"
#include "messaging/ui/SheetMapping.h"
#include "platform/SheetReader.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Multi-number input ("多号码输入").
class Tfrm_InputPhone : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_InputPhone(QWidget* parent = nullptr);

    QPlainTextEdit* mmoTelPhoneLst = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QStringList MobileResult, PhsResult;

    void btnOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// On OK the two lists are replaced by the numbers typed; true on OK.
bool ShowInputPhone(QStringList& mobile, QStringList& phs);

// Numbers from a column of a spreadsheet ("导入Excel文件").
class Tfrm_ExcelPhone : public Tfrm_Basic {
    Q_OBJECT
public:
    // mode 1: the SMS send form (mobile and PHS numbers), 2: the long-SMS form (mobile only).
    Tfrm_ExcelPhone(int mode, const QString& fileName, QWidget* parent = nullptr);

    QTabBar* cxTabControl1 = nullptr;
    TSheetMappingList* cxListView1 = nullptr;
    QComboBox* cxComboBox1 = nullptr;  // the list's chooser
    QCheckBox* cxCheckBox1 = nullptr;
    QPushButton* cxButton1 = nullptr;  // 导入
    QPushButton* cxButton2 = nullptr;  // 取消

    QStringList MobileResult, PhsResult;
    const TSheetReader& Reader() const { return reader_; }

    void FormShow();
    void LoadSheet(int index);
    void cxListView1MouseDown(QTreeWidgetItem* item);
    void cxComboBox1Exit();
    void cxButton1Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int mode_;
    QString fileName_;
    TSheetReader reader_;
    bool shown_ = false;
};

// Fills the lists from the chosen column; true when the import ran.
bool ShowExcelPhone(int mode, const QString& fileName, QStringList& mobile, QStringList& phs);

// Time of a timed send ("定时发送时间设置").
class Tfrm_SmsTime : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SmsTime(QWidget* parent = nullptr);

    QCalendarWidget* RzCalendar1 = nullptr;
    QComboBox* cxComboBox1 = nullptr;  // hour
    QComboBox* cxComboBox2 = nullptr;  // minute
    QRadioButton* rbSendNow = nullptr;   // 立即发送
    QRadioButton* rbDraft = nullptr;     // 转存草稿箱
    QLabel* cxLabel3 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QString TimeText;  // "yyyy-MM-dd HH:mm:ss"
    int Mode = 0;      // 1 send at that time, 3 save as draft, 0 cancelled

    QDateTime ChosenTime() const;
    void btnOKClick();

private:
    void timeChanged();
};

bool ShowSmsTime(QString& timeText, int& mode);
class QHBoxLayout;
// The hour ("0" to "23", "时") and minute ("0" to "59", "分") combos of the time dialogs, in one row.
QHBoxLayout* NewHourMinuteRow(QWidget* parent, QComboBox*& hour, QComboBox*& minute);
// Test seam: the clock the time dialogs compare with.
void SetSmsTimeClock(std::function<QDateTime()> clock);
QDateTime SmsTimeNow();

// Answer of the personalised preview: 1 send, 2 do not send.
inline int PreviewResult = 2;

// Preview of personalised messages ("短信预览").
class Tfrm_SmsPreview : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SmsPreview(QWidget* parent = nullptr);

    QTableWidget* cxGrid1 = nullptr;
    QLabel* lblFooter = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QPushButton* cxButton1 = nullptr;  // 导出
    QPushButton* btnSend = nullptr;    // 发送
    QPushButton* btnCancel = nullptr;  // 取消

    void SetMessages(const QList<TPersonalSms>& messages);
    int RowCount() const;
    void cxButton1Click();
    // Writes the grid to an .xls file (the export's work without its dialogs).
    bool ExportTo(const QString& path, QString* error = nullptr, int* cutCells = nullptr) const;
};

class QKeyEvent;
// The number boxes take digits (and the comma where lists are typed), the
// editing keys (Backspace, Delete, Enter, Ctrl+A/C/V/X/Z), Tab and Esc; every
// other key that types something is swallowed.
bool NumberKeyAllowed(const QKeyEvent* k, bool allowComma);
