// Layout of the login dialog and the main window: no text clipped, no control
// over another. With VEMRA_SCREENSHOT_DIR set, the windows are also saved as
// PNG files there (for a look under Xvfb).
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/ui/Login.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/RadioGroup.h"
#include "mainwindow/ui/SlideNotice.h"
#include "mainwindow/ui/TaskCommands.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/Scheduler.h"
#include "tasks/ui/TaskGrid.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTextBrowser>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Does nothing unless VEMRA_SCREENSHOT_DIR is set and non-empty. Otherwise it creates the
// directory (mkpath also succeeds when it already exists) and writes the widget's grab as
// <dir>/<name>.png. The save result is not checked, so a failed write never fails a test.
void save(QWidget& w, const char* name)
{
    const QString dir = qEnvironmentVariable("VEMRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A visible text control is at least as large as its text needs.
void expectNotClipped(QWidget* w, const std::string& what)
{
    // Hidden controls are skipped, so a list may hold widgets that only some layouts show.
    if (!w->isVisible())
        return;
    // minimumSizeHint is the smallest size that still shows the content. A widget with no minimum
    // returns an invalid size such as -1x-1, and then the preferred sizeHint is the bar instead.
    // Example: a label that needs 60x16 but is laid out at 55x16 fails only the width check.
    const QSize need = w->minimumSizeHint().isValid() ? w->minimumSizeHint() : w->sizeHint();
    EXPECT_GE(w->width(), need.width()) << what << " is clipped horizontally";
    EXPECT_GE(w->height(), need.height()) << what << " is clipped vertically";
}

// No two visible controls of the list overlap.
void expectNoOverlap(const QList<QWidget*>& ws, QWidget* top)
{
    // Each unordered pair is compared once, because j starts after i, so n widgets give n(n-1)/2
    // checks: the eight login controls give 28.
    for (int i = 0; i < ws.size(); ++i)
        for (int j = i + 1; j < ws.size(); ++j) {
            if (!ws[i]->isVisible() || !ws[j]->isVisible())
                continue;
            // Both rectangles are mapped into top's coordinates so that widgets with different
            // parents can be compared. mapTo needs top to be an ancestor of each widget.
            const QRect a(ws[i]->mapTo(top, QPoint(0, 0)), ws[i]->size());
            const QRect b(ws[j]->mapTo(top, QPoint(0, 0)), ws[j]->size());
            // QRect::intersects needs a shared area, so two controls that merely sit side by side
            // (one's right is 9, the next's left is 10) do not count as overlapping.
            EXPECT_FALSE(a.intersects(b)) << ws[i]->objectName().toStdString() << " overlaps "
                                          << ws[j]->objectName().toStdString();
        }
}

TEST(Screens, LoginDialog)
{
    TempHome home;
    // Both addresses are class-level values and would otherwise carry over into this dialog from
    // whatever set them before.
    Tfrm_Login::BannerAddress.clear();
    Tfrm_Login::NoticeAddress.clear();
    Tfrm_Login d;
    d.edtUserName->setText(QStringLiteral("demo"));
    d.edtPassWord->setText(QStringLiteral("demo123"));
    d.show();
    // Sizes are only final once the window is exposed. Measuring before that could see pre-show
    // defaults.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QList<QWidget*> controls = {d.cxLabel1, d.edtUserName, d.cxLabel2, d.edtPassWord,
                                d.btnNetSet, d.btnLogin,    d.btnCancel, d.Panel1};
    for (QWidget* w : controls)
        expectNotClipped(w, w->objectName().isEmpty() ? "label" : w->objectName().toStdString());
    expectNoOverlap(controls, &d);
    save(d, "login");
    // The progress box shown during a login does not push anything off the dialog.
    d.grpFlash->setVisible(true);
    d.lblDisplay->setText(QStringLiteral("正在获取服务器列表..."));
    // Events are processed before adjustSize so the newly visible box reaches the layout, and
    // again after it so the new size is applied before anything is measured.
    QCoreApplication::processEvents();
    d.adjustSize();
    QCoreApplication::processEvents();
    // The progress box joins the list, so it must not cover any of the login controls either.
    controls << d.grpFlash;
    expectNoOverlap(controls, &d);
    expectNotClipped(d.lblDisplay, "lblDisplay");
    // After adjustSize, every control, including the progress box, must lie wholly inside the
    // dialog's own rect.
    for (QWidget* w : controls)
        EXPECT_TRUE(d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size()))) << w->objectName().toStdString();
    save(d, "login-progress");
}

TEST(Screens, MainWindow)
{
    TempHome home;
    FixtureDb db(home);
    ResetLoginState();
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().ServiceInfo = QStringLiteral("演示短信服务商");
    LoginState().Balance = 4200; // with the low-balance notice
    LoginState().SmsSize = 70;
    LoginState().LongSmsSize = 191;
    LoginState().MmsEnabled = true;
    // Every message box is answered OK at once, so no modal loop blocks the test.
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    {
        Tfrm_Main w;
        // The window is built maximised. It is then put back to normal and sized to 1024x738, so
        // the layout is checked at the same size on any screen.
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized) << "the window opens maximised";
        w.setWindowState(Qt::WindowNoState);
        w.resize(1024, 738);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Waits up to 5000 ms for exactly one notice that has stopped sliding. A notice caught
        // mid-slide would have a moving geometry.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const QList<TSlideNotice*> open = TMSNPopUp::OpenNotices();
                return open.size() == 1 && !open.first()->Sliding();
            },
            5000));
        QList<QWidget*> buttons;
        // Every tool button under Panel1 is checked for clipped text and collected. The collected
        // list must hold exactly ten buttons and none may overlap another.
        for (QToolButton* b : w.Panel1->findChildren<QToolButton*>()) {
            expectNotClipped(b, b->text().toStdString());
            buttons << b;
        }
        EXPECT_EQ(buttons.size(), 10);
        expectNoOverlap(buttons, &w);
        for (int i = 0; i < 3; ++i) {
            QLabel* p = w.StatusPanel(i);
            // The text's advance in the label's own font must fit the contents rect. For example,
            // a 180-pixel text in a 170-pixel contents rect fails.
            EXPECT_LE(p->fontMetrics().horizontalAdvance(p->text()), p->contentsRect().width())
                << "status panel " << i << " text " << p->text().toStdString();
        }
        // The tree is expanded before the screenshot so every node shows in it.
        w.cxTreeView1->expandAll();
        save(w, "main");
        // Switching the navigator to index 1 and processing events lays out that pane before it is
        // saved as main-sms.
        w.dxnvbrMain->setCurrentIndex(1);
        QCoreApplication::processEvents();
        save(w, "main-sms");
        // The notice is looked up again after the pane switch, and exactly one must still be open.
        const QList<TSlideNotice*> notices = TMSNPopUp::OpenNotices();
        ASSERT_EQ(notices.size(), 1);
        expectNotClipped(notices.first()->TextLabel(), "notice text");
        save(*notices.first(), "notice");
        // Notices are closed inside the block, before the window itself is destroyed.
        TMSNPopUp::CloseAll();
    }
    SetShowMsgResponder({});
}

// A group box's caption is drawn in the rect the style gives it: that rect holds the whole text.
void expectCaptionWhole(QGroupBox* g, const std::string& what)
{
    // An ASSERT in a void helper only returns from this helper. The calling test goes on.
    ASSERT_NE(g, nullptr) << what;
    ASSERT_FALSE(g->title().isEmpty()) << what;
    // The style option is filled by hand with the title, its alignment and both the frame and
    // label subcontrols, so the style computes the label rect for exactly this caption.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.lineWidth = 1;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The label rect must be at least as wide as the title's advance. A 150-pixel title in a
    // 140-pixel label rect fails.
    EXPECT_GE(label.width(), g->fontMetrics().horizontalAdvance(g->title())) << what;
    EXPECT_TRUE(g->rect().contains(label)) << what;
    // A right-aligned caption must end within 12 pixels of the box's right side. For a 400-pixel
    // box, right must be at least 388, so a caption that only fits because it was pushed left does
    // not pass.
    if (g->alignment() & Qt::AlignRight)
        EXPECT_GE(label.right(), g->width() - 12) << what << ": still on the right";
}

// The task and calendar pages' captions (the service provider's text, right-aligned) are whole.
TEST(Screens, TaskAndCalendarPageCaptions)
{
    TempHome home;
    FixtureDb db(home);
    ResetLoginState();
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().ServiceInfo = QStringLiteral("维姆拉短信服务平台（模拟）");
    LoginState().Balance = 100000;
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    {
        Tfrm_Main w;
        InstallTaskCommands(&w);
        w.setWindowState(Qt::WindowNoState);
        w.resize(1024, 738);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Each entry pairs a navigator pane index with the frame it shows: pane 2 shows the task
        // frame, pane 3 the scheduler frame.
        const struct {
            int pane;
            Tfrm_Main::TFrameSlot slot;
            const char* name;
        } pages[] = {{2, Tfrm_Main::FrameTask, "task"}, {3, Tfrm_Main::FrameScheduler, "calendar"}};
        for (const auto& p : pages) {
            w.dxnvbrMain->setCurrentIndex(p.pane);
            QCoreApplication::processEvents();
            QWidget* f = w.Frame(p.slot);
            ASSERT_NE(f, nullptr) << p.name;
            // The frame may be the group box itself or hold one somewhere below it. findChild
            // searches recursively and takes the first one it finds.
            auto* g = qobject_cast<QGroupBox*>(f);
            if (!g)
                g = f->findChild<QGroupBox*>();
            ASSERT_NE(g, nullptr) << p.name;
            // Both pages must show the service text exactly as set in the login state above.
            EXPECT_EQ(g->title(), LoginState().ServiceInfo) << p.name;
            expectCaptionWhole(g, p.name);
            save(w, (std::string("caption-") + p.name).c_str());
        }
    }
    SetShowMsgResponder({});
}

// The calendar page in its three modes at the window's design size and maximised: header lines
// of whole parts, event titles readable in the week view, an event at 23:59 with a text line
// inside the day, day label and lunar text apart in the month view, and room for the grid.
TEST(Screens, CalendarViews)
{
    TempHome home;
    FixtureDb db(home);
    ResetLoginState();
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().ServiceInfo = QStringLiteral("演示短信服务商");
    LoginState().Balance = 100000;
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    // The task clock is fixed at 2024-12-02 10:00, so every date the views derive from the current
    // time is the same on each run.
    SetTaskClock([] { return QDateTime(QDate(2024, 12, 2), QTime(10, 0)); });
    // Inserts one task of type 2 that starts at start and finishes 3000 s (50 minutes) later. The
    // date and time are also stored as separate text columns. The lambda returns the new row id.
    // Example: a start of 2024-12-03 23:59 gives a finish of 2024-12-04 00:49:00, so the late
    // event runs past midnight.
    auto add = [&](const char* title, const QDateTime& start) {
        QSqlQuery q(db.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FTaskCon,FtaskCompDate,FTaskBeTime,FTaskType,FTaskComp,"
                                 "FSendOnecCount,FStart,FFinish,FLabelColor) values(?,'内容',?,?,2,0,1,?,?,?)"));
        q.addBindValue(QString::fromUtf8(title));
        q.addBindValue(start.date().toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(start.time().toString(QStringLiteral("HH:mm")));
        q.addBindValue(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(start.addSecs(3000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(0xFFC8A0);
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toLongLong();
    };
    QList<qint64> visits;
    // Five visits at 09:00, from 2 to 6 December, Monday to Friday. visits[i] is the one on the
    // (2+i)th.
    for (int i = 0; i < 5; ++i)
        visits << add("拜访客户", QDateTime(QDate(2024, 12, 2 + i), QTime(9, 0)));
    // Twelve calls on 2 December, from 14:00 in 10-minute steps up to 15:50. Each lasts 50
    // minutes, so they overlap and crowd that day's column.
    for (int i = 0; i < 12; ++i)
        add("电话回访", QDateTime(QDate(2024, 12, 2), QTime(14, 0)).addSecs(i * 600));
    const qint64 late = add("晚间提醒", QDateTime(QDate(2024, 12, 3), QTime(23, 59)));

    QSize maximised = QGuiApplication::primaryScreen()->availableGeometry().size();
    if (maximised.width() < 1280 || maximised.height() < 800)
        maximised = QSize(1920, 1040);  // the offscreen screen is small: a common desktop instead
    {
        Tfrm_Main w;
        InstallTaskCommands(&w);
        // dynamic_cast yields null if the scheduler slot holds any other frame, and the ASSERT
        // stops the test there.
        auto* cal = dynamic_cast<Tfram_Scheduler*>(w.Frame(Tfrm_Main::FrameScheduler));
        ASSERT_NE(cal, nullptr);
        w.setWindowState(Qt::WindowNoState);
        // Two passes, first at the design size and then at the large size. The same window is
        // resized rather than rebuilt, so the view state left by the first pass is where the
        // second begins.
        for (const QSize size : {QSize(1024, 738), maximised}) {
            // A label such as "1024x738" used in the failure messages and in the screenshot names.
            const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
            w.resize(size);
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            w.dxnvbrMain->setCurrentIndex(3);
            TSchedulerView* v = cal->cxScheduler1;
            // One text line's height in the view's font, the least height allowed for the late
            // event's box below.
            const int lh = v->fontMetrics().height();
            for (int mode = 0; mode < 3; ++mode) {
                // Items 0, 1 and 2 of the radio group select the day, week and month view, in the
                // same order as names[] below.
                w.cxRadioGroup4->SetItemIndex(mode);
                // The day view is moved to 3 December, the day of the late event.
                if (mode == 0)
                    cal->ShowDayView(QDate(2024, 12, 3));
                // Showing fewer navigator months lays the frame out once more.
                for (int i = 0; i < 3; ++i) {
                    // Three rounds of posted events followed by other events give each deferred
                    // relayout its chance to run before anything is measured.
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                }
                const std::string where = at + " mode " + std::to_string(mode);
                // Header lines: whole parts only (one too wide for the column is elided alone).
                for (const QDate& d : v->Days()) {
                    // Header lines are checked only in the day and week views. In month mode the
                    // loop ends at once.
                    if (mode == 2)
                        break;
                    // DayHeader is the full header text. Its space-separated parts are the only
                    // whole words a drawn header line may contain.
                    const QStringList parts = cal->DayHeader(d).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    const QStringList lines = v->HeaderLines(d);
                    EXPECT_FALSE(lines.isEmpty()) << where;
                    EXPECT_LE(lines.size(), 3) << where;
                    for (const QString& line : lines)
                        for (const QString& token : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                            const bool whole = parts.contains(token);
                            // An elided token ends in U+2026 and has at least one other character,
                            // so a lone ellipsis counts as neither whole nor elided.
                            const bool elided = token.endsWith(QChar(0x2026)) && token.size() > 1;
                            EXPECT_TRUE(whole || elided) << where << " " << d.toString().toStdString() << ": "
                                                         << token.toStdString() << " of " << line.toStdString();
                        }
                }
                // The week view shows each title whole on a line of its own box.
                if (mode == 1)
                    for (qint64 id : visits) {
                        // EventLines gives the text lines drawn in the event's box. At least one
                        // of them must contain the whole title.
                        const QStringList lines = v->EventLines(id);
                        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                                [](const QString& l) { return l.contains(QStringLiteral("拜访客户")); }))
                            << where << ": " << lines.join(QLatin1Char('|')).toStdString();
                    }
                static const char* const names[] = {"day", "week", "month"};
                const std::string shot = "calendar-" + std::string(names[mode]) + "-" + at;
                save(w, shot.c_str());
                if (mode != 2) {
                    // Scrolling to the bottom brings the last hours of the day into view before
                    // the late event is measured.
                    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
                    QCoreApplication::processEvents();
                    const QRect r = v->EventRect(late);
                    ASSERT_TRUE(r.isValid()) << where;
                    // The box must be at least one text line plus 2 pixels tall, for example 18
                    // when lh is 16, even though only one minute of the event lies before
                    // midnight.
                    EXPECT_GE(r.height(), lh + 2) << where;
                    // The box may end no lower than the day's end and no lower than the viewport,
                    // although its 50 minutes run into the next day.
                    EXPECT_LE(r.bottom(), v->DayEndY()) << where;
                    EXPECT_LE(r.bottom(), v->viewport()->height()) << where;
                    ASSERT_FALSE(v->EventLines(late).isEmpty()) << where;
                    // The first drawn line begins with either the title's first character or the
                    // start time.
                    EXPECT_TRUE(v->EventLines(late).first().startsWith(QStringLiteral("晚")) ||
                                v->EventLines(late).first().startsWith(QStringLiteral("23:59")))
                        << where << ": " << v->EventLines(late).join(QLatin1Char('|')).toStdString();
                } else {
                    // A cell lists the events that start on its day: the one at 23:59 stays in
                    // its own cell and leaves the next day's lines to that day's events.
                    EXPECT_TRUE(v->DayRect(QDate(2024, 12, 3)).contains(v->EventRect(late))) << where;
                    // The cell of 4 December must hold that day's visit, visits[2], and no part of
                    // the late event.
                    const QRect next = v->DayRect(QDate(2024, 12, 4));
                    EXPECT_TRUE(next.contains(v->EventRect(visits[2]))) << where;
                    // Samples every second pixel row down the middle of the 4 December cell. None
                    // of them may hit the late event.
                    for (int y = next.top(); y <= next.bottom(); y += 2)
                        EXPECT_NE(v->EventAt(QPoint(next.center().x(), y)), late) << where << " y " << y;
                    for (const QDate& d : v->Days()) {
                        QRect label, lunar;
                        // CellTextRects fills label and lunar as out-parameters. An invalid lunar
                        // rect means the day has no lunar text, and then only the label is
                        // checked.
                        v->CellTextRects(d, label, lunar);
                        const QRect cell = v->DayRect(d);
                        EXPECT_TRUE(cell.contains(label)) << where << " " << d.toString().toStdString();
                        if (!lunar.isValid())
                            continue;
                        EXPECT_TRUE(cell.contains(lunar)) << where << " " << d.toString().toStdString();
                        EXPECT_FALSE(label.intersects(lunar)) << where << " " << d.toString().toStdString();
                    }
                }
                // The grid below shows a good part of a day's occurrences.
                const int rows = cal->cxGrid2->viewport()->height() / std::max(1, cal->cxGrid2->verticalHeader()->defaultSectionSize());
                EXPECT_GE(rows, 8) << where;
                if (mode != 2)
                    save(w, (shot + "-late").c_str());
                // Scrolled back to the top so the next mode starts from the same position.
                v->verticalScrollBar()->setValue(v->verticalScrollBar()->minimum());
            }
        }
    }
    // The fixed clock and the responder are cleared so that later tests see neither.
    SetTaskClock({});
    SetShowMsgResponder({});
}

} // namespace
