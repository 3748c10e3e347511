// The MMS send: the package upload, the checks before a send, and the packets
// of at most 1000 numbers with their log rows.
#pragma once

#include "core/BlackList.h"
#include "core/PendingJournal.h"
#include "mmstool/MmsEditor.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsTables.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QVariantList>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class TSms_API;

namespace Zimbrel {

inline const QString DefaultMmsTitle = QStringLiteral("Vemra播报");
inline const QString UploadFailedText = QStringLiteral("彩信文件上传失败！");
inline const QString UploadOkText = QStringLiteral("彩信文件成功上传！");
inline const QString NoRecipientsText = QStringLiteral("请先添加接收者手机号！");
inline const QString AllBlockedText = QStringLiteral("接收者号码均在黑名单中，彩信未发送！");
inline const QString NoMmsText = QStringLiteral("请先编辑彩信！");

// The title an MMS is sent with: MmsName, or "Vemra播报" for none or the new-MMS name.
QString MmsTitle(const QString& mmsName);
// user/yyyymmddhhmmss/
QString RemoteFolder(const QString& user, const QDateTime& at);

// Uploads every file of the folder but the manifest and recordings, then their
// zip (the SMIL document in GBK inside it). The local zip never stays in the
// folder, and the SMIL document is UTF-8 with BOM again on every way out.
// content gets remote folder + SMIL name + "~" + title.
bool UploadMmsPackage(TSms_API& api, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content);
// The same over any uploader of one file (remote folder, local file).
using TMmsUploader = std::function<bool(const QString& remote, const QString& file)>;
bool UploadMmsPackage(const TMmsUploader& upload, const QString& folder, const QString& user, const QDateTime& at,
                      QString* content);

// The refusal a send meets before anything is uploaded; empty when it may go.
// A package goes only when its manifest names a picture, a text or a sound
// that is in the folder.
QString CheckBeforeSend(int recipients, const QString& folder, int mmsSizeKb);

// The send page's resource (a text for 小说网文, a picture for 照片靓图), looked at
// before the working folder is touched, by the send's own rules: a kind the
// package cannot show, a package of it over mmsSizeKb by the size rule, a picture
// that does not decode or a text that is blank or that GBK cannot hold are
// refused. *gbk gets a text's bytes as the package holds them. Empty when it may go.
TRefusal CheckSingleResource(TResourceKind kind, const QString& file, int mmsSizeKb, QByteArray* gbk);

struct TMmsSendHooks {
    std::function<void(int position, int count)> Progress; // after each packet: its last position 1..count
    std::function<void()> Pump;                            // let the window breathe (often: throttle it)
    // The status text while the send waits for a busy database; empty once it goes on.
    std::function<void(const QString& text)> Status;
};

inline const QString SendStoreFailedText = QStringLiteral("发送记录保存失败，彩信未发送！");
// The send stopped because another program kept the database locked.
inline const QString DbBusyStopText = QStringLiteral("数据库正忙，发送已停止。");

struct TMmsSendSummary {
    int Ok = 0;
    int Failed = 0;
    int Unknown = 0; // handed over, reply lost: maybe delivered, never sent again by itself
    int Unsent = 0;  // stored, never handed over: waiting in the outbox
    int Unsaved = 0; // answered by the gateway, the answer not yet written: kept and written later
    bool Stored = true;   // false: the package copy or the rows could not be kept; nothing was sent
    bool Uploaded = true; // false: the upload failed; nothing was sent
    bool Busy = false;    // the database stayed busy past the bound and the send stopped there
    int Numbers = 0;      // the numbers of the send, each once
    int Blocked = 0;      // numbers left out, each once: their contacts are in the black list
    int TakenOver = 0;    // outbox packets of a resend whose numbers the new rows now hold
    QString TMmsPath; // "SendLog/yyyymmdd/hhmmsszz.Tms"
    // Every number was left out for the black list: nothing was stored or uploaded.
    bool AllBlocked() const { return Numbers == 0 && Blocked > 0; }
    QString Text() const;
};

// Uploads the package and gives the content the packets are sent with; false when
// the upload failed.
using TMmsUpload = std::function<bool(QString* content)>;

class TMmsSender {
public:
    TMmsSender(TSms_API& api, QSqlDatabase db, TMmsSendHooks hooks = {});
    // Sends the package of the working folder to the numbers (a copy is kept) in
    // packets of SmsPackageSize positions, each number once, none in the black
    // list (read first; when it cannot be read nothing is sent). Before the first
    // request of any kind, the upload included, the package is kept under SendLog
    // and every packet's rows and numbers are committed to the outbox; an upload
    // that fails takes them away again. Then each packet is claimed (committed)
    // before its request and settled by the reply. After a crash every number is
    // sent, claimed, or in the outbox.
    TMmsSendSummary Send(const QStringList& numbers, const QDateTime& at, const TMmsUpload& upload);
    // The same for a package already uploaded as content.
    TMmsSendSummary Send(const QStringList& numbers, const QString& content, const QDateTime& at);

    enum class TOutcome { Sent, Refused, Unknown, NotClaimed, Busy };
    // One stored packet through sendMms: claimed first (SendSign 4), then 2 by a
    // reply of 1, 3 by another reply or a request that reached no gateway; a lost
    // reply leaves it claimed. The settle is written with the next claim or by
    // Settle(); Busy: the database stayed busy and the packet was not sent.
    TOutcome SendPacket(const QString& content, const QString& numbersText, const QString& sign, int pkgNum,
                        int pkgCount, int numbers = 0);
    // Writes the settles still pending, waiting for a busy database up to the bound;
    // false when some are still not written.
    bool Settle();
    QString BatchNum;
    // The outbox packets a resend was loaded from, its package unchanged. The new
    // rows take each over in their own commit (it leaves the outbox, its numbers
    // are theirs) while it is still waiting and every number of it is among the
    // new ones or blacklisted; its blacklisted numbers stay waiting in it.
    // Otherwise it stays where it is.
    QStringList TakeOver;
    // How long a step waits for a database another program holds locked (ms); 0: DbBusyBoundMs().
    int BusyBoundMs = 0;

private:
    struct TPacket {
        QString Sign;
        QStringList Numbers;
        QString Text;
        int LastPosition = 0;
    };
    // A taken-over outbox row as it was, to put back when the send stops before any request.
    struct TTakenRow {
        QVariantList Row; // ID, TelCount, MobilePhone, ClientName, TMmsPath, SendTime, TelPacketSign, SendSign
        QStringList Numbers;
    };
    struct TSettle {
        QString Sign;
        int To = 0;
        int Numbers = 0;
        qint64 Seq = 0; // its record in the journal, once it has one
    };
    QSqlError storeAll(const QList<TPacket>& packets, const QString& path, QStringList* releasedPaths,
                       QList<TTakenRow>* taken);
    QSqlError unstore(const QList<TPacket>& packets, const QList<TTakenRow>& taken);
    // false on a database error; *taken when the packet left the outbox.
    bool takeOver(const QString& sign, const QSet<QString>& numbers, bool* taken, TTakenRow* old);
    // One commit: the pending settles, then the next packet's claim.
    QSqlError settleAndClaim(const QString& claimSign, bool* claimed);
    // Runs a step of one transaction again while the database is busy, up to the bound
    // (boundMs, or BusyBoundMs when 0); the pending settles are journaled first.
    QSqlError whenFree(const std::function<QSqlError()>& step, int boundMs = 0);
    // Puts the pending settles not yet there into the journal, so a kill cannot lose them.
    void journalSettles();
    void pump();
    TSms_API& api_;
    QSqlDatabase db_;
    TMmsSendHooks hooks_;
    TBlackList black_;
    TPendingJournal journal_;
    QList<TSettle> settles_; // answered, not yet written
    int settledOk_ = 0;      // numbers of the packets written as sent
    int settledFailed_ = 0;  // and as failed
};

// The journal of the settles a busy database did not take.
inline const QString MmsPendingJournalName = QStringLiteral("MmsPending.jnl");
// Writes the journaled settles of earlier sends (rows still claimed get the
// gateway's answer); what the database does not take stays for the next time.
// Returns the number written.
int ReplayPendingSettles(QSqlDatabase db);
// From now on, while context lives, the journaled settles are tried again every
// OwedRetryMs (core/OwedWrites.h) whenever the journal holds any, whatever kept them
// (hold: a send writes them itself just now).
void KeepReplayingPendingSettles(QObject* context, std::function<QSqlDatabase()> db, std::function<bool()> hold);

// "SendLog/" + yyyymmdd + "/" + hhmmss + milliseconds (at least two digits) + ".Tms".
QString SendLogRelativePath(const QDateTime& at);

} // namespace Zimbrel
