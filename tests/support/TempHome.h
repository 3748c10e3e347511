// A fresh data folder (VEMRA_HOME) for one test; the module state is re-read from it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }
    void writeFile(const QString& name, const QByteArray& data) const;
    QByteArray readFile(const QString& name) const;

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
};

// Path of a committed fixture file below tests/fixtures.
QString FixturePath(const QString& relative);
