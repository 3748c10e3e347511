// Database backup, compaction and restore, the number-location look-up, the
// enterprise signature and the about box.
#include "DiskFullVfs.h"
#include "FileDialogWait.h"
#include "LockFileBlock.h"
#include "PhoneDbFiles.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/DataMaintenance.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Schema.h"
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

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shows a dialog and lets it give the answers it gives once it is on screen.
void ShowSettled(QWidget& w)
{
    w.show();
    QTest::qWait(50);
}

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<TestDM>();
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
        RequestProgramEnd(false);
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        RequestProgramEnd(false);
        env.reset();
    }
    // Rows written through the open connection stay in the WAL until a checkpoint.
    void AddLogs(int n, const QString& text = QStringLiteral("row"))
    {
        for (int i = 0; i < n; ++i)
            ExecSql(DM->MainCon, "insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
                    {"2026-12-15", text, "demo", "t"});
    }
    static int Count(const QString& file, const QString& text = QStringLiteral("row"))
    {
        const QString conn = "count-" + QFileInfo(file).fileName();
        int n = -1;
        {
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
    for (const char* name : {"202612151200.MDB", "202612151300.mdb"})
        env->home.writeFile(QStringLiteral("DataBak/") + name, "backup");
    env->home.writeFile("DataBak/notes.txt", "not a backup");
    Tfrm_Data form;
    for (QPushButton* browse : {form.btnBrowseBackup, form.btnBrowseRestore}) {
        SCOPED_TRACE(browse->objectName().toStdString());
        QStringList shown;
        QString folder;
        SetDialogHook([&](QDialog& d) {
            auto* fd = qobject_cast<QFileDialog*>(&d);
            if (!fd)
                return int(QDialog::Rejected);
            auto* model = fd->findChild<QFileSystemModel*>();
            folder = QDir::cleanPath(fd->directory().absolutePath());
            EXPECT_TRUE(ListedIn(*fd, BackupFolder()));
            for (const char* name : {"202612151200.MDB", "202612151300.mdb", "notes.txt"})
                if (model->index(BackupFolder() + QLatin1String(name)).isValid())
                    shown << QLatin1String(name);
            // As the user types it: the name box has the focus by now, so the
            // dialog's own selectFile would leave the proposed name in it.
            auto* nameBox = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!nameBox)
                return int(QDialog::Rejected);
            nameBox->setText(QStringLiteral("202612151200.MDB"));
            return int(QDialog::Accepted);
        });
        browse->click();
        SetDialogHook({});
        EXPECT_EQ(folder, QDir::cleanPath(BackupFolder()));
        EXPECT_EQ(shown, (QStringList{"202612151200.MDB", "202612151300.mdb"}));
    }
    const std::string chosen = (BackupFolder() + "202612151200.MDB").toStdString();
    EXPECT_EQ(form.cxButtonEdit1->text().toStdString(), chosen);
    EXPECT_EQ(form.cxButtonEdit2->text().toStdString(), chosen);
}

TEST_F(MaintenanceTest, BackupHoldsTheRowsStillInTheWal)
{
    AddLogs(50);
    ASSERT_GT(QFileInfo(AppPath() + "Data.mdb-wal").size(), 0);
    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库备份成功！"});
    const QString name = DefaultBackupName();
    ASSERT_TRUE(QFileInfo::exists(name)) << name.toStdString();
    EXPECT_EQ(Integrity(name), "ok");
    EXPECT_EQ(Count(name), 50);
    // The same minute again replaces the first backup.
    AddLogs(5);
    msgs.clear();
    QTest::mouseClick(dlg.cxButton3, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库备份成功！"});
    EXPECT_EQ(Count(DefaultBackupName()), 55);
    EXPECT_EQ(QDir(BackupFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(MaintenanceTest, BackupRefusesTheLiveFileAndUnwritableFolders)
{
    const QString live = AppPath() + "Data.mdb";
    QTemporaryDir ro;
    QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = ::geteuid() == 0;
    struct Row {
        QString target;
        bool skip;
    };
    const Row rows[] = {{live, false}, {live + "-wal", false}, {live + "-shm", false},
                        {ro.filePath("x.MDB"), root}};
    for (const Row& r : rows) {
        if (r.skip)
            continue;
        msgs.clear();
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
    QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(MaintenanceTest, CompactionKeepsRowsOrSaysWhyNot)
{
    AddLogs(20);
    int reopened = 0;
    QObject holder;
    OnDatabaseReopened(&holder, [&] { ++reopened; });
    Tfrm_Data dlg;
    dlg.show();
    QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"数据库压缩成功！"});
    EXPECT_EQ(reopened, 1);
    QSqlQuery q(DM->MainCon);
    ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='row'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 20);
    q.finish();
    // Another connection on the file: the compaction cannot run and says so.
    msgs.clear();
    QSqlDatabase other = OpenDatabase(AppPath() + "Data.mdb", "other", false);
    QSqlQuery w(other);
    ASSERT_TRUE(w.exec("insert into TSysLog(FLogContent) values('held')"));
    QTest::mouseClick(dlg.cxButton1, Qt::LeftButton);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "数据库压缩失败：数据库正被其他程序使用，请关闭后再试。");
    EXPECT_EQ(msgs[0].type, mtError);
    EXPECT_EQ(reopened, 2);
    w.finish();
    other = QSqlDatabase();
    CloseDatabase("other");
    QSqlQuery again(DM->MainCon);
    EXPECT_TRUE(again.exec("select count(*) from TSysLog"));
}

// On a full disk the backup and the compaction both say so, and nothing is lost.
TEST_F(MaintenanceTest, AFullDiskIsSaidByBackupAndCompaction)
{
    AddLogs(20);
    DiskFullVfs disk(AppPath());
    struct Row {
        const char* name;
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
        EXPECT_GT(disk.Refused(), 0) << r.name;
        ASSERT_EQ(msgs.size(), 1u) << r.name;
        EXPECT_EQ(msgs[0].text, QString::fromUtf8(r.text)) << r.name;
        QSqlQuery q(DM->MainCon);
        ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='row'") && q.next()) << r.name;
        EXPECT_EQ(q.value(0).toInt(), 20) << r.name;
    }
    EXPECT_FALSE(QFileInfo::exists(AppPath() + "Temp.mdb"));
}

TEST_F(MaintenanceTest, RestoreRefusesBadFilesAndKeepsTheDatabase)
{
    AddLogs(3, "mine");
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    };
    QString foreign;
    {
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
    const QString cut = write("cut.mdb", full.left(full.size() / 2));
    struct Row {
        QString file;
        const char* text;  // start of the message
    };
    const Row rows[] = {
        {"", "请您选择要还原的数据库文件！"},
        {dir.filePath("backup.db"), "请您选择要还原的数据库文件！"},
        {dir.filePath("missing.mdb"), "无法读取数据库文件"},
        {write("random.mdb", QByteArray(8192, '\x33')), "无法读取数据库文件"},
        {foreign, "不是本系统的数据库文件"},
        {cut, ""},
    };
    for (const Row& r : rows) {
        msgs.clear();
        Tfrm_Data dlg;
        dlg.show();
        dlg.cxButtonEdit2->setText(r.file);
        QTest::mouseClick(dlg.cxButton4, Qt::LeftButton);
        ASSERT_EQ(msgs.size(), 1u) << r.file.toStdString();
        EXPECT_TRUE(msgs[0].text.startsWith(QString::fromUtf8(r.text))) << msgs[0].text.toStdString();
        EXPECT_NE(msgs[0].text.left(6), "数据库还原成功");
        EXPECT_FALSE(ProgramEndRequested());
        QSqlQuery q(DM->MainCon);
        ASSERT_TRUE(q.exec("select count(*) from TSysLog where FLogContent='mine'") && q.next()) << r.file.toStdString();
        EXPECT_EQ(q.value(0).toInt(), 3);
    }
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
    ASSERT_TRUE(BlockLockFile(lockFile, TLockFileBlock::Link));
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
        EXPECT_TRUE(msgs[0].text.startsWith(c.restore ? named : QStringLiteral("数据库压缩失败：") + named))
            << msgs[0].text.toStdString();
        EXPECT_EQ(msgs[0].type, mtError);
        EXPECT_FALSE(ProgramEndRequested());
        EXPECT_EQ(Count(AppPath() + "Data.mdb", "kept"), 4);
    }
    ClearLockFile(lockFile);
}

TEST_F(MaintenanceTest, LookupChecksAndFinds)
{
    {
        QSqlDatabase db = OpenDatabase(AppPath() + PhoneDbFileName, "mkphone", false);
        EnsurePhoneDbSchema(db);
        ExecSql(db, "insert into MobileInfo(segment,province,city) values('1380013',' 北京 ','北京 ')");
        db = QSqlDatabase();
        CloseDatabase("mkphone");
    }
    struct Row {
        const char* number;
        const char* message;
        const char* province;
    };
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
    EXPECT_EQ(dlg.cxTextEdit3->text(), "北京");
    // Only digits go in, typed or pasted.
    dlg.cxTextEdit1->clear();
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
    Tfrm_SignEntSet again;
    EXPECT_EQ(again.cxTextEdit1->text(), QString(60, QChar(0x7B7E)));
    EXPECT_TRUE(again.cxCheckBox1->isChecked());
}

TEST(AboutBox, LabelsAndHiddenEmptyValues)
{
    TMakerInfo maker{"http://www.vemra.example", "010-1", "", "维姆拉软件有限公司"};
    Tfrm_about dlg(maker);
    dlg.show();
    EXPECT_EQ(dlg.lblSysVer->text(), "软件版本：V3.0.2.68");
    EXPECT_EQ(dlg.lblCompanyURL->text(), "公司网址：http://www.vemra.example");
    EXPECT_EQ(dlg.lblCompanyTel->text(), "公司电话：010-1");
    EXPECT_FALSE(dlg.lblCompanyFax->isVisible());
    EXPECT_TRUE(dlg.lblCompanyName->text().contains("维姆拉软件有限公司"));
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
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_FALSE(dlg.DatabaseOpen());
        EXPECT_EQ(dlg.cxTextEdit2->text(), "");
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
        for (int i = 0; i < 100 && msgs.empty(); ++i)
            QTest::qWait(20);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].text.contains(QString::fromUtf8(r.says))) << msgs[0].text.toStdString();
        const QString full = QStringLiteral("shown %1x%2 of %1x%2").arg(dlg.sizeHint().width()).arg(dlg.sizeHint().height());
        EXPECT_EQ(onScreen.value(0).toStdString(), full.toStdString());
        dlg.close();
    }
}
