// EditRadio: the voice recorder. It records Temp/Temp.wav through Qt
// Multimedia and has the converter turn it into an AMR file.
#pragma once

#include "core/ui/Basic.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAudioDevice;
class QFile;
class QIODevice;
class QLabel;
class QPushButton;
class QTimer;

namespace Zimbrel {

// Capture of 8-bit mono 11025 Hz samples into a device.
class TSoundInput : public QObject {
    Q_OBJECT
public:
    // False with the reason when the device cannot start.
    virtual bool Start(QIODevice* into, QString* error) = 0;
    virtual void Stop() = 0;
signals:
    // The device gave up while recording.
    void Failed(const QString& why);
};

// Playback of a wave our writer made.
class TSoundOutput : public QObject {
    Q_OBJECT
public:
    virtual bool Play(const QString& wavPath, QString* error) = 0;
    virtual void Stop() = 0;
signals:
    // The last sample was played.
    void Finished();
};

// Qt Multimedia's devices (a null device: none was found).
std::unique_ptr<TSoundInput> MakeQtSoundInput(const QAudioDevice& device);
std::unique_ptr<TSoundOutput> MakeQtSoundOutput(const QAudioDevice& device);

// Where the recorder gets its devices; null members mean the system's defaults.
struct TRecorderDevices {
    std::function<std::unique_ptr<TSoundInput>()> Input;
    std::function<std::unique_ptr<TSoundOutput>()> Output;
};
TRecorderDevices& RecorderDevices();

inline const QString MediaInitFailedText = QStringLiteral("媒体设备初始化失败！");
inline const QString NoRecordingDeviceText = QStringLiteral("没有找到可用的录音设备。");

class TfrmEditRadio : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmEditRadio(QWidget* parent = nullptr);
    ~TfrmEditRadio() override;

    QLabel* lblDisplay = nullptr;
    QPushButton* btnStart = nullptr;    // "录音"
    QPushButton* btnStop = nullptr;     // "停止" (recording)
    QPushButton* btnPlay = nullptr;     // "播放"
    QPushButton* btnStopPlay = nullptr; // "停止" (playing)
    QPushButton* btnSaveAs = nullptr;   // "另存"
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrR = nullptr;

    QString ResultPath;
    bool Recording() const { return bool(input_); }
    bool Playing() const { return bool(output_); }

    void CreateWav();
    void btnStartClick();
    void btnStopClick();
    void btnPlayClick();
    void btnStopPlayClick();
    void btnSaveAsClick();
    void btnOKClick();
    void tmrRTimer();

protected:
    void done(int r) override;

private:
    void ShowSeconds();
    void RecordFailed(const QString& why);
    void Convert(const QString& target);
    void EndPlaying();

    std::unique_ptr<TSoundInput> input_;
    std::unique_ptr<TSoundOutput> output_;
    std::unique_ptr<QFile> wav_;
    int seconds_ = 0;
    QString format_;
};

// The path of the ".amr" file, or empty when nothing was recorded. Always true.
bool ShowEditRadio(QString* path);

} // namespace Zimbrel
