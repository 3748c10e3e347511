// The self-update window and the location-file download against the simulator.
#include "GatewaySim.h"
#include "PhoneDbFiles.h"
#include "LinkTrap.h"
#include "LoopbackProxies.h"
#include "TempHome.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/PhoneDbUpdate.h"
#include "core/RunOnce.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SelfUpdate.h"
#include "core/SmsApi.h"
#include "core/ui/PhoneDownload.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UpdateUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one update-list row. The tests pass "none" for a row without a digest and "bad" for one
// with a wrong digest; "ok" is the default.
QJsonObject Entry(const QString& name, const QString& file, const QString& date, const QString& digest = "ok")
{
    return QJsonObject{{"name", name}, {"file", file}, {"date", date}, {"remark", "说明"}, {"digest", digest}};
}

// Fixture for the update window tests. The dialog hook records the window, runs onShown, and waits
// up to 30 seconds for the window to close. It then copies the status text, the overall gauge
// value and each list row as "name=outcome" into status, gauge and rows, so tests can inspect them
// after ShowUpdate returns.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<TestDM>(sim.HostPort());
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return answer;
        });
        // The update window fetches its list from this simulator URL; each test publishes a list
        // there with PutUpdateList.
        LoginState().UpdateUrl = sim.Url("/u/UpdateConfig.ini");
        // Clears the end-of-program request, so the tests of the program replacement start from
        // false.
        RequestProgramEnd(false);
        // The window runs without its modal loop; the hook waits until it closes.
        SetDialogHook([this](QDialog& d) {
            window = qobject_cast<TfrmUpdateUnit*>(&d);
            if (onShown)
                onShown(d);
            // The hook returns only when the window has closed by itself or through onShown, up to
            // 30 seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 30000));
            // rows is rebuilt at each close, so it always describes the last run; a run whose
            // window never opens leaves the previous contents.
            rows.clear();
            if (window) {
                status = window->pnlDisplay->text();
                gauge = window->GaugeDownAll->value();
            }
            // Column 4 of a row holds its outcome text, such as the completion text or a failure
            // reason.
            if (window)
                for (int i = 0; i < window->lvDownFileLst->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* it = window->lvDownFileLst->topLevelItem(i);
                    rows << it->text(0) + "=" + it->text(4);
                }
            // The pointer is dropped before the dialog goes away, so no stale window is kept.
            window = nullptr;
            return d.result();
        });
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        // A later test must not replace a program file left over from an earlier one.
        TfrmUpdateUnit::ProgramFile.clear();
        RequestProgramEnd(false);
        LoginState().UpdateUrl.clear();
        env.reset();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const TMsgRecord& m : msgs)
            out << m.text;
        return out;
    }
    QString record(const QString& name) const
    {
        return TIniFile(AppPath() + "update.ini").ReadString(UpdateKey(name), "Date", "<none>");
    }

    GatewaySim sim;
    std::unique_ptr<TestDM> env;
    std::vector<TMsgRecord> msgs;
    int answer = mrOk;
    TfrmUpdateUnit* window = nullptr;
    std::function<void(QDialog&)> onShown;
    QStringList rows;
    QString status;
    int gauge = -1;
};

TEST_F(UpdateTest, NothingNewerClosesAsCancelled)
{
    env->home.writeFile("a.txt", "old");
    sim.PutFile("/u/a.txt", "new");
    // With an old date in the list the local file is kept. ShowUpdate returns false, no message is
    // shown, rows stays empty and no downloaded list is left in the data folder.
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2012-03-11")});
    EXPECT_FALSE(ShowUpdate(0));
    EXPECT_TRUE(msgs.empty());
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(env->home.readFile("a.txt"), "old");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "UpdateConfig.ini"));
}

TEST_F(UpdateTest, NewFilesArriveInTheirFoldersAndKeepOneBak)
{
    env->home.writeFile("a.txt", "version 1");
    sim.PutFile("/u/a.txt", "version 2");
    sim.PutFile("/u/n.dat", QByteArray(300000, 'n'));
    // The second name mixes '\' and '/', and the file lands at plug/in/n.dat, so both act as
    // separators. A data file without a digest is installed.
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01"),
                                                         Entry("plug\\in/n.dat", "/u/n.dat", "2026-12-02", "none")});
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(rows, (QStringList{"a.txt=完成", "plug\\in/n.dat=完成"}));
    EXPECT_EQ(texts(), QStringList{"下载升级文件完成！"});
    EXPECT_EQ(env->home.readFile("a.txt"), "version 2");
    // The replaced version is kept as one ".bak" beside the new file.
    EXPECT_EQ(env->home.readFile("a.txt.bak"), "version 1");
    EXPECT_EQ(env->home.readFile("plug/in/n.dat"), QByteArray(300000, 'n'));
    EXPECT_EQ(record("a.txt"), "2026-12-01");
    EXPECT_EQ(record("plug\\in/n.dat"), "2026-12-02");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "a.txt.tmp"));
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "UpdateConfig.ini"));
    // After the run the overall gauge is back at 0 and the status shows the ready text.
    EXPECT_EQ(gauge, 0);
    EXPECT_EQ(status, "就绪...");

    // The next release: the previous version is the one ".bak".
    msgs.clear();
    sim.PutFile("/u/a.txt", "version 3");
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-05")});
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(env->home.readFile("a.txt"), "version 3");
    EXPECT_EQ(env->home.readFile("a.txt.bak"), "version 2");
    // Each release overwrites the ".bak"; backups are never chained.
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "a.txt.bak.bak"));
}

TEST_F(UpdateTest, FailedOrUnverifiedFilesKeepTheOldOne)
{
    struct Row {
        const char* name;
        QJsonObject fault;
        const char* digest;
        const char* size;     // the list's Size: auto (the bytes) or none
        const char* reason;   // nullptr: the file arrives
    };
    // Faults apply to a.txt only. b.txt in every list always arrives, showing that one failed row
    // does not stop the others.
    auto fault = [](const char* mode) { return QJsonObject{{"mode", mode}, {"paths", QJsonArray{"/u/a.txt"}}}; };
    // The text given when neither the list nor the server states a size, so the download's
    // completeness cannot be checked.
    const char* unsure = "无法确认文件完整：升级列表和服务器都未给出文件大小";
    // A cut, a server error or a wrong digest always fail. Without a digest a row needs a size,
    // from the list ("auto") or from Content-Length. With neither it fails even when the transfer
    // was whole, and a cut shorter than the list's size gives a size mismatch. A digest alone
    // suffices, and a server without Range support still works.
    const Row rows_[] = {
        {"cut", fault("cut"), "ok", "auto", "连接中断，文件下载不完整"},
        {"server error", fault("http500"), "ok", "auto", "服务器返回错误（代码500）"},
        {"bad digest", {}, "bad", "auto", "文件校验失败"},
        {"no digest", {}, "none", "auto", nullptr},
        {"no digest, no size, no Content-Length", fault("nolength"), "none", "none", unsure},
        {"no digest, no Content-Length, cut unseen", fault("cutnolength"), "none", "none", unsure},
        {"no digest, cut shorter than the list's size", fault("cutnolength"), "none", "auto", "文件大小不符"},
        {"no digest, no Content-Length, the list's size", fault("nolength"), "none", "auto", nullptr},
        {"digest, no Content-Length", fault("nolength"), "ok", "none", nullptr},
        {"digest, no Range support", fault("norange"), "ok", "auto", nullptr},
    };
    int day = 1;
    for (const Row& r : rows_) {
        SCOPED_TRACE(r.name);
        msgs.clear();
        env->home.writeFile("a.txt", "old");
        sim.Reset();
        sim.PutFile("/u/a.txt", QByteArray(200000, 'z'));
        // day runs from 2 to 11, zero-padded to two digits, so each row's date is later than any
        // date recorded by an earlier row and the list always looks newer.
        const QString date = QString("2026-11-%1").arg(++day, 2, 10, QLatin1Char('0'));
        QJsonObject a = Entry("a.txt", "/u/a.txt", date, r.digest);
        // "size" is "auto" for the real byte count or "none" for no size in the list.
        a.insert("size", r.size);
        sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{a, Entry("b.txt", "/u/b.txt", date)});
        sim.PutFile("/u/b.txt", "b");
        if (!r.fault.isEmpty())
            sim.SetFault(r.fault);
        const bool ok = r.reason == nullptr;
        EXPECT_TRUE(ShowUpdate(0));
        EXPECT_EQ(rows, (QStringList{ok ? "a.txt=完成" : QString("a.txt=失败：") + r.reason, "b.txt=完成"}));
        EXPECT_EQ(env->home.readFile("a.txt"), ok ? QByteArray(200000, 'z') : QByteArray("old"));
        // The date is recorded only when the file was installed.
        EXPECT_EQ(record("a.txt") == date, ok);
        // The failure is counted in the closing message and its reason logged.
        ASSERT_EQ(msgs.size(), 1u);
        if (ok) {
            EXPECT_EQ(msgs[0].text, "下载升级文件完成！");
        } else {
            // A partial failure gives a warning that counts the failed files, then one
            // "name：reason" line per failure.
            EXPECT_EQ(msgs[0].text, QString("下载升级文件完成，其中1个文件下载失败！\na.txt：") + r.reason);
            EXPECT_EQ(msgs[0].type, mtWarning);
            EXPECT_TRUE(ErrorLogLines().last().contains(QString("TfrmUpdateUnit.MultipartDownload Error a.txt ") + r.reason))
                << ErrorLogLines().last().toStdString();
        }
        EXPECT_EQ(env->home.readFile("b.txt"), "b");
        // No ".tmp" is left behind, whether the row failed or succeeded.
        EXPECT_FALSE(QFileInfo::exists(AppPath() + "a.txt.tmp"));
    }
}

TEST_F(UpdateTest, UnsafeNamesWriteNothing)
{
    // "away" is a link inside the data folder to a directory outside it. The six names tried are
    // an absolute path, a drive-letter path, a leading "..", a path climbing out through
    // "a/../..", a path through the link, and an empty name.
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), env->home.file("away")));
    sim.PutFile("/u/x", "evil");
    sim.PutFile("/u/ok.txt", "fine");
    QJsonArray list;
    for (const QString& n : {outside.path() + "/abs.txt", QString("C:\\x.txt"), QString("../up.txt"),
                             QString("a/../../up2.txt"), QString("away/link.txt"), QString("")})
        list.append(Entry(n, "/u/x", "2026-12-01"));
    list.append(Entry("ok.txt", "/u/ok.txt", "2026-12-01"));
    sim.PutUpdateList("/u/UpdateConfig.ini", list);
    EXPECT_TRUE(ShowUpdate(0));
    ASSERT_EQ(rows.size(), 7);
    // All six get the invalid-name failure, while ok.txt in the same list still arrives.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(rows[i].endsWith("=失败：文件名无效")) << rows[i].toStdString();
    EXPECT_EQ(rows[6], "ok.txt=完成");
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Nothing was written into the folder above the data folder either.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(env->home.path()).dir().filePath("up.txt")));
    EXPECT_EQ(env->home.readFile("ok.txt"), "fine");
    // Nothing of the refused rows reached the server.
    EXPECT_TRUE(sim.Requests("/u/x").isEmpty());
}

TEST_F(UpdateTest, ProgramFileIsReplacedOnlyWithConsent)
{
    // Both the installed program and its replacement are copies of real executables with different
    // bytes, so the replacement accepts the download as a program of the right kind.
    QTemporaryDir bin;
    const QString program = bin.filePath("Vemra");
    ASSERT_TRUE(QFile::copy("/bin/true", program));
    const QByteArray newProgram = ReadAll("/bin/false");
    ASSERT_NE(ReadAll(program), newProgram);
    TfrmUpdateUnit::ProgramFile = program;
    sim.PutFile("/u/Vemra", newProgram);
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("Vemra", "/u/Vemra", "2026-12-01")});

    // Cancel on the restart question leaves the download uninstalled. The row reads as cancelled,
    // no end is requested, no date is recorded and no ".tmp" stays.
    answer = mrCancel;
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(texts(), (QStringList{"下载升级文件完成！", "主程序更新，需要退出，请重新启动。"}));
    EXPECT_EQ(msgs[1].buttons, mbOKCancel);
    EXPECT_EQ(rows, QStringList{"Vemra=未更新：已取消"});
    EXPECT_NE(ReadAll(program), newProgram);
    EXPECT_FALSE(ProgramEndRequested());
    EXPECT_EQ(record("Vemra"), "<none>");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Vemra.tmp"));

    msgs.clear();
    // OK installs it, keeps it executable, records the date and asks the program to end.
    answer = mrOk;
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(rows, QStringList{"Vemra=完成"});
    EXPECT_EQ(ReadAll(program), newProgram);
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(record("Vemra"), "2026-12-01");

    // A download that is not a program of this kind is refused by the replacement.
    RequestProgramEnd(false);
    msgs.clear();
    // A shell script body is refused as a replacement program, so the installed one stays and no
    // end is requested.
    sim.PutFile("/u/Vemra", "#!/bin/sh\necho hacked\n");
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("Vemra", "/u/Vemra", "2026-12-09")});
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(rows, QStringList{"Vemra=失败：无法替换主程序"});
    EXPECT_EQ(ReadAll(program), newProgram);
    EXPECT_FALSE(ProgramEndRequested());
}

// Without a digest from the list no program is installed, whatever it looks like.
TEST_F(UpdateTest, CodeNeedsADigestFromTheList)
{
    QTemporaryDir bin;
    const QString program = bin.filePath("Vemra");
    ASSERT_TRUE(QFile::copy("/bin/true", program));
    const QByteArray installed = ReadAll(program);
    TfrmUpdateUnit::ProgramFile = program;
    // The same executable bytes are served as the program, as a ".dat" file and, with run.sh, as a
    // script, each with digest "none".
    const QByteArray elf = ReadAll("/bin/false");
    sim.PutFile("/u/Vemra", elf);
    sim.PutFile("/u/tool.dat", elf);
    sim.PutFile("/u/run.sh", "echo fine\n");
    env->home.writeFile("tool.dat", "old tool");
    sim.PutUpdateList("/u/UpdateConfig.ini",
                      QJsonArray{Entry("Vemra", "/u/Vemra", "2026-12-01", "none"),
                                 Entry("tool.dat", "/u/tool.dat", "2026-12-01", "none"),
                                 Entry("run.sh", "/u/run.sh", "2026-12-01", "none")});
    EXPECT_TRUE(ShowUpdate(0));
    const QString no = "失败：升级列表未给出SHA256校验值，可执行文件不予安装";
    // All three are refused for lack of a digest. tool.dat is refused too, though its name is not
    // code, and its old content stays.
    EXPECT_EQ(rows, (QStringList{"Vemra=" + no, "tool.dat=" + no, "run.sh=" + no}));
    EXPECT_EQ(ReadAll(program), installed);
    EXPECT_EQ(env->home.readFile("tool.dat"), "old tool");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "run.sh"));
    EXPECT_FALSE(ProgramEndRequested());
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Vemra.tmp"));
    // Named as code: not even fetched.
    EXPECT_TRUE(sim.Requests("/u/Vemra").isEmpty());
    EXPECT_TRUE(sim.Requests("/u/run.sh").isEmpty());
    ASSERT_EQ(msgs.size(), 1u);
    // When every file fails, the headline names the count of failures instead of using the
    // completion text.
    EXPECT_TRUE(msgs[0].text.startsWith("下载升级文件失败，3个文件均未能下载！\nVemra：升级列表未给出SHA256校验值"))
        << msgs[0].text.toStdString();
    EXPECT_EQ(record("Vemra"), "<none>");
}

// Every row fails: the window says so, and the gauge went through every row but the program's.
TEST_F(UpdateTest, EveryRowFailingIsNotCalledComplete)
{
    QTemporaryDir bin;
    const QString program = bin.filePath("Vemra");
    ASSERT_TRUE(QFile::copy("/bin/true", program));
    TfrmUpdateUnit::ProgramFile = program;
    sim.PutFile("/u/Vemra", ReadAll("/bin/false"));
    sim.PutFile("/u/a.txt", "a");
    sim.PutUpdateList("/u/UpdateConfig.ini",
                      QJsonArray{Entry("Vemra", "/u/Vemra", "2026-12-01"), Entry("a.txt", "/u/a.txt", "2026-12-01"),
                                 Entry("gone.txt", "/u/gone.txt", "2026-12-01", "none"),
                                 Entry("Data.mdb", "/u/a.txt", "2026-12-01")});
    sim.SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/u/Vemra", "/u/a.txt"}}});
    QList<int> gaugeSteps;
    // Records every value the overall gauge takes during the run.
    onShown = [&](QDialog& d) {
        auto& w = static_cast<TfrmUpdateUnit&>(d);
        QObject::connect(w.GaugeDownAll, &QProgressBar::valueChanged, &w, [&](int v) { gaugeSteps << v; });
    };
    EXPECT_TRUE(ShowUpdate(0));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "Vemra=失败：服务器返回错误（代码500）");
    EXPECT_EQ(rows[1], "a.txt=失败：服务器返回错误（代码500）");
    EXPECT_EQ(rows[2], "gone.txt=失败：服务器返回错误（代码404）");
    EXPECT_EQ(rows[3], "Data.mdb=失败：该文件正在被程序使用，不能通过升级替换");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_FALSE(msgs[0].text.contains("下载升级文件完成")) << msgs[0].text.toStdString();
    EXPECT_EQ(msgs[0].text, "下载升级文件失败，4个文件均未能下载！\nVemra：服务器返回错误（代码500）\na.txt：服务器返回错误（代码500）\n"
                            "gone.txt：服务器返回错误（代码404）\nData.mdb：该文件正在被程序使用，不能通过升级替换");
    // Four rows and three steps: the program's row adds no step, and the gauge drops back to 0 at
    // the end.
    EXPECT_EQ(gaugeSteps, (QList<int>{1, 2, 3, 0}));
    EXPECT_FALSE(ProgramEndRequested());
}

// The list may not name what the program has open or keeps its state in.
TEST_F(UpdateTest, LiveFilesAreRefused)
{
    sim.PutFile("/u/x", "evil");
    const QByteArray settings = env->home.readFile("Default.Dll");
    // update.ini already holds a record, so the update.ini row is checked against a file that
    // really exists.
    env->home.writeFile("update.ini", "[a_txt]\r\nDate=2012-03-11\r\n");
    QJsonArray list;
    // The database under a second spelling of its case, the database's wal and shm files, the
    // settings file, update.ini and its journal are all refused without a request for /u/x. The
    // database stays open and answers queries, the settings file is unchanged and no ".bak" is
    // made.
    for (const QString& n : {QString("Data.mdb"), QString("data.MDB"), QString("Data.mdb-wal"), QString("Data.mdb-shm"),
                             QString("Default.Dll"), QString("update.ini"), QString("update.ini-journal")})
        list.append(Entry(n, "/u/x", "2026-12-01"));
    sim.PutUpdateList("/u/UpdateConfig.ini", list);
    EXPECT_TRUE(ShowUpdate(0));
    ASSERT_EQ(rows.size(), 7);
    for (const QString& r : rows)
        EXPECT_TRUE(r.endsWith("=失败：该文件正在被程序使用，不能通过升级替换")) << r.toStdString();
    EXPECT_TRUE(sim.Requests("/u/x").isEmpty());
    EXPECT_TRUE(DM->MainDbOpen());
    QSqlQuery q(DM->MainCon);
    EXPECT_TRUE(q.exec("select count(*) from TSysLog"));
    EXPECT_EQ(env->home.readFile("Default.Dll"), settings);
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Data.mdb-wal.bak"));
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Data.mdb.bak"));

    // The location file while a look-up has it open.
    msgs.clear();
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry(PhoneDbFileName, "/u/x", "2026-12-01")});
    const QString phone = AppPath() + PhoneDbFileName;
    {
        // The connection named TelAddrConName stays open after db leaves scope, until
        // CloseDatabase at the end, so the location file is held during the update.
        QSqlDatabase db = OpenDatabase(phone, TelAddrConName, false);
        ExecSql(db, "create table MobileInfo(segment, province, city)");
    }
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(rows, QStringList{PhoneDbFileName + "=失败：该文件正在被程序使用，不能通过升级替换"});
    CloseDatabase(TelAddrConName);
}

// The lock files the programs keep beside the database and the settings, the journals
// of owed writes and the run-once guards are as live as the files they stand for: a
// row naming one is refused, and what stands there is the file the programs hold.
TEST_F(UpdateTest, LockFilesJournalsAndGuardsAreRefusedLikeTheirFiles)
{
    // The runtime folder is pointed at the data folder, so the lock and socket files it gets are
    // created there; the old value is put back at the end.
    const QByteArray runtime = qgetenv("VEMRA_RUNTIME_DIR");
    qputenv("VEMRA_RUNTIME_DIR", QDir::cleanPath(AppPath()).toUtf8());
    sim.PutFile("/u/x", "evil");
    sim.PutFile("/u/ok", "fine");
    IniFile().WriteString("SysSet", "SignEnt", "维姆拉");  // Default.Dll.lock is there
    const QString dbLock = AppPath() + "Data.mdb.lock";
    ASSERT_TRUE(QFileInfo::exists(dbLock));
    // Inode of a path, or -1 when stat fails; the same inode afterwards shows that the lock file
    // was never replaced.
    const auto inode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
    };
    const qint64 dbLockBefore = inode(dbLock);
    // Lock files of the database (also in upper case), the settings, Config.ini, update.ini and
    // the list. Also the location file's shm, the pending-write journals and a journal's lock, and
    // the guard lock and socket named after the two mappings.
    const QStringList refused = {"Data.mdb.lock", "DATA.MDB.LOCK", "Default.Dll.lock", "Config.ini.lock",
                                 "update.ini.lock", "UpdateConfig.ini.lock", "Vemramaddr.mdb-shm",
                                 "SmsPending.jnl", "MmsPending.jnl", "SmsPending.jnl.lock",
                                 "vemra-" + VemraMappingName + ".lock", "vemra-" + ZimbrelMappingName + ".sock"};
    QJsonArray list;
    for (const QString& n : refused)
        list.append(Entry(n, "/u/x", "2026-12-01"));
    // A name that merely contains ".lock" is not refused; this row must arrive.
    list.append(Entry("notes.lock.txt", "/u/ok", "2026-12-01"));
    sim.PutUpdateList("/u/UpdateConfig.ini", list);
    EXPECT_TRUE(ShowUpdate(0));
    ASSERT_EQ(rows.size(), refused.size() + 1);
    for (int i = 0; i < refused.size(); ++i)
        EXPECT_EQ(rows[i], refused[i] + "=失败：该文件正在被程序使用，不能通过升级替换");
    EXPECT_EQ(rows.last(), "notes.lock.txt=完成");
    EXPECT_EQ(sim.Requests("/u/x").size(), 0);
    EXPECT_EQ(inode(dbLock), dbLockBefore);
    EXPECT_FALSE(QFileInfo::exists(dbLock + ".bak"));
    EXPECT_NE(env->home.readFile("Default.Dll.lock"), "evil");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "SmsPending.jnl"));
    // The database's own lock still keeps a compaction from swapping the file under the program.
    EXPECT_TRUE(DM->MainDbOpen());
    QString why, shown;
    EXPECT_FALSE(CompactDatabase(AppPath() + DataFileName, &why, &shown));
    // Restores the runtime folder setting, or removes it when it was unset before.
    if (runtime.isEmpty())
        qunsetenv("VEMRA_RUNTIME_DIR");
    else
        qputenv("VEMRA_RUNTIME_DIR", runtime);
}

// A program download killed with the program is gone at the next start, however the
// list spelt the program's name.
TEST(UpdateStart, StaleProgramDownloadIsRemoved)
{
    TempHome home;
    // The test binary's own file name stands for the program; dotted writes each '_' as '.'.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString dotted = program;
    dotted.replace('_', '.');
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    struct Row {
        QString name;
        bool stale;
    };
    // Removal ignores case and allows '.' for '_'. A name with another extension, or with extra
    // characters before or after the program name, stays.
    const Row rows[] = {
        {program + ".tmp", true},
        {program.toUpper() + ".tmp", true},
        {program.toLower() + ".tmp", true},
        {dotted + ".tmp", true},                  // the list may write "_" as "."
        {program.left(1).toUpper() + program.mid(1).toLower() + ".tmp", true},
        {"keep.tmp", false},
        {program + ".txt", false},
        {program + "x.tmp", false},
        {"x" + program + ".tmp", false},
    };
    // Every row starts as a 4096-byte file at its name.
    for (const Row& r : rows)
        home.writeFile(r.name, QByteArray(4096, 'p'));
    // A link at such a name goes; what it points at stays.
    const QString link = program.toUpper().left(program.size() - 1) + program.right(1).toLower() + ".tmp";
    ASSERT_TRUE(QFile::link(victim, home.file(link)));
    const QByteArray hosts = qgetenv("VEMRA_HOSTS");
    qputenv("VEMRA_HOSTS", "127.0.0.1:9");
    // Every core message during startup gets the same fixed answer, so no message window is
    // needed.
    SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
    {
        // Building the data module runs the startup cleanup; the checks run while it still exists.
        TDM dm;
        for (const Row& r : rows)
            EXPECT_EQ(QFileInfo::exists(home.file(r.name)), !r.stale) << r.name.toStdString();
        // The link itself is gone and the file it pointed at still reads "mine".
        EXPECT_FALSE(QFileInfo(home.file(link)).isSymLink());
        EXPECT_EQ(ReadAll(victim), "mine");
    }
    SetCoreMsgHandler(nullptr);
    qputenv("VEMRA_HOSTS", hosts);
}

// An update row takes no more than its Size, however its server answers: a server that
// claims or sends more is stopped, the row says so and the old file stays.
TEST_F(UpdateTest, ARowNeverTakesMoreThanItsSize)
{
    // The list's size is this file's real length, 1048580 bytes; the reason text cites that
    // number.
    const QByteArray data(1048580, 'u');
    const QString reason = QStringLiteral("服务器发送的文件大于升级列表给出的大小（1048580字节）");
    int day = 0;
    // Each mode makes the server claim or send more than the list's size, with "declared" at 256 ×
    // 1024 × 1024 = 268435456 bytes. Each is stopped with the same reason, the old file stays, no
    // date is recorded and b.txt still arrives.
    for (const char* mode : {"bigtotal", "biglength", "endless"}) {
        SCOPED_TRACE(mode);
        msgs.clear();
        sim.Reset();
        env->home.writeFile("a.txt", "old");
        sim.PutFile("/u/a.txt", data);
        sim.PutFile("/u/b.txt", "b");
        // day runs from 1 to 3, zero-padded, so each pass's list is newer than the one before.
        const QString date = QString("2026-10-%1").arg(++day, 2, 10, QLatin1Char('0'));
        QJsonObject a = Entry("a.txt", "/u/a.txt", date);
        a.insert("size", "1048580");
        sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{a, Entry("b.txt", "/u/b.txt", date)});
        sim.SetFault(QJsonObject{{"mode", mode}, {"declared", double(256 * 1024 * 1024)},
                                 {"paths", QJsonArray{"/u/a.txt"}}});
        EXPECT_TRUE(ShowUpdate(0));
        EXPECT_EQ(rows, (QStringList{"a.txt=失败：" + reason, "b.txt=完成"}));
        EXPECT_EQ(env->home.readFile("a.txt"), "old");
        EXPECT_NE(record("a.txt"), date);
        EXPECT_FALSE(QFileInfo::exists(AppPath() + "a.txt.tmp"));
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].text, "下载升级文件完成，其中1个文件下载失败！\na.txt：" + reason);
    }
}

// A server that stalled is not asked again in the same run: its later rows fail at
// once; another server's rows go on.
TEST_F(UpdateTest, AServerThatStalledIsNotAskedAgain)
{
    // A second simulator serves c.txt; the row's "url" sends that download there, while the list
    // still comes from the first.
    GatewaySim other;
    // With a one-second timeout the stalled a.txt fails quickly; the hang lasts 30 seconds.
    SmsApi->ReadTimeout = 1000;
    sim.PutFile("/u/a.txt", "a");
    sim.PutFile("/u/b.txt", "b");
    other.PutFile("/u/c.txt", "c");
    QJsonObject c = Entry("c.txt", "/u/c.txt", "2026-12-01", "none");
    c.insert("url", other.Url("/u/c.txt"));
    c.insert("size", "1");
    sim.PutUpdateList("/u/UpdateConfig.ini",
                      QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01"), Entry("b.txt", "/u/b.txt", "2026-12-01"), c});
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 30000}, {"paths", QJsonArray{"/u/a.txt", "/u/b.txt"}}});
    EXPECT_TRUE(ShowUpdate(0));
    // a.txt times out, b.txt is failed without a request because its server already stalled, and
    // c.txt from the other server arrives.
    EXPECT_EQ(rows, (QStringList{"a.txt=失败：连接超时", "b.txt=失败：服务器无响应，本次升级不再连接", "c.txt=完成"}));
    EXPECT_EQ(sim.Requests("/u/a.txt").size(), 1);
    EXPECT_TRUE(sim.Requests("/u/b.txt").isEmpty());
    EXPECT_EQ(env->home.readFile("c.txt"), "c");
    // Clears the hanging fault before the fixture is torn down.
    sim.Reset();
}

// The window stays open after a failed check; the user closes it.
void CloseAfterFailedCheck(QDialog& d)
{
    auto& w = static_cast<TfrmUpdateUnit&>(d);
    // Waits for the failed-check status. Check stays usable and Download does not, and Cancel then
    // closes the window so the fixture's hook can return.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.pnlDisplay->text() == "检测升级文件失败!"; }, 20000));
    EXPECT_TRUE(w.btnCheck->isEnabled());
    EXPECT_FALSE(w.btnDown->isEnabled());
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
}

TEST_F(UpdateTest, MissingListStopsTheCheck)
{
    // A list URL with nothing behind it: the check fails, ShowUpdate returns false and one warning
    // names the list file.
    LoginState().UpdateUrl = sim.Url("/u/none.ini");
    onShown = CloseAfterFailedCheck;
    EXPECT_FALSE(ShowUpdate(0));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.endsWith("UpdateConfig.ini  文件下载失败！")) << msgs[0].text.toStdString();
    EXPECT_EQ(msgs[0].type, mtWarning);
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "UpdateConfig.ini"));
}

TEST_F(UpdateTest, ClosingMidDownloadAbortsAndKeepsTheTarget)
{
    env->home.writeFile("a.txt", "old");
    sim.PutFile("/u/a.txt", QByteArray(100000, 'q'));
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01")});
    // The download hangs for 20 seconds. onShown waits until the window reports Downloading, then
    // presses Cancel.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 20000}, {"paths", QJsonArray{"/u/a.txt"}}});
    onShown = [](QDialog& d) {
        auto& w = static_cast<TfrmUpdateUnit&>(d);
        // An ASSERT inside the lambda only leaves the lambda, not the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Downloading(); }, 10000));
        QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    };
    // Cancelled mid-download, the old a.txt stays, no ".tmp" or date is left and no message is
    // shown.
    EXPECT_FALSE(ShowUpdate(0));
    EXPECT_EQ(env->home.readFile("a.txt"), "old");
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "a.txt.tmp"));
    EXPECT_EQ(record("a.txt"), "<none>");
    EXPECT_TRUE(msgs.empty());
    sim.Reset();
}

TEST_F(UpdateTest, DownloadsGoThroughTheClientsProxy)
{
    ProxyDaemon tiny;
    const QString why = tiny.StartTinyproxy();
    if (tiny.Missing())
        GTEST_SKIP() << why.toStdString();
    // The client's proxy fields are set directly; the update downloads use them.
    SmsApi->LinkType = 1;
    SmsApi->ProxyHost = "127.0.0.1";
    SmsApi->ProxyPort = tiny.Port();
    sim.PutFile("/u/a.txt", "via proxy");
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01")});
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(env->home.readFile("a.txt"), "via proxy");
    // A dead proxy: the list cannot be fetched.
    SmsApi->ProxyPort = FreePort();
    onShown = CloseAfterFailedCheck;
    msgs.clear();
    SmsApi->ReadTimeout = 3000;
    EXPECT_FALSE(ShowUpdate(0));
    EXPECT_EQ(msgs.size(), 1u);
    EXPECT_EQ(status, "检测升级文件失败!");
}

// --- the location file ----------------------------------------------------------

class PhoneDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the data module is built, so PhoneDbUrl points at the simulator.
        qputenv("VEMRA_WEB_HOST", sim.HostPort().toUtf8());
        env = std::make_unique<TestDM>(sim.HostPort());
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
        // The location download window closes by itself; the hook only waits for that and returns
        // the result.
        SetDialogHook([](QDialog& d) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 30000));
            return d.result();
        });
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        env.reset();
        qunsetenv("VEMRA_WEB_HOST");
    }
    // Counts the rows of MobileInfo in the installed location file, -1 when the query yields
    // nothing. The good file served by the simulator has 12 rows.
    int Segments()
    {
        QSqlDatabase db = DM->OpenTelAddr();
        QSqlQuery q(db);
        q.exec("select count(*) from MobileInfo");
        const int n = q.next() ? q.value(0).toInt() : -1;
        // The query and this copy of the handle are released first, so nothing still uses the
        // connection when CloseTelAddr closes it.
        q.finish();
        db = QSqlDatabase();
        DM->CloseTelAddr();
        return n;
    }
    GatewaySim sim{{"--demo"}};
    std::unique_ptr<TestDM> env;
    std::vector<TMsgRecord> msgs;
};

TEST_F(PhoneDownloadTest, GoodFileIsPutInPlace)
{
    EXPECT_EQ(PhoneDbUrl(), sim.Url("/Vemra/Vemramaddr.x"));
    // A good download leaves no message, no ".tmp" and a file with the 12 expected rows.
    EXPECT_TRUE(ShowPhoneDownload(1));
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Segments(), 12);
    EXPECT_FALSE(QFileInfo::exists(AppPath() + PhoneDbFileName + ".tmp"));
}

TEST_F(PhoneDownloadTest, BadOrCutFileKeepsTheOldOne)
{
    // A good file is installed first, so each failing row below must leave that one in place.
    ASSERT_TRUE(ShowPhoneDownload(1));
    struct Row {
        const char* name;
        QByteArray body;
        const char* fault;
    };
    // A real database file whose only table is Other, so it opens as a database but lacks
    // MobileInfo.
    QByteArray foreign;
    {
        QTemporaryDir d;
        QSqlDatabase db = OpenDatabase(d.filePath("f.db"), "foreign", false);
        ExecSql(db, "create table Other(x)");
        db = QSqlDatabase();
        CloseDatabase("foreign");
        foreign = ReadAll(d.filePath("f.db"));
    }
    // Rows with an empty body serve the good file and rely on the fault instead.
    const Row rows[] = {
        {"random bytes", QByteArray(5000, '\x5a'), nullptr},
        {"database without MobileInfo", foreign, nullptr},
        {"cut", QByteArray(), "cut"},
        {"server error", QByteArray(), "http500"},
    };
    const QByteArray good = ReadAll(AppPath() + PhoneDbFileName);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        msgs.clear();
        sim.Reset();
        if (!r.body.isEmpty())
            sim.PutFile("/Vemra/Vemramaddr.x", r.body);
        else
            sim.PutFile("/Vemra/Vemramaddr.x", good);
        if (r.fault)
            sim.SetFault(QJsonObject{{"mode", r.fault}, {"paths", QJsonArray{"/Vemra/Vemramaddr.x"}}});
        EXPECT_FALSE(ShowPhoneDownload(1));
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].text.startsWith("更新手机归属地失败！")) << msgs[0].text.toStdString();
        // No English transfer-library text reaches the user.
        EXPECT_FALSE(QRegularExpression("[A-Za-z]{4,}").match(msgs[0].text).hasMatch()) << msgs[0].text.toStdString();
        EXPECT_EQ(msgs[0].type, mtError);
        // After each failure the old file still answers with its 12 rows.
        EXPECT_EQ(Segments(), 12);
        EXPECT_FALSE(QFileInfo::exists(AppPath() + PhoneDbFileName + ".tmp"));
    }
    EXPECT_TRUE(ErrorLogLines().last().contains("Tfrm_PhoneDownload.Timer1Timer 更新手机归属地失败 Error "));
}

// A location file is never taken past what one can need, however the server answers.
TEST_F(PhoneDownloadTest, NeverMoreThanALocationFileCanNeed)
{
    ASSERT_TRUE(ShowPhoneDownload(1));
    const QByteArray good = ReadAll(AppPath() + PhoneDbFileName);
    qint64 received = -1;
    // After the window closes, reads how many bytes the download took, or -1 without a download.
    SetDialogHook([&](QDialog& d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 60000));
        auto* w = qobject_cast<Tfrm_PhoneDownload*>(&d);
        received = w && w->Download() ? w->Download()->Received() : -1;
        return d.result();
    });
    struct Row {
        const char* mode;
        bool declaresMore;
    };
    // "biglength" declares more than the limit, so nothing is taken at all. "endless" and
    // "longpart" are cut off at or below PhoneDbMaxBytes. All three give the same 64MB message.
    for (const Row& r : {Row{"biglength", true}, Row{"endless", false}, Row{"longpart", false}}) {
        SCOPED_TRACE(r.mode);
        msgs.clear();
        sim.Reset();
        sim.SetFault(QJsonObject{{"mode", r.mode}, {"declared", double(256 * 1024 * 1024)},
                                 {"paths", QJsonArray{"/Vemra/Vemramaddr.x"}}});
        EXPECT_FALSE(ShowPhoneDownload(1));
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].text, QStringLiteral("更新手机归属地失败！服务器发送的文件超过允许的最大大小（64MB）"));
        EXPECT_LE(received, PhoneDbMaxBytes);
        EXPECT_GE(received, 0);
        if (r.declaresMore)
            EXPECT_EQ(received, 0);
        EXPECT_EQ(ReadAll(AppPath() + PhoneDbFileName), good);
        EXPECT_FALSE(QFileInfo::exists(AppPath() + PhoneDbFileName + ".tmp"));
    }
}

TEST_F(PhoneDownloadTest, FirstStartDownloadsTheMissingFile)
{
    // The fixture's data module is dropped and a new home without a location file is used. The
    // startup downloader is routed to ShowPhoneDownload, so building TDM fetches the file from the
    // simulator.
    env.reset();
    TempHome home;
    SetPhoneDownloader([](int kind) { return ShowPhoneDownload(kind); });
    SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
    {
        qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
        TDM dm;
        EXPECT_TRUE(dm.PhoneDbPresent());
    }
    SetPhoneDownloader({});
    SetCoreMsgHandler({});
    qunsetenv("VEMRA_HOSTS");
    // The downloaded file passes the same check the startup uses.
    EXPECT_TRUE(CheckPhoneDbFile(home.file(PhoneDbFileName)));
}

// Location files served that could freeze a look-up (MobileInfo an endless view,
// a trigger, a wrong set of columns): refused with the update-failed text, the
// file in place stays and keeps answering.
TEST_F(PhoneDownloadTest, AFileThatCouldFreezeTheLookUpIsNeverInstalled)
{
    ASSERT_TRUE(ShowPhoneDownload(1));
    struct Row {
        const char* name;
        QStringList schema;
    };
    // A 100000-byte zeroblob in the province column covers the long-values case.
    const Row rows[] = {
        {"endless view", EndlessViewSchema()},
        {"trigger", TriggerPhoneDbSchema()},
        {"wrong columns", {"create table MobileInfo (segment text, province text)"}},
        {"long values", {"create table MobileInfo (segment text, province text, city text)",
                         "insert into MobileInfo values('1380013', zeroblob(100000), 'c')"}},
    };
    QTemporaryDir scratch;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        msgs.clear();
        MakePhoneDb(scratch.filePath("served.mdb"), r.schema);
        sim.PutFile("/Vemra/Vemramaddr.x", ReadAll(scratch.filePath("served.mdb")));
        // The refusal must come within 10 seconds, so the check itself does not freeze on the file
        // it rejects.
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(ShowPhoneDownload(1));
        EXPECT_LT(clock.elapsed(), 10000);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].text.startsWith("更新手机归属地失败！")) << msgs[0].text.toStdString();
        EXPECT_FALSE(QRegularExpression("[A-Za-z]{4,}").match(msgs[0].text).hasMatch()) << msgs[0].text.toStdString();
        EXPECT_EQ(Segments(), 12);
        EXPECT_FALSE(QFileInfo::exists(AppPath() + PhoneDbFileName + ".tmp"));
    }
}

// The endless view placed by hand: the start finds it unusable and downloads a
// sound file in its place.
TEST_F(PhoneDownloadTest, AFilePlacedByHandThatFailsTheCheckIsReplacedAtStart)
{
    env.reset();
    TempHome home;
    // The hand-placed file fails the startup check, so the start downloads a good file within 20
    // seconds.
    MakePhoneDb(home.file(PhoneDbFileName), EndlessViewSchema());
    SetPhoneDownloader([](int kind) { return ShowPhoneDownload(kind); });
    SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
    {
        qputenv("VEMRA_HOSTS", sim.HostPort().toUtf8());
        QElapsedTimer clock;
        clock.start();
        TDM dm;
        EXPECT_TRUE(dm.PhoneDbPresent());
        EXPECT_LT(clock.elapsed(), 20000);
    }
    SetPhoneDownloader({});
    SetCoreMsgHandler({});
    qunsetenv("VEMRA_HOSTS");
    QString why;
    EXPECT_TRUE(CheckPhoneDbFile(home.file(PhoneDbFileName), &why)) << why.toStdString();
}

} // namespace

// Links left at the download names point outside the data folder: the files arrive
// all the same and nothing behind a link is written or made. Zimbrel's settings
// file is live and refused like Vemra's own.
TEST_F(UpdateTest, LinksAtTheDownloadNamesAreNeverWrittenThrough)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.txt");
    const QString dangling = outside.filePath("made.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // a.txt.tmp links to an existing file outside the data folder, and b.txt.tmp links to a path
    // that does not exist yet.
    ASSERT_TRUE(QFile::link(victim, AppPath() + "a.txt.tmp"));
    ASSERT_TRUE(QFile::link(dangling, AppPath() + "b.txt.tmp"));
    // Config.ini exists, and the list names it in lower case; it is refused as live and keeps its
    // content.
    env->home.writeFile("Config.ini", "[SysPathSet]\r\nOpenPath=/home\r\n");
    sim.PutFile("/u/a.txt", "fresh a");
    sim.PutFile("/u/b.txt", "fresh b");
    sim.PutFile("/u/c.ini", "[x]\r\n");
    sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01"),
                                                         Entry("b.txt", "/u/b.txt", "2026-12-01"),
                                                         Entry("config.ini", "/u/c.ini", "2026-12-01")});
    EXPECT_TRUE(ShowUpdate(0));
    EXPECT_EQ(rows, (QStringList{"a.txt=完成", "b.txt=完成", "config.ini=失败：该文件正在被程序使用，不能通过升级替换"}));
    EXPECT_EQ(ReadAll(victim), "mine");
    EXPECT_FALSE(QFileInfo::exists(dangling));
    EXPECT_EQ(env->home.readFile("a.txt"), "fresh a");
    EXPECT_EQ(env->home.readFile("b.txt"), "fresh b");
    // The installed files are regular files, not the links found at the temporary names.
    EXPECT_FALSE(QFileInfo(AppPath() + "a.txt").isSymLink());
    EXPECT_EQ(env->home.readFile("Config.ini"), "[SysPathSet]\r\nOpenPath=/home\r\n");
    for (const char* tmp : {"a.txt.tmp", "b.txt.tmp"})
        EXPECT_FALSE(QFileInfo(AppPath() + tmp).isSymLink()) << tmp;
}

// The list and the record of the update, and the error log it writes, each a link
// to a file of the user's elsewhere: an update run that finds a newer file writes
// all three in the data folder and leaves what the links point at as it was.
TEST_F(UpdateTest, LinksAtTheListTheRecordAndTheLogAreReplaced)
{
    // Each pass puts a link at one of the three names; LinkTrap's Changes being empty shows that
    // what the link points at was left as it was.
    for (const char* linked : {"UpdateConfig.ini", "update.ini", "ErrorLog.txt"}) {
        SCOPED_TRACE(linked);
        LinkTrap trap;
        // Removing a.txt and update.ini lets every pass find a.txt new.
        QFile::remove(AppPath() + "a.txt");
        QFile::remove(AppPath() + "update.ini");
        trap.FileLinkAt(AppPath() + linked);
        sim.PutFile("/u/a.txt", "fresh a");
        sim.PutUpdateList("/u/UpdateConfig.ini", QJsonArray{Entry("a.txt", "/u/a.txt", "2026-12-01")});
        // Writes the error log before the run, so the log name is in use when the update writes to
        // it.
        WriteErrorLog("before the update");
        EXPECT_TRUE(ShowUpdate(0));
        EXPECT_EQ(rows, QStringList{"a.txt=完成"});
        EXPECT_EQ(trap.Changes().toStdString(), "");
        EXPECT_EQ(env->home.readFile("a.txt"), "fresh a");
        EXPECT_EQ(record("a.txt"), "2026-12-01");
        EXPECT_FALSE(QFileInfo::exists(AppPath() + "UpdateConfig.ini"));
        for (const char* own : {"update.ini", "ErrorLog.txt"})
            EXPECT_FALSE(QFileInfo(AppPath() + own).isSymLink()) << own;
    }
}
