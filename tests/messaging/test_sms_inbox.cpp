// A received batch reaches the inbox whole, once and in its order, whatever holds the database.
#include "messaging/SmsInbox.h"

#include "DbLockHolder.h"
#include "FixtureDb.h"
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

namespace {
enum class Lock { None, FreedWithinTheBound, HeldPastTheBound, EarlierBatchOwed };
struct InboxCase {
    const char* name;
    Lock lock;
    int stored, owed;  // what the store reports
    bool waited;       // the waiting was shown
};

class InboxStore : public ::testing::TestWithParam<InboxCase> {
protected:
    void SetUp() override { ASSERT_TRUE(QSqlQuery(fx.db()).exec(QStringLiteral("PRAGMA busy_timeout=200"))); }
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
        return column("select FServiceCode||','||FMobilephone||','||FSmsText||','||FRecTime||','||FIsRead "
                      "from TRecSmsList order by FRSLId");
    }
    // The forwards' records: text and number.
    QStringList sent()
    {
        return column("select l.FSmsText||','||p.FMobilephone from TSendSmsList l "
                      "join TSendSmsPhoneList p on p.FSmsId=l.FSSLId order by p.rowid");
    }
    TempHome home;
    FixtureDb fx{home};
    DbLockHolder lock{fx.path()};
};

const TReceivedBatch Batch{{"13800000001", "13800000002"},
                           {QStringLiteral("一"), QStringLiteral("二")},
                           {"2026-12-15 08:00:00", "2026-12-15 08:01:00"},
                           "SC1"};
const QStringList BatchRows{QStringLiteral("SC1,13800000001,一,2026-12-15 08:00:00,0"),
                            QStringLiteral("SC1,13800000002,二,2026-12-15 08:01:00,0")};
} // namespace

TEST_P(InboxStore, EveryMessageEndsInTheInboxOnceInItsOrder)
{
    const InboxCase c = GetParam();
    const TReceivedBatch earlier{{"13700000009"}, {QStringLiteral("早")}, {"2026-12-15 07:00:00"}, "SC1"};
    if (c.lock == Lock::EarlierBatchOwed) {
        lock.Take();
        TDbWaitHooks none;
        none.BoundMs = 1;
        EXPECT_EQ(StoreReceivedBatch(fx.db(), earlier, &none).Owed, 1);
        lock.Release();
    }
    if (c.lock == Lock::FreedWithinTheBound || c.lock == Lock::HeldPastTheBound)
        lock.Take(c.lock == Lock::FreedWithinTheBound ? 1200 : -1);
    QStringList waiting;
    TDbWaitHooks wait;
    wait.Pump = [] { QCoreApplication::processEvents(); };
    wait.Waiting = [&](int ms, int bound) { waiting << DbWaitingText(ms, bound); };
    wait.BoundMs = c.lock == Lock::HeldPastTheBound ? 1000 : 5000;
    const TInboxStore r = StoreReceivedBatch(fx.db(), Batch, &wait);
    EXPECT_EQ(r.Stored, c.stored);
    EXPECT_EQ(r.Owed, c.owed);
    EXPECT_EQ(r.Lost, 0);
    EXPECT_EQ(r.Busy, c.owed > 0);
    EXPECT_EQ(!waiting.isEmpty(), c.waited);
    // Kept in the journal until the inbox holds it.
    EXPECT_EQ(SmsPendingJournal().Count(), c.owed > 0 ? 1 : 0);
    const QStringList expected =
        c.lock == Lock::EarlierBatchOwed
            ? QStringList{QStringLiteral("SC1,13700000009,早,2026-12-15 07:00:00,0")} + BatchRows
            : BatchRows;
    EXPECT_EQ(inbox(), c.owed > 0 ? QStringList() : expected);

    lock.Release();
    for (int i = 0; i < 2; ++i)
        ReplayPendingSmsRecords(fx.db());
    EXPECT_EQ(inbox(), expected) << "each message once, in the order received";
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
    lock.Take();
    QElapsedTimer clock;
    clock.start();
    const TOwedWrite w =
        StoreForwardRecord(fx.db(), 2, "SC1", QStringLiteral("转发：一"), {"13900000001", "13900000002"},
                           QDateTime(QDate(2026, 12, 15), QTime(8, 0, 5)));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(w.Outcome, TOwedWrite::Owed);
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 0);
    lock.Release();
    for (int i = 0; i < 2; ++i)
        ReplayPendingSmsRecords(fx.db());
    EXPECT_EQ(fx.scalar("select count(*) from TSendSmsList").toInt(), 1);
    EXPECT_EQ(fx.scalar("select FFolderId||','||FServiceCode||','||FSmsText||','||FSendTime||','||FSmsType||','||"
                        "FSequenceId from TSendSmsList")
                  .toString(),
              QStringLiteral("2,SC1,转发：一,2026-12-15 08:00:05,短信,1"));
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
    EXPECT_EQ(StoreReceivedBatch(fx.db(), Batch).Owed, 2);
    EXPECT_EQ(StoreForwardRecord(fx.db(), 2, "SC1", QStringLiteral("转发：一"), {"13900000001"}).Outcome,
              TOwedWrite::Owed);
    lock.Release();
    TPendingJournal& j = SmsPendingJournal();
    ASSERT_EQ(j.Count(), 2);
    TUnwritable stuck(j.FilePath());
    if (!stuck.ok())
        GTEST_SKIP() << "no way to make a file unwritable here";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TOwedReplay r = ReplayPendingSmsRecords(fx.db());
        EXPECT_EQ(r.Left, 2) << "the journal could not forget them";
        EXPECT_EQ(inbox(), BatchRows);
        EXPECT_EQ(sent(), forwarded);
    }
    stuck.release();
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
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog").toInt(), 3000);
    EXPECT_EQ(WritePendingSmsRecords(fx.db()), 0);
    EXPECT_EQ(fx.scalar("select count(*) from TSysLog").toInt(), 3000);
}
