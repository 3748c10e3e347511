// The reminder SMS of task occurrences, owed in the database from the moment a task's rows
// say their reminder SMS are on: one TTaskWakeSms row per occurrence and number, written in
// the transaction that writes the task's rows. A reminder counts as reminded once its message
// is stored in the outbox: the store sets FSmsId of its rows in the store's own transaction,
// and the send then claims the message before its gateway call like every send. What a busy
// database kept out is stored and sent at the next occasion (the start, the outbox job, the
// task's next 完成), each reminder once.
#pragma once

#include "core/BlackList.h"
#include "messaging/SmsSend.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One row of TTaskWakeSms.
struct TWakeMark {
    qint64 Id = 0;
    int SeriesId = 0;
    QString Date;     // the occurrence's date "YYYY-MM-DD"
    QString Time;     // the occurrence's time "YYYY-MM-DD HH:MM:SS"
    QString SchTime;  // the reminder's schedule "YYYY-MM-DD HH:MM:SS"
    QString Number;
    QString Title;
    QString Text;     // the SMS
    bool Owed = true;   // not stored yet
    qint64 SmsId = 0;   // stored: its outbox row (0: stored by an earlier build, row unknown)
    int Folder = 0;     // stored: the folder its row is in now (0: unknown)
};

// One occurrence's reminder to the numbers still owed it.
struct TOwedWake {
    int SeriesId = 0;
    QString Title, Time, SchTime, Text;
    QStringList Numbers;
    QList<qint64> Ids;  // their TTaskWakeSms rows, in the order of Numbers
};

// The rows of a series (every series when seriesId is 0); owedOnly: only those not stored.
// Throws std::runtime_error.
QList<TWakeMark> ReadWakeMarks(QSqlDatabase db, int seriesId, bool owedOnly);
// The owed rows grouped into reminders, by series and time. Throws std::runtime_error.
QList<TOwedWake> ReadOwedWakes(QSqlDatabase db, int seriesId = 0);
// Whether any reminder is owed; nothing when the database refused the read.
std::optional<bool> HasOwedWakes(QSqlDatabase db);

// Inside the caller's transaction: adds the owed rows of one occurrence; returns their ids.
class TWakeMarkWriter {
public:
    explicit TWakeMarkWriter(QSqlDatabase db);
    QList<qint64> Add(int seriesId, const QString& date, const QString& time, const QString& schTime,
                      const QString& title, const QString& text, const QStringList& numbers, bool stored = false);

private:
    QSqlQuery ins_;
};

// The task sends' page sizes: no page tags, no signature.
TPageOptions TaskPageOptions();
// The message of a reminder: the text whole in one row, every number in it.
TComposeInput WakeSmsInput(const QString& text, const QStringList& numbers, const TBlackList& black,
                           const QString& serviceCode);

// One reminder through the send pipeline: stored in the outbox with its rows marked stored in the
// same transaction (the write lock taken first, waiting as the pipeline's hooks wait), then sent.
struct TWakeSend {
    bool Stored = false;
    bool Gone = false;        // its rows were stored or deleted meanwhile: nothing done
    bool Busy = false;        // not stored: the database stayed busy
    QString Error;            // not stored: why
    TSendCounts Counts;       // of the send
    bool StoppedBusy = false; // the send met a busy database past the bound
    int Unsent = 0;           // numbers stored and never handed over (the outbox job sends them)
};
// step (may be null): the percent of the reminder's way, 20 and 40 while storing, 60 and 100 sending.
// waitMs: bound of the wait for the write lock (0: the default).
TWakeSend SendWake(const TPipelineHooks& hooks, const TOwedWake& wake, const TBlackList& black,
                   const QString& serviceCode, const std::function<void(bool sending, int percent)>& step = {},
                   int waitMs = 0);

// The next occasion: every owed reminder stored and sent, once.
struct TOwedWakeHooks {
    QSqlDatabase Db;
    TSms_API* Api = nullptr;
    std::function<void()> Pump;                            // default QCoreApplication::processEvents
    std::function<void(const QString&)> Progress;          // the wait's and the send's captions
    std::function<QStringList()> BlackList;                // asked once
    QString ServiceCode;                                   // default LoginState().ServiceCode
    int WaitMs = 0;                                        // bound of the wait for a busy database (0: the default)
    QString LogClass = QStringLiteral("Tfrm_Main");
};
struct TOwedWakeReport {
    bool Ran = false;             // another send held the outbox: nothing tried
    QList<TOwedWake> Went;        // stored now
    QList<TOwedWake> Waiting;     // still owed
    TSendCounts Counts;
    int Unsent = 0;
    bool Busy = false;
    QString Error;                // why the rest waits, when not busy
};
TOwedWakeReport SendOwedWakes(const TOwedWakeHooks& hooks);

// "事务“title”时间T的提醒短信（numbers）", a line a reminder, the first ten.
QString WakeLines(const QList<TOwedWake>& wakes);
int WakeSmsCount(const QList<TOwedWake>& wakes);
// What the user reads at the start and after an outbox job ('' when nothing went and nothing waits).
QString OwedWakeReportText(const TOwedWakeReport& r);
inline const QString OwedWakeKeptText =
    QStringLiteral("未保存的提醒短信已记下，将在程序下次启动、发送发件箱短信或再点“完成”时自动保存并发送，每条只发一次。");
