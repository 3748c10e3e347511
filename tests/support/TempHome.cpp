#include "TempHome.h"

#include "core/Public.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempHome::TempHome() : oldHome_(qgetenv("VEMRA_HOME"))
{
    qputenv("VEMRA_HOME", dir_.path().toUtf8());
    // Keep the per-user secret key out of the real config folder.
    qputenv("VEMRA_KEY_DIR", dir_.path().toUtf8() + "/.key");
    PublicInit();
}

TempHome::~TempHome()
{
    PublicDone();
    if (oldHome_.isEmpty())
        qunsetenv("VEMRA_HOME");
    else
        qputenv("VEMRA_HOME", oldHome_);
}

void TempHome::writeFile(const QString& name, const QByteArray& data) const
{
    const QString p = file(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

QByteArray TempHome::readFile(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString FixturePath(const QString& relative)
{
    return QStringLiteral(VEMRA_FIXTURES_DIR "/") + relative;
}
