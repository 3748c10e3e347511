/*
 * Carries out the task actions of the task list, calendar and due-task dialog against TTaskInfo.
 * Each write runs inside RunUserWrite through run, which prepares, binds positionally and throws
 * EDbError on any failure. ReadRunTask rebuilds the send form's recipients: for a condition task
 * from TCustomer through the installed condition builder, otherwise from the stored newline lists
 * via StoredLines and StoredSendRow. The rest is small pure logic: menu rules, the holiday sort,
 * snooze choices and wake-time text.
 */
#include "tasks/TaskActions.h"
#include "core/Public.h"

#include "contacts/HandOver.h"
#include "core/CodeSets.h"
#include "core/UserWrite.h"
#include "core/WallClock.h"
#include "messaging/PageSplit.h"
#include "tasks/TaskFinish.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <algorithm>
#include <stdexcept>

namespace {
[[noreturn]] void fail(const QSqlQuery& q)
{
    throw EDbError(DbErrorText(q.lastError()));
}

// Values are bound by index, so their order must match the order of the placeholders whatever the
// placeholders are named (:a2 alone takes values[0]). The query is returned positioned before its
// first row.
QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(q);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        fail(q);
    return q;
}

QString day(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Display rows, numbers and ids of one side, paired by position, as the send form's rows.
void pairStored(const QStringList& display, const QStringList& numbers, const QStringList& ids, QStringList& rows,
                QList<int>& rowIds)
{
    // The longer of the display and number lists sets the count; value(i) past the end gives an
    // empty string. Ids never add rows: an id that is missing or not a number becomes 0. Skipped
    // rows add neither a row nor an id, so rows and rowIds stay one to one.
    const qsizetype n = std::max(display.size(), numbers.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString row = StoredSendRow(display.value(i), numbers.value(i));
        if (row.isEmpty())
            continue;
        bool ok = false;
        const int id = ids.value(i).trimmed().toInt(&ok);
        rows << row;
        rowIds << (ok ? id : 0);
    }
}

// Blank or whitespace-only lines are dropped; the others are kept trimmed.
QStringList trimmedRows(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}
} // namespace

// When the id is not found, deleted stays 0 and nothing is deleted.
int DeleteTaskSeries(QSqlDatabase db, qint64 taskId)
{
    int deleted = 0;
    RunUserWrite(db, [&] {
        QSqlQuery q = run(db, QStringLiteral("select FSendOnecCount from TTaskInfo where FTaskID=:a2"), {taskId});
        if (!q.next())
            return;
        const QVariant series = q.value(0);
        // The select is finished before the delete runs on the same connection.
        q.finish();
        // Every row sharing the occurrence's FSendOnecCount value is deleted with it.
        deleted = series.isNull()  // a row outside any series goes alone
                      ? run(db, QStringLiteral("delete from TTaskInfo where FTaskID=:a2"), {taskId}).numRowsAffected()
                      : run(db, QStringLiteral("delete from TTaskInfo where FSendOnecCount=:a2"), {series})
                            .numRowsAffected();
    });
    return deleted;
}

void CompleteTask(QSqlDatabase db, qint64 taskId)
{
    RunUserWrite(db, [&] {
        // Binds true to FTaskComp; an unknown id updates nothing and does not throw.
        run(db, QStringLiteral("update TTaskInfo set FTaskComp=:a1 where FTaskID=:a2"), {true, taskId});
    });
}

// Compares against today's yyyy-MM-dd text with <, so rows dated today stay.
int ClearTaskHistory(QSqlDatabase db, const QDate& today)
{
    int deleted = 0;
    RunUserWrite(db, [&] {
        deleted = run(db, QStringLiteral("delete from TTaskInfo where FtaskCompDate < :a1"), {day(today)})
                      .numRowsAffected();
    });
    return deleted;
}

// Run only for ttSmsManual tasks; Edit and Complete only while the occurrence is not completed.
TTaskMenuState TaskMenuRules(int taskType, bool completed)
{
    return {taskType == ttSmsManual, !completed, !completed};
}

// stable_sort keeps rows with equal keys in their previous order. Column 1 sorts by Date and every
// other column by Caption; descending simply inverts the comparison.
void SortHolidayItems(QList<THolidayItem>& items, int column, bool descending)
{
    auto key = [column](const THolidayItem& h) -> const QString& { return column == 1 ? h.Date : h.Caption; };
    std::stable_sort(items.begin(), items.end(), [&](const THolidayItem& a, const THolidayItem& b) {
        const int c = QString::compare(key(a), key(b), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
}

QString StoredSendRow(const QString& display, const QString& number)
{
    const QString d = display.trimmed();
    QString n = number.trimmed();
    const qsizetype colon = d.lastIndexOf(QLatin1Char(':'));
    // Without a number, the part after the last colon is taken, or else the first space-separated
    // word of the display.
    if (n.isEmpty())
        n = colon >= 0 ? d.mid(colon + 1).trimmed() : d.section(QLatin1Char(' '), 0, 0);
    if (n.isEmpty())
        return QString();
    QString name;
    // For example, display "A:123" with no number gives n "123", and the ":123" ending leaves the
    // name "A". Display "123    B" with number "123" matches startsWith and gives "B" after
    // trimming.
    if (d.endsWith(QLatin1Char(':') + n))
        name = d.left(d.size() - n.size() - 1);  // the wizard's "name:number"
    else if (d.startsWith(n))
        name = d.mid(n.size());                  // the number itself, or "number    name"
    else if (colon >= 0)
        name = d.left(colon);
    else
        name = d;
    name = name.trimmed();
    // A display that leaves no name yields the bare number as the row.
    return name.isEmpty() ? n : RecipientRow(n, name);
}

// For example, "a\r\nb\r\n" splits to "a\r", "b\r", "". The \r is chopped from each line and the
// final empty entry is removed, giving "a", "b". An empty text gives an empty list.
QStringList StoredLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Found stays false and every list empty when the id has no row.
TRunTaskData ReadRunTask(QSqlDatabase db, qint64 taskId, const QDate& referenceDay)
{
    TRunTaskData r;
    QSqlQuery q = run(db,
                      QStringLiteral("select FRevSmsCon,FRevPhone,FRevTel,FRevSmsType,FRevSmsSQLData,FRevPhoneDis,"
                                     "FRevTelDis,FRevPhoneCID,FRevTelCID from TTaskInfo where FTaskID=:a1"),
                      {taskId});
    if (!q.next())
        return r;
    r.Found = true;
    r.Text = SmsTrim(q.value(0).toString());
    // Personalised only when the text holds both "<%" and "%>"; that choice sets Mode and decides
    // whether names and ids are collected.
    const bool personal = r.Text.contains(QLatin1String("<%")) && r.Text.contains(QLatin1String("%>"));
    r.Mode = personal ? 3 : 1;
    auto lines = [&q](int col) { return StoredLines(SmsTrim(q.value(col).toString())); };

    // Column 3 holds the recipient mode; for a condition task, column 4's stored condition lines
    // are rebuilt for referenceDay.
    if (q.value(3).toInt() == trmCondition) {
        const TBuildQueryCondition& build = BuildQueryConditionHook();
        if (!build) {
            r.ConditionUnavailable = true;
            return r;
        }
        QVariantList values;
        const QString clause = build(lines(4), referenceDay, values);
        // The task row is finished before the TCustomer query runs on the same connection.
        q.finish();
        QSqlQuery c = run(db, QStringLiteral("select FCID,FName,FMobilePhone1 from TCustomer") + clause, values);
        while (c.next()) {
            const QString number = SmsTrim(c.value(2).toString());
            if (number.isEmpty())
                continue;
            // Numbers beginning with '0' go to the PHS lists and all others to the mobile lists,
            // the same split the finish step uses.
            const bool phs = number.startsWith(QLatin1Char('0'));
            if (personal) {
                (phs ? r.PhsRows : r.MobileRows) << number + QStringLiteral("    ") + SmsTrim(c.value(1).toString());
                (phs ? r.PhsIds : r.MobileIds) << c.value(0).toInt();
            } else {
                (phs ? r.PhsRows : r.MobileRows) << number;
            }
        }
        return r;
    }
    // Columns 5, 1 and 7 are the mobile display rows, numbers and ids; 6, 2 and 8 are the PHS
    // ones.
    if (personal) {
        pairStored(lines(5), lines(1), lines(7), r.MobileRows, r.MobileIds);
        pairStored(lines(6), lines(2), lines(8), r.PhsRows, r.PhsIds);
    } else {
        r.MobileRows = trimmedRows(lines(1));
        r.PhsRows = trimmedRows(lines(2));
    }
    return r;
}

// For example, index 3 gives 60; -1 or 8 give 5.
int SnoozeMinutes(int index)
{
    static const int minutes[] = {5, 15, 30, 60, 120, 240, 480, 1440};
    return index >= 0 && index < int(std::size(minutes)) ? minutes[index] : minutes[0];
}

QString SnoozeWakeTime(const QDateTime& now, int minutes)
{
    // A zero or negative duration becomes the first choice, 5 minutes.
    if (minutes <= 0)
        minutes = SnoozeMinutes(0);
    // The due-task check compares the stored text with the wall clock: the later of the wall
    // clock moved on and the wall clock when that much time has passed, so a snooze over a
    // change of the clock never comes back early (nor at once inside a repeated hour).
    const qint64 secs = 60LL * minutes;
    const QDateTime later = std::max(WallClockOf(now).addSecs(secs), WallClockOf(now.addSecs(secs)));
    // Seconds are dropped by the format, so the stored time is at minute precision.
    return later.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Stores the text as given; SnoozeWakeTime produces its usual form.
void SnoozeTask(QSqlDatabase db, qint64 taskId, const QString& wakeTime)
{
    RunUserWrite(db, [&] {
        run(db, QStringLiteral("update TTaskInfo set FWakeDateTime=:a1 where FTaskID=:a2"), {wakeTime, taskId});
    });
}

void ClearTaskReminders(QSqlDatabase db, const QList<qint64>& taskIds)
{
    RunUserWrite(db, [&] {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("update TTaskInfo set FTaskClear=:a1 where FTaskID=:a2")))
            fail(q);
        // One prepared statement is reused, and both values are bound again before each exec; an
        // empty list runs no update.
        for (const qint64 id : taskIds) {
            q.bindValue(0, true);
            q.bindValue(1, id);
            if (!q.exec())
                fail(q);
        }
    });
}
