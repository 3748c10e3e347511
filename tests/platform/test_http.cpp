// The libcurl layer against the gateway simulator on loopback.
#include "platform/Gbk.h"
#include "platform/HttpClient.h"
#include "GatewaySim.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

namespace {

TEST(Gbk, RoundTripAndBytes)
{
    EXPECT_EQ(ToGbk(QStringLiteral("张三")), QByteArray("\xD5\xC5\xC8\xFD"));
    EXPECT_EQ(FromGbk(QByteArray("\xC5\xFA\xB4\xCE\xD2\xBB")), QStringLiteral("批次一"));
    EXPECT_EQ(ToGbk(QStringLiteral("abc123")), QByteArray("abc123"));
    const QString mixed = QStringLiteral("短信ABC，测试！");
    EXPECT_EQ(FromGbk(ToGbk(mixed)), mixed);
}

class HttpTest : public ::testing::Test {
protected:
    QString Url(const QString& path) const { return QStringLiteral("http://") + sim.HostPort() + path; }
    GatewaySim sim;
    HttpClient c;
};

TEST_F(HttpTest, FormPostSendsBodyAndContentType)
{
    const HttpResponse r = c.PostForm(Url("/sys/checkUpdate"), "checkUpdate.clientVer=1");
    ASSERT_TRUE(r.success()) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains("<nowVersion>"));
    const QJsonObject q = sim.Requests().at(0).toObject();
    EXPECT_EQ(q.value("body").toString(), QStringLiteral("checkUpdate.clientVer=1"));
    EXPECT_EQ(q.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(HttpTest, StatusAndTransportFailuresAreToldApart)
{
    sim.Fault("http500");
    HttpResponse r = c.PostForm(Url("/sys/login"), "x=1");
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.status, 500);

    sim.Fault("drop");
    r = c.PostForm(Url("/sys/login"), "x=1");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.requestSent);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.error.isEmpty());

    sim.Refuse(true);
    r = c.PostForm(Url("/sys/login"), "x=1");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.requestSent);
    EXPECT_FALSE(r.timedOut);
    sim.Refuse(false);
}

TEST_F(HttpTest, ReadTimeoutStrikesOnSilenceOnly)
{
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 8000}});
    c.ReadTimeout = 500;
    QElapsedTimer t;
    t.start();
    HttpResponse r = c.PostForm(Url("/sys/login"), "x=1");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.requestSent);
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LT(t.elapsed(), 4000);
    sim.ClearFault();

    // A body that keeps moving may take longer than the read time-out in all.
    c.ReadTimeout = 1000;
    t.restart();
    r = c.Get(Url("/__sim/trickle?chunks=6&delayMs=350"));
    ASSERT_TRUE(r.success()) << r.error.toStdString();
    EXPECT_GT(t.elapsed(), 1500);
    EXPECT_TRUE(r.body.startsWith("chunk0\nchunk1\n"));
    EXPECT_TRUE(r.body.endsWith("chunk5\n"));
}

// The total time-out ends a body that keeps moving, with and without a pump; the
// time spent in the pump is not held against the peer.
TEST_F(HttpTest, TotalTimeoutEndsATricklingBody)
{
    for (const bool pumping : {false, true}) {
        SCOPED_TRACE(pumping ? "pumping" : "blocking");
        HttpClient h;
        h.ReadTimeout = 1000;
        h.TotalTimeout = 1500;
        int pumps = 0;
        if (pumping)
            h.Pump = [&] { ++pumps; };
        QElapsedTimer t;
        t.start();
        const HttpResponse r = h.Get(Url("/__sim/trickle?chunks=100&delayMs=200"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.timedOut);
        EXPECT_TRUE(r.requestSent);
        EXPECT_GE(t.elapsed(), 1400);
        EXPECT_LT(t.elapsed(), 4000);
        EXPECT_EQ(pumping, pumps > 0);
    }
    // A body that ends within the total time-out arrives whole.
    HttpClient h;
    h.ReadTimeout = 1000;
    h.TotalTimeout = 5000;
    const HttpResponse r = h.Get(Url("/__sim/trickle?chunks=3&delayMs=200"));
    ASSERT_TRUE(r.success()) << r.error.toStdString();
    EXPECT_TRUE(r.body.endsWith("chunk2\n"));
}

TEST_F(HttpTest, GetToFileWritesOnlyCompleteAnswers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/ping.txt");
    HttpResponse r = c.GetToFile(Url("/__sim/ping"), path);
    ASSERT_TRUE(r.success());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ok"));
    f.close();

    r = c.GetToFile(Url("/__sim/no-such-thing"), path);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.status, 404);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ok"));
}

// A reply is held in memory: one longer than the bound, declared or sent, ends the
// request, and a client that names no bound has one all the same.
TEST_F(HttpTest, AReplyNeverOutgrowsItsBound)
{
    const QByteArray file(300000, 'f');
    sim.PutFile("/f/r.bin", file);
    struct Row {
        const char* mode;
        qint64 bound;  // 0: the client's own
        qint64 declared;
    };
    const qint64 MiB = 1024 * 1024;
    const Row rows[] = {
        {"endless", 0, 0},
        {"biglength", 0, HttpClient::DefaultMaxBodyBytes + 1},
        {"endless", MiB, 0},
        {"biglength", MiB, MiB + 1},
    };
    for (const Row& r : rows) {
        const std::string row = std::string(r.mode) + " " + std::to_string(r.bound);
        QJsonObject fault{{"mode", r.mode}, {"paths", QJsonArray{"/f/r.bin"}}};
        if (r.declared)
            fault.insert("declared", double(r.declared));
        sim.SetFault(fault);
        HttpClient h;
        if (r.bound)
            h.MaxBodyBytes = r.bound;
        const HttpResponse res = h.Get(Url("/f/r.bin"));
        EXPECT_FALSE(res.ok) << row;
        EXPECT_TRUE(res.tooLarge) << row;
        EXPECT_TRUE(res.body.isEmpty()) << row;
    }
    // Up to the bound a reply is whole.
    sim.SetFault(QJsonObject{{"mode", "none"}});
    HttpClient h;
    h.MaxBodyBytes = file.size();
    const HttpResponse res = h.Get(Url("/f/r.bin"));
    EXPECT_TRUE(res.success()) << res.error.toStdString();
    EXPECT_EQ(res.body, file);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken)
{
    QTemporaryDir dir;
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("do not read");
    secret.close();
    const QString fileUrl = QUrl::fromLocalFile(secret.fileName()).toString();

    HttpResponse r = c.Get(fileUrl);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.body.contains("do not read"));
    r = c.Get(QStringLiteral("ftp://127.0.0.1:%1/").arg(sim.Port()));
    EXPECT_FALSE(r.ok);

    // Nor through a redirect.
    c.FollowRedirects = true;
    r = c.Get(Url("/__sim/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(fileUrl)));
    EXPECT_FALSE(r.body.contains("do not read"));
    EXPECT_FALSE(r.success());
    // A redirect to http is followed.
    r = c.Get(Url("/__sim/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(Url("/__sim/ping"))));
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.body, QByteArray("ok"));
}

TEST_F(HttpTest, MultipartCarriesTheFilePart)
{
    sim.AddAccount("acc", "pw");
    const QByteArray data("\x00\x01binary\xFF", 10);
    const HttpResponse r = c.PostMultipart(
        Url("/mms/uploadMmsFile?uploadMms.acName=acc&uploadMms.pwd=8FE4C11451281C094A6578E6DDBF5EED"
            "&uploadMms.filePath=acc%2F1%2Fa.jpg"),
        {HttpFilePart{"uploadMms.file", "a.jpg", "file", data}});
    ASSERT_TRUE(r.success()) << r.error.toStdString();
    EXPECT_TRUE(r.body.contains("<replyCode>1</replyCode>"));
    const QJsonObject u = sim.Uploads().at(0).toObject();
    EXPECT_EQ(u.value("fileName").toString(), QStringLiteral("a.jpg"));
    EXPECT_EQ(u.value("contentType").toString(), QStringLiteral("file"));
    EXPECT_EQ(u.value("filePath").toString(), QStringLiteral("acc/1/a.jpg"));
    EXPECT_EQ(QByteArray::fromBase64(u.value("data").toString().toLatin1()), data);
}

} // namespace
