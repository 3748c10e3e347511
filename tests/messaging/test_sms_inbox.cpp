// A received batch reaches the inbox whole, once and in its order, whatever holds the database.
#include "messaging/SmsInbox.h"

#include "CpuClock.h"
#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "StatementLog.h"
#include "TempHome.h"
#include "Unwritable.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>
#include <limits>

namespace {
// The state of the database lock when Batch arrives. It may be untouched, taken with a release
// delay of 1200, held until the test itself releases it, or free while an earlier batch still
// waits in the journal.
enum class Lock { None, FreedWithinTheBound, HeldPastTheBound, EarlierBatchOwed };
// One row of the parameter table. stored and owed are the counts StoreReceivedBatch must report
// for Batch, and waited says whether its Waiting hook must have fired at least once.
struct InboxCase {
    const char* name;
    Lock lock;
    int stored, owed;  // what the store reports
    bool waited;       // the waiting was shown
};

// Each test gets a fresh temporary home, a fixture database inside it and a lock holder on that
// database's file. Members are built in declaration order, so fx already exists when lock reads
// fx.path().
class InboxStore : public ::testing::TestWithParam<InboxCase> {
protected:
    void SetUp() override { ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200"))); }
    // Runs one query and returns its first column as text, one entry per row. A failed exec is a
    // non-fatal failure and yields an empty list.
    QStringList column(const char* sql)
    {
        QSqlQuery q(fx.db());
        EXPECT_TRUE(q.exec(QString::fromUtf8(sql)));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    QStringList inbox()
    {
        // Each inbox row is flattened to service, number, text, time and read flag, in FRSLId
        // order. One list comparison against BatchRows then checks content, count and order
        // together.
        return column("select FServiceCode||','||FMobilephone||','||FSmsText||','||FRecTime||','||FIsRead "
                      "from TRecSmsList order by FRSLId");
    }
    // The forwards' records: text and number.
    QStringList sent()
    {
        // One entry per recipient number of each forward record, joined on FSmsId and ordered by
        // the phone table's rowid.
        return column("select l.FSmsText||','||p.FMobilephone from TSendSmsList l "
                      "join TSendSmsPhoneList p on p.FSmsId=l.FSSLId order by p.rowid");
    }
    TempHome home;
    FixtureDb fx{home};
    DbLockHolder lock{fx.path()};
};

// The three lists are parallel: index i gives the number, text and time of message i. All messages
// share one service code.
const TReceivedBatch Batch{{"13800000001", "13800000002"},
                           {QStringLiteral("一"), QStringLiteral("二")},
                           {"2026-12-15 08:00:00", "2026-12-15 08:01:00"},
                           "SC1"};
// The inbox rows Batch must leave, in batch order and with read flag 0.
const QStringList BatchRows{QStringLiteral("SC1,13800000001,一,2026-12-15 08:00:00,0"),
                            QStringLiteral("SC1,13800000002,二,2026-12-15 08:01:00,0")};
} // namespace

// Stores Batch under the case's lock state and checks the reported counts, the journal and the
// inbox. It then replays twice, so a replay that wrote anything a second time would show up as
// duplicate rows.
TEST_P(InboxStore, EveryMessageEndsInTheInboxOnceInItsOrder)
{
    const InboxCase c = GetParam();
    const TReceivedBatch earlier{{"13700000009"}, {QStringLiteral("早")}, {"2026-12-15 07:00:00"}, "SC1"};
    // Holding the lock with a 1 ms bound and no pump forces the one-message earlier batch into the
    // journal (Owed 1). The lock is released before Batch, so Batch meets a free database. The
    // table expects that inbox to hold the earlier message ahead of Batch before any replay, so a
    // store on a free database must write what the journal owes first.
    if (c.lock == Lock::EarlierBatchOwed) {
        lock.Take();
        TDbWaitHooks none;
        none.BoundMs = 1;
        EXPECT_EQ(StoreReceivedBatch(fx.db(), earlier, &none).Owed, 1);
        lock.Release();
    }
    // The freed case passes 1200 to Take, below its 5000 ms bound. The held case passes -1 and
    // keeps the lock until the Release further down.
    if (c.lock == Lock::FreedWithinTheBound || c.lock == Lock::HeldPastTheBound)
        lock.Take(c.lock == Lock::FreedWithinTheBound ? 1200 : -1);
    QStringList waiting;
    TDbWaitHooks wait;
    // Pump lets pending Qt events run while the store waits. Waiting collects DbWaitingText for
    // each report, so waited is judged only by whether any report arrived.
    wait.Pump = [] { QCoreApplication::processEvents(); };
    wait.Waiting = [&](int ms, int bound) { waiting << DbWaitingText(ms, bound); };
    // The held case gets a 1000 ms bound so the store gives up and journals Batch. Every other
    // case gets 5000 ms, well past the 1200 of the freed lock.
    wait.BoundMs = c.lock == Lock::HeldPastTheBound ? 1000 : 5000;
    const TInboxStore r = StoreReceivedBatch(fx.db(), Batch, &wait);
    EXPECT_EQ(r.Stored, c.stored);
    EXPECT_EQ(r.Owed, c.owed);
    EXPECT_EQ(r.Held, 0);
    // Busy must be set exactly when something was owed, and Held must be 0 in every case.
    EXPECT_EQ(r.Busy, c.owed > 0);
    EXPECT_EQ(!waiting.isEmpty(), c.waited);
    // Kept in the journal until the inbox holds it.
    EXPECT_EQ(SmsPendingJournal().Count(), c.owed > 0 ? 1 : 0);
    const QStringList expected =
        c.lock == Lock::EarlierBatchOwed
            ? QStringList{QStringLiteral("SC1,13700000009,早,2026-12-15 07:00:00,0")} + BatchRows
            : BatchRows;
    // An owed batch leaves the inbox empty, not partly written.
    EXPECT_EQ(inbox(), c.owed > 0 ? QStringList() : expected);

    lock.Release();
    for (int i = 0; i < 2; ++i)
        ReplayPendingSmsRecords(fx.db());
    EXPECT_EQ(inbox(), expected) << "each message once, in the order received";
    // Once everything is written, the journal file itself is removed, not left behind empty.
    EXPECT_FALSE(QFile::exists(SmsPendingJournal().FilePath()));
}

INSTANTIATE_TEST_SUITE_P(Lock, InboxStore,
                         ::testing::Values(InboxCase{"None", Lock::None, 2, 0, false},
                                           InboxCase{"FreedWithinTheBound", Lock::FreedWithinTheBound, 2, 0, true},
                                           InboxCase{"HeldPastTheBound", Lock::HeldPastTheBound, 0, 2, true},
                                           InboxCase{"EarlierBatchOwed", Lock::EarlierBatchOwed, 2, 0, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// The record of a forward the database refused is written later, once, with its numbers.
TEST_F(InboxStore, AForwardRecordABusyDatabaseRefusesIsWrittenLaterOnce)
{
    // Take with no argument holds the lock until Release.
    lock.Take();
    QElapsedTimer clock;
    clock.start();
    const TOwedWrite w =
        StoreForwardRecord(fx.db(), 2, "SC1", QStringLiteral("转发：一"), {"13900000001", "13900000002"},
                           QDateTime(QDate(2026, 12, 15), QTime(8, 0, 5)));
    // With no wait hooks and the lock held, StoreForwardRecord must return within a second and
    // report the write as owed. It must not block until the lock is freed.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(w.Outcome, TOwedWrite::Owed);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 0);
    lock.Release();
    for (int i = 0; i < 2; ++i)
        ReplayPendingSmsRecords(fx.db());
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 1);
    // The replayed record keeps the folder, service code, text and send time passed in, formatted
    // as date then time to seconds. It also carries the type text and sequence id 1 shown here.
    EXPECT_EQ(fx.scalar("select FFolderId||','||FServiceCode||','||FSmsText||','||FSendTime||','||FSmsType||','||"
                        "FSequenceId from TSendSmsList")
                  .toString(),
              QStringLiteral("2,SC1,转发：一,2026-12-15 08:00:05,短信,1"));
    // Both recipient numbers are written, in the order given.
    EXPECT_EQ(fx.scalar("select group_concat(FMobilephone) from TSendSmsPhoneList").toString(),
              "13900000001,13900000002");
}

// Kept while another program held the database, then written once it is free, but the
// journal cannot be rewritten (a full disk, a read-only folder): the records stay, and no
// later replay stores a message or a forward again.
TEST_F(InboxStore, KeptWritesGoInOnceThoughTheirJournalCannotForgetThem)
{
    const QStringList forwarded{QStringLiteral("转发：一,13900000001")};
    lock.Take();
    // The batch is owed 2 messages and the forward is owed too. Count then expects 2 records, one
    // per owed write.
    EXPECT_EQ(StoreReceivedBatch(fx.db(), Batch).Owed, 2);
    EXPECT_EQ(StoreForwardRecord(fx.db(), 2, "SC1", QStringLiteral("转发：一"), {"13900000001"}).Outcome,
              TOwedWrite::Owed);
    lock.Release();
    TPendingJournal& j = SmsPendingJournal();
    ASSERT_EQ(j.Count(), 2);
    // TUnwritable makes the journal file unwritable until release(). Where the platform cannot do
    // that, the test is skipped rather than run without the condition it checks.
    TUnwritable stuck(j.FilePath());
    if (!stuck.ok())
        GTEST_SKIP() << "no way to make a file unwritable here";
    // Each of three replays writes the records but cannot remove them, so Left stays 2. The inbox
    // and the forward list must still hold one copy each, so replay has to recognise records it
    // already wrote rather than rely on the journal forgetting them.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TOwedReplay r = ReplayPendingSmsRecords(fx.db());
        EXPECT_EQ(r.Left, 2) << "the journal could not forget them";
        EXPECT_EQ(inbox(), BatchRows);
        EXPECT_EQ(sent(), forwarded);
    }
    stuck.release();
    // With the file writable again, one replay clears all records and deletes the file without
    // adding a second copy.
    EXPECT_EQ(ReplayPendingSmsRecords(fx.db()).Left, 0);
    EXPECT_FALSE(QFile::exists(j.FilePath()));
    EXPECT_EQ(inbox(), BatchRows);
    EXPECT_EQ(sent(), forwarded);
}

// Thousands of owed records (a long busy spell): one replay writes them all quickly.
TEST(SmsOwedReplay, ThreeThousandRecordsGoInWellUnderASecondOrTwo)
{
    TempHome home;
    FixtureDb fx(home);
    // A whole-JSON journal whose next is one past the highest seq, with 3000 log records. Every
    // record must be written, so the replayer accepts this form as well as the line form journalOf
    // writes.
    QByteArray file = "{\"next\":3001,\"records\":[";
    for (int i = 1; i <= 3000; ++i) {
        if (i > 1)
            file += ',';
        file += "{\"seq\":" + QByteArray::number(i) + ",\"key\":\"k" + QByteArray::number(i)
                + "\",\"kind\":\"log\",\"fields\":{\"date\":\"2026-12-16 10:00:00\",\"text\":\"发送成功"
                + QByteArray::number(i) + "条，发送失败0\",\"op\":\"demo\",\"type\":\"发送短信\"}}";
    }
    file += "]}";
    home.writeFile(SmsPendingJournalName, file);
    QElapsedTimer clock;
    clock.start();
    // 0 is expected after the first call. The second call must also return 0 and leave the row
    // count at 3000.
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog").toInt(), 3000);
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog").toInt(), 3000);
}

namespace {
// The journal of a long busy spell, as a program left it: n records of each kind named.
QByteArray journalOf(const QStringList& kinds, int n)
{
    // seq runs across all rounds, so kinds interleave. For {"log","settle","inbox"} and n=2 the
    // seqs are log 1, settle 2, inbox 3, log 4, settle 5, inbox 6. Settle ids equal their seq, and
    // errorflag uses seq % 60, padded to two digits, as the seconds of its value. Any other kind,
    // inbox included, becomes a one-message received batch.
    QList<QByteArray> records;
    int seq = 0;
    for (int i = 0; i < n; ++i)
        for (const QString& kind : kinds) {
            ++seq;
            QByteArray fields;
            if (kind == QLatin1String("log"))
                fields = "{\"date\":\"2026-12-16 10:00:00\",\"text\":\"发送成功" + QByteArray::number(seq)
                         + "条，发送失败0\",\"op\":\"demo\",\"type\":\"发送短信\"}";
            else if (kind == QLatin1String("settle"))
                fields = "{\"folder\":2,\"id\":" + QByteArray::number(seq) + "}";
            else if (kind == QLatin1String("errorflag"))
                fields = "{\"value\":\"2026-12-16 10:00:" + QByteArray::number(seq % 60).rightJustified(2, '0') + "\"}";
            else
                fields = "{\"service\":\"SC1\",\"numbers\":[\"13800000001\"],\"texts\":[\"第" + QByteArray::number(seq)
                         + "条\"],\"times\":[\"2026-12-15 08:00:00\"]}";
            records << "{\"seq\":" + QByteArray::number(seq) + ",\"key\":\"k" + QByteArray::number(seq)
                           + "\",\"kind\":\"" + kind.toUtf8() + "\",\"fields\":" + fields + "}";
        }
    // After the header line, each record is written as its CRC-32 (zlib, starting value 0) in
    // lowercase hex padded to 8 digits, a space, the record's JSON and a newline.
    QByteArray file = "VEMRA-JOURNAL 2\n";
    for (const QByteArray& r : records)
        file += QByteArray::number(quint32(::crc32(0, reinterpret_cast<const Bytef*>(r.constData()), uInt(r.size()))),
                                   16)
                    .rightJustified(8, '0')
                + ' ' + r + '\n';
    return file;
}

// table is where the kind's rows go; StatementLog counts prepares against it.
struct PrepareCase {
    const char* name;
    QString kind;
    QString table;  // where its rows go
};
class SmsOwedPrepares : public ::testing::TestWithParam<PrepareCase> {};
} // namespace

// A replay prepares each statement once, however many records it writes: what ten records
// cost in compiled statements, a thousand cost too.
TEST_P(SmsOwedPrepares, OncePerReplayWhateverTheNumberOfRecords)
{
    // Runs the same kind with 10 and with 1000 records, each on a fresh database. It adds the
    // prepares on the target table to those on TOwedWritten.
    QList<int> compiled;
    for (int n : {10, 1000}) {
        TempHome home;
        FixtureDb fx(home);
        // Settles need existing TSendSmsList rows to act on. With a single kind, seq equals i, so
        // rows 1..n match settle ids 1..n.
        if (GetParam().kind == QLatin1String("settle"))
            for (int i = 1; i <= n; ++i)
                fx.exec("insert into TSendSmsList(FSSLId,FFolderId,FSmsText,FSendState) values(?,1,'a',1)", {i});
        home.writeFile(SmsPendingJournalName, journalOf({GetParam().kind}, n));
        StatementLog log(fx.db());
        ASSERT_EQ(ReplayPendingSmsRecords(fx.db()).Written, n);
        compiled << log.Prepared(GetParam().table) + log.Prepared(QStringLiteral("TOwedWritten"));
    }
    // A non-zero count shows the log saw the replay. An equal count at 1000 records shows
    // preparing does not grow with the record count.
    EXPECT_GT(compiled[0], 0);
    EXPECT_EQ(compiled[1], compiled[0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmsOwedPrepares,
                         ::testing::Values(PrepareCase{"LogRow", "log", "TSysLog"},
                                           PrepareCase{"Settle", "settle", "TSendSmsList"},
                                           PrepareCase{"Inbox", "inbox", "TRecSmsList"},
                                           PrepareCase{"ErrorFlag", "errorflag", "TSysVer"}),
                         [](const auto& i) { return std::string(i.param.name); });

// 30,000 owed records (log rows, settles, received messages) left by a long busy spell go in
// at the next start within 0.3 s of this thread's processor time, each once. The least of
// three starts counts: other work on a loaded machine only ever adds to it.
TEST(SmsOwedAtStart, ThirtyThousandRecordsGoInWithinAThirdOfASecond)
{
    // Only the smallest of three runs is compared with the limit. least starts at the largest
    // qint64 so the first run always replaces it.
    qint64 least = std::numeric_limits<qint64>::max();
    for (int start = 0; start < 3; ++start) {
        TempHome home;
        FixtureDb fx(home);
        // One transaction around the 10000 setup inserts keeps the setup from dominating the
        // test's wall time.
        fx.exec("begin");
        for (int i = 0; i < 10000; ++i)
            fx.exec("insert into TSendSmsList(FSSLId,FFolderId,FSmsText,FSendState) values(?,1,'a',1)", {3 * i + 2});
        fx.exec("commit");
        home.writeFile(SmsPendingJournalName, journalOf({"log", "settle", "inbox"}, 10000));
        // ThreadCpuMs measures this thread's processor time, so time spent waiting or in other
        // processes is not counted.
        const qint64 before = ThreadCpuMs();
        EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
        least = std::min(least, ThreadCpuMs() - before);
        EXPECT_EQ(fx.scalar("select count(*) from TSysLog").toInt(), 10000);
        // All 10000 settles must have moved their rows from folder 1 to folder 2.
        EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList where FFolderId=2").toInt(), 10000);
        EXPECT_EQ(fx.scalar("select count(*) from TRecSmsList").toInt(), 10000);
        EXPECT_FALSE(QFile::exists(home.file(SmsPendingJournalName)));
    }
    EXPECT_LT(least, 300) << "ms of processor time";
}
