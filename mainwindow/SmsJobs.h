// The main window's two message jobs: sending every message left in the outbox,
// and receiving SMS from the gateway into the inbox with forwarding to the
// configured phones. No widgets: the window hands in its message box, status
// bar, counters and notice through the hooks.
#pragma once

#include "core/OwedWrites.h"
#include "messaging/SmsTemplate.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

class TSms_API;

struct TSmsJobHooks {
    std::function<QSqlDatabase()> Db;                           // the main database
    std::function<TSms_API*()> Api;                             // the gateway client
    TAskFn Ask;                                                 // asks the user
    std::function<void(const QString&)> Status;                 // status panel 2
    std::function<void()> RefreshInfoCount;
    std::function<void(const QString& text, const QString& type)> AddLog;  // a row of the system log
    // Forbidden words of a text ('' when clean); throws on failure. Default: CheckBlackDict over Api.
    std::function<QString(const QString&)> CheckBlackDict;
    std::function<void(const QString& title, const QString& text)> Notice;  // MSNPopUp3, no link
    std::function<void()> Pump;                                 // default QCoreApplication::processEvents
    // A receive that waited for a send and then ran from the event loop failed (its message);
    // default: the error log.
    std::function<void(const QString&)> ReceiveFailed;
    // Lives as long as the hooks may be called from the event loop (the main window):
    // writes a busy database refused are tried again meanwhile. None: only at the next job.
    QObject* Context = nullptr;
};

// The hooks' database, else the main connection.
QSqlDatabase JobDb(const TSmsJobHooks& h);
// A row of the system log: through the hooks, else the data module's (a failure is told),
// else on the job's database.
void AddJobLog(const TSmsJobHooks& h, const QString& text, const QString& type);

// --- Outbox-send job -------------------------------------------------------

struct TOutboxResult {
    bool Ran = false;        // the rows were gone through (the summary was shown)
    bool Waiting = false;    // asked while a receive or a send ran: it runs once they end
    int Succeeded = 0;
    int Failed = 0;
    int Unknown = 0;         // numbers of rows handed over whose outcome never came back
};
QString OutboxQuestion(int outboxCount);
QString OutboxUnknownText(int k);
QString OutboxSummaryText(int s, int f);   // the information box
QString OutboxLogText(int s, int f);       // system log
QString OutboxStatusText(int s, int f);    // status panel 2
inline const QString OutboxSendingText = QStringLiteral("正在发送短信......");
inline const QString OutboxWaitingText = QStringLiteral("当前的短信收发结束后将发送发件箱里的短信......");

// Sends every outbox row that was never handed over (reads MainState().OutboxCount); each row is
// claimed before its gateway call, and a row whose outcome is unknown stays claimed. Nothing
// happens while MainState().OutboxCount is 0 or while the job already runs. Asked while a
// receive runs or a send form is sending, the job says so in the status panel and runs with
// these hooks from the event loop once they have ended. Failures end the job as logged
// "Tfrm_Main.dxBarButton6Click all Error"; never throws.
TOutboxResult RunOutboxSend(const TSmsJobHooks& hooks);
bool OutboxSendRunning();
bool OutboxSendWaiting();  // an outbox job was asked for and has not run yet

// --- Receive job -----------------------------------------------------------

struct TForwardCount {
    int Received = 0;   // inbox rows stored
    int Forwarded = 0;  // forwards the gateway accepted
    int Failed = 0;     // forwards it did not
    int Owed = 0;       // received, kept to be stored once the database takes them
    int Held = 0;       // received, neither stored nor kept (a full disk): held until the retry writes them
    bool Busy = false;  // the database stayed busy past the wait
    QString NoRoom;     // why nothing (more) was asked of the gateway: no room to keep a batch
};
// Stores one received batch in the inbox (whole, once, in its order; kept in the journal
// of owed writes first, a busy database waited for up to DbBusyBoundMs with the status
// saying so), then forwards each message to every number of forwardNumbers. Never
// throws for the store: what the inbox did not take is counted Owed (or Held).
TForwardCount SaveRecSms(const TSmsJobHooks& hooks, const QStringList& numbers, const QStringList& texts,
                         const QStringList& times, const QStringList& forwardNumbers);

// The forward header [SysSet] GoPhoneCon filled with number and time, then the text.
QString ForwardText(const QString& header, const QString& number, const QString& time, const QString& text);
QString ForwardHeader();

struct TReceiveResult {
    bool Ran = false;
    bool Waiting = false;    // asked while a send or the outbox job ran: it runs once they end
    TForwardCount Count;
    QString StatusText;
};
QString ReceiveStatusText(const TForwardCount& c, bool forwarding);
// What the status and the log row add for messages not in the inbox yet ('' when none).
QString ReceiveKeptText(const TForwardCount& c);
// From now on, while hooks.Context lives, the owed writes are tried again every OwedRetryMs
// from the event loop whenever the journal holds any, whatever path kept them, until it is
// empty; the counters are refreshed when some went in.
void RetryOwedWrites(const TSmsJobHooks& h);
inline const QString ReceivingText = QStringLiteral("正在接收短信......");
inline const QString ReceiveWaitingText = QStringLiteral("当前的短信发送结束后将接收短信......");

// Writes what earlier runs owe, then fetches every batch, stores and forwards it, logs,
// sets the status and shows the notice when RevSmsHint is set. A batch the inbox did not
// take ends the fetching (the rest stays at the gateway), and no batch is asked for while
// the journal or the disk has no room to keep one (RoomToReceive). A gateway failure (ESms_Error)
// escapes after the batches already fetched were stored and the counters refreshed.
// Does nothing while a receive already runs. Asked while a send or the outbox job runs, it
// says so in the status panel and runs with these hooks from the event loop once they have
// ended (a failure then goes to hooks.ReceiveFailed).
TReceiveResult RunReceive(const TSmsJobHooks& hooks);
bool ReceiveRunning();
bool ReceiveWaiting();  // a receive was asked for and has not run yet
