// Zip archives of generated parts for tests: a part of a gigabyte is made as
// it is compressed and never sits in memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// head, then body repeated to repeatBytes, then tail.
struct TPart {
    QString name = {};
    QByteArray head = {};
    QByteArray body = {};
    qint64 repeatBytes = 0;
    QByteArray tail = {};

    qint64 size() const { return head.size() + repeatBytes + tail.size(); }
    // The bytes from pos on, at most max; how many.
    qint64 read(qint64 pos, char* out, qint64 max) const;
};

// False (with a test failure) when the archive cannot be written.
bool WriteZipParts(const QString& path, const QList<TPart>& parts);
