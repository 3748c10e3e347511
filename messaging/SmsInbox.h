// The inbox side of the message store: a batch of received SMS reaches TRecSmsList
// whole and once, and the record of each forward its folder, through the journal of
// owed writes when the database does not take them at once.
#pragma once

#include "core/DbWait.h"
#include "core/OwedWrites.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// One batch as the gateway handed it over: parallel lists, in the order received.
struct TReceivedBatch {
    QStringList Numbers, Texts, Times;
    QString ServiceCode;
    int Size() const { return int(std::min({Numbers.size(), Texts.size(), Times.size()})); }
};

struct TInboxStore {
    int Stored = 0;     // messages in the inbox now
    int Owed = 0;       // messages kept in the journal, stored at the next occasion
    int Held = 0;       // neither (a full disk): held by this process until the retry writes them
    bool Busy = false;  // the database stayed busy past the wait
    QString Error;      // the user's text of the failure
};

// Keeps the batch in the journal first (a kill from then on loses nothing), then stores
// it behind whatever else the journal owes, waiting through wait for a busy database
// (one short try without). Each message reaches the inbox once, in the order received.
// A batch neither the journal nor the inbox takes (a full disk) is held by the journal in
// this process and written by the next replay that can.
TInboxStore StoreReceivedBatch(QSqlDatabase db, const TReceivedBatch& batch, const TDbWaitHooks* wait = nullptr);

// Whether a batch the gateway hands over can be kept: the journal and the data folder's disk
// have room for the largest one (core/DiskRoom.h). When not, shown gets the user's text and
// the error log the numbers.
bool RoomToReceive(QString* shown = nullptr);

// The record of one forwarded message (its folder by the gateway's answer, its
// numbers the forwarding phones): written now with one short try, else owed.
TOwedWrite StoreForwardRecord(QSqlDatabase db, int folder, const QString& serviceCode, const QString& text,
                              const QStringList& numbers, const QDateTime& sendTime = QDateTime::currentDateTime());

// The journal's kinds of these writes (replayed by ReplayPendingSmsRecords).
inline const QString InboxKind = QStringLiteral("inbox");
inline const QString ForwardKind = QStringLiteral("forward");
TOwedApply InboxApply();
TOwedApply ForwardApply();

// "N条短信已接收，因数据库正忙尚未存入收件箱，将在数据库空闲时存入" (busy), or the kept
// messages of another failure.
QString InboxOwedText(int n, bool busy = true);
// "N条短信已接收，因磁盘已满或数据文件无法写入，暂存于程序中，…": what a held batch is.
QString InboxHeldText(int n);
