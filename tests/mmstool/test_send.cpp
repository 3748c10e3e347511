// The MMS upload and send against the gateway simulator: packets, replies,
// the upload's files and the checks before a send.
#include "GatewaySim.h"
#include "Pictures.h"
#include "MmsFixture.h"
#include "StatementLog.h"

#include "core/PendingJournal.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsState.h"
#include "mmstool/MmsTables.h"
#include "platform/Gbk.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Zimbrel;

namespace {
const QDateTime kAt(QDate(2026, 12, 15), QTime(10, 20, 30, 45));

class MmsSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        signIn();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    }
    void signIn()
    {
        api().UserName = "demo";
        api().Password = "demo123";
        api().DomainName = sim.HostPort();
        api().ReadTimeout = 3000;
    }
    // The tool ends and starts again on the same data folder.
    void restart()
    {
        fx.dm.reset();
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        fx.dm = std::make_unique<TMmsDM>(QStringList{}, devNull);
        ::close(devNull);
        signIn();
    }
    TSms_API& api() { return *fx.dm->Api(); }
    // A package with a picture, a Chinese-named text and a recording.
    void fillTemp(const QString& name = "春节")
    {
        QDir().mkpath(TempPath());
        TMmsManifest m;
        if (!name.isEmpty())
            m.SetValue("MmsName", name);
        m.SetValue("Img0", "1.jpg");
        m.SetValue("Txt0", "说明.txt");
        m.SetValue("FrameTime0", "5");
        ASSERT_TRUE(m.Save(TempPath() + "Config.ini"));
        QFile pic(TempPath() + "1.jpg");
        ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
        pic.write(JpegPicture(2000));
        pic.close();
        QFile txt(TempPath() + "说明.txt");
        ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
        txt.write(ToGbk("新年好"));
        txt.close();
        QFile wav(TempPath() + "1.wav");
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(QByteArray(100, 'w'));
        wav.close();
        smilText = TSmilWriter::Build(m);
        ASSERT_TRUE(SaveUtf8File(smilText, TempPath() + "20261215102030045.smil"));
    }
    QStringList numbers(int n, int from = 0)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("139%1").arg(from + i, 8, 10, QLatin1Char('0'));
        return out;
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(fx.dm->MainCon);
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    // The names of the files uploaded, in order; the uploaded archive is unpacked into dir/x.
    QStringList uploaded(const QTemporaryDir& dir)
    {
        QStringList names;
        for (const auto& u : sim.Uploads()) {
            const QJsonObject o = u.toObject();
            EXPECT_EQ(o["filePath"].toString(), "demo/20261215102030/" + o["fileName"].toString());
            names << o["fileName"].toString();
            if (!names.last().endsWith(".zip"))
                continue;
            QFile z(dir.filePath("u.zip"));
            EXPECT_TRUE(z.open(QIODevice::WriteOnly));
            z.write(QByteArray::fromBase64(o["data"].toString().toLatin1()));
            z.close();
            EXPECT_TRUE(UnzipFile(z.fileName(), dir.filePath("x")));
        }
        return names;
    }
    QByteArray tempSmil()
    {
        QFile f(TempPath() + "20261215102030045.smil");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    QString smilText;
};
} // namespace

TEST_F(MmsSendTest, PacketsOfAThousandPositions)
{
    struct Case {
        int count;
        QList<int> sizes;
    } cases[] = {{1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
    fillTemp();
    for (const Case& c : cases) {
        sim.Reset();
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsSendLog");
        TMmsSender s(api(), fx.dm->MainCon);
        s.BatchNum = "20261215102030";
        const TMmsSendSummary sum = s.Send(numbers(c.count), "demo/x/1.smil~春节", kAt);
        EXPECT_EQ(sum.Ok, c.count);
        EXPECT_EQ(sum.Text(), QStringLiteral("发送完毕,共发送%1条。成功%1条，失败0条。").arg(c.count));
        const QJsonArray sent = sim.Sent();
        ASSERT_EQ(sent.size(), c.sizes.size()) << c.count;
        for (int i = 0; i < sent.size(); ++i) {
            const QJsonObject o = sent[i].toObject();
            EXPECT_EQ(o["op"].toString(), "sendMms");
            EXPECT_EQ(o["pkgCount"].toVariant().toInt(), c.sizes.size());
            EXPECT_EQ(o["pkgNum"].toVariant().toInt(), i + 1);
            EXPECT_EQ(o["batchNum"].toString(), "20261215102030");
            EXPECT_EQ(o["smsContent"].toString(), "demo/x/1.smil~春节");
            const QString mobiles = o["mobiles"].toString();
            EXPECT_TRUE(mobiles.endsWith(','));
            EXPECT_EQ(mobiles.count(','), c.sizes[i]);
        }
        QSqlQuery q(fx.dm->MainCon);
        ASSERT_TRUE(q.exec("select TelCount, MobilePhone, SendSign, TMmsPath, TelPacketSign from Vemra_MmsSendLog order by ID"));
        for (int i = 0; i < c.sizes.size(); ++i) {
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), c.sizes[i]);
            EXPECT_EQ(q.value(1).toString(), c.sizes[i] == 1 ? numbers(1, 1000)[0] : QString("0"));
            EXPECT_EQ(q.value(2).toInt(), 2);
            EXPECT_EQ(q.value(3).toString(), "SendLog/20261215/10203045.Tms");
            EXPECT_TRUE(q.value(4).toString().startsWith('{'));
            EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst where TelPacketSign='" + q.value(4).toString() + "'").toInt(),
                      c.sizes[i]);
        }
        EXPECT_FALSE(q.next());
    }
    EXPECT_TRUE(QFile::exists(AppPath() + "SendLog/20261215/10203045.Tms"));
}

TEST_F(MmsSendTest, EmptyEntriesAreSkippedWithinTheirPacket)
{
    fillTemp();
    QStringList list = numbers(1200);
    list[0] = list[500] = list[999] = QString();
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(list, "c", kAt);
    EXPECT_EQ(sum.Ok, 1197);
    EXPECT_EQ(scalar("select TelCount from Vemra_MmsSendLog order by ID").toInt(), 997);
    EXPECT_EQ(sim.Sent()[0].toObject()["mobiles"].toString().count(','), 997);
}

TEST_F(MmsSendTest, RefusedPacketsAreMarkedFailedAndCounted)
{
    fillTemp();
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "余额不足"}, {"failAfterSends", 1}});
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(numbers(2500), "c", kAt);
    EXPECT_EQ(sum.Ok, 1000);
    EXPECT_EQ(sum.Failed, 1500);
    EXPECT_EQ(sum.Text(), "发送完毕,共发送2500条。成功1000条，失败1500条。");
    QSqlQuery q(fx.dm->MainCon);
    ASSERT_TRUE(q.exec("select SendSign from Vemra_MmsSendLog order by ID"));
    QList<int> signs;
    while (q.next())
        signs << q.value(0).toInt();
    EXPECT_EQ(signs, QList<int>({2, 3, 3}));
}

// The second of three packets is accepted (and billed) by the gateway, then its
// reply is lost: it is of unknown outcome, in no failed box, and nothing sends it again.
TEST_F(MmsSendTest, ALostReplyIsOfUnknownOutcomeAndNotSentAgain)
{
    struct Case {
        const char* mode;
        bool billed;
    } cases[] = {{"hang", true}, {"drop", true}, {"http500", false}, {"garbage", false}};
    fillTemp();
    for (const Case& c : cases) {
        sim.Reset();
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsSendLog");
        sim.SetFault(QJsonObject{{"mode", c.mode}, {"hangMs", 8000}, {"paths", QJsonArray{"/mms/sendMms"}},
                                 {"failAfterSends", 1}, {"times", 1}});
        TMmsSender s(api(), fx.dm->MainCon);
        const TMmsSendSummary sum = s.Send(numbers(2500), "c", kAt);
        EXPECT_EQ(sum.Ok, 1500) << c.mode;
        EXPECT_EQ(sum.Failed, 0) << c.mode;
        EXPECT_EQ(sum.Unknown, 1000) << c.mode;
        EXPECT_EQ(sum.Text(), "发送完毕,共发送2500条。成功1500条，失败0条。\r\n"
                              "1000条发送结果未知（网关未答复，可能已发出），不会自动重发。")
            << c.mode;
        // Each packet went to the gateway once; the lost one was not repeated.
        const QJsonArray reqs = sim.Requests("/mms/sendMms");
        ASSERT_EQ(reqs.size(), 3) << c.mode;
        EXPECT_EQ(sim.Sent().size(), c.billed ? 3 : 2) << c.mode;
        QSqlQuery q(fx.dm->MainCon);
        ASSERT_TRUE(q.exec("select SendSign, TelCount from Vemra_MmsSendLog order by ID"));
        QList<int> signs;
        while (q.next())
            signs << q.value(0).toInt();
        EXPECT_EQ(signs, QList<int>({SignSent, SignHandedOver, SignSent})) << c.mode;
        EXPECT_TRUE(OpenSendRecord(fx.dm->MainCon, SignFailed).isEmpty()) << c.mode;
        ASSERT_EQ(OpenSendRecord(fx.dm->MainCon, SignHandedOver).size(), 1) << c.mode;
        EXPECT_EQ(RecordBoxCaptions.value(SignHandedOver), "发送结果未知");
    }
}

// A gateway that never took the request (nothing listens) is a plain failure.
TEST_F(MmsSendTest, ARequestNoGatewayTookIsAFailure)
{
    fillTemp();
    sim.Refuse(true);
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(numbers(3), "c", kAt);
    sim.Refuse(false);
    EXPECT_EQ(sum.Failed, 3);
    EXPECT_EQ(sum.Unknown, 0);
    EXPECT_EQ(scalar("select SendSign from Vemra_MmsSendLog").toInt(), int(SignFailed));
}

// While the first request waits at the gateway, the package copy and every
// packet's row and numbers are already committed; only that packet is claimed.
TEST_F(MmsSendTest, EverythingIsStoredBeforeTheFirstRequest)
{
    fillTemp();
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 5000}, {"paths", QJsonArray{"/mms/sendMms"}}, {"times", 1}});
    // What another connection (a restarted program) would read at that moment.
    QSqlDatabase other = OpenDatabase(fx.dm->MainCon.databaseName(), "Onlooker", false);
    QList<int> signs;
    int tels = -1;
    bool package = false;
    api().Pump = [&] {
        if (tels >= 0 || sim.Requests("/mms/sendMms").isEmpty())
            return;
        QSqlQuery q(other);
        EXPECT_TRUE(q.exec("select SendSign from Vemra_MmsSendLog order by ID"));
        while (q.next())
            signs << q.value(0).toInt();
        QSqlQuery n(other);
        EXPECT_TRUE(n.exec("select count(*) from Vemra_MmsTelLst"));
        tels = n.next() ? n.value(0).toInt() : -1;
        package = QFile::exists(AppPath() + "SendLog/20261215/10203045.Tms");
    };
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(numbers(2500), "c", kAt);
    api().Pump = nullptr;
    other = QSqlDatabase();
    CloseDatabase("Onlooker");
    EXPECT_EQ(signs, QList<int>({SignHandedOver, SignOutbox, SignOutbox}));
    EXPECT_EQ(tels, 2500);
    EXPECT_TRUE(package);
    EXPECT_EQ(sum.Unknown, 1000);
    EXPECT_EQ(sum.Ok, 1500);
}

// Positions 1001 to 2000 hold nothing: that packet is skipped and takes no number.
TEST_F(MmsSendTest, APacketOfEmptyEntriesTakesNoPacketNumber)
{
    fillTemp();
    QStringList list = numbers(2500);
    for (int i = 1000; i < 2000; ++i)
        list[i].clear();
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(list, "c", kAt);
    EXPECT_EQ(sum.Ok, 1500);
    const QJsonArray sent = sim.Sent();
    ASSERT_EQ(sent.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].toObject()["pkgNum"].toVariant().toInt(), i + 1);
        EXPECT_EQ(sent[i].toObject()["pkgCount"].toVariant().toInt(), 2);
    }
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog").toInt(), 2);
}

// A resend of a waiting outbox packet takes it over in the commit of its own rows:
// the box no longer offers those numbers, and each reaches the gateway once.
TEST_F(MmsSendTest, AResendTakesOverTheWaitingPacketItCameFrom)
{
    struct Case {
        const char* what;
        int oldSign;     // the old packet's SendSign when the resend stores its rows
        int from, count; // the resend's numbers, of the old 0..2
        bool shared;     // another row of the old send names its package copy
        bool taken;
    } cases[] = {
        {"unchanged", SignOutbox, 0, 3, false, true},
        {"numbers added", SignOutbox, 0, 5, false, true},
        {"a copy still named", SignOutbox, 0, 3, true, true},
        {"a number left out", SignOutbox, 1, 2, false, false},
        {"claimed meanwhile", SignHandedOver, 0, 3, false, false},
        {"sent meanwhile", SignSent, 0, 3, false, false},
    };
    fillTemp();
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsSendLog");
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsTelLst");
        fx.home.writeFile(oldPath, "PK-old");
        const QString old = "{old}";
        for (const QString& n : numbers(3))
            ExecSql(fx.dm->MainCon, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)",
                    {n, old});
        ExecSql(fx.dm->MainCon,
                "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (3, :a1, :a2, :a3)",
                {oldPath, old, c.oldSign});
        if (c.shared)
            ExecSql(fx.dm->MainCon,
                    "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (1, :a1, '{x}', 2)",
                    {oldPath});

        TMmsSender s(api(), fx.dm->MainCon);
        s.TakeOver = {old};
        const TMmsSendSummary sum = s.Send(numbers(c.count, c.from), "c", kAt);
        ASSERT_TRUE(sum.Stored);
        EXPECT_EQ(sum.Ok, c.count);
        EXPECT_EQ(sum.TakenOver, c.taken ? 1 : 0);
        QStringList offered;
        for (const QJsonValue& v : sim.Sent())
            offered += v.toObject()["mobiles"].toString().split(',', Qt::SkipEmptyParts);
        EXPECT_EQ(offered, numbers(c.count, c.from));

        const int oldRows = scalar("select count(*) from Vemra_MmsSendLog where TelPacketSign='{old}'").toInt();
        const int oldNumbers = scalar("select count(*) from Vemra_MmsTelLst where TelPacketSign='{old}'").toInt();
        EXPECT_EQ(oldRows, c.taken ? 0 : 1);
        EXPECT_EQ(oldNumbers, c.taken ? 0 : 3);
        if (!c.taken)
            EXPECT_EQ(scalar("select SendSign from Vemra_MmsSendLog where TelPacketSign='{old}'").toInt(), c.oldSign);
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog where SendSign=0").toInt(),
                  c.taken || c.oldSign != SignOutbox ? 0 : 1);
        // The old copy goes with the last row naming it; the new one stays with its rows.
        EXPECT_EQ(QFile::exists(AppPath() + oldPath), !c.taken || c.shared);
        EXPECT_TRUE(QFile::exists(AppPath() + sum.TMmsPath));
    }
}

// A failed store keeps the old packet as it was: nothing of the resend is kept.
TEST_F(MmsSendTest, AResendThatCannotStoreLeavesTheOldPacket)
{
    fillTemp();
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    fx.home.writeFile(oldPath, "PK-old");
    for (const QString& n : numbers(3))
        ExecSql(fx.dm->MainCon, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, '{old}')", {n});
    ExecSql(fx.dm->MainCon,
            "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (3, :a1, '{old}', 0)",
            {oldPath});
    // The old row cannot be removed: the whole store goes back.
    ExecSql(fx.dm->MainCon, "create trigger keep before delete on Vemra_MmsSendLog "
                            "begin select raise(abort, 'kept'); end");
    TMmsSender s(api(), fx.dm->MainCon);
    s.TakeOver = {"{old}"};
    const TMmsSendSummary sum = s.Send(numbers(3), "c", kAt);
    EXPECT_FALSE(sum.Stored);
    EXPECT_EQ(sim.Requests("/mms/sendMms").size(), 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst").toInt(), 3);
    EXPECT_TRUE(QFile::exists(AppPath() + oldPath));
    EXPECT_FALSE(QFile::exists(AppPath() + sum.TMmsPath));
}

// A file written before the indexes existed gets them at the next start, and every
// look-up by packet key or package path then reads its rows through an index, not
// the whole send history: the claim and settle of each packet, the resend's take-over,
// and the numbers of a packet that 删除记录 and the clearing of a box delete.
TEST_F(MmsSendTest, LookUpsByPacketOnAnUpgradedFileUseItsIndexes)
{
    QSqlDatabase db = fx.dm->MainCon;
    for (const char* index : {"IX_Vemra_MmsSendLog_Sign", "IX_Vemra_MmsTelLst_Sign"})
        ExecSql(db, QStringLiteral("drop index if exists %1").arg(QLatin1String(index)));
    // Earlier sends, as a file in use holds them.
    db.transaction();
    for (int i = 0; i < 2000; ++i)
        ExecSql(db, "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (1, :a1, :a2, 2)",
                {QStringLiteral("SendLog/20261101/%1.Tms").arg(i / 10, 8, 10, QLatin1Char('0')),
                 QStringLiteral("{h%1}").arg(i)});
    db.commit();
    UpgradeDataBase(db);
    EXPECT_EQ(scalar("select count(*) from sqlite_master where type='index' and name in "
                     "('IX_Vemra_MmsSendLog_Sign','IX_Vemra_MmsTelLst_Sign')")
                  .toInt(),
              2);

    fillTemp();
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    fx.home.writeFile(oldPath, "PK-old");
    for (const QString& n : numbers(3))
        ExecSql(db, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, '{old}')", {n});
    ExecSql(db, "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (3, :a1, '{old}', 0)",
            {oldPath});
    StatementLog log(db);
    TMmsSender s(api(), db);
    s.TakeOver = {"{old}"};
    const TMmsSendSummary sum = s.Send(numbers(1500), "c", kAt);
    ASSERT_TRUE(sum.Stored);
    ASSERT_EQ(sum.Ok, 1500);
    ASSERT_EQ(sum.TakenOver, 1);
    const QList<TMmsRecord> sent = OpenSendRecord(db, SignSent);
    ASSERT_FALSE(sent.isEmpty());
    ASSERT_TRUE(DeleteSendRecord(db, sent.first()));
    ClearSendRecords(db, SignSent);

    QStringList distinct = log.Statements();
    distinct.removeDuplicates();
    int byKey = 0;
    for (const QString& sql : distinct) {
        if (!sql.contains("TelPacketSign="))
            continue;
        ++byKey;
        const QString plan = log.Plan(sql);
        EXPECT_FALSE(plan.contains("SCAN")) << sql.toStdString() << "\n" << plan.toStdString();
        EXPECT_TRUE(plan.contains("USING INDEX IX_Vemra_Mms")) << sql.toStdString() << "\n" << plan.toStdString();
    }
    // Two packets claimed and settled, the take-over, the deletion and the clearing.
    EXPECT_GE(log.Count("update Vemra_MmsSendLog set SendSign="), 4);
    // The take-over's look-up and its two deletes, and the claim and settle, went by the key.
    const QStringList keyed = distinct.filter("TelPacketSign=");
    for (const char* kind : {"update Vemra_MmsSendLog set SendSign=", "delete from Vemra_MmsTelLst where",
                             "delete from Vemra_MmsSendLog where", "SendSign from Vemra_MmsSendLog where TelPacketSign="})
        EXPECT_FALSE(keyed.filter(QLatin1String(kind)).isEmpty()) << kind << "\n" << keyed.join("\n").toStdString();
    EXPECT_GE(byKey, 4);
}

// A package copy that cannot be kept stops the send before any row or request.
TEST_F(MmsSendTest, NoPackageCopyNoSend)
{
    fillTemp();
    QDir().mkpath(AppPath() + "SendLog/20261215");
    // A folder where the copy should go: the archive cannot take its name.
    QDir().mkpath(AppPath() + "SendLog/20261215/10203045.Tms/x");
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(numbers(3), "c", kAt);
    EXPECT_FALSE(sum.Stored);
    EXPECT_EQ(sim.Requests("/mms/sendMms").size(), 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst").toInt(), 0);
}

TEST_F(MmsSendTest, UploadSendsTheFilesThenTheirZipWithAGbkDocument)
{
    fillTemp("");
    QString content;
    ASSERT_TRUE(UploadMmsPackage(api(), TempPath(), "demo", kAt, &content));
    EXPECT_EQ(content, "demo/20261215102030/20261215102030045.smil~Vemra播报");
    QTemporaryDir dir;
    EXPECT_EQ(uploaded(dir), QStringList({"1.jpg", "20261215102030045.smil", "说明.txt", "20261215102030045.zip"}));
    QFile inner(dir.filePath("x/20261215102030045.smil"));
    ASSERT_TRUE(inner.open(QIODevice::ReadOnly));
    EXPECT_EQ(inner.readAll(), ToGbk(smilText));
    EXPECT_EQ(tempSmil(), QByteArray("\xEF\xBB\xBF") + smilText.toUtf8());
    EXPECT_FALSE(QFile::exists(TempPath() + "20261215102030045.zip"));
}

TEST_F(MmsSendTest, FailedUploadsLeaveThePackageAsItWas)
{
    fillTemp();
    // The archive's upload fails: the document is UTF-8 again and no zip stays.
    QString content;
    auto failZip = [this](const QString& remote, const QString& file) {
        return !file.endsWith(".zip") && api().UploadMmsFile(remote, file);
    };
    EXPECT_FALSE(UploadMmsPackage(failZip, TempPath(), "demo", kAt, &content));
    EXPECT_EQ(tempSmil(), QByteArray("\xEF\xBB\xBF") + smilText.toUtf8());
    EXPECT_FALSE(QFile::exists(TempPath() + "20261215102030045.zip"));
    // A file refused by the gateway ends the upload at once.
    sim.Reset();
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", "上传失败"}, {"paths", QJsonArray{"/mms/uploadMmsFile"}}});
    EXPECT_FALSE(UploadMmsPackage(api(), TempPath(), "demo", kAt, &content));
    EXPECT_EQ(sim.Requests("/mms/uploadMmsFile").size(), 1);
    EXPECT_EQ(tempSmil(), QByteArray("\xEF\xBB\xBF") + smilText.toUtf8());
}

TEST_F(MmsSendTest, ChecksBeforeASend)
{
    DeleteDirTree(TempPath());
    EXPECT_EQ(CheckBeforeSend(0, TempPath(), 48), NoRecipientsText);
    EXPECT_EQ(CheckBeforeSend(5, TempPath(), 48), NoMmsText);
    QDir().mkpath(TempPath());
    SaveUtf8File(QString(900, 'x'), TempPath() + "a.smil");
    EXPECT_EQ(CheckBeforeSend(5, TempPath(), 48), NoMmsText); // 1 KB: nothing in it
    fillTemp();
    EXPECT_EQ(CheckBeforeSend(5, TempPath(), 48), "");
    EXPECT_EQ(CheckBeforeSend(5, TempPath(), 2), "彩信大小大于2K！请重新编辑彩信！");
    EXPECT_EQ(MmsTitle(""), "Vemra播报");
    EXPECT_EQ(MmsTitle(NewMmsName), "Vemra播报");
    EXPECT_EQ(MmsTitle("春节"), "春节");
}

namespace {
// Another connection holding the database's write lock, as a second program
// would: taken when the send reaches a chosen moment and let go after a while,
// both from the send's own pumps (it waits on the gateway or on the database).
struct TLockHolder {
    QSqlDatabase db;
    int holdMs = 0; // < 0: until the test lets go
    bool held = false;
    QElapsedTimer since;
    void take()
    {
        QSqlQuery q(db);
        held = q.exec("begin immediate");
        since.start();
    }
    void tick()
    {
        if (held && holdMs >= 0 && since.elapsed() >= holdMs)
            release();
    }
    void release()
    {
        if (held)
            QSqlQuery(db).exec("commit");
        held = false;
    }
};

QList<int> signsOf(QSqlDatabase db)
{
    QList<int> out;
    QSqlQuery q(db);
    q.exec("select SendSign from Vemra_MmsSendLog order by ID");
    while (q.next())
        out << q.value(0).toInt();
    return out;
}
} // namespace

// Another program holds the database's write lock at one step of a send of 2,500
// numbers. Within the bound the send waits and goes on: every accepted packet is
// written as sent. Past it the send stops there; nothing goes out unclaimed, and
// what the summary counts is what the rows hold. The gateway sees each number at
// most once.
TEST_F(MmsSendTest, ABusyDatabaseIsWaitedForUpToABound)
{
    struct Case {
        const char* where;
        int atRequest;  // taken while this sendMms waits at the gateway (1..3); 0: before the send
        int holdMs;     // < 0: past the bound
        bool stored;
        bool stopped; // the send ended there: the rest waits in the outbox
        QList<int> signs;
        int ok, unsaved, unsent, requests;
    } cases[] = {
        {"store", 0, 1500, true, false, {2, 2, 2}, 2500, 0, 0, 3},
        {"store, past the bound", 0, -1, false, true, {}, 0, 0, 0, 0},
        {"claim and settle", 1, 2500, true, false, {2, 2, 2}, 2500, 0, 0, 3},
        {"claim and settle, past the bound", 1, -1, true, true, {4, 0, 0}, 0, 1000, 1500, 1},
        {"final settle", 3, 2500, true, false, {2, 2, 2}, 2500, 0, 0, 3},
        {"final settle, past the bound", 3, -1, true, false, {2, 2, 4}, 2000, 500, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fillTemp();
        // A short first try: the lock is let go only from the send's pumps.
        ExecSql(fx.dm->MainCon, "PRAGMA busy_timeout=200");
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsSendLog");
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsTelLst");
        QFile::remove(AppPath() + "SendLog/20261215/10203045.Tms");
        // The packet the lock is taken during waits 1.5 s at the gateway.
        if (c.atRequest > 0)
            sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 1500}, {"paths", QJsonArray{"/mms/sendMms"}},
                                     {"failAfterSends", c.atRequest - 1}, {"times", 1}});
        TLockHolder lock{OpenDatabase(fx.dm->MainCon.databaseName(), "Holder", false), c.holdMs};
        QElapsedTimer atGateway;
        auto tick = [&] {
            if (!lock.held && !lock.since.isValid() && c.atRequest > 0 &&
                sim.Requests("/mms/sendMms").size() == c.atRequest) {
                if (!atGateway.isValid())
                    atGateway.start();
                else if (atGateway.elapsed() >= 300)
                    lock.take();
            }
            lock.tick();
        };
        api().Pump = tick;
        QStringList statuses;
        TMmsSendHooks hooks;
        hooks.Pump = tick;
        hooks.Status = [&](const QString& t) { statuses << t; };
        TMmsSender s(api(), fx.dm->MainCon, hooks);
        s.BusyBoundMs = 4000;
        if (c.atRequest == 0)
            lock.take();
        ASSERT_TRUE(lock.held || c.atRequest > 0);
        int uploads = 0;
        const TMmsSendSummary sum = s.Send(numbers(2500), kAt, [&](QString* content) {
            ++uploads;
            *content = "c";
            return true;
        });
        api().Pump = nullptr;
        EXPECT_TRUE(lock.since.isValid()); // the lock was taken where the case says
        lock.release();
        lock.db = QSqlDatabase();
        CloseDatabase("Holder");

        EXPECT_EQ(sum.Stored, c.stored);
        EXPECT_EQ(sum.Busy, c.stopped);
        EXPECT_EQ(uploads, c.stored ? 1 : 0);
        EXPECT_EQ(signsOf(fx.dm->MainCon), c.signs);
        EXPECT_EQ(sum.Ok, c.ok);
        EXPECT_EQ(sum.Unsaved, c.unsaved);
        EXPECT_EQ(sum.Unsent, c.unsent);
        EXPECT_EQ(sum.Failed + sum.Unknown, 0);
        // The summary's counts are the rows': sent, and waiting in the outbox.
        EXPECT_EQ(scalar("select coalesce(sum(TelCount), 0) from Vemra_MmsSendLog where SendSign=2").toInt(), sum.Ok);
        EXPECT_EQ(scalar("select coalesce(sum(TelCount), 0) from Vemra_MmsSendLog where SendSign=0").toInt(), sum.Unsent);
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst").toInt(), c.stored ? 2500 : 0);
        EXPECT_EQ(QFile::exists(AppPath() + "SendLog/20261215/10203045.Tms"), c.stored);
        // What went to the gateway: each number once, accepted, and neither waiting nor unsent.
        QStringList offered;
        for (const QJsonValue& v : sim.Sent())
            offered += v.toObject()["mobiles"].toString().split(',', Qt::SkipEmptyParts);
        EXPECT_EQ(sim.Requests("/mms/sendMms").size(), c.requests);
        EXPECT_EQ(offered.size(), sum.Ok + sum.Unsaved);
        EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()).size(), offered.size());
        // The wait was shown while it lasted and cleared after.
        if (c.holdMs != 0) {
            ASSERT_FALSE(statuses.isEmpty());
            EXPECT_TRUE(statuses.first().startsWith("数据库正忙，正在等待")) << statuses.first().toStdString();
            EXPECT_EQ(statuses.last(), "");
        }
        if (c.holdMs < 0)
            EXPECT_TRUE(sum.Text().contains("数据库正忙")) << sum.Text().toStdString();

        // An answer the database did not take is kept, and written at the next start.
        TPendingJournal journal(MmsPendingJournalName);
        EXPECT_EQ(journal.Count(), c.unsaved > 0 ? 1 : 0);
        restart();
        QList<int> after = c.signs;
        for (int& sign : after)
            if (sign == SignHandedOver)
                sign = SignSent;
        EXPECT_EQ(signsOf(fx.dm->MainCon), after);
        EXPECT_TRUE(journal.IsEmpty());
    }
}

// The rows and the package copy are stored before the upload, the first request of
// the send: what another connection (a restarted program) reads while it runs. An
// upload that fails takes them away again, and puts back an outbox packet the
// resend had taken over, as it was.
TEST_F(MmsSendTest, TheRowsAreStoredBeforeTheUpload)
{
    struct Case {
        const char* what;
        bool uploaded;
        bool resend;
    } cases[] = {{"uploaded", true, false}, {"upload failed", false, false}, {"a resend's upload failed", false, true}};
    fillTemp();
    const QString oldPath = "SendLog/20261201/08000000.Tms";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsSendLog");
        ExecSql(fx.dm->MainCon, "delete from Vemra_MmsTelLst");
        QStringList before; // every row with its numbers, as text
        auto rows = [&](QSqlDatabase db) {
            QStringList out;
            QSqlQuery q(db);
            q.exec("select ID, TelCount, MobilePhone, TMmsPath, SendTime, TelPacketSign, SendSign from Vemra_MmsSendLog "
                   "order by ID");
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < 7; ++i)
                    cells << q.value(i).toString();
                cells << PacketNumbers(db, q.value(5).toString()).join(',');
                out << cells.join('|');
            }
            return out;
        };
        if (c.resend) {
            fx.home.writeFile(oldPath, "PK-old");
            for (const QString& n : numbers(3))
                ExecSql(fx.dm->MainCon, "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, '{old}')",
                        {n});
            ExecSql(fx.dm->MainCon,
                    "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign, SendTime) "
                    "values (3, :a1, '{old}', 0, '2026-12-01 08:00:00')",
                    {oldPath});
            before = rows(fx.dm->MainCon);
        }
        QSqlDatabase other = OpenDatabase(fx.dm->MainCon.databaseName(), "Onlooker", false);
        QList<int> signs;
        int tels = -1;
        bool package = false;
        TMmsSender s(api(), fx.dm->MainCon);
        if (c.resend)
            s.TakeOver = {"{old}"};
        const TMmsSendSummary sum = s.Send(numbers(2500), kAt, [&](QString* content) {
            signs = signsOf(other);
            QSqlQuery n(other);
            EXPECT_TRUE(n.exec("select count(*) from Vemra_MmsTelLst"));
            tels = n.next() ? n.value(0).toInt() : -1;
            package = QFile::exists(AppPath() + "SendLog/20261215/10203045.Tms");
            *content = "c";
            return c.uploaded;
        });
        other = QSqlDatabase();
        CloseDatabase("Onlooker");
        EXPECT_EQ(signs, QList<int>({0, 0, 0}));
        EXPECT_EQ(tels, 2500);
        EXPECT_TRUE(package);
        EXPECT_TRUE(sum.Stored);
        EXPECT_EQ(sum.Uploaded, c.uploaded);
        EXPECT_EQ(sum.Ok, c.uploaded ? 2500 : 0);
        EXPECT_EQ(sum.Unsent, 0);
        EXPECT_EQ(sim.Requests("/mms/sendMms").size(), c.uploaded ? 3 : 0);
        EXPECT_EQ(QFile::exists(AppPath() + "SendLog/20261215/10203045.Tms"), c.uploaded);
        if (!c.uploaded) {
            EXPECT_EQ(sum.Text(), UploadFailedText);
            // As before the send: the old packet waits again with its numbers and its copy.
            EXPECT_EQ(rows(fx.dm->MainCon), before);
            EXPECT_EQ(QFile::exists(AppPath() + oldPath), c.resend);
        }
    }
}

// A number listed twice (a resend of a stored packet can bring one) is sent, stored
// and billed once; its later places count as empty.
TEST_F(MmsSendTest, ANumberListedTwiceIsSentOnce)
{
    fillTemp();
    QStringList list = numbers(1500);
    list[10] = list[3];         // within a packet
    list[1200] = list[5];       // in the next packet
    list[1499] = list[1300];    // twice in the last packet
    TMmsSender s(api(), fx.dm->MainCon);
    const TMmsSendSummary sum = s.Send(list, "c", kAt);
    EXPECT_EQ(sum.Ok, 1497);
    EXPECT_EQ(sum.Numbers, 1497);
    QStringList offered;
    for (const QJsonValue& v : sim.Sent())
        offered += v.toObject()["mobiles"].toString().split(',', Qt::SkipEmptyParts);
    EXPECT_EQ(offered.size(), 1497);
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()).size(), 1497);
    EXPECT_EQ(offered.mid(0, 11), list.mid(0, 10) + QStringList{list[11]});
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst").toInt(), 1497);
    EXPECT_EQ(scalar("select count(distinct MobilePhone) from Vemra_MmsTelLst").toInt(), 1497);
    EXPECT_EQ(scalar("select sum(TelCount) from Vemra_MmsSendLog").toInt(), 1497);
    EXPECT_EQ(sim.Account("demo")["balance"].toInt(), 100000000 - 1497 * 50);
}

// What a package shows, looked at before anything is uploaded or billed: every
// picture it names decodes by its bytes, every text it names holds more than
// blanks, and something is shown.
TEST_F(MmsSendTest, APackageThatShowsNothingIsRefusedBeforeTheSend)
{
    const QString badPicture =
        QStringLiteral("打开图片出错！第%1帧的图片“%2”不是可以显示的图片，请重新选择或编辑彩信！");
    const QString emptyText = QStringLiteral("第%1帧的文字“%2”没有内容，请重新选择或编辑彩信！");
    const struct {
        const char* what;
        QStringList manifest;
        QList<QPair<QString, QByteArray>> files;
        QString said;
    } cases[] = {
        {"a text named .jpg", {"Img0=1.jpg"}, {{"1.jpg", QByteArray(3000, 't')}}, badPicture.arg(1).arg("1.jpg")},
        {"a truncated picture", {"Img0=1.jpg"}, {{"1.jpg", JpegPicture().left(60) + QByteArray(3000, 't')}},
         badPicture.arg(1).arg("1.jpg")},
        {"a picture of any name", {"Img0=1.gif"}, {{"1.gif", JpegPicture(3000)}}, ""},
        {"an empty text", {"Txt0=1.txt"}, {{"1.txt", ""}, {"readme.doc", QByteArray(3000, 'u')}},
         emptyText.arg(1).arg("1.txt")},
        {"a text of blanks and line breaks", {"Txt0=1.txt"}, {{"1.txt", ToGbk(" \r\n\t\r\n　")}, {"x.doc", QByteArray(3000, 'u')}},
         emptyText.arg(1).arg("1.txt")},
        {"a good first frame and a bad third", {"Txt0=1.txt", "Img2=3.jpg"},
         {{"1.txt", ToGbk("新年好")}, {"3.jpg", QByteArray(3000, 't')}}, badPicture.arg(3).arg("3.jpg")},
        {"a picture and a text", {"Img0=1.jpg", "Txt0=1.txt"}, {{"1.jpg", JpegPicture(3000)}, {"1.txt", ToGbk("你好")}},
         ""},
        {"a sound alone", {"Radio0=a.amr"}, {{"a.amr", QByteArray(3000, 'a')}}, ""},
        {"only named files that are missing", {"Img0=1.jpg", "Txt0=1.txt"}, {{"2.jpg", JpegPicture(3000)}},
         NothingShownText},
        {"no manifest", {}, {{"1.jpg", JpegPicture(3000)}}, NothingShownText},
    };
    for (const auto& c : cases) {
        DeleteDirTree(TempPath());
        QDir().mkpath(TempPath());
        if (!c.manifest.isEmpty()) {
            ASSERT_TRUE(TMmsManifest(c.manifest).Save(TempPath() + "Config.ini"));
        }
        for (const auto& f : c.files)
            fx.home.writeFile("Temp/" + f.first, f.second);
        SaveUtf8File(TSmilWriter::Build(TMmsManifest(c.manifest)), TempPath() + "20261215102030045.smil");
        EXPECT_EQ(PackageShowRefusal(TempPath()), c.said) << c.what;
        EXPECT_EQ(CheckBeforeSend(3, TempPath(), 48), c.said) << c.what;
    }
}

// Only the document and the files the manifest names are uploaded: a file the
// package merely lies beside never leaves.
TEST_F(MmsSendTest, TheUploadTakesOnlyWhatTheManifestNames)
{
    fillTemp();
    fx.home.writeFile("Temp/2.jpg", JpegPicture(1000));
    fx.home.writeFile("Temp/说明书.doc", "not part of it");
    SaveUtf8File("stale", TempPath() + "20200101000000000.smil");
    QString content;
    ASSERT_TRUE(UploadMmsPackage(api(), TempPath(), "demo", kAt, &content));
    EXPECT_EQ(content, "demo/20261215102030/20261215102030045.smil~春节");
    QTemporaryDir dir;
    EXPECT_EQ(uploaded(dir), QStringList({"1.jpg", "20261215102030045.smil", "说明.txt", "20261215102030045.zip"}));
    QStringList inZip;
    for (const QString& f : ListFiles(dir.filePath("x")))
        inZip << QFileInfo(f).fileName();
    EXPECT_EQ(inZip, QStringList({"1.jpg", "20261215102030045.smil", "说明.txt"}));
}
