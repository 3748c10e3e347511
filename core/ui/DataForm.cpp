#include "core/ui/DataForm.h"

#include "core/DM.h"
#include "core/DataMaintenance.h"
#include "core/DatabaseLock.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>

namespace {
const QString kFilter = QStringLiteral("数据库文件（*.MDB）(*.MDB *.mdb)");
QString LiveFile() { return AppPath() + DataFileName; }

} // namespace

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
    for (QPushButton* b : {btnBrowseBackup, cxButton3, cxButton1, btnBrowseRestore, cxButton4, btnCancel})
        b->setAutoDefault(false);
    cxPageControl1->setCurrentIndex(0);
    connect(btnBrowseBackup, &QPushButton::clicked, this, [this] { browseBackup(); });
    connect(btnBrowseRestore, &QPushButton::clicked, this, [this] { browseRestore(); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { cxButton4Click(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_Data::browseBackup()
{
    Guarded("Tfrm_Data.cxButtonEdit1PropertiesButtonClick", [&] {
        MakeFolders(BackupFolder());
        const QString name = ChooseSaveFile(this, QStringLiteral("数据库备份"), kFilter, BackupFolder(),
                                           QFileInfo(DefaultBackupName()).fileName());
        if (!name.isEmpty())
            cxButtonEdit1->setText(name);
        cxButton3->setFocus();
    });
}

void Tfrm_Data::browseRestore()
{
    Guarded("Tfrm_Data.cxButtonEdit2PropertiesButtonClick", [&] {
        const QString name = ChooseOpenFile(this, QStringLiteral("数据库还原"), kFilter, BackupFolder());
        if (!name.isEmpty())
            cxButtonEdit2->setText(name);
    });
}

void Tfrm_Data::cxButton3Click()
{
    Guarded("Tfrm_Data.cxButton3Click", [&] {
        std::optional<THourglass> wait(std::in_place);
        QString target = cxButtonEdit1->text().trimmed();
        if (target.isEmpty())
            target = DefaultBackupName();
        QString why;
        const bool ok = BackupDatabase(LiveFile(), target, &why);
        wait.reset();
        if (ok)
            ShowMsg(QStringLiteral("数据库备份成功！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        else
            ShowMsg(why.isEmpty() ? QStringLiteral("数据库备份失败！") : why, QStringLiteral("提示"), mtWarning, mbOK, this);
    });
}

void Tfrm_Data::cxButton1Click()
{
    Guarded("Tfrm_Data.cxButton1Click", [&] {
        if (!DM)
            return;
        std::optional<THourglass> wait(std::in_place);
        QString why, said;
        bool ok = false;
        auto raised = [&](const std::exception& e) {
            ok = false;
            why = QString::fromUtf8(e.what());
            WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton1Click Error") + why);
        };
        DM->CloseConnections();
        try {
            ok = CompactDatabase(LiveFile(), &why, &said);
        } catch (const std::exception& e) {
            raised(e);
        }
        // Opened again whatever the compaction did: the open forms go on reading.
        bool reopened = true;
        QString lockText;
        try {
            DM->ReopenDatabases();
        } catch (const EDbLockError& e) {
            raised(e);
            WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton1Click Error") + e.Why());
            reopened = false;
            lockText = e.Message();
        } catch (const std::exception& e) {
            raised(e);
            reopened = false;
        }
        wait.reset();
        // The user reads Chinese; the driver's words are in the error log already.
        QString shown;
        if (!lockText.isEmpty())
            shown = lockText;
        else if (!reopened)
            shown = DatabaseOpenFailedText(LiveFile());
        else if (why.contains(QLatin1String("in use")))
            shown = QStringLiteral("数据库压缩失败：数据库正被其他程序使用，请关闭后再试。");
        else if (!said.isEmpty())
            shown = QStringLiteral("数据库压缩失败：") + said;
        else
            shown = QStringLiteral("数据库压缩失败！原因已写入错误日志。");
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
        if (name.isEmpty() || !IsRestoreName(name)) {
            ShowMsg(QStringLiteral("请您选择要还原的数据库文件！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        if (!DM)
            return;
        std::optional<THourglass> wait(std::in_place);
        QString why;
        // The checked copy is made while everything still runs: a bad file changes nothing.
        const QString copy = PrepareRestore(name, &why);
        bool ok = !copy.isEmpty();
        if (ok) {
            DM->CloseConnections();
            ok = SwapInRestore(copy, LiveFile(), &why);
            try {
                DM->ReopenDatabases();
            } catch (const EDbLockError& e) {
                ok = false;
                why = e.Message();
                WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton4Click Error") + e.Why());
            } catch (const std::exception& e) {
                ok = false;
                why = QString::fromUtf8(e.what());
            }
        }
        wait.reset();
        if (!ok) {
            WriteErrorLog(QStringLiteral("Tfrm_Data.cxButton4Click Error") + why);
            ShowMsg(why, QStringLiteral("提示"), mtError, mbOK, this);
            return;
        }
        ShowMsg(QStringLiteral("数据库还原成功！请重新登录") + ProductName + QStringLiteral("！"), QStringLiteral("提示"),
                mtInformation, mbOK, this);
        RequestProgramEnd();
        reject();
    });
}

bool ShowDataForm()
{
    Tfrm_Data dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
