// The voice recorder over sound devices of the test's own: the missing device,
// recording, playing, "另存" and "确定".
#include "../MmsFixture.h"
#include "FileDialogAnswer.h"

#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecorder.h"
#include "mmstool/ui/EditRadio.h"

#include <QAudioDevice>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
// A microphone that hears one second of a 440 Hz tone at once.
class TToneInput : public TSoundInput {
public:
    // Writes 11025 unsigned 8-bit samples centred on 128 with amplitude 90, so every byte lies
    // between 38 and 218, all in a single write before returning.
    bool Start(QIODevice* into, QString*) override
    {
        QByteArray b;
        for (int i = 0; i < 11025; ++i)
            b.append(char(quint8(128 + std::lround(90 * std::sin(2 * M_PI * 440 * i / 11025.0)))));
        into->write(b);
        return true;
    }
    // Counts each Stop in the fixture's inputStops; the factory sets stops before the form gets
    // the input.
    void Stop() override { ++*stops; }
    int* stops = nullptr;
};

// Plays nothing: it remembers the path it was given, and End acts as the sound reaching its end by
// emitting Finished.
class TQuietOutput : public TSoundOutput {
public:
    bool Play(const QString& wav, QString*) override
    {
        played = wav;
        return true;
    }
    void Stop() override {}
    void End() { emit Finished(); }
    QString played;
};

class RecorderForm : public ::testing::Test {
protected:
    // Every form made during a test takes its devices from these factories, so no real sound
    // hardware is used.
    void SetUp() override
    {
        // The converter path is fixed at build time; TearDown clears it again.
        SetConverterProgram(QStringLiteral(CONVERTER_PATH));
        RecorderDevices().Input = [this] {
            auto in = std::make_unique<TToneInput>();
            in->stops = &inputStops;
            return std::unique_ptr<TSoundInput>(std::move(in));
        };
        // lastOutput does not own the output; it only lets the test read what was played and end
        // the sound.
        RecorderDevices().Output = [this] {
            auto out = std::make_unique<TQuietOutput>();
            lastOutput = out.get();
            return std::unique_ptr<TSoundOutput>(std::move(out));
        };
        // Each message's text and caption are kept, and answer decides the reply, so a test can
        // set mrCancel to decline a question.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            captions << r.caption;
            return answer;
        });
    }
    // Every hook that SetUp or a test installed is reset, so the next test starts from the
    // defaults.
    void TearDown() override
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
        RecorderDevices() = TRecorderDevices();
        SetConverterProgram(QString());
    }
    void chooseSave(const QString& file) { ChooseInNextFileDialog(file); }
    // A failed ASSERT here returns only from record, so the calling test goes on.
    static void record(TfrmEditRadio& f)
    {
        f.btnStart->click();
        ASSERT_TRUE(f.Recording());
        f.btnStop->click();
        ASSERT_FALSE(f.Recording());
    }
    MmsFixture fx;
    QStringList msgs, captions;
    int answer = mrOk;
    int inputStops = 0;
    TQuietOutput* lastOutput = nullptr;
};
} // namespace

TEST_F(RecorderForm, NoDeviceSaysSoAndLeavesTheButtonsReady)
{
    // A default-constructed QAudioDevice means there is no recording device at all.
    RecorderDevices().Input = [] { return MakeQtSoundInput(QAudioDevice()); };
    TfrmEditRadio f;
    f.show();
    f.btnStart->click();
    EXPECT_EQ(msgs, QStringList{"媒体设备初始化失败！\n没有找到可用的录音设备。"});
    EXPECT_EQ(captions, QStringList{"错误"});
    EXPECT_FALSE(f.Recording());
    EXPECT_TRUE(f.btnStart->isEnabled());
    EXPECT_FALSE(f.btnStop->isEnabled());
    EXPECT_FALSE(f.btnPlay->isEnabled());
    EXPECT_FALSE(QFile::exists(RecordWavPath())); // a header alone is no recording
    // OK still accepts after a failed start and hands back an empty path.
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.ResultPath, "");
}

TEST_F(RecorderForm, OkWithoutRecordingIsOkWithNoPath)
{
    // The hook replaces running the dialog: it presses OK at once and returns whatever result that
    // leaves.
    SetDialogHook([](QDialog& d) {
        static_cast<TfrmEditRadio&>(d).btnOKClick();
        return d.result();
    });
    QString path = "before";
    EXPECT_TRUE(ShowEditRadio(&path));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(msgs.isEmpty());
    // Rejecting must leave the caller's string as it was, so path keeps "kept".
    SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    path = "kept";
    EXPECT_FALSE(ShowEditRadio(&path));
    EXPECT_EQ(path, "kept");
}

TEST_F(RecorderForm, RecordThenOkLeavesAmrAndWaveInTemp)
{
    TfrmEditRadio f;
    EXPECT_FALSE(f.btnPlay->isEnabled());
    EXPECT_FALSE(f.btnSaveAs->isEnabled());
    EXPECT_FALSE(f.btnStop->isEnabled());
    EXPECT_FALSE(f.btnStopPlay->isEnabled());
    f.btnStart->click();
    ASSERT_TRUE(f.Recording());
    EXPECT_FALSE(f.btnStart->isEnabled());
    EXPECT_FALSE(f.btnPlay->isEnabled());
    EXPECT_FALSE(f.btnSaveAs->isEnabled());
    EXPECT_TRUE(f.btnStop->isEnabled());
    // The timer slot is called by hand; two ticks give a length of two seconds.
    f.tmrRTimer();
    f.tmrRTimer();
    EXPECT_EQ(f.lblDisplay->text(), "当前录音长度：2秒。");
    f.btnStop->click();
    EXPECT_EQ(inputStops, 1);
    EXPECT_EQ(f.lblDisplay->text(), "声音录制完毕!");
    EXPECT_TRUE(f.btnPlay->isEnabled());
    EXPECT_TRUE(f.btnSaveAs->isEnabled());
    const QByteArray wav = fx.home.readFile("Temp/Temp.wav");
    // A 44-byte header plus the 11025 bytes the tone input wrote; the RIFF size at offset 4 is 36
    // + 11025 = 11061, and the data size at offset 40 is 11025.
    ASSERT_EQ(wav.size(), 44 + 11025);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 36u + 11025);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 11025u);

    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    const QFileInfo amr(f.ResultPath);
    // The AMR lands directly in the temp folder under a name of 17 digits.
    EXPECT_EQ(amr.absolutePath() + "/", QFileInfo(TempPath()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^\\d{17}\\.amr$").match(amr.fileName()).hasMatch()) << amr.fileName().toStdString();
    QFile a(f.ResultPath);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.read(6), "#!AMR\n");
    // 6 magic bytes and 50 blocks of 27 bytes give 1356 bytes.
    EXPECT_EQ(a.size(), 6 + 50 * 27);
    // The wave is kept beside the AMR under the same base name with the recorded bytes, and the
    // working Temp.wav is gone.
    EXPECT_EQ(fx.home.readFile("Temp/" + amr.completeBaseName() + ".wav"), wav);
    EXPECT_FALSE(QFile::exists(RecordWavPath()));
}

TEST_F(RecorderForm, OkStopsARunningRecording)
{
    TfrmEditRadio f;
    f.btnStart->click();
    ASSERT_TRUE(f.Recording());
    // OK during recording must stop the input exactly once and still convert the whole second.
    f.btnOK->click();
    EXPECT_EQ(inputStops, 1);
    EXPECT_FALSE(f.Recording());
    EXPECT_TRUE(QFile::exists(f.ResultPath));
    EXPECT_EQ(FileSizeOf(WavBesideAmr(f.ResultPath)), 44 + 11025);
}

TEST_F(RecorderForm, SaveAsAppendsAmrAndAsksBeforeOverwriting)
{
    TfrmEditRadio f;
    record(f);
    QDir().mkpath(fx.home.file("out"));
    // A name chosen without an extension gets .amr appended.
    chooseSave(fx.home.file("out/问候"));
    f.btnSaveAs->click();
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(f.ResultPath, fx.home.file("out/问候.amr"));
    EXPECT_EQ(f.lblDisplay->text(), "音频文件处理完毕.");
    EXPECT_TRUE(f.btnSaveAs->isEnabled());
    EXPECT_TRUE(fx.home.readFile("out/问候.amr").startsWith("#!AMR\n"));

    // An existing file: Cancel keeps it and the result; OK replaces it.
    fx.home.writeFile("out/old.amr", "old");
    chooseSave(fx.home.file("out/old.amr"));
    // When the file already exists, the answer to the overwrite question decides; mrCancel leaves
    // both the file and ResultPath untouched.
    answer = mrCancel;
    f.btnSaveAs->click();
    EXPECT_EQ(msgs, QStringList{"文件已存在，是否覆盖？"});
    EXPECT_EQ(fx.home.readFile("out/old.amr"), "old");
    EXPECT_EQ(f.ResultPath, fx.home.file("out/问候.amr"));
    answer = mrOk;
    f.btnSaveAs->click();
    EXPECT_TRUE(fx.home.readFile("out/old.amr").startsWith("#!AMR\n"));
    EXPECT_EQ(f.ResultPath, fx.home.file("out/old.amr"));

    // "确定" hands back the saved file and keeps the recording as it was.
    f.btnOK->click();
    EXPECT_EQ(f.ResultPath, fx.home.file("out/old.amr"));
    // Unlike plain OK after recording, saving first leaves the working wave in place.
    EXPECT_TRUE(QFile::exists(RecordWavPath()));
}

TEST_F(RecorderForm, PlayingAndItsEnd)
{
    TfrmEditRadio f;
    record(f);
    f.btnPlay->click();
    ASSERT_TRUE(f.Playing());
    // Playback reads the working wave.
    EXPECT_EQ(lastOutput->played, RecordWavPath());
    EXPECT_EQ(f.lblDisplay->text(), "当前播放时间：0秒。");
    EXPECT_FALSE(f.btnPlay->isEnabled());
    EXPECT_FALSE(f.btnStart->isEnabled());
    EXPECT_FALSE(f.btnStop->isEnabled());
    EXPECT_TRUE(f.btnStopPlay->isEnabled());
    f.tmrRTimer();
    EXPECT_EQ(f.lblDisplay->text(), "当前播放时间：1秒。");
    f.btnStopPlay->click();
    EXPECT_FALSE(f.Playing());
    EXPECT_TRUE(f.btnPlay->isEnabled());
    EXPECT_TRUE(f.btnStart->isEnabled());
    EXPECT_FALSE(f.btnStopPlay->isEnabled());
    // Once playing stops, a tick shows the recording length again instead of the play time.
    f.tmrRTimer();
    EXPECT_EQ(f.lblDisplay->text(), "当前录音长度：2秒。");

    // The end of the sound makes the buttons ready as "停止" does.
    f.btnPlay->click();
    ASSERT_TRUE(f.Playing());
    lastOutput->End();
    // The test waits up to 5000 ms for the form to react to Finished, because the form may handle
    // it through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Playing(); }, 5000));
    EXPECT_TRUE(f.btnPlay->isEnabled());
    EXPECT_FALSE(f.btnStopPlay->isEnabled());
}

TEST_F(RecorderForm, AnEarlierRecordingIsOffered)
{
    // The temp folder may not exist yet, and the wave must be there before the form is built,
    // which then enables play and save as.
    QDir().mkpath(TempPath());
    ASSERT_TRUE(CreateWav(RecordWavPath()));
    TfrmEditRadio f;
    EXPECT_TRUE(f.btnPlay->isEnabled());
    EXPECT_TRUE(f.btnSaveAs->isEnabled());
    EXPECT_FALSE(f.btnStop->isEnabled());
}
