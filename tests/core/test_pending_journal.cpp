#include "core/PendingJournal.h"
#include "core/Public.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // Seq keeps growing within a file's life; a fresh file starts again from 1.
    EXPECT_EQ(j.Add("settle", {}), 1);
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
        return r.Fields.value("id").toInt() % 2 == 0;
    });
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(seen, (QList<int>{10, 11, 12, 13}));
    QList<int> left;
    for (const TJournalRecord& r : j.Records())
        left << r.Fields.value("id").toInt();
    EXPECT_EQ(left, (QList<int>{11, 13}));
    // A later replay finds only what was kept.
    seen.clear();
    EXPECT_EQ(j.Replay([&](const TJournalRecord& r) { seen << r.Fields.value("id").toInt(); return true; }), 2);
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
