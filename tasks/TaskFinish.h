// The finish step of the task wizard without its window:
// the rows of every occurrence, the reminder SMS and the task SMS through the send pipeline.
#pragma once

#include "messaging/SmsSend.h"
#include "messaging/SmsTemplate.h"
#include "tasks/TaskOccurrence.h"
#include "tasks/TaskWakeSms.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QVariantList>
#include <functional>

class QSqlQuery;
class TSms_API;

// BuildQueryCondition of the advanced query: the condition rows and the reference day give
// " where ..." (empty for no rows) and its parameter values, bound in order.
using TBuildQueryCondition =
    std::function<QString(const QStringList& rows, const QDate& referenceDay, QVariantList& values)>;
// Null until the advanced query installs it; condition tasks are refused meanwhile.
void SetBuildQueryCondition(TBuildQueryCondition build);
const TBuildQueryCondition& BuildQueryConditionHook();

inline const QString ConditionUnavailableText = QStringLiteral("按条件选择联系人的功能在本版本中不可用！");
inline const QString TaskPersonalLimitText =
    QStringLiteral("个性短信每次发送不允许超过500条，超出500条的拒绝发送！");
inline const QString SmsNumLabelFormat = QStringLiteral("当前有%s条任务短信，有%s条提醒短信，发送到短信服务中心。");

// What the finish step needs from the wizard and the program.
struct TTaskHooks {
    QSqlDatabase Db;
    TSms_API* Api = nullptr;
    TAskFn Ask;                                            // ShowMsg of the wizard
    std::function<void(const QString& text, const QString& logType)> AddLog;  // default: a TSysLog row
    std::function<void(const QString&)> StatusText;        // panel 2 of the main status bar
    std::function<void(const QString& caption, int percent)> Progress;  // the wizard's progress panel
    std::function<void()> HideProgress;
    std::function<void()> RefreshInfoCount;
    std::function<void()> Pump;                            // default QCoreApplication::processEvents
    TTemplateFields Fields;                                // contact columns a placeholder may name
    // The numbers of blocked contacts; asked for once per step (GetSmsNum, Finish), whatever
    // the number of occurrences.
    std::function<QStringList()> BlackList;
    QString ServiceCode;
};

struct TSmsTotals {
    int TaskSms = 0;
    int WakeSms = 0;
};

enum class TFinishOutcome {
    Refused,   // a check failed before anything was stored; the wizard stays open
    Failed,    // logged; the wizard stays open
    Done,      // the wizard closes
    Busy,      // a finish step is already running
    // The rows were written, but SMS the database did not take were not stored (the user was
    // told which); the wizard stays open, and a second press stores and sends just those.
    Incomplete,
};

// SMS of a finish step that were not stored, so none of them went out.
struct TTaskNotStored {
    bool Wake = false;  // a reminder SMS, else the task's SMS
    QString Time;       // the occurrence time "YYYY-MM-DD HH:MM:SS"
    QString Numbers;    // a reminder's numbers as sent ("," between)
    int Sms = 0;        // how many SMS it stands for
    QString Date;       // the occurrence date "YYYY-MM-DD"
};
// "本次N条短信未能保存，均未发送：", a line per occurrence (the first ten), and what to do.
QString TaskNotStoredText(const QList<TTaskNotStored>& items);

// The statement of one occurrence's TTaskInfo row: 39 values ":P_" + column.
QString TaskInfoInsertSql();

// Summary text (numbers of SMS).
QString TaskSummaryText(int sentOk, int sentFailed, int expected, int taskType);
// Plain substitution of the two slots of TaskWakeSmsFormat.
QString TaskWakeSmsText(const QString& title, const QString& occurrenceTime);

class TTaskFinish {
public:
    explicit TTaskFinish(TTaskHooks hooks);
    TTaskHooks& Hooks() { return h_; }

    // btnOverClick. On Done or Failed after the rows were written, def.EditSeriesId is the
    // new series, so a second press edits it and sends nothing twice.
    TFinishOutcome Finish(TTaskDef& def);

    // GetSmsNum: the expected totals (occurrences already past get no reminder; in an edit,
    // occurrences the old series held get nothing again) and the label text.
    TSmsTotals GetSmsNum(TTaskDef& def);
    QString SmsNumLabel(const TSmsTotals& t) const;

    // GetConditionID: in condition mode, the recipient lists from the matching contacts.
    // False (with a message) when the condition cannot be evaluated.
    bool GetConditionID(TTaskDef& def);

    // The personalised list (LV_Sms) of the last GetConditionID or list-mode build.
    const QList<TPersonalSms>& PersonalList() const { return personal_; }

    int SentOk = 0, SentFailed = 0;  // SMS the sent and failed folders hold
    TSmsTotals Totals;
    // Of the last finish: what could not be stored.
    const QList<TTaskNotStored>& NotStored() const { return notStored_; }
    QString LastSummary;
    bool Running() const { return running_; }

    // Of an edit, before it is saved: the reminders the old series submitted that the edit
    // changes (they cannot be recalled), and whether some would get a second reminder.
    QString EditWakeText() const;

private:
    struct TOldRow {
        bool Comp = false, Clear = false, WakeSms = false;
        QString Title, Time, Phones;  // of a reminder an earlier build submitted
        int Lead = 0;
    };
    // Occurrence times are wall-clock texts (date + time + ":00", shifted by whole
    // minutes), so a row costs no time-zone conversion.
    struct TPlanItem {
        QDate Date;
        QString DateText;    // "YYYY-MM-DD"
        bool Held = false;   // the edited series held this occurrence
        TOldRow Old;
        bool Wake = false;   // a reminder SMS goes out
        QStringList WakeNumbers;    // the numbers it goes to (owed from the rows' transaction on)
        QStringList SecondNumbers;  // numbers reminded otherwise before the edit: only when asked
        QList<qint64> WakeIds;      // their TTaskWakeSms rows once written
        bool TaskSms = false;
    };
    bool prepare(TTaskDef& def, QList<TPlanItem>& plan, bool showErrors);
    bool buildPersonalList(TTaskDef& def, bool showErrors);
    int smsPerOccurrence(const TTaskDef& def);
    QHash<QString, TOldRow> readOldSeries(int seriesId);
    void writeRows(const TTaskDef& def, QList<TPlanItem>& plan, int seriesId);
    // Which numbers of an occurrence get a reminder, by what the old series stored.
    void planWake(const TTaskDef& def, TPlanItem& it, const QHash<QString, QList<TWakeMark>>& stored);
    // The old series' reminders: stored ones by occurrence date and number; an earlier build's
    // (no rows kept) taken from the held rows that say their reminders were on.
    QHash<QString, QList<TWakeMark>> readOldWakes(const TTaskDef& def, const QHash<QString, TOldRow>& old);
    void countWake(TPlanItem& it);
    // The edit's box; false when the user keeps the edit from being saved.
    bool confirmEdit(QList<TPlanItem>& plan);
    int ask(const QString& text, int type, int buttons);
    // One TTaskInfo row of an occurrence (prepared insert, inside the finish step's transaction).
    void SaveTaskData(QSqlQuery& q, const TTaskDef& def, const TPlanItem& item, int seriesId);
    // Stores and submits one reminder SMS.
    void SendWakeSms(const TTaskDef& def, const TPlanItem& it);
    void sendTaskSms(const TTaskDef& def, const TPlanItem& it);
    QStringList wakeNumbers() const;  // the reminder's numbers not blocked
    TTaskNotStored wakeItem(const TPlanItem& it) const;
    TTaskNotStored taskItem(const TPlanItem& it) const;
    TComposeInput composeInput(const QString& text) const;
    TPipelineHooks pipelineHooks();
    QString serviceCode() const;
    // The message through the send pipeline: stored in the outbox, and sent when send is true.
    void throughPipeline(const TComposeInput& in, const QString& schTime, bool send, const TTaskNotStored& what);
    void notStored(const TTaskNotStored& what, const QString& why);
    // The summary of the SMS, what could not be stored, and the outcome of a finish whose rows were written.
    TFinishOutcome report(const TTaskDef& def);
    TDbWaitHooks dbWait();
    void pump();
    // A shift by minutes of the task's time of day: whole days, and the clock text " HH:MM" (":00" added
    // when seconds); the same for every occurrence of a series.
    struct TShift {
        qint64 Days = 0;
        QString Clock;
    };
    TShift shift(int shiftMinutes, bool seconds) const;
    // The occurrence time shifted by minutes, "YYYY-MM-DD HH:MM" (with ":SS" when seconds).
    QString timeText(const TPlanItem& it, const TShift& s) const;
    QString timeText(const TPlanItem& it, int shiftMinutes, bool seconds) const;
    // Whether the occurrence lies after the time the step started.
    bool afterNow(const TPlanItem& it) const;
    void addLog(const QString& text, const QString& type);
    // Only the caption changes when percent is negative.
    void progress(const QString& caption, int percent);
    void hideProgress();
    int ask(const QString& text, int type);

    TTaskHooks h_;
    QList<TPersonalSms> personal_;
    TBlackList black_;     // of the step running, built once
    QStringList blocked_;  // personalised recipients on the black list
    bool overLimit_ = false;
    bool running_ = false;
    int taskSms_ = 0;  // task SMS of one occurrence
    int percent_ = 0;
    // Of the finish running: counted by what the folders hold.
    TSendCounts counts_;
    int leftBusy_ = 0;        // stored, not sent: the database stayed busy (the outbox sends them)
    bool stoppedBusy_ = false;  // past the bound: nothing more is stored
    QList<TTaskNotStored> notStored_;
    QString notStoredWhy_;
    // The task SMS the last finish could not store, by occurrence key, for the series it wrote.
    int owedSeries_ = 0;
    QSet<QString> owedTask_;
    QStringList wakeAll_;          // the reminder numbers typed, each once
    QList<TWakeMark> told_;        // of an edit: stored reminders it changes
    QList<TWakeMark> legacy_;      // of an edit: an earlier build's reminders, kept as stored
    bool seconds_ = false;         // some occurrence would get a second reminder
    QSet<QString> planned_;        // "date number" of every reminder the edit makes or keeps
    QDateTime now_;
    QDate nowDate_;
    int nowMs_ = 0;   // of nowDate_
    int atMinute_ = 0; // the task's time of day
    QDate firstDate_;
    TShift wakeAt_, startAt_, finishAt_;  // of the rows being written
    int boundComp_ = -1, boundClear_ = -1;
};
