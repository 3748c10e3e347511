#include "core/PendingJournal.h"
#include "core/Public.h"

#include "ChildRun.h"
#include "TempHome.h"
#include "Unwritable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(PendingJournal, RecordsSurviveANewInstanceInTheirOrder)
{
    TempHome home;
    {
        TPendingJournal j("Pending.jnl", home.path());
        EXPECT_TRUE(j.IsEmpty());
        EXPECT_EQ(j.Add("settle", {{"id", 12}, {"folder", 2}}), 1);
        EXPECT_EQ(j.Add("log", {{"text", QStringLiteral("发送成功2000条，发送失败0")}, {"ok", true}}), 2);
        EXPECT_EQ(j.Add("settle", {{"id", 13}, {"folder", 5}}), 3);
    }
    TPendingJournal again("Pending.jnl", home.path());
    const QList<TJournalRecord> r = again.Records();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].Seq, 1);
    EXPECT_EQ(r[0].Kind, "settle");
    EXPECT_EQ(r[0].Fields.value("id").toLongLong(), 12);
    EXPECT_EQ(r[1].Fields.value("text").toString(), QStringLiteral("发送成功2000条，发送失败0"));
    EXPECT_TRUE(r[1].Fields.value("ok").toBool());
    EXPECT_EQ(r[2].Fields.value("folder").toInt(), 5);
}

TEST(PendingJournal, FileIsPrivateAndGoesWithItsLastRecord)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    const qint64 a = j.Add("settle", {{"id", 1}});
    const qint64 b = j.Add("settle", {{"id", 2}});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(j.FilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(j.Remove(a));
    EXPECT_FALSE(j.Remove(a));
    EXPECT_EQ(j.Count(), 1);
    EXPECT_TRUE(j.Remove(b));
    EXPECT_FALSE(QFile::exists(j.FilePath()));
    // Seq keeps growing after the file went: whoever still holds an old one never meets it again.
    EXPECT_GT(j.Add("settle", {}), b);
}

TEST(PendingJournal, ReplayRemovesWhatWasWrittenAndKeepsTheRest)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    for (int id : {10, 11, 12, 13})
        j.Add("settle", {{"id", id}});
    QList<int> seen;
    const int removed = j.Replay([&](const TJournalRecord& r) {
        seen << r.Fields.value("id").toInt();
        return r.Fields.value("id").toInt() % 2 == 0 ? TPendingJournal::TStep::Done : TPendingJournal::TStep::Keep;
    });
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(seen, (QList<int>{10, 11, 12, 13}));
    QList<int> left;
    for (const TJournalRecord& r : j.Records())
        left << r.Fields.value("id").toInt();
    EXPECT_EQ(left, (QList<int>{11, 13}));
    // A later replay finds only what was kept.
    seen.clear();
    EXPECT_EQ(j.Replay([&](const TJournalRecord& r) {
                  seen << r.Fields.value("id").toInt();
                  return TPendingJournal::TStep::Done;
              }),
              2);
    EXPECT_EQ(seen, (QList<int>{11, 13}));
    EXPECT_TRUE(j.IsEmpty());
}

TEST(PendingJournal, SeparateNamesKeepSeparateRecords)
{
    TempHome home;
    TPendingJournal a("A.jnl", home.path()), b("B.jnl", home.path());
    a.Add("settle", {{"id", 1}});
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.Count(), 1);
}

TEST(PendingJournal, DefaultFolderIsTheDataFolder)
{
    TempHome home;
    TPendingJournal j("Pending.jnl");
    EXPECT_EQ(j.FilePath(), AppPath() + "Pending.jnl");
}

namespace {
struct BadFile {
    const char* name;
    QByteArray data;
};
class PendingJournalBadFiles : public ::testing::TestWithParam<BadFile> {};
} // namespace

TEST_P(PendingJournalBadFiles, IsMovedAsideNotDeletedAndReadsEmpty)
{
    TempHome home;
    home.writeFile("Pending.jnl", GetParam().data);
    TPendingJournal j("Pending.jnl", home.path());
    EXPECT_TRUE(j.Records().isEmpty());
    EXPECT_FALSE(QFile::exists(j.FilePath()));
    const QStringList aside = QDir(home.path()).entryList({"Pending.jnl.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(home.file(aside[0])).size(), GetParam().data.size());
    // It goes on working.
    EXPECT_EQ(j.Add("settle", {{"id", 5}}), 1);
    EXPECT_EQ(j.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PendingJournalBadFiles,
    ::testing::Values(BadFile{"Garbage", QByteArray("\x01\x02 not json")},
                      BadFile{"CutShort", QByteArray(R"({"next":3,"records":[{"seq":1,"kind":"settle","fie)")},
                      BadFile{"NotAnObject", QByteArray("[1,2,3]")},
                      BadFile{"Oversized", QByteArray("{\"pad\":\"") + QByteArray(TPendingJournal::MaxFileBytes, 'x')
                                               + QByteArray("\"}")}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(PendingJournal, RecordsWithoutASeqAreSkippedAndSeqStaysAboveTheKeptOnes)
{
    TempHome home;
    home.writeFile("Pending.jnl",
                   R"({"next":1,"records":[{"seq":0,"kind":"x"},{"seq":7,"kind":"settle","fields":{"id":3}}]})");
    TPendingJournal j("Pending.jnl", home.path());
    ASSERT_EQ(j.Count(), 1);
    EXPECT_EQ(j.Records()[0].Seq, 7);
    EXPECT_EQ(j.Add("settle", {}), 8);
}

// A full disk or a read-only folder: nothing throws, the file stays as it was.
TEST(PendingJournal, AFileThatCannotBeRewrittenStopsNothing)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    const qint64 a = j.Add("settle", {{"id", 1}});
    ASSERT_GT(a, 0);
    const QByteArray before = home.readFile("Pending.jnl");
    TUnwritable stuck(j.FilePath());
    if (!stuck.ok())
        GTEST_SKIP() << "no way to make a file unwritable here";
    EXPECT_NO_THROW({
        EXPECT_EQ(j.Add("settle", {{"id", 2}}), 0);
        EXPECT_FALSE(j.Remove(a));
        EXPECT_EQ(j.Replay([](const TJournalRecord&) { return TPendingJournal::TStep::Done; }), 0);
    });
    EXPECT_EQ(home.readFile("Pending.jnl"), before);
    EXPECT_EQ(j.Count(), 1);
    stuck.release();
    EXPECT_TRUE(j.Remove(a));
    EXPECT_TRUE(j.IsEmpty());
}

namespace {
// A file that is there but cannot be opened just now.
enum class Unreadable { TooManyOpenFiles, NoPermission };
struct UnreadableCase {
    const char* name;
    Unreadable how;
};
class PendingJournalUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

// What the journal makes of its file while it cannot be opened: "<records> <add>".
QString whileUnreadable(TPendingJournal& j)
{
    const int n = j.Count();
    const qint64 added = j.Add("settle", {{"id", 9}});
    return QString::number(n) + QLatin1Char(' ') + QString::number(added);
}
} // namespace

TEST_P(PendingJournalUnreadable, IsLeftAsItIsAndReadAgainLater)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    ASSERT_GT(j.Add("settle", {{"id", 1}, {"folder", 2}}), 0);
    const QByteArray before = home.readFile("Pending.jnl");
    QString seen;
    if (GetParam().how == Unreadable::TooManyOpenFiles) {
        // No descriptor left: the next open fails with EMFILE.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        const int lowest = ::dup(0);
        ASSERT_GE(lowest, 0);
        ::close(lowest);
        rlimit none = old;
        none.rlim_cur = rlim_t(lowest);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        seen = whileUnreadable(j);
        ::setrlimit(RLIMIT_NOFILE, &old);
    } else if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(j.FilePath(), QFileDevice::Permissions()));
        seen = whileUnreadable(j);
        QFile::setPermissions(j.FilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        // Root reads any file: another user, who may write the folder but not read the file.
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
        const TChildRun run = RunInChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return QStringLiteral("no other user");
            return whileUnreadable(j);
        });
        ::chmod(QFile::encodeName(home.path()).constData(), 0700);
        ASSERT_TRUE(run.finished);
        seen = run.outcome;
    }
    EXPECT_EQ(seen, "0 0") << "nothing read, nothing written over the records it could not read";
    EXPECT_EQ(home.readFile("Pending.jnl"), before);
    EXPECT_TRUE(QDir(home.path()).entryList({"Pending.jnl.damaged-*"}).isEmpty()) << "not set aside";
    const QList<TJournalRecord> r = j.Records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].Fields.value("id").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Errors, PendingJournalUnreadable,
                         ::testing::Values(UnreadableCase{"TooManyOpenFiles", Unreadable::TooManyOpenFiles},
                                           UnreadableCase{"NoPermission", Unreadable::NoPermission}),
                         [](const auto& i) { return std::string(i.param.name); });

namespace {
struct SeqCase {
    const char* name;
    QByteArray file;
    QList<qint64> sound;  // the seqs that stay
};
class PendingJournalSeq : public ::testing::TestWithParam<SeqCase> {};

QByteArray rec(const char* seq, int id)
{
    return QByteArray("{\"seq\":") + seq + ",\"kind\":\"settle\",\"fields\":{\"id\":" + QByteArray::number(id) + "}}";
}
} // namespace

TEST_P(PendingJournalSeq, AnImpossibleSequenceIsDamageAndNoSeqIsHandedOutTwice)
{
    TempHome home;
    home.writeFile("Pending.jnl", GetParam().file);
    TPendingJournal j("Pending.jnl", home.path());
    QList<qint64> kept;
    for (const TJournalRecord& r : j.Records())
        kept << r.Seq;
    EXPECT_EQ(kept, GetParam().sound);
    const QStringList aside = QDir(home.path()).entryList({"Pending.jnl.damaged-*"});
    ASSERT_EQ(aside.size(), 1) << "a copy is kept for a person to read";
    EXPECT_EQ(home.readFile(aside[0]), GetParam().file);

    const qint64 a = j.Add("settle", {{"id", 100}});
    const qint64 b = j.Add("settle", {{"id", 101}});
    for (qint64 s : kept) {
        EXPECT_GT(a, s);
        EXPECT_NE(b, s);
    }
    EXPECT_GT(b, a);
    EXPECT_LT(b, std::numeric_limits<qint64>::max());
    // Removing the new records leaves every sound one.
    EXPECT_TRUE(j.Remove(a));
    EXPECT_TRUE(j.Remove(b));
    QList<qint64> left;
    for (const TJournalRecord& r : j.Records())
        left << r.Seq;
    EXPECT_EQ(left, GetParam().sound);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PendingJournalSeq,
    ::testing::Values(
        SeqCase{"TheLargestSeq",
                "{\"next\":9223372036854775807,\"records\":[" + rec("1", 1) + "," + rec("9223372036854775807", 2) + "]}",
                {1}},
        SeqCase{"BeyondTheLargest", "{\"next\":3,\"records\":[" + rec("2", 1) + "," + rec("9223372036854775808", 2) + "]}",
                {2}},
        SeqCase{"Repeated", "{\"next\":9,\"records\":[" + rec("3", 1) + "," + rec("3", 2) + "," + rec("8", 3) + "]}",
                {3, 8}},
        SeqCase{"Backwards", "{\"next\":9,\"records\":[" + rec("5", 1) + "," + rec("2", 2) + "]}", {5}},
        SeqCase{"Negative", "{\"next\":9,\"records\":[" + rec("-4", 1) + "," + rec("4", 2) + "]}", {4}},
        SeqCase{"NextBelowTheRecords", "{\"next\":2,\"records\":[" + rec("6", 1) + "]}", {6}}),
    [](const auto& i) { return std::string(i.param.name); });

// Thousands of owed records: the file is read once and written once.
TEST(PendingJournal, AReplayOfThousandsOfRecordsTakesWellUnderASecond)
{
    TempHome home;
    QByteArray file = "{\"next\":3001,\"records\":[";
    for (int i = 1; i <= 3000; ++i)
        file += (i > 1 ? "," : "") + rec(QByteArray::number(i).constData(), i);
    file += "]}";
    home.writeFile("Pending.jnl", file);
    TPendingJournal j("Pending.jnl", home.path());
    QElapsedTimer clock;
    clock.start();
    int seen = 0;
    const int removed = j.Replay([&](const TJournalRecord& r) {
        ++seen;
        return r.Seq % 3 == 0 ? TPendingJournal::TStep::Keep : TPendingJournal::TStep::Done;
    });
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(seen, 3000);
    EXPECT_EQ(removed, 2000);
    EXPECT_EQ(j.Count(), 1000);
    // A commit that did not hold forgets nothing.
    EXPECT_EQ(j.Replay([](const TJournalRecord&) { return TPendingJournal::TStep::Done; }, [] { return false; }), 0);
    EXPECT_EQ(j.Count(), 1000);
    // Stop leaves that record and every one after it.
    int calls = 0;
    EXPECT_EQ(j.Replay([&](const TJournalRecord&) {
                  return ++calls == 3 ? TPendingJournal::TStep::Stop : TPendingJournal::TStep::Done;
              }),
              2);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(j.Count(), 998);
}
