// The start-up reminders of the main window without their notices: today's birthdays,
// the date-field rules and the holiday notice texts.
#pragma once

#include "mainwindow/MainState.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// "like" pattern of a date-field rule for today.
QString DefineWakePattern(const QDate& today, bool noYear, bool noMonth);

// ShowBirthdayWake's query: fills out with today's birthdays (month and day of FBirthday),
// each number once; returns the count. Throws on a database failure.
int ReadBirthdayRecipients(QSqlDatabase db, const QDate& today, TBirthdayRecipients& out);
inline const QString BirthdayNoticeTitle = QStringLiteral("生日提醒");
QString BirthdayNoticeText(int count);

// Tfrm_BirthHintChType: a personalised greeting reaches at most this many numbers.
inline constexpr int PersonalGreetingLimit = 500;
QString PersonalGreetingRefusal(int count);
// The send form a birthday greeting opens: personalised (mode 3, with the contact ids) or
// plain (mode 1), with today's birthday rows on their sides.
struct TGreetingForm {
    int Mode = 3;
    QStringList MobileRows, PhsRows;
    QList<int> MobileIds, PhsIds;
};
TGreetingForm BirthdayGreetingForm(const TBirthdayRecipients& r, bool personal);

// One notice of a date-field rule that matched today.
struct TDefineWakeNotice {
    QString Title;        // the rule's caption (FDispName)
    QString Text;         // the reminder text (FWakeCon)
    bool DispSms = false; // whether the notice offers a send (FIsDispSms)
    QStringList Lines;    // "number    name" of the matched contacts with a number
    QStringList Ids;      // their FCID, parallel
    // "." when the notice offers no send, else the lines joined by line breaks.
    QString Link() const;
};
// ShowDefineWake's queries, in rule order. A rule whose column is not a contact date column
// is skipped and logged. Throws on a database failure.
QList<TDefineWakeNotice> ReadDefineWakes(QSqlDatabase db, const QDate& today);

inline const QString HolidayNoticeTitle = QStringLiteral("节日提醒");
QString HolidayNoticeText(const QString& names);

// The send-form rows of a date-field notice: lines beginning with "1" are mobile rows.
struct TNoticeRecipients {
    QStringList MobileRows, PhsRows;
    QList<int> MobileIds, PhsIds;
};
TNoticeRecipients SplitNoticeRecipients(const TDefineWakeNotice& n);
