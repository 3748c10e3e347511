#include "core/ui/UpdateUnit.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/MultipartDownload.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "platform/FileModes.h"
#include "platform/HttpClient.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

QString TfrmUpdateUnit::ProgramFile;

namespace {
enum Column { ColName, ColSize, ColDate, ColRemark, ColStatus, ColUrl };
const QString kFileFormat = QStringLiteral("当前下载文件进度：%s");
const QString kReady = QStringLiteral("就绪...");

QString ProgramPath()
{
    return TfrmUpdateUnit::ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : TfrmUpdateUnit::ProgramFile;
}

THttpProxy ClientProxy() { return SmsApi ? HttpProxyOf(*SmsApi) : THttpProxy{}; }
int ClientTimeout() { return SmsApi ? SmsApi->ReadTimeout : 60000; }
} // namespace

TfrmUpdateUnit::TfrmUpdateUnit(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmUpdateUnit"));
    setWindowTitle(QStringLiteral("自动升级"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    resize(620, 360);
    auto* v = new QVBoxLayout(this);
    lvDownFileLst = new QTreeWidget(this);
    lvDownFileLst->setObjectName(QStringLiteral("lvDownFileLst"));
    lvDownFileLst->setRootIsDecorated(false);
    lvDownFileLst->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("发布时间"),
                                    QStringLiteral("说明"), QStringLiteral("状态"), QStringLiteral("URL")});
    v->addWidget(lvDownFileLst, 1);
    pnlDisplay = new QLabel(kReady, this);
    pnlDisplay->setObjectName(QStringLiteral("pnlDisplay"));
    v->addWidget(pnlDisplay);
    lblFileDisplay = new QLabel(FillSlots(kFileFormat, {QString()}), this);
    lblFileDisplay->setObjectName(QStringLiteral("lblFileDisplay"));
    lblFileDisplay->setToolTip(kFileFormat);
    v->addWidget(lblFileDisplay);
    GaugeDownFile = new QProgressBar(this);
    GaugeDownFile->setObjectName(QStringLiteral("GaugeDownFile"));
    GaugeDownFile->setRange(0, 100);
    GaugeDownFile->setValue(0);
    GaugeDownFile->setTextVisible(true);
    GaugeDownFile->setFormat(QString());
    v->addWidget(GaugeDownFile);
    v->addWidget(new QLabel(QStringLiteral("总体下载进度："), this));
    GaugeDownAll = new QProgressBar(this);
    GaugeDownAll->setObjectName(QStringLiteral("GaugeDownAll"));
    GaugeDownAll->setRange(0, 1);
    GaugeDownAll->setValue(0);
    v->addWidget(GaugeDownAll);
    auto* row = new QHBoxLayout;
    btnCheck = new QPushButton(QStringLiteral("检测(&C)"), this);
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnDown = new QPushButton(QStringLiteral("下载(&D)"), this);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    btnDown->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("关闭(&X)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnCheck, btnDown, btnCancel})
        b->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(btnCheck);
    row->addWidget(btnDown);
    row->addWidget(btnCancel);
    v->addLayout(row);
    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        if (timerRan_)
            return;
        timerRan_ = true;
        btnCheckClick();
    });
    connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TfrmUpdateUnit::~TfrmUpdateUnit()
{
    // The download loop ends before the window goes.
    if (downloader_)
        downloader_->Abort();
}

void TfrmUpdateUnit::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    place();
    if (!timerRan_)
        Timer1->start();
}

void TfrmUpdateUnit::place()
{
    if (QScreen* s = screen()) {
        const QRect r = s->geometry();
        move(r.width() - frameGeometry().width(), r.height() - frameGeometry().height() - 30);
    }
}

void TfrmUpdateUnit::closeEvent(QCloseEvent* e)
{
    if (downloader_)
        downloader_->Abort();
    Tfrm_Basic::closeEvent(e);
}

bool TfrmUpdateUnit::DownloadFile(const QString& url, const QString& target)
{
    THourglass wait;
    HttpClient http;
    http.ReadTimeout = ClientTimeout();
    // A list of files is a few kilobytes; a reply far beyond that is not one.
    http.MaxBodyBytes = 4 * 1024 * 1024;
    SetHttpProxy(http, ClientProxy());
    const HttpResponse r = http.Get(url);
    bool ok = r.success();
    if (ok) {
        QString why;
        ok = MakeFolders(QFileInfo(target).absolutePath()) && WriteFileWhole(target, r.body, &why);
        if (!ok)
            WriteErrorLog(QStringLiteral("TfrmUpdateUnit.DownloadFile Error ") + why);
    }
    GaugeDownFile->setValue(0);
    if (!ok)
        ShowMsg(target + QStringLiteral("  文件下载失败！"), QStringLiteral("提示"), mtWarning, mbOK, this);
    return ok;
}

void TfrmUpdateUnit::addRow(const TUpdateEntry& e)
{
    auto* item = new QTreeWidgetItem(lvDownFileLst, {e.Name, e.Size, e.DateText, e.Remark, e.Status, e.Url});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ColName, Qt::Checked);
    // The hidden sixth value: the program's own file name on its row.
    item->setData(ColName, Qt::UserRole, e.IsProgram ? ExeName : QString());
}

void TfrmUpdateUnit::btnCheckClick()
{
    Guarded("TfrmUpdateUnit.btnCheckClick", [&] {
        pnlDisplay->setText(QStringLiteral("检测升级文件..."));
        btnCheck->setEnabled(false);
        const QString list = AppPath() + UpdateListFileName;
        if (!DownloadFile(LoginState().UpdateUrl, list)) {
            pnlDisplay->setText(QStringLiteral("检测升级文件失败!"));
            btnCheck->setEnabled(true);
            RemoveFileRetrying(list);
            emit CheckDone();
            return;
        }
        pnlDisplay->setText(QStringLiteral("分析升级文件..."));
        lvDownFileLst->clear();
        entries_ = ReadUpdateList(list, AppPath(), ProgramPath());
        RemoveFileRetrying(list);
        for (const TUpdateEntry& e : entries_)
            addRow(e);
        pnlDisplay->setText(kReady);
        btnCheck->setEnabled(true);
        emit CheckDone();
        if (!entries_.isEmpty()) {
            btnDown->setEnabled(true);
            btnDownClick();
        } else {
            btnCancelClick();
        }
    });
}

void TfrmUpdateUnit::btnDownClick()
{
    Guarded("TfrmUpdateUnit.btnDownClick", [&] {
        if (Downloading())
            return;
        pnlDisplay->setText(QStringLiteral("正在下载升级文件..."));
        btnCheck->setEnabled(false);
        btnDown->setEnabled(false);
        GaugeDownAll->setRange(0, qMax(1, lvDownFileLst->topLevelItemCount()));
        GaugeDownAll->setValue(0);
        for (int i = 0; i < entries_.size() && i < lvDownFileLst->topLevelItemCount(); ++i)
            entries_[i].Checked = lvDownFileLst->topLevelItem(i)->checkState(ColName) == Qt::Checked;
        auto* dl = new TUpdateDownloader(entries_, AppPath(), this);
        dl->Proxy = ClientProxy();
        dl->ReadTimeout = ClientTimeout();
        downloader_ = dl;
        connect(dl, &TUpdateDownloader::RowStarted, this, [this](int row) {
            QTreeWidgetItem* item = lvDownFileLst->topLevelItem(row);
            item->setText(ColStatus, QStringLiteral("下载中"));
            lblFileDisplay->setText(FillSlots(kFileFormat, {item->text(ColName)}));
            GaugeDownFile->setRange(0, 100);
            GaugeDownFile->setValue(0);
        });
        connect(dl, &TUpdateDownloader::Progress, this, [this](qint64 got, qint64 total, double secs) {
            GaugeDownFile->setFormat(DownloadStatsText(got, total, secs, 6));
            GaugeDownFile->setValue(total > 0 ? int(100 * got / total) : 0);
        });
        connect(dl, &TUpdateDownloader::RowFinished, this, [this, dl](int row, bool ok) {
            lvDownFileLst->topLevelItem(row)->setText(ColStatus, dl->Entries()[row].Status);
            // Every other row advances the gauge, a failed one too; the program's only once it arrived.
            if (ok || !dl->Entries()[row].IsProgram)
                GaugeDownAll->setValue(GaugeDownAll->value() + 1);
        });
        connect(dl, &TUpdateDownloader::Finished, this, [this] { downloadFinished(); });
        dl->Start();
    });
}

void TfrmUpdateUnit::downloadFinished()
{
    Guarded("TfrmUpdateUnit.btnDownClick", [&] {
        TUpdateDownloader* dl = downloader_;
        if (!dl || dl->Aborted()) {
            emit DownloadDone();
            return;
        }
        if (const int failed = dl->FailedCount()) {
            QStringList why;
            for (const TUpdateEntry& e : dl->Entries())
                if (e.Checked && !e.Reason.isEmpty())
                    why << e.Name + QStringLiteral("：") + e.Reason;
            // Nothing arrived: the download failed, it did not complete.
            const QString head = failed == dl->CheckedCount()
                                     ? QStringLiteral("下载升级文件失败，%1个文件均未能下载！").arg(failed)
                                     : QStringLiteral("下载升级文件完成，其中%1个文件下载失败！").arg(failed);
            ShowMsg(head + QLatin1Char('\n') +
                        why.join(QLatin1Char('\n')),
                    QStringLiteral("提示"), mtWarning, mbOK, this);
        } else {
            ShowMsg(QStringLiteral("下载升级文件完成！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        }
        GaugeDownAll->setValue(0);
        pnlDisplay->setText(kReady);
        const QString program = dl->ProgramDownload();
        if (!program.isEmpty()) {
            QTreeWidgetItem* item = lvDownFileLst->topLevelItem(dl->ProgramRow());
            const TUpdateEntry& e = dl->Entries()[dl->ProgramRow()];
            if (ShowMsg(QStringLiteral("主程序更新，需要退出，请重新启动。"), QStringLiteral("提示"), mtInformation,
                        mbOKCancel, this) != mrOk) {
                QFile::remove(program);
                item->setText(ColStatus, QStringLiteral("未更新：已取消"));
            } else if (!ReplaceExeByBatch(program, ProgramPath(), QFileInfo(program).size())) {
                QFile::remove(program);
                item->setText(ColStatus, QStringLiteral("失败：无法替换主程序"));
            } else {
                RecordInstalled(e.Name, e.DateText.trimmed().isEmpty() ? e.Date.toString(Qt::ISODate) : e.DateText);
                item->setText(ColStatus, QStringLiteral("完成"));
                RequestProgramEnd();
            }
        }
        btnCheck->setEnabled(true);
        btnDown->setEnabled(true);
        emit DownloadDone();
        accept();
    });
}

void TfrmUpdateUnit::btnCancelClick()
{
    Guarded("TfrmUpdateUnit.btnCancelClick", [&] {
        if (downloader_) {
            try {
                downloader_->Abort();
            } catch (const std::exception& e) {
                WriteErrorLog(QStringLiteral("TfrmUpdateUnit.btnCancelClick Error ") + QString::fromUtf8(e.what()));
            }
        }
        reject();
    });
}

bool ShowUpdate(int mode)
{
    Q_UNUSED(mode);
    TfrmUpdateUnit dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
