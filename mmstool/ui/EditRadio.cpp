#include "mmstool/ui/EditRadio.h"

#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecorder.h"
#include "mmstool/ui/MmsUi.h"
#include "platform/FileModes.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>
#include <stdexcept>

namespace Zimbrel {

namespace {
const QString kError = QStringLiteral("错误");
const QString kRecordFormat = QStringLiteral("当前录音长度：%1秒。");
const QString kPlayFormat = QStringLiteral("当前播放时间：%1秒。");

class TQtSoundInput : public TSoundInput {
public:
    explicit TQtSoundInput(const QAudioDevice& device) : device_(device) {}
    bool Start(QIODevice* into, QString* error) override
    {
        QAudioFormat f;
        f.setSampleRate(WavRate);
        f.setChannelCount(WavChannels);
        f.setSampleFormat(QAudioFormat::UInt8);
        if (device_.isNull() || !device_.isFormatSupported(f)) {
            *error = NoRecordingDeviceText;
            return false;
        }
        source_ = std::make_unique<QAudioSource>(device_, f);
        connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State s) {
            if (s == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
                emit Failed(NoRecordingDeviceText);
        });
        source_->start(into);
        if (source_->error() != QAudio::NoError || source_->state() == QAudio::StoppedState) {
            source_.reset();
            *error = NoRecordingDeviceText;
            return false;
        }
        return true;
    }
    void Stop() override
    {
        if (!source_)
            return;
        // What the device still holds reaches the file before it is closed.
        source_->disconnect(this);
        source_->stop();
        source_.reset();
    }

private:
    QAudioDevice device_;
    std::unique_ptr<QAudioSource> source_;
};

class TQtSoundOutput : public TSoundOutput {
public:
    explicit TQtSoundOutput(const QAudioDevice& device) : device_(device) {}
    bool Play(const QString& wavPath, QString* error) override
    {
        if (device_.isNull()) {
            *error = QStringLiteral("没有找到可用的放音设备。");
            return false;
        }
        file_.setFileName(wavPath);
        const QByteArray h = file_.open(QIODevice::ReadOnly) ? file_.read(WavHeaderSize) : QByteArray();
        if (h.size() < WavHeaderSize || !h.startsWith("RIFF")) {
            *error = QStringLiteral("无法打开声音文件：") + wavPath;
            file_.close();
            return false;
        }
        QAudioFormat f;
        f.setChannelCount(qFromLittleEndian<quint16>(h.constData() + 22));
        f.setSampleRate(int(qFromLittleEndian<quint32>(h.constData() + 24)));
        const int bits = qFromLittleEndian<quint16>(h.constData() + 34);
        f.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : bits == 16 ? QAudioFormat::Int16 : QAudioFormat::Unknown);
        if (!f.isValid() || !device_.isFormatSupported(f)) {
            *error = QStringLiteral("放音设备不支持该声音格式。");
            file_.close();
            return false;
        }
        sink_ = std::make_unique<QAudioSink>(device_, f);
        connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State s) {
            if (s == QAudio::IdleState || (s == QAudio::StoppedState && sink_ && sink_->error() != QAudio::NoError))
                emit Finished();
        });
        sink_->start(&file_);
        if (sink_->error() != QAudio::NoError) {
            sink_.reset();
            file_.close();
            *error = QStringLiteral("放音设备无法打开。");
            return false;
        }
        return true;
    }
    void Stop() override
    {
        if (sink_) {
            sink_->disconnect(this);
            sink_->stop();
            sink_.reset();
        }
        file_.close();
    }

private:
    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QFile file_;
};

std::unique_ptr<TSoundInput> newInput()
{
    if (RecorderDevices().Input)
        return RecorderDevices().Input();
    return MakeQtSoundInput(QMediaDevices::defaultAudioInput());
}

std::unique_ptr<TSoundOutput> newOutput()
{
    if (RecorderDevices().Output)
        return RecorderDevices().Output();
    return MakeQtSoundOutput(QMediaDevices::defaultAudioOutput());
}
} // namespace

std::unique_ptr<TSoundInput> MakeQtSoundInput(const QAudioDevice& device)
{
    return std::make_unique<TQtSoundInput>(device);
}

std::unique_ptr<TSoundOutput> MakeQtSoundOutput(const QAudioDevice& device)
{
    return std::make_unique<TQtSoundOutput>(device);
}

TRecorderDevices& RecorderDevices()
{
    static TRecorderDevices d;
    return d;
}

TfrmEditRadio::TfrmEditRadio(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmEditRadio"));
    setWindowTitle(QStringLiteral("录制语音"));
    NoBorderIcons(this);
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("录制音频文件"), this);
    auto* bv = new QVBoxLayout(box);
    lblDisplay = new QLabel(box);
    bv->addWidget(lblDisplay);
    auto* row = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("录音"), box);
    btnStop = new QPushButton(QStringLiteral("停止"), box);
    btnPlay = new QPushButton(QStringLiteral("播放"), box);
    btnStopPlay = new QPushButton(QStringLiteral("停止"), box);
    btnSaveAs = new QPushButton(QStringLiteral("另存"), box);
    for (QPushButton* b : {btnStart, btnStop, btnPlay, btnStopPlay, btnSaveAs}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    bv->addLayout(row);
    v->addWidget(box);
    v->addLayout(OkCancelRow(this, &btnOK, &btnCancel));
    resize(400, 140);

    tmrR = new QTimer(this);
    tmrR->setInterval(1000);
    format_ = kRecordFormat;
    const bool have = QFile::exists(RecordWavPath());
    btnPlay->setEnabled(have);
    btnSaveAs->setEnabled(have);
    btnStop->setEnabled(false);
    btnStopPlay->setEnabled(false);

    connect(tmrR, &QTimer::timeout, this, [this] { tmrRTimer(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { btnPlayClick(); });
    connect(btnStopPlay, &QPushButton::clicked, this, [this] { btnStopPlayClick(); });
    connect(btnSaveAs, &QPushButton::clicked, this, [this] { btnSaveAsClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

TfrmEditRadio::~TfrmEditRadio()
{
    if (output_)
        output_->Stop();
    if (input_) {
        input_->Stop();
        input_.reset();
        wav_.reset();
        FinishWav(RecordWavPath());
    }
}

void TfrmEditRadio::ShowSeconds() { lblDisplay->setText(format_.arg(seconds_)); }

void TfrmEditRadio::tmrRTimer()
{
    ++seconds_;
    ShowSeconds();
}

void TfrmEditRadio::CreateWav()
{
    MakeFolders(TempPath());
    if (!Zimbrel::CreateWav(RecordWavPath()))
        throw std::runtime_error("cannot write the wave header");
}

void TfrmEditRadio::btnStartClick()
{
    if (Recording() || Playing())
        return;
    QString error = NoRecordingDeviceText;
    bool ok = false;
    try {
        CreateWav();
        wav_ = std::make_unique<QFile>();
        ok = OpenFileToWrite(*wav_, RecordWavPath(), QIODevice::WriteOnly | QIODevice::Append);
        if (ok) {
            input_ = newInput();
            connect(input_.get(), &TSoundInput::Failed, this, &TfrmEditRadio::RecordFailed, Qt::QueuedConnection);
            ok = input_->Start(wav_.get(), &error);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        input_.reset();
        wav_.reset();
        // The header alone is no recording: nothing is handed on or offered.
        QFile::remove(RecordWavPath());
        btnStart->setEnabled(true);
        btnStop->setEnabled(false);
        btnPlay->setEnabled(false);
        btnSaveAs->setEnabled(false);
        ShowMsg(MediaInitFailedText + QLatin1Char('\n') + error, kError, mtWarning, mbOK, this);
        return;
    }
    seconds_ = 0;
    format_ = kRecordFormat;
    ShowSeconds();
    tmrR->start();
    btnStart->setEnabled(false);
    btnPlay->setEnabled(false);
    btnSaveAs->setEnabled(false);
    btnStop->setEnabled(true);
}

void TfrmEditRadio::btnStopClick()
{
    if (!Recording())
        return;
    tmrR->stop();
    input_->Stop();
    input_.reset();
    bool ok = wav_->flush();
    wav_->close();
    wav_.reset();
    ok = FinishWav(RecordWavPath()) && ok;
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
    if (!ok) {
        const bool have = QFile::exists(RecordWavPath());
        btnPlay->setEnabled(have);
        btnSaveAs->setEnabled(have);
        ShowMsg(QStringLiteral("保存声音文件出错!"), kError, mtError, mbOK, this);
        return;
    }
    lblDisplay->setText(QStringLiteral("声音录制完毕!"));
    btnPlay->setEnabled(true);
    btnSaveAs->setEnabled(true);
}

void TfrmEditRadio::RecordFailed(const QString& why)
{
    if (!Recording())
        return;
    // What was recorded until the device gave up is kept.
    btnStopClick();
    ShowMsg(MediaInitFailedText + QLatin1Char('\n') + why, kError, mtWarning, mbOK, this);
}

void TfrmEditRadio::btnPlayClick()
{
    if (Recording() || Playing() || !QFile::exists(RecordWavPath()))
        return;
    output_ = newOutput();
    connect(output_.get(), &TSoundOutput::Finished, this, &TfrmEditRadio::EndPlaying, Qt::QueuedConnection);
    QString error;
    if (!output_->Play(RecordWavPath(), &error)) {
        output_.reset();
        ShowMsg(error, kError, mtError, mbOK, this);
        return;
    }
    seconds_ = 0;
    format_ = kPlayFormat;
    ShowSeconds();
    tmrR->start();
    btnPlay->setEnabled(false);
    btnStart->setEnabled(false);
    btnStop->setEnabled(false);
    btnStopPlay->setEnabled(true);
}

void TfrmEditRadio::btnStopPlayClick() { EndPlaying(); }

void TfrmEditRadio::EndPlaying()
{
    if (!Playing())
        return;
    output_->Stop();
    output_.reset();
    tmrR->stop();
    format_ = kRecordFormat;
    btnPlay->setEnabled(true);
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
    btnStopPlay->setEnabled(false);
}

void TfrmEditRadio::Convert(const QString& target)
{
    lblDisplay->setText(QStringLiteral("正在处理音频文件..."));
    btnSaveAs->setEnabled(false);
    // Only the label's repaint: no click reaches the dialog while the converter runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    {
        THourglass busy;
        ConvertWavToAmr(RecordWavPath(), target);
    }
    lblDisplay->setText(QStringLiteral("音频文件处理完毕."));
    btnSaveAs->setEnabled(true);
}

void TfrmEditRadio::btnSaveAsClick()
{
    if (Recording() || !QFile::exists(RecordWavPath()))
        return;
    const QString chosen = ShowSaveDialog(this, QStringLiteral("音频文件另存为"), QStringLiteral("*.amr|*.amr"));
    if (chosen.isEmpty())
        return;
    const QString target = AmrFileName(chosen);
    if (QFileInfo::exists(target) &&
        ShowMsg(QStringLiteral("文件已存在，是否覆盖？"), QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    // A declined overwrite leaves the result as it was.
    ResultPath = target;
    Convert(target);
}

void TfrmEditRadio::btnOKClick()
{
    btnStopClick();
    EndPlaying();
    THourglass busy;
    if (ResultPath.isEmpty() && QFile::exists(RecordWavPath())) {
        ResultPath = NewRecordingPath();
        Convert(ResultPath);
        // The recording stays beside its AMR file in the working folder.
        const QString wav = WavBesideAmr(ResultPath);
        QFile::remove(wav);
        QFile::rename(RecordWavPath(), wav);
    }
    accept();
}

void TfrmEditRadio::done(int r)
{
    btnStopClick();
    EndPlaying();
    Tfrm_Basic::done(r);
}

bool ShowEditRadio(QString* path)
{
    TfrmEditRadio f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *path = f.ResultPath;
    return true;
}

} // namespace Zimbrel
