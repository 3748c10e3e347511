// An MMS send killed (SIGKILL) while its upload or one of its packets waits at the gateway:
// every number is stored, none reached the gateway twice, and the rows that were
// never handed over wait in the outbox with their package.
#include "DbLockProcess.h"
#include "GatewaySim.h"
#include "MmsFixture.h"

#include "core/OwedWrites.h"
#include "core/PendingJournal.h"
#include "core/Public.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsTables.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
QStringList requestNumbers(GatewaySim& sim)
{
    QStringList out;
    for (const QJsonValue& v : sim.Requests("/mms/sendMms")) {
        const QUrlQuery form(v.toObject().value("body").toString());
        out += form.queryItemValue("sendMms.mobiles", QUrl::FullyDecoded).split(',', Qt::SkipEmptyParts);
    }
    return out;
}
} // namespace

TEST(MmsSendCrash, KilledWhileARequestWaitsAtTheGateway)
{
    // The request at the gateway when the kill comes: the upload, the first packet, the second, the last.
    struct Case {
        const char* path;
        int atGateway; // packets sent before it
    } cases[] = {{"/mms/uploadMmsFile", -1}, {"/mms/sendMms", 0}, {"/mms/sendMms", 1}, {"/mms/sendMms", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atGateway);
        const bool upload = c.atGateway < 0;
        GatewaySim sim{{"--demo"}};
        MmsFixture fx{sim.HostPort()};
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        fx.home.writeFile("Temp/1.txt", "hello");
        fx.home.writeFile("Temp/20261215102030045.smil", "\xEF\xBB\xBF<smil></smil>");
        QJsonObject fault{{"mode", "hang"}, {"hangMs", 120000}, {"paths", QJsonArray{c.path}}};
        if (!upload)
            fault["failAfterSends"] = c.atGateway;
        sim.SetFault(fault);
        QProcess child;
        QStringList args{fx.dm->MainCon.databaseName(), sim.HostPort(), QStringLiteral("2500")};
        if (upload)
            args << QStringLiteral("upload");
        child.start(QStringLiteral(MMS_SEND_PROBE_PATH), args);
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Requests(c.path).size() == qMax(1, c.atGateway + 1); }, 60000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        sim.ClearFault();

        // Every number is stored, each once, in its packet.
        QSqlDatabase db = fx.dm->MainCon;
        QSqlQuery n(db);
        ASSERT_TRUE(n.exec("select count(*), count(distinct MobilePhone) from Vemra_MmsTelLst"));
        ASSERT_TRUE(n.next());
        EXPECT_EQ(n.value(0).toInt(), 2500);
        EXPECT_EQ(n.value(1).toInt(), 2500);
        // Sent before, handed over (the one at the gateway), waiting after.
        QList<int> signs;
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select SendSign, TMmsPath from Vemra_MmsSendLog order by ID"));
        while (q.next()) {
            signs << q.value(0).toInt();
            EXPECT_FALSE(ExistingSendLogFile(q.value(1).toString()).isEmpty());
        }
        QList<int> expected;
        for (int k = 0; k < 3; ++k)
            expected << (k < c.atGateway ? SignSent : k == c.atGateway ? SignHandedOver : SignOutbox);
        EXPECT_EQ(signs, expected);
        // What the outbox holds was never offered to the gateway; nothing went twice.
        const QStringList offered = requestNumbers(sim);
        const QSet<QString> once(offered.begin(), offered.end());
        EXPECT_EQ(offered.size(), qMin(2500, (c.atGateway + 1) * 1000));
        EXPECT_EQ(once.size(), offered.size());
        for (const TMmsRecord& r : OpenSendRecord(db, SignOutbox))
            for (const QString& number : PacketNumbers(db, r.TelPacketSign))
                EXPECT_FALSE(once.contains(number));
        EXPECT_EQ(OpenSendRecord(db, SignHandedOver).size(), upload ? 0 : 1);
    }
}

// Another program holds the database's lock when the first packet's answer comes;
// the send is killed while it waits for the database. The answer was kept in the
// journal and the next start writes it; nothing else went out.
TEST(MmsSendCrash, KilledWhileWaitingForTheDatabase)
{
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    fx.home.writeFile("Temp/1.txt", "hello");
    // Long enough for the second program to take the lock before the answer comes.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 5000}, {"paths", QJsonArray{"/mms/sendMms"}}, {"times", 1}});
    QProcess child;
    child.start(QStringLiteral(MMS_SEND_PROBE_PATH),
                {fx.dm->MainCon.databaseName(), sim.HostPort(), QStringLiteral("2500")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Requests("/mms/sendMms").size() == 1; }, 60000));
    QProcess holder;
    holder.start(QStringLiteral(DB_LOCK_PROBE_PATH), {fx.dm->MainCon.databaseName(), QStringLiteral("60000")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine(), "LOCKED\n");
    const TPendingJournal journal(MmsPendingJournalName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.Count() == 1; }, 20000));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    holder.kill();
    holder.waitForFinished(10000);

    EXPECT_EQ(ReplayPendingSettles(fx.dm->MainCon), 1);
    EXPECT_TRUE(journal.IsEmpty());
    QList<int> signs;
    QSqlQuery q(fx.dm->MainCon);
    ASSERT_TRUE(q.exec("select SendSign from Vemra_MmsSendLog order by ID"));
    while (q.next())
        signs << q.value(0).toInt();
    EXPECT_EQ(signs, QList<int>({SignSent, SignOutbox, SignOutbox}));
    EXPECT_EQ(sim.Requests("/mms/sendMms").size(), 1);
}

// Zimbrel's owed answers go through the same replay as Vemra's: with the lock held by
// another program it returns at once (the connection's 5 s never sat out), and once the
// database is free it writes them, once.
TEST(MmsReplay, ReturnsAtOnceWhileAnotherProgramHoldsTheDatabase)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        MmsFixture fx;
        QSqlQuery q(fx.dm->MainCon);
        TPendingJournal journal(MmsPendingJournalName);
        for (int i = 0; i < 3; ++i) {
            const QString sign = QStringLiteral("{p%1}").arg(i);
            ASSERT_TRUE(q.exec(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, "
                                              "SendSign) values (1000, 'x.Tms', '%1', %2)")
                                   .arg(sign)
                                   .arg(int(SignHandedOver))));
            ASSERT_GT(journal.Add("settle", {{"sign", sign}, {"to", i == 1 ? int(SignFailed) : int(SignSent)}}), 0);
        }
        TDbLockProcess other;
        if (held)
            ASSERT_TRUE(other.Take(fx.dm->MainCon.databaseName(), 20000));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(ReplayPendingSettles(fx.dm->MainCon), held ? 0 : 3);
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(journal.Count(), held ? 3 : 0);
        other.Release();
        ReplayPendingSettles(fx.dm->MainCon);
        EXPECT_TRUE(journal.IsEmpty());
        QList<int> signs;
        ASSERT_TRUE(q.exec("select SendSign from Vemra_MmsSendLog order by ID"));
        while (q.next())
            signs << q.value(0).toInt();
        EXPECT_EQ(signs, QList<int>({SignSent, SignFailed, SignSent}));
    }
}

namespace {
// Who kept the answer: a send that stopped at a busy database, or a send killed meanwhile
// (the next start finds it in the journal).
enum class Kept { ByThisProcess, ByAnEarlierRun };
struct MmsRetryCase {
    const char* name;
    Kept kept;
};
class MmsOwedRetry : public ::testing::TestWithParam<MmsRetryCase> {};
} // namespace

// While the manager window lives, Zimbrel's kept answers are written soon after the database
// is free, with no further send and no restart; not while a send writes them itself.
TEST_P(MmsOwedRetry, AKeptAnswerIsWrittenOnceTheDatabaseIsFree)
{
    MmsFixture fx;
    SetOwedRetryMs(200);
    QSqlQuery q(fx.dm->MainCon);
    ASSERT_TRUE(q.exec(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                                      "values (1000, 'x.Tms', '{p1}', %1)")
                           .arg(int(SignHandedOver))));
    TPendingJournal journal(MmsPendingJournalName);
    if (GetParam().kept == Kept::ByAnEarlierRun)
        ASSERT_GT(journal.Add("settle", {{"sign", "{p1}"}, {"to", int(SignSent)}}), 0);
    QObject window;
    bool sending = false;
    KeepReplayingPendingSettles(&window, [&] { return fx.dm->MainCon; }, [&] { return sending; });
    TDbLockProcess other;
    ASSERT_TRUE(other.Take(fx.dm->MainCon.databaseName(), 20000));
    if (GetParam().kept == Kept::ByThisProcess)
        ASSERT_GT(journal.Add("settle", {{"sign", "{p1}"}, {"to", int(SignSent)}}), 0);
    auto sign = [&] {
        QSqlQuery s(fx.dm->MainCon);
        return s.exec("select SendSign from Vemra_MmsSendLog where TelPacketSign='{p1}'") && s.next() ? s.value(0).toInt()
                                                                                                  : -1;
    };
    QTest::qWait(800);
    EXPECT_EQ(sign(), int(SignHandedOver)) << "nothing written while the lock is held";
    sending = true;
    other.Release();
    QTest::qWait(800);
    EXPECT_EQ(journal.Count(), 1) << "a send under way writes it itself";
    sending = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return sign() == int(SignSent) && journal.IsEmpty(); }, 5000));
    SetOwedRetryMs(0);
}

INSTANTIATE_TEST_SUITE_P(Ways, MmsOwedRetry,
                         ::testing::Values(MmsRetryCase{"ByThisProcess", Kept::ByThisProcess},
                                           MmsRetryCase{"ByAnEarlierRun", Kept::ByAnEarlierRun}),
                         [](const auto& i) { return std::string(i.param.name); });
