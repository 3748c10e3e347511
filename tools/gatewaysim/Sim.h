// State and request handling of the gateway simulator.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sim {

struct Incoming {
    QString mobno, content, recvDate;
};

struct Account {
    QString name;
    QString password;     // clear text when known (set by config); empty after modifyPwd
    QString digest;       // upper-case hex MD5 of the password's GBK bytes
    int accStatus = 2;    // 1 needs the enterprise profile, 2 ready, 3 disabled, other: refused
    bool disabled = false;  // login answers accStatus 3
    qint64 balance = 0;   // points
    bool mmsEnabled = true;
    int isReply = 0;
    int smsSize = 70, smsSizeT = 58, longSmsSize = 191, smsPrice = 10;
    QString feeRule = QStringLiteral("每条短信10点");
    int mmsSize = 48, mmsPrice = 50;
    QMap<QString, QString> profile;  // the registered enterprise fields
    QList<Incoming> inbox;
};

struct Fault {
    // none refuse hang garbage http500 error drop cut nolength cutnolength norange trickle
    // bigtotal biglength endless longpart whole206
    QString mode = QStringLiteral("none");
    QString message = QStringLiteral("系统繁忙，请稍后再试");
    int hangMs = 30000;
    int trickleMs = 500;       // trickle: the pause before each byte of the answer
    qint64 declared = qint64(10) << 30;  // bigtotal, biglength: the size the answer claims
    int failAfterSends = -1;   // >= 0: the fault strikes sends only, after that many good ones
    int times = -1;            // >= 0: the fault strikes that many more requests, then clears
    QStringList paths;         // empty: every gateway path
    QStringList omit;          // reply fields left out of every reply
    QMap<QString, QString> set;  // reply fields replaced (or added) with raw text
};

struct Recorded {
    qint64 seq = 0;
    QString method, path;
    QByteArray query, body, contentType;
    QString time;
};

struct SentRecord {
    QString account, op;  // op: sendSms or sendMms
    QString smsContent, mobiles, schTime, effectTime, batchNum;
    int pkgCount = 0, pkgNum = 0, sendType = 0;
    int replyCode = 0, succeedNum = 0, failedNum = 0, deduction = 0, pkgId = 0;
};

struct Upload {
    QString account, filePath, fileName, contentType;
    QByteArray data;
};

// A file answer: the whole body, or one range of it (206).
struct FileReply {
    bool found = false;
    int status = 200;
    QByteArray body;
    QByteArray contentRange;
    qint64 total = 0;
    bool cut = false;    // half the body, then the connection breaks
    bool drop = false;   // headers, then the connection breaks
    bool acceptRanges = true;
    bool trickle = false;   // the body in tenths, 100 ms apart
    bool noLength = false;  // no Content-Length: the body ends where the connection closes
    // The body is the file repeated without end, from streamFrom on: streamLength
    // bytes, or (-1) until the client goes, close-delimited.
    bool stream = false;
    QByteArray streamData;
    qint64 streamFrom = 0;
    qint64 streamLength = -1;
    int hangMs = 0;
    std::uint64_t gen = 0;
};

// One section of a generated update list.
struct ListEntry {
    QString section, name, file, url, date, remark;
    QString digest = QStringLiteral("ok");  // ok, none, bad
    QString size = QStringLiteral("auto");  // auto (the bytes), none, or the text given
};

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/xml; charset=UTF-8";
    bool drop = false;   // break the connection after the headers
    int hangMs = 0;      // wait this long before answering
    int trickleMs = 0;   // > 0: send the body one byte at a time, this long apart
    std::uint64_t gen = 0;  // fault generation the hang belongs to
};

class State {
public:
    State();

    // Gateway request (not a control path). Records it first.
    Reply HandleGateway(const QString& method, const QString& path, const QByteArray& query,
                        const QByteArray& body, const QByteArray& contentType,
                        const QList<Upload>& files);
    // Control request under /__sim/.
    Reply HandleControl(const QString& method, const QString& path, const QByteArray& query, const QByteArray& body);

    // Settings shared with the listener loop.
    bool Refusing();
    void WaitRefuseChange(bool current);
    // The listener loop says whether the gateway port accepts connections; a control
    // call that changes the fault answers only once the port is in the asked state.
    void SetListening(bool up);
    bool WaitListenerSettled(int ms);
    void Quit();
    bool Quitting();

    // Start-up configuration.
    void SetOwnAddress(const QString& hostPort);
    QString ApplyConfig(const QJsonObject& cfg);  // error text, empty when fine
    QString ApplyAccount(const QJsonObject& a);
    QString ApplyFault(const QJsonObject& f);
    void AddDemo();
    bool verbose = false;

    // Files (tools/gatewaysim/Files.cpp).
    FileReply HandleFile(const QString& path, const QByteArray& range);
    QString ApplyFile(const QJsonObject& f);
    QString ApplyUpdateList(const QJsonObject& l);
    void SetFilesDir(const QString& dir);
    void AddDemoFiles();
    // A phone-location database (MobileInfo) with that many segments.
    static QByteArray MakePhoneDb(int segments);

    // Hanging handlers wait on this; a reset or a new fault lets them go.
    bool WaitHang(int ms, std::uint64_t gen);

private:
    Reply Dispatch(const QString& path, const QHash<QByteArray, QByteArray>& p, const QList<Upload>& files,
                   const QByteArray& query);
    QJsonObject AccountJson(const Account& a) const;
    // The fault mode that strikes this request (empty: none); counts a counted fault down.
    QString StrikeMode(const QString& path, bool isSend);
    QByteArray RenderList(const QList<ListEntry>& entries) const;
    // An answer of the file repeated for the big and endless file modes.
    void StreamFile(FileReply& r, const QByteArray& data, const QString& mode, const QByteArray& range);
    Account* Auth(const QByteArray& prefix, const QHash<QByteArray, QByteArray>& p, QString& why);
    int Pages(const QString& text, int size) const;
    QByteArray Xml(int code, const QString& msg, const QList<QPair<QString, QString>>& fields,
                   const QList<Incoming>* infos = nullptr) const;

    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool listening_ = false;
    std::uint64_t gen_ = 0;
    QMap<QString, Account> accounts_;
    QStringList accountOrder_;
    Fault fault_;
    int goodSends_ = 0;
    qint64 seq_ = 0;
    int nextPkgId_ = 1;
    QList<Recorded> requests_;
    QList<SentRecord> sent_;
    QList<Upload> uploads_;
    QString ownAddress_;
    QString servers_;  // empty: the simulator's own address
    QStringList blackWords_;
    QString nowVersion_ = QStringLiteral("3.0.2.68");
    QString updateMsg_ = QStringLiteral("当前已是最新版本");
    QString updateUrl_;
    QString serviceInfo_ = QStringLiteral("维姆拉短信服务平台（模拟）");
    int receiveBatch_ = 10;
    QMap<QString, QByteArray> files_;
    QMap<QString, QList<ListEntry>> lists_;
    QString filesDir_;
    bool noRange_ = false;
};

QString Now();

QString Digest(const QString& password);
QByteArray ToGbk(const QString& s);
QString FromGbk(const QByteArray& b);

} // namespace sim
