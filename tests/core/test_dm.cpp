#include "DbLockProcess.h"
#include "core/OwedWrites.h"
#include <QElapsedTimer>
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "LockFileBlock.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "core/DM.h"
#include "core/DatabaseLock.h"
#include "core/DbWait.h"
#include "core/StartWait.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct Shown {
    QString text, caption;
    int type = -1;
};

// A data folder with a desktop folder of its own, a gateway that refuses at once,
// and a message seam that records what would be shown.
class DMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldHosts_ = qgetenv("VEMRA_HOSTS");
        oldDesktop_ = qgetenv("VEMRA_DESKTOP_DIR");
        qputenv("VEMRA_HOSTS", "127.0.0.1:9");
        desktop = home.path() + "Desktop/";
        QDir().mkpath(desktop);
        qputenv("VEMRA_DESKTOP_DIR", desktop.toUtf8());
        SetCoreMsgHandler([this](const QString& text, const QString& caption, int type, int) {
            shown.push_back({text, caption, type});
            return 0x400;
        });
        SetPhoneDownloader(nullptr);
        SetUpdateStarter(nullptr);
        ResetLoginState();
    }
    void TearDown() override
    {
        dm.reset();
        SetCoreMsgHandler(nullptr);
        SetPhoneDownloader(nullptr);
        restore("VEMRA_HOSTS", oldHosts_);
        restore("VEMRA_DESKTOP_DIR", oldDesktop_);
    }
    static void restore(const char* name, const QByteArray& v)
    {
        if (v.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, v);
    }
    void start() { dm = std::make_unique<TDM>(); }
    bool logHas(const QString& text) const
    {
        for (const QString& l : ErrorLogLines())
            if (l.contains(text))
                return true;
        return false;
    }
    QString shortcut() const { return desktop + ProductName + ".desktop"; }

    TempHome home;
    QString desktop;
    std::vector<Shown> shown;
    std::unique_ptr<TDM> dm;

private:
    QByteArray oldHosts_, oldDesktop_;
};

// A valid phone-location file.
void makePhoneDb(const QString& path)
{
    {
        QSqlDatabase db = OpenDatabase(path, "makephone", false);
        EnsurePhoneDbSchema(db);
    }
    CloseDatabase("makephone");
}

} // namespace

TEST_F(DMTest, FreshStartOpensBothConnections)
{
    start();
    EXPECT_EQ(DM, dm.get());
    ASSERT_TRUE(dm->MainCon.isOpen());
    ASSERT_TRUE(dm->ReadMainCon.isOpen());
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
    EXPECT_FALSE(logHas("TDM.DataModuleCreate Error"));
    EXPECT_TRUE(QFile::exists(AppPath() + DataFileName));
    // The new file got the schema; the read-only connection sees it and refuses writes.
    QSqlQuery r(dm->ReadMainCon);
    ASSERT_TRUE(r.exec("select count(*) from TSysVer"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(0).toInt(), 1);
    r.finish();
    QSqlQuery w(dm->ReadMainCon);
    EXPECT_FALSE(w.exec("delete from TSysVer"));
    // Gateway client with the built-in (here: overridden) hosts.
    ASSERT_NE(SmsApi, nullptr);
    EXPECT_EQ(SmsApi->DomainNameList, QStringList{"127.0.0.1:9"});
    EXPECT_EQ(SmsApi->LinkType, 0);
    EXPECT_TRUE(SmsApi->ProxyHost.isEmpty());
    EXPECT_EQ(dm->SkinName, "iMaginary");
    // The unreachable gateway made the version check give up silently.
    EXPECT_FALSE(dm->NewVersionOffered);
    EXPECT_TRUE(LoginState().UpdateUrl.isEmpty());
    dm.reset();
    EXPECT_EQ(DM, nullptr);
    EXPECT_EQ(SmsApi, nullptr);
    EXPECT_FALSE(QSqlDatabase::contains(MainConName));
}

TEST_F(DMTest, SettingsReachTheGatewayClientAndSkin)
{
    IniFile().WriteInteger("NetWorkSet", "NetType", 2);
    IniFile().WriteString("NetWorkSet", "NetAddr", "proxy.local");
    IniFile().WriteString("NetWorkSet", "NetPort", "abc");
    IniFile().WriteString("NetWorkSet", "NetUser", "u");
    IniFile().WriteString("NetWorkSet", "NetPW", ProtectSecret("p@ss"));
    IniFile().WriteString("SysSkin", "skin", "Black");
    start();
    EXPECT_EQ(SmsApi->LinkType, 2);
    EXPECT_EQ(SmsApi->ProxyHost, "proxy.local");
    EXPECT_EQ(SmsApi->ProxyPort, 80) << "a port that is not a number reads as 80";
    EXPECT_EQ(SmsApi->ProxyUserName, "u");
    EXPECT_EQ(SmsApi->ProxyPassword, "p@ss");
    EXPECT_EQ(dm->SkinName, "Black");
    dm.reset();
    // A password left in the clear is used once and stored protected.
    IniFile().WriteString("NetWorkSet", "NetPort", "8080");
    IniFile().WriteString("NetWorkSet", "NetPW", "clear");
    start();
    EXPECT_EQ(SmsApi->ProxyPort, 8080);
    EXPECT_EQ(SmsApi->ProxyPassword, "clear");
    const QString stored = IniFile().ReadString("NetWorkSet", "NetPW", "");
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(UnprotectSecret(stored), "clear");
}

TEST_F(DMTest, DesktopShortcutRule)
{
    // Default: created.
    start();
    dm.reset();
    ASSERT_TRUE(QFile::exists(shortcut()));
    EXPECT_TRUE(home.readFile("Desktop/" + ProductName + ".desktop").contains("[Desktop Entry]"));
    // An existing shortcut is never overwritten.
    QFile::remove(shortcut());
    home.writeFile("Desktop/" + ProductName + ".desktop", "[Desktop Entry]\nName=mine\n");
    start();
    dm.reset();
    EXPECT_EQ(home.readFile("Desktop/" + ProductName + ".desktop"), "[Desktop Entry]\nName=mine\n");
    // Deleted: back at the next start.
    QFile::remove(shortcut());
    start();
    dm.reset();
    EXPECT_TRUE(QFile::exists(shortcut()));
    // Unless the setting says no.
    QFile::remove(shortcut());
    IniFile().WriteBool("SysSet", "DesktopLnk", false);
    start();
    dm.reset();
    EXPECT_FALSE(QFile::exists(shortcut()));
}

TEST_F(DMTest, DatabaseThatIsNotADatabase)
{
    const QByteArray garbage = QByteArray("Standard Jet DB? no. ").repeated(300);
    home.writeFile(DataFileName, garbage);
    start();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, QString::fromUtf8("提示"));
    EXPECT_EQ(shown[0].type, 1);
    // One Chinese message naming the file; the driver's words only in the log.
    EXPECT_EQ(shown[0].text, DatabaseOpenFailedText(home.file(DataFileName)));
    EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8("无法打开数据库文件")));
    EXPECT_FALSE(shown[0].text.contains("not a database")) << shown[0].text.toStdString();
    EXPECT_TRUE(logHas("TDM.DataModuleCreate Error "));
    EXPECT_TRUE(logHas("not a database"));
    EXPECT_EQ(home.readFile(DataFileName), garbage) << "the file is left as it was";
    // Creation went on: skin read, client made; later statements only log.
    EXPECT_EQ(dm->SkinName, "iMaginary");
    EXPECT_NE(SmsApi, nullptr);
    EXPECT_FALSE(dm->MainDbOpen());
    shown.clear();
    dm->AddLog("x", LogTypeSendSms);
    EXPECT_TRUE(logHas("TDM.AddLog Error "));
    dm->SysErrorFlag(2);
    EXPECT_TRUE(logHas("TDM.SysErrorFlag Error "));
    EXPECT_TRUE(shown.empty()) << "no follow-on boxes: " << shown[0].text.toStdString();
}

// A lock file the user cannot open (a link left there, a folder, a root's file after a
// sudo run): the start names that file; nothing is said of a compaction, nor of the
// database file, which is fine; the system's reason is in the log.
TEST_F(DMTest, ALockFileThatCannotBeOpenedIsNamed)
{
    {
        FixtureDb fx(home, "prep");
    }
    const QString lockFile = home.file(DataFileName) + ".lock";
    for (const TLockFileBlockCase& c : LockFileBlocks) {
        SCOPED_TRACE(c.name);
        dm.reset();
        shown.clear();
        ASSERT_TRUE(BlockLockFile(lockFile, c.kind));
        start();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("无法打开数据库的锁文件：") + QDir::toNativeSeparators(lockFile)))
            << shown[0].text.toStdString();
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral("压缩或还原")));
        EXPECT_NE(shown[0].text, DatabaseOpenFailedText(home.file(DataFileName)));
        EXPECT_TRUE(logHas(QStringLiteral("cannot open ") + lockFile));
        EXPECT_FALSE(dm->MainDbOpen());
    }
    dm.reset();
    ClearLockFile(lockFile);
}

// SQLite opens the database and its logs by name and would follow a link there to
// anything outside the data folder: the start refuses and names the link.
TEST_F(DMTest, ADatabaseThatALinkStandsForIsNotOpened)
{
    {
        FixtureDb fx(home, "prep");
    }
    QTemporaryDir outside;
    const QString copy = outside.filePath("elsewhere.mdb");
    ASSERT_TRUE(QFile::copy(home.file(DataFileName), copy));
    auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes(copy);
    const QString data = home.file(DataFileName);
    ASSERT_TRUE(QFile::rename(data, data + ".real"));
    for (const char* at : {"", "-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(at);
        const QString link = data + QLatin1String(at);
        dm.reset();
        shown.clear();
        QFile::remove(data);
        // The file itself stands for an outside copy; a log for an outside name not there yet.
        if (*at)
            ASSERT_TRUE(QFile::copy(data + ".real", data));
        const QString target = *at ? outside.filePath(QStringLiteral("log") + at) : copy;
        ASSERT_TRUE(QFile::link(target, link));
        start();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, DatabaseLinkText(link));
        EXPECT_FALSE(dm->MainDbOpen());
        EXPECT_EQ(bytes(copy), before);
        if (*at)
            EXPECT_FALSE(QFileInfo::exists(target));
        dm.reset();
        QFile::remove(link);
    }
}

// Start-up kept waiting by the database says so at once in a notice that paints, and
// hides it when the wait ends: a compaction's swap, another program's write lock while
// the file needs its upgrade, that lock held past the connection's own five seconds, and
// held past the bound (then the user is told the database is held, not that it is broken).
TEST_F(DMTest, AStartKeptWaitingByTheDatabaseSaysSo)
{
    enum Hold { Swap, WriteLock };
    struct Case {
        const char* name;
        Hold hold;
        int holdMs;        // released after this long (0: held to the end)
        int boundMs;       // the busy bound of the start (0: the default)
        QString says;      // the notice begins with it
        bool opens;
    } cases[] = {
        {"a compaction's swap", Swap, 1200, 0, QStringLiteral("数据库正在压缩或还原，正在等待"), true},
        {"a write lock, the file due an upgrade", WriteLock, 1200, 0, QStringLiteral("数据库正忙，正在等待"), true},
        {"a write lock past the connection's time-out", WriteLock, 6500, 0, QStringLiteral("数据库正忙，正在等待"), true},
        {"a write lock past the bound", WriteLock, 0, 1500, QStringLiteral("数据库正忙，正在等待"), false},
    };
    const QString path = home.file(DataFileName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.reset();
        shown.clear();
        QFile::remove(path);
        {
            FixtureDb fx(home, "prep");
            // One step short of this build's schema: opening writes to the file.
            ASSERT_TRUE(QSqlQuery(fx.db()).exec("PRAGMA user_version=2"));
        }
        QStringList notes;
        int hides = 0;
        qint64 firstNoteMs = -1;
        QElapsedTimer clock;
        SetWaitNotice({[&](const QString& t) {
                           if (firstNoteMs < 0)
                               firstNoteMs = clock.elapsed();
                           notes << t;
                       },
                       [&] { ++hides; }});
        SetDbBusyBoundMs(c.boundMs);
        TDatabaseUseLock swap(path);
        std::thread releaser;
        QSqlDatabase holder;
        if (c.hold == Swap) {
            ASSERT_TRUE(swap.LockExclusive(0));
            // From another thread: the start must not need our events for it.
            releaser = std::thread([&swap, ms = c.holdMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                swap.Unlock();
            });
        } else {
            holder = OpenDatabase(path, "holder", false, 100);
            ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
            if (c.holdMs > 0)
                QTimer::singleShot(c.holdMs, [&holder] { QSqlQuery(holder).exec("COMMIT"); });
        }
        clock.start();
        start();
        if (releaser.joinable())
            releaser.join();
        if (holder.isValid()) {
            QSqlQuery(holder).exec("COMMIT");
            holder = QSqlDatabase();
            CloseDatabase("holder");
        }
        SetDbBusyBoundMs(0);
        SetWaitNotice({});

        EXPECT_FALSE(notes.isEmpty());
        EXPECT_TRUE(notes.value(0).startsWith(c.says)) << notes.value(0).toStdString();
        EXPECT_LT(firstNoteMs, 1000);  // at once, not after a time-out
        EXPECT_GE(notes.size(), 3);    // kept up to date while it waits
        EXPECT_EQ(hides, 1);
        EXPECT_EQ(dm->MainDbOpen(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
            if (dm->MainDbOpen())
                EXPECT_EQ(MainSchemaVersion(dm->MainCon), SchemaVersion);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, DatabaseBusyAtStartText(path));
        }
    }
}

TEST_F(DMTest, ReadOnlyDatabase)
{
    {
        FixtureDb fx(home, "prep");
    }
    QFile::setPermissions(home.file(DataFileName), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    start();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, DatabaseOpenFailedText(home.file(DataFileName)));
    EXPECT_TRUE(logHas("TDM.DataModuleCreate Error "));
    EXPECT_TRUE(logHas(QString::fromUtf8("数据库文件只读")));
    EXPECT_FALSE(dm->MainCon.isOpen());
    QFile::setPermissions(home.file(DataFileName), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(DMTest, PhoneDbProbe)
{
    struct Case {
        const char* name;
        int before; // 0 missing, 1 valid, 2 garbage
        int download; // 0 no downloader, 1 fails, 2 writes a valid file, 3 "succeeds" leaving garbage
        int calls;
        bool present;
        bool message;
    } cases[] = {
        {"valid file", 1, 2, 0, true, false},
        {"missing, no downloader", 0, 0, 0, false, false},
        {"missing, download fails", 0, 1, 1, false, false},
        {"missing, downloaded", 0, 2, 1, true, false},
        {"missing, download left garbage", 0, 3, 1, false, false},
        {"garbage, download fails", 2, 1, 1, false, false},
        {"garbage, downloaded", 2, 2, 1, true, false},
        {"garbage, still garbage", 2, 3, 1, false, true},
    };
    const QString file = AppPath() + PhoneDbFileName;
    for (const Case& c : cases) {
        QFile::remove(file);
        if (c.before == 1)
            makePhoneDb(file);
        else if (c.before == 2)
            home.writeFile(PhoneDbFileName, QByteArray("not sqlite ").repeated(100));
        int calls = 0;
        int kind = 0;
        if (c.download == 0)
            SetPhoneDownloader(nullptr);
        else
            SetPhoneDownloader([&, c](int k) {
                ++calls;
                kind = k;
                QFile::remove(file);
                if (c.download == 2)
                    makePhoneDb(file);
                if (c.download == 3)
                    home.writeFile(PhoneDbFileName, "junk");
                return c.download != 1;
            });
        shown.clear();
        start();
        EXPECT_EQ(calls, c.calls) << c.name;
        if (calls) {
            EXPECT_EQ(kind, 1) << c.name;
        }
        EXPECT_EQ(dm->PhoneDbPresent(), c.present) << c.name;
        EXPECT_EQ(!shown.empty(), c.message) << c.name;
        // Closed after the probe; a look-up opens it.
        EXPECT_FALSE(QSqlDatabase::contains(TelAddrConName)) << c.name;
        if (c.present) {
            QSqlDatabase db = dm->OpenTelAddr();
            EXPECT_TRUE(db.isOpen()) << c.name;
            db = QSqlDatabase();
            dm->CloseTelAddr();
        }
        dm.reset();
    }
}

TEST_F(DMTest, ErrorFlagAndSystemLog)
{
    start();
    dm->SysErrorFlag(2);
    QSqlQuery q(dm->MainCon);
    ASSERT_TRUE(q.exec("select FErrorFlag from TSysVer"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(q.value(0).toString()).hasMatch())
        << q.value(0).toString().toStdString();
    dm->SysErrorFlag(1);
    ASSERT_TRUE(q.exec("select FErrorFlag, (select count(*) from TSysVer), FErrorFlag is null from TSysVer"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "");
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toInt(), 0) << "an empty text, not NULL";

    LoginState().CurrentUser = "acc01";
    dm->AddLog(QString::fromUtf8("发送短信100条"), LogTypeSendSms);
    ASSERT_TRUE(q.exec("select FAddDate,FLogContent,FOp,FLogType from TSysLog"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString().size(), 19);
    EXPECT_EQ(q.value(1).toString(), QString::fromUtf8("发送短信100条"));
    EXPECT_EQ(q.value(2).toString(), "acc01");
    EXPECT_EQ(q.value(3).toString(), LogTypeSendSms);
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(shown.empty());
    q.finish();
    // The read-only connection sees the writer's rows.
    QSqlQuery r(dm->ReadMainCon);
    ASSERT_TRUE(r.exec("select count(*) from TSysLog"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(0).toInt(), 1);
}

TEST(ShellExecuteAndWait, RunsWithArgumentsAndWaits)
{
    TempHome home;
    // The tool runs until the test has seen the window disabled (at most 30 s).
    const QString go = home.file("go");
    home.writeFile("tool.sh", "#!/bin/sh\ni=0\nwhile [ ! -e '" + go.toUtf8()
        + "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\nprintf '%s|' \"$@\" > out.txt\nexit 7\n");
    QFile::setPermissions(home.file("tool.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QObject window;
    window.setProperty("enabled", true);
    bool disabledMeanwhile = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!window.property("enabled").toBool() && !disabledMeanwhile) {
            disabledMeanwhile = true;
            QFile(go).open(QIODevice::WriteOnly);
        }
    });
    probe.start(20);
    EXPECT_EQ(ShellExecuteAndWait(&window, home.file("tool.sh"), "a \"b c\" ;rm", home.path(), 0), 7);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(window.property("enabled").toBool());
    // Arguments reach the program as they are: no shell takes ";" or quotes apart.
    EXPECT_EQ(home.readFile("out.txt"), "a|b c|;rm|");

    window.setProperty("enabled", true);
    disabledMeanwhile = false;
    EXPECT_EQ(ShellExecuteAndWait(&window, home.file("missing.sh"), "", "", 0), -1);
    EXPECT_FALSE(disabledMeanwhile);
    EXPECT_TRUE(window.property("enabled").toBool());
    // A file that is not a program.
    home.writeFile("doc.txt", "text");
    EXPECT_EQ(ShellExecuteAndWait(nullptr, home.file("doc.txt"), "", "", 0), -1);
}

TEST_F(DMTest, VersionCheckOffersTheUpdate)
{
    GatewaySim sim;
    qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
    int starts = 0;
    SetUpdateStarter([&] {
        ++starts;
        return true;
    });
    struct Case {
        const char* now;
        const char* url;
        bool offered;
    } cases[] = {
        {"V3.0.2.100", "http://update.example/UpdateConfig.ini", true}, // numerically newer
        {"V3.0.2.68", "http://update.example/UpdateConfig.ini", false}, // same version
        {"V3.0.2.9", "http://update.example/UpdateConfig.ini", false},  // older
        {"V3.1.0.0", "", false},                                        // newer but no address
    };
    for (const Case& c : cases) {
        sim.Config(QJsonObject{{"nowVersion", c.now}, {"updateUrl", c.url}});
        sim.Reset();
        starts = 0;
        start();
        EXPECT_EQ(LoginState().UpdateUrl, QString(c.url)) << c.now;
        EXPECT_EQ(dm->NowVersion, QString(c.now)) << c.now;
        EXPECT_EQ(dm->NewVersionOffered, c.offered) << c.now;
        EXPECT_EQ(starts, c.offered ? 1 : 0) << c.now;
        const QStringList bodies = sim.RequestBodies("/sys/checkUpdate");
        ASSERT_EQ(bodies.size(), 1) << c.now;
        EXPECT_TRUE(bodies[0].contains("checkUpdate.clientVer=1")) << bodies[0].toStdString();
        dm.reset();
    }
    // The gateway failing the check shows nothing.
    sim.Fault("http500");
    shown.clear();
    start();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(dm->NewVersionOffered);
}

TEST_F(DMTest, ExitClosesTheConnectionsSoTheFileCompacts)
{
    start();
    dm->AddLog("one", LogTypeReceiveSms);
    {
        QSqlQuery r(dm->ReadMainCon);
        ASSERT_TRUE(r.exec("select count(*) from TSysLog"));
    }
    dm->CloseConnections();
    QString err;
    EXPECT_TRUE(CompactDatabase(AppPath() + DataFileName, &err)) << err.toStdString();
    FixtureDb again(home, "after");
    EXPECT_EQ(again.scalar("select FLogContent from TSysLog").toString(), "one");
}

// A row the database refuses while another program holds it is kept, not lost, and
// written at the next replay; the user is not asked to try again.
TEST_F(DMTest, AddLogKeepsARowABusyDatabaseRefuses)
{
    start();
    ASSERT_TRUE(dm->MainDbOpen());
    LoginState().CurrentUser = "acc01";
    TDbLockProcess other;
    ASSERT_TRUE(other.Take(home.file(DataFileName), 20000));
    QElapsedTimer clock;
    clock.start();
    dm->AddLog(QString::fromUtf8("成功接收短信2条!"), LogTypeReceiveSms);
    EXPECT_LT(clock.elapsed(), 1500) << "the window is not held for the connection's time-out";
    EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
    const QList<TJournalRecord> owed = SmsPendingJournal().Records();
    ASSERT_EQ(owed.size(), 1);
    EXPECT_EQ(owed[0].Kind, SysLogKind);
    other.Release();
    EXPECT_EQ(ReplayOwedWrites(dm->MainCon, SmsPendingJournal(), {{SysLogKind, SysLogApply()}}).Written, 1);
    QSqlQuery q(dm->MainCon);
    ASSERT_TRUE(q.exec("select FLogContent,FOp,FLogType from TSysLog"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8("成功接收短信2条!"));
    EXPECT_EQ(q.value(1).toString(), "acc01");
    EXPECT_EQ(q.value(2).toString(), LogTypeReceiveSms);
    EXPECT_FALSE(q.next());
}

// The error flag refused while another program holds the database is kept like a log
// row, without holding the login for the connection's time-out, and written in its
// order once the database is free; another failure is told in Chinese, the driver's
// words staying in the error log.
TEST_F(DMTest, ErrorFlagRefusedByADatabaseIsKeptOrTold)
{
    auto flag = [&] {
        QSqlQuery q(dm->MainCon);
        return q.exec("select FErrorFlag from TSysVer") && q.next() ? q.value(0).toString() : QString("?");
    };
    start();
    ASSERT_TRUE(dm->MainDbOpen());
    dm->SysErrorFlag(2);
    ASSERT_FALSE(flag().isEmpty());
    {
        TDbLockProcess other;
        ASSERT_TRUE(other.Take(home.file(DataFileName), 30000));
        QElapsedTimer clock;
        clock.start();
        dm->SysErrorFlag(1);
        dm->SysErrorFlag(2);
        dm->SysErrorFlag(1);
        EXPECT_LT(clock.elapsed(), 1500) << "the login is not held for the connection's time-out";
        EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
        EXPECT_TRUE(logHas("TDM.SysErrorFlag Error "));
        EXPECT_EQ(SmsPendingJournal().Records().size(), 3);
    }
    EXPECT_EQ(ReplayOwedWrites(dm->MainCon, SmsPendingJournal(), {{ErrorFlagKind, ErrorFlagApply()}}).Left, 0);
    EXPECT_EQ(flag(), QString("")) << "the last flag asked for is the one that stays";
    QSqlQuery isNull(dm->MainCon);
    ASSERT_TRUE(isNull.exec("select FErrorFlag is null from TSysVer") && isNull.next());
    EXPECT_EQ(isNull.value(0).toInt(), 0) << "an empty text, not NULL";

    ASSERT_TRUE(QSqlQuery(dm->MainCon).exec("alter table TSysVer rename to TSysVerGone"));
    dm->SysErrorFlag(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QString::fromUtf8("数据库操作失败。"));
    EXPECT_EQ(shown[0].type, 1);
    EXPECT_TRUE(logHas("no such table"));
}
