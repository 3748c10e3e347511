// The gateway client against the simulator over real HTTP: request bodies,
// encodings and the reading of replies.
#include "core/SmsApi.h"
#include "GatewaySim.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// "张三" in GBK and "密码123"'s digest over its GBK bytes, written out so that
// an encoding slip cannot cancel itself out.
const char* kNameGbk = "%D5%C5%C8%FD";
const char* kPwdDigest = "023B1F07F0A78FC82F15FC1CEBE93524";
const char* kHelloUtf8 = "%E4%BD%A0%E5%A5%BD%EF%BC%8C%E4%B8%96%E7%95%8C";  // "你好，世界"
const char* kBatchGbk = "%C5%FA%B4%CE%D2%BB";                               // "批次一"

// Each test gets a fresh simulator holding one account with a non-ASCII name and password, balance
// 100000 and status 2. The client is pointed at that simulator with a 5000 read timeout.
class SmsApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetAccount(QJsonObject{{"name", QStringLiteral("张三")},
                                   {"password", QStringLiteral("密码123")},
                                   {"balance", 100000},
                                   {"accStatus", 2}});
        api.DomainName = sim.HostPort();
        api.UserName = QStringLiteral("张三");
        api.Password = QStringLiteral("密码123");
        api.ReadTimeout = 5000;
    }
    GatewaySim sim;
    TSms_API api;
};

TEST(SmsApiDigest, UpperHexMd5OverGbkBytes)
{
    EXPECT_EQ(TSms_API::Digest(QStringLiteral("密码123")), QString::fromLatin1(kPwdDigest));
    EXPECT_EQ(TSms_API::Digest(QStringLiteral("demo123")), QStringLiteral("62CC2D8B4BF2D8728120D052163A77DF"));
    // Empty input gives the well-known MD5 of zero bytes, in upper-case hex.
    EXPECT_EQ(TSms_API::Digest(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(SmsApiDefaults, ConstructorAndBuiltInHosts)
{
    // VEMRA_HOSTS is saved, unset here and restored at the end, so the test leaves the environment
    // as it found it.
    const bool hadHosts = qEnvironmentVariableIsSet("VEMRA_HOSTS");
    const QByteArray oldHosts = qgetenv("VEMRA_HOSTS");
    qunsetenv("VEMRA_HOSTS");
    {
        TSms_API api;
        EXPECT_EQ(api.ReadTimeout, 60000);
        EXPECT_TRUE(api.DomainNameList.isEmpty());
        EXPECT_EQ(api.DomainName, QStringLiteral("gw1.vemra.example"));
        EXPECT_EQ(BuiltInHosts(), (QStringList{"gw1.vemra.example", "gw2.vemra.example"}));
    }
    // Entries are trimmed and empty ones dropped, so the four comma-separated items give two
    // hosts. A new client takes the first of them as its DomainName.
    qputenv("VEMRA_HOSTS", "127.0.0.1:1001, 127.0.0.1:1002,,");
    {
        TSms_API api;
        EXPECT_EQ(BuiltInHosts(), (QStringList{"127.0.0.1:1001", "127.0.0.1:1002"}));
        EXPECT_EQ(api.DomainName, QStringLiteral("127.0.0.1:1001"));
    }
    if (hadHosts)
        qputenv("VEMRA_HOSTS", oldHosts);
    else
        qunsetenv("VEMRA_HOSTS");
}

TEST(SmsApiDefaults, RandomServerPicksFromTheList)
{
    TSms_API api;
    // With an empty DomainNameList there is nothing to pick, and RandomServer throws.
    EXPECT_THROW(api.RandomServer(), std::exception);
    api.DomainNameList = {"a:1", "b:2", "c:3"};
    // Twenty draws check only that each index is in range and that DomainName matches it, not how
    // the picks are spread.
    for (int i = 0; i < 20; ++i) {
        api.RandomServer();
        ASSERT_GE(api.DefaultSvrIndex, 0);
        ASSERT_LT(api.DefaultSvrIndex, 3);
        EXPECT_EQ(api.DomainName, api.DomainNameList.at(api.DefaultSvrIndex));
    }
}

// Every operation's path and exact body, parameters in the order the gateway expects.
TEST_F(SmsApiTest, RequestBodiesOfEveryOperation)
{
    // Builds the signature that every signed body starts with: the prefix's acName, GBK
    // percent-encoded, and pwd as the password digest.
    auto account = [&](const char* prefix) {
        return QString::fromLatin1(prefix) + ".acName=" + kNameGbk + "&" + prefix + ".pwd=" + kPwdDigest;
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        QString path;
        QString body;
    };
    // The first field is the non-ASCII text, so the register body can show its UTF-8 encoding.
    TEnterpriseInfo info{QStringLiteral("你好，世界"), "a", "b", "c", "d", "e", "f", "g", "h"};
    const std::vector<Case> cases = {
        {"login", [&] { TLogin_Re r; api.Login(1, r); }, "/sys/login", account("login") + "&login.clientVer=1"},
        {"qryBalance", [&] { TQryBalance_Re r; api.QryBalance(r); }, "/sys/qryBalance", account("qryBalance")},
        {"sendSms",
         [&] {
             TSend_Re r;
             // A fifth argument of 0 posts to /sms/sendSms, while 1 (next case) posts to
             // /mms/sendMms. The arguments 2 and 3 appear as PkgNum=2 and pkgCount=3, and the
             // batch name goes out in GBK while the content is UTF-8.
             api.SendSms(QStringLiteral("你好，世界"), "13800138000,13900139000", r, 1, 0,
                         QStringLiteral("批次一"), 2, 3, "", "2026-12-24 08:00:00");
         },
         "/sms/sendSms",
         account("sendSms") + "&sendSms.smsContent=" + kHelloUtf8 +
             "&sendSms.mobiles=13800138000%2C13900139000&sendSms.schTime=2026-12-24%2008%3A00%3A00"
             "&sendSms.effectTime=&sendSms.pkgCount=3&sendSms.PkgNum=2&sendSms.batchNum=" + kBatchGbk +
             "&sendSms.sendType=1"},
        {"sendMms",
         [&] {
             TSend_Re r;
             // MMS content keeps ~ as it is but encodes / as %2F, and the trailing comma in the
             // numbers is sent as %2C.
             api.SendSms("u/1/a.smil~t", "13800138000,", r, 1, 1, "20261215", 1, 1, "", "");
         },
         "/mms/sendMms",
         account("sendMms") + "&sendMms.smsContent=u%2F1%2Fa.smil~t&sendMms.mobiles=13800138000%2C"
                              "&sendMms.schTime=&sendMms.effectTime=&sendMms.pkgCount=1&sendMms.PkgNum=1"
                              "&sendMms.batchNum=20261215&sendMms.sendType=1"},
        {"receiveSms", [&] { QStringList a, b, c; api.ReceiveSms(a, b, c); }, "/sms/receiveSms",
         account("receiveSms")},
        {"register", [&] { TEnterpriseRegistry_Re r; api.Register(info, r); }, "/sys/register",
         account("register") + QStringLiteral("&register.accInst=%1&register.accAddr=a&register.accContact=b"
                                              "&register.accTel=c&register.accMob=d&register.accFax=e"
                                              "&register.accEmail=f&register.ACCPOST=g&register.accWorks=h")
                                   .arg(kHelloUtf8)},
        {"qrySmsConf", [&] { TQrySmsSize_Re r; api.QrySmsConf(r); }, "/sms/qrySmsConf", account("qrySmsConf")},
        {"qryMmsConf", [&] { TQryMmsSize_Re r; api.QryMmsConf(r); }, "/mms/qryMmsConf", account("qryMmsConf")},
        {"checkBlackDict", [&] { TBlackCkeck_Re r; api.CheckBlackDict(QStringLiteral("你好，世界"), r); },
         "/sms/checkBlackDict", account("checkBlackDict") + "&checkBlackDict.smsContent=" + kHelloUtf8},
        {"qryServiceInfo", [&] { TQryServiceInfo_Re r; api.QryServiceInfo(r); }, "/sys/qryServiceInfo",
         account("qryServiceInfo")},
        {"checkUpdate", [&] { TUpdateVerInfo_Re r; api.SendUpdateVersion(3, r); }, "/sys/checkUpdate",
         "checkUpdate.clientVer=3"},
        {"qryServers", [&] { TQryServerList_Re r; api.QryServers(r); }, "/sys/qryServers", account("qryServers")},
        {"readySendSms", [&] { TReadySend_Re r; api.ReadySend(25, QStringLiteral("你好，世界"), r); },
         "/sms/readySendSms",
         account("readySendSms") + "&readySendSms.telCount=25&readySendSms.smsContent=" + kHelloUtf8},
        // Last: it changes the password the others sign with.
        {"modifyPwd", [&] { TModifyPassword_Re r; api.ModifyPwd(QStringLiteral("新密码"), r); }, "/sys/modifyPwd",
         account("modifyPwd") + "&modifyPwd.newPwd=8B3821304F34AFDDF40CD415149290EF"},
    };
    // Every case resets the simulator first and must produce exactly one form-encoded POST, so a
    // retry or an extra call fails the count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        ASSERT_NO_THROW(c.call());
        const QJsonArray reqs = sim.Requests();
        ASSERT_EQ(reqs.size(), 1);
        const QJsonObject r = reqs.at(0).toObject();
        EXPECT_EQ(r.value("method").toString(), QStringLiteral("POST"));
        EXPECT_EQ(r.value("path").toString(), c.path);
        EXPECT_EQ(r.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(r.value("body").toString(), c.body);
    }
}

// The gateway decodes the account name as GBK and the texts as UTF-8; a
// successful round trip shows each value went out in its own encoding.
TEST_F(SmsApiTest, NonAsciiAccountAndTextsRoundTrip)
{
    TLogin_Re lr;
    api.Login(1, lr);
    EXPECT_EQ(lr.replyCode, 1) << lr.replyMsg.toStdString();
    EXPECT_EQ(lr.accStatus, 2);

    TSend_Re sr;
    api.SendSms(QStringLiteral("你好，世界"), "13800138000", sr, 1, 0, QStringLiteral("批次一"), 1, 1, "", "");
    ASSERT_EQ(sr.replyCode, 1) << sr.replyMsg.toStdString();
    EXPECT_EQ(sr.succeedNum, 1);
    // The expected deduction of 10 leaves a balance of 100000 − 10 = 99990.
    EXPECT_EQ(sr.deduction, 10);
    EXPECT_EQ(sr.balance, 100000 - 10);
    const QJsonObject sent = sim.Sent().at(0).toObject();
    EXPECT_EQ(sent.value("smsContent").toString(), QStringLiteral("你好，世界"));
    EXPECT_EQ(sent.value("batchNum").toString(), QStringLiteral("批次一"));
    EXPECT_EQ(sent.value("account").toString(), QStringLiteral("张三"));

    TEnterpriseInfo info{QStringLiteral("维姆拉商贸"), QStringLiteral("北京市海淀区"), QStringLiteral("李四"),
                         "010-1", "13800138000", "010-2", "a@b.cn", "100000", QStringLiteral("贸易")};
    TEnterpriseRegistry_Re rr;
    api.Register(info, rr);
    EXPECT_EQ(rr.replyCode, 1);
    // The stored profile shows each registry field arrived intact in its encoding.
    const QJsonObject profile = sim.Account(QStringLiteral("张三")).value("profile").toObject();
    EXPECT_EQ(profile.value("accInst").toString(), QStringLiteral("维姆拉商贸"));
    EXPECT_EQ(profile.value("accAddr").toString(), QStringLiteral("北京市海淀区"));
    EXPECT_EQ(profile.value("accWorks").toString(), QStringLiteral("贸易"));

    TBlackCkeck_Re br;
    api.CheckBlackDict(QStringLiteral("这里有赌博内容"), br);
    // The simulator's blacklist check must find the flagged word in the text and return it in
    // blackDict.
    EXPECT_EQ(br.blackDict, QStringLiteral("赌博"));
}

TEST_F(SmsApiTest, WrongPasswordIsAnErrorReplyNotAFailure)
{
    api.Password = QStringLiteral("错");
    TLogin_Re r;
    // A wrong password gives a normal reply with code 0 and the gateway's message, not an
    // exception.
    ASSERT_NO_THROW(api.Login(1, r));
    EXPECT_EQ(r.replyCode, 0);
    EXPECT_EQ(r.replyMsg, QStringLiteral("密码错误"));
}

TEST_F(SmsApiTest, ReplyFieldsAreRead)
{
    sim.SetAccount(QJsonObject{{"name", QStringLiteral("张三")},
                               {"smsSize", 66},
                               {"smsSizeT", 55},
                               {"longSmsSize", 300},
                               {"smsPrice", 12},
                               {"feeRule", QStringLiteral("每条12点")},
                               {"mmsSize", 100},
                               {"mmsPrice", 30},
                               {"balance", 4321}});
    // Config sets the server-wide replies: the server list, the service info and the update
    // details.
    sim.Config(QJsonObject{{"servers", "127.0.0.1:1,127.0.0.1:2"},
                           {"serviceInfo", QStringLiteral("代理商甲")},
                           {"nowVersion", "3.1.0.1"},
                           {"updateUrl", "http://u.example/UpdateConfig.ini"}});
    TQrySmsSize_Re s;
    api.QrySmsConf(s);
    EXPECT_EQ(s.smsSize, 66);
    EXPECT_EQ(s.smsSizeT, 55);
    EXPECT_EQ(s.longSmsSize, 300);
    EXPECT_EQ(s.smsPrice, 12);
    EXPECT_EQ(s.feeRule, QStringLiteral("每条12点"));
    TQryMmsSize_Re m;
    api.QryMmsConf(m);
    EXPECT_EQ(m.replyCode, 1);
    EXPECT_EQ(m.mmsSize, 100);
    EXPECT_EQ(m.mmsPrice, 30);
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.balance, 4321);
    TQryServerList_Re l;
    api.QryServers(l);
    EXPECT_EQ(l.ipAdd, QStringLiteral("127.0.0.1:1,127.0.0.1:2"));
    TQryServiceInfo_Re i;
    api.QryServiceInfo(i);
    EXPECT_EQ(i.serviceInfo, QStringLiteral("代理商甲"));
    TUpdateVerInfo_Re u;
    api.SendUpdateVersion(1, u);
    EXPECT_EQ(u.nowVersion, QStringLiteral("3.1.0.1"));
    EXPECT_EQ(u.updateUrl, QStringLiteral("http://u.example/UpdateConfig.ini"));
    TReadySend_Re q;
    // Three numbers at the account's smsPrice of 12 give willFeeNum 3 and willFeePoint 3 × 12 =
    // 36.
    api.ReadySend(3, QStringLiteral("短"), q);
    EXPECT_EQ(q.willFeeNum, 3);
    EXPECT_EQ(q.willFeePoint, 36);
}

// Non-numbers take the field's default; a success reply missing a field is a
// failure of the host; an error reply may lack the fields and is handed back.
TEST_F(SmsApiTest, NonNumericAndMissingFields)
{
    sim.SetFault(QJsonObject{{"set", QJsonObject{{"smsSize", "abc"}, {"smsSizeT", ""}, {"longSmsSize", "1.5"},
                                                 {"smsPrice", "x"}}}});
    TQrySmsSize_Re s;
    // The fields are preset to -1, so the checks show they are overwritten with the defaults
    // rather than left alone. The value "1.5" counts as a non-number too.
    s.smsSize = s.smsSizeT = s.longSmsSize = s.smsPrice = -1;
    api.QrySmsConf(s);
    EXPECT_EQ(s.replyCode, 1);
    EXPECT_EQ(s.smsSize, 70);
    EXPECT_EQ(s.smsSizeT, 58);
    EXPECT_EQ(s.longSmsSize, 191);
    EXPECT_EQ(s.smsPrice, 10);

    sim.SetFault(QJsonObject{{"set", QJsonObject{{"mmsSize", "big"}, {"mmsPrice", ""}, {"balance", "lots"}}}});
    TQryMmsSize_Re m;
    api.QryMmsConf(m);
    EXPECT_EQ(m.mmsSize, 48);
    EXPECT_EQ(m.mmsPrice, 50);
    TQryBalance_Re b;
    b.balance = 7;
    api.QryBalance(b);
    // A non-numeric balance becomes 0, replacing the preset 7.
    EXPECT_EQ(b.balance, 0);

    // A success reply without smsSize raises ESms_Error with the operation's text. s.replyCode,
    // which was 1 after the earlier call, reads 0 afterwards.
    sim.SetFault(QJsonObject{{"omit", QJsonArray{"smsSize"}}});
    try {
        api.QrySmsConf(s);
        FAIL() << "no failure";
    } catch (const ESms_Error& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("获取短信计费信息失败"));
    }
    EXPECT_EQ(s.replyCode, 0);

    // A reply without replyCode cannot be read and also throws.
    sim.SetFault(QJsonObject{{"omit", QJsonArray{"replyCode"}}});
    TQryBalance_Re b2;
    EXPECT_THROW(api.QryBalance(b2), ESms_Error);

    // An error reply returns normally with its code and message, and the size and price fields
    // keep their defaults.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"message", QStringLiteral("账户已欠费")}});
    TQrySmsSize_Re e;
    ASSERT_NO_THROW(api.QrySmsConf(e));
    EXPECT_EQ(e.replyCode, 0);
    EXPECT_EQ(e.replyMsg, QStringLiteral("账户已欠费"));
    EXPECT_EQ(e.smsSize, 70);
    EXPECT_EQ(e.smsPrice, 10);
}

TEST_F(SmsApiTest, UnreadableRepliesRaiseTheOperationsText)
{
    struct Case {
        const char* mode;
    };
    // A garbage body, an HTTP 500 and a dropped connection each raise ESms_Error carrying the
    // login operation's text.
    for (const char* mode : {"garbage", "http500", "drop"}) {
        SCOPED_TRACE(mode);
        sim.Fault(mode);
        try {
            TLogin_Re r;
            r.replyCode = 5;
            api.Login(1, r);
            FAIL() << "no failure";
        } catch (const ESms_Error& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("登录失败"));
        }
    }
}

TEST_F(SmsApiTest, ReceiveAppendsBatchesUntilNoneIsLeft)
{
    // With batches of two and five messages queued, ReceiveSms returns false while more remain.
    // The calls fetch 2, then 2, then the last 1 with true, so the lists grow from 1 entry to 6.
    sim.Config(QJsonObject{{"receiveBatch", 2}});
    for (int i = 1; i <= 5; ++i)
        sim.QueueIncoming(QStringLiteral("张三"), QStringLiteral("1380013800%1").arg(i),
                          QStringLiteral("第%1条").arg(i), QStringLiteral("2026-12-15 10:0%1:00").arg(i));
    QStringList numbers{"old"}, texts{"old"}, times{"old"};
    EXPECT_FALSE(api.ReceiveSms(numbers, texts, times));
    EXPECT_EQ(numbers, (QStringList{"old", "13800138001", "13800138002"}));
    EXPECT_FALSE(api.ReceiveSms(numbers, texts, times));
    EXPECT_TRUE(api.ReceiveSms(numbers, texts, times));
    ASSERT_EQ(numbers.size(), 6);
    EXPECT_EQ(texts.at(5), QStringLiteral("第5条"));
    // Index 3 is the third message, because index 0 holds the preset "old" entry.
    EXPECT_EQ(times.at(3), QStringLiteral("2026-12-15 10:03:00"));
    // Nothing queued: a success with no messages ends the loop.
    EXPECT_TRUE(api.ReceiveSms(numbers, texts, times));
    EXPECT_EQ(numbers.size(), 6);

    // An error reply ends the loop and leaves the lists alone.
    sim.QueueIncoming(QStringLiteral("张三"), "13800138009", "x");
    sim.Fault("error", QStringLiteral("忙"));
    // The error reply returns true and appends nothing, even though a message is queued.
    EXPECT_TRUE(api.ReceiveSms(numbers, texts, times));
    EXPECT_EQ(numbers.size(), 6);
}

TEST_F(SmsApiTest, ModifyPwdSignsLaterCallsWithTheNewPassword)
{
    TModifyPassword_Re r;
    // A successful change updates api.Password and the simulator's stored digest, so the next
    // signed call still succeeds.
    api.ModifyPwd(QStringLiteral("新密码"), r);
    ASSERT_EQ(r.replyCode, 1);
    EXPECT_EQ(api.Password, QStringLiteral("新密码"));
    EXPECT_EQ(sim.Account(QStringLiteral("张三")).value("digest").toString(),
              TSms_API::Digest(QStringLiteral("新密码")));
    TQryBalance_Re b;
    api.QryBalance(b);
    EXPECT_EQ(b.replyCode, 1);

    // A refused change leaves the client's password as it was.
    sim.Fault("error", QStringLiteral("不允许"));
    api.ModifyPwd(QStringLiteral("第三个"), r);
    EXPECT_EQ(r.replyCode, 0);
    EXPECT_EQ(api.Password, QStringLiteral("新密码"));
}

} // namespace

namespace {

TEST_F(SmsApiTest, UploadMmsFileSendsOneFilePartAndFailsOver)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("1.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xD8\xFF\xE0jpeg", 8));
    f.close();

    TPostFile_Re re;
    // The remote folder and the local file's name are joined into filePath. The file goes up as
    // one multipart part whose bytes round-trip through base64.
    EXPECT_TRUE(api.UploadMmsFile(QStringLiteral("张三/20261215101010/"), f.fileName(), re));
    EXPECT_EQ(re.replyCode, 1);
    const QJsonArray ups = sim.Uploads();
    ASSERT_EQ(ups.size(), 1);
    const QJsonObject u = ups.at(0).toObject();
    EXPECT_EQ(u.value("filePath").toString(), QStringLiteral("张三/20261215101010/1.jpg"));
    EXPECT_EQ(u.value("fileName").toString(), QStringLiteral("1.jpg"));
    EXPECT_EQ(u.value("contentType").toString(), QStringLiteral("file"));
    EXPECT_EQ(QByteArray::fromBase64(u.value("data").toString().toLatin1()), QByteArray("\xFF\xD8\xFF\xE0jpeg", 8));
    const QJsonObject q = sim.Requests().at(0).toObject();
    EXPECT_EQ(q.value("path").toString(), QStringLiteral("/mms/uploadMmsFile"));
    // Here filePath travels in the query string, UTF-8 percent-encoded, while acName stays GBK.
    EXPECT_EQ(q.value("query").toString(),
              QStringLiteral("uploadMms.acName=%D5%C5%C8%FD&uploadMms.pwd=") + kPwdDigest +
                  "&uploadMms.filePath=%E5%BC%A0%E4%B8%89%2F20261215101010%2F1.jpg");
    EXPECT_TRUE(q.value("contentType").toString().startsWith("multipart/form-data"));

    // A refusal returns false at once; a dead host fails over; no host left raises.
    sim.Fault("error", QStringLiteral("空间不足"));
    EXPECT_FALSE(api.UploadMmsFile("x/", f.fileName(), re));
    EXPECT_EQ(re.replyMsg, QStringLiteral("空间不足"));
    GatewaySim second;
    second.AddAccount(QStringLiteral("张三"), QStringLiteral("密码123"));
    api.DomainNameList = {sim.HostPort(), second.HostPort()};
    api.DefaultSvrIndex = 0;
    api.DomainName = sim.HostPort();
    // The first host answers HTTP 500, so the upload moves on to the second host, which records
    // it.
    sim.Fault("http500");
    EXPECT_TRUE(api.UploadMmsFile("x/", f.fileName()));
    EXPECT_EQ(second.Uploads().size(), 1);
    // Once the second host also fails, no host is left, and the call throws with the upload
    // operation's text.
    second.Fault("garbage");
    try {
        api.UploadMmsFile("x/", f.fileName());
        FAIL() << "no failure";
    } catch (const ESms_Error& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("上传文件失败"));
    }
}

} // namespace
