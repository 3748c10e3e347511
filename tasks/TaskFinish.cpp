/*
 * TTaskFinish runs a task wizard's finish step. prepare expands the definition into one plan item
 * per occurrence, resolves the recipients and counts task and reminder SMS, comparing them with
 * the reminders the edited series already submitted. confirmEdit asks about reminders that cannot
 * be recalled, and writeRows replaces the old series in one write transaction. Finish then stores
 * and sends each item through the SMS pipeline, and report builds the summary. owedSeries_ and
 * owedTask_ carry what one press could not store into the next press's prepare. Every window
 * interaction goes through the optional hooks of TTaskHooks.
 */
#include "tasks/TaskFinish.h"

#include "contacts/CustomerColumns.h"
#include "core/CodeSets.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/WallClock.h"
#include "messaging/SmsSend.h"
#include "messaging/SmsStore.h"
#include "tasks/TaskClock.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {
// Installed by SetBuildQueryCondition; while it is empty, condition tasks cannot be resolved
// (GetConditionID and ReadRunTask both check it).
TBuildQueryCondition g_buildCondition;

const QString LogClass = QStringLiteral("Tfrm_AddTask");
const QString StoringCaption = QStringLiteral("正在存储短信......");
const QString SendingCaption = QStringLiteral("正在发送短信......");
// Caps the lines listed in the not-stored and edit messages; the rest are only counted.
constexpr int NotStoredLines = 10;

[[noreturn]] void sqlFail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

// Each entry is followed by \r\n, so a stored column ends with the break that StoredLines removes;
// an empty list is stored as empty text.
QString lines(const QStringList& entries)
{
    QString s;
    for (const QString& e : entries)
        s += e + QStringLiteral("\r\n");
    return s;
}

// Matches occurrences of the old and new series. For example, date "D" and time " 09:00 " give "D
// 09:00".
QString key(const QString& date, const QString& time)
{
    return date.trimmed() + QLatin1Char(' ') + time.trimmed();
}

// Trimmed and never null: an empty text is stored as '', not NULL.
QString storedText(const QString& s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QStringLiteral("") : t;
}

QString num(int n)
{
    return QString::number(n);
}

// Writes the low width decimal digits of n from the right, zero-padded; for example, n=7 with
// width 2 gives "07". n is expected non-negative.
void putDigits(QChar* p, int n, int width)
{
    for (int i = width - 1; i >= 0; --i, n /= 10)
        p[i] = QChar(char16_t(u'0' + n % 10));
}

// "YYYY-MM-DD"; a long series formats thousands of these, so not through printf.
QString dateText(const QDate& d)
{
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    // Years outside 0..9999 do not fit four digits or have a sign, so they take the snprintf path.
    if (y < 0 || y > 9999) {
        char buf[32];
        const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
        return QString::fromLatin1(buf, n);
    }
    // Fills a fixed 10-character string in place.
    QString s(10, Qt::Uninitialized);
    QChar* p = s.data();
    putDigits(p, y, 4);
    p[4] = p[7] = QLatin1Char('-');
    putDigits(p + 5, m, 2);
    putDigits(p + 8, day, 2);
    return s;
}

// Sets the flag for its lifetime and clears it on every exit, including exceptions; Finish's
// running_ guard depends on this.
class TFlagScope {
public:
    explicit TFlagScope(bool& f) : f_(f) { f_ = true; }
    ~TFlagScope() { f_ = false; }

private:
    bool& f_;
};
} // namespace

void SetBuildQueryCondition(TBuildQueryCondition build)
{
    g_buildCondition = std::move(build);
}

const TBuildQueryCondition& BuildQueryConditionHook()
{
    return g_buildCondition;
}

// For example, ok 3, failed 1 and expected 6 give rest 2, so the tail says 2 SMS were put into the
// outbox, worded by whether the task is ttSmsAuto.
QString TaskSummaryText(int ok, int failed, int expected, int taskType)
{
    const int rest = expected - ok - failed;
    QString s = QStringLiteral("发送成功") + num(ok) + QStringLiteral("条，发送失败") + num(failed);
    if (rest <= 0)
        return s;
    return s + QStringLiteral("条，有") + num(rest)
           + (taskType == ttSmsAuto ? QStringLiteral("条由于定时时间已经存入发件箱。")
                                    : QStringLiteral("条由于短信手动提醒已经存入发件箱。"));
}

// Sums Sms over all items but lists only the first NotStoredLines; the rest appear as a count.
QString TaskNotStoredText(const QList<TTaskNotStored>& items)
{
    int sms = 0;
    QStringList lines;
    for (const TTaskNotStored& it : items) {
        sms += it.Sms;
        if (lines.size() < NotStoredLines)
            lines << QStringLiteral("事务时间") + it.Time
                         + (it.Wake ? QStringLiteral("的提醒短信（") + it.Numbers + QStringLiteral("）")
                                    : QStringLiteral("的任务短信（") + num(it.Sms) + QStringLiteral("条）"));
    }
    QString t = QStringLiteral("本次") + num(sms) + QStringLiteral("条短信未能保存，均未发送：");
    for (const QString& l : std::as_const(lines))
        t += QLatin1Char('\r') + l;
    if (items.size() > NotStoredLines)
        t += QStringLiteral("\r……另有") + num(int(items.size()) - NotStoredLines) + QStringLiteral("项");
    return t + QStringLiteral("\r任务已保存，请稍后再点“完成”保存并发送这些短信。");
}

// Missing parts of the format read as empty through value().
QString TaskWakeSmsText(const QString& title, const QString& occurrenceTime)
{
    // The values are put in as they are: a "%s" in a title stays text.
    const QStringList parts = TaskWakeSmsFormat.split(QStringLiteral("%s"));
    return parts.value(0) + title + parts.value(1) + occurrenceTime + parts.value(2);
}

// The column order here is the order in which SaveTaskData binds its 39 values by position; a
// column added here needs its value at the same place there.
QString TaskInfoInsertSql()
{
    static const char* const cols[] = {
        "FTaskTitle", "FTaskCon", "FTaskComp", "FtaskCompDate", "FTaskType", "FTaskExeType", "FTaskBeDate",
        "FTaskBeTime", "FtaskEndDate", "FSendFreq", "FSendDayOnce", "FSendOnecCount", "FsendWeek", "FSendMonth",
        "FRevSmsCon", "FRevSmsType", "FRevSmsSQL", "FRevSmsTxt", "FRevSmsSQLData", "FRevPhone", "FRevTel",
        "FRevPhoneDis", "FRevTelDis", "FWakeSkin", "FWakeSkinQuTime", "FWakeSms", "FWakeSmsQuTime",
        "FWakeSmsPhone", "FTaskClear", "FTaskStop", "FTaskStopTime", "FWakeDateTime", "FRevPhoneCID",
        "FRevTelCID", "FSnedFreqDisp", "FStart", "FFinish", "FOptions", "FLabelColor"};
    QStringList names, params;
    for (const char* c : cols) {
        names << QLatin1String(c);
        params << QStringLiteral(":P_") + QLatin1String(c);
    }
    return QStringLiteral("insert into TTaskInfo(") + names.join(QLatin1Char(',')) + QStringLiteral(") values(") +
           params.join(QLatin1Char(',')) + QLatin1Char(')');
}

TTaskFinish::TTaskFinish(TTaskHooks hooks) : h_(std::move(hooks)) {}

int TTaskFinish::ask(const QString& text, int type)
{
    return ask(text, type, mbOK);
}

// Without an Ask hook every question answers mrOk, so confirmations go ahead.
int TTaskFinish::ask(const QString& text, int type, int buttons)
{
    return h_.Ask ? h_.Ask(TMsgRecord{text, QStringLiteral("提示"), type, buttons}) : int(mrOk);
}

// A negative percent changes only the caption and keeps the last percent shown.
void TTaskFinish::progress(const QString& caption, int percent)
{
    if (percent >= 0)
        percent_ = percent;
    if (h_.Progress)
        h_.Progress(caption, percent_);
}

// Without a Pump hook, events are processed only when an application object exists.
void TTaskFinish::pump()
{
    if (h_.Pump)
        h_.Pump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Both lambdas capture this, so the hooks must not outlive the object.
TDbWaitHooks TTaskFinish::dbWait()
{
    TDbWaitHooks w;
    w.Pump = [this] { pump(); };
    w.Waiting = [this](int waited, int bound) { progress(DbWaitingText(waited, bound), -1); };
    return w;
}

void TTaskFinish::hideProgress()
{
    if (h_.HideProgress)
        h_.HideProgress();
}

// Without a hook the log goes to DM when it is set; otherwise it is dropped.
void TTaskFinish::addLog(const QString& text, const QString& type)
{
    if (h_.AddLog)
        h_.AddLog(text, type);
    else if (DM)
        DM->AddLog(text, type);
}

QString TTaskFinish::SmsNumLabel(const TSmsTotals& t) const
{
    const QStringList parts = SmsNumLabelFormat.split(QStringLiteral("%s"));
    return parts.value(0) + num(t.TaskSms) + parts.value(1) + num(t.WakeSms) + parts.value(2);
}

// Non-condition tasks return true untouched. For condition tasks the phone lists and personal_ are
// refilled from scratch.
bool TTaskFinish::GetConditionID(TTaskDef& def)
{
    if (def.RecipientMode != trmCondition)
        return true;
    def.Phones.clear();
    def.Tels.clear();
    personal_.clear();
    const TBuildQueryCondition& build = BuildQueryConditionHook();
    // No builder installed: the user is warned and the step is refused.
    if (!build) {
        ask(ConditionUnavailableText, mtWarning);
        return false;
    }
    const TCompiledTemplate t = GetReplaceStr(def.MessageText, h_.Fields);
    // Only the program's own contact columns reach the statement text.
    QStringList cols;
    // Only template fields that CheckedCustomerColumn accepts become selected columns. FName1 and
    // FName2 are skipped, unknown fields are logged and skipped, and duplicates are dropped
    // without regard to case.
    for (const QString& f : t.Fields) {
        if (f == QLatin1String("FName1") || f == QLatin1String("FName2"))
            continue;
        const QString c = CheckedCustomerColumn(f);
        if (c.isEmpty()) {
            WriteErrorLog(LogClass + QStringLiteral(".GetConditionID unknown field ") + f);
            continue;
        }
        if (!cols.contains(c, Qt::CaseInsensitive))
            cols << c;
    }
    // FName and FMobilePhone1 are read by name below, so they are added when the template did not
    // name them.
    for (const QString& must : {QStringLiteral("FName"), QStringLiteral("FMobilePhone1")})
        if (!cols.contains(must, Qt::CaseInsensitive))
            cols << must;

    QVariantList values;
    // The reference day is now_'s date once prepare has set it, else the task clock's.
    const QString clause = build(def.ConditionData, now_.isValid() ? now_.date() : TaskNow().date(), values);
    QSqlQuery q(h_.Db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from TCustomer")
                   + clause))
        sqlFail(q);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        sqlFail(q);
    // Rows without a mobile number are skipped.
    while (q.next()) {
        const QSqlRecord r = q.record();
        const QString number = SmsTrim(r.value(QStringLiteral("FMobilePhone1")).toString());
        if (number.isEmpty())
            continue;
        // Personalised rows keep their expanded text in personal_; the others are split into Tels
        // and Phones by a leading '0'.
        if (def.Personalised) {
            auto value = [&](const QString& col) { return r.value(col).toString(); };
            personal_.append(TPersonalSms{SmsTrim(r.value(QStringLiteral("FName")).toString()), number,
                                          ExpandTemplate(t, value, true)});
        } else if (number.startsWith(QLatin1Char('0'))) {
            def.Tels << number;
        } else {
            def.Phones << number;
        }
    }
    return true;
}

// Screen tasks and non-personalised tasks need no list.
bool TTaskFinish::buildPersonalList(TTaskDef& def, bool showErrors)
{
    if (!def.Personalised || def.TaskType == ttScreen)
        return true;
    // Auto tasks check the template first; its errors are shown only when showErrors is set.
    if (def.TaskType == ttSmsAuto && !ExpAnalyse(def.MessageText, h_.Fields, 2, showErrors ? h_.Ask : TAskFn()))
        return false;
    // Condition tasks already filled personal_ in GetConditionID; the others load it from the
    // stored ids, skipping ids that are not numbers.
    if (def.RecipientMode != trmCondition) {
        QList<int> ids;
        for (const QStringList* l : {&def.PhoneCIDs, &def.TelCIDs})
            for (const QString& s : *l) {
                bool ok = false;
                const int id = s.trimmed().toInt(&ok);
                if (ok)
                    ids << id;
            }
        if (!GetAllSms(h_.Db, def.MessageText, h_.Fields, ids, personal_, LogClass, true))
            throw std::runtime_error("GetAllSms");
    }
    // Blocked numbers get no personalised message; the store puts them into their own row.
    QList<TPersonalSms> kept;
    for (const TPersonalSms& p : std::as_const(personal_)) {
        if (black_.Blocks(p.Number))
            blocked_ << p.Number;
        else
            kept << p;
    }
    personal_ = kept;
    return true;
}

// Screen tasks and lists over the limit send no task SMS, so they count 0.
int TTaskFinish::smsPerOccurrence(const TTaskDef& def)
{
    if (def.TaskType == ttScreen || overLimit_)
        return 0;
    const TPageOptions o = TaskPageOptions();
    // Each personalised message counts its own pages.
    if (def.Personalised) {
        int n = 0;
        for (const TPersonalSms& p : std::as_const(personal_))
            n += int(GetPersonSmsContent(p.Text, p.Number, o).size());
        return n;
    }
    // For example, 3 unblocked mobiles and 2 PHS numbers with a text of 2 mobile pages and 3 PHS
    // pages give 3*2 + 2*3 = 12.
    int mobiles = 0, phs = 0;
    for (const QString& n : def.Phones)
        mobiles += black_.Blocks(n) ? 0 : 1;
    for (const QString& n : def.Tels)
        phs += black_.Blocks(n) ? 0 : 1;
    TPageState st;
    if (SmsTrim(def.MessageText).isEmpty() || !st.Recount(def.MessageText, o, mobiles, phs))
        return 0;
    return int(st.MobilePages.size()) * mobiles + int(st.PhsPages.size()) * phs;
}

// A series id of 0 or less means a new task, so there is nothing to read.
QHash<QString, TTaskFinish::TOldRow> TTaskFinish::readOldSeries(int seriesId)
{
    QHash<QString, TOldRow> old;
    if (seriesId <= 0)
        return old;
    QSqlQuery q(h_.Db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select FtaskCompDate,FTaskBeTime,FTaskComp,FTaskClear,FWakeSms,FTaskTitle,"
                                  "FWakeSmsPhone,FWakeSmsQuTime from TTaskInfo where FSendOnecCount=:a1")))
        sqlFail(q);
    q.bindValue(0, seriesId);
    if (!q.exec())
        sqlFail(q);
    // Keyed by date and time; when two rows share both, the later one replaces the earlier.
    while (q.next())
        old.insert(key(q.value(0).toString(), q.value(1).toString()),
                   TOldRow{q.value(2).toBool(), q.value(3).toBool(), q.value(4).toBool(), q.value(5).toString(),
                           q.value(1).toString().trimmed(), q.value(6).toString(), q.value(7).toInt()});
    return old;
}

// legacy_ and planned_ are reset on every call, before the new-task return, so nothing from an
// earlier prepare survives.
QHash<QString, QList<TWakeMark>> TTaskFinish::readOldWakes(const TTaskDef& def, const QHash<QString, TOldRow>& old)
{
    QHash<QString, QList<TWakeMark>> out;
    legacy_.clear();
    planned_.clear();
    if (def.EditSeriesId <= 0)
        return out;
    const QList<TWakeMark> marks = ReadWakeMarks(h_.Db, def.EditSeriesId, false);
    // Owed marks are left out; only reminders already stored count as submitted. They are keyed by
    // date and number, as planWake looks them up.
    for (const TWakeMark& m : marks)
        if (!m.Owed)
            out[m.Date + QLatin1Char(' ') + m.Number] << m;
    // Marks from the database take precedence; the reconstruction below runs only when the series
    // has none.
    if (!marks.isEmpty())
        return out;
    // A series of an earlier build kept no such rows: a held row that says its reminder SMS
    // were on had them submitted to each of its numbers, when its occurrence was still to come.
    const QString nowText = now_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (auto o = old.constBegin(); o != old.constEnd(); ++o) {
        if (!o->WakeSms)
            continue;
        const QString date = o.key().section(QLatin1Char(' '), 0, 0);
        // Qt::UTC keeps the date and time fields exactly as written, with no local-time
        // adjustment, so the text below matches the stored form.
        const QDateTime at(QDate::fromString(date, Qt::ISODate), QTime::fromString(o->Time, QStringLiteral("HH:mm")),
                           Qt::UTC);
        const QString time = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Both texts use the same fixed format, so comparing them as strings orders them in time;
        // past or unreadable occurrences are skipped.
        if (!at.isValid() || time <= nowText)
            continue;
        QStringList numbers = WakeSmsNumbers(o->Phones);
        numbers.removeDuplicates();
        for (const QString& n : std::as_const(numbers)) {
            TWakeMark m;
            m.Date = date;
            m.Time = time;
            // The schedule time is the occurrence minus the row's Lead minutes.
            m.SchTime = at.addSecs(-60LL * o->Lead).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            m.Number = n;
            m.Title = o->Title.trimmed();
            m.Text = TaskWakeSmsText(m.Title, time);
            m.Owed = false;
            out[date + QLatin1Char(' ') + n] << m;
            legacy_ << m;
        }
    }
    return out;
}

// Numbers are taken in the typed order of wakeAll_. A number with no stored reminder for this date
// gets one. An identical stored reminder needs nothing more. A different one is reported in told_
// and marks the number as a possible second reminder.
void TTaskFinish::planWake(const TTaskDef& def, TPlanItem& it, const QHash<QString, QList<TWakeMark>>& stored)
{
    const QString time = timeText(it, 0, true);
    const QString sch = timeText(it, -def.WakeSmsLead, true);
    const QString text = TaskWakeSmsText(def.Title.trimmed(), time);
    for (const QString& n : std::as_const(wakeAll_)) {
        const QString k = it.DateText + QLatin1Char(' ') + n;
        planned_.insert(k);
        // Each planned key is recorded, so prepare can tell which stored reminders the edit no
        // longer makes.
        const auto found = stored.isEmpty() ? stored.constEnd() : stored.constFind(k);
        if (found == stored.constEnd()) {
            it.WakeNumbers << n;
            continue;
        }
        // Same means the same occurrence time, schedule time and text.
        bool same = false;
        for (const TWakeMark& m : *found)
            same = same || (m.Time == time && m.SchTime == sch && m.Text == text);
        // The reminder it had is the edit's own, or the number gets none anyway.
        if (same || black_.Blocks(n))
            continue;
        it.SecondNumbers << n;
        told_ << *found;
        seconds_ = true;
    }
}

// Blocked numbers stay in WakeNumbers but are not counted in Totals.
void TTaskFinish::countWake(TPlanItem& it)
{
    it.Wake = !it.WakeNumbers.isEmpty();
    for (const QString& n : std::as_const(it.WakeNumbers))
        Totals.WakeSms += black_.Blocks(n) ? 0 : 1;
}

// Returns empty when nothing was submitted before the edit.
QString TTaskFinish::EditWakeText() const
{
    if (told_.isEmpty())
        return QString();
    const QString nowText = now_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A line per reminder: its numbers together.
    struct TLine {
        QString Head, Tail;
        QStringList Numbers;
    };
    QList<TLine> lines;
    for (const TWakeMark& m : told_) {
        const QString head = QStringLiteral("事务时间") + m.Time + QStringLiteral("的提醒短信（");
        // Each mark's status is: failed when its folder says so, still to go when its schedule
        // time is after now, otherwise already sent.
        const QString tail = QStringLiteral("），定时") + m.SchTime + QStringLiteral("，")
                             + (m.Folder == sfFailed      ? QStringLiteral("发送失败")
                                : m.SchTime > nowText ? QStringLiteral("仍将发出")
                                                      : QStringLiteral("已发出"));
        // Marks with the same head and tail become one line listing their distinct numbers, joined
        // by commas.
        auto same = std::find_if(lines.begin(), lines.end(),
                                 [&](const TLine& l) { return l.Head == head && l.Tail == tail; });
        if (same == lines.end())
            lines << TLine{head, tail, {m.Number}};
        else if (!same->Numbers.contains(m.Number))
            same->Numbers << m.Number;
    }
    QString t = QStringLiteral("以下提醒短信在修改前已提交到短信服务中心，无法撤回：");
    for (int i = 0; i < lines.size() && i < NotStoredLines; ++i)
        t += QLatin1Char('\r') + lines[i].Head + lines[i].Numbers.join(QLatin1Char(',')) + lines[i].Tail;
    if (lines.size() > NotStoredLines)
        t += QStringLiteral("\r……另有") + num(int(lines.size()) - NotStoredLines) + QStringLiteral("项");
    // When second reminders are possible the question is Yes/No/Cancel; otherwise it is OK/Cancel.
    if (seconds_)
        return t + QStringLiteral("\r修改后这些事务的提醒时间或内容已不同。是否给上面的号码按修改后的设置再发一次提醒短信？"
                                  "\r（是：再发，这些号码将各收到两条提醒；否：不再发，只给还没有提醒的号码发送；取消：不保存修改）");
    return t + QStringLiteral("\r是否保存修改？");
}

// Asks nothing when no submitted reminder is affected.
bool TTaskFinish::confirmEdit(QList<TPlanItem>& plan)
{
    if (told_.isEmpty())
        return true;
    const int answer = ask(EditWakeText(), mtConfirmation, seconds_ ? mbYesNoCancel : mbOKCancel);
    if (answer == mrCancel)
        return false;
    // No or OK keeps the plan: the second numbers stay unsent.
    if (!seconds_ || answer != mrYes)
        return true;
    // Asked for: the numbers reminded otherwise get the edit's reminder too, in the order typed.
    Totals.WakeSms = 0;
    // WakeSms is recounted from zero over every item, since the merged numbers change the totals.
    for (TPlanItem& it : plan) {
        if (!it.SecondNumbers.isEmpty()) {
            QStringList all;
            for (const QString& n : std::as_const(wakeAll_))
                if (it.WakeNumbers.contains(n) || it.SecondNumbers.contains(n))
                    all << n;
            it.WakeNumbers = all;
            it.SecondNumbers.clear();
        }
        countWake(it);
    }
    return true;
}

// The order matters. now_ and black_ are set before GetConditionID, buildPersonalList and
// smsPerOccurrence read them. overLimit_ is false while the list is built and is set before
// smsPerOccurrence, which returns 0 once it holds.
bool TTaskFinish::prepare(TTaskDef& def, QList<TPlanItem>& plan, bool showErrors)
{
    now_ = TaskNow();
    black_ = TBlackList(h_.BlackList ? h_.BlackList() : QStringList());
    personal_.clear();
    blocked_.clear();
    overLimit_ = false;
    // An expansion error is shown only when showErrors is set.
    const TExpansion x = ExpandOccurrences(def);
    if (!x.Ok()) {
        if (showErrors)
            ask(x.Error, mtWarning);
        return false;
    }
    if (def.TaskType != ttScreen && !GetConditionID(def))
        return false;
    if (!buildPersonalList(def, showErrors))
        return false;
    // For example, an auto task with 501 personalised rows is over the limit, so p is 0 and no
    // item plans task SMS.
    overLimit_ = def.TaskType == ttSmsAuto && def.Personalised && personal_.size() > 500;
    const int p = def.TaskType == ttSmsAuto ? smsPerOccurrence(def) : 0;
    wakeAll_ = WakeSmsNumbers(def.WakeSmsPhones);
    wakeAll_.removeDuplicates();
    // r is the number of sendable reminder numbers and serves only as the gate for planning
    // reminders.
    const int r = def.WakeSms ? int(wakeNumbers().size()) : 0;
    taskSms_ = p;
    const QHash<QString, TOldRow> old = readOldSeries(def.EditSeriesId);
    // What the last press could not store is owed still, though its rows are held now.
    const bool owing = owedSeries_ > 0 && owedSeries_ == def.EditSeriesId;
    const QString time = def.Time.trimmed();
    // The time of day is read from the first date and applied to every occurrence through
    // atMinute_ and shift.
    const QTime at = OccurrenceTime(x.Dates.first(), time).time();
    atMinute_ = at.hour() * 60 + at.minute();
    nowDate_ = now_.date();
    nowMs_ = now_.time().msecsSinceStartOfDay();
    Totals = TSmsTotals{};
    told_.clear();
    seconds_ = false;
    const QHash<QString, QList<TWakeMark>> stored = readOldWakes(def, old);
    plan.reserve(x.Dates.size());
    for (const QDate& d : x.Dates) {
        TPlanItem it;
        it.Date = d;
        it.DateText = dateText(d);
        const QString k = key(it.DateText, time);
        // The occurrence keeps the old row when the old series had one at the same date and time.
        const auto o = old.isEmpty() ? old.constEnd() : old.constFind(k);
        it.Held = o != old.constEnd();
        if (it.Held)
            it.Old = *o;
        const bool owedTask = owing && owedTask_.contains(k);
        // A reminder is for an occurrence still to come, and goes out once to each number.
        if (r > 0 && afterNow(it))
            planWake(def, it, stored);
        // Only auto tasks send task SMS, and only for a new occurrence or one a previous press on
        // this series could not store.
        it.TaskSms = def.TaskType == ttSmsAuto && (!it.Held || owedTask) && !overLimit_;
        Totals.TaskSms += it.TaskSms ? p : 0;
        countWake(it);
        plan << it;
    }
    // Reminders the old series submitted for occurrences still to come that the edit no longer
    // makes: they still arrive, and the user is told so.
    const QString nowText = now_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (auto m = stored.constBegin(); m != stored.constEnd(); ++m) {
        if (planned_.contains(m.key()))
            continue;
        // Only reminders still to come, whose schedule time has not passed and that did not fail,
        // are reported.
        for (const TWakeMark& w : m.value())
            if (w.Time > nowText && w.SchTime > nowText && w.Folder != sfFailed)
                told_ << w;
    }
    return true;
}

// For example, atMinute_ 30 (00:30) shifted by -60 gives -30. Division truncates, so days is 0 and
// minute -30; the correction makes it 1410 and days -1, giving " 23:30" on the previous day.
TTaskFinish::TShift TTaskFinish::shift(int shiftMinutes, bool seconds) const
{
    qint64 minute = qint64(atMinute_) + shiftMinutes;
    qint64 days = minute / 1440;
    minute %= 1440;
    if (minute < 0) {
        minute += 1440;
        --days;
    }
    // The clock starts with a space so it appends directly to a date text: " HH:mm", or "
    // HH:mm:00" with seconds.
    TShift s{days, QString(seconds ? 9 : 6, Qt::Uninitialized)};
    QChar* p = s.Clock.data();
    p[0] = QLatin1Char(' ');
    putDigits(p + 1, int(minute / 60), 2);
    p[3] = QLatin1Char(':');
    putDigits(p + 4, int(minute % 60), 2);
    if (seconds) {
        p[6] = QLatin1Char(':');
        p[7] = p[8] = QLatin1Char('0');
    }
    return s;
}

// With no day shift the item's cached DateText is reused instead of formatting a new date.
QString TTaskFinish::timeText(const TPlanItem& it, const TShift& s) const
{
    return (s.Days == 0 ? it.DateText : dateText(it.Date.addDays(s.Days))) + s.Clock;
}

QString TTaskFinish::timeText(const TPlanItem& it, int shiftMinutes, bool seconds) const
{
    return timeText(it, shift(shiftMinutes, seconds));
}

// For example, an occurrence at 09:00 with now at exactly 09:00:00.000 compares 32400000 >
// 32400000, which is false, so it counts as past.
bool TTaskFinish::afterNow(const TPlanItem& it) const
{
    return it.Date > nowDate_ || (it.Date == nowDate_ && qint64(atMinute_) * 60000 > nowMs_);
}

// A dry run of prepare with errors hidden, for the wizard's counts; any failure or exception gives
// zero totals. prepare may still refill def's recipient lists.
TSmsTotals TTaskFinish::GetSmsNum(TTaskDef& def)
{
    QList<TPlanItem> plan;
    try {
        if (!prepare(def, plan, false))
            Totals = TSmsTotals{};
    } catch (const std::exception& e) {
        WriteErrorLog(LogClass + QStringLiteral(".GetSmsNum Error ") + QString::fromUtf8(e.what()));
        Totals = TSmsTotals{};
    }
    return Totals;
}

// firstDate_ is set by writeRows before the first call. The shift texts and the -1 flag values are
// reset there as well.
void TTaskFinish::SaveTaskData(QSqlQuery& q, const TTaskDef& def, const TPlanItem& it, int seriesId)
{
    // The values every row of the series shares are bound once, with the first row.
    if (it.Date == firstDate_) {
        const bool periodic = def.ExecType == tetPeriodic;
        const QString days = storedText(periodic ? def.Days : QString());
        const QVariantList v = {
            def.Title, def.Description, QVariant(), QVariant(), def.TaskType, def.ExecType, def.BeginDate.trimmed(),
            def.Time.trimmed(), storedText(periodic ? def.EndDate : QString()), periodic ? def.Repeat : 0,
            periodic ? def.N : 0, seriesId, days, days, def.MessageText, def.RecipientMode, def.ConditionSql.trimmed(),
            def.ConditionText.trimmed(), lines(def.ConditionData), lines(def.Phones), lines(def.Tels),
            lines(def.PhoneDisplay), lines(def.TelDisplay), def.WakeSkin, def.WakeSkinLead, def.WakeSms,
            def.WakeSmsLead, def.WakeSmsPhones.trimmed(), QVariant(), 0, 0, QVariant(), lines(def.PhoneCIDs),
            lines(def.TelCIDs), def.PeriodText.trimmed(), QVariant(), QVariant(), 5, qint64(def.Color & 0xFFFFFF)};
        for (int i = 0; i < v.size(); ++i)
            q.bindValue(i, v.at(i));
        wakeAt_ = shift(-def.WakeSkinLead, false);
        startAt_ = shift(0, true);
        finishAt_ = shift(50, true);
        boundComp_ = boundClear_ = -1;
    }
    // By name: a position on a statement of named parameters is looked up through its text.
    static const QString comp = QStringLiteral(":P_FTaskComp"), date = QStringLiteral(":P_FtaskCompDate"),
                         clear = QStringLiteral(":P_FTaskClear"), wake = QStringLiteral(":P_FWakeDateTime"),
                         start = QStringLiteral(":P_FStart"), finish = QStringLiteral(":P_FFinish");
    // A bound value stays for the next exec: the two flags are bound again only when they change.
    const int rowComp = it.Held ? it.Old.Comp : def.TaskType == ttSmsAuto;
    // A held occurrence keeps its old completion and clear flags; a new row starts complete only
    // for ttSmsAuto.
    const int rowClear = it.Held ? it.Old.Clear : false;
    if (rowComp != boundComp_) {
        boundComp_ = rowComp;
        q.bindValue(comp, rowComp != 0);
    }
    if (rowClear != boundClear_) {
        boundClear_ = rowClear;
        q.bindValue(clear, rowClear != 0);
    }
    q.bindValue(date, it.DateText);
    // The on-screen reminder is WakeSkinLead minutes early, without seconds; the start is the
    // occurrence itself and the finish is 50 minutes after it.
    q.bindValue(wake, timeText(it, wakeAt_));
    q.bindValue(start, timeText(it, startAt_));
    q.bindValue(finish, timeText(it, finishAt_));
    if (!q.exec())
        sqlFail(q);
}

void TTaskFinish::writeRows(const TTaskDef& def, QList<TPlanItem>& plan, int seriesId)
{
    QSqlDatabase db = h_.Db;
    // The write lock is taken at the start, waiting for a busy database within the bound.
    const QSqlError err = BeginWriteWhenDbFree(db, dbWait());
    // The panel is hidden whether or not the wait succeeded.
    hideProgress();
    // A database still busy after the bound becomes EDbBusy, which Finish words differently; any
    // other error becomes runtime_error.
    if (err.isValid()) {
        if (IsDbBusy(err))
            throw EDbBusy(DbErrorText(err).toStdString());
        throw std::runtime_error(DbErrorText(err).toStdString());
    }
    try {
        QSqlQuery q(db);
        auto run = [&q](const QString& sql, const QVariantList& values) {
            if (!q.prepare(sql))
                sqlFail(q);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!q.exec())
                sqlFail(q);
        };
        if (def.EditSeriesId > 0) {
            // What the old series still owed is owed again below as the edit says; the reminders
            // it stored go with the new series, so none goes out twice.
            run(QStringLiteral("delete from TTaskWakeSms where FSeriesId=:a1 and FSmsId is null"), {def.EditSeriesId});
            // Unsubmitted marks of the old series were deleted just before this; the submitted
            // ones move to the new series id. Then the old rows are deleted.
            run(QStringLiteral("update TTaskWakeSms set FSeriesId=:a1 where FSeriesId=:a2"), {seriesId, def.EditSeriesId});
            // The old rows go only after the marks are moved, and in the same transaction, so a
            // failure leaves the old series whole.
            run(QStringLiteral("delete from TTaskInfo where FSendOnecCount=:a2"), {def.EditSeriesId});
        }
        QSqlQuery ins(db);
        if (!ins.prepare(TaskInfoInsertSql()))
            sqlFail(ins);
        // Must be set before the inserts, because SaveTaskData binds the shared values when it
        // meets this date.
        firstDate_ = plan.isEmpty() ? QDate() : plan.first().Date;
        for (const TPlanItem& it : plan)
            SaveTaskData(ins, def, it, seriesId);
        // From the moment the rows say their reminders are on, each reminder is owed here.
        TWakeMarkWriter marks(db);
        // Reminders reconstructed by readOldWakes are written under the new series id.
        for (const TWakeMark& m : std::as_const(legacy_))
            marks.Add(seriesId, m.Date, m.Time, m.SchTime, m.Title, m.Text, {m.Number}, true);
        const TShift sch = shift(-def.WakeSmsLead, true), at = shift(0, true);
        for (TPlanItem& it : plan)
            if (it.Wake) {
                const QString time = timeText(it, at);
                // The ids of the marks are kept on the item, and SendWakeSms hands them to
                // SendWake.
                it.WakeIds = marks.Add(seriesId, it.DateText, time, timeText(it, sch), def.Title,
                                       TaskWakeSmsText(def.Title, time), it.WakeNumbers);
            }
        if (!db.commit())
            throw std::runtime_error(DbErrorText(db.lastError()).toStdString());
    } catch (...) {
        // Any failure, including the commit, undoes the whole write before rethrowing.
        db.rollback();
        throw;
    }
}

// A non-empty service code from the hooks takes precedence over the login's.
QString TTaskFinish::serviceCode() const
{
    return h_.ServiceCode.isEmpty() ? LoginState().ServiceCode : h_.ServiceCode;
}

TComposeInput TTaskFinish::composeInput(const QString& text) const
{
    TComposeInput in;
    // Standard mode by default; sendTaskSms switches to 3 for personalised tasks.
    in.SendSmsMode = 1;
    in.Text = text;
    in.SaveNumberFile = false;
    in.Pages = TaskPageOptions();
    in.BlackList = black_;
    in.Fields = h_.Fields;
    in.ServiceCode = serviceCode();
    in.PersonalLimitText = TaskPersonalLimitText;
    return in;
}

QStringList TTaskFinish::wakeNumbers() const
{
    // Blocked numbers get no reminder either: the store keeps them in the blocked row.
    return black_.Sendable(wakeAll_);
}

// Blocked numbers are neither listed nor counted in the not-stored report.
TTaskNotStored TTaskFinish::wakeItem(const TPlanItem& it) const
{
    const QStringList numbers = black_.Sendable(it.WakeNumbers);
    return TTaskNotStored{true, timeText(it, 0, true), numbers.join(QLatin1Char(',')), int(numbers.size()),
                          it.DateText};
}

// Each not-stored occurrence counts taskSms_, the per-occurrence SMS from prepare.
TTaskNotStored TTaskFinish::taskItem(const TPlanItem& it) const
{
    return TTaskNotStored{false, timeText(it, 0, true), QString(), taskSms_, it.DateText};
}

void TTaskFinish::notStored(const TTaskNotStored& what, const QString& why)
{
    // Only the first reason is kept for the message, though every item is logged.
    if (notStoredWhy_.isEmpty())
        notStoredWhy_ = why;
    notStored_ << what;
    WriteErrorLog(LogClass + (what.Wake ? QStringLiteral(".SendWakeSms Error ") : QStringLiteral(".SendSmsStoreData Error "))
                  + why + QStringLiteral(" 未能保存，均未发送：") + what.Time + QLatin1Char(' ')
                  + (what.Wake ? what.Numbers : num(what.Sms)));
}

// The pipeline's counts are ignored; only its caption reaches the panel, with the last percent
// kept.
TPipelineHooks TTaskFinish::pipelineHooks()
{
    TPipelineHooks ph;
    ph.Db = h_.Db;
    ph.Api = h_.Api;
    ph.Ask = h_.Ask;
    ph.Pump = h_.Pump;
    ph.LogClass = LogClass;
    ph.TaskSms = true;
    // The wizard's panel names each step, the wait for a busy database too.
    ph.Progress = [this](const QString& caption, int, int) { progress(caption, -1); };
    return ph;
}

void TTaskFinish::throughPipeline(const TComposeInput& in, const QString& schTime, bool send,
                                  const TTaskNotStored& what)
{
    TSmsPipeline pipe(pipelineHooks());
    progress(StoringCaption, 20);
    // A store failure that names no error records nothing as not stored.
    if (!pipe.SendSmsStoreData(in, sfOutbox, schTime)) {
        if (!pipe.Stored().StoreError.isEmpty()) {
            notStored(what, pipe.Stored().StoreError);
            stoppedBusy_ = stoppedBusy_ || pipe.Stored().StoreBusy;
        }
        hideProgress();
        return;
    }
    progress(StoringCaption, 40);
    // Only occurrences still to come are submitted now; past ones stay stored in the outbox with
    // their schedule time.
    if (send) {
        pipe.ScheduleText = schTime;
        // The batch number is the task clock's time to the second.
        pipe.BatchNum = TaskNow().toString(QStringLiteral("yyyyMMddHHmmss"));
        progress(SendingCaption, 60);
        pipe.SendSmss();
        counts_.Add(pipe.Counts());
        if (pipe.StoppedBusy()) {
            // What it did not reach stays in the outbox, for the outbox job.
            stoppedBusy_ = true;
            leftBusy_ += pipe.UnsentCount();
        }
        progress(SendingCaption, 100);
    }
    hideProgress();
}

void TTaskFinish::SendWakeSms(const TTaskDef& def, const TPlanItem& it)
{
    const QString time = timeText(it, 0, true);
    const TOwedWake w{def.EditSeriesId, def.Title, time, timeText(it, -def.WakeSmsLead, true),
                      TaskWakeSmsText(def.Title, time), it.WakeNumbers, it.WakeIds};
    // Submitted even when its schedule time has passed; stored, or owed still.
    const TWakeSend s = SendWake(pipelineHooks(), w, black_, serviceCode(), [this](bool sending, int percent) {
        progress(sending ? SendingCaption : StoringCaption, percent);
    });
    hideProgress();
    // Nothing more is recorded for a Gone result.
    if (s.Gone)
        return;
    // A store failure without a message is reported as "未能保存".
    if (!s.Stored) {
        notStored(wakeItem(it), s.Error.isEmpty() ? QStringLiteral("未能保存") : s.Error);
        stoppedBusy_ = stoppedBusy_ || s.Busy;
        return;
    }
    counts_.Add(s.Counts);
    if (s.StoppedBusy) {
        // What it did not reach stays in the outbox, for the outbox job.
        stoppedBusy_ = true;
        leftBusy_ += s.Unsent;
    }
}

void TTaskFinish::sendTaskSms(const TTaskDef& def, const TPlanItem& it)
{
    TComposeInput in = composeInput(def.MessageText);
    in.SendSmsMode = def.Personalised ? 3 : 1;
    if (def.Personalised) {
        // The rows only let the store find the blocked numbers; the messages are the list's.
        in.PersonalList = personal_;
        // Personalised rows are split by a leading '0'; blocked numbers all go to the mobile rows.
        for (const TPersonalSms& p : std::as_const(personal_))
            (p.Number.startsWith(QLatin1Char('0')) ? in.PhsRows : in.MobileRows) << TRecipientRow{p.Number, true, 0};
        for (const QString& b : std::as_const(blocked_))
            in.MobileRows << TRecipientRow{b, true, 0};
    } else {
        for (const QString& n : def.Phones)
            in.MobileRows << TRecipientRow{n, true, 0};
        for (const QString& n : def.Tels)
            in.PhsRows << TRecipientRow{n, true, 0};
    }
    // The occurrence time doubles as the schedule time; send only when it is still to come.
    throughPipeline(in, timeText(it, 0, true), afterNow(it), taskItem(it));
}

TFinishOutcome TTaskFinish::report(const TTaskDef& def)
{
    counts_.CountPendingWritten(h_.Db);
    SentOk = counts_.Succeeded;
    SentFailed = counts_.Failed;
    int notStoredSms = 0;
    for (const TTaskNotStored& n : std::as_const(notStored_))
        notStoredSms += n.Sms;
    // Counts of SMS whose outcome is still pending, unknown or moved, from the pipeline results
    // gathered in counts_.
    const int pending = counts_.Pending(), unknown = counts_.Unknown, moved = counts_.Moved;
    // What is left of the expected SMS is what waits in the outbox with its time.
    const int expected =
        Totals.TaskSms + Totals.WakeSms - pending - unknown - moved - leftBusy_ - notStoredSms;
    // For example, 10 planned SMS with 2 pending and 1 not stored leave 7 expected;
    // TaskSummaryText reports whatever of those 7 was neither sent nor failed as waiting in the
    // outbox.
    LastSummary.clear();
    // The summary is logged and shown only when some SMS had an outcome.
    if (SentOk > 0 || SentFailed > 0 || pending > 0 || unknown > 0 || moved > 0 || leftBusy_ > 0) {
        LastSummary = TaskSummaryText(SentOk, SentFailed, expected, def.TaskType);
        if (leftBusy_ > 0)
            LastSummary += QStringLiteral("，") + num(leftBusy_) + QStringLiteral("条未发送保存在发件箱中");
        if (unknown > 0)
            LastSummary += QStringLiteral("，") + UnknownSummaryPart(unknown);
        if (pending > 0)
            LastSummary += QStringLiteral("，") + PendingSettleSummaryPart(pending);
        if (moved > 0)
            LastSummary += QStringLiteral("，") + MovedSummaryPart(moved);
        addLog(LastSummary, LogTypeSendSms);
        if (h_.StatusText)
            h_.StatusText(LastSummary);
    }
    QStringList msg;
    // The busy-stop text takes precedence over the first not-stored reason.
    if (stoppedBusy_)
        msg << BusyStopText;
    else if (!notStored_.isEmpty())
        msg << notStoredWhy_;
    if (!LastSummary.isEmpty())
        msg << LastSummary;
    if (!notStored_.isEmpty())
        msg << TaskNotStoredText(notStored_);
    if (std::any_of(notStored_.cbegin(), notStored_.cend(), [](const TTaskNotStored& n) { return n.Wake; }))
        msg << OwedWakeKeptText;
    // More than one part makes the message a warning.
    if (!msg.isEmpty())
        ask(msg.join(QLatin1Char('\r')), msg.size() > 1 ? mtWarning : mtInformation);
    // Incomplete whenever anything was not stored, even when everything else went out.
    return notStored_.isEmpty() ? TFinishOutcome::Done : TFinishOutcome::Incomplete;
}

// Returns Busy while a press is running, because pump can process a second click during this one.
TFinishOutcome TTaskFinish::Finish(TTaskDef& def)
{
    // The claim below lives for the whole call, including the sending.
    if (running_)
        return TFinishOutcome::Busy;
    TFlagScope running(running_);
    // The outbox job keeps away from the rows this step stores and submits.
    TSmsSendClaim claim;
    // An empty title is refused before anything is read or written.
    if (def.Title.trimmed().isEmpty()) {
        ask(TitleEmptyText, mtWarning);
        return TFinishOutcome::Refused;
    }
    try {
        def.Title = def.Title.trimmed();
        def.Description = def.Description.trimmed();
        QList<TPlanItem> plan;
        if (!prepare(def, plan, true))
            return TFinishOutcome::Refused;
        // Reminders already submitted cannot be recalled: the user is told before the edit is saved.
        if (!confirmEdit(plan))
            return TFinishOutcome::Refused;
        if (overLimit_)
            ask(TaskPersonalLimitText, mtWarning);

        // For example, an empty table gives a NULL max, which reads as 0, so the first series id
        // is 1.
        int seriesId = 1;
        {
            QSqlQuery q(h_.Db);
            if (!q.exec(QStringLiteral("select max(FSendOnecCount) from TTaskInfo")))
                sqlFail(q);
            // A failed read throws into the outer catch before anything is written.
            if (q.next())
                seriesId = q.value(0).toInt() + 1;
        }
        try {
            writeRows(def, plan, seriesId);
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            WriteErrorLog(LogClass + QStringLiteral(".SaveTaskData Error ") + msg);
            // Nothing of this press was kept: the old series and what it owes stay as they were.
            ask(dynamic_cast<const EDbBusy*>(&e) ? msg + QStringLiteral("\r任务未能保存，短信均未发送，请稍后再点“完成”。")
                                                 : msg,
                mtError);
            return TFinishOutcome::Failed;
        }
        // From here on a second press edits this series.
        def.EditSeriesId = seriesId;

        // Reached only after writeRows succeeded; the new series id is already in def, so a second
        // press edits it.
        SentOk = SentFailed = 0;
        counts_.Clear();
        leftBusy_ = 0;
        stoppedBusy_ = false;
        notStored_.clear();
        notStoredWhy_.clear();
        bool stored = false;
        int quiet = 0;
        // Progress counters and not-stored lists are reset above, so report covers this press
        // alone.
        for (const TPlanItem& it : std::as_const(plan)) {
            // Between rows that send; rows with nothing to send are passed a few hundred at a time.
            if (it.Wake || it.TaskSms || ++quiet % 256 == 0)
                pump();
            // Once the database stayed busy past the bound, nothing more waits for it: the rest
            // is told as not stored.
            if (it.Wake) {
                // After a busy stop, each remaining reminder is only recorded as not stored.
                if (stoppedBusy_)
                    notStored(wakeItem(it), BusyStopText);
                else
                    SendWakeSms(def, it);
                stored = true;
            }
            if (it.TaskSms) {
                if (stoppedBusy_)
                    notStored(taskItem(it), BusyStopText);
                else
                    sendTaskSms(def, it);
                stored = true;
            }
        }
        // Reminders not stored are owed in the database; the task SMS are the wizard's to send again.
        owedSeries_ = seriesId;
        owedTask_.clear();
        for (const TTaskNotStored& n : std::as_const(notStored_))
            if (!n.Wake)
                owedTask_ << key(n.Date, def.Time);
        // The count refresh runs only when some SMS was attempted or recorded.
        if (stored && h_.RefreshInfoCount)
            h_.RefreshInfoCount();
        return report(def);
    } catch (const std::exception& e) {
        // Errors outside writeRows are logged only; the step returns Failed with the progress
        // panel hidden.
        WriteErrorLog(LogClass + QStringLiteral(".cxButton3Click Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(LogClass + QStringLiteral(".cxButton3Click Error "));
    }
    hideProgress();
    return TFinishOutcome::Failed;
}
