// Stored times are wall-clock texts: the time the user set, read the same in every time zone.
// Arithmetic on them runs on a QDateTime in UTC, which has no gaps or repeated hours, so a
// time the local clock skips (or passes twice) is kept and shifted as written.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// date + time as a wall-clock value; invalid when either is.
QDateTime WallClock(const QDate& date, const QTime& time);
// The wall-clock reading of a time (the present local time, say).
QDateTime WallClockOf(const QDateTime& t);
// A text in a format of a date part, one blank and a time part ("yyyy-MM-dd HH:mm:ss"), read as
// wall clock; invalid when it does not match.
QDateTime WallClockFromText(const QString& text, const QString& format);
