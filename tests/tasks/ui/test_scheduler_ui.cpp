// The calendar frame offscreen with the clock set: views, navigator selection, grid, holiday
// list, menus and actions over a small fixture.
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendSms.h"
#include "tasks/Holidays.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/Scheduler.h"
#include "tasks/ui/TaskGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QMenu>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Parses "yyyy-MM-dd". Text that does not match gives an invalid QDate.
QDate D(const char* s)
{
    return QDate::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd"));
}

// The clock is fixed at Wednesday 2024-03-20 10:00, so the week shown is Monday 03-18 to Sunday
// 03-24. Message boxes are recorded and answered with answer, which a test may set to OK or Cancel
// before acting.
class SchedulerFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        now = QDateTime(D("2024-03-20"), QTime(10, 0));
        SetTaskClock([this] { return now; });
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return answer;
        });
        // Series 1 (sent by hand) over three days, series 2 done, series 3 an on-screen
        // reminder, and one old row.
        a = add(1, "拜访客户", "2024-03-19 09:00", 2, false, 0xFF0000);
        b = add(1, "拜访客户", "2024-03-20 09:00", 2, false, 0xFF0000);
        c = add(1, "拜访客户", "2024-03-21 09:00", 2, false, 0xFF0000);
        done = add(2, "已发通知", "2024-03-20 14:00", 1, true, 0x00FF00);
        screen = add(3, "开会", "2024-03-22 15:00", 3, false, 0);
        old = add(4, "旧事", "2024-03-10 08:00", 3, false, 0);
        // A type 41 holiday on 03-21. It appears in that day's header and in the holiday list.
        exec(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(41,'公司日','03-21')"));
        frame = std::make_unique<Tfram_Scheduler>();
        frame->resize(1100, 800);
        frame->show();
        // The events are loaded before the week view is shown, so every test starts with them
        // placed.
        frame->AddEvent();
        frame->ShowWeekView(now.date());
    }
    void TearDown() override
    {
        // The frame is destroyed while the hooks are still set. Then every global hook is cleared,
        // so no lambda capturing this fixture outlives it.
        frame.reset();
        SetErrorLogSink({});
        SetShowMsgResponder({});
        SetDialogHook({});
        SetTaskClock({});
    }
    void exec(const QString& sql, const QVariantList& v = {}) { fx.exec(sql, v); }
    // Each occurrence lasts 3000 s. For "2024-03-19 09:00", FStart is 09:00:00 and FFinish is
    // 09:50:00. FtaskCompDate and FTaskBeTime get the date and time parts, and FSendOnecCount
    // holds the series number. Values are bound by position in column order.
    qint64 add(int series, const char* title, const char* start, int type, bool comp, unsigned color)
    {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(start), QStringLiteral("yyyy-MM-dd HH:mm"));
        QSqlQuery q(fx.db());
        q.prepare(QStringLiteral("insert into TTaskInfo(FTaskTitle,FTaskCon,FTaskComp,FtaskCompDate,FTaskType,FTaskBeTime,"
                                 "FSendOnecCount,FStart,FFinish,FLabelColor) values(?,?,?,?,?,?,?,?,?,?)"));
        const QVariantList v{QString::fromUtf8(title), QStringLiteral("内容"), comp,
                             t.date().toString(QStringLiteral("yyyy-MM-dd")), type, t.time().toString(QStringLiteral("HH:mm")),
                             series, t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             t.addSecs(3000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), color};
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(i, v[i]);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }
    // The where text is pasted into the SQL as given, e.g. "1=1" counts every row.
    int rows(const QString& where) const
    {
        return fx.scalar(QStringLiteral("select count(*) from TTaskInfo where ") + where).toInt();
    }
    // Rows are read as "title@date" and sorted, so comparisons do not depend on the grid's row
    // order.
    QStringList gridTitles() const
    {
        QStringList t;
        for (int r = 0; r < frame->cxGrid2->RowCount(); ++r)
            t << frame->cxGrid2->Model()->index(r, tgTitle).data().toString() + QLatin1Char('@')
                     + frame->cxGrid2->Model()->index(r, tgDate).data().toString();
        t.sort();
        return t;
    }
    // Returns "date=caption" in the list's current order, which the sort test relies on.
    QStringList listItems() const
    {
        QStringList t;
        for (const THolidayItem& i : frame->cxListView1->Items())
            t << i.Date + QLatin1Char('=') + i.Caption;
        return t;
    }
    void clickEvent(qint64 id, Qt::MouseButton button = Qt::LeftButton)
    {
        // An event not placed in the current view has an invalid rectangle, so the helper fails
        // before clicking.
        const QRect r = frame->cxScheduler1->EventRect(id);
        ASSERT_TRUE(r.isValid()) << id;
        QTest::mouseClick(frame->cxScheduler1->viewport(), button, {}, r.center());
    }
    void clickDay(const QDate& d, Qt::KeyboardModifiers mods = {})
    {
        TNavMonth* m = nullptr;
        // The navigator shows three months. The one showing d's month is used, comparing the month
        // only.
        for (int i = 0; i < 3; ++i)
            if (frame->cxDateNavigator->Month(i)->monthShown() == d.month())
                m = frame->cxDateNavigator->Month(i);
        ASSERT_NE(m, nullptr);
        const QRect r = m->DateRect(d);
        ASSERT_TRUE(r.isValid());
        // Checks that DateAt maps the cell centre back to d before clicking, so a wrong hit shows
        // up as a geometry failure rather than a wrong selection.
        ASSERT_EQ(m->DateAt(r.center()), d);
        QTest::mouseClick(m->GridView()->viewport(), Qt::LeftButton, mods, r.center());
    }
    struct TMenu {
        bool edit, comp, run;
    };
    TMenu menu1()
    {
        frame->PopupMenu1Popup();
        return {frame->Menu1[Tfram_Scheduler::eEdit]->isEnabled(), frame->Menu1[Tfram_Scheduler::eComp]->isEnabled(),
                frame->Menu1[Tfram_Scheduler::eRun]->isEnabled()};
    }

    TempHome home;
    FixtureDb fx{home};
    QDateTime now;
    QList<TMsgRecord> msgs;
    int answer = mrOk;
    qint64 a = 0, b = 0, c = 0, done = 0, screen = 0, old = 0;
    std::unique_ptr<Tfram_Scheduler> frame;
};
} // namespace

TEST_F(SchedulerFrame, WeekViewShowsTheWeekWithTheDayHeaders)
{
    EXPECT_EQ(frame->cxScheduler1->Kind(), TSchedulerView::WeekView);
    ASSERT_EQ(frame->cxScheduler1->Days().size(), 7);
    EXPECT_EQ(frame->cxScheduler1->Days().first(), D("2024-03-18"));
    // The 03-21 header ends with the fixture's holiday name. The selection starts at the work
    // start hour.
    EXPECT_EQ(frame->DayHeader(D("2024-03-20")), QStringLiteral("03月20日 二月十一 春分 "));
    EXPECT_EQ(frame->DayHeader(D("2024-03-21")), QStringLiteral("03月21日 二月十二 公司日"));
    EXPECT_EQ(frame->cxScheduler1->SelectedTime(), QTime(TSchedulerView::WorkStartHour, 0));
    // Every occurrence of the week is placed; the old one is not in this week.
    for (qint64 id : {a, b, c, done, screen})
        EXPECT_TRUE(frame->cxScheduler1->EventRect(id).isValid()) << id;
    EXPECT_FALSE(frame->cxScheduler1->EventRect(old).isValid());
    // The event is painted in its label colour.
    const QRect r = frame->cxScheduler1->EventRect(done);
    const QImage img = frame->cxScheduler1->viewport()->grab().toImage();
    // A pixel 3 px inside the bottom-right corner of the completed event must be its label colour
    // 0x00FF00.
    EXPECT_EQ(img.pixelColor(r.right() - 3, r.bottom() - 3), QColor(0x00, 0xFF, 0x00));
}

TEST_F(SchedulerFrame, PaintingNeedsNoDatabaseAndAFailedReadKeepsThePlainDate)
{
    QStringList log;
    SetErrorLogSink([&](const QString& m) { log << m; });
    // Closing the database forces every later read to fail.
    fx.close();
    // Drawn from what was read for the range: nothing fails while the database is gone.
    frame->cxScheduler1->viewport()->grab();
    frame->cxDateNavigator->grab();
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(frame->DayHeader(D("2024-03-21")), QStringLiteral("03月21日 二月十二 公司日"));
    // A range change with the database gone: plain dates.
    frame->ShowWeekView(D("2024-03-27"));
    // The driver's words, then the handler's line.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("Tfram_Scheduler.GetHoliday Error ")));
    EXPECT_EQ(frame->DayHeader(D("2024-03-27")), PlainDayHeaderText(D("2024-03-27")));
    frame->cxScheduler1->viewport()->grab();
    EXPECT_EQ(log.size(), 2);
    SetErrorLogSink({});
}

TEST_F(SchedulerFrame, HolidayManagerClosingRereadsTheHolidays)
{
    // The holidays were read at setup, so the new one is only seen after the cache is dropped. A
    // date without a holiday gives an empty string.
    exec(QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate) values(41,'新节','03-22')"));
    EXPECT_EQ(frame->GetHoliday(D("2024-03-22")), QString());
    DropHolidayCache();
    EXPECT_EQ(frame->GetHoliday(D("2024-03-22")), QStringLiteral("新节"));
}

TEST_F(SchedulerFrame, MonthModeShowsWholeWeeksWithTheRangeSelected)
{
    // The range 03-20 to 04-19 is padded to whole weeks, Monday 03-18 to Sunday 04-21. The
    // navigator keeps the exact range.
    frame->ShowMonthView(now.date(), now.date().addDays(30));
    EXPECT_EQ(frame->cxScheduler1->Kind(), TSchedulerView::WeeksView);
    EXPECT_EQ(frame->cxScheduler1->Days().first(), D("2024-03-18"));
    EXPECT_EQ(frame->cxScheduler1->Days().last(), D("2024-04-21"));
    EXPECT_EQ(frame->cxDateNavigator->First(), now.date());
    EXPECT_EQ(frame->cxDateNavigator->Last(), now.date().addDays(30));
    EXPECT_TRUE(frame->cxScheduler1->EventRect(screen).isValid());
    EXPECT_EQ(frame->cxScheduler1->DateAt(frame->cxScheduler1->DayRect(D("2024-04-01")).center()), D("2024-04-01"));

    // A cell lists what it holds room for; the rest is only counted.
    QList<qint64> many;
    // Twelve occurrences on 03-27 at 08:00 through 19:00 in series 9, with the hour zero-padded to
    // two digits. After the reload, the first fits in the day's cell and the last does not.
    for (int i = 0; i < 12; ++i)
        many << add(9, "培训", QStringLiteral("2024-03-27 %1:00").arg(8 + i, 2, 10, QLatin1Char('0')).toLatin1().constData(), 3,
                    false, 0);
    frame->AddEvent();
    EXPECT_TRUE(frame->cxScheduler1->EventRect(many.first()).isValid());
    EXPECT_FALSE(frame->cxScheduler1->EventRect(many.last()).isValid());
    EXPECT_TRUE(frame->cxScheduler1->DayRect(D("2024-03-27")).contains(frame->cxScheduler1->EventRect(many.first())));
}

TEST_F(SchedulerFrame, ThreeDaysSelectedInTheNavigator)
{
    frame->ShowDayView(now.date());
    // A click on 03-19 then a shift-click on 03-21 selects the three days. The day view, grid and
    // holiday list all follow that selection.
    clickDay(D("2024-03-19"));
    clickDay(D("2024-03-21"), Qt::ShiftModifier);
    EXPECT_EQ(frame->cxDateNavigator->First(), D("2024-03-19"));
    EXPECT_EQ(frame->cxDateNavigator->Last(), D("2024-03-21"));
    // The day view shows the three days, the grid their occurrences, the list their holidays.
    EXPECT_EQ(frame->cxScheduler1->Days(), (QList<QDate>{D("2024-03-19"), D("2024-03-20"), D("2024-03-21")}));
    EXPECT_EQ(gridTitles(), (QStringList{QStringLiteral("已发通知@2024-03-20"), QStringLiteral("拜访客户@2024-03-19"),
                                         QStringLiteral("拜访客户@2024-03-20"), QStringLiteral("拜访客户@2024-03-21")}));
    EXPECT_EQ(listItems(), QStringList{QStringLiteral("2024-03-21=公司日")});

    // A drag selects the same way; a plain click goes back to one day.
    TNavMonth* m = frame->cxDateNavigator->Month(0);
    QTest::mousePress(m->GridView()->viewport(), Qt::LeftButton, {}, m->DateRect(D("2024-03-05")).center());
    QTest::mouseMove(m->GridView()->viewport(), m->DateRect(D("2024-03-07")).center());
    QTest::mouseRelease(m->GridView()->viewport(), Qt::LeftButton, {}, m->DateRect(D("2024-03-07")).center());
    EXPECT_EQ(frame->cxDateNavigator->First(), D("2024-03-05"));
    EXPECT_EQ(frame->cxDateNavigator->Last(), D("2024-03-07"));
    clickDay(D("2024-03-22"));
    EXPECT_EQ(frame->cxDateNavigator->First(), D("2024-03-22"));
    EXPECT_EQ(frame->cxDateNavigator->Last(), D("2024-03-22"));
    EXPECT_EQ(gridTitles(), QStringList{QStringLiteral("开会@2024-03-22")});
    EXPECT_TRUE(frame->cxGrid2->NoDataLabel()->isHidden());
    // 03-23 has no occurrences, so the grid's no-data label appears.
    clickDay(D("2024-03-23"));
    EXPECT_FALSE(frame->cxGrid2->NoDataLabel()->isHidden());
}

TEST_F(SchedulerFrame, NavigatorMonthsPageInStep)
{
    // The months start at March, April and May. Paging any one moves all three, so setting the
    // first to 2024-11 carries the third into January 2025.
    TDateNavigator* n = frame->cxDateNavigator;
    EXPECT_EQ(n->Month(0)->monthShown(), 3);
    EXPECT_EQ(n->Month(2)->monthShown(), 5);
    n->Month(1)->showNextMonth();
    EXPECT_EQ(n->Month(0)->monthShown(), 4);
    EXPECT_EQ(n->Month(1)->monthShown(), 5);
    EXPECT_EQ(n->Month(2)->monthShown(), 6);
    n->Month(0)->setCurrentPage(2024, 11);
    EXPECT_EQ(n->Month(2)->yearShown(), 2025);
    EXPECT_EQ(n->Month(2)->monthShown(), 1);
}

TEST_F(SchedulerFrame, CalendarMenuRulesByFocusSelectionTypeAndCompletion)
{
    // Each case right-clicks an event, or the empty day 03-24, and then reads the menu. A
    // completed event disables edit, complete and run. An on-screen reminder disables only run.
    // New, delete and clear stay enabled in every case.
    struct {
        const char* what;
        qint64 id;
        bool edit, comp, run;
    } cases[] = {
        {"by hand, open", b, true, true, true},
        {"completed", done, false, false, false},
        {"on screen", screen, true, true, false},
        {"empty area", 0, false, false, false},
    };
    for (const auto& r : cases) {
        if (r.id)
            clickEvent(r.id, Qt::RightButton);
        else
            QTest::mouseClick(frame->cxScheduler1->viewport(), Qt::RightButton, {},
                              frame->cxScheduler1->DayRect(D("2024-03-24")).center());
        const TMenu m = menu1();
        EXPECT_EQ(m.edit, r.edit) << r.what;
        EXPECT_EQ(m.comp, r.comp) << r.what;
        EXPECT_EQ(m.run, r.run) << r.what;
        EXPECT_EQ(frame->EventSelected(), r.id != 0) << r.what;
        EXPECT_TRUE(frame->Menu1[Tfram_Scheduler::eNew]->isEnabled());
        EXPECT_TRUE(frame->Menu1[Tfram_Scheduler::eDel]->isEnabled());
        EXPECT_TRUE(frame->Menu1[Tfram_Scheduler::eClear]->isEnabled());
    }
    // "删除任务" on an empty area does nothing.
    frame->Menu1[Tfram_Scheduler::eDel]->trigger();
    EXPECT_EQ(rows(QStringLiteral("1=1")), 6);

    // With the grid focused the event counts as not selected.
    clickEvent(b);
    // The window is activated first so the grid can take focus, and the wait lets the focus change
    // arrive. With the grid focused, the clicked event no longer counts as selected.
    frame->activateWindow();
    frame->cxGrid2->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->cxGrid2->hasFocus(); }));
    const TMenu m = menu1();
    EXPECT_FALSE(m.edit || m.comp || m.run);
    EXPECT_FALSE(frame->EventSelected());
}

TEST_F(SchedulerFrame, GridMenuRules)
{
    // 03-20 holds b and done, so the grid has two rows. Each state reads as three digits for edit,
    // complete and run.
    frame->OpenTaskQuery(DayTaskQuery(D("2024-03-20")));
    auto state = [&] {
        frame->PopupMenu2Popup();
        return QString::number(frame->Menu2[Tfram_Scheduler::eEdit]->isEnabled())
               + QString::number(frame->Menu2[Tfram_Scheduler::eComp]->isEnabled())
               + QString::number(frame->Menu2[Tfram_Scheduler::eRun]->isEnabled());
    };
    EXPECT_EQ(state(), QStringLiteral("000"));  // no current row
    for (int r = 0; r < frame->cxGrid2->RowCount(); ++r) {
        frame->cxGrid2->setCurrentIndex(frame->cxGrid2->Model()->index(r, tgTitle));
        const bool isDone = frame->cxGrid2->CurrentTaskId() == done;
        EXPECT_EQ(state(), isDone ? QStringLiteral("000") : QStringLiteral("111")) << r;
    }
    // Completed shows as a tick, not as a number.
    for (int r = 0; r < frame->cxGrid2->RowCount(); ++r) {
        // The completion column gives no display value, only a check state: checked for done,
        // unchecked otherwise.
        const QModelIndex i = frame->cxGrid2->Model()->index(r, tgComp);
        EXPECT_FALSE(i.data().isValid());
        const bool isDone = frame->cxGrid2->Model()->index(r, tgId).data().toLongLong() == done;
        EXPECT_EQ(i.data(Qt::CheckStateRole).toInt(), isDone ? Qt::Checked : Qt::Unchecked);
    }
}

TEST_F(SchedulerFrame, ActionsChangeTheOccurrences)
{
    // Run: the send form with the occurrence's stored text and numbers, the row not completed.
    exec(QStringLiteral("update TTaskInfo set FRevSmsCon=' 明天见 ',FRevSmsType=2,FRevPhone=? where FTaskID=?"),
         {QStringLiteral("13800000001\r\n13800000002\r\n"), b});
    QString title, sent;
    SetDialogHook([&](QDialog& d) {
        if (auto* w = qobject_cast<Tfrm_AddTask*>(&d))
            title = w->cxTextEdit1->text();
        if (auto* f = qobject_cast<Tfrm_SendSms*>(&d)) {
            QStringList rows;
            const QAbstractItemModel* m = f->CheckListBox1->model();
            for (int i = 0; i < m->rowCount(); ++i)
                rows << m->index(i, 0).data().toString();
            sent = f->cxMemo2->toPlainText() + QLatin1Char(':') + rows.join(QLatin1Char(','));
        }
        return int(QDialog::Rejected);
    });
    clickEvent(b, Qt::RightButton);
    frame->PopupMenu1Popup();
    ASSERT_TRUE(frame->Menu1[Tfram_Scheduler::eRun]->isEnabled());
    frame->Menu1[Tfram_Scheduler::eRun]->trigger();
    EXPECT_EQ(sent, QStringLiteral("明天见:13800000001,13800000002"));
    EXPECT_EQ(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {b}).toInt(), 0);

    // Delete: the whole series of the selected event, then the events are reloaded.
    clickEvent(c, Qt::RightButton);
    frame->PopupMenu1Popup();
    frame->Menu1[Tfram_Scheduler::eDel]->trigger();
    EXPECT_EQ(rows(QStringLiteral("FSendOnecCount=1")), 0);
    EXPECT_EQ(rows(QStringLiteral("1=1")), 3);
    EXPECT_EQ(frame->Events().IndexOf(a), -1);
    EXPECT_EQ(frame->Events().Count(), 3);

    // Complete from the grid: the row is marked, the event keeps its flag until the next reload.
    frame->OpenTaskQuery(DayTaskQuery(D("2024-03-22")));
    frame->cxGrid2->setCurrentIndex(frame->cxGrid2->Model()->index(0, tgTitle));
    frame->PopupMenu2Popup();
    frame->Menu2[Tfram_Scheduler::eComp]->trigger();
    EXPECT_EQ(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {screen}).toInt(), 1);
    EXPECT_FALSE(frame->Events().At(frame->Events().IndexOf(screen)).TaskComp);
    frame->AddEvent();
    EXPECT_TRUE(frame->Events().At(frame->Events().IndexOf(screen)).TaskComp);

    // Edit: the wizard in edit mode for the id, then a reload.
    exec(QStringLiteral("delete from TTaskInfo where FTaskID=?"), {old});
    frame->EditEvent(screen);
    EXPECT_EQ(title, QStringLiteral("开会"));
    EXPECT_EQ(frame->Events().IndexOf(old), -1);
}

TEST_F(SchedulerFrame, ClearingTheHistoryAsksAndKeepsToday)
{
    // With Cancel, the confirmation is shown once and no row is deleted.
    answer = mrCancel;
    frame->Menu1[Tfram_Scheduler::eClear]->trigger();
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, QStringLiteral("您确定要清空历史任务吗？"));
    EXPECT_EQ(msgs[0].type, int(mtConfirmation));
    EXPECT_EQ(msgs[0].buttons, int(mbOKCancel));
    EXPECT_EQ(rows(QStringLiteral("1=1")), 6);
    answer = mrOk;
    // With OK, rows dated before today go (a on 03-19, old on 03-10). b and done on 03-20, plus c
    // and screen, remain, so four rows and four events.
    frame->Menu2[Tfram_Scheduler::eClear]->trigger();
    EXPECT_EQ(rows(QStringLiteral("FtaskCompDate<'2024-03-20'")), 0);
    EXPECT_EQ(rows(QStringLiteral("FtaskCompDate='2024-03-20'")), 2);
    EXPECT_EQ(frame->Events().Count(), 4);
}

TEST_F(SchedulerFrame, HolidayListSortsByTheClickedColumn)
{
    // Sorting works on these four items only, independent of the database.
    frame->SetHolidayItems({{QStringLiteral("b节"), QStringLiteral("2024-01-02")},
                            {QStringLiteral("A节"), QStringLiteral("2024-01-03")},
                            {QStringLiteral("a节"), QStringLiteral("2024-01-01")},
                            {QStringLiteral("C节"), QStringLiteral("2024-01-04")}});
    auto order = [&](int column) {
        QStringList s;
        for (const THolidayItem& i : frame->cxListView1->Items())
            s << (column == 0 ? i.Caption : i.Date.right(2));
        return s.join(QLatin1Char(' '));
    };
    QHeaderView* h = frame->cxListView1->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, h->height() / 2));
    // The first header click sorts descending and ignores case. A and a tie, and their order is
    // left as it was.
    EXPECT_EQ(order(0), QStringLiteral("C节 b节 A节 a节"));  // first click descending, case ignored
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, h->height() / 2));
    EXPECT_EQ(order(0), QStringLiteral("A节 a节 b节 C节"));
    // The date column sorts descending too: 04, 03, 02, 01.
    frame->cxListView1->ColumnClick(1);
    EXPECT_EQ(order(1), QStringLiteral("04 03 02 01"));
}
