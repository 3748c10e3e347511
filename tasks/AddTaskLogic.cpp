/*
 * Supplies the non-UI logic of a task wizard: step navigation that lets one task type jump past
 * pages, an ordered recipient list whose number, id and display travel together, and the loading
 * of one TTaskInfo row into a TStoredTask for editing. LoadTaskForEdit turns stored multi-line
 * columns into lists through StoredLines, maps stored reminder minutes to list positions through
 * LeadIndex, and builds the two recipient lists with FromStored. The lead captions and the key
 * filter serve the reminder page and share no state beyond their function-local statics.
 */
#include "tasks/AddTaskLogic.h"
#include "core/Public.h"

#include "core/CodeSets.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

int NextTaskStep(int step, int taskType)
{
    // Going forward from step 2, a ttScreen task lands on 5 and skips 3 and 4. Any other step
    // advances by one and stops at 6, so step 6 stays 6.
    if (step == 2 && taskType == ttScreen)
        return 5;
    return std::min(step + 1, 6);
}

int PriorTaskStep(int step, int taskType)
{
    // Mirrors NextTaskStep: a ttScreen task goes back from 5 straight to 2, and other steps go
    // down by one but never below 1.
    if (step == 5 && taskType == ttScreen)
        return 2;
    return std::max(step - 1, 1);
}

void TRecipientList::RemoveAt(int i)
{
    // Out-of-range indexes, including negative ones, leave the list unchanged.
    if (i >= 0 && i < entries_.size())
        entries_.removeAt(i);
}

void TRecipientList::ReplaceByNumbers(const QStringList& numbers)
{
    entries_.clear();
    for (const QString& n : numbers)
        entries_.append({n, QStringLiteral("0"), n});
}

int TRecipientList::RemoveRepeats()
{
    // Maps each number to the index of its last occurrence. For A, B, A this gives A→2 and B→1, so
    // the second pass keeps B and then A, and the method returns 1. Kept entries stay in their
    // relative order.
    QHash<QString, int> last;
    for (int i = 0; i < entries_.size(); ++i)
        last[entries_[i].number] = i;
    QList<TRecipientEntry> kept;
    for (int i = 0; i < entries_.size(); ++i)
        if (last.value(entries_[i].number) == i)
            kept.append(entries_[i]);
    const int removed = int(entries_.size() - kept.size());
    entries_ = kept;
    return removed;
}

QStringList TRecipientList::Numbers() const
{
    QStringList out;
    for (const auto& e : entries_)
        out << e.number;
    return out;
}

QStringList TRecipientList::Ids() const
{
    QStringList out;
    for (const auto& e : entries_)
        out << e.id;
    return out;
}

QStringList TRecipientList::Displays() const
{
    QStringList out;
    for (const auto& e : entries_)
        out << e.display;
    return out;
}

TRecipientList TRecipientList::FromStored(const QStringList& numbers, const QStringList& ids, const QStringList& displays)
{
    TRecipientList l;
    // The number list sets the count. A missing id becomes an empty string, a missing display
    // falls back to the number itself, and surplus ids or displays are dropped.
    for (int i = 0; i < numbers.size(); ++i)
        l.Append({numbers[i], ids.value(i), displays.value(i, numbers[i])});
    return l;
}

bool IsPersonalisedTaskText(const QString& text)
{
    const QString t = text.trimmed();
    return t.contains(QLatin1String("<%")) && t.contains(QLatin1String("%>"));
}

namespace {

// Stored lines: every entry followed by CR LF.
QStringList StoredLines(const QVariant& v)
{
    QString s = v.toString();
    // CR LF is normalised to LF first, so the split also handles plain LF separators. The empty
    // piece left by the final terminator is dropped, so an empty column yields an empty list.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = s.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int LeadIndex(int minutes, int (*lead)(int))
{
    // The lead function must return a negative value past its last entry, because that is what
    // ends the scan. A minute count that is not listed gives -1.
    for (int i = 0; lead(i) >= 0; ++i)
        if (lead(i) == minutes)
            return i;
    return -1;
}

} // namespace

TStoredTask LoadTaskForEdit(QSqlDatabase db, int taskId)
{
    TStoredTask t;
    QSqlQuery q(db);
    // Prepare and exec failures throw std::runtime_error carrying the database error text.
    if (!q.prepare(QStringLiteral("select * from TTaskInfo where FTaskID=:a2")))
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    q.bindValue(QStringLiteral(":a2"), taskId);
    if (!q.exec())
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    if (!q.next())
        return t;
    t.Found = true;
    auto v = [&](const char* column) { return q.value(QString::fromLatin1(column)); };
    TTaskDef& d = t.Def;
    d.TaskType = v("FTaskType").toInt();
    d.ExecType = v("FTaskExeType").toInt();
    // Periodic tasks keep their schedule as raw text in Period. Other tasks parse a date and time,
    // and text not in yyyy-MM-dd or HH:mm form gives an invalid QDate or QTime.
    if (d.ExecType == tetPeriodic) {
        t.Period.Text = v("FSnedFreqDisp").toString();
        t.Period.BeginDate = v("FTaskBeDate").toString();
        t.Period.Time = v("FTaskBeTime").toString();
        t.Period.EndDate = v("FtaskEndDate").toString();
        t.Period.Type = v("FSendFreq").toString();
        t.Period.Once = v("FSendDayOnce").toString();
        t.Period.Days = v("FsendWeek").toString();
    } else {
        t.Date = QDate::fromString(v("FTaskBeDate").toString().trimmed(), QStringLiteral("yyyy-MM-dd"));
        t.Time = QTime::fromString(v("FTaskBeTime").toString().trimmed(), QStringLiteral("HH:mm"));
    }
    t.PopupLeadIndex = LeadIndex(v("FWakeSkinQuTime").toInt(), PopupLeadMinutes);
    t.SmsLeadIndex = LeadIndex(v("FWakeSmsQuTime").toInt(), SmsLeadMinutes);
    d.Title = v("FTaskTitle").toString();
    d.Description = v("FTaskCon").toString();
    d.EditSeriesId = v("FSendOnecCount").toInt();
    d.MessageText = v("FRevSmsCon").toString();
    d.Personalised = IsPersonalisedTaskText(d.MessageText);
    // Any stored mode other than trmCondition is treated as number lists.
    d.RecipientMode = v("FRevSmsType").toInt() == trmCondition ? trmCondition : trmNumberLists;
    d.ConditionSql = v("FRevSmsSQL").toString();
    d.ConditionText = v("FRevSmsTxt").toString();
    d.ConditionData = StoredLines(v("FRevSmsSQLData"));
    t.Phones = TRecipientList::FromStored(StoredLines(v("FRevPhone")), StoredLines(v("FRevPhoneCID")),
                                          StoredLines(v("FRevPhoneDis")));
    t.Tels = TRecipientList::FromStored(StoredLines(v("FRevTel")), StoredLines(v("FRevTelCID")),
                                        StoredLines(v("FRevTelDis")));
    d.WakeSkin = v("FWakeSkin").toBool();
    d.WakeSms = v("FWakeSms").toBool();
    d.WakeSmsPhones = v("FWakeSmsPhone").toString();
    // Keeps only the low 24 bits of the stored value.
    d.Color = v("FLabelColor").toUInt() & 0xFFFFFF;
    return t;
}

const QStringList& PopupLeadCaptions()
{
    // Built once on first call and returned by reference.
    static const QStringList c = {QStringLiteral("5 分钟"), QStringLiteral("15分钟"), QStringLiteral("30分钟"),
                                  QStringLiteral("1 小时"), QStringLiteral("2 小时"), QStringLiteral("4 小时"),
                                  QStringLiteral("8 小时"), QStringLiteral("24小时")};
    return c;
}

const QStringList& SmsLeadCaptions()
{
    static const QStringList c = {QStringLiteral("30分钟"), QStringLiteral("1 小时"), QStringLiteral("2 小时"),
                                  QStringLiteral("4 小时"), QStringLiteral("8 小时"), QStringLiteral("24小时")};
    return c;
}

bool ReminderNumberKeyAllowed(int key, bool control, const QString& text)
{
    // Moving and editing keys type nothing; without them a keyboard user is stuck in the field.
    if (control)
        return key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X || key == Qt::Key_A || key == Qt::Key_Z;
    switch (key) {
    case Qt::Key_Backspace: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    // Anything else must be exactly one typed character, either an ASCII digit or a comma. The
    // check below 128 rejects non-ASCII digits that QChar::isDigit accepts, and the empty text of
    // other special keys fails the size test.
    return text.size() == 1 && ((text[0].isDigit() && text[0].unicode() < 128) || text[0] == u',');
}
