/*
 * Shows tasks as calendar events and lets the user pick dates and act on tasks. TSchedulerView
 * draws either time columns for a day or week, or a grid of whole weeks. It lays overlapping
 * events side by side in lanes and maps mouse presses to an event or a time slot. TDateNavigator
 * keeps up to three consecutive TNavMonth calendars on neighbouring pages and holds a date range
 * chosen by click, Shift, drag or keys. Tfram_Scheduler owns the event storage the view reads.
 * Each navigator change reshapes the view and then reloads the task grid and holiday list for the
 * range. The context menus run task actions inside guarded calls and reload afterwards.
 */
#include "tasks/ui/Scheduler.h"

#include "core/Guard.h"
#include "core/Public.h"
#include "core/ui/GroupTitle.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "tasks/ChnCal.h"
#include "tasks/TaskActions.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/AddTask.h"
#include "tasks/ui/RunTask.h"
#include "tasks/ui/HolidayListView.h"
#include "tasks/ui/TaskGrid.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {
// Splits a packed 0xRRGGBB value into its channels and ignores any bits above the low 24;
// 0x00FF8000 gives red 255, green 128, blue 0.
QColor fromRgb(unsigned int c)
{
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

// An occurrence without a chosen colour (0) gets the calendar's own event colour.
QColor eventColor(unsigned int c)
{
    return c == 0 ? QColor(0xE8, 0xF0, 0xFF) : fromRgb(c);
}

// Uses white text on backgrounds whose grey level is below the midpoint 128 and black on lighter
// ones, so titles stay readable on any chosen colour.
QColor textOn(const QColor& back)
{
    return qGray(back.rgb()) < 128 ? Qt::white : Qt::black;
}
} // namespace

// --- TSchedulerView ----------------------------------------------------------------

TSchedulerView::TSchedulerView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("cxScheduler1"));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Only the vertical axis scrolls; the columns always share the viewport width between them, as
    // columnWidth divides it.
    horizontalScrollBar()->setRange(0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Drawn at the top left of an event box only when eventTextRect found room for it.
    icon_ = style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(12, 12);
}

void TSchedulerView::SetEvents(const TSchedulerEvents* events)
{
    // Only the pointer is kept, so the storage must outlive the view. Placement is recomputed from
    // it on every paint and hit test, so there is no cache to invalidate.
    events_ = events;
    viewport()->update();
}

void TSchedulerView::SetDays(TKind kind, const QList<QDate>& days)
{
    kind_ = kind;
    days_ = days;
    // The scroll range depends on the kind: the weeks view has none. It is therefore recomputed
    // before the repaint.
    updateScroll();
    viewport()->update();
}

void TSchedulerView::SelectTime(const QDate& day, const QTime& start)
{
    selDay_ = day;
    selTime_ = start;
    if (kind_ != WeeksView) {
        // timeY is relative to the viewport, so the current scroll value is added back to get the
        // content position. Subtracting the header then brings the chosen time to the top of the
        // visible slots.
        const int y = timeY(start) + verticalScrollBar()->value();  // content position
        verticalScrollBar()->setValue(y - headerHeight());
    }
    viewport()->update();
}

void TSchedulerView::SelectEvent(qint64 taskId, bool add)
{
    // Without add the list is cleared first, so the toggle below always adds the id. With add
    // (Ctrl held), a second press on a selected event removes it.
    if (!add)
        selected_.clear();
    if (selected_.contains(taskId))
        selected_.removeAll(taskId);
    else
        selected_ << taskId;
    viewport()->update();
}

void TSchedulerView::ClearEventSelection()
{
    selected_.clear();
    viewport()->update();
}

// Day headers wrap over three lines: the date, the lunar day and term, the holidays.
int TSchedulerView::headerHeight() const
{
    // With a 16-pixel font this gives 56 pixels in the time views and 24 in the weeks view, which
    // shows only weekday names.
    return (kind_ == WeeksView ? 1 : 3) * fontMetrics().height() + 8;
}

int TSchedulerView::slotHeight() const
{
    return fontMetrics().height() + 6;
}

int TSchedulerView::rulerWidth() const
{
    // The weeks view has no time ruler, so its columns start at x 0.
    return kind_ == WeeksView ? 0 : fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 12;
}

int TSchedulerView::columnWidth() const
{
    // The weeks view always lays out seven columns. The time views split the width among their
    // days, with at least one column so an empty list does not divide by zero. The integer
    // remainder stays unused at the right: 705 pixels less a 45-pixel ruler over 7 days gives 94
    // each and 2 spare.
    const int n = kind_ == WeeksView ? 7 : std::max<int>(1, int(days_.size()));
    return std::max(1, (viewport()->width() - rulerWidth()) / n);
}

QRect TSchedulerView::columnRect(int column) const
{
    const int x = rulerWidth() + column * columnWidth();
    // Columns start below the header, so header clicks never fall into a column.
    return QRect(x, headerHeight(), columnWidth(), viewport()->height() - headerHeight());
}

// Viewport y of a time of day.
int TSchedulerView::timeY(const QTime& t) const
{
    const int minutes = t.hour() * 60 + t.minute();
    // The multiplication comes before the division, so times between slot lines land between them.
    // With 30-minute slots of 20 pixels, 09:15 lies 555 × 20 / 30 = 370 pixels below the day top.
    return headerHeight() - verticalScrollBar()->value() + minutes * slotHeight() / SlotMinutes;
}

void TSchedulerView::updateScroll()
{
    setVerticalScrollBarPolicy(kind_ == WeeksView ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The weeks view never scrolls vertically; its cells divide the viewport height instead.
    if (kind_ == WeeksView) {
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    // The whole day in pixels. When it fits within the page, the range collapses to 0 and the bar
    // hides.
    const int content = 24 * 60 / SlotMinutes * slotHeight();
    const int page = viewport()->height() - headerHeight();
    verticalScrollBar()->setPageStep(std::max(1, page));
    verticalScrollBar()->setSingleStep(slotHeight());
    // The maximum leaves the last page showing the end of the day, not empty space.
    verticalScrollBar()->setRange(0, std::max(0, content - page));
}

void TSchedulerView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The page size depends on the viewport height, so the range must follow each resize.
    updateScroll();
}

void TSchedulerView::scrollContentsBy(int, int)
{
    // Painting reads the scroll value directly, so scrolling only needs a repaint; the default
    // move of the viewport contents is not used.
    viewport()->update();
}

// Events of one day column side by side where they overlap.
QList<TSchedulerView::TPlaced> TSchedulerView::placeDay(int column) const
{
    QList<TPlaced> out;
    if (!events_ || column < 0 || column >= days_.size())
        return out;
    const QDate d = days_.at(column);
    const qint64 dayStart = WallSecs(d, QTime(0, 0)), dayEnd = dayStart + 86400;
    // The cluster loop below treats this list as ordered by start. It closes a cluster at the
    // first event that starts at or after the latest end seen so far.
    const std::vector<int> on = events_->On(d);
    // Keeps boxes 1 pixel clear of the left column line and leaves 4 pixels free on the right.
    const QRect col = columnRect(column).adjusted(1, 0, -4, 0);
    // Every event gets a line of text, even one that starts at the last minute of the day.
    const int minH = lineHeight() + 4;
    // The top and bottom of the whole day in viewport coordinates, used to keep boxes inside the
    // day.
    const int dayTop = timeY(QTime(0, 0)), dayBottom = DayEndY();
    size_t i = 0;
    while (i < on.size()) {
        // One cluster: events that overlap one another, directly or through others.
        size_t j = i;
        qint64 clusterEnd = events_->At(on[i]).FinishSecs;
        // laneEnd holds the end of the last event placed in each lane. lane holds each event's
        // lane index in cluster order, read back when the boxes are built.
        std::vector<qint64> laneEnd;
        std::vector<int> lane;
        for (; j < on.size(); ++j) {
            const TSchedEvent& e = events_->At(on[j]);
            // The first event always opens the cluster. A later one starting exactly at the
            // running end does not overlap and begins the next cluster.
            if (j > i && e.StartSecs >= clusterEnd)
                break;
            // A zero-length event still takes a minute of its lane.
            const qint64 end = std::max(e.FinishSecs, e.StartSecs + 60);
            clusterEnd = std::max(clusterEnd, end);
            // First fit: takes the lowest lane whose last event ended by this start. Events
            // 09:00–10:00 and 09:30–11:00 fill lanes 0 and 1; one from 09:45 opens lane 2, and one
            // from 10:15 reuses lane 0.
            size_t l = 0;
            while (l < laneEnd.size() && laneEnd[l] > e.StartSecs)
                ++l;
            if (l == laneEnd.size())
                laneEnd.push_back(end);
            else
                laneEnd[l] = end;
            lane.push_back(int(l));
        }
        // Every event of a cluster gets the width divided by the cluster's lane count, even one
        // that overlaps fewer others.
        const int lanes = int(laneEnd.size());
        for (size_t k = i; k < j; ++k) {
            const TSchedEvent& e = events_->At(on[k]);
            // An event that began on an earlier day is drawn from midnight.
            const int y1 = timeY(QTime::fromMSecsSinceStartOfDay(int(std::max<qint64>(0, e.StartSecs - dayStart)) * 1000));
            // An event running past midnight is drawn to the bottom of the day rather than beyond
            // it.
            const int y2 = e.FinishSecs >= dayEnd ? dayBottom
                                                  : timeY(QTime::fromMSecsSinceStartOfDay(int(e.FinishSecs - dayStart) * 1000));
            // Both edges use the same fraction formula, so neighbouring boxes meet without gaps. A
            // 200-pixel column with 3 lanes has edges at 0, 66, 133 and 200.
            const int x1 = col.left() + col.width() * lane[k - i] / lanes;
            const int x2 = col.left() + col.width() * (lane[k - i] + 1) / lanes;
            const int h = std::max(minH, y2 - y1);
            // A short event late in the day rises so that it still ends within the day.
            const int top = y1 + h > dayBottom ? std::max(dayTop, dayBottom - h) : y1;
            out << TPlaced{on[k], QRect(x1, top, std::max(1, x2 - x1), h)};
        }
        // The next cluster begins at the event that broke this one.
        i = j;
    }
    return out;
}

QRect TSchedulerView::DayRect(const QDate& d) const
{
    const int i = int(days_.indexOf(d));
    // Days outside the shown list have no rectangle; callers test for an invalid one.
    if (i < 0)
        return QRect();
    if (kind_ != WeeksView)
        return columnRect(i);
    // The number of week rows, rounded up: 35 days give 5 and 36 give 6. Each row gets an equal
    // share of the height below the header.
    const int rows = std::max(1, int((days_.size() + 6) / 7));
    const int top = headerHeight();
    const int h = (viewport()->height() - top) / rows;
    // Index i maps to column i mod 7 and row i div 7. The weekday header assumes the list begins
    // on a Monday, as the frame builds it from the monday CoveringWeeks returns.
    return QRect((i % 7) * columnWidth(), top + (i / 7) * h, columnWidth(), h);
}

QList<TSchedulerView::TPlaced> TSchedulerView::placeWeeksCell(const QDate& d) const
{
    QList<TPlaced> out;
    if (!events_)
        return out;
    const QRect cell = DayRect(d);
    // Each event takes one text line plus 2 pixels.
    const int line = fontMetrics().height() + 2;
    // Events start below the day label and lunar text, whose height depends on whether the lunar
    // text had to wrap.
    int y = cell.top() + cellTextHeight(d) + 2;
    // The same StartingOn list is counted in paintWeeksView for the hidden total, so both agree on
    // what belongs to the cell.
    const std::vector<int> on = events_->StartingOn(d);
    for (size_t k = 0; k < on.size(); ++k) {
        const int i = on[k];
        // The last line is kept for the count of the rest when not all fit.
        const int room = k + 1 < on.size() ? 2 * line : line;
        if (y + room > cell.bottom())
            break;
        // The box is one pixel shorter than the line, so stacked boxes keep a gap.
        out << TPlaced{i, QRect(cell.left() + 2, y, cell.width() - 4, line - 1)};
        y += line;
    }
    return out;
}

qint64 TSchedulerView::EventAt(const QPoint& pos) const
{
    // 0 stands for no event; mousePressEvent and the menus treat it that way.
    if (!events_)
        return 0;
    if (kind_ == WeeksView) {
        const QDate d = DateAt(pos);
        // In the weeks view only the placed boxes of the cell under the point can be hit; hidden
        // events cannot.
        for (const TPlaced& p : placeWeeksCell(d))
            if (p.Rect.contains(pos))
                return events_->At(p.Index).TaskID;
        return 0;
    }
    if (pos.y() < headerHeight())
        return 0;
    for (int c = 0; c < days_.size(); ++c) {
        if (!columnRect(c).contains(pos))
            continue;
        const QList<TPlaced> placed = placeDay(c);
        // Searched from last to first. Where boxes overlap, as lifted or minimum-height boxes can,
        // the later one, which paints on top, wins.
        for (auto it = placed.crbegin(); it != placed.crend(); ++it)
            if (it->Rect.contains(pos))
                return events_->At(it->Index).TaskID;
    }
    return 0;
}

QRect TSchedulerView::EventRect(qint64 taskId) const
{
    // Returns the first box found for the id. It is invalid when the event is on no shown day or
    // did not fit in its weeks cell.
    if (!events_)
        return QRect();
    if (kind_ == WeeksView) {
        for (const QDate& d : days_)
            for (const TPlaced& p : placeWeeksCell(d))
                if (events_->At(p.Index).TaskID == taskId)
                    return p.Rect;
        return QRect();
    }
    for (int c = 0; c < days_.size(); ++c)
        for (const TPlaced& p : placeDay(c))
            if (events_->At(p.Index).TaskID == taskId)
                return p.Rect;
    return QRect();
}

QDate TSchedulerView::DateAt(const QPoint& pos) const
{
    // A linear scan; points in the header, the ruler or the spare right edge give an invalid date.
    for (const QDate& d : days_)
        if (DayRect(d).contains(pos))
            return d;
    return QDate();
}

void TSchedulerView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const qint64 id = EventAt(pos);
    if (id != 0) {
        // A left press selects, and Ctrl toggles. A right press on an already selected event keeps
        // a multiple selection for the context menu; otherwise it selects that event alone.
        if (e->button() == Qt::LeftButton)
            SelectEvent(id, e->modifiers() & Qt::ControlModifier);
        else if (!selected_.contains(id))
            SelectEvent(id);
    } else {
        // A press on empty space drops the event selection and selects the day, and in the time
        // views the slot.
        ClearEventSelection();
        const QDate d = DateAt(pos);
        if (d.isValid()) {
            selDay_ = d;
            if (kind_ != WeeksView) {
                // Content y divided by the slot height snaps down to the slot start. With 20-pixel
                // slots of 30 minutes, content y 375 is slot 18, which is 09:00. The clamp keeps a
                // press below the last slot on that slot instead of the next midnight.
                const int minutes = (pos.y() - headerHeight() + verticalScrollBar()->value()) / slotHeight() * SlotMinutes;
                selTime_ = QTime(0, 0).addSecs(60 * std::clamp(minutes, 0, 24 * 60 - SlotMinutes));
            }
        }
    }
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(e);
    // Only left presses emit Clicked, which the frame uses to reload the grid below. A right press
    // goes on to the context menu without that reload.
    if (e->button() == Qt::LeftButton)
        emit Clicked();
}

void TSchedulerView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    if (kind_ == WeeksView)
        paintWeeksView(p);
    else
        paintTimeViews(p);
}

int TSchedulerView::lineHeight() const
{
    return fontMetrics().height();
}

int TSchedulerView::DayEndY() const
{
    // The viewport y of the midnight that ends the day: the day top plus the full content height.
    return timeY(QTime(0, 0)) + 24 * 60 / SlotMinutes * slotHeight();
}

QRect TSchedulerView::eventTextRect(const QRect& r, bool icon) const
{
    int x = r.left() + 2;
    // Room for the icon is made only when asked and when the box is tall enough to show it.
    // paintEventBox draws the icon exactly when the text starts further right.
    if (icon && r.height() >= icon_.height() + 2)
        x += icon_.width() + 2;
    return QRect(x, r.top() + 1, r.right() - x - 1, r.height() - 2);
}

QStringList TSchedulerView::eventText(const TSchedEvent& e, const QRect& r, bool small, QRect& text) const
{
    // The title whole on one line, or else the most of it.
    const QString caption = e.Caption.trimmed();
    // True when some line holds the trimmed title uncut.
    const auto whole = [&](const QStringList& l) {
        return std::any_of(l.begin(), l.end(), [&](const QString& line) { return line.contains(caption); });
    };
    // First tries the layout with the icon and keeps it when the title shows whole.
    text = eventTextRect(r, true);
    const QStringList lines = eventLines(e, text, small);
    if (whole(lines))
        return lines;
    const QRect bare = eventTextRect(r, false);
    const QStringList without = eventLines(e, bare, small);
    // The icon layout is kept unless dropping the icon makes the title whole or shows more
    // characters. Ten characters shown with the icon against twelve without means the bare layout
    // wins.
    if (!whole(without) && without.join(QString()).size() <= lines.join(QString()).size())
        return lines;
    // The text rectangle goes back to the caller, so it draws the lines where they were measured
    // and knows to skip the icon.
    text = bare;
    return without;
}

namespace {
// The text broken between characters over at most rows lines of the width; the last line
// elided when the rest does not fit. fits says whether all of it went in.
QStringList wrapText(const QFontMetrics& fm, QString rest, int width, int rows, bool* fits)
{
    QStringList lines;
    rest = rest.trimmed();
    while (!rest.isEmpty() && lines.size() < rows) {
        // The rest fits whole on this line, so nothing is left over.
        if (fm.horizontalAdvance(rest) <= width) {
            lines << rest;
            rest.clear();
            break;
        }
        // The last allowed row takes all that remains, elided at the right.
        if (lines.size() + 1 == rows) {
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Takes the longest prefix that fits, but at least one character even when that one is
        // wider than the width, so the loop always advances.
        int n = 1;
        while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width)
            ++n;
        lines << rest.left(n);
        rest = rest.mid(n);
    }
    if (fits)
        *fits = rest.isEmpty() && (lines.isEmpty() || !lines.last().endsWith(QChar(0x2026)));
    return lines;
}
} // namespace

// The time views put "HH:mm title" on one line when it fits, else the time above the title, or
// the title alone over the box when the title needs every line (the ruler tells the time).
QStringList TSchedulerView::eventLines(const TSchedEvent& e, const QRect& text, bool small) const
{
    const QFontMetrics fm = fontMetrics();
    const int w = text.width();
    // A box narrower than one "M" shows no text at all.
    if (w < fm.horizontalAdvance(u'M'))
        return {};
    // Whole lines that fit the height, at least one even in a box shorter than a line.
    const int rows = std::max(1, text.height() / lineHeight());
    // Weeks view cells show the title alone on one elided line, with no time.
    if (small)
        return {fm.elidedText(e.Caption, Qt::ElideRight, w)};
    const QString time = e.Start().toString(QStringLiteral("HH:mm"));
    const QString one = time + QLatin1Char(' ') + e.Caption;
    if (fm.horizontalAdvance(one) <= w)
        return {one};
    // The time goes above the title only when the title then fits completely in the remaining
    // rows.
    if (rows >= 2 && fm.horizontalAdvance(time) <= w) {
        bool fits = false;
        const QStringList caption = wrapText(fm, e.Caption, w, rows - 1, &fits);
        if (fits)
            return QStringList{time} + caption;
    }
    // Otherwise the title fills every row alone, elided on the last row if needed.
    return wrapText(fm, e.Caption, w, rows, nullptr);
}

void TSchedulerView::paintEventBox(QPainter& p, const TSchedEvent& e, const QRect& r, bool small) const
{
    const QColor back = eventColor(e.LabelColor);
    const bool sel = selected_.contains(e.TaskID);
    p.fillRect(r, back);
    // Selected boxes get the highlight colour as their border, and a second inner border when
    // wider than 4 pixels. Others get a darker shade of their fill.
    p.setPen(sel ? palette().color(QPalette::Highlight) : back.darker(150));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (sel && r.width() > 4)
        p.drawRect(r.adjusted(1, 1, -2, -2));
    QRect text;
    const QStringList lines = eventText(e, r, small, text);
    // The icon is drawn only when eventText kept the layout that leaves room for it.
    if (text.left() > r.left() + 2)
        p.drawPixmap(r.left() + 2, r.top() + 2, icon_);
    p.setPen(textOn(back));
    const int lh = lineHeight();
    // Each line in the time views gets one line height. The single line of a weeks view box gets
    // the full text height and is centred in it.
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(text.left(), text.top() + i * lh, text.width(), std::max(lh, small ? text.height() : lh)),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
}

// Gives the text a box shows, laid out exactly as paintEventBox does. It is empty when the id is
// not stored or has no box in the current view.
QStringList TSchedulerView::EventLines(qint64 taskId) const
{
    if (!events_)
        return {};
    const int i = events_->IndexOf(taskId);
    const QRect r = EventRect(taskId);
    if (i < 0 || !r.isValid())
        return {};
    QRect text;
    return eventText(events_->At(i), r, kind_ == WeeksView, text);
}

QStringList TSchedulerView::HeaderLines(const QDate& d) const
{
    const QFontMetrics fm = fontMetrics();
    // The width matches the drawing rectangle, which keeps 3 pixels clear on each side.
    const int w = columnWidth() - 6;
    const int maxLines = kind_ == WeeksView ? 1 : 3;
    // The frame sets HeaderText to DayHeader; without it the plain header text is used.
    const QString text = HeaderText ? HeaderText(d) : PlainDayHeaderText(d);
    // Lines are made of whole parts (date, lunar day, term, holidays): never broken inside one.
    QStringList lines;
    QString cur;
    bool cut = false;
    // Greedy: parts join the current line while it fits. A single part wider than w still becomes
    // its own line and is elided below.
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = cur.isEmpty() ? part : cur + QLatin1Char(' ') + part;
        if (fm.horizontalAdvance(joined) <= w) {
            cur = joined;
            continue;
        }
        if (!cur.isEmpty())
            lines << cur;
        cur = part;
        // With three lines allowed and four parts that each fit alone but not in pairs, lines are
        // the first three parts and the fourth sets cut, so the third line gains the ellipsis.
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
    }
    if (!cut && !cur.isEmpty())
        lines << cur;
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        cut = true;
    }
    // Elides any single part too wide for the column.
    for (QString& l : lines)
        l = fm.elidedText(l, Qt::ElideRight, w);
    // More than the header holds: the last line says so.
    if (cut && !lines.isEmpty() && !lines.last().endsWith(QChar(0x2026)))
        lines.last() = fm.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, w);
    return lines;
}

QString TSchedulerView::cellLabel(const QDate& d) const
{
    // The 1st of each month and the first cell shown get month and day, so each month's start is
    // marked; other days get only the number. A grid that starts on the 27th of March shows
    // "3月27日", then 28 to 31, then "4月1日".
    return d.day() == 1 || (!days_.isEmpty() && d == days_.first()) ? d.toString(QStringLiteral("M月d日"))
                                                                      : QString::number(d.day());
}

// The day label at the top left; the lunar text centred at the top, 3 pixels in from the top and
// the right, moved to the right when the label is in its way and to a second line when the cell
// is too narrow for both.
void TSchedulerView::CellTextRects(const QDate& d, QRect& label, QRect& lunar) const
{
    const QFontMetrics fm = fontMetrics();
    const QRect cell = DayRect(d);
    const int lh = lineHeight();
    label = QRect(cell.left() + 3, cell.top() + 3, fm.horizontalAdvance(cellLabel(d)), lh);
    const QString text = CellText ? CellText(d) : QString();
    if (text.isEmpty() || !cell.isValid()) {
        lunar = QRect();
        return;
    }
    // The width is capped to the cell less 3 pixels on each side, and the text is elided to it
    // when drawn.
    const int w = std::min(fm.horizontalAdvance(text), cell.width() - 6);
    const int gap = 4;
    int x = cell.center().x() - w / 2;
    // In a 100-pixel cell at x 0 with the label ending at 20: 40-pixel text stays centred at 29,
    // 70-pixel text moves right to 26, and 80-pixel text goes to the second line at 16.
    if (x < label.right() + gap)
        x = cell.right() - 3 - w;
    int y = cell.top() + 3;
    if (x < label.right() + gap)
        y += lh;
    lunar = QRect(x, y, w, lh);
}

int TSchedulerView::cellTextHeight(const QDate& d) const
{
    QRect label, lunar;
    CellTextRects(d, label, lunar);
    const QRect cell = DayRect(d);
    // The distance from the cell top to the lower of the label and lunar bottoms; placeWeeksCell
    // starts the events just below it.
    return std::max(label.bottom(), lunar.isValid() ? lunar.bottom() : label.bottom()) - cell.top() + 1;
}

void TSchedulerView::paintTimeViews(QPainter& p)
{
    const QPalette pal = palette();
    const int hh = headerHeight(), sh = slotHeight(), rw = rulerWidth();
    // Fills for working hours, for the other hours, and the slot line colour.
    const QColor work(0xFF, 0xFF, 0xF4), rest(0xF0, 0xE9, 0xC8), line(0xD8, 0xD0, 0xA8);
    // Day columns: working hours of Monday to Saturday lighter.
    for (int c = 0; c < days_.size(); ++c) {
        const QRect col = columnRect(c);
        p.fillRect(col, rest);
        // Qt numbers weekdays from Monday 1 to Sunday 7, so only Sundays stay fully in the darker
        // fill.
        if (days_.at(c).dayOfWeek() <= 6) {
            const int y1 = timeY(QTime(WorkStartHour, 0)), y2 = timeY(QTime(WorkEndHour, 0));
            // Intersected with the column so scrolled-away hours do not paint over the header.
            p.fillRect(QRect(col.left(), y1, col.width(), y2 - y1).intersected(col), work);
        }
        // The selected slot is marked in the selected day's column; QTime() from the month views
        // gives no mark.
        if (days_.at(c) == selDay_ && selTime_.isValid()) {
            const int y = timeY(selTime_);
            p.fillRect(QRect(col.left(), y, col.width(), sh).intersected(col), pal.color(QPalette::Highlight).lighter(160));
        }
    }
    // Slot lines and the time ruler.
    p.fillRect(QRect(0, hh, rw, viewport()->height() - hh), pal.window());
    const int slotCount = 24 * 60 / SlotMinutes;
    // The loop runs up to and including the line at the end of the day. Lines above the header or
    // below the viewport are skipped.
    for (int s = 0; s <= slotCount; ++s) {
        const int y = hh - verticalScrollBar()->value() + s * sh;
        if (y < hh || y > viewport()->height())
            continue;
        p.setPen(line);
        p.drawLine(rw, y, viewport()->width(), y);
        // Hour labels appear every 60 / SlotMinutes slots, and not at the final midnight.
        if (s % (60 / SlotMinutes) == 0 && s < slotCount) {
            p.setPen(pal.color(QPalette::WindowText));
            p.drawText(QRect(0, y, rw - 4, sh), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("%1:00").arg(s * SlotMinutes / 60, 2, 10, QLatin1Char('0')));
        }
    }
    // One more line than days, so the right edge of the last column is drawn too.
    for (int c = 0; c <= days_.size(); ++c) {
        const int x = rw + c * columnWidth();
        p.setPen(line.darker(120));
        p.drawLine(x, hh, x, viewport()->height());
    }
    // Events.
    p.save();
    // The clip keeps boxes out of the ruler. Events are drawn before the headers, so a box
    // reaching up is covered by the header.
    p.setClipRect(QRect(rw, hh, viewport()->width() - rw, viewport()->height() - hh));
    for (int c = 0; c < days_.size(); ++c)
        for (const TPlaced& pl : placeDay(c))
            if (pl.Rect.bottom() >= hh && pl.Rect.top() <= viewport()->height())
                paintEventBox(p, events_->At(pl.Index), pl.Rect, false);
    p.restore();
    // Day headers.
    p.fillRect(QRect(0, 0, viewport()->width(), hh), pal.button());
    for (int c = 0; c < days_.size(); ++c) {
        const QRect r(rw + c * columnWidth(), 0, columnWidth(), hh);
        const QDate d = days_.at(c);
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // Today's header is drawn in the highlight colour.
        p.setPen(d == TaskNow().date() ? pal.color(QPalette::Highlight) : pal.color(QPalette::ButtonText));
        const QStringList lines = HeaderLines(d);
        const int lh = lineHeight();
        // Centres however many header lines HeaderLines produced.
        int y = r.top() + (r.height() - int(lines.size()) * lh) / 2;
        for (const QString& l : lines) {
            p.drawText(QRect(r.left() + 3, y, r.width() - 6, lh), Qt::AlignHCenter | Qt::AlignVCenter, l);
            y += lh;
        }
    }
}

void TSchedulerView::paintWeeksView(QPainter& p)
{
    const QPalette pal = palette();
    const int hh = headerHeight();
    static const char* const names[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
    p.fillRect(QRect(0, 0, viewport()->width(), hh), pal.button());
    // Seven fixed weekday names, Monday first, matching the column order of DayRect.
    for (int c = 0; c < 7; ++c) {
        const QRect r(c * columnWidth(), 0, columnWidth(), hh);
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8(names[c]));
    }
    const QDate today = TaskNow().date();
    for (const QDate& d : days_) {
        const QRect cell = DayRect(d);
        const bool sel = d == selDay_;
        // The cell's own background first.
        p.fillRect(cell, sel ? pal.color(QPalette::Highlight) : (d.dayOfWeek() == 7 ? QColor(0xF4, 0xF4, 0xF4) : pal.color(QPalette::Base)));
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        const QColor text = sel ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        // Today's label uses the highlight colour unless the cell is selected, where that colour
        // would not show.
        p.setPen(d == today && !sel ? pal.color(QPalette::Highlight) : text);
        QRect labelRect, lunarRect;
        CellTextRects(d, labelRect, lunarRect);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, cellLabel(d));
        p.setBrush(Qt::NoBrush);
        p.setPen(text);
        // No lunar text is drawn when CellTextRects found no text or no cell.
        if (lunarRect.isValid())
            p.drawText(lunarRect, Qt::AlignLeft | Qt::AlignVCenter,
                       fontMetrics().elidedText(CellText(d), Qt::ElideRight, lunarRect.width()));
        const QList<TPlaced> placed = placeWeeksCell(d);
        for (const TPlaced& pl : placed)
            paintEventBox(p, events_->At(pl.Index), pl.Rect, true);
        // More than the cell holds: say how many are not shown.
        const int hidden = events_ ? int(events_->StartingOn(d).size()) - int(placed.size()) : 0;
        if (hidden > 0) {
            p.setPen(text);
            p.drawText(cell.adjusted(3, 0, -3, -1), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("还有%1项").arg(hidden));
        }
    }
}

// --- date navigator ------------------------------------------------------------------

TNavMonth::TNavMonth(TDateNavigator* owner, QWidget* parent) : QCalendarWidget(parent), owner_(owner)
{
    // Chinese day names, weeks starting Monday and no week numbers.
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setFirstDayOfWeek(Qt::Monday);
    setVerticalHeaderFormat(NoVerticalHeader);
    setHorizontalHeaderFormat(SingleLetterDayNames);
    setGridVisible(false);
    setDateEditEnabled(false);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    setFont(f);
    // The table view inside QCalendarWidget, found by Qt's internal object name. Without it,
    // DateRect and DateAt return invalid values, paintCell skips the large month number and the
    // navigator installs no filters.
    view_ = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
}

QRect TNavMonth::DateRect(const QDate& d) const
{
    if (!view_ || d.year() != yearShown() || d.month() != monthShown())
        return QRect();
    QAbstractItemModel* m = view_->model();
    // Row 0 holds the day names, so the day 1 searched for is in a later row. Scanning from the
    // top finds this month's 1 before the next month's 1 in the last rows.
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(r, c).data().toInt() == 1 && r > 0) {
                // Day d lies d − 1 cells after day 1. With day 1 in row 1, column 2, day 10 gives
                // k = 11: row 2, column 4.
                const int k = (d.day() - 1) + c;
                return view_->visualRect(m->index(r + k / 7, k % 7));
            }
    return QRect();
}

QDate TNavMonth::DateAt(const QPoint& pos) const
{
    if (!view_)
        return QDate();
    const QModelIndex at = view_->indexAt(pos);
    if (!at.isValid())
        return QDate();
    QAbstractItemModel* m = view_->model();
    for (int r = 1; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(r, c).data().toInt() == 1) {
                // The offset from the cell of day 1. With day 1 in row 1, column 2, a press at row
                // 3, column 0 is 12 days on, the 13th.
                const QDate d = QDate(yearShown(), monthShown(), 1).addDays((at.row() - r) * 7 + at.column() - c);
                // Days of the neighbouring months count as no date, so eventFilter lets Qt page on
                // them.
                return d.month() == monthShown() ? d : QDate();
            }
    return QDate();
}

void TNavMonth::paintCell(QPainter* p, const QRect& rect, QDate date) const
{
    const int month = monthShown();
    const bool inMonth = date.month() == month && date.year() == yearShown();
    p->save();
    // Every cell, in or out of the month, gets the season colour of the shown month.
    p->fillRect(rect, fromRgb(SeasonColor(month)));
    // The month number over the whole area of the days, behind them.
    if (view_) {
        const int top = view_->rowViewportPosition(1);
        const QRect area(0, top, view_->viewport()->width(), view_->viewport()->height() - top);
        QFont f = p->font();
        f.setPixelSize(std::max(1, area.height()));
        f.setBold(true);
        p->setFont(f);
        p->setClipRect(rect);
        p->setPen(fromRgb(MonthNumberColor(month)));
        p->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QString::number(month));
        p->setClipping(false);
        p->setFont(font());
    }
    // The selection comes from the owner's range and marks only days of the shown month.
    const bool sel = inMonth && owner_->Selected(date);
    if (sel)
        p->fillRect(rect.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
    QColor text = palette().color(QPalette::Text);
    QFont f = font();
    // Days of other months are greyed; selected days use the highlighted text colour; holidays
    // turn red and bold.
    if (!inMonth) {
        text = palette().color(QPalette::Disabled, QPalette::Text);
    } else if (sel) {
        text = palette().color(QPalette::HighlightedText);
    } else if (owner_->IsHoliday && owner_->IsHoliday(date)) {
        text = Qt::red;
        f.setBold(true);
    }
    // Holidays stay bold even when selected, where they are not red.
    if (inMonth && owner_->IsHoliday && owner_->IsHoliday(date))
        f.setBold(true);
    p->setFont(f);
    p->setPen(text);
    // Today gets a dark red frame inside the cell.
    if (inMonth && date == TaskNow().date()) {
        p->setPen(QColor(0xC0, 0x00, 0x00));
        p->drawRect(rect.adjusted(1, 1, -2, -2));
        p->setPen(text);
    }
    p->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    p->restore();
}

TDateNavigator::TDateNavigator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cxDateNavigator"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        auto* m = new TNavMonth(this, this);
        m->setObjectName(QStringLiteral("cxDateNavigatorMonth%1").arg(i + 1));
        months_[size_t(i)] = m;
        h->addWidget(m);
        // Paging any grid realigns the others around it, keeping the three months consecutive.
        connect(m, &QCalendarWidget::currentPageChanged, this, [this, i](int y, int mo) { pageChanged(i, y, mo); });
        // Qt's selectionChanged comes from keys and from setSelectedDate; keyboardDate filters out
        // the latter.
        connect(m, &QCalendarWidget::selectionChanged, this, [this, m] { keyboardDate(m); });
        if (m->GridView()) {
            // Mouse events arrive at the viewport and keys at the view itself, so both are
            // filtered.
            m->GridView()->viewport()->installEventFilter(this);
            m->GridView()->installEventFilter(this);
        }
    }
    const QDate today = TaskNow().date();
    // The selection starts as today alone, with the anchor on it.
    first_ = last_ = anchor_ = today;
    ShowMonth(today.year(), today.month());
}

void TDateNavigator::ShowMonth(int year, int month)
{
    // setCurrentPage may already emit currentPageChanged, but pageChanged is called anyway in case
    // the page did not change.
    months_[0]->setCurrentPage(year, month);
    pageChanged(0, year, month);
}

void TDateNavigator::SetMonthCount(int n)
{
    // Three grids always exist; the count only hides those above n.
    n = std::clamp(n, 1, 3);
    if (n == monthCount_)
        return;
    monthCount_ = n;
    for (int i = 0; i < 3; ++i)
        months_[size_t(i)]->setVisible(i < n);
}

void TDateNavigator::pageChanged(int grid, int year, int month)
{
    // setCurrentPage on the other grids emits currentPageChanged again; paging_ stops that
    // re-entry.
    if (paging_)
        return;
    paging_ = true;
    // The first month is the grid's month less its index: grid 2 paged to March makes the grids
    // January, February and March.
    const QDate base = QDate(year, month, 1).addMonths(-grid);
    for (int i = 0; i < 3; ++i) {
        const QDate d = base.addMonths(i);
        if (months_[size_t(i)]->yearShown() != d.year() || months_[size_t(i)]->monthShown() != d.month())
            months_[size_t(i)]->setCurrentPage(d.year(), d.month());
    }
    paging_ = false;
    // Repaints the day cells, since paintCell reads the selection from the navigator.
    repaintMonths();
}

void TDateNavigator::SetSelection(const QDate& first, const QDate& last)
{
    // Normalised, so the arguments may come in either order. The anchor goes to the earlier end.
    first_ = std::min(first, last);
    last_ = std::max(first, last);
    anchor_ = first_;
    const QDate shown0(months_[0]->yearShown(), months_[0]->monthShown(), 1);
    // Pages only when the first day is outside the visible months, so a range already on screen
    // does not move.
    if (first_ < shown0 || first_ >= shown0.addMonths(monthCount_))
        ShowMonth(first_.year(), first_.month());
    repaintMonths();
}

void TDateNavigator::select(const QDate& a, const QDate& b)
{
    // Changes only the range: no paging and no signal.
    first_ = std::min(a, b);
    last_ = std::max(a, b);
    repaintMonths();
}

void TDateNavigator::repaintMonths()
{
    for (TNavMonth* m : months_)
        if (m->GridView())
            m->GridView()->viewport()->update();
}

// Keys move Qt's own date; Shift extends the selection from its anchor.
void TDateNavigator::keyboardDate(TNavMonth* m)
{
    // quiet_ covers the programmatic setSelectedDate at mouse release; dragging_ covers the
    // changes Qt makes during a drag.
    if (quiet_ || dragging_)
        return;
    const QDate d = m->selectedDate();
    // Without Shift, a key move restarts the range at the new date.
    if (!keyShift_)
        anchor_ = d;
    select(anchor_, d);
    emit SelectionChanged();
}

bool TDateNavigator::eventFilter(QObject* watched, QEvent* event)
{
    TNavMonth* m = nullptr;
    for (TNavMonth* x : months_)
        if (x->GridView() && (watched == x->GridView()->viewport() || watched == x->GridView()))
            m = x;
    if (!m)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Shift is read from key events, because selectionChanged carries no modifiers.
        keyShift_ = static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier;
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QDate d = m->DateAt(me->position().toPoint());
        if (me->button() != Qt::LeftButton || !d.isValid())
            return false;  // a day of another month pages as usual
        // Shift with a press extends the range from the old anchor.
        if (!(me->modifiers() & Qt::ShiftModifier))
            anchor_ = d;
        dragging_ = true;
        // Keys after the press then go to the grid the user pressed in.
        m->GridView()->setFocus();
        select(anchor_, d);
        // Consumed, so Qt neither selects nor pages on the press.
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_)
            return false;
        const QDate d = m->DateAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Moving over another month's days or outside the grid keeps the last range.
        if (d.isValid())
            select(anchor_, d);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return false;
        dragging_ = false;
        // Keeps Qt's own date in step, so keys go on from the clicked day.
        quiet_ = true;
        // The moving end of the range: last_ when dragged forward, first_ when dragged back, since
        // the anchor stays one end.
        m->setSelectedDate(last_ == anchor_ ? first_ : last_);
        quiet_ = false;
        // A drag emits one SelectionChanged, at release.
        emit SelectionChanged();
        return true;
    default:
        return false;
    }
}

// --- Tfram_Scheduler ------------------------------------------------------------------

Tfram_Scheduler::Tfram_Scheduler(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fram_Scheduler1"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(this);
    box->setAlignment(Qt::AlignRight);
    KeepGroupTitleWhole(box);
    cxGroupBox = box;
    outer->addWidget(box);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(2, 2, 2, 2);
    auto* split = new QSplitter(Qt::Vertical, box);
    split->setObjectName(QStringLiteral("cxSplitter1"));
    split_ = split;
    v->addWidget(split);

    auto* top = new QSplitter(Qt::Horizontal, split);
    top_ = top;
    cxScheduler1 = new TSchedulerView(top);
    // The view reads the frame's own storage. AddEvent refills it in place, so the pointer stays
    // valid.
    cxScheduler1->SetEvents(&events_);
    cxScheduler1->HeaderText = [this](const QDate& d) { return DayHeader(d); };
    // Weeks view cells take their top line from WeeksCellText.
    cxScheduler1->CellText = [](const QDate& d) { return WeeksCellText(d); };
    auto* controlBox = new QWidget(top);
    controlBox_ = controlBox;
    // The views take the width the navigator leaves.
    controlBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* cv = new QVBoxLayout(controlBox);
    cv->setContentsMargins(0, 0, 0, 0);
    cxDateNavigator = new TDateNavigator(controlBox);
    // Navigator days are bold and red wherever the holiday cache has a name for them.
    cxDateNavigator->IsHoliday = [this](const QDate& d) { return !GetHoliday(d).isEmpty(); };
    cv->addWidget(cxDateNavigator);
    cxListView1 = new THolidayListView(controlBox);
    cv->addWidget(cxListView1, 1);
    top->addWidget(cxScheduler1);
    top->addWidget(controlBox);
    // The views take the spare width and cannot be collapsed; the navigator keeps its preferred
    // width.
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 0);
    top->setCollapsible(0, false);

    cxGrid2 = new TTaskGrid(split);
    split->addWidget(top);
    split->addWidget(cxGrid2);
    // Height is shared 3 : 2 on later resizes. showEvent sets the first sizes.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setCollapsible(0, false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // Both menus have the same entries. The flag passed on tells menuAction whether to act on the
    // calendar selection or the grid row.
    buildMenu(PopupMenu1, Menu1, true);
    buildMenu(PopupMenu2, Menu2, false);

    connect(cxScheduler1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Guarded("Tfram_Scheduler.PopupMenu1Popup", [&] { PopupMenu1Popup(); });
        // The menu pops up after the guarded update, whatever its outcome.
        PopupMenu1->popup(cxScheduler1->viewport()->mapToGlobal(pos));
    });
    connect(cxGrid2, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Guarded("Tfram_Scheduler.PopupMenu2Popup", [&] { PopupMenu2Popup(); });
        PopupMenu2->popup(cxGrid2->viewport()->mapToGlobal(pos));
    });
    connect(cxScheduler1, &TSchedulerView::Clicked, this,
            [this] { Guarded("Tfram_Scheduler.cxScheduler1Click", [&] { cxScheduler1Click(); }); });
    // Navigator changes first reshape the view and then reload the grid and holiday list, under
    // one guard name.
    connect(cxDateNavigator, &TDateNavigator::SelectionChanged, this, [this] {
        Guarded("Tfram_Scheduler.cxScheduler1Click", [&] {
            navigatorChanged();
            cxScheduler1Click();
        });
    });
    // A change to the holiday cache reloads it and repaints the view and the navigator months. The
    // destructor removes the listener, since the callback captures this.
    holidayListener_ = AddHolidayCacheListener([this] {
        readHolidays();
        cxScheduler1->viewport()->update();
        for (int i = 0; i < 3; ++i)
            cxDateNavigator->Month(i)->update();
    });
    // The frame opens on today's day view.
    ShowDayView(TaskNow().date());
}

// The views keep most of the width: the navigator shows as many of its months as fit in
// two fifths of the frame.
void Tfram_Scheduler::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int month = std::max(1, cxDateNavigator->Month(0)->sizeHint().width() + 2);
    const int before = cxDateNavigator->MonthCount();
    // A 1000-pixel frame with 180-pixel months gets 400 / 180 = 2 months.
    cxDateNavigator->SetMonthCount(width() * 2 / 5 / month);
    // Stays set until fitControlBox manages to apply it, so a width change made before the first
    // show is not lost.
    fitBox_ = fitBox_ || cxDateNavigator->MonthCount() != before;
    fitControlBox();
}

// The splitter keeps its sizes: the width the navigator gives up goes to the views (once the
// splitter has its own width, after the frame is first shown).
void Tfram_Scheduler::fitControlBox()
{
    if (!fitBox_)
        return;
    const int box = controlBox_->sizeHint().width();
    const QList<int> sizes = top_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Before the frame is shown, or while the splitter is narrower than the box, nothing changes
    // and the flag stays for the next try.
    if (!top_->isVisible() || total <= box)
        return;
    fitBox_ = false;
    // A total of 900 with a 380-pixel box gives the views 520.
    top_->setSizes({total - box, box});
}

// The grid below gets two fifths of the height at the first show; the splitter moves it after.
void Tfram_Scheduler::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    fitControlBox();
    // Sizes are set once, at the first show where the splitter has a height.
    if (sized_ || split_->height() <= 0)
        return;
    sized_ = true;
    const int h = split_->height();
    // A height of 500 gives 300 to the views and 200 to the grid.
    split_->setSizes({h - h * 2 / 5, h * 2 / 5});
}

Tfram_Scheduler::~Tfram_Scheduler()
{
    RemoveHolidayCacheListener(holidayListener_);
}

void Tfram_Scheduler::buildMenu(QMenu* menu, std::array<QAction*, eCount>& entries, bool calendar)
{
    // Captions follow TEntry order; they are indexed by the entry value.
    static const char* const captions[eCount] = {"新建任务", "编辑任务", "删除任务", "标记完成", "执行任务", "清空历史任务"};
    for (int i = 0; i < eCount; ++i) {
        // Separators form the groups new, edit and delete, complete and run, then clear.
        if (i == eEdit || i == eComp || i == eClear)
            menu->addSeparator();
        entries[size_t(i)] = menu->addAction(QString::fromUtf8(captions[i]));
        const auto entry = TEntry(i);
        // Each action carries its menu and entry into menuAction.
        connect(entries[size_t(i)], &QAction::triggered, this, [this, calendar, entry] { menuAction(calendar, entry); });
    }
}

// Without an occurrence to act on, the entries bound to one are off.
void Tfram_Scheduler::applyRules(std::array<QAction*, eCount>& entries, bool has, int taskType, bool taskComp)
{
    // New, delete and clear are not set here and stay enabled. menuAction returns without acting
    // when delete has nothing to delete.
    const TTaskMenuState s = has ? TaskMenuRules(taskType, taskComp) : TTaskMenuState{};
    entries[eEdit]->setEnabled(s.Edit);
    entries[eComp]->setEnabled(s.Complete);
    entries[eRun]->setEnabled(s.Run);
}

void Tfram_Scheduler::PopupMenu1Popup()
{
    const QList<qint64>& sel = cxScheduler1->SelectedEvents();
    // Only the first selected event drives the rules and the actions.
    const int i = sel.isEmpty() ? -1 : events_.IndexOf(sel.first());
    // Remembered for menuAction. When the grid has focus, the calendar menu's entries for an
    // occurrence do nothing.
    eventSelected_ = !cxGrid2->hasFocus() && i >= 0;
    applyRules(Menu1, eventSelected_, eventSelected_ ? events_.At(i).TaskType : 0, eventSelected_ && events_.At(i).TaskComp);
}

void Tfram_Scheduler::PopupMenu2Popup()
{
    // The grid menu follows the grid's current row.
    const bool row = cxGrid2->HasCurrentRow();
    applyRules(Menu2, row, row ? cxGrid2->CurrentTaskType() : 0, row && cxGrid2->CurrentTaskComp());
}

void Tfram_Scheduler::menuAction(bool calendar, TEntry entry)
{
    // The guard name follows the menu and the entry; row 0 is the calendar menu.
    static const char* const handlers[2][eCount] = {
        {"Tfram_Scheduler.N7Click", "Tfram_Scheduler.N8Click", "Tfram_Scheduler.N9Click", "Tfram_Scheduler.N10Click",
         "Tfram_Scheduler.N11Click", "Tfram_Scheduler.N12Click"},
        {"Tfram_Scheduler.MenuItem1Click", "Tfram_Scheduler.MenuItem2Click", "Tfram_Scheduler.MenuItem3Click",
         "Tfram_Scheduler.MenuItem4Click", "Tfram_Scheduler.MenuItem5Click", "Tfram_Scheduler.MenuItem6Click"}};
    Guarded(handlers[calendar ? 0 : 1][entry], [&] {
        if (entry == eNew) {
            ShowAddTask(1, 0);
            // refresh reloads the storage, the grid and the holiday list after the dialog closes.
            refresh();
            return;
        }
        if (entry == eClear) {
            // History is cleared only after the user confirms.
            if (ShowMsg(ClearHistoryAskText, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) == mrOk)
                DelHistEvent();
            return;
        }
        qint64 id = 0;
        if (calendar) {
            // Needs both the flag set at popup and a current selection; otherwise nothing happens.
            if (!eventSelected_ || cxScheduler1->SelectedEvents().isEmpty())
                return;
            id = cxScheduler1->SelectedEvents().first();
        } else {
            if (!cxGrid2->HasCurrentRow())
                return;
            id = cxGrid2->CurrentTaskId();
        }
        // New and clear have already returned, so the default case is not reached for them.
        switch (entry) {
        case eEdit:
            EditEvent(id);
            break;
        case eDel:
            DelEvent(id);
            break;
        case eComp:
            CompEvent(id);
            break;
        case eRun:
            RunEvent(id);
            break;
        default:
            break;
        }
    });
}

void Tfram_Scheduler::refresh()
{
    // Reloads the calendar storage first, then the grid and holiday list for the navigator's
    // range.
    AddEvent();
    Guarded("Tfram_Scheduler.cxScheduler1Click", [&] { cxScheduler1Click(); });
}

// --- ISchedulerFrame ---------------------------------------------------------------------

void Tfram_Scheduler::SetHolidayItems(const QList<THolidayItem>& items)
{
    cxListView1->SetItems(items);
}

void Tfram_Scheduler::AddEvent()
{
    Guarded("Tfram_Scheduler.AddEvent", [&] {
        // Every reload starts from an empty storage, as the events mirror the table.
        events_.Clear();
        // The old selection holds ids that may no longer exist after the reload.
        cxScheduler1->ClearEventSelection();
        events_.Load(TaskDb());
    });
    // Holidays are reloaded even when the event load failed, since they are read outside that
    // guard.
    readHolidays();
    cxScheduler1->viewport()->update();
}

void Tfram_Scheduler::OpenTaskQuery(const TTaskQuery& query)
{
    Guarded("Tfram_Scheduler.OpenTaskQuery", [&] { cxGrid2->Open(TaskDb(), query); });
}

void Tfram_Scheduler::showRange(TSchedulerView::TKind kind, const QList<QDate>& days)
{
    // Holidays are reread only when the kind or the days change, so presses within the same range
    // do not query again.
    const bool changed = kind != cxScheduler1->Kind() || days != cxScheduler1->Days();
    cxScheduler1->SetDays(kind, days);
    if (changed)
        readHolidays();
}

void Tfram_Scheduler::ShowDayView(const QDate& day)
{
    // The navigator is set first; SetSelection pages it to the day when needed.
    cxDateNavigator->SetSelection(day, day);
    showRange(TSchedulerView::DayView, {day});
    // Scrolls to the start of working hours and marks that slot.
    cxScheduler1->SelectTime(day, QTime(TSchedulerView::WorkStartHour, 0));
}

void Tfram_Scheduler::ShowWeekView(const QDate& day)
{
    QDate monday, sunday;
    // The week view shows Monday to Sunday of the week holding the day.
    CoveringWeeks(day, day, monday, sunday);
    cxDateNavigator->SetSelection(monday, sunday);
    QList<QDate> days;
    for (QDate d = monday; d <= sunday; d = d.addDays(1))
        days << d;
    showRange(TSchedulerView::WeekView, days);
    cxScheduler1->SelectTime(day, QTime(TSchedulerView::WorkStartHour, 0));
}

void Tfram_Scheduler::ShowMonthView(const QDate& first, const QDate& last)
{
    // The navigator keeps the exact range, while the view widens it to whole weeks.
    cxDateNavigator->SetSelection(first, last);
    QDate monday, sunday;
    CoveringWeeks(first, last, monday, sunday);
    QList<QDate> days;
    for (QDate d = monday; d <= sunday; d = d.addDays(1))
        days << d;
    showRange(TSchedulerView::WeeksView, days);
    // An invalid time marks no slot in the weeks view.
    cxScheduler1->SelectTime(first, QTime());
}

// The user's selection in the navigator: the day view shows up to two weeks of days as columns,
// more go to the weeks view; the week view shows the week of the first day.
void Tfram_Scheduler::navigatorChanged()
{
    const QDate first = cxDateNavigator->First(), last = cxDateNavigator->Last();
    QList<QDate> days;
    TSchedulerView::TKind kind = cxScheduler1->Kind();
    // Selecting the 1st to the 15th, 14 days apart, switches to the weeks view; the 1st to the
    // 14th stays as 14 columns. The weeks view is never left here, even when the range shrinks
    // again.
    if (kind == TSchedulerView::DayView && first.daysTo(last) >= 14)
        kind = TSchedulerView::WeeksView;
    QDate from = first, to = last;
    if (kind == TSchedulerView::WeekView)
        CoveringWeeks(first, first, from, to);
    else if (kind == TSchedulerView::WeeksView)
        CoveringWeeks(first, last, from, to);
    for (QDate d = from; d <= to; d = d.addDays(1))
        days << d;
    showRange(kind, days);
    // The selected day follows the first date of the range.
    cxScheduler1->SelectTime(first, kind == TSchedulerView::WeeksView ? QTime() : QTime(TSchedulerView::WorkStartHour, 0));
}

void Tfram_Scheduler::readHolidays()
{
    // Records whether the load succeeded.
    holidaysOk_ = Guarded("Tfram_Scheduler.GetHoliday", [&] { HolidayCache().Load(TaskDb()); });
}

// --- texts ---------------------------------------------------------------------------------

QString Tfram_Scheduler::GetJieQiZn(const QDate& d) const
{
    // The global qualifier reaches the free function of the same name instead of this member.
    return ::GetJieQiZn(d);
}

QString Tfram_Scheduler::GetHoliday(const QDate& d) const
{
    return HolidayCache().Names(d);
}

QString Tfram_Scheduler::DayHeader(const QDate& d) const
{
    QString text;
    // An unloaded cache, or a failure, falls back to the plain header text.
    Guarded("Tfram_Scheduler.cxScheduler1CustomDrawDayHeader", [&] {
        if (HolidayCache().Loaded())
            text = DayHeaderText(d, GetHoliday(d));
    });
    return text.isEmpty() ? PlainDayHeaderText(d) : text;
}

// --- actions ----------------------------------------------------------------------------------

void Tfram_Scheduler::cxScheduler1Click()
{
    const QDate first = cxDateNavigator->First(), last = cxDateNavigator->Last();
    // The grid lists the tasks between the navigator's first and last dates.
    cxGrid2->Open(TaskDb(), RangeTaskQuery(first, last));
    QList<THolidayItem> items;
    try {
        ReadHolidayList(TaskDb(), first, last, items);
    } catch (const std::exception& e) {
        // A failed read is only logged, and SetItems still runs with whatever items holds.
        WriteErrorLog(QStringLiteral("Tfrm_Main.GetHolidayList Error ") + QString::fromUtf8(e.what()));
    }
    cxListView1->SetItems(items);
}

void Tfram_Scheduler::EditEvent(qint64 id)
{
    Guarded("Tfram_Scheduler.EditEvent", [&] { ShowAddTask(2, int(id)); });
    // Reloads even when the dialog failed, since it may already have written changes.
    refresh();
}

void Tfram_Scheduler::DelEvent(qint64 id)
{
    Guarded("Tfram_Scheduler.DelEvent", [&] { UserWriteOrThrow(this, [&] { DeleteTaskSeries(TaskDb(), id); }); });
    refresh();
}

void Tfram_Scheduler::CompEvent(qint64 id)
{
    // Only the grid and holiday list are reloaded, not the storage. Calendar boxes keep their old
    // state until the next AddEvent.
    Guarded("Tfram_Scheduler.CompEvent", [&] { UserWriteOrThrow(this, [&] { CompleteTask(TaskDb(), id); }); });
    Guarded("Tfram_Scheduler.cxScheduler1Click", [&] { cxScheduler1Click(); });
}

void Tfram_Scheduler::RunEvent(qint64 id)
{
    // Nothing is reloaded, since running a task does not mark it complete.
    Guarded("Tfram_Scheduler.RunEvent", [&] { RunTask(id); });
}

void Tfram_Scheduler::DelHistEvent()
{
    Guarded("Tfram_Scheduler.DelHistEvent",
            [&] { UserWriteOrThrow(this, [&] { ClearTaskHistory(TaskDb(), TaskNow().date()); }); });
    refresh();
}
