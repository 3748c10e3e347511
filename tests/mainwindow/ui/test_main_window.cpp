// The main window driven as the user drives it: commands and their enabling
// rules, clock, skins, low-balance notice, initialisation and exit.
#include "FixtureDb.h"
#include "TempHome.h"

#include "contacts/Groups.h"
#include "core/DM.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainLogic.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/Skins.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBox>
#include "core/ui/WebFrame.h"
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 90000;
        LoginState().SmsSize = 70;
        LoginState().LongSmsSize = 191;
        LoginState().MmsEnabled = true;
        LoginState().ServiceInfo = QStringLiteral("演示服务商");
        // Every message box is logged to msgs and answered with answer, which a test may change
        // before the box appears.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return answer;
        });
        // URLs are recorded instead of being opened.
        Tfrm_Main::SetUrlOpener([this](const QString& u) { opened << u; });
    }
    void TearDown() override
    {
        win.reset();
        TMSNPopUp::CloseAll();
        // Runs pending deferred deletes so closed notices are really destroyed before the next
        // test counts open notices.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetShowMsgResponder({});
        Tfrm_Main::SetUrlOpener({});
    }
    Tfrm_Main& open()
    {
        win = std::make_unique<Tfrm_Main>();
        // The window is shown, and events are processed, so its show sequence has finished before
        // the test looks at it.
        win->show();
        QCoreApplication::processEvents();
        return *win;
    }
    int count(const QString& sql) { return db.scalar(sql).toInt(); }

    TempHome home;
    FixtureDb db{home};
    std::unique_ptr<Tfrm_Main> win;
    std::vector<TMsgRecord> msgs;
    QStringList opened;
    int answer = mrOk;
};

TEST_F(MainWindowTest, LongSmsAndMmsCommandsFollowTheLoginState)
{
    struct Row {
        int smsSize, longSize;
        bool mms;
        bool longOn, mmsOn;
    };
    // Long SMS is offered only when LongSmsSize exceeds SmsSize: 70/191 and 70/71 on, 70/70 and
    // 191/70 off. MMS follows MmsEnabled, but only once a handler is set.
    const Row rows[] = {
        {70, 191, true, true, true},
        {70, 70, false, false, false}, // equal sizes: long SMS not offered
        {70, 71, false, true, false},
        {191, 70, true, false, true},
    };
    for (const Row& r : rows) {
        LoginState().SmsSize = r.smsSize;
        LoginState().LongSmsSize = r.longSize;
        LoginState().MmsEnabled = r.mms;
        Tfrm_Main& w = open();
        // The long-SMS form is plugged in at creation; MMS stays visible and disabled until its tool is.
        EXPECT_EQ(w.Command("cxButton17Click")->isEnabled(), r.longOn);
        EXPECT_FALSE(w.Command("btnMmsClick")->isEnabled());
        int longRuns = 0;
        // Setting the handlers leaves the long-SMS state unchanged and lets MMS take its state
        // from the login flag.
        w.SetCommandHandler("cxButton17Click", [&] { ++longRuns; });
        w.SetCommandHandler("btnMmsClick", [] {});
        const QString row = QStringLiteral("sms %1 long %2 mms %3").arg(r.smsSize).arg(r.longSize).arg(r.mms);
        EXPECT_EQ(w.Command("cxButton17Click")->isEnabled(), r.longOn) << row.toStdString();
        EXPECT_EQ(w.LongSmsCommandsEnabled(), r.longOn) << row.toStdString();
        EXPECT_EQ(w.Command("btnMmsClick")->isEnabled(), r.mmsOn) << row.toStdString();
        EXPECT_FALSE(w.GroupLongSmsItem->isEnabled()) << "the group popup's long SMS has no handler yet";
        // The handler is expected to run only in rows where the command is enabled.
        w.Command("cxButton17Click")->trigger();
        EXPECT_EQ(longRuns, r.longOn ? 1 : 0) << row.toStdString();
        // Each row needs a new window, since the enabling is read from LoginState when the window
        // is built.
        win.reset();
    }
}

TEST_F(MainWindowTest, CommandsWithoutTheirFeatureAreVisibleAndDisabled)
{
    Tfrm_Main& w = open();
    // Commands whose feature has no handler stay visible but disabled.
    for (const char* h : {"dxBarButton2Click", "dxBarButton24Click", "dxBarButton6Click",
                          "dxBarButton10Click", "dxBarButton26Click", "cxButton3Click",
                          "cxButton16Click", "dxBarButton23Click", "dxBarButton36Click"}) {
        QAction* a = w.Command(h);
        ASSERT_NE(a, nullptr) << h;
        EXPECT_TRUE(a->isVisible()) << h;
        EXPECT_FALSE(a->isEnabled()) << h;
    }
    // Commands with handlers are enabled on open.
    for (const char* h : {"btnSendSmsClick", "cxButton7Click", "cxButton15Click", "dxBarButton29Click", "dxBarButton5Click",
                          "dxBarButton35Click", "dxBarButton16Click",
                          "dxBarButton18Click", "dxBarButton19Click", "cxButton14Click", "dxBarButton9Click"})
        EXPECT_TRUE(w.Command(h)->isEnabled()) << h;
}

TEST_F(MainWindowTest, ClockShowsDateTimeAndWeekday)
{
    Tfrm_Main& w = open();
    const QString text = w.StatusPanel(1)->text();
    // The weekday is captured separately, because its text depends on the locale.
    static const QRegularExpression shape(QStringLiteral("^当前时间：\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2} (.+)$"));
    const auto m = shape.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(m.captured(1), QLocale().dayName(now.date().dayOfWeek(), QLocale::LongFormat));
    // Seconds are dropped, so 08:05:59 prints as 08:05; the Chinese locale names 15 December 2026
    // as 星期二.
    EXPECT_EQ(ClockText(QDateTime(QDate(2026, 12, 15), QTime(8, 5, 59)), QLocale(QLocale::Chinese, QLocale::China)),
              QStringLiteral("当前时间：2026-12-15 08:05 星期二"));
    // A one-minute interval, matching the minute precision of the text.
    EXPECT_EQ(w.Timer1->interval(), 60000);
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.StatusPanel(0)->text(), QStringLiteral("Vemra V3.0.2.68"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vemra V3.0.2.68"));
}

TEST_F(MainWindowTest, LowBalanceNoticeAtOrBelowTheLimit)
{
    struct Row {
        int balance;
        bool shown;
    };
    // The limit is inclusive at 5000: 5000 and 0 show the notice, while 5001 does not.
    for (const Row r : {Row{5000, true}, Row{5001, false}, Row{0, true}}) {
        LoginState().Balance = r.balance;
        open();
        const QList<TSlideNotice*> notices = TMSNPopUp::OpenNotices();
        ASSERT_EQ(notices.size(), r.shown ? 1 : 0) << r.balance;
        if (r.shown) {
            TSlideNotice* n = notices.first();
            EXPECT_EQ(n->Title(), QStringLiteral("Vemra提醒"));
            EXPECT_EQ(n->Text(), QStringLiteral("\r\n\r敬爱的Vemra用户【demo】\r\n\r您的Vemra余额仅剩") + QString::number(r.balance)
                                     + QStringLiteral("点。\r\n\r为避免费用不够给您带来不便，\r\n\r请与您的客户经理联系预存短信费用！"));
            // The low-balance notice belongs to MSNPopUp3, not to the popup used for other
            // notices.
            EXPECT_EQ(n->Owner(), win->MSNPopUp3);
            // A click on the text closes every notice and opens the payment page.
            win->MSNPopUp2->ShowPopUp(QStringLiteral("生日提醒"), QStringLiteral("x"));
            ASSERT_EQ(TMSNPopUp::OpenNotices().size(), 2);
            opened.clear();
            n->ClickText();
            EXPECT_TRUE(TMSNPopUp::OpenNotices().isEmpty());
            EXPECT_EQ(opened, QStringList{PaymentPageUrl()});
        }
        // Window and notices are cleared each row, so the next row's count starts at zero.
        win.reset();
        TMSNPopUp::CloseAll();
    }
}

TEST_F(MainWindowTest, NoticesCascadeAndTimeOut)
{
    LoginState().Balance = 90000;
    Tfrm_Main& w = open();
    // A short time-out on this popup lets the test see the notices close by themselves.
    w.MSNPopUp1->TimeOut = 1;
    TSlideNotice* a = w.MSNPopUp1->ShowPopUp(QStringLiteral("节日提醒"), QStringLiteral("今天是元旦"));
    TSlideNotice* b = w.MSNPopUp1->ShowPopUp(QStringLiteral("节日提醒"), QStringLiteral("今天是春节"));
    // Positions are compared only after both notices have stopped sliding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->Sliding() && !b->Sliding(); }, 5000));
    EXPECT_LT(b->y() + b->height(), a->y() + a->height()) << "the second notice stands above the first";
    EXPECT_FALSE(a->geometry().intersects(b->geometry()));
    int plain = 0;
    // Connected after the notices are shown, so only clicks during the time-out wait are counted.
    QObject::connect(w.MSNPopUp1, &TMSNPopUp::Click, [&] { ++plain; });
    EXPECT_TRUE(QTest::qWaitFor([] { return TMSNPopUp::OpenNotices().isEmpty(); }, 3000));
    EXPECT_EQ(plain, 0) << "a time-out is no click";
    // A newly built popup has a default TimeOut of 30.
    EXPECT_EQ(TMSNPopUp().TimeOut, 30);
}

TEST_F(MainWindowTest, SkinFromSettings)
{
    {
        // With no skin key, iMaginary is applied and dxBarButton21 checked. Picking dxBarButton19
        // writes LiquidSky to the settings and moves the check.
        Tfrm_Main& w = open(); // no key: the default skin
        EXPECT_TRUE(w.Command("dxBarButton21Click")->isChecked());
        EXPECT_EQ(AppliedSkin(), QStringLiteral("iMaginary"));
        w.Command("dxBarButton19Click")->trigger();
        EXPECT_EQ(IniFile().ReadString("SysSkin", "skin", ""), QStringLiteral("LiquidSky"));
        EXPECT_TRUE(w.Command("dxBarButton19Click")->isChecked());
        EXPECT_FALSE(w.Command("dxBarButton21Click")->isChecked());
        EXPECT_EQ(AppliedSkin(), QStringLiteral("LiquidSky"));
        win.reset();
    }
    {
        // A known saved name, Caramel, checks its own command, dxBarButton32.
        IniFile().WriteString("SysSkin", "skin", "Caramel");
        Tfrm_Main& w = open();
        EXPECT_TRUE(w.Command("dxBarButton32Click")->isChecked());
        EXPECT_EQ(AppliedSkin(), QStringLiteral("Caramel"));
        win.reset();
    }
    {
        // With an unknown name, no skin command is checked, the skin applied by the previous
        // window stays, and the stored value is left as written.
        IniFile().WriteString("SysSkin", "skin", "Nonesuch");
        Tfrm_Main& w = open();
        for (const char* h : {"dxBarButton19Click", "dxBarButton20Click", "dxBarButton21Click", "dxBarButton28Click",
                              "dxBarButton30Click", "dxBarButton31Click", "dxBarButton32Click", "dxBarButton33Click"})
            EXPECT_FALSE(w.Command(h)->isChecked()) << h;
        EXPECT_EQ(AppliedSkin(), QStringLiteral("Caramel")) << "the skin applied before stays";
        EXPECT_EQ(IniFile().ReadString("SysSkin", "skin", ""), QStringLiteral("Nonesuch"));
    }
}

TEST_F(MainWindowTest, ShowSequenceRunsOnce)
{
    // A window that was never shown has not run its show sequence, so its WakeTimer is not
    // running.
    Tfrm_Main w0; // not shown: nothing of the show has run
    EXPECT_FALSE(w0.ShowSequenceDone());
    EXPECT_FALSE(w0.WakeTimer->isActive());

    // A balance under the limit makes the first show raise exactly one notice.
    LoginState().Balance = 100;
    Tfrm_Main& w = open();
    int contactsShown = 0;
    QObject::connect(&w, &Tfrm_Main::ContactsPaneShown, [&] { ++contactsShown; });
    EXPECT_TRUE(w.ShowSequenceDone());
    EXPECT_TRUE(w.WakeTimer->isActive());
    EXPECT_TRUE(w.TaskTimer->isActive());
    EXPECT_EQ(TMSNPopUp::OpenNotices().size(), 1);
    TMSNPopUp::CloseAll();
    // These markers (the group id and the stopped WakeTimer) would be undone if the restore ran
    // the show sequence again.
    CurrentGroup().Id = 7;
    w.WakeTimer->stop();
    w.hide();
    w.RestoreFromTray();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(contactsShown, 0);
    EXPECT_EQ(CurrentGroup().Id, 7) << "a restore does not run the show again";
    EXPECT_FALSE(w.WakeTimer->isActive());
    EXPECT_TRUE(TMSNPopUp::OpenNotices().isEmpty()) << "no second low-balance notice";
    EXPECT_TRUE(w.Panel1->isVisible());
    EXPECT_TRUE(w.statusBar()->isVisible());
    // dxBarButton16 toggles Panel1 and dxBarButton18 toggles the status bar; both start shown.
    EXPECT_TRUE(w.Command("dxBarButton16Click")->isChecked());
    w.Command("dxBarButton16Click")->trigger();
    EXPECT_FALSE(w.Panel1->isVisible());
    w.Command("dxBarButton18Click")->trigger();
    EXPECT_FALSE(w.statusBar()->isVisible());
}

TEST_F(MainWindowTest, JobTimersFollowTheSettings)
{
    IniFile().WriteBool("SysSet", "SendSms", true);
    IniFile().WriteInteger("SysSet", "SendSmsTime", 5);
    IniFile().WriteBool("SysSet", "RecSms", false);
    IniFile().WriteInteger("SysSet", "RecSmsTime", 1);
    // SystemInit reads the settings that decide the timers the window sets on open.
    SystemInit();
    Tfrm_Main& w = open();
    EXPECT_TRUE(w.SendSms->isActive());
    // The interval is in minutes from the settings: 5 gives 5 × 60000 = 300000 ms.
    EXPECT_EQ(w.SendSms->interval(), 5 * 60000);
    EXPECT_FALSE(w.RecSmsTimer->isActive());
    EXPECT_EQ(w.RecSmsTimer->interval(), 3 * 60000) << "below 3 minutes reads as 3";
    // The reminder and due-task timers have fixed intervals.
    EXPECT_EQ(w.WakeTimer->interval(), 5000);
    EXPECT_EQ(w.TaskTimer->interval(), 60000);

    // A tick runs the job with its timer off, then sets it from the settings again.
    bool activeDuringJob = true;
    int runs = 0;
    // Replaced job; it records whether the timer was still running while the job ran.
    w.OutboxSendJob = [&] {
        ++runs;
        activeDuringJob = w.SendSms->isActive();
    };
    // A 1 ms interval makes the tick arrive quickly.
    w.SendSms->setInterval(1);
    w.SendSms->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
    EXPECT_FALSE(activeDuringJob);
    EXPECT_TRUE(w.SendSms->isActive()) << "on again: the setting is on";

    // With its setting off, the receive timer stays off after its tick.
    int recRuns = 0;
    w.ReceiveJob = [&] { ++recRuns; };
    w.RecSmsTimer->setInterval(1);
    w.RecSmsTimer->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recRuns > 0; }, 2000));
    EXPECT_FALSE(w.RecSmsTimer->isActive());
}

// While a backup, compaction or restore has the database away, no timer's job runs:
// each tick only sets its timer again, and the jobs run at the first tick after.
TEST_F(MainWindowTest, JobsWaitWhileTheDatabaseIsAway)
{
    IniFile().WriteBool("SysSet", "SendSms", true);
    IniFile().WriteBool("SysSet", "RecSms", true);
    SystemInit();
    Tfrm_Main& w = open();
    struct Row {
        const char* name;
        QTimer* timer;
        std::function<void()>* job;
    };
    const Row rows[] = {
        {"outbox send", w.SendSms, &w.OutboxSendJob},
        {"receive", w.RecSmsTimer, &w.ReceiveJob},
        {"due tasks", w.TaskTimer, &w.TaskJob},
        {"reminders of the day", w.WakeTimer, &w.WakeJob},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int runs = 0, ticks = 0;
        *r.job = [&] { ++runs; };
        const QMetaObject::Connection counted = QObject::connect(r.timer, &QTimer::timeout, [&] { ++ticks; });
        r.timer->setInterval(1);
        {
            // While this object lives the database is away; ticks go on, but the job does not run.
            // When it goes at the end of the block, the next tick runs the job.
            TMainDatabaseAway away;
            r.timer->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
            EXPECT_EQ(runs, 0);
            EXPECT_TRUE(r.timer->isActive()) << "set again for a later turn";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
        r.timer->stop();
        QObject::disconnect(counted);
        *r.job = {};
    }
}

// Intervals whose milliseconds do not fit an int leave the job off; they never wrap.
TEST_F(MainWindowTest, JobIntervalsThatOverflowAreRefused)
{
    IniFile().WriteBool("SysSet", "SendSms", true);
    // 40000 minutes is 2,400,000,000 ms, beyond the int maximum of 2,147,483,647, so the outbox
    // timer stays off.
    IniFile().WriteInteger("SysSet", "SendSmsTime", 40000);  // 2,400,000,000 ms
    IniFile().WriteBool("SysSet", "RecSms", true);
    IniFile().WriteInteger("SysSet", "RecSmsTime", 2147483647);
    SystemInit();
    Tfrm_Main& w = open();
    EXPECT_FALSE(w.SendSms->isActive());
    EXPECT_FALSE(w.RecSmsTimer->isActive());
    // The out-of-range value is written to the error log with its setting name.
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("RecSmsTime 2147483647 超出范围")));
    int ms = 0;
    // 35791 × 60000 = 2,147,460,000 fits in an int, while 35792 × 60000 = 2,147,520,000 does not.
    // Zero is refused as well.
    EXPECT_TRUE(JobIntervalMs(35791, ms));
    EXPECT_EQ(ms, 35791 * 60000);
    EXPECT_FALSE(JobIntervalMs(35792, ms));
    EXPECT_FALSE(JobIntervalMs(0, ms));
}

TEST_F(MainWindowTest, BlackListHoldsBlockedContactsTrimmed)
{
    QSqlQuery q(db.db());
    // Two of the three customers are blocked, and one of those has spaces around its number.
    for (auto [phone, state] : {std::pair{" 13900000001 ", true}, std::pair{"13900000002", false},
                                std::pair{"13900000003", true}}) {
        q.prepare("insert into TCustomer(FName,FMobilePhone1,FState) values(:a1,:a2,:a3)");
        q.bindValue(":a1", QStringLiteral("客户"));
        q.bindValue(":a2", QString::fromUtf8(phone));
        q.bindValue(":a3", state);
        ASSERT_TRUE(q.exec());
    }
    Tfrm_Main& w = open();
    QStringList expected{QStringLiteral("13900000001"), QStringLiteral("13900000003")};
    // Opening the window fills the black list. Sorting removes any dependence on query order.
    QStringList got = MainState().BlackList;
    got.sort();
    EXPECT_EQ(got, expected);
    QStringList again{QStringLiteral("stale")};
    // The stale entry is gone afterwards, so GetBlackList replaces the list's contents rather than
    // adding to them.
    w.GetBlackList(again);
    again.sort();
    EXPECT_EQ(again, expected);
}

} // namespace

namespace {

TEST_F(MainWindowTest, HelpOpensWithF1FromAnyControl)
{
    Tfrm_Main& w = open();
    w.activateWindow();
    // The window must be active for the key press to reach the focused tree view.
    QTest::qWaitForWindowActive(&w);
    w.cxTreeView2->setFocus();
    // F1 is pressed on a child control, not the window itself.
    QTest::keyClick(w.cxTreeView2, Qt::Key_F1);
    QCoreApplication::processEvents();
    auto* help = w.findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Vemra 使用说明书")));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("数据库初始化")));
}

TEST_F(MainWindowTest, InformationBoxToggle)
{
    Tfrm_Main& w = open();
    const int h = w.screen()->geometry().height();
    // The box is visible only on screens 767 pixels high or less, so the test makes it visible
    // before clicking it.
    EXPECT_EQ(w.lblInfo->isVisible(), h <= 767) << "screen height " << h;
    EXPECT_EQ(w.pnlInfo->height(), 129);
    w.lblInfo->setVisible(true);
    // One click collapses the panel from 129 to 18 and changes the label; a second click restores
    // both.
    QTest::mouseClick(w.lblInfo, Qt::LeftButton);
    EXPECT_EQ(w.lblInfo->text(), QStringLiteral("打开"));
    EXPECT_EQ(w.pnlInfo->height(), 18);
    QTest::mouseClick(w.lblInfo, Qt::LeftButton);
    EXPECT_EQ(w.lblInfo->text(), QStringLiteral("关闭"));
    EXPECT_EQ(w.pnlInfo->height(), 129);
}

TEST_F(MainWindowTest, PanesBringTheirFramesToFront)
{
    Tfrm_Main& w = open();
    EXPECT_EQ(w.FrontFrame(), Tfrm_Main::FrameAddress);
    std::vector<int> clicked;
    QObject::connect(&w, &Tfrm_Main::PaneClicked, [&](int p) { clicked.push_back(p); });
    // Pane index maps to slot: 0 Address, 1 Sms, 2 Task, 3 Scheduler.
    const Tfrm_Main::TFrameSlot expected[] = {Tfrm_Main::FrameAddress, Tfrm_Main::FrameSms, Tfrm_Main::FrameTask,
                                              Tfrm_Main::FrameScheduler};
    // The pane starts at 0, so visiting 0 last makes every step a change, each emitting
    // PaneClicked.
    for (int pane : {1, 2, 3, 0}) {
        w.dxnvbrMain->setCurrentIndex(pane);
        EXPECT_EQ(w.FrontFrame(), expected[pane]) << pane;
    }
    EXPECT_EQ(clicked, (std::vector<int>{1, 2, 3, 0}));
    // Every frame carries the service caption; a frame put in later takes the slot.
    for (int i = 0; i < Tfrm_Main::FrameCount; ++i) {
        // A frame may be a group box itself or hold one; whichever it is carries the service
        // caption.
        auto* g = qobject_cast<QGroupBox*>(w.Frame(Tfrm_Main::TFrameSlot(i)));
        auto* inner = w.Frame(Tfrm_Main::TFrameSlot(i))->findChild<QGroupBox*>();
        EXPECT_EQ((g ? g : inner)->title(), QStringLiteral("演示服务商")) << i;
    }
    auto* mine = new QGroupBox;
    // Replacing the Sms slot takes effect the next time pane 1 is selected.
    w.SetFrame(Tfrm_Main::FrameSms, mine);
    w.dxnvbrMain->setCurrentIndex(1);
    EXPECT_EQ(w.Content->currentWidget(), mine);
}

TEST_F(MainWindowTest, MakersPageInTheContentArea)
{
    QStringList fetched;
    // Every fetch is logged and answered with the same small HTML page.
    SetWebFetcher([&](const QUrl& u) {
        fetched << u.toString();
        TWebReply r;
        r.ok = true;
        r.body = QStringLiteral("<p>公司新闻</p>").toUtf8();
        r.contentType = "text/html; charset=utf-8";
        r.finalUrl = u;
        return r;
    });
    Tfrm_Main& w = open();
    EXPECT_TRUE(fetched.contains(InfoPageUrl())) << "the information box shows its page";
    // The fetcher is cleared right after the trigger, and the last fetch is still the company
    // page, so the fetch happens during the trigger.
    w.Command("cxButton14Click")->trigger();
    SetWebFetcher({});
    EXPECT_EQ(w.FrontFrame(), Tfrm_Main::FrameCompInfo);
    // The company page takes the content area without changing which pane is selected.
    EXPECT_EQ(w.dxnvbrMain->currentIndex(), 0) << "the pane selection stays";
    EXPECT_EQ(fetched.last(), CompanyUrl());
    EXPECT_EQ(w.fram_CompInfo1->Caption(), QStringLiteral("演示服务商"));
    EXPECT_TRUE(w.fram_CompInfo1->WebBrowser1->toPlainText().contains(QStringLiteral("公司新闻")));
}

TEST_F(MainWindowTest, TrayMenuRestoresAndExits)
{
    Tfrm_Main& w = open();
    const QList<QAction*> items = w.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("显示主窗口"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("退出"));
    w.hide();
    items[0]->trigger();
    EXPECT_TRUE(w.isVisible());
    // Answering Cancel to the exit question must leave the window open.
    answer = mrCancel;
    items[2]->trigger();
    ASSERT_EQ(msgs.size(), 1u);
    // Exactly one confirmation box is shown for the exit.
    EXPECT_EQ(msgs[0].text, QStringLiteral("是否确定退出Vemra？"));
    EXPECT_TRUE(w.isVisible());
}

} // namespace
