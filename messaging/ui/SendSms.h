// pSendSms: the SMS send form, standard (bulk) and personalised.
//
// Openers create the form, set SendSmsMode (1 standard, 3 personalised),
// add the recipient rows (AddRows, with the contact ids in personalised mode),
// may set the text, then show it modally:
//
//     Tfrm_SendSms form;
//     SendSmsMode = 1;
//     form.AddRows({"13800138000    张三"}, {});
//     form.cxMemo2->setPlainText(text);
//     ExecDialog(form);
//
// or with ShowSendSms(...) below.
#pragma once

#include "core/ui/Basic.h"
#include "messaging/PageSplit.h"
#include "messaging/SmsStore.h"
#include "messaging/SmsTemplate.h"
#include "messaging/ui/SendSmsLists.h"

#include <QSqlDatabase>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class TSendListModel;
class THourglass;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TSms_API;

// 1 standard (bulk) SMS, 3 personalised SMS; set by the opener after creating the form.
inline int SendSmsMode = 3;

// What the form needs from the rest of the program; the main window fills it
// at start-up. Unset members do nothing (and the commands they serve stay off).
struct TSendSmsEnv {
    std::function<QSqlDatabase()> Db;                      // the main database (read-write)
    std::function<TSms_API*()> Api;                        // the gateway client
    std::function<void(bool)> SetOutboxTimer;             // the main window's SendSms timer
    std::function<void()> RefreshInfoCount;               // folder counters
    std::function<void(const QString&)> StatusText;       // third panel of the status bar
    std::function<void(const QString& number)> ShowAddCustomer;  // contact editor, mode 1
    // Phrase library in mode 2 (send form) or 3 (long-SMS form): true on OK; it
    // inserts the phrase at the caret of text itself.
    std::function<bool(int mode, QPlainTextEdit* text)> ShowSmsLib;
    std::function<void(const QString& text)> ShowSendSmsAddLib;
    // Contact picker, mode 1 (standard) or 2 (personalised): writes rows into the form or
    // the hand-over files and sets SendReloadFlag.
    std::function<void(class Tfrm_SendSms& form)> ShowSmsChooseCustomer;
    // Forbidden words of a text ('' when clean); throws on failure.
    std::function<QString(const QString& text)> CheckBlackDict;
    std::function<QStringList()> BlackList;               // numbers of blocked contacts
    // The long-SMS form, opened with this form's text and mobile rows when the
    // user turns a long text into a long SMS.
    std::function<void(const QString& text, const QStringList& mobileRows)> OpenLongSms;
    // Contact picker for the long-SMS form (mode 4): writes rows into the form or
    // the hand-over files and sets LongReloadFlag.
    std::function<void(class Tfrm_LongSmsSend& form)> ShowLongSmsChooseCustomer;
};
TSendSmsEnv& SendSmsEnv();
// The pipeline's hooks that come from the environment: database, gateway, forbidden-word
// check, folder counters and status bar.
struct TPipelineHooks EnvPipelineHooks();

// Said when the user turns the text into a long SMS and this build has no long-SMS form.
inline const QString LongSmsFormMissingText =
    QStringLiteral("长短信发送功能尚未提供，短信内容仍保留在本窗口中，可选择“是：不发长信，继续发送”。");
// Said when the personalised form opens without any source of recipients.
inline const QString PersonalSourceMissingText =
    QStringLiteral("个性短信的收件人来自通讯录：请在通讯录中选择联系人，再点“发送个性短信”。");

// 1: the picker added its rows to the form itself; 2: it wrote 00.txt and 01.txt.
inline int SendReloadFlag = 0;

class Tfrm_SendSms : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_SendSms(QWidget* parent = nullptr);
    ~Tfrm_SendSms() override;  // in SendSmsSend.cpp, where the pipeline is complete

    // Rows handed in by openers and the contact picker ("number    name" or the
    // number), checked, with the contact ids of personalised mode: one redraw
    // and one recount however many rows come, under the hourglass, which stays
    // up until the form has shown and filtered them.
    void AddRows(const QStringList& mobileRows, const QStringList& phsRows, const QList<int>& mobileIds = {},
                 const QList<int>& phsIds = {});
    void AddMobileRow(const QString& text, int contactId = 0, bool checked = true);
    void AddPhsRow(const QString& text, int contactId = 0, bool checked = true);
    const TSendList& MobileList() const { return mobile_; }
    const TSendList& PhsList() const { return phs_; }
    // SendPhoneList / SendTelList and LS_PhoneCID / LS_TelCID.
    QStringList SendPhoneList() const { return mobile_.numbers(); }
    QStringList SendTelList() const { return phs_.numbers(); }
    QList<int> LS_PhoneCID() const;
    QList<int> LS_TelCID() const;
    int CheckedMobileCount() const { return pages_.CheckedMobileCount; }
    int CheckedPhsCount() const { return pages_.CheckedPhsCount; }
    const TPageState& Pages() const { return pages_; }
    const TPageOptions& PageOptions() const { return options_; }
    const TTemplateFields& TemplateFields() const { return fields_; }

    // Controls, under the names the program's other parts use.
    QListView* CheckListBox1 = nullptr;
    QListView* CheckListBox2 = nullptr;
    QGroupBox* gbMobile = nullptr;
    QGroupBox* gbPhs = nullptr;
    QPlainTextEdit* cxMemo2 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr;
    QCheckBox* cxCheckBox2 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QLabel* cxLabel1 = nullptr;
    QLabel* cxLabel3 = nullptr;
    QLabel* cxLabel4 = nullptr;
    QLabel* cxLabel5 = nullptr;
    QLabel* cxLabel7 = nullptr;
    QLabel* cxLabel8 = nullptr;
    QLabel* cxLabel10 = nullptr;
    QLabel* cxLabel13 = nullptr;
    QLabel* cxLabel15 = nullptr;
    QGroupBox* cxGroupBox4 = nullptr;
    QGroupBox* cxGroupBox1 = nullptr;  // the recipient side
    QGroupBox* cxGroupBox7 = nullptr;  // counters
    QGroupBox* cxGroupBox8 = nullptr;  // notes
    QLabel* cxLabel14 = nullptr;
    QProgressBar* cxProgressBar1 = nullptr;
    QPushButton* btnSendSms = nullptr;
    QPushButton* btnSendTimeSms = nullptr;
    QPushButton* btnSaveToDraft = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* cxButton5 = nullptr;   // 通讯录
    QPushButton* cxButton6 = nullptr;   // 新号码
    QPushButton* cxButton10 = nullptr;  // 保存
    QPushButton* btnSiftTelPhone = nullptr;
    QPushButton* cxButton12 = nullptr;
    QPushButton* cxButton13 = nullptr;
    QPushButton* cxButton14 = nullptr;
    QPushButton* cxButton15 = nullptr;
    QPushButton* cxButton16 = nullptr;
    QPushButton* cxButton17 = nullptr;
    QPushButton* cxButton18 = nullptr;
    QPushButton* cxButton19 = nullptr;
    QPushButton* cxButton20 = nullptr;  // 短语库
    QPushButton* cxButton21 = nullptr;  // 加入短语库
    QPushButton* cxButton23 = nullptr;  // 清空 (text)
    QPushButton* cxButton24 = nullptr;  // 插入
    QPushButton* cxButton25 = nullptr;  // 语法检查
    QPushButton* cxButton28 = nullptr;  // 黑字典检查
    QPushButton* cxButton3 = nullptr;   // 小灵通 preview
    QPushButton* cxButton4 = nullptr;   // 手机 preview
    QPushButton* cxButton26 = nullptr;  // 下一条
    QPushButton* cxButton27 = nullptr;  // 上一条
    QMenu* PopupMenu1 = nullptr;        // placeholders
    QMenu* PopupMenu2 = nullptr;        // new numbers
    QAction* N4 = nullptr;
    QAction* ext1 = nullptr;
    QAction* Excel1 = nullptr;

    // Handlers.
    void FormShow();
    void cxButton1Click();
    void cxTextEdit1Change();
    void btnSiftTelPhoneClick();
    void cxButton10Click();
    void N4Click();
    void ext1Click();
    // The text import's work for a chosen file.
    void ImportTextFile(const QString& path);
    void Excel1Click();
    void ImportExcelFile(const QString& path);
    void cxButton5Click();
    // After the contact picker returned (SendReloadFlag 1 or 2).
    void AfterPicker();
    // Set by the picker when "允许重复" handed a contact in again: from then on the filter after
    // a pick keeps repeated rows ("过滤" itself still drops them).
    bool PickerRepeatsAllowed = false;
    void cxButton28Click();
    void btnPreviewClick();
    void cxButton4Click(bool phs);
    void cxButton26Click();
    void cxButton27Click();
    void cxButton23Click();
    void cxButton25Click();
    void cxMemo2PropertiesChange();
    void CheckAll(bool mobile);
    void CheckNone(bool mobile);
    void Invert(bool mobile);
    void ClearList(bool mobile);
    void MenuOnClick(const QString& caption);

    void btnSendSmsClick();
    void btnSendTimeSmsClick();
    void btnSaveToDraftClick();
    // What the store reads from the controls.
    TComposeInput ComposeInput() const;

protected:
    // The long-SMS twin: the same form in its long mode.
    struct TLongMode {};
    Tfrm_SendSms(TLongMode, QWidget* parent);
    bool IsLong() const { return long_; }
    // The long form's own state (see Tfrm_LongSmsSend).
    int LongReloadFlag = 0;
    QStringList LongPickedNumbers;
    int LongSmsUnits = 0;
    void showEvent(QShowEvent* e) override;
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tfrm_SendSms(bool longSms, QWidget* parent);
    void buildUi();
    void applyLongMode();
    // "Tfrm_SendSms.<method>" or "Tfrm_LongSmsSend.<method>" for the error log.
    QByteArray where(const char* method, const char* longMethod = nullptr) const;
    // LongSmsUnits into the store's input; false (and said) when SmsSize leaves no unit.
    bool longUnits(TComposeInput& in);
    void buildInsertMenu();
    // The mobile rows, and the PHS rows when given, replaced by these numbers, all checked.
    void replaceRows(const QStringList& mobile, const QStringList* phs);
    void refreshList(bool mobile);
    // The filter of "过滤", on showing and after the picker.
    void siftLists(bool keepRepeats);
    void rowToggled(bool mobile);
    void refreshCaptions();
    void refreshCounters();
    void listsChanged();  // rows replaced: all captions, counts and counters
    void showPreview();
    void emptyText();
    int ask(const TMsgRecord& m);
    class TSmsPipeline& pipeline();
    void afterSend(int outcome);

    TSendList mobile_, phs_;
    TPageState pages_;
    TBlackList black_;        // read for the counters when the rows or the form's showing change
    bool blackRead_ = false;
    TPageOptions options_;
    TTemplateFields fields_;
    bool shown_ = false;
    bool closed_ = false;
    TSendListModel* mobileModel_ = nullptr;
    TSendListModel* phsModel_ = nullptr;
    std::unique_ptr<THourglass> busy_;
    QString lastEntry_;  // the number entry before its last change  // rows handed in before the form was shown
    bool long_ = false;
    std::unique_ptr<class TSmsPipeline> pipeline_;
};

// Creates the form, sets the mode, fills it and shows it modally.
void ShowSendSms(int mode, const QStringList& mobileRows, const QStringList& phsRows,
                 const QList<int>& mobileIds = {}, const QList<int>& phsIds = {}, const QString& text = {});
