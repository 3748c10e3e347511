// The recorder's wave writer and the converter run on what it wrote.
#include "TempHome.h"

#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecorder.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>
#include <vector>

using namespace Zimbrel;

namespace {
// A tone as the recorder captures it: unsigned 8-bit samples.
QByteArray tone8(double hz, int rate, double seconds)
{
    QByteArray b;
    const int n = int(rate * seconds);
    for (int i = 0; i < n; ++i)
        b.append(char(quint8(128 + std::lround(100 * std::sin(2 * M_PI * hz * i / rate)))));
    return b;
}

QString recordedWave(const TempHome& home, const QByteArray& samples)
{
    const QString wav = home.file("t.wav");
    EXPECT_TRUE(CreateWav(wav));
    QFile f(wav);
    EXPECT_TRUE(f.open(QIODevice::Append));
    f.write(samples);
    f.close();
    EXPECT_TRUE(FinishWav(wav));
    return wav;
}

quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

class Recorder : public ::testing::Test {
protected:
    void SetUp() override { SetConverterProgram(QStringLiteral(CONVERTER_PATH)); }
    void TearDown() override { SetConverterProgram(QString()); }
    TempHome home;
};
} // namespace

TEST_F(Recorder, HeaderBytes)
{
    const QByteArray h = WavHeader();
    ASSERT_EQ(h.size(), 44);
    EXPECT_EQ(h.mid(0, 4), "RIFF");
    EXPECT_EQ(u32(h, 4), 36u);
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(h, 16), 16u);
    EXPECT_EQ(u16(h, 20), 1);     // PCM
    EXPECT_EQ(u16(h, 22), 1);     // mono
    EXPECT_EQ(u32(h, 24), 11025u);
    EXPECT_EQ(u32(h, 28), 11025u); // bytes per second
    EXPECT_EQ(u16(h, 32), 1);     // block
    EXPECT_EQ(u16(h, 34), 8);
    EXPECT_EQ(h.mid(36, 4), "data");
    EXPECT_EQ(u32(h, 40), 0u);

    const QString wav = home.file("w.wav");
    home.writeFile("w.wav", QByteArray(5000, 'x')); // an older, longer recording
    ASSERT_TRUE(CreateWav(wav));
    EXPECT_EQ(home.readFile("w.wav"), h);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1001, char(128)));
    f.close();
    ASSERT_TRUE(FinishWav(wav));
    const QByteArray done = home.readFile("w.wav");
    EXPECT_EQ(done.size(), 1045);
    EXPECT_EQ(u32(done, 4), 1037u);
    EXPECT_EQ(u32(done, 40), 1001u);
    EXPECT_EQ(done.mid(8, 32), h.mid(8, 32));
    EXPECT_FALSE(FinishWav(home.file("missing.wav")));
}

TEST_F(Recorder, Names)
{
    EXPECT_EQ(AmrFileName("/x/问候"), "/x/问候.amr");
    EXPECT_EQ(AmrFileName("/x/a.amr"), "/x/a.amr");
    EXPECT_EQ(AmrFileName("/x/a.AMR"), "/x/a.AMR");
    EXPECT_EQ(AmrFileName("/x/a.amr.txt"), "/x/a.amr.txt.amr");
    EXPECT_EQ(WavBesideAmr("/t/20261216010203004.amr"), "/t/20261216010203004.wav");
    const QDateTime at(QDate(2026, 12, 16), QTime(1, 2, 3, 4));
    EXPECT_EQ(NewRecordingPath(at), TempPath() + "20261216010203004.amr");
    EXPECT_EQ(RecordWavPath(), TempPath() + "Temp.wav");
}

TEST_F(Recorder, ConverterTurnsOurWaveInto102kbitFrames)
{
    const QString wav = recordedWave(home, tone8(440, 11025, 1.0));
    const QString amr = home.file("out.amr");
    ConvertWavToAmr(wav, amr);
    const QByteArray a = home.readFile("out.amr");
    ASSERT_TRUE(a.startsWith("#!AMR\n"));
    // One second at 8000 Hz: 50 frames of 20 ms, each a header byte (mode 6,
    // quality bit) and 26 bytes of 204 bits.
    ASSERT_EQ(a.size(), 6 + 50 * 27);
    void* dec = Decoder_Interface_init();
    std::vector<short> pcm;
    for (int i = 0; i < 50; ++i) {
        const auto* frame = reinterpret_cast<const unsigned char*>(a.constData() + 6 + i * 27);
        ASSERT_EQ(frame[0], 0x34) << "frame " << i;
        short out[160];
        Decoder_Interface_Decode(dec, frame, out, 0);
        pcm.insert(pcm.end(), out, out + 160);
    }
    Decoder_Interface_exit(dec);
    // The tone comes back: its loudness and its pitch over the middle half second.
    double energy = 0;
    int crossings = 0;
    for (size_t i = 2000; i < 6000; ++i) {
        energy += double(pcm[i]) * pcm[i];
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    const double rms = std::sqrt(energy / 4000) / 32768;
    EXPECT_GT(rms, 0.2);
    EXPECT_NEAR(crossings / 2.0 / 0.5, 440, 30);
    EXPECT_FALSE(QFile::exists(amr + ".part"));
}

TEST_F(Recorder, AFailedConversionLeavesTheTargetAlone)
{
    home.writeFile("old.amr", "old");
    ConvertWavToAmr(home.file("missing.wav"), home.file("old.amr"));
    EXPECT_EQ(home.readFile("old.amr"), "old");
    home.writeFile("bad.wav", QByteArray("RIFF\x04\0\0\0WAVEjunk", 16));
    ConvertWavToAmr(home.file("bad.wav"), home.file("new.amr"));
    EXPECT_FALSE(QFile::exists(home.file("new.amr")));
    EXPECT_EQ(RunAndWait(ConverterProgram(), {"wav2amr", home.file("bad.wav"), home.file("new.amr"), "MR999"}), 2);
}
