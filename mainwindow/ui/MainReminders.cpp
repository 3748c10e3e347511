// Tfrm_Main: the reminder jobs, the task and calendar panes and the holiday lists.
#include "mainwindow/ui/Main.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/Hourglass.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/Reminders.h"
#include "mainwindow/WakeJobs.h"
#include "mainwindow/ui/SmsFolderTree.h"
#include "mainwindow/ui/BirthHintChType.h"
#include "mainwindow/ui/RadioGroup.h"
#include "mainwindow/ui/SlideNotice.h"
#include "messaging/ui/SendSms.h"
#include "tasks/TaskClock.h"

#include <QPointer>
#include <QToolBox>

namespace {
// Gives null when the task slot holds no frame, or holds one that does not implement
// ITaskListFrame; the callers in this file check for null before using it.
ITaskListFrame* taskFrame(const Tfrm_Main* w)
{
    return dynamic_cast<ITaskListFrame*>(w->Frame(Tfrm_Main::FrameTask));
}
// Gives null when the scheduler slot holds no frame, or holds one that does not implement
// ISchedulerFrame.
ISchedulerFrame* schedulerFrame(const Tfrm_Main* w)
{
    return dynamic_cast<ISchedulerFrame*>(w->Frame(Tfrm_Main::FrameScheduler));
}
} // namespace

// Fills the two job functions the timers run and connects both popups, the four radio groups and
// the pane signal, each wrapped in Guarded under its own name. It uses MSNPopUp1, MSNPopUp2 and
// cxRadioGroup1 to 4, so it must run after those are built, or their connections are not made.
void Tfrm_Main::installReminderJobs()
{
    // The start-up notices run in this order: owed task reminders, then birthdays (only when
    // BirthdayHint is set), then the user-defined date notices, then today's holidays.
    WakeJob = [this] {
        // Task reminders an earlier run owes: stored and sent now, or named while they wait.
        Guarded("Tfrm_Main.ShowOwedWakes", [&] { RunOwedWakes(MainJobHooks(this), true); });
        if (SystemSettings.BirthdayHint)
            ShowBirthdayWake();
        ShowDefineWake();
        HolidayWake();
    };
    TaskJob = [this] { TaskTimerTimer(); };
    // Each call of Db() asks MainDb() again instead of keeping one handle it got earlier.
    dueTasks_.Db = [] { return MainDb(); };

    connect(MSNPopUp1, &TMSNPopUp::NoticeURLClick, this, [this](const QString& link, const QVariant& data) {
        Guarded("Tfrm_Main.MSNPopUp1URLClick", [&] { MSNPopUp1URLClick(link, data); });
    });
    connect(MSNPopUp2, &TMSNPopUp::URLClick, this,
            [this](const QString& link) { Guarded("Tfrm_Main.MSNPopUp2URLClick", [&] { MSNPopUp2URLClick(link); }); });
    // Clicking the birthday popup itself, not its link, also frees the recipient list it was built
    // from.
    connect(MSNPopUp2, &TMSNPopUp::Click, this, [] { MainState().BirthdayRecipients.Clear(); });

    connect(cxRadioGroup1, &TRadioGroup::PropertiesChange, this, [this] {
        Guarded("Tfrm_Main.cxRadioGroup1PropertiesChange", [&] { cxRadioGroup1PropertiesChange(); });
    });
    connect(cxRadioGroup2, &TRadioGroup::PropertiesChange, this, [this] {
        Guarded("Tfrm_Main.cxRadioGroup2PropertiesChange", [&] { cxRadioGroup2PropertiesChange(); });
    });
    connect(cxRadioGroup3, &TRadioGroup::PropertiesChange, this, [this] {
        Guarded("Tfrm_Main.cxRadioGroup3PropertiesChange", [&] { cxRadioGroup3PropertiesChange(); });
    });
    connect(cxRadioGroup4, &TRadioGroup::PropertiesChange, this, [this] {
        Guarded("Tfrm_Main.cxRadioGroup4PropertiesChange", [&] { cxRadioGroup4PropertiesChange(); });
    });
    // Only panes 2 (tasks) and 3 (calendar) get handlers here; this connection ignores panes 0 and
    // 1.
    connect(this, &Tfrm_Main::PaneClicked, this, [this](int pane) {
        if (pane == 2)
            Guarded("Tfrm_Main.dxnvbrMainGroup1Click", [&] { dxnvbrMainGroup1Click(); });
        else if (pane == 3)
            Guarded("Tfrm_Main.dxnvbrMainGroup2Click", [&] { dxnvbrMainGroup2Click(); });
    });
    // The refresh hook is stored in TaskLaunchers(), outside the window, so it holds a QPointer
    // and does nothing once the window has been destroyed.
    QPointer<Tfrm_Main> self(this);
    TaskLaunchers().RefreshTaskFilter = [self] {
        if (self)
            Guarded("Tfrm_Main.cxRadioGroup2PropertiesChange", [&] { self->cxRadioGroup2PropertiesChange(); });
    };
}

// --- start-up notices ----------------------------------------------------------

void Tfrm_Main::ShowBirthdayWake()
{
    Guarded("Tfrm_Main.ShowBirthdayWake", [&] {
        // count is the number of recipients put into the shared list. With none, the list is
        // cleared and no popup appears. Otherwise the count goes to the popup as text, e.g. 3
        // becomes "3", and MSNPopUp2URLClick reads it back with toInt().
        const int count = ReadBirthdayRecipients(MainDb(), TaskNow().date(), MainState().BirthdayRecipients);
        if (count == 0) {
            MainState().BirthdayRecipients.Clear();
            return;
        }
        MSNPopUp2->ShowPopUp(BirthdayNoticeTitle, BirthdayNoticeText(count), QString::number(count));
    });
}

void Tfrm_Main::MSNPopUp2URLClick(const QString& link)
{
    // A link that is not a number gives 0 to the chooser.
    ShowBirthHintChType(link.toInt());
    // Freed whatever the chooser returned.
    MainState().BirthdayRecipients.Clear();
}

void Tfrm_Main::ShowDefineWake()
{
    Guarded("Tfrm_Main.ShowDefineWake", [&] {
        for (const TDefineWakeNotice& n : ReadDefineWakes(MainDb(), TaskNow().date())) {
            // Each date notice gets its own popup. Data packs the contacts as two strings, the
            // lines joined with newlines and the ids with commas. MSNPopUp1URLClick splits them
            // back with SkipEmptyParts, so empty lines or ids are lost on the way.
            TSlideNotice* s = MSNPopUp1->ShowPopUp(n.Title, n.Text, n.Link());
            // Each notice keeps its own contacts.
            s->Data = QVariant(QStringList{n.Lines.join(QLatin1Char('\n')), n.Ids.join(QLatin1Char(','))});
        }
    });
}

void Tfrm_Main::HolidayWake()
{
    Guarded("Tfrm_Main.HolidayWake", [&] {
        // An empty names text means no holiday today, and no popup is shown. The holiday popup
        // gets an empty link and no Data set, which is how MSNPopUp1URLClick tells it apart.
        const QString names = TodayHolidayNames(MainDb(), TaskNow().date());
        if (!names.isEmpty())
            MSNPopUp1->ShowPopUp(HolidayNoticeTitle, HolidayNoticeText(names), QString());
    });
}

// Handles three cases. A "." link is ignored. An empty link with invalid data is the holiday
// notice. Anything else is a date notice: its packed contacts are rebuilt and split into mobile
// and PHS rows and ids for the send form.
void Tfrm_Main::MSNPopUp1URLClick(const QString& link, const QVariant& data)
{
    if (link == QLatin1String("."))
        return;
    if (link.isEmpty() && !data.isValid()) {
        // The holiday notice: the personalised form, recipients to be picked.
        ShowSendSms(3, {}, {});
        return;
    }
    // value() gives an empty string for a missing entry, so data that is not a two-item list gives
    // empty Lines and Ids instead of an out-of-range read.
    const QStringList d = data.toStringList();
    TDefineWakeNotice n;
    n.Lines = d.value(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    n.Ids = d.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const TNoticeRecipients r = SplitNoticeRecipients(n);
    ShowSendSms(3, r.MobileRows, r.PhsRows, r.MobileIds, r.PhsIds);
}

// --- holiday lists ---------------------------------------------------------------

void Tfrm_Main::GetHolidayList(const QString& first, const QString& last, QList<THolidayItem>& view)
{
    // Both texts are trimmed and parsed strictly as yyyy-MM-dd; a text that does not parse becomes
    // an invalid QDate and is passed on as it is. Only std::exception is caught, and view is not
    // cleared here.
    try {
        ReadHolidayList(MainDb(), QDate::fromString(first.trimmed(), QStringLiteral("yyyy-MM-dd")),
                        QDate::fromString(last.trimmed(), QStringLiteral("yyyy-MM-dd")), view);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfrm_Main.GetHolidayList Error ") + QString::fromUtf8(e.what()));
    }
}

int Tfrm_Main::SearchHolidayList(const QString& date, const QList<THolidayItem>& view)
{
    // The :: prefix reaches the free function, which this member of the same name would otherwise
    // hide.
    return ::SearchHolidayList(date, view);
}

QList<THolidayItem> Tfrm_Main::holidayFilter(int item)
{
    QDate first, last;
    // HolidayFilterRange turns the radio item and today into a date range. The range becomes
    // yyyy-MM-dd text because GetHolidayList takes strings.
    HolidayFilterRange(item, TaskNow().date(), first, last);
    QList<THolidayItem> items;
    GetHolidayList(first.toString(QStringLiteral("yyyy-MM-dd")), last.toString(QStringLiteral("yyyy-MM-dd")), items);
    return items;
}

void Tfrm_Main::cxRadioGroup1PropertiesChange()
{
    if (ITaskListFrame* f = taskFrame(this))
        f->SetHolidayItems(holidayFilter(cxRadioGroup1->ItemIndex()));
}

void Tfrm_Main::cxRadioGroup3PropertiesChange()
{
    if (ISchedulerFrame* f = schedulerFrame(this))
        f->SetHolidayItems(holidayFilter(cxRadioGroup3->ItemIndex()));
}

void Tfrm_Main::cxRadioGroup2PropertiesChange()
{
    // Re-runs the task-list query for the filter in cxRadioGroup2, taken relative to today.
    // TaskLaunchers().RefreshTaskFilter also reaches it.
    if (ITaskListFrame* f = taskFrame(this))
        f->OpenTaskQuery(TaskFilterQuery(cxRadioGroup2->ItemIndex(), TaskNow().date()));
}

void Tfrm_Main::cxRadioGroup4PropertiesChange()
{
    ISchedulerFrame* f = schedulerFrame(this);
    if (!f)
        return;
    const QDate today = TaskNow().date();
    // Item 1 shows the week view. Item 2 shows the month view from today to today plus 30 days.
    // Any other index falls back to the day view.
    switch (cxRadioGroup4->ItemIndex()) {
    case 1:
        f->ShowWeekView(today);
        break;
    case 2:
        f->ShowMonthView(today, today.addDays(30));
        break;
    default:
        f->ShowDayView(today);
        break;
    }
}

// Sets the caption and brings the task frame to the front, then refreshes both its holiday list
// and its task query so the pane opens on current data.
void Tfrm_Main::dxnvbrMainGroup1Click()
{
    SetFrameCaption(Frame(FrameTask), LoginState().ServiceInfo);
    BringToFront(FrameTask);
    cxRadioGroup1PropertiesChange();
    cxRadioGroup2PropertiesChange();
}

void Tfrm_Main::dxnvbrMainGroup2Click()
{
    // wait is held until the method returns, covering the holiday reload and the scheduler calls.
    THourglass wait;
    cxRadioGroup3PropertiesChange();
    // The scheduler gets AddEvent, then today's task query, then the day view. Without a scheduler
    // frame, only the caption and bring-to-front steps run.
    if (ISchedulerFrame* f = schedulerFrame(this)) {
        f->AddEvent();
        const QDate today = TaskNow().date();
        f->OpenTaskQuery(DayTaskQuery(today));
        f->ShowDayView(today);
    }
    SetFrameCaption(Frame(FrameScheduler), LoginState().ServiceInfo);
    BringToFront(FrameScheduler);
}

// --- due tasks -------------------------------------------------------------------

void Tfrm_Main::TaskTimerTimer()
{
    // The timer is off while this runs (runJobTimer); the check itself refuses to run twice.
    dueTasks_.ShowTaskWake = TaskLaunchers().ShowTaskWake;
    // ShowTaskWake is copied in before every run, so a launcher set after installReminderJobs is
    // still used.
    dueTasks_.Run();
}
