// pMain: the main window of Vemra, the hub of every command, pane, job and timer.
#pragma once

#include "mainwindow/MainState.h"
#include "tasks/TaskFrames.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTextBrowser;
class QTimer;
class QToolBox;
class QToolButton;
class QTreeWidget;
class TMSNPopUp;
class TRadioGroup;
class TWebBrowser;
class Tfram_CompInfo;

class Tfrm_Main;
// The one main window; null before it is created and after it is destroyed.
inline Tfrm_Main* frm_Main = nullptr;

class Tfrm_Main : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfrm_Main(QWidget* parent = nullptr);
    ~Tfrm_Main() override;

    // --- Methods other forms call ---------------------------------------
    // Folder captions with their counts; sets MainState().OutboxCount for the outbox job.
    void RefreshInfoCount();
    // Numbers of the blacklisted contacts (trimmed); on failure logged, keeps what was read.
    void GetBlackList(QStringList& target);
    // Forwarding numbers for received SMS (trimmed).
    void GetGoPhoneList(QStringList& target);
    // Re-applies the tray flag and both job timers from SystemSettings (after the settings dialog saved).
    void ApplySystemSettings();
    // Sets the outbox timer from the SendSms setting (the send forms call it when they close).
    void RestoreOutboxTimer();
    // Whether the long-SMS commands are offered (LongSmsSize > SmsSize).
    bool LongSmsCommandsEnabled() const;

    // While it answers true the window refuses to close (the MMS tool runs).
    std::function<bool()> CloseRefused;

    // --- Commands ---------------------------------------------------------
    // Every command is a QAction named after its handler ("dxBarButton29Click").
    // A command whose feature is not in this build stays visible and disabled
    // until its handler is plugged in here.
    QAction* Command(const QString& handler) const;
    void SetCommandHandler(const QString& handler, std::function<void()> run);
    bool HasCommandHandler(const QString& handler) const;

    // The content frames; the active one is in front.
    enum TFrameSlot { FrameAddress = 0, FrameSms, FrameTask, FrameScheduler, FrameCompInfo, FrameCount };
    QWidget* Frame(TFrameSlot slot) const { return frames_[slot]; }
    // Puts a frame in place of the slot's current one (which is deleted).
    void SetFrame(TFrameSlot slot, QWidget* frame);
    void BringToFront(TFrameSlot slot);
    TFrameSlot FrontFrame() const;
    // Caption of a frame's group box.
    static void SetFrameCaption(QWidget* frame, const QString& caption);

    // Status bar panels 0 (product), 1 (clock), 2 (job and command messages).
    QLabel* StatusPanel(int index) const { return status_[index]; }
    void SetStatusText(int index, const QString& text);

    // The show sequence ran (it runs once, not at every restore from the tray).
    bool ShowSequenceDone() const { return shown_; }

    // The self-update launcher (ShowUpdate mode 0); the update command is offered once it is set.
    void SetShowUpdate(std::function<bool()> showUpdate);
    // Re-evaluates which commands are enabled (after the login state changed).
    void RefreshCommandStates() { updateCommandStates(); }
    // Where a link leaves the program (http and https only); tests replace it.
    static void SetUrlOpener(std::function<void(const QString&)> opener);
    static void OpenWebAddress(const QString& url);

    // --- Components read by the pane, frame and job code ------------------
    QWidget* Panel1 = nullptr;            // toolbar
    QGroupBox* cxGroupBox1 = nullptr;     // left column
    QToolBox* dxnvbrMain = nullptr;       // navigation bar, four panes
    QWidget* pnlInfo = nullptr;           // information box
    TWebBrowser* wbInfo = nullptr;
    QLabel* lblInfo = nullptr;
    QSplitter* cxSplitter1 = nullptr;
    QStackedWidget* Content = nullptr;
    Tfram_CompInfo* fram_CompInfo1 = nullptr; // the maker's page

    // Pane 通讯录.
    QComboBox* cxComboBox1 = nullptr;
    QPushButton* cxButton12 = nullptr;    // 视图设置
    QListWidget* LV = nullptr;            // hidden: view id and default flag per combo item
    QPushButton* cxButton4 = nullptr;     // 添加子组
    QPushButton* cxButton13 = nullptr;    // 添加同级组
    QPushButton* cxButton5 = nullptr;     // 修改
    QPushButton* cxButton6 = nullptr;     // 删除
    QTreeWidget* cxTreeView2 = nullptr;   // group tree
    QRadioButton* cxRadioButton1 = nullptr;
    QRadioButton* cxRadioButton2 = nullptr;
    QMenu* PopupMenu2 = nullptr;          // group popup
    QAction* GroupLongSmsItem = nullptr;  // 群发长信 of the group popup
    // Pane 短   信.
    QTreeWidget* cxTreeView1 = nullptr;   // folder tree: root and six folders (state index in Qt::UserRole)
    QMenu* PopupMenu3 = nullptr;          // folder popup
    // Panes 任   务 and 日   历.
    TRadioGroup* cxRadioGroup1 = nullptr;
    TRadioGroup* cxRadioGroup2 = nullptr;
    TRadioGroup* cxRadioGroup3 = nullptr;
    TRadioGroup* cxRadioGroup4 = nullptr;

    QSystemTrayIcon* RzTrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;          // tray menu
    TMSNPopUp* MSNPopUp1 = nullptr;       // date-field and holiday reminders
    TMSNPopUp* MSNPopUp2 = nullptr;       // birthday reminder
    TMSNPopUp* MSNPopUp3 = nullptr;       // low balance, receive summary

    QTimer* Timer1 = nullptr;             // clock
    QTimer* WakeTimer = nullptr;          // one shot 5 s after the show
    QTimer* TaskTimer = nullptr;          // due-task check
    QTimer* SendSms = nullptr;            // outbox-send job
    QTimer* RecSmsTimer = nullptr;        // receive job

    // Jobs run by the timers (the same handlers as their menu commands); unset
    // while their feature is not in this build. Each timer is off while its job runs.
    std::function<void()> WakeJob, TaskJob, OutboxSendJob, ReceiveJob;

    // --- Reminder jobs, task and calendar panes ----------------------------
    // The start-up notices (WakeJob runs them once, 5 s after the first show).
    void ShowBirthdayWake();
    void ShowDefineWake();
    void HolidayWake();
    // The holidays of a date range ("yyyy-MM-dd" texts) into view; failures are logged.
    void GetHolidayList(const QString& first, const QString& last, QList<THolidayItem>& view);
    int SearchHolidayList(const QString& date, const QList<THolidayItem>& view);
    // Holiday filters of the task and calendar panes, the task filter, the display mode.
    void cxRadioGroup1PropertiesChange();
    void cxRadioGroup2PropertiesChange();
    void cxRadioGroup3PropertiesChange();
    void cxRadioGroup4PropertiesChange();
    void dxnvbrMainGroup1Click();  // task pane
    void dxnvbrMainGroup2Click();  // calendar pane
    // The due-task check (TaskJob).
    void TaskTimerTimer();

    // Minimises to the tray when the tray is enabled and available.
    bool TrayEnabled() const { return trayEnabled_; }
    // Restores the window from the tray ("显示主窗口").
    void RestoreFromTray();

signals:
    // A pane of the navigation bar was clicked (0 contacts, 1 SMS, 2 tasks, 3 calendar).
    void PaneClicked(int pane);
    // Show step 9: the contact pane's view and group tree are to be read.
    void ContactsPaneShown();
    // The database is about to be emptied: frames close their data sets.
    void DatabaseInitStarting();
    // The long-SMS commands were enabled or disabled.
    void LongSmsOfferChanged(bool offered);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void buildMenus();
    void buildToolbar();
    void buildLeftColumn();
    void buildContent();
    void buildStatusBar();
    void buildTray();
    void buildTimers();
    QAction* addCommand(QMenu* menu, const QString& caption, const QString& handler);
    void updateCommandStates();
    void runJobTimer(QTimer* timer, const std::function<void()>& job, bool restartFromSettings, bool settingOn);

    // Handlers of this window's own commands.
    void dxBarButton5Click();   // exit
    void dxBarButton12Click();  // balance
    void dxBarButton16Click();  // toolbar
    void dxBarButton18Click();  // status bar
    void SkinClick(int index);
    void dxBarButton29Click();  // database initialisation
    void dxBarButton35Click();  // help
    void dxBarButton36Click();  // update check
    void cxButton14Click();     // maker's page
    void lblInfoClick();
    void Timer1Timer();
    void MSNPopUp3URLClick(const QString& link);
    void installReminderJobs();
    void MSNPopUp1URLClick(const QString& link, const QVariant& data);
    void MSNPopUp2URLClick(const QString& link);
    QList<THolidayItem> holidayFilter(int item);
    void ShowLowBalanceNotice();

    std::array<QWidget*, FrameCount> frames_{};
    std::array<QLabel*, 3> status_{};
    QHash<QString, QAction*> commands_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, std::function<bool()>> rules_;
    QActionGroup* skinGroup_ = nullptr;
    std::array<QAction*, 8> skinItems_{};
    QAction* toolbarItem_ = nullptr;
    QAction* statusItem_ = nullptr;
    QPointer<QWidget> helpWindow_;
    bool shown_ = false;
    bool trayEnabled_ = false;
    std::function<bool()> showUpdate_;
    TDueTaskCheck dueTasks_;
};
