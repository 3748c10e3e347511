// Parallel Range downloads and the self-update's file rules against the simulator.
#include "GatewaySim.h"
#include "LoopbackProxies.h"
#include "TempHome.h"

#include "core/IniFile.h"
#include "core/MultipartDownload.h"
#include "core/Public.h"
#include "core/SelfUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray Bytes(int size, quint32 seed = 7)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DownloadTest : public ::testing::Test {
protected:
    // Runs one download to its end; false when it never finished.
    bool Run(TMultipartDownload& dl, const QString& url, int parts)
    {
        QSignalSpy done(&dl, &TMultipartDownload::Finished);
        dl.Start(url, parts, dir.filePath("out.bin"));
        return done.wait(30000) && done.size() == 1;
    }
    QStringList Ranges(const QString& path)
    {
        QStringList out;
        for (const QJsonValue& v : sim.Requests(path))
            out << v.toObject().value("body").toString();
        return out;
    }
    QTemporaryDir dir;
    GatewaySim sim;
};

TEST_F(DownloadTest, TenPartsMakeTheWholeFile)
{
    const QByteArray data = Bytes(1000003);
    sim.PutFile("/f/big.bin", data);
    TMultipartDownload dl;
    dl.ExpectedSha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    dl.ExpectedSize = data.size();
    ASSERT_TRUE(Run(dl, sim.Url("/f/big.bin"), 10));
    EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
    EXPECT_TRUE(dl.UsedRanges());
    EXPECT_EQ(dl.PartCount(), 10);
    EXPECT_EQ(dl.Total(), data.size());
    EXPECT_EQ(ReadAll(dir.filePath("out.bin")), data);
    EXPECT_EQ(dl.Sha256(), dl.ExpectedSha256);
    const QStringList ranges = Ranges("/f/big.bin");
    ASSERT_EQ(ranges.size(), 11);
    EXPECT_EQ(ranges[0], "bytes=0-0");
    EXPECT_TRUE(ranges.contains("bytes=0-99999"));
    EXPECT_TRUE(ranges.contains("bytes=900000-1000002"));
}

TEST_F(DownloadTest, ServerWithoutRangesGetsOnePlainGet)
{
    const QByteArray data = Bytes(300000);
    sim.PutFile("/f/a.bin", data);
    sim.Config(QJsonObject{{"noRange", true}});
    TMultipartDownload dl;
    ASSERT_TRUE(Run(dl, sim.Url("/f/a.bin"), 10));
    EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
    EXPECT_FALSE(dl.UsedRanges());
    EXPECT_EQ(ReadAll(dir.filePath("out.bin")), data);
    EXPECT_EQ(Ranges("/f/a.bin").size(), 1);  // the probe's whole answer is the file
}

TEST_F(DownloadTest, FailuresAreReportedNeverCompleted)
{
    const QByteArray data = Bytes(400000);
    sim.PutFile("/f/x.bin", data);
    struct Row {
        const char* name;
        QJsonObject fault;
        QByteArray digest;
        qint64 size;
    };
    auto fault = [](const char* mode, int times = -1) {
        QJsonObject f{{"mode", mode}, {"paths", QJsonArray{"/f/x.bin"}}};
        if (times > 0)
            f.insert("times", times);
        return f;
    };
    const QByteArray good = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    const Row rows[] = {
        {"body cut short", fault("cut"), {}, -1},
        {"first answers cut short", fault("cut", 3), {}, -1},
        {"server error", fault("http500"), {}, -1},
        {"connection dropped", fault("drop"), {}, -1},
        {"digest differs", {}, QByteArray(64, 'a'), -1},
        {"size differs", {}, good, data.size() + 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int parts : {1, 10}) {
            sim.Reset();
            if (!r.fault.isEmpty())
                sim.SetFault(r.fault);
            TMultipartDownload dl;
            dl.ExpectedSha256 = r.digest;
            dl.ExpectedSize = r.size;
            ASSERT_TRUE(Run(dl, sim.Url("/f/x.bin"), parts)) << parts;
            EXPECT_FALSE(dl.Succeeded()) << parts;
            EXPECT_FALSE(dl.ErrorText().isEmpty()) << parts;
        }
    }
    // A missing file is a failure too.
    TMultipartDownload dl;
    ASSERT_TRUE(Run(dl, sim.Url("/f/none.bin"), 10));
    EXPECT_FALSE(dl.Succeeded());
}

// Whether the server told the size decides what a download without a digest proves.
TEST_F(DownloadTest, WhatTheServerToldOfTheSize)
{
    const QByteArray data = Bytes(300000);
    sim.PutFile("/f/s.bin", data);
    struct Row {
        const char* mode;
        bool announced;
        qint64 bytes;
    };
    const Row rows[] = {
        {"none", true, data.size()},
        {"norange", true, data.size()},
        {"nolength", false, data.size()},
        {"cutnolength", false, data.size() / 2},  // looks whole: only a size or digest tells
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        sim.Reset();
        sim.SetFault(QJsonObject{{"mode", r.mode}, {"paths", QJsonArray{"/f/s.bin"}}});
        TMultipartDownload dl;
        ASSERT_TRUE(Run(dl, sim.Url("/f/s.bin"), 10));
        EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
        EXPECT_EQ(dl.SizeAnnounced(), r.announced);
        EXPECT_EQ(dl.Received(), r.bytes);
        EXPECT_EQ(dl.Total(), r.bytes);
        EXPECT_EQ(dl.UsedRanges(), QString(r.mode) == "none");
        // The list's size catches the cut.
        TMultipartDownload sized;
        sized.ExpectedSize = data.size();
        ASSERT_TRUE(Run(sized, sim.Url("/f/s.bin"), 10));
        EXPECT_EQ(sized.Succeeded(), r.bytes == data.size());
        if (!sized.Succeeded())
            EXPECT_EQ(sized.ErrorText(), "文件大小不符");
    }
}

// A server without ranges still tells the size: the gauge has a total while the bytes come.
TEST_F(DownloadTest, ProgressHasATotalWithoutRanges)
{
    const QByteArray data = Bytes(400000);
    sim.PutFile("/f/t.bin", data);
    sim.Config(QJsonObject{{"noRange", true}});
    sim.SetFault(QJsonObject{{"mode", "trickle"}, {"paths", QJsonArray{"/f/t.bin"}}});
    TMultipartDownload dl;
    QList<qint64> totals;
    QObject::connect(&dl, &TMultipartDownload::Progress, [&](qint64 got, qint64 total) {
        if (got > 0 && got < data.size())
            totals << total;
    });
    ASSERT_TRUE(Run(dl, sim.Url("/f/t.bin"), 10));
    EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
    EXPECT_FALSE(dl.UsedRanges());
    ASSERT_FALSE(totals.isEmpty()) << "no progress while the body came";
    for (qint64 t : totals)
        EXPECT_EQ(t, data.size());
    sim.Reset();
}

// The reason is the user's (Chinese); the transfer library's words are kept for the log.
TEST_F(DownloadTest, ReasonsAreChineseDetailsAreKept)
{
    sim.PutFile("/f/r.bin", Bytes(200000));
    struct Row {
        const char* mode;
        const char* reason;
    };
    const Row rows[] = {
        {"cut", "连接中断，文件下载不完整"},
        {"drop", "连接中断，文件下载不完整"},
        {"http500", "服务器返回错误（代码500）"},
        // A range where the whole file was asked for is no error of the server's, but no file either.
        {"whole206", "服务器未返回所请求的文件"},
    };
    for (const Row& r : rows)
        for (int parts : {1, 10}) {
            SCOPED_TRACE(std::string(r.mode) + " in " + std::to_string(parts));
            sim.Reset();
            sim.SetFault(QJsonObject{{"mode", r.mode}, {"paths", QJsonArray{"/f/r.bin"}}});
            TMultipartDownload dl;
            ASSERT_TRUE(Run(dl, sim.Url("/f/r.bin"), parts));
            EXPECT_FALSE(dl.Succeeded());
            EXPECT_EQ(dl.ErrorText(), QString::fromUtf8(r.reason));
            EXPECT_FALSE(dl.ErrorDetail().isEmpty());
        }
    sim.Reset();
    TMultipartDownload dl;
    ASSERT_TRUE(Run(dl, "http://127.0.0.1:" + QString::number(FreePort()) + "/f/r.bin", 10));
    EXPECT_EQ(dl.ErrorText(), "无法连接服务器");
    EXPECT_FALSE(dl.ErrorDetail().isEmpty());
}

// However the server answers, a download takes no more than the list's size or the
// most a file of its kind can need, stops as soon as the server passes it, and says so.
TEST_F(DownloadTest, NeverMoreThanTheBound)
{
    const QByteArray data = Bytes(1048580);
    sim.PutFile("/f/b.bin", data);
    const QString out = dir.filePath("out.bin");
    const QString byList = QStringLiteral("服务器发送的文件大于升级列表给出的大小（1048580字节）");
    const QString byKind = QStringLiteral("服务器发送的文件超过允许的最大大小（1048580字节）");
    struct Row {
        const char* mode;
        bool declaresMore;  // the answer's own size passes the bound: refused before a byte is written
    };
    const Row rows[] = {
        {"bigtotal", true},    // a range probe claiming a huge total; its parts as asked
        {"biglength", true},   // 200 with a huge Content-Length
        {"endless", false},    // 200 without a length that never ends
        {"longpart", false},   // 206 going on past its range, a plain GET without end
    };
    for (const Row& r : rows)
        for (const bool list : {true, false})
            for (const int parts : {1, 10}) {
                const std::string row = std::string(r.mode) + (list ? ", list's size" : ", kind's most") + ", " +
                                        std::to_string(parts) + " parts";
                sim.Reset();
                sim.SetFault(QJsonObject{{"mode", r.mode}, {"declared", double(64 * 1024 * 1024)},
                                         {"paths", QJsonArray{"/f/b.bin"}}});
                TMultipartDownload dl;
                (list ? dl.ExpectedSize : dl.MaxSize) = data.size();
                ASSERT_TRUE(Run(dl, sim.Url("/f/b.bin"), parts)) << row;
                EXPECT_FALSE(dl.Succeeded()) << row;
                EXPECT_EQ(dl.ErrorText(), list ? byList : byKind) << row;
                EXPECT_FALSE(dl.ErrorDetail().isEmpty()) << row;
                EXPECT_LE(dl.Received(), data.size()) << row;
                // Never sized to what the server claims.
                EXPECT_LE(QFileInfo(out).size(), data.size()) << row;
                if (r.declaresMore) {
                    EXPECT_EQ(dl.Received(), 0) << row;
                    EXPECT_EQ(QFileInfo(out).size(), 0) << row;
                    EXPECT_EQ(Ranges("/f/b.bin").size(), 1) << row;
                }
            }
    // The same file from an honest server arrives whole under either bound.
    sim.Reset();
    for (const bool list : {true, false})
        for (const int parts : {1, 10}) {
            TMultipartDownload dl;
            (list ? dl.ExpectedSize : dl.MaxSize) = data.size();
            ASSERT_TRUE(Run(dl, sim.Url("/f/b.bin"), parts));
            EXPECT_TRUE(dl.Succeeded()) << list << parts << dl.ErrorText().toStdString();
            EXPECT_EQ(ReadAll(out), data) << list << parts;
        }
}

// A download leaves the disk the room the database and the logs need: one that would
// take it is stopped before it writes.
TEST_F(DownloadTest, LeavesTheDiskItsReserve)
{
    const QByteArray data = Bytes(200000);
    sim.PutFile("/f/d.bin", data);
    const QString out = dir.filePath("out.bin");
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    ASSERT_GT(free, 0);
    for (const char* mode : {"none", "nolength", "endless"})
        for (const int parts : {1, 10}) {
            const std::string row = std::string(mode) + ", " + std::to_string(parts) + " parts";
            sim.Reset();
            sim.SetFault(QJsonObject{{"mode", mode}, {"paths", QJsonArray{"/f/d.bin"}}});
            TMultipartDownload dl;
            dl.KeepFree = free + (qint64(1) << 40);
            ASSERT_TRUE(Run(dl, sim.Url("/f/d.bin"), parts)) << row;
            EXPECT_FALSE(dl.Succeeded()) << row;
            EXPECT_EQ(dl.ErrorText(), QStringLiteral("磁盘可用空间不足，下载已停止")) << row;
            EXPECT_EQ(dl.Received(), 0) << row;
            EXPECT_EQ(QFileInfo(out).size(), 0) << row;
        }
    sim.Reset();
    TMultipartDownload dl;
    ASSERT_TRUE(Run(dl, sim.Url("/f/d.bin"), 10));
    EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
}

// A server that stalls is asked once: no plain GET follows a probe that timed out.
TEST_F(DownloadTest, AStalledServerIsAskedOnce)
{
    sim.PutFile("/f/s.bin", Bytes(100000));
    for (const int parts : {1, 10}) {
        sim.Reset();
        sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 30000}, {"paths", QJsonArray{"/f/s.bin"}}});
        TMultipartDownload dl;
        dl.ReadTimeout = 1000;
        ASSERT_TRUE(Run(dl, sim.Url("/f/s.bin"), parts)) << parts;
        EXPECT_FALSE(dl.Succeeded()) << parts;
        EXPECT_EQ(dl.ErrorText(), QStringLiteral("连接超时")) << parts;
        EXPECT_TRUE(dl.ServerUnreachable()) << parts;
        EXPECT_EQ(Ranges("/f/s.bin").size(), 1) << parts;
    }
    sim.Reset();
    // A server that answers is no such server.
    TMultipartDownload dl;
    ASSERT_TRUE(Run(dl, sim.Url("/f/s.bin"), 10));
    EXPECT_TRUE(dl.Succeeded());
    EXPECT_FALSE(dl.ServerUnreachable());
}

TEST_F(DownloadTest, AbortEndsAtOnce)
{
    sim.PutFile("/f/slow.bin", Bytes(1000));
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 20000}, {"paths", QJsonArray{"/f/slow.bin"}}});
    TMultipartDownload dl;
    QSignalSpy done(&dl, &TMultipartDownload::Finished);
    dl.Start(sim.Url("/f/slow.bin"), 10, dir.filePath("out.bin"));
    EXPECT_TRUE(dl.Busy());
    QTimer::singleShot(200, &dl, [&] { dl.Abort(); });
    ASSERT_TRUE(done.wait(5000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_FALSE(dl.Busy());
    sim.Reset();
}

TEST_F(DownloadTest, ThroughAnHttpProxy)
{
    ProxyDaemon tiny;
    const QString why = tiny.StartTinyproxy("vemra", "s3cret");
    if (tiny.Missing())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const QByteArray data = Bytes(200000);
    sim.PutFile("/f/p.bin", data);
    TMultipartDownload dl;
    dl.Proxy = THttpProxy{1, "127.0.0.1", tiny.Port(), "vemra", "s3cret"};
    ASSERT_TRUE(Run(dl, sim.Url("/f/p.bin"), 4));
    EXPECT_TRUE(dl.Succeeded()) << dl.ErrorText().toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("out.bin")), data);
    dl.Proxy.Password = "wrong";
    ASSERT_TRUE(Run(dl, sim.Url("/f/p.bin"), 4));
    EXPECT_FALSE(dl.Succeeded());
}

TEST(DownloadStats, TextOfTheGauge)
{
    EXPECT_EQ(DownloadStatsText(1572864, 3145728, 3725, 6),
              QStringLiteral("已下载:1.50MB      完成: 50%      速度:  0.41KB/秒      耗时:01:02:05"));
    EXPECT_EQ(DownloadStatsText(0, -1, 0, 2), QStringLiteral("已下载:0.00MB  完成:  0%  速度:  0.00KB/秒  耗时:00:00:00"));
}

TEST(UpdateFiles, TargetPathsStayInTheFolder)
{
    TempHome home;
    const QString root = QFileInfo(home.path()).canonicalFilePath();
    QDir().mkpath(home.file("sub"));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), home.file("away")));
    struct Row {
        const char* name;
        const char* expected;  // relative; empty: refused
    };
    const Row rows[] = {
        {"a.txt", "a.txt"},         {"sub/a.txt", "sub/a.txt"},   {"sub\\b.dll", "sub/b.dll"},
        {"new/deep/c.txt", "new/deep/c.txt"}, {"", ""},            {"   ", ""},
        {"/etc/passwd", ""},        {"C:\\Windows\\x.dll", ""},   {"\\\\host\\share", ""},
        {"../x", ""},               {"sub/../../x", ""},          {"..\\x", ""},
        {"away/x.txt", ""},         {"./a.txt", ""},
    };
    for (const Row& r : rows) {
        const QString got = UpdateTargetPath(QString::fromUtf8(r.name), home.path());
        const QString want = *r.expected ? root + "/" + r.expected : QString();
        EXPECT_EQ(got, want) << r.name;
    }
}

TEST(UpdateFiles, ListKeepsWhatIsMissingOrNewer)
{
    TempHome home;
    home.writeFile("old.txt", "x");
    home.writeFile("same.txt", "x");
    home.writeFile("recorded.txt", "x");
    IniFile();  // the settings stay apart from update.ini
    TIniFile record(home.file("update.ini"));
    record.WriteString("recorded_txt", "Date", "2026-01-01");
    home.writeFile("UpdateConfig.ini",
                   "[a]\r\nName=old.txt\r\nDate=2020-01-01\r\nURL=http://h/a\r\n"
                   "[b]\r\nName=same.txt\r\nDate=2012-03-11\r\n"
                   "[c]\r\nName=missing.txt\r\nDate=2000-01-01\r\nSize=12\r\nRemark=说明\r\nSHA256=AB\r\n"
                   "[d]\r\nName=recorded.txt\r\nDate=2026-01-01\r\n"
                   "[e]\r\nName=recorded.txt\r\nDate=2026/1/2\r\n"
                   "[f]\r\nName=Vemra\r\nDate=2030-01-01\r\n");
    QTemporaryDir bin;
    const QString program = bin.filePath("Vemra");
    QFile::copy("/bin/true", program);
    const QList<TUpdateEntry> list = ReadUpdateList(home.file("UpdateConfig.ini"), home.path(), program);
    QStringList names;
    for (const TUpdateEntry& e : list)
        names << e.Name + "@" + e.Date.toString(Qt::ISODate);
    EXPECT_EQ(names, (QStringList{"old.txt@2020-01-01", "missing.txt@2000-01-01", "recorded.txt@2026-01-02",
                                  "Vemra@2030-01-01"}));
    EXPECT_EQ(list[1].Sha256, "AB");
    EXPECT_EQ(list[1].Remark, "说明");
    EXPECT_FALSE(list[0].IsProgram);
    EXPECT_TRUE(list[3].IsProgram);
    EXPECT_EQ(LocalReleaseDate("nothing.txt"), QDate(2012, 3, 11));
    EXPECT_EQ(UpdateKey("sub/a.b.txt"), "sub/a_b_txt");
}

// The list read once answers every look-up as the settings file reader does.
TEST(UpdateFiles, ListReadOnceAnswersAsTheIniReader)
{
    TempHome home;
    home.writeFile("list.ini",
                   "\xEF\xBB\xBFstray=before any section\r\n"
                   "[One]\r\nName=first\r\n name = spaced \r\nNAME=repeated key\r\n"
                   ";Date=commented\r\n#Size=commented\r\n=no name\r\nnot a key\r\nDate=2020-01-01\r\n"
                   "  [ two ]  \r\nURL=http://h/x=y\r\n"
                   "[one]\r\nName=second section of that name\r\nRemark=only here\r\n"
                   "[三]\nName=中文\n\n[]\nName=empty section name\n");
    const TIniFile ini(home.file("list.ini"));
    const TIniSnapshot snap(home.file("list.ini"));
    EXPECT_EQ(snap.ReadSections(), ini.ReadSections());
    EXPECT_EQ(snap.ReadSections(), (QStringList{"One", "two", "one", "三", ""}));
    const char* sections[] = {"One", "ONE", "two", "三", "", "missing"};
    const char* keys[] = {"Name", "name", "Date", "Size", "URL", "Remark", "stray", ""};
    for (const char* sec : sections)
        for (const char* key : keys) {
            const QString s = QString::fromUtf8(sec), k = QString::fromUtf8(key);
            EXPECT_EQ(snap.ReadString(s, k, "def"), ini.ReadString(s, k, "def")) << sec << "/" << key;
        }
    EXPECT_EQ(snap.ReadString("one", "name", {}), "first");
    EXPECT_EQ(snap.ReadString("one", "Remark", "def"), "def");
    EXPECT_EQ(snap.ReadString("Two", "url", {}), "http://h/x=y");
    EXPECT_EQ(snap.ReadString("三", "Name", {}), "中文");
    EXPECT_EQ(TIniSnapshot(home.file("absent.ini")).ReadSections(), QStringList());
}

TEST(UpdateFiles, ALongListIsReadInWellUnderASecond)
{
    TempHome home;
    QByteArray text;
    for (int i = 0; text.size() < 67 * 1024; ++i)
        text += QStringLiteral("[file%1]\r\nName=dir/file%1.txt\r\nDate=2030-01-01\r\nSize=%1\r\nRemark=说明\r\n"
                               "URL=http://h/file%1\r\nSHA256=AB\r\n")
                    .arg(i)
                    .toUtf8();
    home.writeFile("UpdateConfig.ini", text);
    QTemporaryDir bin;
    QElapsedTimer clock;
    clock.start();
    const QList<TUpdateEntry> list = ReadUpdateList(home.file("UpdateConfig.ini"), home.path(), bin.filePath("Vemra"));
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_GT(list.size(), 500);
    EXPECT_EQ(list.last().Name, QStringLiteral("dir/file%1.txt").arg(list.size() - 1));
    EXPECT_EQ(list.last().Size, QString::number(list.size() - 1));
    EXPECT_EQ(list.last().Url, QStringLiteral("http://h/file%1").arg(list.size() - 1));
}

} // namespace
