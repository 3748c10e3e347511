/*
 * Builds the dialog that backs up, compacts and restores the live database, with one tab for
 * backup and compaction and one for restore. Each action runs inside a TMaintenanceRun, which
 * disables the dialog, holds a TMainDatabaseAway, shows an hourglass and a notice that counts
 * seconds, and hands a pump callback to the long operation so windows repaint. Compaction and
 * restore close the data module's connections first, and TryReopen opens them again afterwards. If
 * reopening fails, reopenOrEnd keeps asking until it works or the program ends. A successful
 * restore ends the program so the user logs in again.
 */
#include "core/ui/DataForm.h"

#include "core/DM.h"
#include "core/DataMaintenance.h"
#include "core/DatabaseLock.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/StartWait.h"
#include "core/ui/ShowMsg.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace {
// Shared by both browse dialogs; it lists names ending in either .MDB or .mdb.
const QString kFilter = QStringLiteral("数据库文件（*.MDB）(*.MDB *.mdb)");
// The path of the database the program has open, given to every backup, compaction and restore
// below.
QString LiveFile() { return AppPath() + DataFileName; }

} // namespace

// The backup tab is index 0 and the restore tab is index 1.
Tfrm_Data::Tfrm_Data(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_Data"));
    setWindowTitle(QStringLiteral("数据库备份/压缩/还原"));
    auto* v = new QVBoxLayout(this);
    cxPageControl1 = new QTabWidget(this);
    auto* backup = new QWidget(cxPageControl1);
    auto* bg = new QGridLayout(backup);
    cxButtonEdit1 = new QLineEdit(backup);
    btnBrowseBackup = new QPushButton(QStringLiteral("..."), backup);
    cxButton3 = new QPushButton(QStringLiteral("备份数据库"), backup);
    cxButton1 = new QPushButton(QStringLiteral("压缩数据库"), backup);
    bg->addWidget(new QLabel(QStringLiteral("数据库备份目录"), backup), 0, 0);
    bg->addWidget(cxButtonEdit1, 0, 1);
    bg->addWidget(btnBrowseBackup, 0, 2);
    auto* brow = new QHBoxLayout;
    brow->addStretch(1);
    brow->addWidget(cxButton3);
    brow->addWidget(cxButton1);
    bg->addLayout(brow, 1, 0, 1, 3);
    bg->addWidget(new QLabel(QStringLiteral("说明：默认数据库备份目录为安装目录下DataBak文件夹下"), backup), 2, 0, 1, 3);
    cxPageControl1->addTab(backup, QStringLiteral(" 备份 "));
    auto* restore = new QWidget(cxPageControl1);
    auto* rg = new QGridLayout(restore);
    cxButtonEdit2 = new QLineEdit(restore);
    btnBrowseRestore = new QPushButton(QStringLiteral("..."), restore);
    cxButton4 = new QPushButton(QStringLiteral("还原数据库"), restore);
    rg->addWidget(new QLabel(QStringLiteral("数据库还原文件"), restore), 0, 0);
    rg->addWidget(cxButtonEdit2, 0, 1);
    rg->addWidget(btnBrowseRestore, 0, 2);
    rg->addWidget(cxButton4, 1, 2);
    cxPageControl1->addTab(restore, QStringLiteral(" 还原 "));
    v->addWidget(cxPageControl1);
    auto* row = new QHBoxLayout;
    btnCancel = new QPushButton(QStringLiteral("关闭[&C]"), this);
    row->addStretch(1);
    row->addWidget(btnCancel);
    v->addLayout(row);
    // Push buttons in a QDialog default to auto-default, so Enter in a path field would otherwise
    // click one of them.
    for (QPushButton* b : {btnBrowseBackup, cxButton3, cxButton1, btnBrowseRestore, cxButton4, btnCancel})
        b->setAutoDefault(false);
    cxPageControl1->setCurrentIndex(0);
    connect(btnBrowseBackup, &QPushButton::clicked, this, [this] { browseBackup(); });
    connect(btnBrowseRestore, &QPushButton::clicked, this, [this] { browseRestore(); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { cxButton4Click(); });
    // Closing rejects, so ShowDataForm returns false on this path.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_Data::browseBackup()
{
    Guarded("Tfrm_Data.cxButtonEdit1PropertiesButtonClick", [&] {
        // The folder is created first so the dialog can open in it; FileDialogs falls back to the
        // last or home folder when it does not exist.
        MakeFolders(BackupFolder());
        // Only the file-name part of DefaultBackupName is proposed; the folder comes from
        // BackupFolder.
        const QString name = ChooseSaveFile(this, QStringLiteral("数据库备份"), kFilter, BackupFolder(),
                                           QFileInfo(DefaultBackupName()).fileName());
        // A cancelled or refused choice returns empty and leaves the earlier text in place.
        if (!name.isEmpty())
            cxButtonEdit1->setText(name);
        cxButton3->setFocus();
    });
}

void Tfrm_Data::browseRestore()
{
    Guarded("Tfrm_Data.cxButtonEdit2PropertiesButtonClick", [&] {
        // Nothing is created here: a missing backup folder makes the dialog open in the last-used
        // or home folder.
        const QString name = ChooseOpenFile(this, QStringLiteral("数据库还原"), kFilter, BackupFolder());
        if (!name.isEmpty())
            cxButtonEdit2->setText(name);
    });
}

namespace {
// A backup, compaction or restore: the dialog takes no clicks, the jobs that use the
// database wait, and a notice says what runs and for how long while the windows paint.
class TMaintenanceRun {
public:
    // dialog_, away_ and hourglass_ are constructed, in declaration order, before the body
    // disables the dialog and shows the notice.
    TMaintenanceRun(QWidget* dialog, const QString& what) : dialog_(dialog)
    {
        dialog_->setEnabled(false);
        notice_.emplace();
        Say(what);
    }
    ~TMaintenanceRun()
    {
        End();
        // The QPointer is null if the dialog was destroyed meanwhile, and then nothing is
        // re-enabled. Members are destroyed after this body, so away_ is released only after the
        // dialog is enabled again.
        if (dialog_)
            dialog_->setEnabled(true);
    }
    TMaintenanceRun(const TMaintenanceRun&) = delete;
    TMaintenanceRun& operator=(const TMaintenanceRun&) = delete;

    // Restarts the clock and forgets the shown second, so the new text appears at once without a
    // seconds count. After End, notice_ is empty and nothing is shown.
    void Say(const QString& what)
    {
        what_ = what;
        clock_.start();
        shownSecond_ = -1;
        tick();
    }
    // Runs between the steps of the long statements.
    std::function<void()> Pump()
    {
        // Captures this: callers must use it only while the run object lives, which is inside each
        // action's block scope.
        return [this] {
            tick();
            PaintWhileBusy();
        };
    }
    // Before a message box: the notice and the hourglass go, the jobs still wait.
    void End()
    {
        // The run object stays alive after this, so jobs that use the database keep waiting until
        // it leaves scope.
        notice_.reset();
        hourglass_.reset();
    }

private:
    void tick()
    {
        if (!notice_)
            return;
        // Whole seconds, truncated: 3400 ms gives 3, so the notice reads what_ followed by
        // "（已用3秒）". Calls within the same second change nothing.
        const int second = int(clock_.elapsed() / 1000);
        if (second == shownSecond_)
            return;
        shownSecond_ = second;
        notice_->Say(second == 0 ? what_ : what_ + QStringLiteral("（已用%1秒）").arg(second));
    }
    QPointer<QWidget> dialog_;
    TMainDatabaseAway away_;
    std::optional<THourglass> hourglass_{std::in_place};
    std::optional<TStartWait> notice_;
    QString what_;
    QElapsedTimer clock_;
    int shownSecond_ = -1;
};

// Whether the disk of the data folder is as good as full (what stops a database from opening).
bool DiskFull()
{
    // A negative result counts as unknown and never as full. The threshold is 1 << 20 = 1,048,576
    // bytes.
    const qint64 free = DatabaseDiskFreeBytes(AppPath());
    return free >= 0 && free < (qint64(1) << 20);
}

// On a full disk, both the reason and the advice are replaced; the path is shown with the
// platform's separators.
QString ReopenFailedText(const QString& reason)
{
    const bool full = DiskFull();
    return QStringLiteral("无法重新打开数据库文件：%1\n原因：%2\n数据库文件仍在原处，其中的记录没有丢失。\n"
                          "请%3后点【确定】重试；点【取消】将退出程序，下次启动时再打开数据库。")
        .arg(QDir::toNativeSeparators(LiveFile()), full ? QStringLiteral("磁盘已满。") : reason,
             full ? QStringLiteral("释放磁盘空间") : QStringLiteral("排除上述问题"));
}

// One try at opening both connections again; the user's reason when they would not.
bool TryReopen(QString* why)
{
    // Each handler fills *why with text meant for the user and logs the detail. Exceptions that
    // are not std::exception leave this function uncaught.
    try {
        DM->ReopenDatabases();
        return true;
    } catch (const EDbLockError& e) {
        *why = e.Message();
        WriteErrorLog(QStringLiteral("Tfrm_Data.ReopenDatabases Error ") + e.Why());
    } catch (const EDbHeldError& e) {
        *why = DatabaseBusyAtStartText(LiveFile());
        WriteErrorLog(QStringLiteral("Tfrm_Data.ReopenDatabases Error ") + e.Message());
    } catch (const EDbError& e) {
        // The opening's own texts are the user's; a statement's are the driver's words.
        const bool users = std::any_of(e.Message().begin(), e.Message().end(), [](QChar c) { return c.unicode() >= 0x2E80; });
        *why = users ? e.Message() : QStringLiteral("数据库操作失败。");
        WriteErrorLog(QStringLiteral("Tfrm_Data.ReopenDatabases Error ") + e.Message());
    } catch (const std::exception& e) {
        *why = QStringLiteral("数据库操作失败。");
        WriteErrorLog(QStringLiteral("Tfrm_Data.ReopenDatabases Error ") + QString::fromUtf8(e.what()));
    }
    return false;
}
} // namespace

// why is taken by value because TryReopen overwrites it each round, so every box shows the latest
// reason.
bool Tfrm_Data::reopenOrEnd(QString why)
{
    // The program never goes on with its database closed: the user tries again once
    // the reason is gone, or the program ends with nothing written since.
    for (;;) {
        if (ShowMsg(ReopenFailedText(why), QStringLiteral("提示"), mtError, mbOKCancel, this) != mrOk) {
            // The database is marked lost before the end is requested, and the dialog is closed
            // through reject.
            SetMainDatabaseLost();
            RequestProgramEnd();
            reject();
            return false;
        }
        if (TryReopen(&why))
            return true;
    }
}

void Tfrm_Data::cxButton3Click()
{
    Guarded("Tfrm_Data.cxButton3Click", [&] {
        // An empty or all-blank path falls back to the default backup name.
        QString target = cxButtonEdit1->text().trimmed();
        if (target.isEmpty())
            target = DefaultBackupName();
        QString why;
        bool ok = false;
        {
            // The block scope destroys the run before any message box, so the box appears with the
            // dialog enabled and the notice gone.
            TMaintenanceRun run(this, QStringLiteral("正在备份数据库，请稍候……"));
            ok = BackupDatabase(LiveFile(), target, &why, run.Pump());
        }
        if (ok)
            ShowMsg(QStringLiteral("数据库备份成功！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        else
            ShowMsg(why.isEmpty() ? QStringLiteral("数据库备份失败！") : why, QStringLiteral("提示"), mtWarning, mbOK, this);
    });
}

void Tfrm_Data::cxButton1Click()
{
    Guarded("Tfrm_Data.cxButton1Click", [&] {
        // Without the data module there are no connections to close or reopen, so the click does
        // nothing.
        if (!DM)
            return;
        // A compaction that has no room for its copy closes nothing.
        const QString room = CompactionRoomRefusal(LiveFile());
        if (!room.isEmpty()) {
            ShowMsg(QStringLiteral("数据库压缩失败：") + room, QStringLiteral("提示"), mtError, mbOK, this);
            return;
        }
        QString why, said, reopenWhy;
        bool ok = false, reopened = false;
        {
            TMaintenanceRun run(this, QStringLiteral("正在压缩数据库，请稍候……"));
            DM->CloseConnections();
            try {
                // Only std::exception is caught here. Its text goes into why, which is tested for
                // "in use" below.
                ok = CompactDatabase(LiveFile(), &why, &said, run.Pump());
            } catch (const std::exception& e) {
                why = QString::fromUtf8(e.what());
                WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton1Click Error") + why);
            }
            // Opened again whatever the compaction did: the open forms go on reading.
            reopened = TryReopen(&reopenWhy);
            // The notice and hourglass are removed before reopenOrEnd may show its box.
            run.End();
            // False means the program is ending and the dialog is already closed, so no compaction
            // result is shown.
            if (!reopened && !reopenOrEnd(reopenWhy))
                return;
        }
        // The user reads Chinese; the driver's words are in the error log already.
        QString shown;
        // The driver's "in use" text takes precedence over said; with neither, the user is sent to
        // the error log.
        if (why.contains(QLatin1String("in use")))
            shown = QStringLiteral("数据库压缩失败：数据库正被其他程序使用，请关闭后再试。");
        else if (!said.isEmpty())
            shown = QStringLiteral("数据库压缩失败：") + said;
        else
            shown = QStringLiteral("数据库压缩失败！原因已写入错误日志。");
        // shown is built on every path but used only on failure.
        if (ok)
            ShowMsg(QStringLiteral("数据库压缩成功！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        else
            ShowMsg(shown, QStringLiteral("提示"), mtError, mbOK, this);
    });
}

void Tfrm_Data::cxButton4Click()
{
    Guarded("Tfrm_Data.cxButton4Click", [&] {
        const QString name = cxButtonEdit2->text().trimmed();
        // Both an empty path and a name IsRestoreName rejects get the same prompt.
        if (name.isEmpty() || !IsRestoreName(name)) {
            ShowMsg(QStringLiteral("请您选择要还原的数据库文件！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        if (!DM)
            return;
        QString why, kept;
        QStringList dropped;
        bool swapped = false;
        {
            TMaintenanceRun run(this, QStringLiteral("正在检查要还原的数据库文件，请稍候……"));
            // Every check runs on a copy while everything still runs: a file refused changes nothing.
            const QString copy = PrepareRestore(name, &why, &dropped, run.Pump());
            if (copy.isEmpty()) {
                run.End();
                WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton4Click Error") + why);
                ShowMsg(why + QStringLiteral("\n当前的数据库没有改动。"), QStringLiteral("提示"), mtError, mbOK, this);
                return;
            }
            // Changes the text and restarts the seconds count for the swap step.
            run.Say(QStringLiteral("正在还原数据库，请稍候……"));
            DM->CloseConnections();
            // kept is what UndoRestore needs to put the user's file back; if it is empty, no undo
            // is possible.
            swapped = SwapInRestore(copy, LiveFile(), &why, &kept);
            QString reopenWhy;
            bool reopened = TryReopen(&reopenWhy);
            // Runs only when the restored file is in place but will not open; a failed swap leaves
            // the original file.
            if (!reopened && swapped) {
                // The restored file will not open here: the user's own goes back.
                QString undoWhy;
                const bool undone = !kept.isEmpty() && UndoRestore(LiveFile(), kept, &undoWhy);
                // Cleared even after a good undo, so the code below reports why instead of
                // success.
                swapped = false;
                why = QStringLiteral("还原的数据库无法打开：") + reopenWhy + QLatin1Char('\n') +
                      (undone ? QStringLiteral("原数据库文件已放回原处。") : undoWhy);
                // The reopen is retried only after a successful undo. Otherwise reopenOrEnd
                // receives the reason the restored file failed.
                reopened = undone && TryReopen(&reopenWhy);
            }
            run.End();
            if (!reopened && !reopenOrEnd(reopenWhy))
                return;
        }
        // This path covers a refused swap and an undone restore; in both cases the connections are
        // open again.
        if (!swapped) {
            WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton4Click Error") + why);
            ShowMsg(why, QStringLiteral("提示"), mtError, mbOK, this);
            return;
        }
        QString text = QStringLiteral("数据库还原成功！请重新登录") + ProductName + QStringLiteral("！");
        // Removed object names are joined with "、", for example "甲、乙".
        if (!dropped.isEmpty())
            text += QStringLiteral("\n备份文件中不属于本程序的数据库对象已删除：") + dropped.join(QStringLiteral("、")) +
                    QStringLiteral("。");
        ShowMsg(text, QStringLiteral("提示"), mtInformation, mbOK, this);
        // The end is requested before the dialog closes, so the user logs in again to the restored
        // data.
        RequestProgramEnd();
        reject();
    });
}

bool ShowDataForm()
{
    Tfrm_Data dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
