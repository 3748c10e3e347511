// The owed writes of a long busy spell: the replay at start of 30,000 records (log rows,
// settles, received messages) against plain prepared statements writing the same rows in
// one transaction; and adding the 30,000th record to the journal against appending the
// same bytes to a file and flushing them to the disk. Each pair runs in turn on fresh
// files, medians of three.
//
// BENCH_BREAK_PATH=1: the replay runs on a read-only connection and the journal's name is
// taken by a folder, so neither path can write what it must.
//
//     bench_owed [--runs=N] [--quick]
#include "messaging/SmsSend.h"

#include "TempHome.h"
#include "core/LoginState.h"
#include "core/OwedWrites.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "messaging/SmsInbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "BenchSupport.h"

namespace {
const QString Conn = QStringLiteral("BenchCon");
int Records()
{
    static const int n = QuickRun() ? 3000 : 30000;
    return n;
}

TempHome& Home()
{
    static TempHome home;
    return home;
}

QByteArray JournalLine(const QByteArray& json)
{
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(json.constData()), uInt(json.size())));
    return QByteArray::number(crc, 16).rightJustified(8, '0') + ' ' + json + '\n';
}

QVariantMap logFields(int i)
{
    return {{"date", "2026-12-16 10:00:00"}, {"text", QStringLiteral("发送成功%1条，发送失败0").arg(i)}, {"op", "bench"},
            {"type", QStringLiteral("发送短信")}};
}
QVariantMap settleFields(int i) { return {{"id", i}, {"folder", 2}}; }
QVariantMap inboxFields(int i)
{
    return {{"service", "SC1"}, {"numbers", QStringList{"13800000001"}}, {"texts", QStringList{QStringLiteral("第%1条").arg(i)}},
            {"times", QStringList{"2026-12-15 08:00:00"}}};
}

// A fresh database with the outbox rows the settles move, and the journal of the busy spell.
QSqlDatabase Fresh(bool withJournal)
{
    QSqlDatabase db = FreshBenchDb(Home().file(QStringLiteral("Bench.mdb")), Conn);
    QSqlQuery q(db);
    db.transaction();
    Check(q.prepare("insert into TSendSmsList(FSSLId,FFolderId,FSmsText,FSendState) values(?,1,'a',1)"), q);
    for (int i = 0; i < Records() / 3; ++i) {
        q.bindValue(0, 3 * i + 2);
        Check(q.exec(), q);
    }
    db.commit();
    QFile::remove(Home().file(SmsPendingJournalName));
    if (withJournal) {
        QByteArray file = "VEMRA-JOURNAL 2\n";
        auto add = [&](int seq, const QString& kind, const QVariantMap& fields) {
            file += JournalLine(QJsonDocument(QJsonObject{{"seq", seq},
                                                          {"key", QStringLiteral("key-%1").arg(seq)},
                                                          {"kind", kind},
                                                          {"fields", QJsonObject::fromVariantMap(fields)}})
                                    .toJson(QJsonDocument::Compact));
        };
        for (int i = 0; i < Records() / 3; ++i) {
            add(3 * i + 1, SysLogKind, logFields(3 * i + 1));
            add(3 * i + 2, QStringLiteral("settle"), settleFields(3 * i + 2));
            add(3 * i + 3, InboxKind, inboxFields(3 * i + 3));
        }
        Home().writeFile(SmsPendingJournalName, file);
    }
    return db;
}

// The same rows by plain prepared statements in one transaction.
void Plain(QSqlDatabase db)
{
    QSqlQuery log(db), settle(db), inbox(db);
    Check(log.prepare("insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(?,?,?,?)"), log);
    Check(settle.prepare("update TSendSmsList set FFolderId=?,FSendState=0 where FSSLId=? and FFolderId=1 and "
                         "FSendState=1"),
          settle);
    Check(inbox.prepare("insert into TRecSmsList(FServiceCode,FMobilephone,FContactName,FMobileProvince,FMobileCity,"
                        "FSmsText,FRecTime,FIsRead,FRuleSign,FSequenceId,FIsDynamic,FDynSchTime,FSMSIDFrom,"
                        "FMobListCount) values(?,?,'','','',?,?,?,0,'',0,'',0,0)"),
          inbox);
    db.transaction();
    for (int i = 0; i < Records() / 3; ++i) {
        const QVariantMap l = logFields(3 * i + 1);
        for (const char* k : {"date", "text", "op", "type"})
            log.addBindValue(l.value(k));
        Check(log.exec(), log);
        settle.bindValue(0, 2);
        settle.bindValue(1, 3 * i + 2);
        Check(settle.exec(), settle);
        const QVariantMap m = inboxFields(3 * i + 3);
        inbox.bindValue(0, m.value("service"));
        inbox.bindValue(1, m.value("numbers").toStringList().first());
        inbox.bindValue(2, m.value("texts").toStringList().first());
        inbox.bindValue(3, m.value("times").toStringList().first());
        inbox.bindValue(4, false);
        Check(inbox.exec(), inbox);
    }
    db.commit();
}

int Count(QSqlDatabase db, const char* sql)
{
    QSqlQuery q(db);
    return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toInt() : -1;
}

bool ReplayTable(int runs)
{
    QSqlDatabase db;
    bool ok = true;
    const TPairMs t = Interleave(
        runs,
        [&](bool measured) {
            db = QSqlDatabase();
            db = Fresh(measured);
        },
        [&] {
            QSqlDatabase target = db;
            if (BreakPath())
                target = OpenDatabase(Home().file(QStringLiteral("Bench.mdb")), Conn + QStringLiteral("RO"), true);
            const int left = WritePendingSmsRecords(target);
            ok = BenchExpectCount(left, 0, QStringLiteral("records left in the journal after the replay")) && ok;
            ok = BenchExpectCount(Count(db, "select count(*) from TRecSmsList"), Records() / 3,
                                  QStringLiteral("received messages the replay wrote")) && ok;
        },
        [&] { Plain(db); });
    PrintPair(ok ? "replay at start / plain statements" : "replay FAILED / plain statements",
              QStringLiteral("%1 records").arg(Records()), t);
    return ok;
}

bool AddTable(int runs)
{
    const QString plainFile = Home().file(QStringLiteral("Plain.jnl"));
    QByteArray line;
    bool ok = true;
    qint64 seq = 0;
    const TPairMs t = Interleave(
        runs,
        [&](bool measured) {
            if (!measured)
                return;
            QDir(Home().file(SmsPendingJournalName)).removeRecursively();  // a broken run's folder
            // The journal of all records but one, settles as the journal writes them.
            QByteArray file = "VEMRA-JOURNAL 2\n";
            for (int i = 1; i < Records(); ++i)
                file += JournalLine("{\"seq\":" + QByteArray::number(i) + ",\"key\":\"key-" + QByteArray::number(i)
                                    + "\",\"kind\":\"settle\",\"fields\":{\"folder\":2,\"id\":"
                                    + QByteArray::number(i) + "}}");
            Home().writeFile(SmsPendingJournalName, file);
            {
                // On the disk long since, as a program left it.
                QFile f(Home().file(SmsPendingJournalName));
                ok = f.open(QIODevice::ReadOnly) && ::fsync(f.handle()) == 0 && ok;
            }
            // Read once, as the program read it at start; the add below is the last.
            ok = BenchExpectCount(TPendingJournal(SmsPendingJournalName).Count(), Records() - 1,
                                  QStringLiteral("records in the journal before the add")) && ok;
            if (BreakPath()) {
                QFile::remove(Home().file(SmsPendingJournalName));
                QDir().mkdir(Home().file(SmsPendingJournalName));
            }
            line = file.right(file.size() - file.lastIndexOf('\n', file.size() - 2) - 1);
        },
        [&] {
            seq = TPendingJournal(SmsPendingJournalName).Add(QStringLiteral("settle"), settleFields(Records()));
            ok = BenchExpect(seq > 0, QStringLiteral("the record added")) && ok;
            ok = BenchExpectCount(TPendingJournal(SmsPendingJournalName).Count(), Records(),
                                  QStringLiteral("records in the journal after the add")) && ok;
        },
        [&] {
            const int fd = ::open(QFile::encodeName(plainFile).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ok = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fdatasync(fd) == 0 && ok;
            ::close(fd);
        });
    PrintPair(ok ? "last record added / one append" : "add FAILED / one append", QStringLiteral("one record"), t);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Home();
    LoginState().CurrentUser = QStringLiteral("bench");
    const int runs = RunsArgument();
    ReplayTable(runs);
    AddTable(runs);
    CloseDatabase(Conn + QStringLiteral("RO"));
    CloseDatabase(Conn);
    return BenchExit();
}
