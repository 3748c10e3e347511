// The voice recorder's files: the wave our writer makes in the working folder
// and its conversion to AMR by the converter beside the program.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Zimbrel {

// 8-bit mono PCM at 11025 Hz, as the recorder captures it.
inline constexpr int WavRate = 11025;
inline constexpr int WavChannels = 1;
inline constexpr int WavBits = 8;
inline constexpr int WavHeaderSize = 44;

QString RecordWavPath(); // Temp/Temp.wav

// The 44-byte header of a wave with no samples yet.
QByteArray WavHeader();
// Writes the header alone (replacing the file); samples are appended after it.
bool CreateWav(const QString& path);
// Fills in the RIFF and data sizes from the file's length once recording stopped.
bool FinishWav(const QString& path);

// The "另存" name: ".amr" added unless the name already ends with it.
QString AmrFileName(const QString& chosen);
// The name a recording gets in the working folder: Temp/yyyymmddhhmmsszzz.amr.
QString NewRecordingPath(const QDateTime& at = QDateTime::currentDateTime());
// The recording's wave beside its AMR file (".amr" becomes ".wav").
QString WavBesideAmr(const QString& amrPath);

// The converter program, beside the running program unless set (tests).
QString ConverterProgram();
void SetConverterProgram(const QString& path);
// Runs "converter wav2amr <wav> <amr> MR102" (10.2 kbit/s) and waits for it.
// Its exit code is not looked at: a failed run leaves no AMR file.
void ConvertWavToAmr(const QString& wav, const QString& amr);

} // namespace Zimbrel
