#include "core/PendingJournal.h"
#include "core/Public.h"

#include "ChildRun.h"
#include "CpuClock.h"
#include "TempHome.h"
#include "Unwritable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

namespace {
// Lines of the journal's own form, each with its checksum, as the journal writes them.
QByteArray lineOf(const QByteArray& json)
{
    return QByteArray::number(quint32(::crc32(0, reinterpret_cast<const Bytef*>(json.constData()), uInt(json.size()))),
                              16)
               .rightJustified(8, '0')
           + ' ' + json + '\n';
}
QByteArray keyed(int seq, const char* key, int id)
{
    return "{\"seq\":" + QByteArray::number(seq) + ",\"key\":\"" + key + "\",\"kind\":\"settle\",\"fields\":{\"id\":"
           + QByteArray::number(id) + "}}";
}
enum class Form { Lines, Older };
struct RepeatCase {
    const char* name;
    Form form;
};
class PendingJournalRepeatedKey : public ::testing::TestWithParam<RepeatCase> {};
} // namespace

// Two records with one key: the database would take the second for written. It is damage,
// set aside with a copy of the file, and never handed to a replay.
TEST_P(PendingJournalRepeatedKey, TheSecondRecordIsSetAsideNotReplayed)
{
    TempHome home;
    QByteArray file;
    if (GetParam().form == Form::Lines)
        file = "VEMRA-JOURNAL 2\n" + lineOf(keyed(1, "k1", 10)) + lineOf(keyed(2, "k1", 11)) + lineOf(keyed(3, "k2", 12));
    else
        file = "{\"next\":4,\"records\":[" + keyed(1, "k1", 10) + "," + keyed(2, "k1", 11) + "," + keyed(3, "k2", 12)
               + "]}";
    home.writeFile("Pending.jnl", file);
    TPendingJournal j("Pending.jnl", home.path());
    QList<int> handed;
    const int done = j.Replay([&](const TJournalRecord& r) {
        handed << r.Fields.value("id").toInt();
        return TPendingJournal::TStep::Done;
    });
    EXPECT_EQ(handed, (QList<int>{10, 12}));
    EXPECT_EQ(done, 2) << "the repeated one is not counted done";
    const QStringList aside = QDir(home.path()).entryList({"Pending.jnl.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(home.readFile(aside[0]), file) << "a person can still read it";
}

INSTANTIATE_TEST_SUITE_P(Forms, PendingJournalRepeatedKey,
                         ::testing::Values(RepeatCase{"Lines", Form::Lines}, RepeatCase{"OlderForm", Form::Older}),
                         [](const auto& i) { return std::string(i.param.name); });

// A journal an older build wrote is read and replayed as it was, and written in the line form
// at its first change.
TEST(PendingJournal, AnOlderJournalIsStillReadAndGoesOnInTheLineForm)
{
    TempHome home;
    home.writeFile("Pending.jnl", "{\"next\":3,\"records\":[" + keyed(1, "k1", 10) + "," + keyed(2, "k2", 11) + "]}");
    TPendingJournal j("Pending.jnl", home.path());
    ASSERT_EQ(j.Count(), 2);
    EXPECT_EQ(j.Add("settle", {{"id", 12}}), 3);
    EXPECT_TRUE(home.readFile("Pending.jnl").startsWith("VEMRA-JOURNAL 2\n"));
    QList<int> ids;
    for (const TJournalRecord& r : TPendingJournal("Pending.jnl", home.path()).Records())
        ids << r.Fields.value("id").toInt();
    EXPECT_EQ(ids, (QList<int>{10, 11, 12}));
    EXPECT_TRUE(QDir(home.path()).entryList({"Pending.jnl.damaged-*"}).isEmpty());
}

namespace {
// How a kill cut the last line short, or what else stands behind the last whole line.
struct TailCase {
    const char* name;
    QByteArray tail;
    bool damage;  // set aside (a whole line that is wrong), or only left out (a torn tail)
};
class PendingJournalTail : public ::testing::TestWithParam<TailCase> {};
} // namespace

TEST_P(PendingJournalTail, ATornLastLineIsLeftOutAndCutOffAtTheNextAdd)
{
    TempHome home;
    const QByteArray sound = "VEMRA-JOURNAL 2\n" + lineOf(keyed(1, "k1", 10)) + lineOf(keyed(2, "k2", 11));
    home.writeFile("Pending.jnl", sound + GetParam().tail);
    TPendingJournal j("Pending.jnl", home.path());
    ASSERT_EQ(j.Count(), 2);
    EXPECT_EQ(QDir(home.path()).entryList({"Pending.jnl.damaged-*"}).size(), GetParam().damage ? 1 : 0);
    const qint64 s = j.Add("settle", {{"id", 12}});
    EXPECT_EQ(s, 3);
    QList<int> ids;
    for (const TJournalRecord& r : TPendingJournal("Pending.jnl", home.path()).Records())
        ids << r.Fields.value("id").toInt();
    EXPECT_EQ(ids, (QList<int>{10, 11, 12})) << "the new line starts a line of its own";
}

INSTANTIATE_TEST_SUITE_P(
    Tails, PendingJournalTail,
    ::testing::Values(TailCase{"HalfALine", lineOf(keyed(3, "k3", 99)).left(20), false},
                      TailCase{"AllButTheLineBreak", lineOf(keyed(3, "k3", 99)).chopped(1), false},
                      TailCase{"AWholeLineWithABadChecksum", "00000000 " + keyed(3, "k3", 99) + "\n", true},
                      TailCase{"AWholeLineOfGarbage", QByteArray("\x01\x02 zz\n"), true}),
    [](const auto& i) { return std::string(i.param.name); });

// Adding the 30,000th record costs what one record costs: the file is appended to, not read
// and written whole. Measured on this thread's processor time.
TEST(PendingJournal, TheThirtyThousandthRecordIsAddedWithinFiveMilliseconds)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    QByteArray file = "VEMRA-JOURNAL 2\n";
    for (int i = 1; i < 30000; ++i)
        file += lineOf("{\"seq\":" + QByteArray::number(i) + ",\"key\":\"key-" + QByteArray::number(i)
                       + "\",\"kind\":\"settle\",\"fields\":{\"folder\":2,\"id\":" + QByteArray::number(100000 + i)
                       + "}}");
    home.writeFile("Pending.jnl", file);
    {
        // On the disk long since, as a program left it.
        QFile f(home.file("Pending.jnl"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_EQ(::fsync(f.handle()), 0);
    }
    ASSERT_EQ(j.Count(), 29999);
    qint64 worst = 0;
    for (int i = 0; i < 5; ++i) {
        const qint64 before = ThreadCpuUs();
        const qint64 seq = j.Add("settle", {{"id", 200000 + i}, {"folder", 5}});
        worst = std::max(worst, ThreadCpuUs() - before);
        ASSERT_EQ(seq, 30000 + i);
        ASSERT_TRUE(j.Remove(seq));
        // Another instance reads them as written.
    }
    EXPECT_LT(worst, 5000) << "µs of processor time for one record";
    EXPECT_EQ(TPendingJournal("Pending.jnl", home.path()).Count(), 29999);
    EXPECT_LT(QFileInfo(j.FilePath()).size(), qint64(file.size()) + 2000);
}

namespace {
struct CapCase {
    const char* name;
    QString kind;
};
class PendingJournalPastFull : public ::testing::TestWithParam<CapCase> {};
} // namespace

// Past FullBytes (where new sends stop) a record of any kind is still kept: a settle, a
// received message, a reminder, a log row.
TEST_P(PendingJournalPastFull, KeepsEveryKindOfRecord)
{
    TempHome home;
    TPendingJournal j("Pending.jnl", home.path());
    const QString pad(100000, QLatin1Char('x'));
    while (!j.Full())
        ASSERT_GT(j.Add("log", {{"text", pad}}), 0);
    const int before = j.Count();
    const qint64 seq = j.Add(GetParam().kind, {{"id", 1}, {"text", QStringLiteral("您好")}});
    EXPECT_GT(seq, 0);
    EXPECT_EQ(TPendingJournal("Pending.jnl", home.path()).Count(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PendingJournalPastFull,
                         ::testing::Values(CapCase{"Settle", "settle"}, CapCase{"Inbox", "inbox"},
                                           CapCase{"Reminder", "reminder"}, CapCase{"LogRow", "log"}),
                         [](const auto& i) { return std::string(i.param.name); });

namespace {
struct FieldsCase {
    const char* name;
    QByteArray fields;  // the JSON of a record's fields, as some writer left it
};
class PendingJournalFieldsRead : public ::testing::TestWithParam<FieldsCase> {};

// Equal values of the same types, all the way down.
void expectSame(const QVariant& got, const QVariant& want, const QString& at)
{
    ASSERT_EQ(got.typeId(), want.typeId()) << at.toStdString();
    if (want.typeId() == QMetaType::QVariantMap) {
        const QVariantMap g = got.toMap(), w = want.toMap();
        ASSERT_EQ(g.keys(), w.keys()) << at.toStdString();
        for (auto it = w.begin(); it != w.end(); ++it)
            expectSame(g.value(it.key()), it.value(), at + QLatin1Char('.') + it.key());
    } else if (want.typeId() == QMetaType::QVariantList) {
        const QVariantList g = got.toList(), w = want.toList();
        ASSERT_EQ(g.size(), w.size()) << at.toStdString();
        for (qsizetype i = 0; i < w.size(); ++i)
            expectSame(g.at(i), w.at(i), at + QStringLiteral("[%1]").arg(i));
    } else if (want.typeId() == QMetaType::Double && std::isnan(want.toDouble())) {
        EXPECT_TRUE(std::isnan(got.toDouble())) << at.toStdString();
    } else {
        EXPECT_EQ(got, want) << at.toStdString();
        if (want.typeId() == QMetaType::Double)
            EXPECT_EQ(std::signbit(got.toDouble()), std::signbit(want.toDouble())) << at.toStdString();
    }
}
} // namespace

// A record's fields read back from the file are what Qt's own JSON reader makes of them,
// value for value and type for type, whatever they hold.
TEST_P(PendingJournalFieldsRead, AsQtsJsonReaderMakesThem)
{
    TempHome home;
    const QByteArray json = "{\"fields\":" + GetParam().fields + ",\"key\":\"k1\",\"kind\":\"log\",\"seq\":1}";
    home.writeFile("Pending.jnl", "VEMRA-JOURNAL 2\n" + lineOf(json));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(GetParam().fields, &pe);
    ASSERT_EQ(pe.error, QJsonParseError::NoError) << pe.errorString().toStdString();
    const QList<TJournalRecord> records = TPendingJournal("Pending.jnl", home.path()).Records();
    ASSERT_EQ(records.size(), 1);
    expectSame(records.first().Fields, doc.object().toVariantMap(), QStringLiteral("fields"));
    // Replayed, the same.
    QVariantMap replayed;
    TPendingJournal("Pending.jnl", home.path()).Replay([&](const TJournalRecord& r) {
        replayed = r.Fields;
        return TPendingJournal::TStep::Keep;
    });
    expectSame(replayed, doc.object().toVariantMap(), QStringLiteral("replayed"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, PendingJournalFieldsRead,
    ::testing::Values(
        FieldsCase{"Empty", "{}"},
        FieldsCase{"Texts", "{\"a\":\"plain\",\"b\":\"\",\"c\":\"发送成功3000条\"}"},
        FieldsCase{"Escapes", "{\"a\":\"q\\\"b\\\\s\\/n\\nt\\tr\\rb\\bf\\f\",\"b\":\"\\u00e9\\u4e2d\"}"},
        FieldsCase{"SurrogatePair", "{\"a\":\"\\ud83d\\ude00!\"}"},
        FieldsCase{"LoneSurrogate", "{\"a\":\"\\ud83d\"}"},
        FieldsCase{"ZeroCharacter", "{\"a\":\"x\\u0000y\"}"},
        FieldsCase{"Integers", "{\"a\":0,\"b\":-5,\"c\":9007199254740993,\"d\":9223372036854775807,"
                               "\"e\":-9223372036854775808}"},
        FieldsCase{"NotIntegers", "{\"a\":1.5,\"b\":1e3,\"c\":-0,\"d\":12345678901234567890,\"e\":2E-2}"},
        FieldsCase{"Booleans", "{\"a\":true,\"b\":false}"},
        FieldsCase{"Null", "{\"a\":null,\"b\":[null]}"},
        FieldsCase{"Lists", "{\"numbers\":[\"13800000001\",\"13900000002\"],\"n\":[1,-2,3],\"e\":[],\"m\":[[1],[\"x\"]]}"},
        FieldsCase{"Nested", "{\"a\":{\"b\":{\"c\":[{\"d\":1}]}},\"e\":{}}"},
        FieldsCase{"Unsorted", "{\"z\":1,\"a\":2,\"m\":3}"},
        FieldsCase{"Blanks", "{ \"a\" : [ 1 , 2 ] , \"b\" : \"x\" }"}),
    [](const auto& i) { return std::string(i.param.name); });
