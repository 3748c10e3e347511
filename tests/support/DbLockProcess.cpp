#include "DbLockProcess.h"

#include <QElapsedTimer>

TDbLockProcess::~TDbLockProcess()
{
    Release();
}

bool TDbLockProcess::Take(const QString& database, int holdMs)
{
    p_.setProgram(QStringLiteral(DB_LOCK_PROBE_PATH));
    p_.setArguments({database, QString::number(holdMs)});
    p_.start();
    if (!p_.waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("LOCKED") && clock.elapsed() < 20000 && p_.state() != QProcess::NotRunning) {
        p_.waitForReadyRead(100);
        out += p_.readAllStandardOutput();
    }
    return out.contains("LOCKED");
}

void TDbLockProcess::Release()
{
    if (p_.state() == QProcess::NotRunning)
        return;
    p_.kill();
    p_.waitForFinished(10000);
}

