/*
 * Loads every TTaskInfo row into TSchedulerEvents so the calendar can find events by date without
 * a query. When the Qt connection wraps an SQLite handle the rows are read through it directly;
 * otherwise they are read through QSqlQuery. Both readers feed TRows, which drops rows without a
 * start, clamps each finish to its start and tracks the longest duration. Load then sorts a
 * (start, index) array, and Between, On and StartingOn binary-search it. The remaining free
 * functions build day header and cell texts from the lunar and solar-term helpers, season colours,
 * the navigator's range query and covering week bounds.
 */
#include "tasks/Scheduler.h"
#include "core/Public.h"

#include "tasks/ChnCal.h"
#include "tasks/LunarCalendar.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {
// Parses exactly n characters as a decimal number, returning -1 as soon as one is not an ASCII
// digit. For example, "0930" with n=4 runs through 0, 9, 93 and 930.
template <class C>
int digits(const C* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        // Converting to unsigned lets the one range check serve both char and char16_t input; a
        // negative char becomes a huge value and is rejected.
        const unsigned c = unsigned(p[i]);
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + int(c - '0');
    }
    return v;
}

// FStart/FFinish as the finish step writes them ("yyyy-MM-dd HH:mm:ss"), other forms the slow
// way; -1 when there is no time.
template <class C>
qint64 parseTime(const C* p, qsizetype n, const std::function<QString()>& text)
{
    // The fast path checks only the separator positions: '-' at 4 and 7, a space or 'T' at 10, ':'
    // at 13. At least 16 characters means the minutes are present.
    if (n >= 16 && p[4] == C('-') && p[7] == C('-') && (p[10] == C(' ') || p[10] == C('T')) && p[13] == C(':')) {
        const int y = digits(p, 4), mo = digits(p + 5, 2), d = digits(p + 8, 2), h = digits(p + 11, 2),
                  mi = digits(p + 14, 2);
        // Seconds are read only when a third field follows at index 16; a 16-character "HH:mm"
        // text gets 0 seconds.
        const int sec = n >= 19 && p[16] == C(':') ? digits(p + 17, 2) : 0;
        const QDate date(y, mo, d);
        // Any field that digits rejected (-1), or an impossible month, day or hour, falls through
        // to the Qt parser instead of being accepted.
        if (date.isValid() && sec >= 0 && QTime::isValid(h, mi, sec))
            return WallSecs(date, QTime(h, mi, sec));
    }
    // Reached only when the fast path failed; empty text means no time.
    if (n == 0)
        return -1;
    // text is called only here, so the QString conversion is paid only for rows the fast path
    // could not read. Only the date and time fields reach WallSecs, so any zone in the text has no
    // effect.
    const QDateTime t = QDateTime::fromString(text(), Qt::ISODate);
    return t.isValid() ? WallSecs(t.date(), t.time()) : -1;
}

qint64 readTime(const QVariant& v)
{
    if (v.isNull())
        return -1;
    // A driver that hands back a QDateTime is used as is; every other type goes through its text.
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        return t.isValid() ? WallSecs(t.date(), t.time()) : -1;
    }
    const QString s = v.toString();
    // The QString's QChar data is read as char16_t so the same template parses it; the lambda just
    // returns s for the slow path.
    return parseTime(reinterpret_cast<const char16_t*>(s.constData()), s.size(), [&] { return s; });
}

qint64 readTime(sqlite3_stmt* st, int column)
{
    // SQL NULL gives -1, the same "no time" that a null QVariant gives in the Qt reader.
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        return -1;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    // The byte count is taken after sqlite3_column_text, so it is the length of the UTF-8 text
    // just fetched.
    const int n = sqlite3_column_bytes(st, column);
    return parseTime(p, n, [&] { return QString::fromUtf8(p, n); });
}

// Packs the components as 0xRRGGBB; each is expected in 0..255, since nothing masks it.
unsigned int rgb(int r, int g, int b)
{
    return (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
}

// Indexed by QDate::dayOfWeek() - 1, where Qt's 1 is Monday and 7 is Sunday.
const QString Week[] = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                        QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                        QStringLiteral("星期日")};
} // namespace

namespace {
// Both readers read columns by position: 0 id, 1 title, 2 FStart, 3 FFinish, 4 colour, 5 type, 6
// completion.
const char* const EventsSql = "select FTaskID,FTaskTitle,FStart,FFinish,FLabelColor,FTaskType,FTaskComp from TTaskInfo";

// Collects the rows of one Load; longest is the largest FinishSecs - StartSecs of the rows kept,
// which lets Between search backwards.
struct TRows {
    std::vector<TSchedEvent> events;
    qint64 longest = 0;
    void add(TSchedEvent&& e)
    {
        if (e.StartSecs < 0)
            return;  // a row without a place in the calendar
        // A missing (-1) or earlier finish becomes the start, so the event is zero-length. For
        // example, start 1000 and finish -1 give finish 1000 and a duration of 0.
        e.FinishSecs = std::max(e.FinishSecs, e.StartSecs);
        longest = std::max(longest, e.FinishSecs - e.StartSecs);
        events.push_back(std::move(e));
    }
};

// Straight from SQLite: at tens of thousands of rows Qt's handling of each value costs more than
// the scan. False when the connection is no SQLite one; throws on an SQL error.
bool readDirect(const QSqlDatabase& db, TRows& rows)
{
    // The Qt SQLite driver's handle has the type name "sqlite3*"; any other driver, or a closed
    // connection, makes the caller use readQt.
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!db.isOpen() || !h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    // The QVariant holds the sqlite3* itself, so its data is read as a pointer to that pointer.
    sqlite3* con = *static_cast<sqlite3* const*>(h.constData());
    if (!con)
        return false;
    // The message is copied before finalizing the statement, which may replace it; st may still be
    // null after a failed prepare.
    auto fail = [&](sqlite3_stmt* st) {
        const std::string e = sqlite3_errmsg(con);
        sqlite3_finalize(st);
        throw std::runtime_error(e);
    };
    sqlite3_stmt* st = nullptr;
    // Room for every row at once: tens of thousands of occurrences are not to be moved around.
    if (sqlite3_prepare_v2(con, "select count(*) from TTaskInfo", -1, &st, nullptr) != SQLITE_OK)
        fail(st);
    // The count only sizes the reservation; a negative value is clamped to 0 and no row keeps the
    // reserve from being made.
    if (sqlite3_step(st) == SQLITE_ROW)
        rows.events.reserve(size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(st, 0))));
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(con, EventsSql, -1, &st, nullptr) != SQLITE_OK)
        fail(st);
    int rc;
    // Every result other than SQLITE_ROW ends the loop; anything but SQLITE_DONE is treated as an
    // error below.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        TSchedEvent e;
        e.StartSecs = readTime(st, 2);
        e.FinishSecs = readTime(st, 3);
        e.TaskID = sqlite3_column_int64(st, 0);
        e.Caption = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                      sqlite3_column_bytes(st, 1)).trimmed();
        // Only the low 24 bits are kept as RGB, matching the mask in readQt.
        e.LabelColor = unsigned(sqlite3_column_int64(st, 4)) & 0xFFFFFF;
        e.TaskType = sqlite3_column_int(st, 5);
        // Written as 0/1; a text such as "true" reads as Qt would read it.
        e.TaskComp = sqlite3_column_type(st, 6) == SQLITE_TEXT
                         ? QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 6)))).toBool()
                         : sqlite3_column_int64(st, 6) != 0;
        rows.add(std::move(e));
    }
    if (rc != SQLITE_DONE)
        fail(st);
    sqlite3_finalize(st);
    return true;
}

// Reads the same columns through Qt. The query is forward-only, so rows are not cached as they are
// read.
void readQt(const QSqlDatabase& db, TRows& rows)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QString::fromLatin1(EventsSql)))
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    while (q.next()) {
        TSchedEvent e;
        e.StartSecs = readTime(q.value(2));
        e.FinishSecs = readTime(q.value(3));
        e.TaskID = q.value(0).toLongLong();
        e.Caption = q.value(1).toString().trimmed();
        e.LabelColor = q.value(4).toUInt() & 0xFFFFFF;
        e.TaskType = q.value(5).toInt();
        e.TaskComp = q.value(6).toBool();
        rows.add(std::move(e));
    }
    // next() also returns false on an error, so lastError tells a failed scan from the end of the
    // rows.
    if (q.lastError().isValid())
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}
} // namespace

// Both readers throw before any member is touched, so a failed Load leaves the events held before
// unchanged.
void TSchedulerEvents::Load(QSqlDatabase db)
{
    TRows rows;
    if (!readDirect(db, rows))
        readQt(db, rows);
    // By start, rows of one start in table order; the rows themselves stay where they are.
    std::vector<std::pair<qint64, int>> order;
    order.reserve(rows.events.size());
    for (size_t i = 0; i < rows.events.size(); ++i)
        order.emplace_back(rows.events[i].StartSecs, int(i));
    // Pairs compare by start and then by index, and indexes are unique, so rows with the same
    // start keep table order.
    std::sort(order.begin(), order.end());
    // The members are replaced together only after both reads and the sort are done.
    events_ = std::move(rows.events);
    order_ = std::move(order);
    longestSecs_ = rows.longest;
}

// longestSecs_ is reset as well, so a later Between does not widen its search for events that are
// gone.
void TSchedulerEvents::Clear()
{
    events_.clear();
    order_.clear();
    longestSecs_ = 0;
}

// A row starting before from - longestSecs_ ends at or before from, so the search can begin there.
// For example, with longest 7200 and from 36000 it starts at 28800. A row starting at 30000 that
// lasts 7200 ends at 37200 > 36000 and is kept. The pair's -1 index sorts before every real index,
// so rows starting exactly at the bound are included.
std::vector<int> TSchedulerEvents::Between(qint64 from, qint64 to) const
{
    std::vector<int> out;
    auto it = std::lower_bound(order_.begin(), order_.end(), std::pair<qint64, int>(from - longestSecs_, -1));
    for (; it != order_.end() && it->first < to; ++it) {
        // Rows that start before from but end at or before it are skipped; a zero-length row is
        // kept only when its start lies inside [from, to).
        const TSchedEvent& e = events_[size_t(it->second)];
        // A zero-length event counts at its start.
        if (e.FinishSecs > from || (e.StartSecs >= from && e.FinishSecs == e.StartSecs))
            out.push_back(it->second);
    }
    return out;
}

// One day is [midnight, midnight + 86400) in WallSecs.
std::vector<int> TSchedulerEvents::On(const QDate& d) const
{
    const qint64 start = WallSecs(d, QTime(0, 0));
    return Between(start, start + 86400);
}

// Unlike On, there is no backward widening: only rows whose start falls within the day are listed,
// in sorted order.
std::vector<int> TSchedulerEvents::StartingOn(const QDate& d) const
{
    const qint64 start = WallSecs(d, QTime(0, 0));
    std::vector<int> out;
    for (auto it = std::lower_bound(order_.begin(), order_.end(), std::pair<qint64, int>(start, -1));
         it != order_.end() && it->first < start + 86400; ++it)
        out.push_back(it->second);
    return out;
}

// Linear scan in table order; the first row with that id wins.
int TSchedulerEvents::IndexOf(qint64 taskId) const
{
    for (size_t i = 0; i < events_.size(); ++i)
        if (events_[i].TaskID == taskId)
            return int(i);
    return -1;
}

// The lunar date is used only to check that the date has one; the month and day texts come from
// the calendar object.
QString DayHeaderText(const QDate& d, const QString& holidays)
{
    TLunarDate l;
    if (!GetLunarDate(d, l))
        return QString();
    // SetDate must come before reading LunarMonthText and LunarDayText, which are read from the
    // object after it.
    TChnCal& cal = ChnCal();
    cal.SetDate(d);
    QString text = d.toString(QStringLiteral("MM月dd日")) + QLatin1Char(' ') + cal.LunarMonthText + cal.LunarDayText
                   + QLatin1Char(' ');
    const QString term = GetJieQiZn(d);
    if (!term.isEmpty())
        text += term + QLatin1Char(' ');
    return text + holidays;
}

QString PlainDayHeaderText(const QDate& d)
{
    // For example, a Wednesday gives dayOfWeek 3 and Week[2].
    return d.toString(QStringLiteral("MM月dd日 ")) + Week[d.dayOfWeek() - 1];
}

// A solar term takes precedence; the lunar texts are used only on days without one.
QString WeeksCellText(const QDate& d)
{
    const QString term = GetJieQiZn(d);
    if (!term.isEmpty())
        return term;
    TLunarDate l;
    if (!GetLunarDate(d, l))
        return QString();
    TChnCal& cal = ChnCal();
    cal.SetDate(d);
    return cal.LunarMonthText + cal.LunarDayText;
}

// Spring is months 3-5, summer 6-8 and autumn 9-11; 12, 1, 2 and any out-of-range month get the
// last colour.
unsigned int SeasonColor(int month)
{
    if (month >= 3 && month <= 5)
        return rgb(0xD0, 0xFF, 0xD0);
    if (month >= 6 && month <= 8)
        return rgb(0xFF, 0xD0, 0xD0);
    if (month >= 9 && month <= 11)
        return rgb(0xFF, 0xFF, 0xD0);
    return rgb(0xE7, 0xE7, 0xFF);
}

// For example, spring's 0xD0FFD0 gives 208*85/100 = 176 and 255*85/100 = 216 by integer division,
// so the result is (176, 216, 176).
unsigned int MonthNumberColor(int month)
{
    const unsigned int c = SeasonColor(month);
    // 85 % of the season colour, 15 % black.
    auto part = [](unsigned int v) { return int(v * 85 / 100); };
    return rgb(part((c >> 16) & 0xFF), part((c >> 8) & 0xFF), part(c & 0xFF));
}

// The two dates are bound as yyyy-MM-dd text to :a1 and :a2; between includes both ends, so rows
// dated on last are selected too.
TTaskQuery RangeTaskQuery(const QDate& first, const QDate& last)
{
    return {TaskListSelect + QStringLiteral("where FtaskCompDate between :a1 and :a2 "),
            {first.toString(QStringLiteral("yyyy-MM-dd")), last.toString(QStringLiteral("yyyy-MM-dd"))}};
}

// Qt numbers Monday 1 to Sunday 7. For example, a Wednesday first (3) moves back 2 days, and a
// Wednesday last moves forward 7 - 3 = 4 days.
void CoveringWeeks(const QDate& first, const QDate& last, QDate& monday, QDate& sunday)
{
    monday = first.addDays(1 - first.dayOfWeek());
    sunday = last.addDays(7 - last.dayOfWeek());
}
