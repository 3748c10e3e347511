#include "mmstool/MmsRecorder.h"

#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "platform/FileModes.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

namespace Zimbrel {

namespace {
QString g_converter;

void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }
void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }
} // namespace

QString RecordWavPath() { return TempPath() + QStringLiteral("Temp.wav"); }

QByteArray WavHeader()
{
    QByteArray h(WavHeaderSize, '\0');
    h.replace(0, 4, "RIFF");
    put32(h, 4, WavHeaderSize - 8);
    h.replace(8, 4, "WAVE");
    h.replace(12, 4, "fmt ");
    put32(h, 16, 16);
    put16(h, 20, 1);
    put16(h, 22, WavChannels);
    put32(h, 24, WavRate);
    put32(h, 28, WavChannels * WavRate * WavBits / 8);
    put16(h, 32, WavChannels * WavBits / 8);
    put16(h, 34, WavBits);
    h.replace(36, 4, "data");
    put32(h, 40, 0);
    return h;
}

bool CreateWav(const QString& path)
{
    QFile f;
    const QByteArray h = WavHeader();
    return CreateFileAnew(f, path) && f.write(h) == h.size() && f.flush();
}

bool FinishWav(const QString& path)
{
    QFile f;
    if (!OpenFileToWrite(f, path, QIODevice::ReadWrite) || f.size() < WavHeaderSize)
        return false;
    const qint64 size = f.size();
    QByteArray riff(4, '\0'), data(4, '\0');
    put32(riff, 0, quint32(size - 8));
    put32(data, 0, quint32(size - WavHeaderSize));
    return f.seek(4) && f.write(riff) == 4 && f.seek(40) && f.write(data) == 4 && f.flush();
}

QString AmrFileName(const QString& chosen)
{
    if (chosen.endsWith(QLatin1String(".amr"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".amr");
}

QString NewRecordingPath(const QDateTime& at) { return TempPath() + TimeStampName(at) + QStringLiteral(".amr"); }

QString WavBesideAmr(const QString& amrPath)
{
    QString p = amrPath;
    if (p.endsWith(QLatin1String(".amr"), Qt::CaseInsensitive))
        p.chop(4);
    return p + QStringLiteral(".wav");
}

QString ConverterProgram()
{
    if (!g_converter.isEmpty())
        return g_converter;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/converter");
}

void SetConverterProgram(const QString& path) { g_converter = path; }

void ConvertWavToAmr(const QString& wav, const QString& amr)
{
    RunAndWait(ConverterProgram(), {QStringLiteral("wav2amr"), wav, amr, QStringLiteral("MR102")});
}

} // namespace Zimbrel
