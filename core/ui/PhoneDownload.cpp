#include "core/ui/PhoneDownload.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/MultipartDownload.h"
#include "core/PhoneDbUpdate.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

Tfrm_PhoneDownload::Tfrm_PhoneDownload(int kind, QWidget* parent) : Tfrm_Basic(parent), kind_(kind)
{
    setObjectName(QStringLiteral("frm_PhoneDownload"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(420, 70);
    auto* v = new QVBoxLayout(this);
    lblDisplay = new QLabel(QStringLiteral("正在下载手机归属地数据......"), this);
    lblDisplay->setObjectName(QStringLiteral("lblDisplay"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat(QString());
    v->addWidget(lblDisplay);
    v->addWidget(ProgressBar1);
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

Tfrm_PhoneDownload::~Tfrm_PhoneDownload()
{
    if (download_)
        download_->Abort();
    if (!tmp_.isEmpty())
        QFile::remove(tmp_);
}

void Tfrm_PhoneDownload::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    Timer1->start();
}

void Tfrm_PhoneDownload::Timer1Timer()
{
    const bool ok = Guarded("Tfrm_PhoneDownload.Timer1Timer", [&] {
        QCoreApplication::processEvents();
        if (kind_ != 1) {
            reject();
            return;
        }
        auto* dl = new TMultipartDownload(this);
        if (SmsApi)
            dl->Proxy = HttpProxyOf(*SmsApi);
        dl->MaxSize = PhoneDbMaxBytes;
        download_ = dl;
        connect(dl, &TMultipartDownload::Progress, this, [this, dl](qint64 got, qint64 total) {
            ProgressBar1->setFormat(DownloadStatsText(got, total, dl->ElapsedSeconds(), 2));
            ProgressBar1->setValue(total > 0 ? int(100 * got / total) : 0);
        });
        connect(dl, &TMultipartDownload::Finished, this, [this](bool ok) { finished(ok); });
        tmp_ = AppPath() + PhoneDbFileName + QStringLiteral(".tmp");
        dl->Start(PhoneDbUrl(), 1, tmp_);
    });
    if (!ok)
        reject();
}

namespace {

// The user reads our own Chinese reasons; a transfer library's English text goes to the log only.
bool HasChinese(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

QString ShownReason(const QString& why)
{
    const qsizetype colon = why.indexOf(u'：');
    if (colon > 0 && HasChinese(why.left(colon)) && !HasChinese(why.mid(colon + 1)))
        return why.left(colon) + u'。';
    if (HasChinese(why))
        return why;
    return QStringLiteral("无法从下载服务器取得文件，请检查网络连接和网络设置。");
}

} // namespace

void Tfrm_PhoneDownload::finished(bool ok)
{
    QString why = download_ ? download_->ErrorText() : QString();
    const QString detail = download_ ? download_->ErrorDetail() : QString();
    if (ok)
        ok = InstallPhoneDb(tmp_, AppPath() + PhoneDbFileName, &why);
    QFile::remove(tmp_);
    tmp_.clear();
    if (!ok) {
        WriteErrorLog(QStringLiteral("Tfrm_PhoneDownload.Timer1Timer 更新手机归属地失败 Error ") + why +
                      (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
        ShowMsg(QStringLiteral("更新手机归属地失败！") + ShownReason(why), QStringLiteral("提示"), mtError, mbOK, this);
        reject();
        return;
    }
    downloaded_ = true;
    accept();
}

bool ShowPhoneDownload(int kind)
{
    Tfrm_PhoneDownload dlg(kind);
    return ExecDialog(dlg) == QDialog::Accepted;
}
