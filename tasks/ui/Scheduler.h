// pScheduler: the calendar page of the main window (fram_Scheduler1): the painted day, week and
// weeks views over the occurrences of TTaskInfo, the three-month date navigator, the holiday
// list and the grid of the selected days, with the task actions of its two menus.
#pragma once

#include "tasks/Scheduler.h"
#include "tasks/TaskFrames.h"

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>

class QAction;
class QMenu;
class QSplitter;
class QTableView;
class THolidayListView;
class TTaskGrid;
class TDateNavigator;

// One painted area for every view: no widget per event.
class TSchedulerView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum TKind { DayView, WeekView, WeeksView };
    // The working day; Monday to Saturday are work days.
    static constexpr int WorkStartHour = 8;
    static constexpr int WorkEndHour = 18;
    static constexpr int SlotMinutes = 30;

    explicit TSchedulerView(QWidget* parent = nullptr);

    void SetEvents(const TSchedulerEvents* events);
    // Day and week views: one column per day; weeks view: whole weeks, Monday first.
    void SetDays(TKind kind, const QList<QDate>& days);
    TKind Kind() const { return kind_; }
    const QList<QDate>& Days() const { return days_; }

    // The time selection (one slot, or one day cell of the weeks view), scrolled into sight.
    void SelectTime(const QDate& day, const QTime& start);
    QDate SelectedDay() const { return selDay_; }
    QTime SelectedTime() const { return selTime_; }

    // Selected events by task id, in the order they were selected.
    const QList<qint64>& SelectedEvents() const { return selected_; }
    void SelectEvent(qint64 taskId, bool add = false);
    void ClearEventSelection();

    // Hit tests and geometry in viewport coordinates.
    qint64 EventAt(const QPoint& pos) const;
    QRect EventRect(qint64 taskId) const;
    QDate DateAt(const QPoint& pos) const;
    QRect DayRect(const QDate& d) const;

    // Texts of the day headers (day and week views) and of the cells (weeks view).
    std::function<QString(const QDate&)> HeaderText;
    std::function<QString(const QDate&)> CellText;

    // What is drawn, for a look from outside: the header lines of a day column (whole blank-
    // separated parts, a part too wide for the column elided alone), the text lines of an event
    // box in the current view, and in the weeks view the places of a cell's day label and its
    // lunar text.
    QStringList HeaderLines(const QDate& d) const;
    QStringList EventLines(qint64 taskId) const;
    void CellTextRects(const QDate& d, QRect& label, QRect& lunar) const;
    // Viewport y of the end of the day (24:00) in the day and week views.
    int DayEndY() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct TPlaced {
        int Index;
        QRect Rect;
    };
    int headerHeight() const;
    int slotHeight() const;
    int rulerWidth() const;
    int columnWidth() const;
    QRect columnRect(int column) const;
    int timeY(const QTime& t) const;
    QList<TPlaced> placeDay(int column) const;
    QList<TPlaced> placeWeeksCell(const QDate& d) const;
    void paintTimeViews(QPainter& p);
    void paintWeeksView(QPainter& p);
    void paintEventBox(QPainter& p, const TSchedEvent& e, const QRect& r, bool small) const;
    // The text area of an event box (with or without the event image) and the lines that go
    // into it; eventText gives up the image when the title fits only without it.
    QRect eventTextRect(const QRect& r, bool icon) const;
    QStringList eventLines(const TSchedEvent& e, const QRect& text, bool small) const;
    QStringList eventText(const TSchedEvent& e, const QRect& r, bool small, QRect& text) const;
    int lineHeight() const;
    // The day label and lunar text of a weeks cell; the height they take from its top.
    int cellTextHeight(const QDate& d) const;
    QString cellLabel(const QDate& d) const;
    void updateScroll();

    const TSchedulerEvents* events_ = nullptr;
    TKind kind_ = DayView;
    QList<QDate> days_;
    QDate selDay_;
    QTime selTime_;
    QList<qint64> selected_;
    QPixmap icon_;
};

// A month grid of the navigator: season colour, the month number drawn large behind the days,
// holiday dates coloured, and the navigator's selection of several days.
class TNavMonth : public QCalendarWidget {
    Q_OBJECT
public:
    TNavMonth(TDateNavigator* owner, QWidget* parent);
    // Cell of a date of the shown month (viewport coordinates of the grid view); empty when the
    // date is not of that month.
    QRect DateRect(const QDate& d) const;
    QDate DateAt(const QPoint& pos) const;
    QTableView* GridView() const { return view_; }

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    TDateNavigator* owner_;
    QTableView* view_;
};

class TDateNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDateNavigator(QWidget* parent = nullptr);

    // Selects first to last and shows first's month when it is not shown.
    void SetSelection(const QDate& first, const QDate& last);
    QDate First() const { return first_; }
    QDate Last() const { return last_; }
    bool Selected(const QDate& d) const { return d >= first_ && d <= last_; }
    TNavMonth* Month(int i) const { return months_[size_t(i)]; }
    // First shown month.
    void ShowMonth(int year, int month);
    // How many of the three months are shown (1 to 3): the frame shows fewer when it is narrow.
    void SetMonthCount(int n);
    int MonthCount() const { return monthCount_; }
    std::function<bool(const QDate&)> IsHoliday;

signals:
    // The user changed the selection.
    void SelectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pageChanged(int grid, int year, int month);
    void keyboardDate(TNavMonth* m);
    void select(const QDate& a, const QDate& b);
    void repaintMonths();

    std::array<TNavMonth*, 3> months_{};
    QDate first_, last_, anchor_;
    bool dragging_ = false;
    bool paging_ = false;
    bool keyShift_ = false;
    bool quiet_ = false;
    int monthCount_ = 3;
};

class Tfram_Scheduler : public QWidget, public ISchedulerFrame {
    Q_OBJECT
public:
    explicit Tfram_Scheduler(QWidget* parent = nullptr);
    ~Tfram_Scheduler() override;

    // ISchedulerFrame.
    void SetHolidayItems(const QList<THolidayItem>& items) override;
    void AddEvent() override;
    void OpenTaskQuery(const TTaskQuery& query) override;
    void ShowDayView(const QDate& day) override;
    void ShowWeekView(const QDate& day) override;
    void ShowMonthView(const QDate& first, const QDate& last) override;

    // The grid and the holiday list of the navigator's selection.
    void cxScheduler1Click();
    QString GetJieQiZn(const QDate& d) const;
    // The holiday names of a date, from the holidays read for the shown range.
    QString GetHoliday(const QDate& d) const;
    // Header text as drawn: date, lunar day, term and holidays, or the plain date when those fail.
    QString DayHeader(const QDate& d) const;

    void EditEvent(qint64 id);
    void DelEvent(qint64 id);
    void CompEvent(qint64 id);
    void RunEvent(qint64 id);
    void DelHistEvent();

    // Menu openings: set the entries' states (and the event-selected flag).
    void PopupMenu1Popup();
    void PopupMenu2Popup();
    bool EventSelected() const { return eventSelected_; }

    const TSchedulerEvents& Events() const { return events_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

public:

    QWidget* cxGroupBox = nullptr;
    TSchedulerView* cxScheduler1 = nullptr;
    TDateNavigator* cxDateNavigator = nullptr;
    THolidayListView* cxListView1 = nullptr;
    TTaskGrid* cxGrid2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    // Entries of each menu: new, edit, delete, complete, run, clear history.
    enum TEntry { eNew = 0, eEdit, eDel, eComp, eRun, eClear, eCount };
    std::array<QAction*, eCount> Menu1{};
    std::array<QAction*, eCount> Menu2{};

private:
    void applyRules(std::array<QAction*, eCount>& entries, bool has, int taskType, bool taskComp);
    void buildMenu(QMenu* menu, std::array<QAction*, eCount>& entries, bool calendar);
    void menuAction(bool calendar, TEntry entry);
    void navigatorChanged();
    void showRange(TSchedulerView::TKind kind, const QList<QDate>& days);
    void readHolidays();
    void refresh();

    TSchedulerEvents events_;
    QSplitter* split_ = nullptr;
    QSplitter* top_ = nullptr;
    QWidget* controlBox_ = nullptr;
    bool sized_ = false;
    bool fitBox_ = false;  // the navigator's month count changed: the splitter follows
    void fitControlBox();
    bool eventSelected_ = false;
    bool holidaysOk_ = false;
    int holidayListener_ = 0;
};
