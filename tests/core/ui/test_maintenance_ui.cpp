// Database backup, compaction and restore, the number-location look-up, the
// enterprise signature and the about box.
#include "DiskFullVfs.h"
#include "tests/core/ui/FileDialogWait.h"
#include "LockFileBlock.h"
#include "PhoneDbFiles.h"
#include "TestDM.h"
#include "TickGaps.h"

#include "core/DM.h"
#include "core/DataMaintenance.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/StartWait.h"
#include "core/ui/About.h"
#include "core/ui/DataForm.h"
#include "core/ui/SearchPhoneInfo.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/SignEntSet.h"
#include "platform/FileModes.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shows a dialog and lets it give the answers it gives once it is on screen.
void ShowSettled(QWidget& w)
{
    w.show();
    // Spins the event loop for 50 ms, so whatever the dialog does right after it is shown has
    // already happened when the test goes on.
    QTest::qWait(50);
}

// Each test gets a fresh TestDM and a message responder that records every message and answers OK.
// Tests therefore read msgs instead of seeing boxes.
class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<TestDM>();
        // The responder captures this, so it has to be cleared in TearDown before the fixture is
        // destroyed.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
        // Clears the end request, so each test that checks ProgramEndRequested starts from false.
        RequestProgramEnd(false);
    }
    void TearDown() override
    {
        // Drops the recording responder before env is reset, so messages raised while the
        // environment shuts down no longer touch msgs.
        SetShowMsgResponder({});
        RequestProgramEnd(false);
        env.reset();
    }
    // Rows written through the open connection stay in the WAL until a checkpoint.
    void AddLogs(int n, const QString& text = QStringLiteral("row"))
    {
        // Every row gets the same date, operator and type; only FLogContent varies. Count can then
        // pick out a batch by its text alone.
        for (int i = 0; i < n; ++i)
            ExecSql(DM->MainCon, "insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
                    {"2026-12-15", text, "demo", "t"});
    }
    // Counts rows with the given text on a separate connection to the file. Returns -1 when the
    // query cannot run.
    static int Count(const QString& file, const QString& text = QStringLiteral("row"))
    {
        // The connection is named after the file name, which keeps it apart from the program's own
        // connections. It is closed before the function returns, so the name can be used again.
        const QString conn = "count-" + QFileInfo(file).fileName();
        int n = -1;
        {
            // The inner scope ends db and q before CloseDatabase, so the connection has no live
            // handles when it is removed.
            QSqlDatabase db = OpenDatabase(file, conn, true);
            QSqlQuery q(db);
            q.prepare("select count(*) from TSysLog where FLogContent=:a1");
            q.bindValue(":a1", text);
            if (q.exec() && q.next())
                n = q.value(0).toInt();
        }
        CloseDatabase(conn);
        return n;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const TMsgRecord& m : msgs)
            out << m.text;
        return out;
    }
    std::unique_ptr<TestDM> env;
    std::vector<TMsgRecord> msgs;
};

// Returns the first row of SQLite's integrity check, which is "ok" for a sound file. Returns an
// empty string when the query fails.
QString Integrity(const QString& file)
{
    QString r;
    {
        QSqlDatabase db = OpenDatabase(file, "integrity", true);
        QSqlQuery q(db);
        if (q.exec("pragma integrity_check") && q.next())
            r = q.value(0).toString();
    }
    CloseDatabase("integrity");
    return r;
}

// Both browse buttons open in DataBak and show the backups kept there, whichever
// case their extension has; a chosen name goes into its box.
TEST_F(MaintenanceTest, BrowsingShowsTheBackupsInDataBak)
{
    MakeFolders(BackupFolder());
    // Two backups that differ only in the case of their extension, plus one file that is not a
    // backup, test the dialog's filter both ways.
    for (const char* name : {"202612151200.MDB", "202612151300.mdb"})
        env->home.writeFile(QStringLiteral("DataBak/") + name, "backup");
    env->home.writeFile("DataBak/notes.txt", "not a backup");
    Tfrm_Data form;
    for (QPushButton* browse : {form.btnBrowseBackup, form.btnBrowseRestore}) {
        SCOPED_TRACE(browse->objectName().toStdString());
        QStringList shown;
        QString folder;
        // The hook receives each dialog the click opens. Any dialog that is not a file dialog is
        // rejected at once.
        SetDialogHook([&](QDialog& d) {
            auto* fd = qobject_cast<QFileDialog*>(&d);
            if (!fd)
                return int(QDialog::Rejected);
            auto* model = fd->findChild<QFileSystemModel*>();
            // cleanPath removes trailing-slash differences before the folder is compared with
            // BackupFolder.
            folder = QDir::cleanPath(fd->directory().absolutePath());
            EXPECT_TRUE(ListedIn(*fd, BackupFolder()));
            // A valid model index means the file dialog's model lists that name. notes.txt must
            // stay out of shown.
            for (const char* name : {"202612151200.MDB", "202612151300.mdb", "notes.txt"})
                if (model->index(BackupFolder() + QLatin1String(name)).isValid())
                    shown << QLatin1String(name);
            // As the user types it: the name box has the focus by now, so the
            // dialog's own selectFile would leave the proposed name in it.
            auto* nameBox = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!nameBox)
                return int(QDialog::Rejected);
            // Typing the name and accepting makes the form take the chosen path, as when a user
            // types it.
            nameBox->setText(QStringLiteral("202612151200.MDB"));
            return int(QDialog::Accepted);
        });
        browse->click();
        // Cleared after each click so no later dialog in the test is answered by this hook.
        SetDialogHook({});
        EXPECT_EQ(folder, QDir::cleanPath(BackupFolder()));
        EXPECT_EQ(shown, (QStringList{"202612151200.MDB", "202612151300.mdb"}));
    }
    // Both boxes receive the same full path, because the hook chooses the same name for both
    // buttons.
    const std::string chosen = (BackupFolder() + "202612151200.MDB").toStdString();
    EXPECT_EQ(form.cxButtonEdit1->text().toStdString(), chosen);
    EXPECT_EQ(form.cxButtonEdit2->text().toStdString(), chosen);
}

TEST_F(MaintenanceTest, BackupHoldsTheRowsStillInTheWal)
{
    AddLogs(50);
    // A non-empty WAL proves the rows were not yet checkpointed. A backup that only copied the
    // main file would then miss them.
    ASSERT_GT(QFileInfo(AppPath() + "Data.mdb-wal").size(), 0);
    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库备份成功！"});
    const QString name = DefaultBackupName();
    ASSERT_TRUE(QFileInfo::exists(name)) << name.toStdString();
    EXPECT_EQ(Integrity(name), "ok");
    // 50 rows in the backup shows the backup also took the rows held in the WAL.
    EXPECT_EQ(Count(name), 50);
    // The same minute again replaces the first backup.
    AddLogs(5);
    msgs.clear();
    QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库备份成功！"});
    // 50 + 5 = 55 shows that the second backup, made in the same minute, carries current data.
    EXPECT_EQ(Count(DefaultBackupName()), 55);
    // Exactly one file, hidden files included, shows the second backup replaced the first rather
    // than being added beside it.
    EXPECT_EQ(QDir(BackupFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(MaintenanceTest, BackupRefusesTheLiveFileAndUnwritableFolders)
{
    const QString live = AppPath() + "Data.mdb";
    QTemporaryDir ro;
    // Takes the write bit off the temporary folder, so a backup into it must fail.
    QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // root ignores file permissions, so the read-only folder row is skipped when running as root.
    const bool root = ::geteuid() == 0;
    struct Row {
        QString target;
        bool skip;
    };
    // The live database and its -wal and -shm companions must each be refused as a backup target.
    const Row rows[] = {{live, false}, {live + "-wal", false}, {live + "-shm", false},
                        {ro.filePath("x.MDB"), root}};
    for (const Row& r : rows) {
        if (r.skip)
            continue;
        msgs.clear();
        // The bytes of the live file are taken before each attempt and compared afterwards, to
        // prove the refused backup wrote nothing into it.
        const QByteArray before = ReadAll(live);
        Tfrm_Data dlg;
        dlg.show();
        dlg.cxButtonEdit1->setText(r.target);
        QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
        ASSERT_EQ(msgs.size(), 1u) << r.target.toStdString();
        EXPECT_EQ(msgs[0].type, mtWarning);
        EXPECT_NE(msgs[0].text, "数据库备份成功！");
        EXPECT_EQ(ReadAll(live), before);
    }
    // Gives the write bit back so QTemporaryDir can delete the folder.
    QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(MaintenanceTest, CompactionKeepsRowsOrSaysWhyNot)
{
    AddLogs(20);
    int reopened = 0;
    QObject holder;
    // holder is the context object, so the reopen callback is disconnected when holder leaves
    // scope at the end of the test.
    OnDatabaseReopened(&holder, [&] { ++reopened; });
    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库压缩成功！"});
    // A successful compaction reopens the connections exactly once.
    EXPECT_EQ(reopened, 1);
    QSqlQuery q(DM->MainCon);
    ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='row'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 20);
    // finish releases the statement, so the test's own query does not hold the file during the
    // next compaction.
    q.finish();
    // Another connection on the file: the compaction cannot run and says so.
    msgs.clear();
    // A second connection opened directly on Data.mdb, with a statement left unfinished, keeps the
    // file in use.
    QSqlDatabase other = OpenDatabase(AppPath() + "Data.mdb", "other", false);
    QSqlQuery w(other);
    ASSERT_TRUE(w.exec("insert into TSysLog(FLogContent) values('held')"));
    QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "数据库压缩失败：数据库正被其他程序使用，请关闭后再试。");
    EXPECT_EQ(msgs[0].type, mtError);
    // The refused compaction still counts one reopen, taking the total to two, so the main
    // connections come back even when the compaction fails.
    EXPECT_EQ(reopened, 2);
    w.finish();
    // The handle is dropped before CloseDatabase, so the connection can be removed cleanly.
    other = QSqlDatabase();
    CloseDatabase("other");
    QSqlQuery again(DM->MainCon);
    EXPECT_TRUE(again.exec("select count(*) from TSysLog"));
}

// On a full disk the backup and the compaction both say so, and nothing is lost.
TEST_F(MaintenanceTest, AFullDiskIsSaidByBackupAndCompaction)
{
    AddLogs(20);
    // The disk is set full only around the click, so setting up the dialog and the checks
    // afterwards run on a normal disk.
    DiskFullVfs disk(AppPath());
    struct Row {
        const char* name;
        // A pointer to member lets one loop press a different button of a fresh dialog in each
        // row.
        QPushButton* Tfrm_Data::*button;
        const char* text;
    };
    const Row rows[] = {
        {"backup", &Tfrm_Data::cxButton3, "磁盘已满，无法保存。"},
        {"compaction", &Tfrm_Data::cxButton1, "数据库压缩失败：磁盘已满，无法保存。"},
    };
    for (const Row& r : rows) {
        msgs.clear();
        Tfrm_Data dlg;
        dlg.show();
        disk.SetFull(true);
        QTest::mouseClick(dlg.*r.button, Qt::LeftButton);
        disk.SetFull(false);
        // A positive refusal count proves the operation really hit the full disk and did not fail
        // for another reason.
        EXPECT_GT(disk.Refused(), 0) << r.name;
        ASSERT_EQ(msgs.size(), 1u) << r.name;
        EXPECT_EQ(msgs[0].text, QString::fromUtf8(r.text)) << r.name;
        QSqlQuery q(DM->MainCon);
        ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='row'") && q.next()) << r.name;
        EXPECT_EQ(q.value(0).toInt(), 20) << r.name;
        // The copy that failed leaves none of its files behind.
        EXPECT_EQ(QDir(AppPath()).entryList({"*-journal", "Temp.mdb*"}, QDir::Files), QStringList()) << r.name;
        // The failed backup leaves no partial file in DataBak.
        EXPECT_EQ(QDir(BackupFolder()).entryList(QDir::Files), QStringList()) << r.name;
    }
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Temp.mdb"));
}

TEST_F(MaintenanceTest, RestoreRefusesBadFilesAndKeepsTheDatabase)
{
    AddLogs(3, "mine");
    QTemporaryDir dir;
    // Writes raw bytes into the temporary folder and returns the full path. Used for files that
    // are not databases.
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    };
    QString foreign;
    {
        // A valid SQLite file that only holds a table named Other, so it opens but has none of the
        // program's tables.
        QSqlDatabase db = OpenDatabase(dir.filePath("foreign.mdb"), "foreign", false);
        ExecSql(db, "create table Other(x)");
        db = QSqlDatabase();
        CloseDatabase("foreign");
        foreign = dir.filePath("foreign.mdb");
    }
    // A real backup, cut in half.
    QString why;
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("full.MDB"), &why));
    const QByteArray full = ReadAll(dir.filePath("full.MDB"));
    // The first half of a real backup: a file that starts out right but is truncated.
    const QString cut = write("cut.mdb", full.left(full.size() / 2));
    // A backup of a newer build's, and one whose table the program knows in another shape.
    auto changed = [&](const QString& name, const QStringList& statements) {
        QString why;
        EXPECT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath(name), &why)) << why.toStdString();
        {
            QSqlDatabase db = OpenDatabase(dir.filePath(name), "changed", false);
            for (const QString& sql : statements)
                ExecSql(db, sql);
            db = QSqlDatabase();
        }
        CloseDatabase("changed");
        return dir.filePath(name);
    };
    // Sets the file's user_version to 99, which the expected message for this row reports back as
    // the file's version.
    const QString newer = changed("newer.MDB", {"PRAGMA user_version=99"});
    const QString reshaped = changed("reshaped.MDB", {"drop table TSmsAdp", "create table TSmsAdp(FAdpPhone, FOther)"});
    struct Row {
        QString file;
        const char* text;  // start of the message
        bool checked;      // the file was read: the message says the database is as it was
    };
    // Empty and .db rows are refused before the file is read, so their message lacks the closing
    // "unchanged" sentence. Every other row is opened and checked, and ends with it.
    const Row rows[] = {
        {"", "请您选择要还原的数据库文件！", false},
        {dir.filePath("backup.db"), "请您选择要还原的数据库文件！", false},
        {dir.filePath("missing.mdb"), "无法读取数据库文件", true},
        {write("random.mdb", QByteArray(8192, '\x33')), "无法读取数据库文件", true},
        {foreign, "不是本系统的数据库文件", true},
        {cut, "", true},
        {newer, "数据库文件由更新版本的程序创建（版本 99），本程序无法使用。", true},
        {reshaped, "不是本系统的数据库文件（数据表 TSmsAdp 的结构与本程序的不同）", true},
    };
    for (const Row& r : rows) {
        msgs.clear();
        Tfrm_Data dlg;
        dlg.show();
        dlg.cxButtonEdit2->setText(r.file);
        QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
        ASSERT_EQ(msgs.size(), 1u) << r.file.toStdString();
        EXPECT_TRUE(msgs[0].text.startsWith(QString::fromUtf8(r.text))) << msgs[0].text.toStdString();
        EXPECT_EQ(msgs[0].text.endsWith("当前的数据库没有改动。"), r.checked) << msgs[0].text.toStdString();
        // The first six characters must not be the start of the success text, whatever the row.
        EXPECT_NE(msgs[0].text.left(6), "数据库还原成功");
        EXPECT_FALSE(ProgramEndRequested());
        // The database was never swapped out: nothing was set aside in DataBak.
        EXPECT_TRUE(QDir(BackupFolder()).entryList({"replaced-*"}, QDir::Files).isEmpty()) << r.file.toStdString();
        QSqlQuery q(DM->MainCon);
        ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='mine'") && q.next()) << r.file.toStdString();
        EXPECT_EQ(q.value(0).toInt(), 3);
    }
}

// A backup carrying a trigger of a stranger's is restored without it, and the user is
// told what went; the next start opens the file, and a received message empties no
// address book.
TEST_F(MaintenanceTest, ARestoredBackupLeavesAStrangersTriggerBehind)
{
    for (int i = 0; i < 4; ++i)
        ExecSql(DM->MainCon, "insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)", {"c", "1390000000" + QString::number(i)});
    QTemporaryDir dir;
    QString why;
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("b.MDB"), &why));
    {
        QSqlDatabase db = OpenDatabase(dir.filePath("b.MDB"), "tamper", false);
        // A trigger that would delete every customer when any message row is inserted. It is
        // planted in the backup only.
        ExecSql(db, "create trigger evil after insert on TRecSmsList begin delete from TCustomer; end");
        db = QSqlDatabase();
    }
    CloseDatabase("tamper");
    Tfrm_Data dlg;
    dlg.show();
    dlg.cxButtonEdit2->setText(dir.filePath("b.MDB"));
    QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
    // The restore names the dropped trigger in the same message as the success text.
    EXPECT_EQ(texts(), QStringList{"数据库还原成功！请重新登录Vemra！\n备份文件中不属于本程序的数据库对象已删除：触发器 evil。"});
    EXPECT_TRUE(ProgramEndRequested());
    // The next start: both connections open on the restored file.
    DM->CloseConnections();
    ASSERT_NO_THROW(DM->ReopenDatabases());
    // This insert would fire the planted trigger if it had survived the restore.
    ExecSql(DM->MainCon, "insert into TRecSmsList(FMobilephone,FSmsText) values('13900000000','hi')");
    QSqlQuery q(DM->MainCon);
    ASSERT_TRUE(q.exec("select (select count(*) from TCustomer), (select count(*) from sqlite_master where type='trigger' "
                       "and name='evil')") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
    EXPECT_EQ(q.value(1).toInt(), 0);
}

// The restored file in place but the program cannot open it (here: made read-only by
// another hand at that moment): the user's own database goes back and the user is told.
TEST_F(MaintenanceTest, ARestoreThatWillNotOpenPutsTheUsersFileBack)
{
    AddLogs(3, "mine");
    QTemporaryDir dir;
    QString why;
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("b.MDB"), &why));
    AddLogs(2, "later");
    // The hook runs at the moment of the swap and makes the restored file read-only, so the
    // program cannot open it.
    SetRestoreSwapHook([] { QFile::setPermissions(AppPath() + "Data.mdb", QFileDevice::ReadOwner); });
    Tfrm_Data dlg;
    dlg.show();
    dlg.cxButtonEdit2->setText(dir.filePath("b.MDB"));
    QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
    SetRestoreSwapHook({});
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.startsWith("还原的数据库无法打开：数据库文件只读")) << msgs[0].text.toStdString();
    EXPECT_TRUE(msgs[0].text.endsWith("原数据库文件已放回原处。")) << msgs[0].text.toStdString();
    EXPECT_FALSE(ProgramEndRequested());
    EXPECT_TRUE(DM->MainDbOpen());
    EXPECT_TRUE(QDir(BackupFolder()).entryList({"replaced-*"}, QDir::Files).isEmpty());
    QSqlQuery q(DM->MainCon);
    // The two 'later' rows exist only in the user's file, not in the backup. Finding them proves
    // that file was put back.
    ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='later'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
}

// A compaction without room for its copy closes nothing and says how much is missing.
TEST_F(MaintenanceTest, ACompactionWithoutRoomForItsCopyClosesNothing)
{
    AddLogs(5);
    int reopened = 0;
    QObject holder;
    OnDatabaseReopened(&holder, [&] { ++reopened; });
    // Reports 0 bytes free for any path, so the space check must stop the compaction before
    // anything is closed.
    SetDiskSpaceProbe([](const QString&) { return qint64(0); });
    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
    SetDiskSpaceProbe({});
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.startsWith("数据库压缩失败：磁盘空间不足：压缩需要约")) << msgs[0].text.toStdString();
    EXPECT_TRUE(msgs[0].text.endsWith("磁盘上只剩0.0 MB。请释放磁盘空间后再试。")) << msgs[0].text.toStdString();
    // No reopen means the connections were never closed.
    EXPECT_EQ(reopened, 0);
    EXPECT_TRUE(DM->MainDbOpen());
}

// The connections will not open again after a compaction: the box says the true reason
// and what to do; the user tries again once it is mended, or ends the program, which
// never goes on with its database closed.
TEST_F(MaintenanceTest, AReopenThatFailsSaysWhyAndNeverGoesOnClosed)
{
    AddLogs(5);
    struct Row {
        const char* name;
        bool diskFull;     // the disk has filled meanwhile
        bool tryAgain;     // the answer to the box
        const char* reason;
        const char* todo;
    };
    const Row rows[] = {
        {"full disk, tried again", true, true, "原因：磁盘已满。", "请释放磁盘空间后点【确定】重试"},
        {"read-only file, tried again", false, true, "原因：数据库文件只读", "请排除上述问题后点【确定】重试"},
        {"full disk, given up", true, false, "原因：磁盘已满。", "请释放磁盘空间后点【确定】重试"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        msgs.clear();
        RequestProgramEnd(false);
        // The flag is reset for each row, because a given-up row leaves the database marked lost.
        SetMainDatabaseLost(false);
        const bool full = r.diskFull;
        // Just before the compacted copy takes the database's name.
        SetCompactionSwapHook([full] {
            QFile::setPermissions(AppPath() + "Temp.mdb", QFileDevice::ReadOwner);
            if (full)
                SetDiskSpaceProbe([](const QString&) { return qint64(1000); });
        });
        bool closedWhileAsked = false;
        // Boxes with OK only are answered OK. The OK/Cancel box records whether the database is
        // closed and marked away while it is up. To try again, it first clears the probe and makes
        // Data.mdb writable, so the retry can succeed.
        SetShowMsgResponder([&](const TMsgRecord& m) {
            msgs.push_back(m);
            if (m.buttons != mbOKCancel)
                return int(mrOk);
            closedWhileAsked = !DM->MainDbOpen() && MainDatabaseAway();
            if (!r.tryAgain)
                return int(mrCancel);
            SetDiskSpaceProbe({});
            QFile::setPermissions(AppPath() + "Data.mdb", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return int(mrOk);
        });
        Tfrm_Data dlg;
        dlg.show();
        QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
        SetCompactionSwapHook({});
        SetDiskSpaceProbe({});
        ASSERT_GE(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].buttons, mbOKCancel);
        EXPECT_TRUE(msgs[0].text.startsWith("无法重新打开数据库文件：")) << msgs[0].text.toStdString();
        EXPECT_TRUE(msgs[0].text.contains(QString::fromUtf8(r.reason))) << msgs[0].text.toStdString();
        EXPECT_TRUE(msgs[0].text.contains(QString::fromUtf8(r.todo))) << msgs[0].text.toStdString();
        // The true cause must be given, not a generic missing-or-damaged reason.
        EXPECT_FALSE(msgs[0].text.contains("不存在、已损坏")) << msgs[0].text.toStdString();
        EXPECT_TRUE(closedWhileAsked) << "the jobs wait while the box is up";
        if (r.tryAgain) {
            ASSERT_EQ(msgs.size(), 2u);
            EXPECT_EQ(msgs[1].text, "数据库压缩成功！");
            EXPECT_TRUE(DM->MainDbOpen());
            EXPECT_FALSE(MainDatabaseAway());
            EXPECT_FALSE(ProgramEndRequested());
            QSqlQuery q(DM->MainCon);
            ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='row'") && q.next());
            EXPECT_EQ(q.value(0).toInt(), 5);
        } else {
            EXPECT_EQ(msgs.size(), 1u);
            EXPECT_TRUE(ProgramEndRequested());
            EXPECT_TRUE(MainDatabaseAway());
            EXPECT_FALSE(dlg.isVisible());
            // Makes the file writable again so Count can read it and the next row starts from a
            // normal file.
            QFile::setPermissions(AppPath() + "Data.mdb", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(Count(AppPath() + "Data.mdb"), 5);
        }
    }
    SetMainDatabaseLost(false);
    // The loop's responder captures r and closedWhileAsked by reference, and both are gone now. It
    // is replaced with the fixture's plain recorder before anything else can show a message.
    SetShowMsgResponder([this](const TMsgRecord& m) {
        msgs.push_back(m);
        return int(mrOk);
    });
}

// A backup, compaction and restore of a database of a million messages: the windows go
// on painting while they run (no stretch of the program's own work longer than a
// quarter second), and a notice says what runs.
TEST_F(MaintenanceTest, ALongBackupCompactionOrRestorePaintsAndSaysWhatRuns)
{
    // Counts i from 0 to 999999 for one million rows. Each number is 138 followed by the last
    // eight digits of i, padded with zeros: i = 42 gives '000000042', cut to '00000042', so
    // 13800000042. FIsRead alternates as i % 2.
    ExecSql(DM->MainCon,
            "with recursive n(i) as (select 0 union all select i+1 from n where i<999999) "
            "insert into TRecSmsList(FMobilephone,FSmsText,FRecTime,FIsRead) "
            "select '138'||substr('0000000'||i,-8,8), '您好，第'||i||'条短信已收到，谢谢。', '2026-12-15 10:00:00', i%2 from n");
    QTemporaryDir dir;
    QString why;
    // The big backup is made before the rows run, as the file for the restore row to read.
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("big.MDB"), &why)) << why.toStdString();
    QStringList notes;
    // Collects every wait notice text shown. The second handler is left empty.
    SetWaitNotice({[&](const QString& t) { notes << t; }, [] {}});
    struct Row {
        const char* name;
        QPushButton* Tfrm_Data::*button;
        QStringList said;
        const char* done;
    };
    // The restore row comes last, since a good restore asks the program to end, as
    // GoodRestoreSwapsKeepsTheOldAndEnds expects.
    const Row rows[] = {
        {"backup", &Tfrm_Data::cxButton3, {"正在备份数据库，请稍候……"}, "数据库备份成功！"},
        {"compaction", &Tfrm_Data::cxButton1, {"正在压缩数据库，请稍候……"}, "数据库压缩成功！"},
        {"restore", &Tfrm_Data::cxButton4,
         {"正在检查要还原的数据库文件，请稍候……", "正在还原数据库，请稍候……"}, "数据库还原成功！请重新登录Vemra！"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        msgs.clear();
        notes.clear();
        Tfrm_Data dlg;
        dlg.show();
        // Both boxes are set in every row, so the backup writes again.MDB and the restore reads
        // big.MDB.
        dlg.cxButtonEdit1->setText(dir.filePath("again.MDB"));
        dlg.cxButtonEdit2->setText(dir.filePath("big.MDB"));
        TTickGaps gaps;
        QTest::mouseClick(dlg.*r.button, Qt::LeftButton);
        // The longest gap it saw, in milliseconds, between the start of the click and the end of
        // the operation. It must stay under 250.
        const qint64 longest = gaps.look();
        EXPECT_EQ(texts(), QStringList{QString::fromUtf8(r.done)});
        EXPECT_LT(longest, 250) << "the windows stood still " << longest << " ms of the "
                                << gaps.clock.elapsed() << " ms";
        for (const QString& said : r.said)
            EXPECT_TRUE(notes.contains(said)) << said.toStdString() << " in " << notes.join('|').toStdString();
    }
    SetWaitNotice({});
}

TEST_F(MaintenanceTest, GoodRestoreSwapsKeepsTheOldAndEnds)
{
    AddLogs(7, "backed");
    QTemporaryDir dir;
    QString why;
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("b.MDB"), &why));
    AddLogs(2, "later");
    Tfrm_Data dlg;
    dlg.show();
    dlg.cxButtonEdit2->setText(dir.filePath("b.MDB"));
    QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
    // Exactly one message, the success text of the restore.
    EXPECT_EQ(texts(), QStringList{"数据库还原成功！请重新登录Vemra！"});
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_FALSE(dlg.isVisible());
    // The replaced database is kept in DataBak under a name of its own.
    const QStringList kept = QDir(BackupFolder()).entryList({"replaced-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Count(BackupFolder() + kept[0], "later"), 2);
    // What opens the file next reads the restored rows.
    EXPECT_EQ(Count(AppPath() + "Data.mdb", "backed"), 7);
    EXPECT_EQ(Count(AppPath() + "Data.mdb", "later"), 0);
    // No journal file is left beside the restored database.
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Data.mdb-journal"));
}

// The lock file replaced while the program runs (a link put there, a root's file after a
// sudo run): compaction and restore name that file, and the database stays as it was.
TEST_F(MaintenanceTest, CompactionAndRestoreNameALockFileTheyCannotOpen)
{
    AddLogs(4, "kept");
    QTemporaryDir dir;
    QString why;
    ASSERT_TRUE(BackupDatabase(AppPath() + "Data.mdb", dir.filePath("b.MDB"), &why));
    const QString lockFile = AppPath() + "Data.mdb.lock";
    // Puts a link where the lock file belongs, so opening the lock file fails.
    ASSERT_TRUE(BlockLockFile(lockFile, TLockFileBlock::Link));
    // The expected message names the lock file by its native path.
    const QString named = QStringLiteral("无法打开数据库的锁文件：") + QDir::toNativeSeparators(lockFile);
    struct Case {
        const char* name;
        bool restore;
    } cases[] = {{"compaction", false}, {"restore", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msgs.clear();
        Tfrm_Data dlg;
        dlg.show();
        if (c.restore) {
            dlg.cxButtonEdit2->setText(dir.filePath("b.MDB"));
            QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
        } else {
            QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
        }
        ASSERT_EQ(msgs.size(), 1u);
        // The compaction's message carries its usual failure prefix before the lock file text. The
        // restore's message starts with the lock file text itself.
        EXPECT_TRUE(msgs[0].text.startsWith(c.restore ? named : QStringLiteral("数据库压缩失败：") + named))
            << msgs[0].text.toStdString();
        EXPECT_EQ(msgs[0].type, mtError);
        EXPECT_FALSE(ProgramEndRequested());
        EXPECT_EQ(Count(AppPath() + "Data.mdb", "kept"), 4);
    }
    // Removes the link so later tests find a normal lock file.
    ClearLockFile(lockFile);
}

TEST_F(MaintenanceTest, LookupChecksAndFinds)
{
    {
        QSqlDatabase db = OpenDatabase(AppPath() + PhoneDbFileName, "mkphone", false);
        EnsurePhoneDbSchema(db);
        // The one known segment is stored with spaces around its values. The dialog must show them
        // trimmed.
        ExecSql(db, "insert into MobileInfo(segment,province,city) values('1380013',' 北京 ','北京 ')");
        db = QSqlDatabase();
        CloseDatabase("mkphone");
    }
    struct Row {
        const char* number;
        const char* message;
        const char* province;
    };
    // Order matters: the unknown number comes right after a found one. The boxes still showing
    // that province proves an unknown number leaves them as they were.
    const Row rows[] = {
        {"", "手机号码输入错误！", ""},         {"138001", "手机号码输入错误！", ""},
        {"23800138000", "手机号码输入错误！", ""}, {"13800138000", "", "北京"},
        {"13900000000", "", "北京"},  // unknown: the boxes keep what they showed
    };
    Tfrm_SearchPhoneInfo dlg(0, QString());
    ShowSettled(dlg);
    EXPECT_TRUE(dlg.DatabaseOpen());
    for (const Row& r : rows) {
        msgs.clear();
        dlg.cxTextEdit1->setText(r.number);
        QTest::mouseClick(dlg.btnFind, Qt::LeftButton);
        EXPECT_EQ(texts(), *r.message ? QStringList{QString::fromUtf8(r.message)} : QStringList{}) << r.number;
        EXPECT_EQ(dlg.cxTextEdit2->text(), QString::fromUtf8(r.province)) << r.number;
    }
    // The city box also shows the trimmed value from the last successful look-up.
    EXPECT_EQ(dlg.cxTextEdit3->text(), "北京");
    // Only digits go in, typed or pasted.
    dlg.cxTextEdit1->clear();
    // Letters, dashes and spaces are dropped as they are typed: "13a8-0 0" leaves "13800".
    QTest::keyClicks(dlg.cxTextEdit1, "13a8-0 0");
    EXPECT_EQ(dlg.cxTextEdit1->text(), "13800");
    // Mode 1 looks up the number it was given.
    Tfrm_SearchPhoneInfo one(1, "13800138000");
    ShowSettled(one);
    EXPECT_EQ(one.cxTextEdit2->text(), "北京");
}

TEST_F(MaintenanceTest, LookupWithoutTheFileSaysSo)
{
    QFile::remove(AppPath() + PhoneDbFileName);
    Tfrm_SearchPhoneInfo dlg(0, QString());
    ShowSettled(dlg);
    // Without the file the dialog says so once when shown, and again when Find is pressed.
    EXPECT_FALSE(dlg.DatabaseOpen());
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.contains("手机归属地下载"));
    msgs.clear();
    dlg.cxTextEdit1->setText("13800138000");
    QTest::mouseClick(dlg.btnFind, Qt::LeftButton);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].text.contains("手机归属地下载"));
}

TEST_F(MaintenanceTest, SignatureIsSavedTrimmedUpToSixty)
{
    // 60 characters pass and close the dialog. 61 are refused with one message and the dialog
    // stays open. The two spaces on each side are trimmed before the length is checked.
    for (int n : {60, 61}) {
        msgs.clear();
        Tfrm_SignEntSet dlg;
        dlg.show();
        dlg.cxTextEdit1->setText("  " + QString(n, QChar(0x7B7E)) + "  ");
        dlg.cxCheckBox1->setChecked(true);
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
        EXPECT_EQ(dlg.isVisible(), n > 60) << n;
        EXPECT_EQ(msgs.size(), n > 60 ? 1u : 0u) << n;
        if (n == 60) {
            EXPECT_EQ(IniFile().ReadString("SysSet", "SignEnt", ""), QString(60, QChar(0x7B7E)));
            EXPECT_TRUE(IniFile().ReadBool("SysSet", "SignEntEv", false));
        }
    }
    // The 61-character attempt saved nothing, so a new dialog loads the 60 saved characters and
    // the ticked box.
    Tfrm_SignEntSet again;
    EXPECT_EQ(again.cxTextEdit1->text(), QString(60, QChar(0x7B7E)));
    EXPECT_TRUE(again.cxCheckBox1->isChecked());
}

TEST(AboutBox, LabelsAndHiddenEmptyValues)
{
    // The third field is empty, and its label must be hidden.
    TMakerInfo maker{"http://www.vemra.example", "010-1", "", "维姆拉软件有限公司"};
    Tfrm_about dlg(maker);
    dlg.show();
    EXPECT_EQ(dlg.lblSysVer->text(), "软件版本：V3.0.2.68");
    EXPECT_EQ(dlg.lblCompanyURL->text(), "公司网址：http://www.vemra.example");
    EXPECT_EQ(dlg.lblCompanyTel->text(), "公司电话：010-1");
    EXPECT_FALSE(dlg.lblCompanyFax->isVisible());
    EXPECT_TRUE(dlg.lblCompanyName->text().contains("维姆拉软件有限公司"));
    // A click anywhere on the dialog closes it.
    QTest::mouseClick(&dlg, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace

// A location file placed by hand whose MobileInfo is a view that never ends, or
// whose segment row holds far more than a location: 手机归属地查询 refuses the file
// within a second and says so, every time it is asked.
TEST_F(MaintenanceTest, ALocationFileThatCouldFreezeTheLookUpIsNeverUsed)
{
    struct Row {
        const char* name;
        QStringList schema;
    };
    const Row rows[] = {
        {"endless view", EndlessViewSchema()},
        {"trigger", TriggerPhoneDbSchema()},
        {"long segment row", {"create table MobileInfo (segment text, province text, city text)",
                              "insert into MobileInfo values('1380013', zeroblob(20000), 'c')"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MakePhoneDb(AppPath() + PhoneDbFileName, r.schema);
        msgs.clear();
        QElapsedTimer clock;
        clock.start();
        Tfrm_SearchPhoneInfo dlg(1, "13800138000");
        ShowSettled(dlg);
        dlg.cxTextEdit1->setText("13800138000");
        QTest::mouseClick(dlg.btnFind, Qt::LeftButton);
        // The whole open-and-find must finish within 1000 ms.
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_FALSE(dlg.DatabaseOpen());
        EXPECT_EQ(dlg.cxTextEdit2->text(), "");
        // Two messages: one when the dialog opens, one when Find is pressed. The file is refused
        // both times.
        ASSERT_EQ(msgs.size(), 2u);
        for (const TMsgRecord& m : msgs)
            EXPECT_TRUE(m.text.contains("手机归属地下载")) << m.text.toStdString();
    }
}

// The first answer of 手机归属地查询 (the file is missing or refused, or the number it
// was opened with is wrong) comes over the dialog on screen at its full size: a box
// raised while the dialog was still being shown left it a small unpainted square.
TEST_F(MaintenanceTest, TheFirstAnswerComesOverTheDialogOnScreen)
{
    struct Row {
        const char* name;
        QStringList schema;  // empty: no location file
        int mode;
        const char* number;
        const char* says;
    };
    const Row rows[] = {
        {"no location file", {}, 0, "", "手机归属地下载"},
        {"endless view", EndlessViewSchema(), 0, "", "手机归属地下载"},
        {"endless view, opened with a number", EndlessViewSchema(), 1, "13800138000", "手机归属地下载"},
        {"sound file, opened with a short number", SoundPhoneDbSchema(), 1, "138", "手机号码输入错误！"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(AppPath() + PhoneDbFileName);
        if (!r.schema.isEmpty())
            MakePhoneDb(AppPath() + PhoneDbFileName, r.schema);
        msgs.clear();
        Tfrm_SearchPhoneInfo dlg(r.mode, QString::fromLatin1(r.number));
        QStringList onScreen;
        // For each message, records whether the dialog's window was visible and its size, next to
        // the dialog's size hint.
        SetShowMsgResponder([&](const TMsgRecord& m) {
            msgs.push_back(m);
            const QWindow* w = dlg.windowHandle();
            onScreen << QStringLiteral("%1 %2x%3 of %4x%5")
                            .arg(w && w->isVisible() ? "shown" : "not shown")
                            .arg(w ? w->width() : 0)
                            .arg(w ? w->height() : 0)
                            .arg(dlg.sizeHint().width())
                            .arg(dlg.sizeHint().height());
            return int(mrOk);
        });
        dlg.show();
        // Waits up to 100 × 20 ms = 2 s for the first message, which comes after show returns.
        for (int i = 0; i < 100 && msgs.empty(); ++i)
            QTest::qWait(20);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].text.contains(QString::fromUtf8(r.says))) << msgs[0].text.toStdString();
        const QString full = QStringLiteral("shown %1x%2 of %1x%2").arg(dlg.sizeHint().width()).arg(dlg.sizeHint().height());
        // Only the first record counts: at the first message the window must be shown and sized to
        // its own size hint.
        EXPECT_EQ(onScreen.value(0).toStdString(), full.toStdString());
        // Closed before the next row builds a fresh dialog and responder.
        dlg.close();
    }
}
